#include "app/commands/minutes/minutes_audio_commands.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/core/app_state.hpp"
#include "app/commands/minutes/minutes_export_contract.hpp"
#include "app/commands/minutes/minutes_session_commands.hpp"
#include "app/context/capabilities.hpp"
#include "app/commands/minutes/minutes_command_context.hpp"
#include "minutes/service/audio_download.hpp"
#include "minutes/service/audio_relay.hpp"
#include "base/json/write.hpp"
#include "base/runtime/oneshot.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/spawn.hpp"
#include "shell/api/url_util.hpp"

namespace app::commands {
namespace {

using ipc::Call;
namespace ec = minutes_export_contract;
using minutes::MinutesCommandError;

// The native save dialog over `parent` for one audio file.
base::Task<std::optional<std::string>> ask_save_location(shell::App& app, std::string parent,
                                                         minutes::AudioSaveDialog dialog) {
  return ask_save_path(app, std::move(parent), std::move(dialog.title), std::move(dialog.file_name),
                       shell::FileFilter{"Audio", {"*." + dialog.extension}});
}

// The minutes side of the running core: its sessions, streamed requests and playback grants.
struct AudioServices {
  minutes::AudioDownloadContext download;
  std::shared_ptr<minutes::MinutesAudioPlaybackTokens> tokens;
};

std::expected<AudioServices, MinutesCommandError> audio_services(shell::App& app) {
  auto state = app.state<AppState>();
  if (!state) return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", "no application state"));
  auto core = state->running_core();
  if (!core) return std::unexpected(MinutesCommandError::from(core.error()));
  AudioServices out;
  out.download.sessions = minutes_session_context(app, **core);
  out.download.send_streaming = [executor = (*core)->executor()](base::http::Request request) {
    return minutes::stream_on_fresh_client(executor, std::move(request));
  };
  out.tokens = minutes_playback_tokens(app);
  return out;
}

// What one playback request is answered with: the core's sessions and the grants as they are now.
std::expected<minutes::MinutesAudioPlaybackContext, MinutesCommandError> playback_context(shell::App& app) {
  auto services = audio_services(app);
  if (!services) return std::unexpected(services.error());
  minutes::MinutesAudioPlaybackContext context;
  context.service = std::move(services->download);
  context.tokens = services->tokens.get();
  return context;
}

// The playback relay on the loopback interface, made at the first grant (and listening from then on).
std::shared_ptr<minutes::MinutesAudioRelay> audio_relay(shell::App& app) {
  if (auto held = app.state<minutes::MinutesAudioRelay>()) return held;
  auto runtime = app.state<base::Runtime>();
  if (!runtime) return nullptr;
  // The grants are the application's for as long as it runs: the relay's requests reach them
  // through the application, which outlives the relay it holds.
  (void)app.manage(std::make_shared<minutes::MinutesAudioRelay>(
      runtime->executor(), [&app] { return playback_context(app); }));
  return app.state<minutes::MinutesAudioRelay>();
}

base::Task<ipc::Reply<ec::MeetingAudioPlayback>> minutes_prepare_meeting_audio(std::shared_ptr<Call> call,
                                                                              ec::PrepareMeetingAudioRequest given) {
  const std::string& meeting_id = given.meeting_id;
  if (!minutes::is_minutes_identifier(meeting_id)) {
    co_return std::unexpected(MinutesCommandError::from(
        matrix_core::CoreError::invalid_argument("invalid Minutes meeting_id")).to_json());
  }
  if (given.playback_mode != "original") {
    co_return std::unexpected(
        MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "playbackMode 必须为 original").to_json());
  }
  auto services = audio_services(call->app);
  if (!services) co_return std::unexpected(services.error().to_json());
  auto ensuring = minutes::ensure_minutes_session(services->download.sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(session.error().to_json());
  auto token = services->tokens->issue(meeting_id, *session);
  if (!token) {
    co_return std::unexpected(
        MinutesCommandError::make("MINUTES_NATIVE_FAILURE", "Minutes audio playback state unavailable").to_json());
  }
  ec::MeetingAudioPlayback out{fmt::format("minutes-audio://localhost/{}?token={}", meeting_id, *token), {}};
  // The media player streams from the relay's web address; the page reads the scheme's address
  // whole only when the relay cannot listen.
  if (auto relay = audio_relay(call->app)) {
    if (auto address = relay->address_of(meeting_id, *token)) out.stream_url = std::move(*address);
  }
  co_return out;
}

// When the relay cannot listen, the application's own pages read the recording through this scheme
// with fetch(), across origins (their scheme is not this one): the engine hands them the answer only
// when it names their origin. They read nothing but the body and its type.
void allow_app_pages(const shell::SchemeRequest& request, shell::SchemeResponse& response) {
  auto origin = request.header("origin");
  if (!origin || *origin != shell::app_origin(kAppScheme)) return;
  response.headers.push_back({"access-control-allow-origin", *origin});
}

base::Task<void> answer_audio_request(minutes::MinutesAudioPlaybackContext context,
                                      shell::SchemeRequest request, shell::SchemeResponder responder) {
  auto serving = minutes::serve_minutes_audio_request(std::move(context), request.uri,
                                                      request.header("range"));
  minutes::MinutesAudioAnswer answer = co_await std::move(serving);
  shell::SchemeResponse response;
  response.status = answer.status;
  for (auto& [name, value] : answer.headers) {
    // The response's type is given once, as its type.
    if (name == "content-type") response.mime = value;
    else response.headers.push_back({name, value});
  }
  allow_app_pages(request, response);
  response.body.assign(answer.body.begin(), answer.body.end());
  responder.respond(std::move(response));
}

base::Task<ipc::Reply<std::optional<std::string>>> minutes_download_meeting_audio(
    std::shared_ptr<Call> call, ec::DownloadMeetingAudioRequest given) {
  // The meeting and the mode are checked before the session is sought (and again by the download).
  if (!minutes::is_minutes_identifier(given.meeting_id)) {
    co_return std::unexpected(MinutesCommandError::from(
        matrix_core::CoreError::invalid_argument("invalid Minutes meeting_id")).to_json());
  }
  if (!minutes::audio_download_mode(given.download_mode)) {
    co_return std::unexpected(
        MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "downloadMode 必须为 mp3 或 original").to_json());
  }
  auto state = call->state<AppState>();
  if (!state) {
    co_return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", state.error()).to_json());
  }
  auto core = (*state)->running_core();
  if (!core) co_return std::unexpected(MinutesCommandError::from(core.error()).to_json());

