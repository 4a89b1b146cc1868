// The direct road of a custom request: the client's HTTP pool, its homeserver URL and its
// current access token, with one refresh after an unknown-token answer.
#include <fmt/format.h>

#include "base/http/client.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core {
namespace {

using Failure = AuthedSendError;

std::optional<std::string> current_token(mxc::Client& client) {
  auto session = client.api().session();
  if (!session || !mxc::api::is_sendable_token(session->access_token)) return std::nullopt;
  return session->access_token;
}

base::Task<std::expected<AuthedResponse, Failure>> send_once(
    mxc::Client& client, const AuthedCustomRequest& request, const std::string& token,
    std::uint64_t max_body_size, std::optional<std::chrono::milliseconds> timeout,
    const StreamedBody* streamed) {
  auto http_request =
      into_http_request_builder(request, client.homeserver_url(), token, max_body_size);
  if (timeout) http_request.timeout = timeout;
  if (streamed) {
    auto opening = streamed->open();
    auto body = co_await std::move(opening);
    if (!body) co_return std::unexpected(Failure{Failure::Kind::Unreachable, body.error()});
    http_request.body = std::move(*body);
    http_request.headers.set("Content-Type", streamed->content_type);
    http_request.upload_progress = streamed->progress;
  }
  auto sending = client.api().http().send(std::move(http_request));
  auto answered = co_await std::move(sending);
  if (!answered) {
    bool unread = answered.error().kind == base::http::HttpErrorKind::BodyTooLarge;
    Failure failed{unread ? Failure::Kind::ReadFailed : Failure::Kind::Unreachable,
                   answered.error().message(),
                   answered.error().kind == base::http::HttpErrorKind::Timeout};
    failed.status = answered.error().status;
    co_return std::unexpected(std::move(failed));
  }
  if (answered->status < 0 || answered->status > 999) {
    co_return std::unexpected(Failure{Failure::Kind::Unreachable, "invalid HTTP status"});
  }
  co_return AuthedResponse{.status = static_cast<std::uint16_t>(answered->status),
                           .body = std::move(answered->body)};
}

Failure refresh_failure(const mxc::Error& e) {
  using K = mxc::ErrorKind;
  if (e.is_refresh_refused()) return Failure{Failure::Kind::RefreshRejected, e.full_message()};
  // A refresh that got no answer says nothing about the session: the homeserver was out of reach.
  if (e.find(K::Transport)) return Failure{Failure::Kind::RefreshUnreachable, e.full_message()};
  if (e.find(K::RefreshFailed)) return Failure{Failure::Kind::RefreshRejected, e.full_message()};
  Failure failed{Failure::Kind::RefreshFailed, e.full_message()};
  failed.no_refresh_token = e.find(K::NoRefreshToken) != nullptr;
  return failed;
}

// When an answer counts as a rejected token: a 401 that names the token unknown, or any 401
// (its body not examined).
enum class ReauthRule : std::uint8_t { UnknownToken, Unauthorized };

base::Task<std::expected<AuthedResponse, AuthedSendError>> send_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request,
    std::optional<StreamedBody> streamed, std::uint64_t max_body_size,
    std::optional<std::chrono::milliseconds> timeout, ReauthRule rule = ReauthRule::UnknownToken) {
  const StreamedBody* body = streamed ? &*streamed : nullptr;
  auto token = current_token(*client);
  if (!token) co_return std::unexpected(Failure{Failure::Kind::NoAccessToken, "no access token"});
  auto first_send = send_once(*client, request, *token, max_body_size, timeout, body);
  auto first = co_await std::move(first_send);
  if (!first) co_return first;
  if (rule == ReauthRule::Unauthorized && first->status == 401) {
    // Any 401, whatever its body: the services behind the homeserver may refuse a token the
    // homeserver still takes, or name it otherwise. Asking the homeserver who the token belongs
    // to renews the session through the client's own pipeline when it is gone (the pipeline
    // refreshes on an unknown token), and costs nothing when not.
    auto asking = client->whoami();
    auto asked = co_await std::move(asking);
    if (!asked) co_return std::unexpected(refresh_failure(asked.error()));
  } else if (rule == ReauthRule::UnknownToken && is_unknown_token_response(*first)) {
    // The refresh is the client's own, one at a time with the client's other requests: a
    // refresh started beside another would spend the refresh token the other had already
    // spent. Another request may have refreshed the session while this one was out: its new
    // token is used as it is, without a second refresh.
    auto refreshing = client->api().refresh_after_unknown_token(*token);
    auto refreshed = co_await std::move(refreshing);
    if (!refreshed) co_return std::unexpected(refresh_failure(refreshed.error()));
  } else {
    co_return first;
  }
  auto now = current_token(*client);
  if (!now) co_return std::unexpected(Failure{Failure::Kind::NoAccessToken, "no access token"});
  auto second_send = send_once(*client, request, *now, max_body_size, timeout, body);
  co_return co_await std::move(second_send);
}

}  // namespace

base::Task<std::expected<AuthedResponse, AuthedSendError>> send_with_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, std::uint64_t max_body_size,
    std::optional<std::chrono::milliseconds> timeout) {
  return send_reauth(std::move(client), std::move(request), std::nullopt, max_body_size, timeout);
}

base::Task<std::expected<AuthedResponse, AuthedSendError>> send_with_unauthorized_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, std::uint64_t max_body_size,
    std::optional<std::chrono::milliseconds> timeout) {
  return send_reauth(std::move(client), std::move(request), std::nullopt, max_body_size, timeout,
                     ReauthRule::Unauthorized);
}

base::Task<std::expected<AuthedResponse, AuthedSendError>> send_streamed_with_reauth(
    std::shared_ptr<mxc::Client> client, AuthedCustomRequest request, StreamedBody body,
    std::uint64_t max_body_size, std::optional<std::chrono::milliseconds> timeout) {
  return send_reauth(std::move(client), std::move(request), std::move(body), max_body_size,
                     timeout);
}

std::string send_failure_text(const AuthedSendError& failure) {
  using K = AuthedSendError::Kind;
  switch (failure.kind) {
    case K::NoAccessToken:
      return CoreError::not_logged_in().display();
    case K::Unreachable:
    case K::ReadFailed:
      return failure.cause;
    case K::RefreshRejected:
    case K::RefreshUnreachable:
    case K::RefreshFailed:
      break;
  }
  return "refresh Matrix authentication: " + failure.cause;
}

}  // namespace matrix_core
