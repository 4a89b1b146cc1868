/*
 * Downloads one recording from the pen over TCP into a part file and renames it to its final name
 * once the size and the finish marker agree. Requests go out over the command link in env.pen
 * while the data arrives on a separate PenStream, so the stream must be connected before the
 * transfer is requested. download_file runs the attempts, and download_to_part does one of them
 * and says whether its failure may be retried. The part file carries progress between attempts:
 * its length is the offset to resume from. Written bytes pass through PartWriter, which keeps
 * file, hash and counter in step.
 */
#include "minutes/recorder_sync/transfer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <system_error>
#include <thread>

#include "base/fs/fs.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "base/log/log.hpp"

#include "recorder_sync/file_io.hpp"

namespace minutes::recorder_sync {

namespace {

constexpr std::string_view kLog = "minutes::recorder_sync";
constexpr std::size_t kReadBuffer = 65'536;
// The longest start of a finish marker that can sit at the end of the received bytes without being
// a whole marker. That many bytes are kept out of the file until more data shows what they are.
constexpr std::size_t kHeldBack = kFinishMarker.size() - 1;
// Progress is reported in steps of 512 KiB, not after each read.
constexpr std::uint64_t kProgressStep = 524'288;
// The last of these attempts behaves differently: download_file removes the part file before it.
constexpr int kDownloadAttempts = 3;

using io::errno_text;
using io::write_all;

// Takes errno as a value, so it must be read right after the failing call. The overload below
// serves std::filesystem errors.
RecorderSyncError storage_error(std::string_view context, int error) {
  return sync_error(RecorderSyncErrorCode::LocalStorageFailed, fmt::format("{}: {}", context, errno_text(error)));
}
RecorderSyncError storage_error(std::string_view context, const std::error_code& error) {
  return sync_error(RecorderSyncErrorCode::LocalStorageFailed, fmt::format("{}: {}", context, error.message()));
}

// Owns one descriptor and closes it on every way out of a scope. Copying is off, since two owners
// would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second reset harmless. Without it the destructor could close a number that the
    // system has since handed to another file.
    fd_ = -1;
  }

 private:
  int fd_;
};

// A running SHA-256, fed in file order through update. hex finishes the digest, so it is called
// once, after the last update.
struct Sha256 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
  void update(const void* data, std::size_t size) { EVP_DigestUpdate(ctx.get(), data, size); }
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
  }
};

// Does no bounds check: at plus the marker length must not exceed the size. The loop in find_text
// guarantees that.
bool matches_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view marker) {
  return std::memcmp(bytes.data() + at, marker.data(), marker.size()) == 0;
}

std::optional<std::size_t> find_text(std::span<const std::uint8_t> bytes, std::string_view marker) {
  if (bytes.size() < marker.size()) return std::nullopt;
  for (std::size_t i = 0; i + marker.size() <= bytes.size(); ++i) {
    // The cheap test on the first byte avoids most memcmp calls. It also means that the marker
    // must not be empty.
    if (bytes[i] == static_cast<std::uint8_t>(marker[0]) && matches_at(bytes, i, marker)) return i;
  }
  return std::nullopt;
}

// Decodes one UTF-8 sequence at `at`. An invalid sequence yields U+FFFD and consumes its longest
// valid prefix (at least one byte), the same split a lossy decoder makes.
char32_t decode_utf8(std::span<const std::uint8_t> bytes, std::size_t& at) {
  // `at` must lie inside the bytes. It moves forward by at least one on every path, which is what
  // lets escaped_text finish.
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; they fall
  // through to the invalid case, as do stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The range of the second byte depends on the lead. E0 needs at least A0, which rules out
    // overlong forms, and ED allows at most 9F, which rules out surrogates.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // Likewise F0 needs at least 90, and F4 stops at 8F, which caps the result at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++at;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
  // 82 AC then goes 0x2, 0x82, 0x20AC.
  char32_t code = lead & (0xFF >> (length + 1));
  std::size_t used = 1;
  while (used < length) {
    if (at + used >= bytes.size()) break;
    const std::uint8_t next = bytes[at + used];
    if (next < (used == 1 ? low : 0x80) || next > (used == 1 ? high : 0xBF)) break;
    code = (code << 6) | (next & 0x3F);
    ++used;
  }
  // After a broken sequence only the bytes that fitted are consumed. For E2 82 41 that is two
  // bytes and one U+FFFD, and the 41 is then read as "A".
  at += used;
  return used == length ? code : char32_t{0xFFFD};
}

