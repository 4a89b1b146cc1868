/*
 * Lets a whole sync run against simulated parts: SyncWorld owns them, and context() wires them
 * into a RunContext whose callbacks record phases and progress back into the same object.
 * Recordings are put on the pen with add_recording() and asked for through request_for(). A
 * context points into its SyncWorld, so the world must outlive it and stay in place.
 */
#pragma once
// A whole sync's surroundings: a pen with recordings on its hotspot server, its Bluetooth side,
// NetworkManager with the home network joined and the pen's hotspot in range, and a minutes
// folder with its ledger.
#include <gtest/gtest.h>

#include <memory>

#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/recorder_sync/runner.hpp"
#include "recorder_sync/pen_fixture.hpp"
#include "testkit/network_manager.hpp"
#include "testkit/pen_hotspot.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::recorder_sync::testing {

inline constexpr std::string_view kSubject = "0123456789abcdef0123456789abcdef";

struct SyncWorld {
  std::unique_ptr<testkit::TempDir> dir;
  std::unique_ptr<testkit::PenHotspotServer> pen;
  // Built with the address of the pen, so it is declared after it and destroyed first.
  std::unique_ptr<SimulatedPenLink> link;
  std::unique_ptr<testkit::NetworkManagerMock> nm;
  std::unique_ptr<WifiController> wifi;
  // Stays empty, and nm stays null, when the mock was started elsewhere.
  std::string device;
  std::vector<RecorderSyncPhase> phases;
  std::vector<FileProgress> progress;

  // `bus_address` joins a NetworkManager mock started elsewhere (by a parent process).
  explicit SyncWorld(std::filesystem::path root = {}, std::optional<std::string> bus_address = std::nullopt) {
    // Only a folder made here is removed with this object; a root passed in is left to the caller.
    if (root.empty()) {
      dir = std::make_unique<testkit::TempDir>("pensync-run");
      root_ = dir->path();
    } else {
      root_ = std::move(root);
    }
    pen = std::make_unique<testkit::PenHotspotServer>();
    link = std::make_unique<SimulatedPenLink>(pen.get());
    if (!bus_address) {
      auto started = testkit::NetworkManagerMock::start();
      if (!started) throw std::runtime_error(started.error());
      nm = std::move(*started);
      device = nm->add_wifi_device("wlan0");
      const auto home_ap = nm->add_access_point(device, "home_ap", "Home Net");
      nm->add_access_point(device, "pen_ap", "AP_SN4242");
      // Joined before any sync starts, so that a run has a network to return to.
      nm->connect(device, nm->add_saved_network(device, "home", "Home Net"), home_ap);
      bus_address = nm->bus_address();
    }
    wifi = network_manager_wifi(*bus_address);
    // Time moves only when sleep is called, so long waits finish at once and still see their time
    // pass. Both lambdas share ownership of the clock, which has to live on after the constructor
    // returns.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    wifi->now = [clock] { return *clock; };
    wifi->sleep = [clock](std::chrono::milliseconds d) { *clock += d; };
  }
  const std::filesystem::path& root() const { return root_; }

  void add_recording(const std::string& path, double seconds) {
    pen->add_file(path, testkit::encode_pen_opus(testkit::pen_test_signal(seconds)),
                  static_cast<std::uint64_t>(seconds * 1000));
    // The listing is a copy of text, so it is taken anew after each added file; otherwise the link
    // would go on reporting the pen without it.
    link->listing = pen->listing_text();
  }

  RunContext context() {
    RunContext c;
    c.minutes_root = root_;
    c.subject_key = std::string(kSubject);
    c.workspace_id = "ws1";
    c.workspace_platform = "tovra";
    c.env = test_env(*link, pen->endpoint());
    c.env.phase = [this](const RecorderSyncPhase& p) { phases.push_back(p); };
    c.wifi = wifi.get();
    c.hotspot_password = "123456789";
    c.pen_serial = "SN4242";
    c.progress = [this](const FileProgress& p) { progress.push_back(p); };
    c.online = [] { return true; };
    return c;
  }

  // Empty when no Wi-Fi device is found.
  std::string current_ssid() {
    auto d = wifi->wifi_device();
    return d ? wifi->current_network(*d).ssid : std::string();
  }

 private:
  std::filesystem::path root_;
};

inline RecorderSyncRunRequest request_for(std::vector<std::string> paths) {
  RecorderSyncRunRequest request;
  request.device_id = "pen-1";
  for (auto& p : paths) request.files.push_back({std::move(p), 0, 0});
  return request;
}

}  // namespace minutes::recorder_sync::testing
