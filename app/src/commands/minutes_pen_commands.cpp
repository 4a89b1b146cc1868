/*
 * Serves the front end's recording pen commands: scan, connect, disconnect and read state. Scan,
 * connect and disconnect pass their device work to base::blocking and await it, catching a thrown
 * exception separately from an error the work returns. Connect, disconnect and state share one
 * RecordingPenSlot, which the app holds and recording_pen_slot creates on first use. Results leave
 * as JSON text, and MinutesCommandError failures as the error's JSON in the outcome's string.
 */
#include "app/commands/minutes_pen_commands.hpp"

#include <exception>
#include <string>
#include <vector>

#include "app/minutes/service/audio_download.hpp"
#include "app/minutes/service/minutes_errors.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/blocking.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using ipc::Outcome;
using minutes::MinutesCommandError;
using minutes::recording_pen::PenSlotError;
using minutes::recording_pen::RecordingPenConnection;
using minutes::recording_pen::RecordingPenDevice;
using ipc::RecordingPenState;

std::unexpected<std::string> rejected(MinutesCommandError error) { return std::unexpected(error.to_json()); }

MinutesCommandError native_failure(std::string message) {
  return MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::move(message));
}

// The message is reached by throwing the exception again and catching it. The pointer must not be
// null, which std::rethrow_exception does not allow, so callers test it first.
std::string what_of(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

base::Task<Outcome> minutes_scan_recording_pens(std::shared_ptr<Call>) {
  // Starts as an error because a default std::expected would hold an empty list, which reads as a
  // successful scan that found nothing.
  std::expected<std::vector<RecordingPenDevice>, std::string> devices = std::unexpected(std::string());
  std::exception_ptr failure;
  try {
    auto scanning = base::blocking([] { return RecordingPenConnection::scan(minutes::recording_pen::kPenScanSeconds); });
    devices = co_await std::move(scanning);
  } catch (...) {
    failure = std::current_exception();
  }
  // A "join" prefix marks an exception that escaped the blocking work, while "scan" below marks an
  // error the scan itself returned.
  if (failure) co_return rejected(native_failure("join recording pen scan: " + what_of(failure)));
  if (!devices) co_return rejected(native_failure("scan recording pens: " + devices.error()));
  co_return base::json::to_json(*devices);
}

base::Task<Outcome> minutes_connect_recording_pen(std::shared_ptr<Call> call) {
  auto device_id = call->args.required<std::string>("deviceId");
  if (!device_id) co_return ipc::fail_text(device_id.error());
  // A malformed id ends the command here, before a slot is created or a connection is tried.
  if (!minutes::is_minutes_identifier(*device_id)) {
    co_return rejected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT",
                                                 "invalid argument: invalid Minutes recording_pen_device_id"));
  }
  auto slot = recording_pen_slot(call->app);
  std::expected<RecordingPenState, PenSlotError> status = std::unexpected(PenSlotError{});
  std::exception_ptr failure;
  try {
    // The lambda holds its own shared_ptr and its own copy of the id, so neither depends on this
    // coroutine's locals while the work runs.
    auto connecting = base::blocking([slot, id = *device_id] { return slot->connect(id); });
    status = co_await std::move(connecting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return rejected(native_failure("join recording pen connection: " + what_of(failure)));
  if (!status) {
    // Only the InvalidState kind becomes MINUTES_INVALID_STATE; the other kinds are all reported
    // as MINUTES_CAPTURE_FAILED with the slot's message.
    const bool busy = status.error().kind == PenSlotError::Kind::InvalidState;
    co_return rejected(MinutesCommandError::make(busy ? "MINUTES_INVALID_STATE" : "MINUTES_CAPTURE_FAILED",
                                                 std::move(status.error().message)));
  }
  co_return base::json::to_json(*status);
}

base::Task<Outcome> minutes_disconnect_recording_pen(std::shared_ptr<Call> call) {
  auto slot = recording_pen_slot(call->app);
  RecordingPenState status;
  std::exception_ptr failure;
  try {
    // disconnect returns a plain state with no error branch, so an exception is the one failure to
    // handle.
    auto disconnecting = base::blocking([slot] { return slot->disconnect(); });
    status = co_await std::move(disconnecting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return rejected(native_failure("join recording pen disconnect: " + what_of(failure)));
  co_return base::json::to_json(status);
}

base::Task<Outcome> minutes_get_recording_pen_state(std::shared_ptr<Call> call) {
  co_return base::json::to_json(recording_pen_slot(call->app)->state());
}

}  // namespace

std::shared_ptr<minutes::recording_pen::RecordingPenSlot> recording_pen_slot(shell::App& app) {
  if (auto held = app.state<minutes::recording_pen::RecordingPenSlot>()) return held;
  (void)app.manage(std::make_shared<minutes::recording_pen::RecordingPenSlot>());
  // Looked up again so that the caller gets the instance the app holds, whatever manage did with
  // the new one.
  return app.state<minutes::recording_pen::RecordingPenSlot>();
}

void register_minutes_pen_commands(ipc::CommandTable& table) {
  table.add_async("minutes_scan_recording_pens", minutes_scan_recording_pens);
  table.add_async("minutes_connect_recording_pen", minutes_connect_recording_pen);
  table.add_async("minutes_disconnect_recording_pen", minutes_disconnect_recording_pen);
  table.add_async("minutes_get_recording_pen_state", minutes_get_recording_pen_state);
}

}  // namespace app::commands
