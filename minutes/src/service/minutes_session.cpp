#include "minutes/service/minutes_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "base/crypto/uuid.hpp"
#include "base/http/client.hpp"
#include "base/http/response.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "base/url/url.hpp"
#include "matrix_core/meeting_service/meeting_sso.hpp"
#include "minutes/records/minutes_envelopes.hpp"
#include "minutes/service/meeting_api.hpp"

namespace minutes {
namespace {

using matrix_core::CoreError;
using matrix_core::CoreResult;

constexpr std::string_view kLog = "minutes::session";
constexpr std::string_view kExchange = "exchange Minutes Native session";
constexpr std::string_view kVerify = "verify Minutes Native session";
constexpr std::string_view kBackendChanged = "Minutes backend changed; reopen the workspace";
constexpr auto kBudget = std::chrono::seconds(12);
constexpr auto kRenewWithin = std::chrono::seconds(30);
constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(300),
                                                 std::chrono::milliseconds(1000)};
constexpr int kAttempts = 3;

// How one attempt ended, when it did not give a session.
struct AttemptFailure {
  enum class Class { Transient, Server, Rejected, Core };
  Class kind;
  CoreError core{CoreError::other("")};
  std::string text;
};

MinutesCommandError from_core(const CoreError& e) {
  return MinutesCommandError::from(e);
}

MinutesCommandError internal_error(std::string message) {
  MinutesCommandError e = MinutesCommandError::make("INTERNAL_ERROR", std::move(message));
  e.retryable = true;
  return e;
}

// The session of a 2xx exchange answer, or the failure's text.
std::expected<MinutesNativeSession, CoreError> read_session(std::string_view body,
                                                            std::string_view workspace_id,
                                                            std::string_view platform) {
  auto unreadable = [](std::string_view why) {
    return std::unexpected(CoreError::other(fmt::format("parse Minutes Native session: {}", why)));
  };
  auto envelope = base::json::read<MeetingEnvelope<records::ExchangeData>>(body);
  if (!envelope) return unreadable(envelope.error().message);
  const records::ExchangeData& data = envelope->data;
  const MinutesNativeIdentity& identity = data.identity;
  if (envelope->code != records::kMinutesSuccessCode || data.token_type != "Bearer" ||
      data.access_token.empty() || data.expires_in == 0 || identity.subject.empty() ||
      identity.matrix_user_id.empty() || identity.workspace_id != workspace_id ||
      identity.workspace_platform != platform) {
    return std::unexpected(CoreError::other("invalid Minutes Native session response"));
  }
  MinutesNativeSession session;
  session.access_token = std::move(envelope->data.access_token);
  session.identity = std::move(envelope->data.identity);
  session.feature_flags = std::move(envelope->data.feature_flags);
  session.expires_in = envelope->data.expires_in;
  return session;
}

// A monotonic instant `seconds` after `now`, saturated where the clock ends.
base::Clock::MonotonicTime later_by(base::Clock::MonotonicTime now, std::uint64_t seconds) {
  using Duration = base::Clock::Duration;
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(base::Clock::MonotonicTime::max() - now);
  if (seconds >= static_cast<std::uint64_t>(room.count())) return base::Clock::MonotonicTime::max();
  return now + std::chrono::duration_cast<Duration>(
                   std::chrono::seconds(static_cast<std::int64_t>(seconds)));
}

std::string exchange_body(std::string_view ticket, std::string_view state,
                          std::string_view workspace_id, std::string_view platform) {
  std::string out = "{\"ticket\":";
  base::json::write_string(out, ticket);
  out += ",\"client_state\":";
  base::json::write_string(out, state);
  out += ",\"workspace_id\":";
  base::json::write_string(out, workspace_id);
  out += ",\"workspace_platform\":";
  base::json::write_string(out, platform);
  out += '}';
  return out;
}

// One exchange with a new ticket: the session, or how it failed.
base::Task<std::expected<MinutesNativeSession, AttemptFailure>> attempt(
    MinutesSessionContext context, std::string workspace_id, std::string platform) {
  auto core = [](CoreError e) {
    return std::unexpected(
        AttemptFailure{.kind = AttemptFailure::Class::Core, .core = std::move(e), .text = {}});
  };
  const std::uint64_t generation = context.sessions.generation();
  auto backend_lookup = context.minutes_backend_for_platform(platform);
  auto backend = co_await std::move(backend_lookup);
  if (!backend) co_return core(backend.error());
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) co_return core(CoreError::other("create Minutes Native client state"));
  const std::string client_state = uuid->to_simple();
  auto request = matrix_core::minutes_native_auth::ticket_request(client_state);
  if (!request) co_return core(request.error());
  auto sending = context.send_homeserver_request(std::move(*request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return core(answer.error());
  if (answer->status < 200 || answer->status > 299) {
    co_return core(CoreError::matrix(
        fmt::format("create Minutes Native ticket: HTTP status {}", answer->status)));
  }
  auto ticket = matrix_core::minutes_native_auth::parse_ticket_response(answer->body);
  if (!ticket) co_return core(ticket.error());
  auto url = minutes_url(*backend, "native/v1/session");
  if (!url) co_return core(url.error());

  auto exchange = context.send_minutes_request(base::http::Request::post(
      *url, exchange_body(*ticket, client_state, workspace_id, platform), "application/json"));
  auto response = co_await std::move(exchange);
  if (!response) {
    std::string text = fmt::format("{}: {}", kExchange, response.error().message());
    const auto kind = response.error().kind;
    if (kind == base::http::HttpErrorKind::Timeout || kind == base::http::HttpErrorKind::Connect) {
      co_return std::unexpected(AttemptFailure{
          .kind = AttemptFailure::Class::Transient, .core = CoreError::other(text), .text = text});
    }
    co_return core(CoreError::other(std::move(text)));
  }
  if (response->is_success()) {
    auto session = read_session(response->body, workspace_id, platform);
    if (!session) co_return core(session.error());
    auto account = context.active_matrix_account_id();
    auto account_id = co_await std::move(account);
    if (!account_id) {
      co_return core(CoreError::other("no active Matrix account for the Minutes Native session"));
    }
    session->backend_url = *backend;
    session->workspace_platform = platform;
    session->matrix_account_id = std::move(*account_id);
    session->expires_at = later_by(context.clock->monotonic_now(), session->expires_in);
    session->generation = generation;
    co_return std::move(*session);
  }
  const int status = response->status;
  const MinutesResponseError error = minutes_response_error(status, response->body);
  std::string text = fmt::format("{}: {}: {} (HTTP {}{})", kExchange, error.code, error.message,
                                 base::http::status_with_reason(status),
                                 error.request_id ? ", requestId " + *error.request_id : "");
  AttemptFailure failure{
      .kind = AttemptFailure::Class::Core, .core = CoreError::other(text), .text = text};
  if ((status == 502 || status == 503 || status == 504) && error.retryable) {
    failure.kind = AttemptFailure::Class::Transient;
  } else if (status >= 500 && status <= 599) {
    failure.kind = AttemptFailure::Class::Server;
  } else if (status == 401 || status == 403) {
    failure.kind = AttemptFailure::Class::Rejected;
  }
  co_return std::unexpected(std::move(failure));
}

}  // namespace

std::optional<MinutesNativeIdentity> read_identity(const base::json::Value& value) {
  auto identity = base::json::from_value<MinutesNativeIdentity>(value);
  if (!identity) return std::nullopt;
  return std::move(*identity);
}

std::string identity_json(const MinutesNativeIdentity& identity) {
  return base::json::to_json(identity);
}

MinutesSessionState::MinutesSessionState() : shared_(std::make_shared<Shared>()) {}

std::uint64_t MinutesSessionState::generation() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->slots.generation;
}

