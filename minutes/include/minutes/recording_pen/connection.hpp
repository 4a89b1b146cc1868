#pragma once
// One live Bluetooth link to one recording pen, over the native pen bridge: typed replies, commands
// spaced at least 90 ms apart, and the pen operations the recording and the recorder sync need.
// Every operation blocks its thread (run it on the blocking pool); errors are texts, and nothing
// the pen sends makes an operation fail abnormally.
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minutes/recording_pen/hotspot_reply.hpp"
#include "minutes/records/minutes_results.hpp"

namespace minutes::recording_pen {
// The link's module; its names are reachable from the pen's namespace too.
inline namespace bridge {

// The bridge's status reply and a pen found by a scan, as the IPC codecs read them.
using RecordingPenStatus = minutes::records::RecordingPenStatus;
using RecordingPenDevice = minutes::records::RecordingPenDevice;

// What one drain gave.
struct DrainedData {
  std::vector<std::uint8_t> bytes;
  bool connected = false;
  std::optional<std::string> error;
  std::uint64_t notifications = 0;
};

// The pen's recording state: class 0 not recording, 1 and 2 recording, 3 anything else; the raw
// first payload byte (255 for an empty payload).
struct RecordingState {
  std::uint8_t state_class = 3;
  std::uint8_t raw = 255;
};

inline constexpr std::chrono::milliseconds kCommandSpacing{90};
inline constexpr std::chrono::milliseconds kReplyPoll{50};

class RecordingPenConnection {
 public:
  // The pens nearby, sorted by lower-cased name, then device identifier.
  static std::expected<std::vector<RecordingPenDevice>, std::string> scan(double timeout_seconds);

  // A new connection and the status of the attempt. The pen may still be unconnected (read
  // `connected` and `error`); the caller then closes the connection.
  static std::expected<std::pair<RecordingPenConnection, RecordingPenStatus>, std::string> connect(
      std::string_view device_id, double timeout_seconds);

  RecordingPenConnection(RecordingPenConnection&& other) noexcept;
  RecordingPenConnection& operator=(RecordingPenConnection&& other) noexcept;
  RecordingPenConnection(const RecordingPenConnection&) = delete;
  RecordingPenConnection& operator=(const RecordingPenConnection&) = delete;
  // Stops the bridge when the handle is still held; the final status is discarded.
  ~RecordingPenConnection();

  // Writes one complete frame, at least 90 ms after the previous one written here.
  std::expected<void, std::string> write_command(std::span<const std::uint8_t> frame);
  // Writes at once, without the spacing (the live audio start and stop).
  std::expected<void, std::string> write_now(std::span<const std::uint8_t> frame);
  std::expected<DrainedData, std::string> drain();

  // Writes `command` and drains until a complete frame of `reply_command` arrives; its payload,
  // or "timed out waiting for recording pen {label}" / the link's loss.
  std::expected<std::vector<std::uint8_t>, std::string> request(std::span<const std::uint8_t> command,
                                                                std::uint8_t reply_command,
                                                                std::chrono::milliseconds limit,
                                                                std::string_view label);

  std::expected<RecordingState, std::string> query_recording_state();
  // Ask the pen to open (0x21) or close (0x23) its hotspot and wait for its answer: `limit` for
  // the opening, 3 s for the closing.
  std::expected<void, std::string> open_hotspot(std::chrono::milliseconds limit);
  std::expected<void, std::string> close_hotspot();
  std::expected<void, std::string> resume_wifi_transfer(std::string_view path, std::uint64_t offset);
  // The wait for the pen's hotspot reply, drain by drain on the monotonic clock, right after the
  // command was written; `label` names the reply in the failure texts.
  std::expected<HotspotReply, std::string> wait_for_hotspot_reply(std::chrono::nanoseconds limit,
                                                                  std::string_view label);

  // Stops live audio (waiting up to 1.5 s for the pen to confirm), then closes.
  static void stop_and_close(RecordingPenConnection connection);
  // Gives the handle back to the bridge; the final status, or "recording pen bridge is not connected".
  static std::expected<RecordingPenStatus, std::string> close(RecordingPenConnection connection);

  bool holds_handle() const { return handle_ != nullptr; }

 private:
  explicit RecordingPenConnection(void* handle) : handle_(handle) {}
  std::expected<RecordingPenStatus, std::string> close_handle();

  std::mutex command_lock_;
  std::optional<std::chrono::steady_clock::time_point> last_slot_;
  void* handle_ = nullptr;
};

// The text of a bridge reply (invalid UTF-8 replaced), the bridge's copy freed; none for none.
std::optional<std::string> take_bridge_text(char* text);

}  // namespace bridge
}  // namespace minutes::recording_pen
