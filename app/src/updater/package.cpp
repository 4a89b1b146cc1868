/*
 * Takes an update from its release document to a replaced program on disk. parse_release picks the
 * package for a target and architecture, and compare_versions orders versions; install_package has
 * program_from_package find the program in the package's bytes and swaps it for the installed
 * file. A package is either an ELF file used as it is or a gzipped tarball, which Gunzip inflates
 * in pieces while the tar headers are walked. A program must pass check_program, and
 * install_package also runs it once from a temporary file before the rename. The signature is only
 * passed on by parse_release, not checked here.
 */
#include "app/updater/package.hpp"

#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "base/json/value.hpp"
#include "base/url/url.hpp"

namespace app::updater {
namespace {

#if defined(__x86_64__)
// The machine this updater is built for; check_program refuses a program made for another.
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint16_t kMachine = EM_RISCV;
#else
#error "the updater knows no ELF machine number for this architecture"
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// Null both for a missing key and for a value that is not a string. The pointer leads into `v`, so
// the document has to outlive it.
const base::json::String* string_at(const base::json::Value& v, std::string_view key) {
  const base::json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

// The gzip stream of a tarball, inflated a buffer at a time: what is never kept is never held,
// and reading stops once more than `cap` bytes have come out.
class Gunzip {
 public:
  // `data` is not copied and must outlive the object. Adding 16 to the window bits makes zlib
  // expect a gzip header and trailer. A constructor cannot return an error, so a failed start is
  // kept in `ok_` and reported by the first fill().
  Gunzip(std::string_view data, std::uint64_t cap) : cap_(cap) {
    ok_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
  }
  Gunzip(const Gunzip&) = delete;
  Gunzip& operator=(const Gunzip&) = delete;
  ~Gunzip() {
    if (ok_) inflateEnd(&zs_);
  }

  // The next `n` bytes into `out`, or dropped when `out` is null.
  std::expected<void, std::string> read(char* out, std::size_t n) {
    // A request for 0 bytes does not reach fill(), so an empty entry or empty padding succeeds
    // even at the end of the stream.
    while (n > 0) {
      if (pos_ == len_) {
        if (auto filled = fill(); !filled) return filled;
      }
      std::size_t take = std::min(n, len_ - pos_);
      if (out) {
        std::memcpy(out, buffer_ + pos_, take);
        out += take;
      }
      pos_ += take;
      n -= take;
    }
    return {};
  }

  // Counts what zlib has produced, including bytes still waiting in the buffer, so it can run
  // ahead of what read() has given out.
  std::uint64_t inflated() const { return inflated_; }

 private:
  std::expected<void, std::string> fill() {
    if (!ok_) return std::unexpected(std::string("zlib failed"));
    if (ended_) return std::unexpected(std::string("the package's tarball ends early"));
    zs_.next_out = reinterpret_cast<Bytef*>(buffer_);
    zs_.avail_out = sizeof buffer_;
    int rc = inflate(&zs_, Z_NO_FLUSH);
    // Room left in the output with no input left means that the data stops before the stream's end
    // mark.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && zs_.avail_in == 0 && zs_.avail_out != 0)) {
      return std::unexpected(std::string("the package's compressed data ends early"));
    }
    if (rc != Z_OK && rc != Z_STREAM_END) {
      return std::unexpected(std::string("the package's compressed data is damaged"));
    }
    ended_ = rc == Z_STREAM_END;
    pos_ = 0;
    len_ = sizeof buffer_ - zs_.avail_out;
    inflated_ += len_;
    // Checked after each buffer, so up to 64 KiB beyond the cap may be inflated before this fails.
    if (inflated_ > cap_) return std::unexpected(std::string("the unpacked package is too large"));
    return {};
  }

  z_stream zs_{};
  bool ok_ = false;
  bool ended_ = false;
  std::uint64_t cap_;
  std::uint64_t inflated_ = 0;
  char buffer_[1 << 16];
  std::size_t pos_ = 0, len_ = 0;
};

// A numeric field of a tar header: octal digits, padded with spaces or NULs. The base-256 form
// of very large values is not read.
std::optional<std::uint64_t> octal(std::string_view field) {
  // `0000644` followed by a NUL goes 6, 52, 420. Blanks before the digits are skipped; after them
  // they end the number, so a digit that follows, as in `12 3`, makes the field invalid. A field
  // without digits gives nothing, not 0.
  std::uint64_t value = 0;
  bool any = false;
  bool done = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) done = true;
      continue;
    }
    if (done || c < '0' || c > '7') return std::nullopt;
    // Above this bound the multiplication by 8 would overflow. At the bound, 2^61 - 1, times 8
    // plus the digit 7 is exactly the largest value.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return any ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The header's checksum field against the sum of its bytes, the field itself counted as spaces;
// old writers summed signed bytes, so that sum is taken too.
bool checksum_matches(std::string_view header) {
  auto stored = octal(header.substr(148, 8));
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    char c = i >= 148 && i < 156 ? ' ' : header[i];
    unsigned_sum += static_cast<unsigned char>(c);
    signed_sum += static_cast<signed char>(c);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

// The "path" record of a pax extended header, or nothing; false for a header that is not made
// of "<length> <key>=<value>\n" records or that sets the size (entries beyond what the plain
// header can say are not taken).
bool read_pax(std::string_view records, std::optional<std::string>& path) {
  // `12 path=a/b` with its line break is one record: the length 12 counts its own two digits, the
  // space, 8 bytes of text and the line break. A later `path` replaces an earlier one.
  while (!records.empty()) {
    auto space = records.find(' ');
    if (space == std::string_view::npos || space == 0) return false;
    std::size_t length = 0;
    for (char c : records.substr(0, space)) {
      // Stops as soon as the length passes what is left, before further digits could overflow it.
      if (c < '0' || c > '9' || length > records.size()) return false;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // The first test also keeps `length - space - 2` below from going under zero.
    if (length <= space + 1 || length > records.size() || records[length - 1] != '\n') {
      return false;
    }
    std::string_view record = records.substr(space + 1, length - space - 2);
    records.remove_prefix(length);
    auto equals = record.find('=');
    if (equals == std::string_view::npos) return false;
    std::string_view key = record.substr(0, equals);
    if (key == "size") return false;
    if (key == "path") path = std::string(record.substr(equals + 1));
  }
  return true;
}

std::string c_field(std::string_view field) { return std::string(field.substr(0, field.find('\0'))); }

std::string write_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Starts `program --version` directly (no shell), with no input and its output dropped, and
// waits for it; success only when it exits 0 within kVersionRunTimeout, else it is killed.
std::expected<void, std::string> answers_version(const std::string& program) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    return std::unexpected(std::string("cannot start the package's program"));
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = program;
  std::string flag = "--version";
  char* argv[] = {path.data(), flag.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn searches no PATH and returns the error number itself instead of setting errno, so
  // the text below is made from `started`.
  int started = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    return std::unexpected("the package's program does not start: " +
                           std::string(std::strerror(started)));
  }
  const auto deadline = std::chrono::steady_clock::now() + kVersionRunTimeout;
  while (true) {
    int status = 0;
    // Polls every 5 ms instead of blocking, so that the deadline is noticed; a result of 0 means
    // the program is still running.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return std::unexpected(std::string("the package's program fails when it is started"));
    }
    if (done < 0 && errno != EINTR) {
      return std::unexpected(write_error("wait for the package's program"));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be waited for, or it would remain as a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(std::string("the package's program does not finish when started"));
    }
    usleep(5'000);
  }
}

}  // namespace

std::expected<Release, std::string> parse_release(std::string_view body, std::string_view target,
                                                  std::string_view arch,
                                                  bool allow_loopback_http) {
  if (body.size() > kMaxReleaseDocument) {
    return std::unexpected(std::string("the release document is too large"));
  }
  auto doc = base::json::parse(body);
  if (!doc || !doc->is_object()) {
    return std::unexpected(std::string("the release document is not a JSON object"));
  }
  Release r;
  const auto* version = string_at(*doc, "version");
  if (!version) return std::unexpected(std::string("the release document has no version"));
  // "v1.2.3" is how some feeds write it.
  r.version = version->starts_with('v') ? version->substr(1) : version->str();
  if (!parse_semantic_version(r.version)) {
    return std::unexpected("the release's version is not a version: " + *version);
  }
  if (auto* notes = string_at(*doc, "notes")) r.notes = *notes;
  if (auto* date = string_at(*doc, "pub_date")) r.pub_date = *date;
  const base::json::Value* entry = nullptr;
  if (const base::json::Value* platforms = doc->find("platforms")) {
    const base::json::Object* members = platforms->as_object();
    if (!members) return std::unexpected(std::string("the release's platforms are not an object"));
    std::string key = std::string(target) + "-" + std::string(arch);
    // For `linux` and `x86_64` the key is `linux-x86_64`; when that is absent, the first member
    // whose name starts with `linux-x86_64-` is taken. The added hyphen keeps a longer
    // architecture name, such as `linux-x86_64v3`, from matching.
    entry = platforms->find(key);
    if (!entry) {
      for (const auto& m : *members) {
        if (m.key.starts_with(key + "-")) {
          entry = &m.value;
          break;
        }
      }
    }
    if (!entry) return std::unexpected("the release has no package for " + key);
  } else {
    // Without `platforms` the document describes a single package, whose url and signature stand
    // at its top level.
    entry = &*doc;
  }
  const auto* url = string_at(*entry, "url");
  const auto* signature = string_at(*entry, "signature");
  if (!url || !signature) {
    return std::unexpected(std::string("the release's package has no url or signature"));
  }
  auto parsed = base::url::Url::parse(*url);
  // Plain http passes only for the local host and only when the caller allows it. An address that
  // carries credentials is refused under either scheme.
  bool loopback = parsed && parsed->scheme() == "http" && allow_loopback_http &&
                  (parsed->hostname() == "127.0.0.1" || parsed->hostname() == "localhost");
  if (!parsed || !(parsed->scheme() == "https" || loopback) || parsed->has_credentials()) {
    return std::unexpected(std::string("the release's package address is not an https URL"));
  }
  r.url = parsed->href();
  r.signature = *signature;
  return r;
}

// Returns -1, 0 or 1 in the order of semantic versioning: 1.2.0-beta.2 comes before 1.2.0-beta.10,
// and both come before 1.2.0.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() && b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;  // a release ranks above its pre-releases
  }
  std::string_view x = a.pre_release, y = b.pre_release;
  while (true) {
    // With all identifiers so far equal, the longer list ranks higher: `beta` comes before
    // `beta.1`.
    if (x.empty() || y.empty()) return x.empty() ? (y.empty() ? 0 : -1) : 1;
    auto xd = x.find('.'), yd = y.find('.');
    std::string_view xi = x.substr(0, xd), yi = y.substr(0, yd);
    bool xn = !xi.empty() && xi.find_first_not_of("0123456789") == std::string_view::npos;
    bool yn = !yi.empty() && yi.find_first_not_of("0123456789") == std::string_view::npos;
    int c = 0;
    if (xn && yn) {
      // Numbers are compared as text, so their size cannot overflow: the shorter one is smaller,
      // which puts `2` before `10`. This counts on digits without leading zeros.
      c = xi.size() != yi.size() ? (xi.size() < yi.size() ? -1 : 1) : xi.compare(yi);
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers rank lower
    } else {
      c = xi.compare(yi);
    }
    if (c) return c < 0 ? -1 : 1;
    x = xd == std::string_view::npos ? std::string_view() : x.substr(xd + 1);
    y = yd == std::string_view::npos ? std::string_view() : y.substr(yd + 1);
  }
}