std::optional<MinutesNativeSession> MinutesSessionState::session_for(
    std::string_view platform) const {
  std::lock_guard lock(shared_->mutex);
  auto found = shared_->slots.sessions.find(std::string(platform));
  if (found == shared_->slots.sessions.end()) return std::nullopt;
  return found->second;
}

std::optional<MinutesNativeSession> MinutesSessionState::active_session() const {
  std::lock_guard lock(shared_->mutex);
  const auto& slots = shared_->slots;
  if (!slots.active_platform) return std::nullopt;
  auto found = slots.sessions.find(*slots.active_platform);
  if (found == slots.sessions.end()) return std::nullopt;
  return found->second;
}

CoreResult<void> MinutesSessionState::store(MinutesNativeSession session) {
  std::lock_guard lock(shared_->mutex);
  auto& slots = shared_->slots;
  if (session.generation != slots.generation) {
    return std::unexpected(CoreError::other(std::string(kBackendChanged)));
  }
  slots.active_platform = session.workspace_platform;
  slots.sessions[session.workspace_platform] = std::move(session);
  return {};
}

void MinutesSessionState::clear() {
  std::lock_guard lock(shared_->mutex);
  auto& slots = shared_->slots;
  ++slots.generation;
  slots.sessions.clear();
  slots.active_platform.reset();
}

