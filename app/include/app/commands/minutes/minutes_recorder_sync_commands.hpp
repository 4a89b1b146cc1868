#pragma once
// The recorder sync commands on batches that exist: the signed-in account's unfinished batches
// (interrupted runs marked failed first), discarding one, cancelling a running sync (the flag its
// steps read) and forgetting the Wi-Fi restores earlier batches owe.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/ipc/command_table.hpp"
#include "minutes/recorder_sync/bluetooth_pen.hpp"
#include "minutes/recorder_sync/transfer.hpp"
#include "minutes/recorder_sync/runner.hpp"
#include "minutes/recorder_sync/wifi.hpp"

namespace app::commands {

// What a recorder sync download needs of the machine, held in the application's state: the
// Bluetooth link to a pen (given by the pen's connection), the Wi-Fi controller, the pen's file
// server and the factory password of its hotspot. The pen connects over Bluetooth unless a test
// puts another link in.
struct RecorderSyncDevices {
  struct ConnectedPen {
    std::unique_ptr<minutes::recorder_sync::PenLink> link;
    std::optional<std::string> serial_number;
    // As the pen reported them when it connected.
    std::optional<std::string> device_id;
    std::optional<std::string> name;
  };
  // The pen over Bluetooth (one connection for the whole sync, closed with its link).
  static minutes::recorder_sync::SyncResult<ConnectedPen> bluetooth(const std::string& device_id);
  // Tests put a simulated link here.
  std::function<minutes::recorder_sync::SyncResult<ConnectedPen>(const std::string& device_id)> connect_pen =
      &RecorderSyncDevices::bluetooth;
  std::function<std::unique_ptr<minutes::recorder_sync::WifiController>()> wifi = [] {
    return minutes::recorder_sync::network_manager_wifi();
  };
  std::string endpoint = std::string(minutes::recorder_sync::kDefaultPenEndpoint);
  std::optional<std::string> hotspot_password;
  // Tests shorten the transfer's receive timeout.
  std::function<void(minutes::recorder_sync::RunContext&)> adjust;
};

void register_minutes_recorder_sync_commands(ipc::CommandTable& table);

// Downloads entered and not yet ended: each holds a cancel token that a cancel reaches.
std::size_t recorder_sync_downloads_entered();

}  // namespace app::commands
