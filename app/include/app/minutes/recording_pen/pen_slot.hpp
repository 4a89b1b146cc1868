#pragma once
// The application's one recording pen link: none, connecting (one attempt at a time) or
// connected. Connecting drops the previous link first and waits for the pen without holding the
// slot's lock, so the state can be read meanwhile; a pen that answers but does not connect is
// closed again and its status (with the reason) is the answer. A recording takes the connection
// for its live capture with `take_connection`.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/minutes/recording_pen/connection.hpp"

namespace app::minutes::recording_pen {

inline constexpr double kPenConnectSeconds = 25.0;
inline constexpr double kPenScanSeconds = 3.0;

struct PenSlotError {
  enum class Kind { InvalidState, CaptureFailed } kind = Kind::CaptureFailed;
  std::string message;
};

class RecordingPenSlot {
 public:
  using Connector = std::function<std::expected<std::pair<RecordingPenConnection, RecordingPenStatus>, std::string>(
      std::string_view device_id, double timeout_seconds)>;

  explicit RecordingPenSlot(Connector connector = &RecordingPenConnection::connect) : connector_(std::move(connector)) {}

  // Blocks for up to 25 seconds.
  std::expected<ipc::RecordingPenState, PenSlotError> connect(std::string_view device_id);
  // Stops live audio and closes the link; the state without a pen.
  ipc::RecordingPenState disconnect();
  // What is known of the pen link, without waiting on Bluetooth; a pen held here that went away
  // is reported as not connected, with the reason.
  ipc::RecordingPenState state();
  // The connected pen's link, for a recording's live capture; the slot keeps the pen's status.
  // None when no pen is connected.
  std::optional<RecordingPenConnection> take_connection();

 private:
  Connector connector_;
  mutable std::mutex lock_;
  bool connecting_ = false;
  std::optional<RecordingPenConnection> connection_;
  ipc::RecordingPenState status_;
};

}  // namespace app::minutes::recording_pen
