#include "minutes/recording_pen/hotspot_reply.hpp"

#include "base/text/text.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

namespace minutes::recording_pen {
namespace {

constexpr std::array<std::uint8_t, 3> kFrameStart = {0xFF, 0x55, 0xAA};
constexpr std::array<std::uint8_t, 5> kBatteryMarker = {0xFF, 0x55, 0xFF, 0x00, 0x0B};
constexpr std::array<std::uint8_t, 5> kFileListEnd = {0xFF, 0x55, 0xAA, 0x00, kFileListEndCommand};
constexpr std::chrono::milliseconds kPoll{50};
// A reply is a few frames; a pen that keeps sending without ever answering is cut off here.
constexpr std::size_t kReplyLimit = 1'048'576;

constexpr std::array<std::uint8_t, 34> kRecognised = {
    0x00, 0x01, 0x05, 0x07, 0x09, 0x0B, 0x12, 0x13, 0x17, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x21, 0x23,
    0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x43, 0x46, 0x47, 0x48, 0xE0, 0xF1, 0xF3, 0xF4, 0xF6};

bool marker_at(std::span<const std::uint8_t> buffer, std::size_t at) {
  return at + kFrameStart.size() <= buffer.size() &&
         std::equal(kFrameStart.begin(), kFrameStart.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()),
          reinterpret_cast<const std::uint8_t*>(text.data()) + text.size()};
}

bool holds_battery_marker(std::span<const std::uint8_t> buffer) {
  return std::ranges::search(buffer, kBatteryMarker).begin() != buffer.end();
}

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
    const std::size_t length = buffer[at + 3];
    const std::size_t end = at + 5 + length;
    if (end > buffer.size()) return std::nullopt;
    if (buffer[at + 4] == command) {
      return std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(at + 5),
                                       buffer.begin() + static_cast<std::ptrdiff_t>(end));
    }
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
    if (received.size() > kReplyLimit) {
      return std::unexpected("recording pen reply to " + std::string(label) + " exceeded 1 MiB");
    }
    if (auto reply = reply_in(received)) return *reply;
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

std::expected<void, std::string> hotspot_open_result(std::expected<HotspotReply, std::string> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (*reply == HotspotReply::Opened) return {};
  if (*reply == HotspotReply::BatteryTooLow) {
    return std::unexpected(std::string("recording pen battery is too low for Wi-Fi"));
  }
  return std::unexpected(std::string("recording pen refused to open its hotspot"));
}

std::expected<void, std::string> hotspot_close_result(std::expected<HotspotReply, std::string> reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (*reply == HotspotReply::Closed) return {};
  return std::unexpected(std::string("recording pen did not acknowledge hotspot close"));
}

