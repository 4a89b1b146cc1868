#include "minutes/recording_pen/connection.hpp"

#include <algorithm>
#include <thread>

#include "minutes/recording_pen/pen_bridge.h"
#include "base/crypto/base64.hpp"
#include "base/text/text.hpp"

namespace minutes::recording_pen {
inline namespace bridge {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kRecordingStateLimit{3000};
constexpr std::chrono::milliseconds kLiveAudioStopWait{1500};
constexpr std::size_t kReplyLimit = 1'048'576;
constexpr const char* kNoResponse = "recording pen bridge returned no response";

struct RawScan {
  std::vector<RecordingPenDevice> devices;
  std::optional<std::string> error;
};

struct RawDrain {
  bool connected = false;
  std::optional<std::string> error;
  std::optional<std::string> bytes_base64;
  std::optional<std::uint64_t> notifications;
};

std::string lower(std::string_view text) {
  auto lowered = base::text::to_lower(text);
  return lowered ? std::move(*lowered) : std::string(text);
}

}  // namespace
}  // namespace bridge
}  // namespace minutes::recording_pen

namespace base::json {

template <>
struct Codec<minutes::recording_pen::RawScan> : Record<minutes::recording_pen::RawScan> {
  using R = minutes::recording_pen::RawScan;
  static constexpr std::string_view name = "RawScan";
  static constexpr auto fields = Fields{field("devices", &R::devices, defaulted), field("error", &R::error)};
};

template <>
struct Codec<minutes::recording_pen::RawDrain> : Record<minutes::recording_pen::RawDrain> {
  using R = minutes::recording_pen::RawDrain;
  static constexpr std::string_view name = "RawDrain";
  static constexpr auto fields = Fields{
      field("connected", &R::connected),
      field("error", &R::error),
      field("bytesBase64", &R::bytes_base64),
      field("notifications", &R::notifications),
  };
};

}  // namespace base::json

