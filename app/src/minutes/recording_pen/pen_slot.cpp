#include "app/minutes/recording_pen/pen_slot.hpp"

namespace app::minutes::recording_pen {
namespace {

ipc::RecordingPenState state_of(RecordingPenStatus status) {
  return {status.connected, std::move(status.device_id), std::move(status.device_name),
          std::move(status.serial_number), std::move(status.error)};
}

}  // namespace

std::expected<ipc::RecordingPenState, PenSlotError> RecordingPenSlot::connect(std::string_view device_id) {
  std::optional<RecordingPenConnection> previous;
  {
    std::lock_guard guard(lock_);
    if (connecting_) {
      return std::unexpected(PenSlotError{PenSlotError::Kind::InvalidState,
                                          "cannot connect a recording pen a Minutes recording in the Connecting state"});
    }
    connecting_ = true;
    previous = std::exchange(connection_, std::nullopt);
    status_ = {};
  }
  if (previous) RecordingPenConnection::stop_and_close(std::move(*previous));
  auto link = connector_(device_id, kPenConnectSeconds);
  std::lock_guard guard(lock_);
  connecting_ = false;
  if (!link) return std::unexpected(PenSlotError{PenSlotError::Kind::CaptureFailed, std::move(link.error())});
  auto status = state_of(std::move(link->second));
  if (!status.connected) {
    (void)RecordingPenConnection::close(std::move(link->first));
    return status;
  }
  connection_.emplace(std::move(link->first));
  status_ = status;
  return status;
}

ipc::RecordingPenState RecordingPenSlot::disconnect() {
  std::optional<RecordingPenConnection> taken;
  {
    std::lock_guard guard(lock_);
    taken = std::exchange(connection_, std::nullopt);
    status_ = {};
  }
  if (taken) RecordingPenConnection::stop_and_close(std::move(*taken));
  return {};
}

ipc::RecordingPenState RecordingPenSlot::state() {
  std::lock_guard guard(lock_);
  // A pen held here between recordings has no other reader: a drain (which does not wait)
  // shows whether it is still there, so a pen that went away is not reported as connected. Its
  // link is closed by the next connect or disconnect, which may wait on Bluetooth.
  if (connection_ && status_.connected) {
    auto drained = connection_->drain();
    if (!drained || !drained->connected) {
      status_.connected = false;
      status_.error = !drained ? drained.error() : drained->error.value_or("recording pen disconnected");
    }
  }
  return status_;
}

std::optional<RecordingPenConnection> RecordingPenSlot::take_connection() {
  std::lock_guard guard(lock_);
  if (!status_.connected) return std::nullopt;
  return std::exchange(connection_, std::nullopt);
}

}  // namespace app::minutes::recording_pen