std::expected<void, std::string> check_program(std::string_view program) {
  if (!program.starts_with("\x7f" "ELF")) return std::unexpected(std::string("not a program"));
  Elf64_Ehdr h{};
  if (program.size() < sizeof h) return std::unexpected(std::string("a damaged program"));
  std::memcpy(&h, program.data(), sizeof h);
  if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != kByteOrder ||
      h.e_machine != kMachine) {
    return std::unexpected(std::string("a program for another kind of computer"));
  }
  const std::uint64_t size = program.size();
  // Offset plus count times entry size, within the file, without overflow.
  auto table_fits = [size](std::uint64_t offset, std::uint64_t count, std::uint64_t entry) {
    // In a file of 1000 bytes, a table at offset 64 has 936 bytes to itself, so at most 16 entries
    // of 56 bytes fit.
    return offset <= size && count <= (size - offset) / entry;
  };
  // Section headers may be absent, but a program header table is required, since it tells the
  // kernel what to load.
  bool sound = h.e_ident[EI_VERSION] == EV_CURRENT && h.e_version == EV_CURRENT &&
               (h.e_type == ET_EXEC || h.e_type == ET_DYN) && h.e_ehsize == sizeof(Elf64_Ehdr) &&
               h.e_phentsize == sizeof(Elf64_Phdr) && h.e_phnum > 0 && h.e_phnum < PN_XNUM &&
               h.e_phoff >= sizeof(Elf64_Ehdr) &&
               table_fits(h.e_phoff, h.e_phnum, sizeof(Elf64_Phdr)) &&
               (h.e_shnum == 0 || (h.e_shentsize == sizeof(Elf64_Shdr) &&
                                   table_fits(h.e_shoff, h.e_shnum, sizeof(Elf64_Shdr))));
  if (!sound) return std::unexpected(std::string("a damaged program"));
  return {};
}

