/*
 * Connects a Bluetooth recording pen to the Minutes coordinator, the live capture and the IPC
 * command table. Connect and disconnect run on the blocking pool through `on_pool`, and only after
 * the coordinator succeeds is the realtime controller, if there is one, told to follow.
 * `recording_pen_support` supplies the callbacks that open a link and later turn it into a
 * capture. The link has one owner at a time: it is wrapped in a bridge object, taken out once, and
 * then moved into the capture. Failures reach the caller as the JSON text of a
 * `MinutesCommandError`.
 */
#include "app/commands/minutes/minutes_pen_commands.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/commands/minutes/minutes_pen_contract.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "minutes/archive/recording_archive.hpp"
#include "minutes/recording_pen/capture.hpp"
#include "minutes/recording_pen/connection.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/blocking.hpp"

namespace app::commands {
namespace {

namespace coordinator = minutes::coordinator;
namespace pen_capture = minutes::recording_pen::capture;
using ipc::Call;
namespace pc = minutes_pen_contract;
using minutes::records::RecordingPenState;
using minutes::MinutesCommandError;
using minutes::recording_pen::RecordingPenConnection;
using minutes::recording_pen::RecordingPenDevice;

std::unexpected<std::string> rejected(MinutesCommandError error) { return std::unexpected(error.to_json()); }

MinutesCommandError native_failure(std::string message) {
  return MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::move(message));
}

// Rethrowing is the way to read the message out of an exception pointer. The pointer must not be
// null, so callers test it first. Anything not derived from `std::exception` becomes "unknown
// failure".
std::string what_of(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// The coordinator's view of a Bluetooth link.
class BridgePenConnection final : public coordinator::PenConnection {
 public:
  explicit BridgePenConnection(RecordingPenConnection connection) : connection_(std::move(connection)) {}
  void stop_and_close() override {
    // Closing consumes the connection, and the reset marks it as gone, so a second call, or one
    // after `take()`, does nothing.
    if (connection_) RecordingPenConnection::stop_and_close(std::move(*connection_));
    connection_.reset();
  }
  // The exchange matters: moving out of an optional leaves it engaged, and `stop_and_close()`
  // would then act on a moved-from connection.
  std::optional<RecordingPenConnection> take() { return std::exchange(connection_, std::nullopt); }

 private:
  std::optional<RecordingPenConnection> connection_;
};

// The capture layer's view of the pen's live capture.
class BridgeLivePenCapture final : public minutes::capture::LivePenCapture {
 public:
  // With no capture held, `poll()` gives a default state, `error()` gives nothing, `set_paused()`
  // is ignored and `stop()` returns an error.
  explicit BridgeLivePenCapture(std::unique_ptr<pen_capture::RecordingPenCapture> capture)
      : capture_(std::move(capture)) {}
  minutes::records::AudioSourceState poll() override { return capture_ ? capture_->status() : minutes::records::AudioSourceState{}; }
  std::optional<std::string> error() const override { return capture_ ? capture_->error() : std::nullopt; }
  void set_paused(bool paused) override {
    if (capture_) capture_->set_paused(paused);
  }
  std::expected<Final, std::string> stop() override {
    if (!capture_) return std::unexpected(std::string("recording pen capture has stopped"));
    auto report = pen_capture::stop(std::move(capture_));
    if (!report) return std::unexpected(std::move(report.error()));
    // A stop that succeeds can still carry an error from the capture, passed on beside the final
    // source state.
    return Final{report->source, report->error};
  }

 private:
  std::unique_ptr<pen_capture::RecordingPenCapture> capture_;
};

// Samples written so far to a part file of the folder (16-bit mono).
std::uint64_t part_frames(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // Two bytes make one sample, so 32000 bytes give 16000 frames, and a trailing odd byte is
  // dropped. The error check comes first because a failed `file_size` returns the largest possible
  // value; a file that can't be read, such as a missing one, counts as 0.
  return ec ? 0 : size / 2;
}

base::Task<ipc::Reply<std::vector<RecordingPenDevice>>> minutes_scan_recording_pens(std::shared_ptr<Call>, ipc::NoArgs) {
  // The empty error is only a starting value: either the scan result replaces it or `failure` is
  // set, and `failure` is tested first.
  std::expected<std::vector<RecordingPenDevice>, std::string> devices = std::unexpected(std::string());
  std::exception_ptr failure;
  try {
    auto scanning = base::blocking([] { return RecordingPenConnection::scan(kPenScanSeconds); });
    devices = co_await std::move(scanning);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return rejected(native_failure("join recording pen scan: " + what_of(failure)));
  if (!devices) co_return rejected(native_failure("scan recording pens: " + devices.error()));
  co_return std::move(*devices);
}

// A coordinator operation on the blocking pool; a failed job is "<join text>: <why>".
base::Task<std::expected<RecordingPenState, MinutesCommandError>> on_pool(
    shell::App& app, std::string join_text,
    std::function<coordinator::RecordingResult<RecordingPenState>(coordinator::MinutesCoordinator&)> op) {
  auto c = minutes_coordinator(app);
  std::optional<coordinator::RecordingResult<RecordingPenState>> result;
  std::exception_ptr failure;
  try {
    // The job owns the operation and its own copy of `c`, so it doesn't refer to this coroutine's
    // locals while it runs on the pool.
    auto job = base::blocking([c, op = std::move(op)] { return op(*c); });
    result.emplace(co_await std::move(job));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_return std::unexpected(native_failure(join_text + ": " + what_of(failure)));
  // With `failure` ruled out the optional is filled, so this tests the coordinator's result inside
  // it. A refusal keeps the coordinator's own code and text, whereas a thrown exception becomes
  // MINUTES_NATIVE_FAILURE, for example "join recording pen disconnect: unknown failure".
  if (!*result) {
    co_return std::unexpected(MinutesCommandError::make(std::string((*result).error().code()), (*result).error().text()));
  }
  co_return std::move(**result);
}

using PenStateReply = ipc::Reply<RecordingPenState>;

base::Task<PenStateReply> minutes_connect_recording_pen(std::shared_ptr<Call> call, pc::ConnectPenRequest given) {
  if (auto invalid = invalid_minutes_identifier(given.device_id, "recording_pen_device_id")) {
    co_return rejected(*invalid);
  }
  auto connecting = on_pool(call->app, "join recording pen connection",
                            [id = given.device_id](coordinator::MinutesCoordinator& c) { return c.connect_recording_pen(id); });
  auto status = co_await std::move(connecting);
  if (!status) co_return rejected(status.error());
  // A successful call may still report a pen that is not connected. That state is returned as it
  // is, and realtime is left alone.
  if (status->connected) {
    if (auto realtime = realtime_controller(call->app)) {
      if (auto enabled = realtime->enable_recording_pen(); !enabled) {
        co_return rejected(native_failure("enable realtime recording pen: " + enabled.error()));
      }
    }
  }
  co_return std::move(*status);
}

base::Task<PenStateReply> minutes_disconnect_recording_pen(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto disconnecting = on_pool(call->app, "join recording pen disconnect",
                               [](coordinator::MinutesCoordinator& c) { return c.disconnect_recording_pen(); });
  auto status = co_await std::move(disconnecting);
  if (!status) co_return rejected(status.error());
  // Unlike connecting, this doesn't look at `connected`: once the coordinator succeeds, realtime
  // is told to drop the pen.
  if (auto realtime = realtime_controller(call->app)) {
    if (auto disabled = realtime->disable_recording_pen(); !disabled) {
      co_return rejected(native_failure("disable realtime recording pen: " + disabled.error()));
    }
  }
  co_return std::move(*status);
}

base::Task<PenStateReply> minutes_get_recording_pen_state(std::shared_ptr<Call> call, ipc::NoArgs) {
  // Read directly in the coroutine, without a pool job, so there is no join failure to report
  // here.
  auto state = minutes_coordinator(call->app)->recording_pen_state();
  if (!state) co_return rejected(MinutesCommandError::make(std::string(state.error().code()), state.error().text()));
  co_return std::move(*state);
}

}  // namespace

coordinator::PenSupport recording_pen_support() {
  coordinator::PenSupport support;
  support.connect = [](std::string_view device_id,
                       std::chrono::seconds timeout) -> std::expected<coordinator::ConnectedPenLink, std::string> {
    auto link = RecordingPenConnection::connect(device_id, static_cast<double>(timeout.count()));
    if (!link) return std::unexpected(std::move(link.error()));
    auto& status = link->second;
    RecordingPenState state{status.connected, status.device_id, status.device_name, status.serial_number, status.error};
    // A link that opened without a connected pen is closed here and returned as a value with a
    // null connection, so the status and its error text still reach the coordinator. Only a failed
    // `connect` call becomes an error.
    if (!state.connected) {
      (void)RecordingPenConnection::close(std::move(link->first));
      return coordinator::ConnectedPenLink{std::move(state), nullptr};
    }
    return coordinator::ConnectedPenLink{std::move(state), std::make_unique<BridgePenConnection>(std::move(link->first))};
  };
  support.start_live_capture = [](std::unique_ptr<coordinator::PenConnection> pen, const std::filesystem::path& folder)
      -> std::expected<std::unique_ptr<minutes::capture::LivePenCapture>, std::string> {
    // The cast gives null for a null pointer or another `PenConnection` type, and `take()` gives
    // nothing if the link was already taken. All three cases end in the refusal below, after any
    // pen passed in has been closed.
    auto* bridged = dynamic_cast<BridgePenConnection*>(pen.get());
    auto connection = bridged != nullptr ? bridged->take() : std::nullopt;
    if (!connection) {
      if (pen) pen->stop_and_close();
      return std::unexpected(std::string("recording pen bridge is not connected"));
    }
    // The pen's track begins where the other sources' part files are now.
    minutes::records::PlatformCaptureReport platform;
    // Both lengths are measured before the capture starts, as they fix its starting point. A
    // microphone part of 64000 bytes, for example, puts it at 32000 frames.
    platform.microphone.frames = part_frames(folder / minutes::coordinator::kMicrophonePart);
    platform.system_audio.frames = part_frames(folder / minutes::coordinator::kSystemAudioPart);
    // The connection moves into the capture here, leaving the bridge in `pen` empty, so the bridge
    // no longer has a link to close.
    auto started = pen_capture::start(std::move(platform), folder, std::move(*connection));
    if (!started) return std::unexpected(std::move(started.error()));
    return std::make_unique<BridgeLivePenCapture>(std::move(started->capture));
  };
  return support;
}

void register_minutes_pen_commands(ipc::CommandTable& table) {
  table.add(pc::kScanPens, minutes_scan_recording_pens);
  table.add(pc::kConnectPen, minutes_connect_recording_pen);
  table.add(pc::kDisconnectPen, minutes_disconnect_recording_pen);
  table.add(pc::kGetPenState, minutes_get_recording_pen_state);
}

}  // namespace app::commands

// Placed after the namespaces close because an explicit instantiation must stand in a namespace
// that encloses its template. `ConnectPenRequest` is the one request record needed here, since the
// other three commands take `NoArgs`.
template struct base::json::Record<app::commands::minutes_pen_contract::ConnectPenRequest>;
