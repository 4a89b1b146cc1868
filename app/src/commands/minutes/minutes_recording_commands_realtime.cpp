// The realtime transcription of the recording: the grant of a session by the minutes service
// (three attempts for what may pass), handed with the recording's audio to the controller; its
// stop and its state.
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_recording_commands.hpp"
#include "app/commands/minutes/minutes_recording_contract.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "minutes/records/minutes_realtime.hpp"
#include "minutes/realtime/controller.hpp"
#include "minutes/realtime/pcm.hpp"
#include "minutes/service/audio_download.hpp"
#include "minutes/service/meeting_api.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/runtime.hpp"
#include "minutes/service/meeting_requests.hpp"

namespace app::commands {
namespace {

using ipc::Call;
using matrix_core::CoreError;
using minutes::MinutesCommandError;
using minutes::realtime::RealtimeAsrController;

constexpr std::string_view kCreateContext = "create Minutes realtime session";
constexpr std::chrono::seconds kAttemptLimit{45};
constexpr std::uint64_t kGrantAnswerLimit = 64 * 1024;
constexpr std::chrono::milliseconds kWaitBefore[] = {std::chrono::milliseconds(0),
                                                     std::chrono::milliseconds(500),
                                                     std::chrono::milliseconds(1500)};

std::unexpected<std::string> rejected(const MinutesCommandError& e) {
  return std::unexpected(e.to_json());
}
MinutesCommandError native_failure(std::string message) {
  return MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::move(message));
}

// The grant, read and checked: "SUCCESS", this meeting, a session and an address.
std::expected<minutes::records::RealtimeSessionData, MinutesCommandError> read_grant(std::string_view body,
                                                                        std::string_view meeting_id) {
  auto envelope = base::json::read<minutes::MeetingEnvelope<minutes::records::RealtimeSessionData>>(body);
  if (!envelope) {
    return std::unexpected(native_failure(fmt::format("parse Minutes realtime session: {}", envelope.error().message)));
  }
  minutes::records::RealtimeSessionData& grant = envelope->data;
  if (envelope->code != "SUCCESS" || grant.meeting_id != meeting_id || grant.session_id.empty() ||
      grant.ws_url.empty()) {
    return std::unexpected(native_failure(
        fmt::format("{}: invalid Minutes realtime session response", kCreateContext)));
  }
  return std::move(grant);
}

base::Task<std::expected<minutes::records::RealtimeSessionData, MinutesCommandError>> create_realtime_session_with_retry(
    minutes::MinutesSessionContext context, std::string url, std::string access_token,
    std::string meeting_id) {
  std::optional<MinutesCommandError> last;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      auto waiting = context.clock->sleep_for(kWaitBefore[attempt - 1]);
      co_await std::move(waiting);
    }
    base::http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers.set("authorization", "Bearer " + access_token);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kAttemptLimit);
    request.max_body_size = kGrantAnswerLimit;
    auto sending = context.send_minutes_request(std::move(request));
    auto answer = co_await std::move(sending);
    if (answer) {
      auto checked = minutes::checked_minutes_response(std::move(*answer), kCreateContext);
      if (checked) co_return read_grant(checked->body, meeting_id);
      if (!checked.error().retryable) co_return std::unexpected(checked.error());
      last = checked.error();
    } else {
      last = MinutesCommandError::network(kCreateContext, answer.error().message());
    }
    if (attempt < 3) {
      base::log::warn(base::log::targets::kApp, "Minutes realtime session creation failed; retrying",
                      {{"attempt", attempt}, {"code", last->code}});
    }
  }
  co_return std::unexpected(*last);
}

// The source a start asks for: Mixed without one; none for a text the service may know and we
// do not, whose grant the controller checks.
std::optional<minutes::realtime::TranscriptSource> requested_source(const std::optional<std::string>& text) {
  using minutes::realtime::TranscriptSource;
  if (!text || text->empty()) return TranscriptSource::Mixed;
  for (TranscriptSource candidate : {TranscriptSource::Mixed, TranscriptSource::Microphone,
                                     TranscriptSource::SystemAudio, TranscriptSource::RecordingPen}) {
    if (minutes::realtime::source_name(candidate) == *text) return candidate;
  }
  return std::nullopt;
}

