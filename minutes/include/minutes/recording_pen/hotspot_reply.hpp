#pragma once
// The recording pen's framing over Bluetooth ("A4" frames: FF 55 AA, a payload length, a command,
// the payload) and the wait for its answer to opening or closing its Wi-Fi hotspot, which recorder
// sync needs before it can copy files over Wi-Fi.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace minutes::recording_pen {

inline constexpr std::uint8_t kHotspotOpenCommand = 0x21;
inline constexpr std::uint8_t kHotspotCloseCommand = 0x23;

// The payload (possibly empty) of the first complete frame with `command`; a frame that runs past
// the end of the buffer ends the search, a complete frame of another command is skipped whole.
std::optional<std::vector<std::uint8_t>> find_a4_frame(std::span<const std::uint8_t> buffer,
                                                       std::uint8_t command);

inline constexpr std::uint8_t kFileListCommand = 0x05;
inline constexpr std::uint8_t kFileQueryCommand = 0x07;
inline constexpr std::uint8_t kRecordingStateCommand = 0x1A;
inline constexpr std::uint8_t kLiveAudioStartCommand = 0x1B;
inline constexpr std::uint8_t kLiveAudioStopCommand = 0x1D;
inline constexpr std::uint8_t kFileSizeCommand = 0x2D;
inline constexpr std::uint8_t kFileListEndCommand = 0x2F;
inline constexpr std::uint8_t kLiveAudioStoppedCommand = 0x34;
inline constexpr std::uint8_t kWifiTransferStartCommand = 0x43;
inline constexpr std::uint8_t kWifiTransferResumeCommand = 0x46;
inline constexpr std::uint8_t kWifiTransferStopCommand = 0x47;
inline constexpr std::uint8_t kAudioFrameCommand = 0x54;

// The most a listing may grow to before its end marker.
inline constexpr std::size_t kFileListLimit = 1'048'576;

namespace a4 {

// Marker, payload length, command, payload. The payload is at most 255 bytes: callers bound it
// first, and a longer one throws std::length_error.
std::vector<std::uint8_t> build_frame(std::uint8_t command, std::span<const std::uint8_t> payload = {});

// Whether a device path may be sent to the pen: 3 to 1024 bytes of valid UTF-8 beginning with
// "0:/", no control characters (C0, DEL or C1) and no ".." component.
bool is_safe_path(std::string_view path);

// A frame whose payload is a device path (file query, Wi-Fi transfer start): the path must be
// safe and at most 250 bytes.
std::expected<std::vector<std::uint8_t>, std::string> path_command(std::uint8_t command,
                                                                   std::string_view path);

// The Wi-Fi transfer resume frame: the path (safe, under 247 bytes), then the offset as 32-bit
// little-endian.
std::expected<std::vector<std::uint8_t>, std::string> resume_command(std::string_view path,
                                                                     std::uint64_t offset);

inline std::optional<std::vector<std::uint8_t>> find_frame(std::span<const std::uint8_t> buffer,
                                                           std::uint8_t command);

// Whether a live-audio-stopped frame header occurs (a complete frame of it is not needed).
bool has_live_audio_stopped(std::span<const std::uint8_t> buffer);

// Whether `command` is a command byte the pen is known to send in a framed reply.
bool is_recognised_command(std::uint8_t command);

struct CommandFrame {
  std::uint8_t command = 0;
  std::vector<std::uint8_t> payload;
  friend bool operator==(const CommandFrame&, const CommandFrame&) = default;
};

struct AudioPacket {
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> packet;  // one Opus packet
  friend bool operator==(const AudioPacket&, const AudioPacket&) = default;
};

using Message = std::variant<CommandFrame, AudioPacket>;

// Cuts the live byte stream into frames and audio packets in arrival order, removing what it used
// from `buffer`; an incomplete frame stays for the next call, bytes that cannot start a frame are
// dropped, so the buffer never holds more than one frame's worth (at most 274 bytes).
std::vector<Message> drain_frames(std::vector<std::uint8_t>& buffer);

// Accumulates the reply to the file list command: the reply header, the listing text, the end
// marker. Bytes before the header are dropped; a listing over 1 MiB is refused.
class FileListReader {
 public:
  // The listing once its end marker arrived (the bytes after it are kept in `rest()`), nothing
  // while more is needed, or "recording pen file list exceeded 1 MiB".
  std::expected<std::optional<std::vector<std::uint8_t>>, std::string> feed(std::span<const std::uint8_t> bytes);
  const std::vector<std::uint8_t>& rest() const { return rest_; }

 private:
  bool header_found_ = false;
  std::vector<std::uint8_t> pending_;
  std::size_t searched_ = 0;  // the end marker does not begin before this
  std::vector<std::uint8_t> rest_;
};

}  // namespace a4

// What one drain of the pen connection gave: the bytes received since the previous drain, whether
// the pen is still connected, and the Bluetooth layer's error text when it gave one.
struct PenDrain {
  std::vector<std::uint8_t> bytes;
  bool connected = true;
  std::optional<std::string> error;
};

enum class HotspotReply { Opened = 0, Closed = 1, Refused = 2, BatteryTooLow = 3 };

struct HotspotWait {
  std::function<std::expected<PenDrain, std::string>()> drain;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // the thread sleeps when unset
};

// Polls the connection every 50 ms until the pen's reply is recognised, the pen disconnects, or
// `limit` passes ("timed out waiting for recording pen {label}"). Blocks the calling thread.
std::expected<HotspotReply, std::string> wait_for_hotspot_reply(const HotspotWait& wait,
                                                                std::chrono::nanoseconds limit,
                                                                std::string_view label);

// What the hotspot operations make of the wait: opening succeeds only on `Opened` ("recording pen
// battery is too low for Wi-Fi" on `BatteryTooLow`, "recording pen refused to open its hotspot"
// otherwise), closing only on `Closed` ("recording pen did not acknowledge hotspot close");
// failures of the wait pass through.
std::expected<void, std::string> hotspot_open_result(std::expected<HotspotReply, std::string> reply);
std::expected<void, std::string> hotspot_close_result(std::expected<HotspotReply, std::string> reply);

// How long the pen has to acknowledge closing its hotspot.
inline constexpr std::chrono::seconds kHotspotCloseLimit{3};

inline std::optional<std::vector<std::uint8_t>> a4::find_frame(std::span<const std::uint8_t> buffer,
                                                               std::uint8_t command) {
  return find_a4_frame(buffer, command);
}

}  // namespace minutes::recording_pen
