#pragma once
// The detour over the pen's hotspot: joining it with retries and a manual fallback while the
// user is shown what happens, and the way back: stop the pen's transfer, close its hotspot,
// rejoin the previous network and wait until the minutes service answers again. The previous
// network is also written to a small record in the minutes folder before the computer leaves
// it, so that a run cut off by a crash or a kill is undone at the next start.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>

#include "minutes/recorder_sync/state.hpp"
#include "minutes/recorder_sync/transfer.hpp"
#include "minutes/recorder_sync/wifi.hpp"

namespace minutes::recorder_sync {

struct AssociationPolicy {
  int attempts = 3;
  std::chrono::milliseconds reach_timeout{8'000};
  std::chrono::milliseconds manual_timeout{60'000};
  std::chrono::milliseconds retry_delay{2'000};
  std::chrono::milliseconds probe_interval{1'000};
};

// The wait functions share the run's clock, sleep and cancellation flag.
SyncResult<void> sleep_cancellable(const TransferEnv& env, std::chrono::milliseconds duration);
// True when the probe answered, false when the time passed, SYNC_CANCELLED when cancelled.
SyncResult<bool> wait_for_pen(const TransferEnv& env, const std::function<bool()>& probe,
                              std::chrono::milliseconds timeout, std::chrono::milliseconds interval);
bool wait_until_online(const TransferEnv& env, const std::function<bool()>& probe,
                       std::chrono::milliseconds timeout, std::chrono::milliseconds interval);
std::string current_wifi_description(WifiController& wifi);

// Joins the hotspot until the pen's file server answers `probe`.
SyncResult<void> associate_until_reachable(const TransferEnv& env, WifiController& wifi, const std::string& ssid,
                                           const std::optional<std::string>& password,
                                           const std::function<bool()>& probe, const AssociationPolicy& policy);

// Opening and closing the pen's hotspot over Bluetooth (10 s for the reply).
SyncResult<void> open_pen_hotspot(const TransferEnv& env);
std::expected<void, std::string> close_pen_hotspot(const TransferEnv& env);

// The minutes service's address for the online check: the first address of the URL's host and
// port, or none (then it counts as reachable).
std::optional<sockaddr_storage> backend_online_probe(const std::string& base_url);
bool tcp_probe(const std::optional<sockaddr_storage>& address);

struct NetworkFinalizer {
  TransferEnv* env = nullptr;
  WifiController* wifi = nullptr;
  std::optional<sockaddr_storage> backend;
  std::chrono::milliseconds online_timeout{20'000};
  std::chrono::milliseconds online_interval{500};
  // Tests replace the reachability check.
  std::function<bool()> online;
};
// Stops the transfer; when the network was touched closes the hotspot and restores the previous
// network. True when a restore is still owed. Never fails.
bool finalize_network(const NetworkFinalizer& finalizer, RecorderSyncState& state,
                      const std::optional<std::string>& previous, const std::string& hotspot_ssid,
                      bool network_touched);

}  // namespace minutes::recorder_sync
