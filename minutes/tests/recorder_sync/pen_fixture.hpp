#pragma once
// The pen simulator's hotspot behind the sync's Bluetooth interface, and a transfer environment
// on a virtual clock that moves two seconds each time the download looks at it.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "minutes/recorder_sync/transfer.hpp"
#include "testkit/pen_hotspot.hpp"

namespace minutes::recorder_sync::testing {

// The pen's Bluetooth side as the sync sees it: transfer requests go to the hotspot server; the
// listing, recording state and hotspot commands are answered on the next drain.
class SimulatedPenLink final : public PenLink {
 public:
  explicit SimulatedPenLink(testkit::PenHotspotServer* server = nullptr) : server_(server) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> frame) override {
    {
      std::lock_guard lock(mutex_);
      frames_.emplace_back(frame.begin(), frame.end());
      if (frame.size() >= 5) answer(frame[4]);
    }
    if (server_) server_->handle_frame(frame);
    return {};
  }
  std::expected<recording_pen::PenDrain, std::string> drain() override {
    std::lock_guard lock(mutex_);
    recording_pen::PenDrain out;
    out.bytes = std::move(notifications_);
    notifications_.clear();
    return out;
  }
  // The hotspot operations of the pen's connection, waiting on `hotspot_now` and `hotspot_sleep`.
  std::expected<void, std::string> open_hotspot(std::chrono::milliseconds limit) override {
    ++hotspot_operations;
    if (auto sent = write(recording_pen::a4::build_frame(recording_pen::kHotspotOpenCommand)); !sent) return sent;
    return recording_pen::hotspot_open_result(recording_pen::wait_for_hotspot_reply(hotspot_wait(), limit, "hotspot open"));
  }
  std::expected<void, std::string> close_hotspot() override {
    ++hotspot_operations;
    if (auto sent = write(recording_pen::a4::build_frame(recording_pen::kHotspotCloseCommand)); !sent) return sent;
    return recording_pen::hotspot_close_result(
        recording_pen::wait_for_hotspot_reply(hotspot_wait(), recording_pen::kHotspotCloseLimit, "hotspot close"));
  }
  std::function<std::chrono::steady_clock::time_point()> hotspot_now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> hotspot_sleep;  // the thread sleeps when unset
  int hotspot_operations = 0;
  // What the pen answers.
  std::string listing;
  std::uint8_t recording_state = 0;
  bool hotspot_opens = true;
  std::optional<std::uint8_t> hotspot_close_reply = 1;  // none: the pen never answers the close
  std::vector<std::vector<std::uint8_t>> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t count(std::uint8_t command) const {
    std::size_t n = 0;
    for (const auto& f : frames()) n += f.size() > 4 && f[4] == command;
    return n;
  }

 private:
  recording_pen::HotspotWait hotspot_wait() {
    recording_pen::HotspotWait wait;
    wait.drain = [this] { return drain(); };
    wait.now = hotspot_now;
    wait.sleep = hotspot_sleep;
    return wait;
  }
  void reply(std::uint8_t command, std::vector<std::uint8_t> payload) {
    notifications_.insert(notifications_.end(), {0xFF, 0x55, 0xAA, static_cast<std::uint8_t>(payload.size()), command});
    notifications_.insert(notifications_.end(), payload.begin(), payload.end());
  }
  void answer(std::uint8_t command) {
    switch (command) {
      case 0x05: {
        reply(0x05, {});
        notifications_.insert(notifications_.end(), listing.begin(), listing.end());
        notifications_.insert(notifications_.end(), {0xFF, 0x55, 0xAA, 0x00, 0x2F});
        break;
      }
      case 0x1A: reply(0x1A, {recording_state}); break;
      case 0x21: reply(0x21, {static_cast<std::uint8_t>(hotspot_opens ? 1 : 0)}); break;
      case 0x23:
        if (hotspot_close_reply) reply(0x23, {*hotspot_close_reply});
        break;
      default: break;
    }
  }
  std::vector<std::uint8_t> notifications_;
  testkit::PenHotspotServer* server_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> frames_;
};

struct SteppingClock {
  std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(0);
  std::chrono::steady_clock::time_point operator()() const {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds->fetch_add(2)));
  }
};

inline TransferEnv test_env(PenLink& pen, std::string endpoint) {
  TransferEnv env;
  env.pen = &pen;
  env.endpoint = std::move(endpoint);
  env.now = SteppingClock{};
  env.sleep = [](std::chrono::milliseconds) {};
  env.receive_timeout = std::chrono::milliseconds(50);
  env.connect_timeout = std::chrono::milliseconds(2'000);
  return env;
}

}  // namespace minutes::recorder_sync::testing