namespace minutes::recording_pen {
inline namespace bridge {

std::optional<std::string> take_bridge_text(char* text) {
  if (text == nullptr) return std::nullopt;
  std::string out = base::text::to_valid_utf8(text);
  minutes_recording_pen_free_string(text);
  return out;
}

std::expected<std::vector<RecordingPenDevice>, std::string> RecordingPenConnection::scan(double timeout_seconds) {
  char* out = nullptr;
  const bool ok = minutes_recording_pen_scan(&out, timeout_seconds);
  auto text = take_bridge_text(out);
  if (!text) return std::unexpected(std::string(kNoResponse));
  auto raw = base::json::read<RawScan>(*text);
  if (!raw) return std::unexpected("parse recording pen scan: " + raw.error().message);
  if (!ok) return std::unexpected(raw->error.value_or("recording pen scan failed"));
  std::ranges::stable_sort(raw->devices, [](const RecordingPenDevice& a, const RecordingPenDevice& b) {
    const auto la = lower(a.name), lb = lower(b.name);
    return la != lb ? la < lb : a.device_id < b.device_id;
  });
  return std::move(raw->devices);
}

std::expected<std::pair<RecordingPenConnection, RecordingPenStatus>, std::string> RecordingPenConnection::connect(
    std::string_view device_id, double timeout_seconds) {
  if (device_id.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("recording pen device identifier is invalid"));
  }
  const std::string id(device_id);
  char* out = nullptr;
  void* handle = minutes_recording_pen_start(id.c_str(), &out, timeout_seconds);
  auto text = take_bridge_text(out);
  if (handle == nullptr) return std::unexpected(text.value_or(kNoResponse));
  RecordingPenConnection connection(handle);
  if (!text) return std::unexpected(std::string(kNoResponse));  // the connection's end stops the handle
  auto status = base::json::read<RecordingPenStatus>(*text);
  if (!status) return std::unexpected("parse recording pen status: " + status.error().message);
  return std::pair<RecordingPenConnection, RecordingPenStatus>(std::move(connection), std::move(*status));
}

RecordingPenConnection::RecordingPenConnection(RecordingPenConnection&& other) noexcept
    : last_slot_(other.last_slot_), handle_(std::exchange(other.handle_, nullptr)) {}

RecordingPenConnection& RecordingPenConnection::operator=(RecordingPenConnection&& other) noexcept {
  if (this != &other) {
    (void)close_handle();
    handle_ = std::exchange(other.handle_, nullptr);
    last_slot_ = other.last_slot_;
  }
  return *this;
}

RecordingPenConnection::~RecordingPenConnection() { (void)close_handle(); }

std::expected<void, std::string> RecordingPenConnection::write_command(std::span<const std::uint8_t> frame) {
  Clock::time_point slot;
  {
    std::lock_guard guard(command_lock_);
    const auto now = Clock::now();
    slot = last_slot_ ? std::max(now, *last_slot_ + kCommandSpacing) : now;
    last_slot_ = slot;
  }
  std::this_thread::sleep_until(slot);
  return write_now(frame);
}

std::expected<void, std::string> RecordingPenConnection::write_now(std::span<const std::uint8_t> frame) {
  char* out = nullptr;
  const bool ok = minutes_recording_pen_write(handle_, frame.data(), frame.size(), &out);
  auto text = take_bridge_text(out);
  if (ok) return {};
  return std::unexpected(text.value_or(kNoResponse));
}

std::expected<DrainedData, std::string> RecordingPenConnection::drain() {
  char* out = nullptr;
  const bool ok = minutes_recording_pen_drain(handle_, &out);
  auto text = take_bridge_text(out);
  if (!text) return std::unexpected(std::string(kNoResponse));
  if (!ok) return std::unexpected(std::move(*text));
  auto raw = base::json::read<RawDrain>(*text);
  if (!raw) return std::unexpected("parse recording pen drain: " + raw.error().message);
  DrainedData data{{}, raw->connected, std::move(raw->error), raw->notifications.value_or(0)};
  if (raw->bytes_base64 && !raw->bytes_base64->empty()) {
    auto bytes = base::crypto::base64_decode(*raw->bytes_base64);
    if (!bytes) return std::unexpected("decode recording pen bytes: " + bytes.error().message);
    data.bytes = std::move(*bytes);
  }
  return data;
}

std::expected<std::vector<std::uint8_t>, std::string> RecordingPenConnection::request(
    std::span<const std::uint8_t> command, std::uint8_t reply_command, std::chrono::milliseconds limit,
    std::string_view label) {
  if (auto written = write_command(command); !written) return std::unexpected(std::move(written.error()));
  const auto deadline = Clock::now() + limit;
  std::vector<std::uint8_t> received;
  for (;;) {
    auto drained = drain();
    if (!drained) return std::unexpected(std::move(drained.error()));
    if (!drained->connected) {
      return std::unexpected(drained->error.value_or("recording pen disconnected while waiting for " + std::string(label)));
    }
    received.insert(received.end(), drained->bytes.begin(), drained->bytes.end());
    if (auto payload = a4::find_frame(received, reply_command)) return std::move(*payload);
    if (received.size() > kReplyLimit) {
      return std::unexpected("recording pen reply to " + std::string(label) + " exceeded 1 MiB");
    }
    if (Clock::now() >= deadline) return std::unexpected("timed out waiting for recording pen " + std::string(label));
    std::this_thread::sleep_for(kReplyPoll);
  }
}

std::expected<RecordingState, std::string> RecordingPenConnection::query_recording_state() {
  auto payload = request(a4::build_frame(kRecordingStateCommand), kRecordingStateCommand, kRecordingStateLimit,
                         "recording state");
  if (!payload) return std::unexpected(std::move(payload.error()));
  if (payload->empty()) return RecordingState{3, 255};
  const std::uint8_t raw = payload->front();
  return RecordingState{static_cast<std::uint8_t>(raw < 3 ? raw : 3), raw};
}

std::expected<HotspotReply, std::string> RecordingPenConnection::wait_for_hotspot_reply(std::chrono::nanoseconds limit,
                                                                                        std::string_view label) {
  // The monotonic clock and the thread's own sleep.
  HotspotWait wait;
  wait.drain = [this]() -> std::expected<PenDrain, std::string> {
    auto drained = drain();
    if (!drained) return std::unexpected(std::move(drained.error()));
    return PenDrain{std::move(drained->bytes), drained->connected, std::move(drained->error)};
  };
  return recording_pen::wait_for_hotspot_reply(wait, limit, label);
}

std::expected<void, std::string> RecordingPenConnection::open_hotspot(std::chrono::milliseconds limit) {
  if (auto written = write_command(a4::build_frame(kHotspotOpenCommand)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return hotspot_open_result(wait_for_hotspot_reply(limit, "hotspot open"));
}

std::expected<void, std::string> RecordingPenConnection::close_hotspot() {
  if (auto written = write_command(a4::build_frame(kHotspotCloseCommand)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return hotspot_close_result(wait_for_hotspot_reply(kHotspotCloseLimit, "hotspot close"));
}

std::expected<void, std::string> RecordingPenConnection::resume_wifi_transfer(std::string_view path,
                                                                              std::uint64_t offset) {
  auto frame = a4::resume_command(path, offset);
  if (!frame) return std::unexpected(std::move(frame.error()));
  return write_command(*frame);
}

void RecordingPenConnection::stop_and_close(RecordingPenConnection connection) {
  if (connection.write_now(a4::build_frame(kLiveAudioStopCommand))) {
    const auto deadline = Clock::now() + kLiveAudioStopWait;
    while (Clock::now() < deadline) {
      auto drained = connection.drain();
      if (!drained || !drained->connected || a4::has_live_audio_stopped(drained->bytes)) break;
      std::this_thread::sleep_for(kReplyPoll);
    }
  }
  (void)close(std::move(connection));
}

std::expected<RecordingPenStatus, std::string> RecordingPenConnection::close(RecordingPenConnection connection) {
  return connection.close_handle();
}

std::expected<RecordingPenStatus, std::string> RecordingPenConnection::close_handle() {
  void* handle = std::exchange(handle_, nullptr);
  if (handle == nullptr) return std::unexpected(std::string("recording pen bridge is not connected"));
  char* out = nullptr;
  const bool ok = minutes_recording_pen_stop(handle, &out);
  auto text = take_bridge_text(out);
  if (!ok || !text) return std::unexpected(std::string("recording pen bridge is not connected"));
  auto status = base::json::read<RecordingPenStatus>(*text);
  if (!status) return std::unexpected(std::string("recording pen bridge is not connected"));
  return std::move(*status);
}

}  // namespace bridge
}  // namespace minutes::recording_pen