using StateReply = ipc::Reply<minutes::records::RealtimeAsrState>;

base::Task<StateReply> minutes_start_realtime_session(std::shared_ptr<Call> call,
                                                      minutes_recording_contract::StartRealtimeRequest given) {
  const std::string& meeting_id = given.meeting_id;
  const std::optional<std::string>& source = given.source;
  auto state = call->state<AppState>();
  if (!state) co_return ipc::fail_text(state.error());
  if (auto bad = invalid_minutes_identifier(meeting_id, "meeting_id")) co_return rejected(*bad);
  // The recording and the controller are asked first: a session the service grants and nothing
  // streams into stays open on the service.
  auto recording = minutes_coordinator(call->app)->realtime_source();
  if (!recording) co_return rejected(MinutesCommandError::make(std::string(recording.error().code()), recording.error().text()));
  if (!*recording) {
    co_return rejected(MinutesCommandError::make("MINUTES_NO_ACTIVE_RECORDING", "no active Minutes recording"));
  }
  auto controller = realtime_controller(call->app);
  if (!controller) co_return rejected(native_failure("start Minutes realtime session: realtime ASR state is unavailable"));
  if (auto wanted = requested_source(source)) {
    if (auto refused = controller->start_refusal(*wanted)) {
      co_return rejected(native_failure("start Minutes realtime session: " + *refused));
    }
  }

  auto taking = active_minutes_session(call->app);
  auto active = co_await std::move(taking);
  if (!active) co_return rejected(active.error());
  const minutes::MinutesSessionContext& sessions = active->context;
  const minutes::MinutesNativeSession* session = &active->session;
  auto url = minutes::requests::realtime_session_url(session->backend_url, meeting_id, source);
  if (!url) co_return rejected(MinutesCommandError::from(url.error()));
  auto creating = create_realtime_session_with_retry(sessions, *url, session->access_token, meeting_id);
  auto grant = co_await std::move(creating);
  if (!grant) co_return rejected(grant.error());

  minutes::realtime::WsUrlRefresher refresher = [sessions, meeting = meeting_id,
                                                 granted = grant->session_id] {
    return minutes::realtime::refresh_realtime_ws_url(sessions, meeting, granted);
  };
  // The grant names its own source, which may differ from the one asked for: the controller
  // checks again.
  auto started = controller->start(
      meeting_id, grant->session_id, grant->ws_url, (*recording)->archive_folder,
      (*recording)->pen_active, grant->source, std::move(refresher),
      (*recording)->timeline_start_bytes);
  if (!started) co_return rejected(native_failure("start Minutes realtime session: " + started.error()));
  co_return std::move(*started);
}

base::Task<StateReply> minutes_stop_realtime_session(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto controller = realtime_controller(call->app);
  if (!controller) co_return rejected(native_failure("stop Minutes realtime session: realtime ASR state is unavailable"));
  std::optional<std::expected<minutes::records::RealtimeAsrState, std::string>> stopped;
  std::string failure;
  try {
    auto stopping = base::blocking([controller] { return controller->stop(); });
    stopped.emplace(co_await std::move(stopping));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!stopped) co_return rejected(native_failure("join Minutes realtime stop: " + failure));
  if (!*stopped) co_return rejected(native_failure("stop Minutes realtime session: " + stopped->error()));
  co_return std::move(**stopped);
}

base::Task<StateReply> minutes_get_realtime_state(std::shared_ptr<Call> call, ipc::NoArgs) {
  auto controller = realtime_controller(call->app);
  if (!controller) co_return rejected(native_failure("read Minutes realtime state: realtime ASR state is unavailable"));
  auto state = controller->state();
  if (!state) co_return rejected(native_failure("read Minutes realtime state: " + state.error()));
  co_return std::move(*state);
}

}  // namespace

void register_minutes_realtime_commands(ipc::CommandTable& table) {
  table.add(minutes_recording_contract::kStartRealtime, minutes_start_realtime_session);
  table.add(minutes_recording_contract::kStopRealtime, minutes_stop_realtime_session);
  table.add(minutes_recording_contract::kGetRealtimeState, minutes_get_realtime_state);
}

}  // namespace app::commands
