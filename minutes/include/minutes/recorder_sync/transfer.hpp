#pragma once
// Copying one file off the recording pen over its Wi-Fi hotspot. The computer opens a TCP
// connection to the pen's file server first, then asks over Bluetooth for the file from an
// offset; the pen answers with the raw bytes from that offset to the end and a short ASCII
// completion marker ("sendfile finish!" or "sendfile failure!"). The computer never writes to the
// TCP connection. A download lands in "source.opus.part", resumes from what that file holds,
// is hashed as it arrives and is renamed to "source.opus" once complete. Everything blocks the
// calling thread (the sync's blocking-pool thread).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "minutes/recorder_sync/state.hpp"
#include "minutes/recording_pen/hotspot_reply.hpp"

namespace minutes::recorder_sync {

inline constexpr std::string_view kDefaultPenEndpoint = "192.168.1.80:5000";
inline constexpr std::string_view kFinishMarker = "sendfile finish!";
inline constexpr std::string_view kFailureMarker = "sendfile failure!";

inline constexpr std::uint8_t kFileListCommand = 0x05;
inline constexpr std::uint8_t kFileQueryCommand = 0x07;
inline constexpr std::uint8_t kRecordingStateCommand = 0x1A;
inline constexpr std::uint8_t kFileSizeReply = 0x2D;
inline constexpr std::uint8_t kTransferStartCommand = 0x43;
inline constexpr std::uint8_t kTransferResumeCommand = 0x46;
inline constexpr std::uint8_t kTransferStopCommand = 0x47;

// The Bluetooth side of a sync: one frame per write, the bytes the pen notified since the last
// drain, and the pen's hotspot operations (writing the command and waiting for the pen's answer).
class PenLink {
 public:
  virtual ~PenLink() = default;
  virtual std::expected<void, std::string> write(std::span<const std::uint8_t> frame) = 0;
  virtual std::expected<recording_pen::PenDrain, std::string> drain() = 0;
  virtual std::expected<void, std::string> open_hotspot(std::chrono::milliseconds limit) = 0;
  virtual std::expected<void, std::string> close_hotspot() = 0;
};

// FF 55 AA, the payload length, the command and the payload (at most 255 bytes).
std::vector<std::uint8_t> build_frame(std::uint8_t command, std::span<const std::uint8_t> payload);
// A path the pen may be asked about: 3 to 1024 bytes of valid UTF-8, "0:/" first, no control
// characters, no ".." component.
using recording_pen::a4::is_safe_path;
// WIFI_TRANSFER_START with the path (offset 0) or WIFI_TRANSFER_RESUME with the path and the
// offset as 32-bit little-endian; the path's and the offset's limits give the error text.
std::expected<std::vector<std::uint8_t>, std::string> transfer_request_frame(std::string_view path,
                                                                           std::uint64_t offset);

enum class CompletionMarker { Finish, Failure };
struct MarkerHit {
  std::size_t position = 0;
  CompletionMarker marker = CompletionMarker::Finish;
  friend bool operator==(const MarkerHit&, const MarkerHit&) = default;
};
// The earliest marker in `bytes`.
std::optional<MarkerHit> detect_marker(std::span<const std::uint8_t> bytes);

// A connected TCP stream to the pen, closed on destruction.
class PenStream {
 public:
  PenStream() = default;
  explicit PenStream(int fd) : fd_(fd) {}
  PenStream(PenStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PenStream& operator=(PenStream&& other) noexcept;
  PenStream(const PenStream&) = delete;
  PenStream& operator=(const PenStream&) = delete;
  ~PenStream();
  int fd() const { return fd_; }
  void close();

 private:
  int fd_ = -1;
};

// One connection attempt to the endpoint text ("address:port"), bounded by `timeout`.
SyncResult<PenStream> connect_pen(std::string_view endpoint, std::chrono::milliseconds timeout);
// Whether a connection with a 2 s bound succeeds (it is closed at once).
bool pen_endpoint_reachable(std::string_view endpoint,
                            std::chrono::milliseconds timeout = std::chrono::seconds(2));
// The bytes after the file data: read until a marker is among them, the pen closes, a read
// fails or times out, or 64 bytes are in. Only a refused timeout is an error.
SyncResult<std::vector<std::uint8_t>> read_completion_marker(PenStream& stream,
                                                             std::chrono::milliseconds timeout);
// SHA-256 of the file, 64 lower-case hexadecimal digits, read 64 KiB at a time.
SyncResult<std::string> hash_file(const std::filesystem::path& path);
// The last 32 bytes of the file in hexadecimal and as escaped text, for log lines.
std::string file_tail(const std::filesystem::path& path);

struct DownloadLimits {
  std::uint64_t expected_bytes = 0;
  std::uint64_t sync_interval_bytes = 1'048'576;
  std::uint64_t disk_headroom_bytes = 134'217'728;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds stall_timeout{30'000};
  std::chrono::milliseconds first_byte_timeout{20'000};
  std::chrono::milliseconds marker_timeout{2'000};
  // The socket's receive timeout between two looks at the silence and the cancellation flag.
  std::chrono::milliseconds receive_timeout{1'000};
};

struct DownloadedFile {
  std::filesystem::path path;
  std::string sha256;
  std::uint64_t bytes = 0;
  std::uint64_t resumed_from = 0;
};

// What the download needs from its run; every member but `pen` has a working default.
struct TransferEnv {
  PenLink* pen = nullptr;
  std::string endpoint = std::string(kDefaultPenEndpoint);
  std::function<bool()> cancelled = [] { return false; };
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::milliseconds)> sleep;  // the thread sleeps when unset
  // (written bytes, declared total), at most every 512 KiB and at the end.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
  std::function<void(const RecorderSyncPhase&)> phase;
  // The receive timeout, connection timeout and the pause between attempts (tests shorten them).
  std::chrono::milliseconds receive_timeout{1'000};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds connect_retry_pause{1'000};
  int connect_attempts = 10;
  void pause(std::chrono::milliseconds duration) const;
};

// The pen stopped sending; another attempt may cure it.
struct RetryableFailure {
  std::string message;
};
using AttemptResult = std::expected<DownloadedFile, std::variant<RetryableFailure, RecorderSyncError>>;

// Up to `env.connect_attempts` connections, `env.connect_retry_pause` apart.
SyncResult<PenStream> connect_with_retry(const TransferEnv& env, std::chrono::milliseconds timeout);

// One attempt on a connected stream: resume from the part file, request the transfer, receive.
AttemptResult download_to_part(PenStream& stream, const std::filesystem::path& part_path,
                               const std::filesystem::path& final_path, const DownloadLimits& limits,
                               const TransferEnv& env, std::string_view device_path,
                               std::uint64_t& last_reported);

// Asks the pen to start sending one file over its hotspot link (offset 0), or to go on from
// `offset`; no reply is awaited, the pen's answer is the stream.
std::expected<void, std::string> request_transfer(PenLink& pen, std::string_view device_path,
                                                  std::uint64_t offset);

// Up to three attempts for one file (the last from byte 0).
SyncResult<DownloadedFile> download_file(const TransferEnv& env, std::uint64_t declared_size,
                                         const std::filesystem::path& part_path,
                                         const std::filesystem::path& final_path,
                                         std::string_view device_path,
                                         const std::optional<std::string>& hotspot_ssid);

}  // namespace minutes::recorder_sync

// The download steps under the names the sync's download and runner modules give them.
namespace minutes::recording_pen::sync::download {
using recorder_sync::connect_pen;
using recorder_sync::detect_marker;
using recorder_sync::file_tail;
using recorder_sync::hash_file;
using recorder_sync::read_completion_marker;
using recorder_sync::request_transfer;
}  // namespace minutes::recording_pen::sync::download

namespace minutes::recording_pen::sync::runner {
using recorder_sync::connect_with_retry;
}  // namespace minutes::recording_pen::sync::runner