// Characters a debug string shows as an escape rather than as themselves: controls, invisible
// format characters, separators other than the blank, combining marks and private-use points.
bool shown_escaped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF || (c >= 0xE000 && c <= 0xF8FF) ||
         c >= 0xF0000;
}

// The reverse of decode_utf8: U+20AC becomes E2 82 AC. It does not check for surrogates, which
// decode_utf8 does not produce.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The bytes as UTF-8 (invalid sequences become U+FFFD), escaped the way a debug string shows them.
std::string escaped_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char32_t c = decode_utf8(bytes, at);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (shown_escaped(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          append_utf8(out, c);
        }
    }
  }
  return out;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (auto b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Sets how long one recv may block. On failure the reason is in errno, which the callers turn into
// their error text.
bool set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  // For SO_RCVTIMEO a zero means waiting without limit, so it is refused instead of being passed
  // on.
  if (timeout.count() <= 0) {
    errno = EINVAL;
    return false;
  }
  timeval tv{};
  // Splits into seconds and microseconds: 1,500 ms becomes 1 s and 500,000 µs.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

std::expected<sockaddr_storage, std::string> parse_endpoint(std::string_view endpoint, socklen_t& length) {
  // The last colon separates the port, so an IPv6 address such as "[::1]:80" keeps its own colons
  // in the host part.
  const auto colon = endpoint.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == endpoint.size()) {
    return std::unexpected(std::string("invalid socket address syntax"));
  }
  std::string host(endpoint.substr(0, colon));
  const std::string port(endpoint.substr(colon + 1));
  // getaddrinfo expects an IPv6 address without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5) {
    return std::unexpected(std::string("invalid socket address syntax"));
  }
  addrinfo hints{};
  // Numeric forms only: a host name is refused and no name lookup takes place, which could block
  // for longer than the connect timeout.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    return std::unexpected(std::string("invalid socket address syntax"));
  }
  sockaddr_storage address{};
  // Copied out because the result list is freed before the function returns.
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  ::freeaddrinfo(found);
  return address;
}

}  // namespace

// ---- frames ----

// The pen's framing and path rules are the recording pen module's; the sync uses them as they are.
std::vector<std::uint8_t> build_frame(std::uint8_t command, std::span<const std::uint8_t> payload) {
  return recording_pen::a4::build_frame(command, payload);
}

std::expected<std::vector<std::uint8_t>, std::string> transfer_request_frame(std::string_view path,
                                                                           std::uint64_t offset) {
  // A fresh transfer and a resumed one are different commands, so offset 0 must not go out as a
  // resume.
  if (offset == 0) return recording_pen::a4::path_command(kTransferStartCommand, path);
  return recording_pen::a4::resume_command(path, offset);
}

// Sends the request over the command link and does not wait for an answer; the data shows up on
// the TCP stream.
std::expected<void, std::string> request_transfer(PenLink& pen, std::string_view device_path,
                                                  std::uint64_t offset) {
  auto frame = transfer_request_frame(device_path, offset);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return pen.write(*frame);
}

std::optional<MarkerHit> detect_marker(std::span<const std::uint8_t> bytes) {
  const auto finish = find_text(bytes, kFinishMarker);
  const auto failure = find_text(bytes, kFailureMarker);
  // The marker that comes first in the bytes decides, because whatever follows it is no longer
  // file data.
  if (finish && (!failure || *finish <= *failure)) return MarkerHit{*finish, CompletionMarker::Finish};
  if (failure) return MarkerHit{*failure, CompletionMarker::Failure};
  return std::nullopt;
}

