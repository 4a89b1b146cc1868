#include "minutes/service/meeting_api.hpp"

#include <cstdlib>
#include <utility>

#include "minutes/service/audio_download.hpp"
#include "base/crypto/uuid.hpp"

namespace minutes {
namespace {

// The meeting API's answers are small envelopes.
constexpr std::uint64_t kAnswerLimit = 4 * 1024 * 1024;

}  // namespace

MinutesCommandError invalid_identifier_error(std::string_view name) {
  return MinutesCommandError::from(
      matrix_core::CoreError::invalid_argument("invalid Minutes " + std::string(name)));
}

std::optional<MinutesCommandError> check_identifier(std::string_view value, std::string_view name) {
  if (is_minutes_identifier(value)) return std::nullopt;
  return invalid_identifier_error(name);
}

std::string new_command_id() {
  auto uuid = base::crypto::Uuid::generate();
  // The system's random source failing leaves nothing sound to go on with.
  if (!uuid) std::abort();
  return uuid->to_string();
}

base::Task<MeetingResult<std::string>> send_meeting_request(MinutesSessionContext context,
                                                            MeetingApiRequest request) {
  auto ensuring = ensure_minutes_session(context);
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(std::move(session.error()));
  auto sending = send_meeting_request_with(std::move(context), std::move(*session), std::move(request));
  co_return co_await std::move(sending);
}

base::Task<MeetingResult<std::string>> send_meeting_request_with(MinutesSessionContext context,
                                                                 MinutesNativeSession session,
                                                                 MeetingApiRequest request) {
  auto url = minutes_url(session.backend_url, request.path);
  if (!url) co_return std::unexpected(MinutesCommandError::from(url.error()));
  base::http::Request out;
  out.method = request.method;
  out.url = std::move(*url);
  out.headers.set("authorization", "Bearer " + session.access_token);
  if (request.body) {
    out.headers.set("content-type", "application/json");
    out.body = std::move(*request.body);
  }
  out.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(request.limit);
  out.max_body_size = kAnswerLimit;
  if (request.read_only) out.idempotent = true;
  auto sending = context.send_minutes_request(std::move(out));
  auto answer = co_await std::move(sending);
  if (!answer) {
    const base::http::HttpError& error = answer.error();
    // The head had come: what broke off is the body. A refusal is still judged by its status;
    // an accepted answer whose body is lost is the command's decode failure.
    if (request.status_only && error.status >= 200 && error.status <= 299) co_return std::string();
    if (error.status != 0 && !request.decode_label.empty()) {
      if (error.status < 200 || error.status > 299) {
        base::http::Response refused{error.status, error.headers, error.body, {}, request.method};
        auto checked = checked_minutes_response(std::move(refused), request.operation);
        if (!checked) co_return std::unexpected(std::move(checked.error()));
      }
      co_return std::unexpected(
          MinutesCommandError::make("MINUTES_NATIVE_FAILURE", request.decode_label + ": " + error.message()));
    }
    // A change that went out and met the time limit unanswered may have been carried out: the
    // caller learns that the outcome is unknown, and retries with the same command id.
    const bool changes = !request.read_only && !request.tried_afresh && request.method != "GET";
    if (changes && error.request_sent && error.kind == base::http::HttpErrorKind::Timeout) {
      co_return std::unexpected(MinutesCommandError::outcome_unknown(request.operation, error.message()));
    }
    co_return std::unexpected(MinutesCommandError::network(request.operation, error.message()));
  }
  auto checked = checked_minutes_response(std::move(*answer), request.operation);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  co_return std::move(checked->body);
}

}  // namespace minutes
