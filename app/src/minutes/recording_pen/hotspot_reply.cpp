/*
 * Waits for a recording pen's answer about its hotspot. Received bytes are collected and the whole
 * collection is searched after each drain, so a reply split over several drains is still found.
 * The wait ends with the first reply recognised, a failed drain, a lost connection or the
 * deadline.
 */
#include "app/minutes/recording_pen/hotspot_reply.hpp"

#include <algorithm>
#include <array>
#include <thread>

namespace app::minutes::recording_pen {
namespace {

constexpr std::array<std::uint8_t, 3> kFrameStart = {0xFF, 0x55, 0xAA};
constexpr std::array<std::uint8_t, 5> kBatteryMarker = {0xFF, 0x55, 0xFF, 0x00, 0x0B};
constexpr std::chrono::milliseconds kPoll{50};

bool holds_battery_marker(std::span<const std::uint8_t> buffer) {
  return std::ranges::search(buffer, kBatteryMarker).begin() != buffer.end();
}

// The battery marker outranks any frame, and a close reply outranks an open one, whatever order
// they came in. A first payload byte of 1 means success; another value or an empty payload means
// refused.
std::optional<HotspotReply> reply_in(std::span<const std::uint8_t> buffer) {
  if (holds_battery_marker(buffer)) return HotspotReply::BatteryTooLow;
  if (auto closed = find_a4_frame(buffer, kHotspotCloseCommand)) {
    return !closed->empty() && closed->front() == 1 ? HotspotReply::Closed : HotspotReply::Refused;
  }
  if (auto opened = find_a4_frame(buffer, kHotspotOpenCommand)) {
    return !opened->empty() && opened->front() == 1 ? HotspotReply::Opened : HotspotReply::Refused;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> find_a4_frame(std::span<const std::uint8_t> buffer,
                                                       std::uint8_t command) {
  std::size_t at = 0;
  while (at + kFrameStart.size() <= buffer.size()) {
    if (!std::equal(kFrameStart.begin(), kFrameStart.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at))) {
      ++at;
      continue;
    }
    if (at + 5 > buffer.size()) return std::nullopt;
    // The length counts the payload alone, after three start bytes, the length and the command. A
    // length of 2 gives end = at + 7.
    const std::size_t length = buffer[at + 3];
    const std::size_t end = at + 5 + length;
    // The frame is still incomplete; the caller can search again once more bytes are in.
    if (end > buffer.size()) return std::nullopt;
    if (buffer[at + 4] == command) {
      return std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // Skips the whole frame, so start bytes inside its payload are not taken for a new one.
    at = end;
  }
  return std::nullopt;
}

std::expected<HotspotReply, std::string> wait_for_hotspot_reply(const HotspotWait& wait,
                                                                std::chrono::nanoseconds limit,
                                                                std::string_view label) {
  const auto deadline = wait.now() + limit;
  std::vector<std::uint8_t> received;
  for (;;) {
    auto drained = wait.drain();
    if (!drained) return std::unexpected(std::move(drained.error()));
    if (!drained->connected) {
      if (drained->error) return std::unexpected(std::move(*drained->error));
      return std::unexpected("recording pen disconnected while waiting for " + std::string(label));
    }
    received.insert(received.end(), drained->bytes.begin(), drained->bytes.end());
    if (auto reply = reply_in(received)) return *reply;
    // Checked after the search, so even a limit of zero looks once. With 120 ms the looks come at
    // about 0, 50, 100 and 150 ms, and the last one times out.
    if (wait.now() >= deadline) {
      return std::unexpected("timed out waiting for recording pen " + std::string(label));
    }
    if (wait.sleep) {
      wait.sleep(kPoll);
    } else {
      std::this_thread::sleep_for(kPoll);
    }
  }
}

}  // namespace app::minutes::recording_pen