  minutes::AudioDownloadContext context;
  context.sessions = minutes_session_context(call->app, **core);
  context.send_streaming = [executor = (*core)->executor()](base::http::Request request) {
    return minutes::stream_on_fresh_client(executor, std::move(request));
  };
  context.choose_save_location = [&app = call->app,
                                  parent = call->request.window_label](minutes::AudioSaveDialog d) {
    return ask_save_location(app, parent, std::move(d));
  };
  auto downloading = minutes::download_meeting_audio(std::move(context), std::move(given.meeting_id),
                                                     std::move(given.dialog_title), std::move(given.default_name),
                                                     std::move(given.download_mode));
  auto saved = co_await std::move(downloading);
  if (!saved) co_return std::unexpected(saved.error().to_json());
  co_return std::move(*saved);
}

}  // namespace

std::shared_ptr<minutes::MinutesAudioPlaybackTokens> minutes_playback_tokens(shell::App& app) {
  return minutes_engine(app)->playback_tokens();
}

void clear_minutes_playback_tokens(shell::App& app) { minutes_playback_tokens(app)->clear(); }

void serve_minutes_audio(shell::App& app, shell::SchemeRequest request, shell::SchemeResponder responder) {
  auto runtime = app.state<base::Runtime>();
  auto context = playback_context(app);
  if (!runtime || !context) {
    auto error = context ? MinutesCommandError::make("MINUTES_NATIVE_FAILURE", "no runtime")
                         : context.error();
    auto answer = minutes::minutes_audio_error_response(error);
    shell::SchemeResponse response;
    response.status = answer.status;
    response.mime = "application/json";
    allow_app_pages(request, response);
    response.body.assign(answer.body.begin(), answer.body.end());
    responder.respond(std::move(response));
    return;
  }
  // The grants outlive the request: the shared store is held by the task.
  auto tokens = minutes_playback_tokens(app);
  base::spawn(*runtime, [](minutes::MinutesAudioPlaybackContext c, shell::SchemeRequest r,
                           shell::SchemeResponder s,
                           std::shared_ptr<minutes::MinutesAudioPlaybackTokens>) -> base::Task<void> {
    co_await answer_audio_request(std::move(c), std::move(r), std::move(s));
  }(std::move(*context), std::move(request), std::move(responder), std::move(tokens)));
}

void register_minutes_audio_commands(ipc::CommandTable& table) {
  table.add(ec::kDownloadMeetingAudio, minutes_download_meeting_audio);
  table.add(ec::kPrepareMeetingAudio, minutes_prepare_meeting_audio);
}

}  // namespace app::commands