// ---- the stream ----

PenStream& PenStream::operator=(PenStream&& other) noexcept {
  // Moving a stream onto itself would otherwise close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    // Leaves the source with -1, so only one of the two objects closes the socket.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}
PenStream::~PenStream() { close(); }
void PenStream::close() {
  if (fd_ >= 0) ::close(fd_);
  // Allows a second call, such as the destructor after an explicit close.
  fd_ = -1;
}

// Connects with a time limit. The socket belongs to `stream` from the start, so each early return
// closes it.
SyncResult<PenStream> connect_pen(std::string_view endpoint, std::chrono::milliseconds timeout) {
  const auto failed = [](std::string text) {
    return std::unexpected(sync_error(RecorderSyncErrorCode::TcpConnectFailed, std::move(text)));
  };
  socklen_t length = 0;
  auto address = parse_endpoint(endpoint, length);
  if (!address) return failed(address.error());
  // Non-blocking for the connect only: connect then returns at once and the wait is done by poll,
  // which takes a timeout.
  PenStream stream(::socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (stream.fd() < 0) return failed(errno_text(errno));
  if (::connect(stream.fd(), reinterpret_cast<const sockaddr*>(&*address), length) != 0) {
    if (errno != EINPROGRESS) return failed(errno_text(errno));
    pollfd pfd{stream.fd(), POLLOUT, 0};
    int ready = 0;
    do {
      // At least 1 ms, since poll reads a negative value as no limit. An interrupted wait begins
      // again with the full timeout.
      ready = ::poll(&pfd, 1, static_cast<int>(std::max<std::int64_t>(timeout.count(), 1)));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return failed(errno_text(ETIMEDOUT));
    if (ready < 0) return failed(errno_text(errno));
    // A socket also becomes ready when the connect has failed, so the real outcome has to be
    // fetched from SO_ERROR.
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(stream.fd(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return failed(errno_text(error));
  }
  // Back to blocking mode, because the reads depend on SO_RCVTIMEO. On a non-blocking socket recv
  // would return at once and the download loop would spin.
  const int flags = ::fcntl(stream.fd(), F_GETFL);
  ::fcntl(stream.fd(), F_SETFL, flags & ~O_NONBLOCK);
  return stream;
}

// Makes a real connection and closes it again straight away.
bool pen_endpoint_reachable(std::string_view endpoint, std::chrono::milliseconds timeout) {
  return connect_pen(endpoint, timeout).has_value();
}

// Returns whatever came, possibly nothing. Silence, a closed stream and a read error all just end
// the reading; only a failure to set the timeout is an error. Judging the bytes is left to
// download_to_part.
SyncResult<std::vector<std::uint8_t>> read_completion_marker(PenStream& stream,
                                                             std::chrono::milliseconds timeout) {
  if (!set_receive_timeout(stream.fd(), timeout)) {
    return std::unexpected(sync_error(RecorderSyncErrorCode::TcpTransferTimeout, errno_text(errno)));
  }
  std::vector<std::uint8_t> collected;
  // Bounds what a talkative pen can send. The size is tested before each read of up to 32 bytes,
  // so the result can reach 95 bytes.
  while (collected.size() < 64) {
    std::array<std::uint8_t, 32> chunk{};
    const ssize_t n = ::recv(stream.fd(), chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    collected.insert(collected.end(), chunk.begin(), chunk.begin() + n);
    // Searches everything collected so far, which finds a marker split across two reads.
    if (find_text(collected, kFinishMarker) || find_text(collected, kFailureMarker)) break;
  }
  return collected;
}

// Reads the file in blocks, so its size does not matter for memory. Used for a final file that
// already exists; a running download hashes as it writes.
SyncResult<std::string> hash_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(storage_error("open downloaded file for hashing", errno));
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kReadBuffer);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(storage_error("hash downloaded file", errno));
    if (n == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return hash.hex();
}

// The last 32 bytes as hex and as text, for log lines about an incomplete transfer. Any failure
// gives a placeholder, so that logging cannot turn into an error of its own.
std::string file_tail(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) return "<unavailable>";
  const off_t start = info.st_size > 32 ? info.st_size - 32 : 0;
  if (::lseek(fd.get(), start, SEEK_SET) < 0) return "<unavailable>";
  std::array<std::uint8_t, 32> bytes{};
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, hence the loop; a file shorter than 32 bytes
  // ends it early.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "<unavailable>";
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::span<const std::uint8_t> tail(bytes.data(), got);
  return fmt::format("{} (\"{}\")", hex_text(tail), escaped_text(tail));
}

// ---- the download ----

void TransferEnv::pause(std::chrono::milliseconds duration) const {
  // A caller can supply its own sleep, so that the waits do not have to take real time.
  if (sleep) {
    sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

// Pauses between attempts but not after the last, and returns the last error. env.connect_attempts
// has to be at least 1 for a connection to be tried at all.
SyncResult<PenStream> connect_with_retry(const TransferEnv& env, std::chrono::milliseconds timeout) {
  RecorderSyncError last;
  for (int attempt = 1; attempt <= env.connect_attempts; ++attempt) {
    auto stream = connect_pen(env.endpoint, timeout);
    if (stream) return stream;
    last = stream.error();
    base::log::debug(kLog, "recorder tcp connect failed", {{"attempt", attempt}, {"error", last.message}});
    if (attempt < env.connect_attempts) env.pause(env.connect_retry_pause);
  }
  return std::unexpected(last);
}

namespace {

// Borrows the descriptor, hash and counter of download_to_part, which must outlive it.
struct PartWriter {
  int fd;
  Sha256& hash;
  std::uint64_t& written;
  std::expected<void, RecorderSyncError> store(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    // The file comes first: if the write fails, neither the hash nor the counter moves on.
    if (auto wrote = write_all(fd, bytes.data(), bytes.size()); !wrote) {
      return std::unexpected(storage_error("write partial download", wrote.error()));
    }
    hash.update(bytes.data(), bytes.size());
    written += bytes.size();
    return {};
  }
};

// Whole seconds, rounded down but at least 1, so a message does not speak of "0s".
std::uint64_t seconds_at_least_one(std::chrono::steady_clock::duration d) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(
                                        std::chrono::duration_cast<std::chrono::seconds>(d).count()));
}

}  // namespace

// Runs one attempt on a connected stream. A RetryableFailure means that another attempt may help;
// a RecorderSyncError ends the download. Apart from the cases that remove it on purpose, the part
// file is left in place, and the next attempt resumes from its length.
AttemptResult download_to_part(PenStream& stream, const std::filesystem::path& part_path,
                               const std::filesystem::path& final_path, const DownloadLimits& limits,
                               const TransferEnv& env, std::string_view device_path,
                               std::uint64_t& last_reported) {
  using Failure = std::variant<RetryableFailure, RecorderSyncError>;
  const auto fatal = [](RecorderSyncError e) { return std::unexpected(Failure(std::move(e))); };
  const auto retry = [](std::string message) { return std::unexpected(Failure(RetryableFailure{std::move(message)})); };
  const std::uint64_t declared = limits.expected_bytes;
  if (declared == 0) {
    return fatal(sync_error(RecorderSyncErrorCode::TcpSizeMismatch, "recording pen returned an empty file size"));
  }
  const auto directory = part_path.has_parent_path() ? part_path.parent_path() : std::filesystem::path(".");
  if (auto made = base::fs::create_private_dirs(directory); !made) {
    return fatal(storage_error("create recorder sync directory", made.error().error_code));
  }
  std::error_code ec;

  // A finished file from an earlier run is used again without asking the pen, but it is hashed
  // anew because the caller needs the digest.
  if (std::filesystem::exists(final_path, ec)) {
    const auto size = std::filesystem::file_size(final_path, ec);
    if (ec) return fatal(storage_error("inspect downloaded file", ec));
    // A file of another size under the final name is not overwritten; the mismatch is reported
    // instead.
    if (size != declared) {
      return fatal(sync_error(RecorderSyncErrorCode::TcpSizeMismatch,
                              fmt::format("existing download {} has {} bytes, expected {}",
                                          final_path.string(), size, declared)));
    }
    auto digest = hash_file(final_path);
    if (!digest) return fatal(digest.error());
    return DownloadedFile{final_path, *digest, declared, declared};
  }

  std::uint64_t offset = 0;
  {
    struct stat info {};
    if (::stat(part_path.c_str(), &info) == 0) {
      offset = static_cast<std::uint64_t>(info.st_size);
    } else if (errno != ENOENT) {
      return fatal(storage_error("inspect partial download", errno));
    }
    // A part longer than the declared size cannot be the beginning of this file, so it is dropped.
    // One of exactly the declared size is kept: nothing is missing then, the receive loop is
    // skipped and only the marker is awaited.
    if (offset == 0 || offset > declared) {
      std::filesystem::remove(part_path, ec);
      offset = 0;
    }
  }

  const std::uint64_t missing = declared - offset;
  // Only the missing bytes need room, plus the headroom. The sum sticks at the maximum instead of
  // wrapping to a small number that would pass the check.
  const std::uint64_t required =
      missing > UINT64_MAX - limits.disk_headroom_bytes ? UINT64_MAX : missing + limits.disk_headroom_bytes;
  if (auto room = ledger::disk_preflight(directory, required); !room) {
    if (room.error().kind() == ledger::LedgerError::Kind::InsufficientSpace) {
      return fatal(sync_error(RecorderSyncErrorCode::DiskInsufficient, room.error().display()));
    }
    return fatal(sync_error(RecorderSyncErrorCode::LocalStorageFailed,
                            fmt::format("recorder sync disk preflight: {}", room.error().display())));
  }

  // No O_TRUNC, since the bytes already there are what a resume builds on. Mode 0600 keeps a newly
  // created file private to the user.
  Fd part(::open(part_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (part.get() < 0) return fatal(storage_error("open partial download", errno));
  if (::lseek(part.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return fatal(storage_error("seek partial download", errno));
  }

  Sha256 hash;
  std::vector<std::uint8_t> buffer(kReadBuffer);
  // The digest must cover the whole file, so the bytes from earlier attempts go into the hash
  // before any new ones. A separate descriptor leaves the write position of `part` where the seek
  // put it.
  if (offset > 0) {
    Fd existing(::open(part_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (existing.get() < 0) return fatal(storage_error("open existing partial download", errno));
    std::uint64_t left = offset;
    while (left > 0) {
      const ssize_t n = ::read(existing.get(), buffer.data(), std::min<std::uint64_t>(left, buffer.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fatal(storage_error("hash existing partial download", errno));
      if (n == 0) break;
      hash.update(buffer.data(), static_cast<std::size_t>(n));
      left -= static_cast<std::uint64_t>(n);
    }
  }

  // This is the longest single wait in recv, not the stall limit. Each time it runs out, the loop
  // gets to check for cancellation and measure the silence.
  if (!set_receive_timeout(stream.fd(), limits.receive_timeout)) {
    return fatal(sync_error(RecorderSyncErrorCode::TcpTransferTimeout, errno_text(errno)));
  }
  base::log::debug(kLog, "recorder tcp transfer starting",
                   {{"expected_bytes", declared},
                    {"resumed_from", offset},
                    {"first_byte_timeout_ms", static_cast<std::int64_t>(limits.first_byte_timeout.count())},
                    {"stall_timeout_ms", static_cast<std::int64_t>(limits.stall_timeout.count())},
                    {"part", part_path}});

  // Sent only after disk, file and hash are ready, so the pen does not start sending while old
  // bytes are still being read.
  if (auto requested = request_transfer(*env.pen, device_path, offset); !requested) {
    return fatal(sync_error(RecorderSyncErrorCode::RecorderListFailed, requested.error()));
  }
  const auto requested_at = env.now();
  // Silence is counted from the request until the first data arrives.
  auto last_data = requested_at;

  // Length of the part file so far, resumed bytes included. Adding pending.size() gives the
  // position in the recording.
  std::uint64_t written = offset;
  std::uint64_t unsynced = 0;
  std::uint64_t last_logged = offset;
  // Received but not yet stored, because its end may be the start of a marker.
  std::vector<std::uint8_t> pending;
  PartWriter writer{part.get(), hash, written};
  bool flowing = false;
  // Ignores the result: it is used where the attempt is already ending for another reason, and
  // that reason is the one to report.
  const auto flush = [&] { ::fdatasync(part.get()); };

  while (written + pending.size() < declared) {
    if (env.cancelled()) {
      // Held-back bytes are stored before leaving, so a later run can resume from here.
      if (auto stored = writer.store(pending); !stored) return fatal(stored.error());
      flush();
      return fatal(sync_error(RecorderSyncErrorCode::SyncCancelled, std::string(kCancelledMessage)));
    }
    // Stops exactly at the declared size, which leaves the marker after the file for
    // read_completion_marker. With 100,000 declared, 90,000 written and 10 pending, at most 9,990
    // bytes are asked for.
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(buffer.size(), declared - written - pending.size()));
    const ssize_t n = ::recv(stream.fd(), buffer.data(), want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto silence = env.now() - last_data;
      // Starting from nothing, the pen gets the first-byte limit. A resumed transfer has written
      // above 0 and falls under the stall limit from the start.
      const auto limit = written == 0 ? limits.first_byte_timeout : limits.stall_timeout;
      if (silence < limit) continue;
      if (auto stored = writer.store(pending); !stored) return fatal(stored.error());
      pending.clear();
      flush();
      // Built after the held-back bytes were stored, so the count in the message matches the part
      // file.
      const std::string reason =
          written == 0
              ? fmt::format("the pen sent no data within {}s of the transfer request", seconds_at_least_one(limit))
              : fmt::format("the transfer stalled for {}s at {} of {} bytes", seconds_at_least_one(silence),
                            written, declared);
      base::log::warn(kLog, "recorder tcp transfer stalled",
                      {{"downloaded_bytes", written},
                       {"expected_bytes", declared},
                       {"silent_ms", static_cast<std::int64_t>(
                                         std::chrono::duration_cast<std::chrono::milliseconds>(silence).count())},
                       {"tail", file_tail(part_path)},
                       {"reason", reason}});
      return retry(reason);
    }
    if (n < 0) {
      // Saved first, because fdatasync and the logging can overwrite errno.
      const int error = errno;
      flush();
      base::log::warn(kLog, "recorder tcp transfer failed", {{"downloaded_bytes", written}, {"error", errno_text(error)}});
      return fatal(sync_error(RecorderSyncErrorCode::TcpTransferTimeout, errno_text(error)));
    }
    // Zero means that the pen closed the connection before all the bytes had come.
    if (n == 0) {
      if (auto stored = writer.store(pending); !stored) return fatal(stored.error());
      pending.clear();
      flush();
      base::log::warn(kLog, "recorder closed the tcp stream early",
                      {{"downloaded_bytes", written}, {"expected_bytes", declared}, {"tail", file_tail(part_path)}});
      return retry(fmt::format("the pen closed the stream after {} of {} bytes", written, declared));
    }
    if (!flowing) {
      flowing = true;
      base::log::info(kLog, "recorder tcp transfer is flowing",
                      {{"first_byte_latency_ms",
                        static_cast<std::int64_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(env.now() - requested_at).count())},
                       {"expected_bytes", declared}});
    }
    // Any data at all restarts the silence clock.
    last_data = env.now();
    pending.insert(pending.end(), buffer.begin(), buffer.begin() + n);
    // `pending` still holds the tail of earlier reads, so a marker split between two reads is seen
    // whole here.
    if (const auto hit = detect_marker(pending)) {
      // Only what stands before the marker is recording data; the marker itself must not reach the
      // file.
      if (auto stored = writer.store(std::span(pending).first(hit->position)); !stored) return fatal(stored.error());
      pending.clear();
      if (::fdatasync(part.get()) != 0) return fatal(storage_error("flush completed download", errno));
      part.reset();
      if (hit->marker == CompletionMarker::Failure) {
        base::log::warn(kLog, "recorder reported sendfile failure", {{"downloaded_bytes", written}, {"expected_bytes", declared}});
        // After a failure reported by the pen the bytes are thrown away, so the next download
        // starts from zero.
        std::filesystem::remove(part_path, ec);
        return fatal(sync_error(RecorderSyncErrorCode::TcpTransferFailed, "recording pen reported sendfile failure"));
      }
      // The loop never reads past the declared size, so a finish marker here always comes
      // early: the file is short. What arrived stays in the part file for the next attempt, and
      // a short file is never committed.
      base::log::warn(kLog, "recorder sent less than the declared size but marked the transfer as finished",
                      {{"downloaded_bytes", written}, {"expected_bytes", declared}});
      return retry(fmt::format("the pen marked the transfer finished after {} of {} bytes", written,
                               declared));
    }
    if (pending.size() > kHeldBack) {
      // Everything except the possible start of a marker can go to disk. What stays behind is
      // searched again together with the next read.
      const std::size_t take = pending.size() - kHeldBack;
      if (auto stored = writer.store(std::span(pending).first(take)); !stored) return fatal(stored.error());
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
      unsynced += take;
      if (env.progress && (written - last_reported >= kProgressStep || written >= declared)) {
        last_reported = written;
        env.progress(written, declared);
      }
      if (written - last_logged >= limits.sync_interval_bytes) {
        base::log::debug(kLog, "recorder tcp transfer progress", {{"downloaded_bytes", written}, {"expected_bytes", declared}});
        last_logged = written;
      }
      if (unsynced >= limits.sync_interval_bytes) {
        // Limits how much a power loss can take from a long download. A failure here is fatal,
        // because the part file could no longer be relied on for a resume.
        if (::fdatasync(part.get()) != 0) return fatal(storage_error("flush partial download", errno));
        unsynced = 0;
      }
    }
  }

  // The declared size has been reached, so the held-back bytes are file data after all.
  if (auto stored = writer.store(pending); !stored) return fatal(stored.error());
  pending.clear();
  // The data must be on disk before the rename; otherwise a crash could leave a file under its
  // final name with parts missing.
  if (::fdatasync(part.get()) != 0) return fatal(storage_error("flush completed download", errno));
  part.reset();
  auto marker = read_completion_marker(stream, limits.marker_timeout);
  if (!marker) return fatal(marker.error());
  base::log::debug(kLog, "recorder tcp transfer marker",
                   {{"marker", escaped_text(*marker)}, {"marker_hex", hex_text(*marker)}});
  // Only the finish marker says the pen sent the whole file; without it the bytes stay in the
  // part file and the next attempt asks again from the declared size.
  // The pen's failure answer is the failure marker alone; with other bytes around it the read is
  // not a clear answer and the file is asked for again.
  if (std::string_view(reinterpret_cast<const char*>(marker->data()), marker->size()) == kFailureMarker) {
    std::filesystem::remove(part_path, ec);
    return fatal(sync_error(RecorderSyncErrorCode::TcpTransferFailed, "recording pen reported sendfile failure"));
  }
  if (!find_text(*marker, kFinishMarker)) {
    base::log::warn(kLog, "recorder sent no finish marker after the declared size",
                    {{"downloaded_bytes", written}, {"expected_bytes", declared}, {"marker_hex", hex_text(*marker)}});
    return retry(fmt::format("the pen sent no finish marker after {} bytes", written));
  }

  // The last step, so a file under the final name has its full size and was confirmed by the pen.
  // Until then other code sees only the part file.
  std::filesystem::rename(part_path, final_path, ec);
  if (ec) return fatal(storage_error("commit downloaded file", ec));
  base::log::info(kLog, "recorder tcp transfer completed",
                  {{"downloaded_bytes", written},
                   {"expected_bytes", declared},
                   {"resumed_from", offset},
                   {"elapsed_ms", static_cast<std::int64_t>(
                                      std::chrono::duration_cast<std::chrono::milliseconds>(env.now() - requested_at).count())}});
  // The digest covers resumed and new bytes alike, and the offset tells the caller how much was
  // already there.
  return DownloadedFile{final_path, hash.hex(), written, offset};
}

// Runs up to three attempts, each on a new connection, and reports each stage through env.phase if
// one is set. Progress survives between attempts in the part file and in last_reported.
SyncResult<DownloadedFile> download_file(const TransferEnv& env, std::uint64_t declared_size,
                                         const std::filesystem::path& part_path,
                                         const std::filesystem::path& final_path,
                                         std::string_view device_path,
                                         const std::optional<std::string>& hotspot_ssid) {
  const auto report = [&](std::string detail) {
    if (!env.phase) return;
    RecorderSyncPhase phase{"transferring", hotspot_ssid, std::nullopt, std::nullopt, std::move(detail)};
    env.phase(phase);
  };
  std::uint64_t last_reported = 0;
  std::string last_message;
  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    DownloadLimits limits;
    limits.expected_bytes = declared_size;
    limits.receive_timeout = env.receive_timeout;
    limits.connect_timeout = env.connect_timeout;
    report(fmt::format("attempt {}/{} \u00b7 connecting to {}", attempt, kDownloadAttempts, env.endpoint));
    const auto connect_started = env.now();
    auto stream = connect_with_retry(env, limits.connect_timeout);
    // Not tried again here, because connect_with_retry has already used up its own attempts.
    if (!stream) return std::unexpected(stream.error());
    base::log::info(kLog, "recorder tcp connected",
                    {{"device_path", device_path},
                     {"attempt", attempt},
                     {"connect_ms", static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  env.now() - connect_started).count())}});
    report(fmt::format("attempt {}/{} \u00b7 requested transfer, waiting for data", attempt, kDownloadAttempts));
    std::error_code ec;
    // The last attempt gives up resuming and asks for the whole recording from offset 0, whatever
    // the earlier ones have kept.
    if (attempt == kDownloadAttempts) std::filesystem::remove(part_path, ec);
    const auto directory = part_path.has_parent_path() ? part_path.parent_path() : std::filesystem::path(".");
    if (auto made = base::fs::create_private_dirs(directory); !made) {
      return std::unexpected(storage_error("create recorder sync directory", made.error().error_code));
    }
    auto result = download_to_part(*stream, part_path, final_path, limits, env, device_path, last_reported);
    if (result) return std::move(*result);
    // Only a RetryableFailure goes round the loop again. Cancellation, disk errors and a failure
    // reported by the pen end the download here.
    if (auto* error = std::get_if<RecorderSyncError>(&result.error())) return std::unexpected(std::move(*error));
    last_message = std::get<RetryableFailure>(result.error()).message;
    base::log::warn(kLog, "recorder tcp transfer incomplete",
                    {{"device_path", device_path}, {"attempt", attempt}, {"reason", last_message}});
    report(fmt::format("attempt {}/{} \u00b7 {}", attempt, kDownloadAttempts, last_message));
    // Tells the pen to stop the unfinished transfer and gives it a moment before the next request.
    // The result of the write is ignored; if the link is gone, the next request reports it.
    if (attempt < kDownloadAttempts) {
      (void)env.pen->write(build_frame(kTransferStopCommand, {}));
      env.pause(std::chrono::milliseconds(250));
    }
    // Closed so that late bytes of this attempt cannot be taken for data of the next one.
    stream->close();
  }
  // The code is the same for each kind of retryable failure; what happened in the last attempt is
  // in the message.
  return std::unexpected(sync_error(RecorderSyncErrorCode::TcpTransferTimeout, last_message));
}

}  // namespace minutes::recorder_sync