namespace a4 {

std::vector<std::uint8_t> build_frame(std::uint8_t command, std::span<const std::uint8_t> payload) {
  if (payload.size() > 255) throw std::length_error("A4 command data must not exceed 255 bytes");
  std::vector<std::uint8_t> frame(kFrameStart.begin(), kFrameStart.end());
  frame.reserve(5 + payload.size());
  frame.push_back(static_cast<std::uint8_t>(payload.size()));
  frame.push_back(command);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

bool is_safe_path(std::string_view path) {
  if (path.size() <= 2 || path.size() > 1024 || !path.starts_with("0:/")) return false;
  if (!base::text::is_valid_utf8(path)) return false;
  for (std::size_t at = 0; at < path.size(); ++at) {
    const auto c = static_cast<unsigned char>(path[at]);
    // C0 controls and DEL are single bytes; C1 controls (U+0080 to U+009F) are C2 80 to C2 9F.
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && at + 1 < path.size() && static_cast<unsigned char>(path[at + 1]) <= 0x9F) return false;
  }
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> path_command(std::uint8_t command,
                                                                   std::string_view path) {
  if (!is_safe_path(path)) return std::unexpected("recording pen file path is unsafe");
  if (path.size() > 250) return std::unexpected("recording pen file path is too long");
  return build_frame(command, bytes_of(path));
}

std::expected<std::vector<std::uint8_t>, std::string> resume_command(std::string_view path,
                                                                     std::uint64_t offset) {
  if (!is_safe_path(path)) return std::unexpected("recording pen file path is unsafe");
  if (path.size() > 1024) return std::unexpected("recording pen file path is too long");
  if (path.size() >= 247) return std::unexpected("recording pen resume path is too long");
  if (offset >= (std::uint64_t{1} << 32)) return std::unexpected("recording pen resume offset exceeds 4 bytes");
  auto payload = bytes_of(path);
  for (int shift = 0; shift < 32; shift += 8) payload.push_back(static_cast<std::uint8_t>(offset >> shift));
  return build_frame(kWifiTransferResumeCommand, payload);
}

bool has_live_audio_stopped(std::span<const std::uint8_t> buffer) {
  std::size_t at = 0;
  while (at + 5 <= buffer.size()) {
    if (!marker_at(buffer, at)) {
      ++at;
      continue;
    }
    if (buffer[at + 4] == kLiveAudioStoppedCommand) return true;
    at += 5 + std::size_t{buffer[at + 3]};
  }
  return false;
}

bool is_recognised_command(std::uint8_t command) {
  return std::ranges::find(kRecognised, command) != kRecognised.end();
}

std::vector<Message> drain_frames(std::vector<std::uint8_t>& buffer) {
  std::vector<Message> out;
  std::size_t at = 0;  // everything before `at` is consumed
  const auto left = [&] { return buffer.size() - at; };
  while (left() >= 5) {
    const auto view = std::span<const std::uint8_t>(buffer).subspan(at);
    const auto found = std::ranges::search(view, kFrameStart);
    if (found.begin() == view.end()) {
      at = buffer.size() - 2;  // a marker may be split across notifications
      break;
    }
    at += static_cast<std::size_t>(found.begin() - view.begin());
    if (left() < 5) break;
    const std::uint8_t command = buffer[at + 4];
    if (command == kAudioFrameCommand) {
      if (left() < 12) break;
      const std::size_t n = buffer[at + 11];
      if (left() < n + 19) break;
      if (n != 0) {
        const std::uint32_t sequence = (std::uint32_t{buffer[at + 7]} << 24) | (std::uint32_t{buffer[at + 8]} << 16) |
                                       (std::uint32_t{buffer[at + 9]} << 8) | std::uint32_t{buffer[at + 10]};
        const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(at + 19);
        out.emplace_back(AudioPacket{sequence, {first, first + static_cast<std::ptrdiff_t>(n)}});
      }
      at += n + 19;
    } else if (is_recognised_command(command)) {
      const std::size_t length = buffer[at + 3];
      if (left() < 5 + length) break;
      const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(at + 5);
      out.emplace_back(CommandFrame{command, {first, first + static_cast<std::ptrdiff_t>(length)}});
      at += 5 + length;
    } else {
      ++at;  // not a frame after all
    }
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
  return out;
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> FileListReader::feed(
    std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (!header_found_) {
    std::size_t keep_from = pending_.size() >= 2 ? pending_.size() - 2 : 0;
    for (std::size_t at = 0; at + 3 <= pending_.size(); ++at) {
      if (!marker_at(pending_, at)) continue;
      if (at + 5 > pending_.size()) {
        keep_from = at;  // a header split across notifications
        break;
      }
      if (pending_[at + 4] == kFileListCommand) {
        header_found_ = true;
        keep_from = at + 5;
        break;
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(keep_from));
    if (!header_found_) return std::nullopt;
  }
  // Only the new bytes (and the tail an end marker may have begun in) are searched again.
  const std::size_t from = std::min(searched_, pending_.size());
  const auto tail = std::span<const std::uint8_t>(pending_).subspan(from);
  const auto found = std::ranges::search(tail, kFileListEnd);
  if (found.begin() == tail.end()) {
    if (pending_.size() > kFileListLimit) return std::unexpected("recording pen file list exceeded 1 MiB");
    searched_ = pending_.size() >= kFileListEnd.size() ? pending_.size() - (kFileListEnd.size() - 1) : 0;
    return std::nullopt;
  }
  const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(from + static_cast<std::size_t>(found.begin() - tail.begin()));
  std::vector<std::uint8_t> listing(pending_.begin(), end);
  if (listing.size() > kFileListLimit) return std::unexpected("recording pen file list exceeded 1 MiB");
  rest_.assign(end + static_cast<std::ptrdiff_t>(kFileListEnd.size()), pending_.end());
  pending_.clear();
  return listing;
}

}  // namespace a4

}  // namespace minutes::recording_pen
