/*
 * Connects to a recording pen over Bluetooth and hands the connection out behind the PenLink
 * interface. connect_bluetooth_pen checks the reported status before it builds the link, which
 * then owns the connection and passes commands, drained bytes and hotspot requests through until
 * its destructor closes it.
 */
#include "minutes/recorder_sync/bluetooth_pen.hpp"

#include <utility>

namespace minutes::recorder_sync {
namespace {

using recording_pen::RecordingPenConnection;

class BluetoothPenLink final : public PenLink {
 public:
  explicit BluetoothPenLink(RecordingPenConnection connection) : connection_(std::move(connection)) {}
  ~BluetoothPenLink() override { (void)RecordingPenConnection::close(std::move(connection_)); }

  std::expected<void, std::string> write(std::span<const std::uint8_t> frame) override {
    return connection_.write_command(frame);
  }
  std::expected<recording_pen::PenDrain, std::string> drain() override {
    // Only a failed call becomes an error here. A successful drain can still carry an error text
    // or connected as false beside its bytes.
    auto drained = connection_.drain();
    if (!drained) return std::unexpected(std::move(drained.error()));
    return recording_pen::PenDrain{std::move(drained->bytes), drained->connected, std::move(drained->error)};
  }
  std::expected<void, std::string> open_hotspot(std::chrono::milliseconds limit) override {
    return connection_.open_hotspot(limit);
  }
  std::expected<void, std::string> close_hotspot() override { return connection_.close_hotspot(); }

 private:
  RecordingPenConnection connection_;
};

}  // namespace

SyncResult<BluetoothPen> connect_bluetooth_pen(std::string_view device_id, double timeout_seconds) {
  auto connected = RecordingPenConnection::connect(device_id, timeout_seconds);
  if (!connected) return std::unexpected(sync_error(RecorderSyncErrorCode::RecorderNotConnected, connected.error()));
  auto& [connection, status] = *connected;
  // No link owns the connection yet, so a pen that did not connect has to be closed here.
  if (!status.connected) {
    (void)RecordingPenConnection::close(std::move(connection));
    return std::unexpected(sync_error(RecorderSyncErrorCode::RecorderNotConnected,
                                      status.error.value_or("recording pen did not connect")));
  }
  return BluetoothPen{std::make_unique<BluetoothPenLink>(std::move(connection)), std::move(status)};
}

}  // namespace minutes::recorder_sync