std::expected<std::string, std::string> program_from_package(std::string_view package,
                                                             std::string_view name,
                                                             const PackageLimits& limits,
                                                             std::uint64_t* inflated) {
  // An AppImage is itself an ELF file, so it is taken whole; `name`, `limits` and `inflated` play
  // no part on this path.
  if (package.starts_with("\x7f" "ELF")) {
    if (auto checked = check_program(package); !checked) {
      return std::unexpected("the package is " + checked.error());
    }
    return std::string(package);
  }
  if (!package.starts_with("\x1f\x8b")) {
    return std::unexpected(std::string("the package is neither an AppImage nor a tarball"));
  }
  Gunzip tar(package, limits.max_unpacked);
  // Its destructor writes the inflated count on every return below, failures included. Declared
  // after `tar`, it is destroyed first, while `tar` still exists.
  struct Report {
    Gunzip& tar;
    std::uint64_t* out;
    ~Report() {
      if (out) *out = tar.inflated();
    }
  } report{tar, inflated};
  auto damaged = [](std::string_view why) {
    return std::unexpected("the package's tarball is damaged: " + std::string(why));
  };
  // A name given by the entry before (GNU long name or pax path) for the next one.
  std::optional<std::string> next_path;
  std::optional<std::string> program;
  // The content of a metadata entry, which is small.
  auto read_small = [&](std::uint64_t size) -> std::expected<std::string, std::string> {
    constexpr std::uint64_t kMaxMetadata = 64u << 10;
    // Checked before the string is allocated, because the size comes straight from the header.
    if (size > kMaxMetadata) return damaged("an extended header is too large");
    std::string content(size, '\0');
    if (auto r = tar.read(content.data(), content.size()); !r) return std::unexpected(r.error());
    return content;
  };
  char block[512];
  // Each round takes one 512-byte header, the entry's content and its padding. The content has to
  // be read or skipped in full, or the next header would be taken from the wrong place.
  while (true) {
    if (auto r = tar.read(block, sizeof block); !r) return std::unexpected(r.error());
    std::string_view header(block, sizeof block);
    if (header.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive
    if (!checksum_matches(header)) return damaged("a header's checksum does not match");
    std::string_view magic = header.substr(257, 6);
    // POSIX writers end this mark with a NUL, GNU tar with a space.
    if (magic != std::string_view("ustar\0", 6) && magic != "ustar ") {
      return damaged("a header is not a ustar header");
    }
    auto size = octal(header.substr(124, 12));
    if (!size) return damaged("an entry has no size");
    if (*size > limits.max_unpacked) {
      return std::unexpected(std::string("the unpacked package is too large"));
    }
    std::string path = c_field(header.substr(0, 100));
    if (std::string prefix = c_field(header.substr(345, 155)); !prefix.empty()) {
      path = prefix + "/" + path;
    }
    // The exchange empties `next_path`, so that a long name applies to one entry only.
    if (next_path) path = *std::exchange(next_path, std::nullopt);
    std::string_view base = path;
    if (auto slash = base.rfind('/'); slash != std::string_view::npos) base = base.substr(slash + 1);
    // Content fills whole 512-byte blocks: 1000 bytes need 24 more, while 1024 bytes give (512 -
    // 0) % 512 = 0.
    std::uint64_t padding = (512 - *size % 512) % 512;
    const char type = header[156];
    switch (type) {
      case '0':
      case '\0':
      case '7':
        // Only the last part of the path has to match, in whatever folder, and the first such file
        // wins. Reading still goes on to the archive's end mark, so damage between the program and
        // that mark fails the package.
        if (base == name && !program) {
          if (*size > limits.max_program) {
            return std::unexpected("the package's " + path + " is too large");
          }
          program.emplace(*size, '\0');
          if (auto r = tar.read(program->data(), program->size()); !r) {
            return std::unexpected(r.error());
          }
          if (auto checked = check_program(*program); !checked) {
            return std::unexpected("the package's " + path + " is " + checked.error());
          }
        } else if (auto r = tar.read(nullptr, *size); !r) {
          return std::unexpected(r.error());
        }
        break;
      case '1':
      case '2':
      case '5':
        // A link with the program's name carries no program to install, so it is an error unless
        // the program was already found. A folder of that name is passed over.
        if (base == name && type != '5' && !program) {
          return std::unexpected("the package's " + path + " is not a program");
        }
        if (auto r = tar.read(nullptr, *size); !r) return std::unexpected(r.error());
        break;
      case 'L': {
        auto content = read_small(*size);
        if (!content) return std::unexpected(content.error());
        next_path = c_field(*content);
        break;
      }
      case 'x':
      case 'g': {
        auto content = read_small(*size);
        if (!content) return std::unexpected(content.error());
        std::optional<std::string> pax_path;
        if (!read_pax(*content, pax_path)) return damaged("an extended header is not readable");
        // A path from a global header (`g`) is not used; only an `x` header names the next entry.
        if (type == 'x' && pax_path) next_path = std::move(pax_path);
        break;
      }
      // A long link target plays no part in finding the program, so it is read past, within the
      // same size limit as other metadata.
      case 'K':
        if (auto r = read_small(*size); !r) return std::unexpected(r.error());
        break;
      default:
        return damaged(std::string("an entry has the unexpected type ") + type);
    }
    if (auto r = tar.read(nullptr, padding); !r) return std::unexpected(r.error());
  }
  if (!program) return std::unexpected("the package holds no " + std::string(name));
  return std::move(*program);
}

std::expected<void, std::string> install_package(const std::filesystem::path& executable,
                                                 std::string_view package) {
  std::string name = executable.filename().string();
  auto program = program_from_package(package, name);
  if (!program) return std::unexpected(program.error());
  std::filesystem::path dir = executable.parent_path();
  if (dir.empty()) dir = ".";
  struct stat old {};
  if (stat(executable.c_str(), &old) != 0) return std::unexpected(write_error(executable.string()));
  if (access(dir.c_str(), W_OK) != 0 || access(executable.c_str(), W_OK) != 0) {
    return std::unexpected("this installation is managed by the system (" + dir.string() +
                           " is not writable by you); update it with the system's package manager");
  }
  // What an install cut short left behind.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string file = e.path().filename().string();
    if (file.starts_with("." + name + ".update-")) std::filesystem::remove(e.path(), ec);
  }
  // The file lies in the program's own folder because rename() works only within one file system.
  // mkostemp replaces the X's in place, so `temp` then holds the real name.
  std::string temp = (dir / ("." + name + ".update-XXXXXX")).string();
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(write_error("create " + temp));
  auto fail = [&](const std::string& what) {
    // The message is built first, while errno still belongs to the failed call; close and unlink
    // may change it.
    std::string message = write_error(what);
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return std::unexpected(message);
  };
  const char* p = program->data();
  std::size_t left = program->size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write " + temp);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // mkostemp creates the file for its owner alone and not executable, so it needs the old
  // program's mode before it can be run below.
  if (fchmod(fd, old.st_mode & 07777) != 0) return fail("chmod " + temp);
  // The content goes to disk before the rename, so that a crash afterwards does not leave the
  // program's name on a file not yet written out.
  if (fsync(fd) != 0) return fail("fsync " + temp);
  // The file has to be closed before the trial run, because Linux refuses to execute a file that
  // is open for writing.
  if (close(fd) != 0) {
    // Keeps fail() from closing the descriptor again: Linux releases it even when close reports an
    // error, and the number may already be in use elsewhere.
    fd = -1;
    return fail("close " + temp);
  }
  fd = -1;
  // The file that runs here is the one the rename puts in place.
  if (auto runs = answers_version(temp); !runs) {
    unlink(temp.c_str());
    return std::unexpected(runs.error());
  }
  if (rename(temp.c_str(), executable.c_str()) != 0) return fail("replace " + executable.string());
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The rename is the commit; a failed folder flush does not undo it.
    (void)fsync(dfd);
    close(dfd);
  }
  return {};
}

}  // namespace app::updater