bool is_minutes_path_segment(std::string_view id) {
  if (id.empty() || id.size() > 128 || id == "." || id == "..") return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

CoreResult<std::string> minutes_url(std::string_view base, std::string_view path) {
  auto parsed = base::url::Url::parse(base);
  if (!parsed) {
    return std::unexpected(
        CoreError::other(fmt::format("Minutes backend URL: {}", parsed.error().message())));
  }
  auto joined = base::url::Url::parse(path, &*parsed);
  if (!joined) {
    return std::unexpected(
        CoreError::other(fmt::format("Minutes backend URL: {}", joined.error().message())));
  }
  return std::string(joined->href());
}

namespace {

// A caller's value as an error text may show it: at most 256 bytes, cut at a character boundary,
// with control characters (CR, LF, NUL, ...) shown as U+FFFD.
std::string shown_value(std::string_view word) {
  constexpr std::size_t kShownBytes = 256;
  std::string out;
  std::size_t at = 0;
  while (at < word.size()) {
    const auto lead = static_cast<unsigned char>(word[at]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    if (at + length > word.size()) length = word.size() - at;
    std::string_view piece = word.substr(at, length);
    const bool control = lead < 0x20 || lead == 0x7F;
    const bool stray = lead >= 0x80 && length == 1;
    const std::string_view shown = control || stray ? std::string_view("\uFFFD") : piece;
    if (out.size() + shown.size() > kShownBytes) {
      out += "…";
      break;
    }
    out += shown;
    at += length;
  }
  return out;
}

}  // namespace

CoreResult<std::string> minutes_platform(std::string_view word) {
  if (word == "wexel" || word == "tovra") return std::string(word);
  return std::unexpected(
      CoreError::invalid_argument(fmt::format("不支持的 workspace 平台：{}", shown_value(word))));
}

base::Task<SessionResult> establish_minutes_native_session_with_retries(
    MinutesSessionContext context, std::string workspace_id, std::string platform) {
  for (int number = 1;; ++number) {
    auto running = attempt(context, workspace_id, platform);
    auto result = co_await std::move(running);
    if (result) co_return std::move(*result);
    AttemptFailure& failure = result.error();
    switch (failure.kind) {
      case AttemptFailure::Class::Core:
        co_return std::unexpected(from_core(failure.core));
      case AttemptFailure::Class::Rejected: {
        co_return std::unexpected(MinutesCommandError::make("UNAUTHORIZED", failure.text));
      }
      case AttemptFailure::Class::Server:
        co_return std::unexpected(internal_error(failure.text));
      case AttemptFailure::Class::Transient:
        break;
    }
    if (number == kAttempts) co_return std::unexpected(internal_error(failure.text));
    const auto pause = kPauses[number - 1];
    base::log::warn(kLog, "retrying Minutes Native session with a new one-time ticket",
                    {{"attempt", number},
                     {"next_attempt", number + 1},
                     {"delay_ms", pause.count()},
                     {"error", std::string_view(failure.text)}});
    auto sleeping = context.clock->sleep_for(pause);
    co_await std::move(sleeping);
  }
}

base::Task<SessionResult> establish_minutes_native_session(MinutesSessionContext context,
                                                           std::string workspace_id,
                                                           std::string platform) {
  base::Clock& clock = *context.clock;
  auto bounded =
      base::timeout(clock, kBudget,
                    establish_minutes_native_session_with_retries(
                        std::move(context), std::move(workspace_id), std::move(platform)));
  auto result = co_await std::move(bounded);
  if (!result) {
    co_return std::unexpected(internal_error(
        "exchange Minutes Native session: retry budget exhausted, the Minutes backend did not "
        "answer"));
  }
  co_return std::move(*result);
}

base::Task<SessionResult> validate_minutes_session(MinutesSessionContext context,
                                                   MinutesNativeSession session) {
  if (session.generation != context.sessions.generation()) {
    co_return std::unexpected(from_core(CoreError::other(std::string(kBackendChanged))));
  }
  auto reading = context.active_matrix_account_id();
  auto account = co_await std::move(reading);
  if (!account || *account != session.matrix_account_id) {
    co_return std::unexpected(from_core(CoreError::other(
        "Minutes Native session belongs to another account; reopen the workspace")));
  }
  if (session.expires_at > context.clock->monotonic_now() + kRenewWithin) co_return session;
  auto renewing = establish_minutes_native_session(context, session.identity.workspace_id,
                                                   session.workspace_platform);
  auto renewed = co_await std::move(renewing);
  if (!renewed) co_return std::unexpected(std::move(renewed.error()));
  if (auto stored = context.sessions.store(*renewed); !stored) {
    co_return std::unexpected(from_core(stored.error()));
  }
  co_return std::move(*renewed);
}

base::Task<SessionResult> ensure_minutes_session(MinutesSessionContext context) {
  auto active = context.sessions.active_session();
  if (!active) {
    co_return std::unexpected(
        from_core(CoreError::other("Minutes Native session is not established")));
  }
  auto validating = validate_minutes_session(std::move(context), std::move(*active));
  co_return co_await std::move(validating);
}

base::Task<SessionResult> minutes_session_for_platform(MinutesSessionContext context,
                                                       std::string platform) {
  auto stored = context.sessions.session_for(platform);
  if (!stored) {
    co_return std::unexpected(from_core(CoreError::other(
        fmt::format("Minutes Native session is not established for the {} platform", platform))));
  }
  auto validating = validate_minutes_session(std::move(context), std::move(*stored));
  co_return co_await std::move(validating);
}

base::Task<std::expected<base::http::Response, base::http::HttpError>> send_on_fresh_client(
    asio::any_io_executor executor, base::http::Request request) {
  if (!request.timeout) request.timeout = std::chrono::milliseconds(0);
  base::http::Client client(std::move(executor));
  auto sending = client.send(std::move(request));
  co_return co_await std::move(sending);
}

base::Task<std::expected<MinutesNativeIdentity, MinutesCommandError>> verify_minutes_session(
    MinutesSessionContext context, MinutesNativeSession session) {
  auto failure = [](std::string message) {
    return std::unexpected(MinutesCommandError::make("MINUTES_NATIVE_FAILURE", std::move(message)));
  };
  auto url = minutes_url(session.backend_url, "native/v1/session");
  if (!url) co_return std::unexpected(from_core(url.error()));
  base::http::Request request = base::http::Request::get(*url);
  request.headers.set("Authorization", "Bearer " + session.access_token);
  auto sending = context.send_minutes_request(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) {
    co_return std::unexpected(MinutesCommandError::network(kVerify, response.error().message()));
  }
  auto checked = checked_minutes_response(std::move(*response), kVerify);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  auto envelope = base::json::read<MeetingEnvelope<records::CurrentSessionData>>(checked->body);
  if (!envelope)
    co_return failure(fmt::format("parse Minutes Native session: {}", envelope.error().message));
  const MinutesNativeIdentity* identity = &envelope->data.identity;
  if (envelope->code != records::kMinutesSuccessCode ||
      identity->subject != session.identity.subject ||
      identity->workspace_id != session.identity.workspace_id ||
      identity->workspace_platform != session.workspace_platform) {
    co_return failure("invalid Minutes Native session verification response");
  }
  co_return std::move(*identity);
}

}  // namespace minutes
