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
#include <vector>

namespace app::minutes::recording_pen {

inline constexpr std::uint8_t kHotspotOpenCommand = 0x21;
inline constexpr std::uint8_t kHotspotCloseCommand = 0x23;

// The payload (possibly empty) of the first complete frame with `command`; a frame that runs past
// the end of the buffer ends the search, a complete frame of another command is skipped whole.
std::optional<std::vector<std::uint8_t>> find_a4_frame(std::span<const std::uint8_t> buffer,
                                                       std::uint8_t command);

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

}  // namespace app::minutes::recording_pen
