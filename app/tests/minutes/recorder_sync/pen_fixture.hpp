/*
 * Stands in for the pen during a transfer: frames written to the link are recorded and passed on
 * to the simulated hotspot if one was given, and a test can count them by command afterwards. The
 * environment built around the link pairs a clock that runs ahead with a sleep that returns at
 * once, so waits measured on that clock cost no real time. Link and server are held by plain
 * pointer and must outlive whatever uses them.
 */
#pragma once
// The pen simulator's hotspot behind the sync's Bluetooth interface, and a transfer environment
// on a virtual clock that moves two seconds each time the download looks at it.
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "app/minutes/recorder_sync/transfer.hpp"
#include "testkit/pen_hotspot.hpp"

namespace app::minutes::recorder_sync::testing {

class SimulatedPenLink final : public PenLink {
 public:
  explicit SimulatedPenLink(testkit::PenHotspotServer* server = nullptr) : server_(server) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> frame) override {
    {
      std::lock_guard lock(mutex_);
      frames_.emplace_back(frame.begin(), frame.end());
    }
    // Called after the lock is released, so frames() and count() stay usable while the server
    // handles the frame.
    if (server_) server_->handle_frame(frame);
    return {};
  }
  std::expected<recording_pen::PenDrain, std::string> drain() override { return recording_pen::PenDrain{}; }
  std::vector<std::vector<std::uint8_t>> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::size_t count(std::uint8_t command) const {
    std::size_t n = 0;
    // The command is compared with byte 4 of a frame; frames of four bytes or fewer are never
    // counted.
    for (const auto& f : frames()) n += f.size() > 4 && f[4] == command;
    return n;
  }

 private:
  testkit::PenHotspotServer* server_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> frames_;
};

struct SteppingClock {
  // Shared, so copies of the clock advance one common count.
  std::shared_ptr<std::atomic<std::int64_t>> seconds = std::make_shared<std::atomic<std::int64_t>>(0);
  std::chrono::steady_clock::time_point operator()() const {
    // fetch_add returns the old value, so successive readings are 0, 2, 4 seconds.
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

}  // namespace app::minutes::recorder_sync::testing
