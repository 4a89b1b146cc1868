#pragma once
// Wi-Fi control for recorder sync: join the pen's hotspot, and afterwards return to the network
// the computer was on. The waiting and restore rules are in `WifiController`; the primitives
// (find the Wi-Fi device, read its network, join a network) are NetworkManager's, over D-Bus on
// the system bus. Every call blocks the calling thread, bounded by the controller's durations.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "minutes/recorder_sync/state.hpp"

namespace minutes::recorder_sync {

struct CurrentNetwork {
  enum class Kind { Associated, NotAssociated, Undetermined };
  Kind kind = Kind::Undetermined;
  std::string ssid;  // when associated
  friend bool operator==(const CurrentNetwork&, const CurrentNetwork&) = default;
};

struct RestoreOutcome {
  bool restored = false;
  std::optional<std::string> ssid;  // the previous network, when restored to one
  std::string message;              // for the user, when not restored
  friend bool operator==(const RestoreOutcome&, const RestoreOutcome&) = default;
};

class WifiController {
 public:
  virtual ~WifiController() = default;

  // The Wi-Fi device to use; a failure carries WIFI_ASSOCIATE_FAILED.
  virtual SyncResult<std::string> wifi_device() = 0;
  virtual CurrentNetwork current_network(const std::string& device) = 0;
  // Checks the SSID and password (no control characters; the SSID not blank) and joins it.
  SyncResult<void> join_network(const std::string& ssid, const std::optional<std::string>& password);

  // True once the current network is `ssid` within `limit`.
  bool wait_for_network(const std::string& ssid, std::chrono::milliseconds limit);
  // Joins and lets the system settle for `associate_timeout`; reachability is the caller's.
  SyncResult<void> associate(const std::string& ssid, const std::optional<std::string>& password);
  // Back to `previous` (or nowhere in particular without one); not restored while still on the
  // hotspot.
  SyncResult<RestoreOutcome> restore(const std::optional<std::string>& previous,
                                     const std::string& hotspot_ssid);

  std::chrono::milliseconds associate_timeout{3'000};
  std::chrono::milliseconds restore_wait{15'000};
  std::chrono::milliseconds rejoin_wait{5'000};
  std::chrono::milliseconds poll_interval{500};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep;  // the thread sleeps when unset

 protected:
  virtual SyncResult<void> join(const std::string& device, const std::string& ssid,
                                const std::optional<std::string>& password) = 0;
  // The interface name of `device` ("wlan0") for log lines; the device itself when unknown.
  virtual std::string interface_name(const std::string& device) { return device; }
  // Removes the profiles `join` made for networks that had none; restore calls it first.
  virtual void forget_temporary_profiles() {}

 private:
  void pause(std::chrono::milliseconds duration);
};

// NetworkManager on the system bus, or on the bus at `bus_address` when one is given. `device`
// names the interface to use ("wlan0"); without it the first Wi-Fi device is taken.
std::unique_ptr<WifiController> network_manager_wifi(std::optional<std::string> bus_address = std::nullopt,
                                                     std::optional<std::string> device = std::nullopt);

}  // namespace minutes::recorder_sync
