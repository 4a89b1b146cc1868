#pragma once
// The pen's Bluetooth link as a recorder sync uses it: one connection for the whole sync, through
// which the listing is read, the hotspot opened and closed and every transfer requested.
#include <memory>
#include <string_view>

#include "minutes/recorder_sync/state.hpp"
#include "minutes/recorder_sync/transfer.hpp"
#include "minutes/recording_pen/connection.hpp"

namespace minutes::recorder_sync {

// How long a sync waits for the pen to connect.
inline constexpr double kSyncPenConnectSeconds = 25;

struct BluetoothPen {
  std::unique_ptr<PenLink> link;
  recording_pen::RecordingPenStatus status;
};

// Connects the pen `device_id` over Bluetooth. A failed attempt, or a pen that did not come up,
// is RECORDER_NOT_CONNECTED with the bridge's text ("recording pen did not connect" without one).
// The link closes the connection when it is destroyed.
SyncResult<BluetoothPen> connect_bluetooth_pen(std::string_view device_id,
                                               double timeout_seconds = kSyncPenConnectSeconds);

}  // namespace minutes::recorder_sync
