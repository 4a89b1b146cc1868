/*
 * Serves meeting audio to a player through URLs that carry a playback token instead of the
 * session's access token. A token is issued for one meeting and one session identity; when a URL
 * comes in, it is parsed, the session is ensured, the token is resolved against both, and the
 * backend is asked with the bearer. The open, request and refusal steps can be used one by one on
 * a stream, while the serving function at the end runs them in order and returns a whole answer.
 * The grants are the shared state and are guarded by a mutex.
 */
#include "minutes/service/audio_playback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/crypto/uuid.hpp"
#include "base/json/write.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"

namespace minutes {
namespace {

using namespace std::chrono_literals;
using matrix_core::CoreError;

// The audio answer is read whole: a meeting's recording stays below this.
constexpr std::uint64_t kMaxAudioAnswer = 2ull << 30;

// The access token is left out on purpose of the comparison: a renewed token for the same identity
// keeps existing grants usable, while a different subject, workspace, platform, backend or account
// makes them fail.
std::vector<std::string> identity_of(const MinutesNativeSession& s) {
  return {s.identity.subject, s.identity.workspace_id, s.workspace_platform, s.backend_url,
          s.matrix_account_id};
}

// An unknown, expired or mismatched token gives the same message, so the caller does not learn
// which check failed.
CoreError invalid_token() { return CoreError::invalid_argument("Minutes audio playback token is invalid"); }

MinutesCommandError invalid_token_error() {
  return MinutesCommandError::make("MINUTES_INVALID_ARGUMENT", "Minutes audio playback token is invalid");
}

}  // namespace

// The token is generated before the lock is taken, so a failure of the random source leaves the
// grants untouched. Expired grants are removed only here and when resolve meets one, so each new
// token also clears out the old ones.
matrix_core::CoreResult<std::string> MinutesAudioPlaybackTokens::issue(
    std::string meeting_id, const MinutesNativeSession& session) {
  auto token = base::crypto::Uuid::generate();
  if (!token) return std::unexpected(CoreError::other("Minutes playback token: no random source"));
  std::lock_guard lock(mutex_);
  const auto now = clock_.monotonic_now();
  std::erase_if(grants_, [now](const auto& entry) { return entry.second.expires <= now; });
  std::string text = token->to_string();
  grants_[text] = Grant{std::move(meeting_id), identity_of(session), now + kPlaybackGrantLifetime};
  return text;
}

// Succeeds only for a live grant whose meeting and identity both match, and then moves its expiry
// a full lifetime ahead, so playback that keeps making requests does not run out. A grant counts
// as expired at the exact moment of its expiry.
matrix_core::CoreResult<void> MinutesAudioPlaybackTokens::resolve(std::string_view token,
                                                                  std::string_view meeting_id,
                                                                  const MinutesNativeSession& session) {
  std::lock_guard lock(mutex_);
  auto found = grants_.find(token);
  if (found == grants_.end()) return std::unexpected(invalid_token());
  const auto now = clock_.monotonic_now();
  Grant& grant = found->second;
  if (now >= grant.expires || grant.meeting_id != meeting_id || grant.identity != identity_of(session)) {
    // A mismatch spends the token as well: after one use with the wrong meeting or session, it no
    // longer works for the right one either.
    grants_.erase(found);
    return std::unexpected(invalid_token());
  }
  grant.expires = now + kPlaybackGrantLifetime;
  return {};
}

// Invalidates every token issued so far; a later resolve of any of them finds no grant.
void MinutesAudioPlaybackTokens::clear() {
  std::lock_guard lock(mutex_);
  grants_.clear();
}

std::optional<MinutesAudioTarget> minutes_audio_request_target(std::string_view url) {
  std::string_view rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
    // Without a slash, find returns npos, and the minimum then removes the whole rest, leaving an
    // empty path that is refused below.
    rest.remove_prefix(std::min(rest.size(), rest.find('/')));
  }
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');
  std::string_view path = rest.substr(0, question);
  std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty() || path.find('/') != std::string_view::npos) return std::nullopt;
  while (!query.empty()) {
    std::string_view piece = query.substr(0, query.find('&'));
    // The extra one skips the ampersand; the minimum covers the last piece, which has none after
    // it.
    query.remove_prefix(std::min(query.size(), piece.size() + 1));
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    // The first non-empty token wins; "token=" with nothing after it is skipped and the search
    // goes on.
    if (piece.substr(0, eq) == "token" && eq + 1 < piece.size()) {
      return MinutesAudioTarget{std::string(path), std::string(piece.substr(eq + 1))};
    }
  }
  return std::nullopt;
}

// Passes on a single byte range, such as "bytes=0-1023" or "bytes=500-". A list like
// "bytes=0-1,5-9", another unit or a value without a hyphen gives nullopt, and the request then
// goes out without a range. The numbers themselves are left for the backend to judge.
std::optional<std::string> bounded_minutes_audio_range(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  if (!std::ranges::all_of(*header, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); })) {
    return std::nullopt;
  }
  std::string_view value = base::text::trim(*header);
  constexpr std::string_view kBytes = "bytes=";
  if (!value.starts_with(kBytes)) return std::nullopt;
  std::string_view spec = value.substr(kBytes.size());
  if (spec.empty() || spec.find(',') != std::string_view::npos || spec.find('-') == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(value);
}

// Only the six listed headers reach the player; the others, such as cookies, are dropped. The
// status is kept, so a partial answer stays a 206 together with its content-range.
MinutesAudioAnswer minutes_audio_proxy_response(int status, const base::http::Headers& headers,
                                                std::string body) {
  constexpr std::array<std::string_view, 6> kKept = {"accept-ranges", "content-length", "content-range",
                                                     "content-type",  "etag",           "last-modified"};
  MinutesAudioAnswer out;
  out.status = status;
  for (std::string_view name : kKept) {
    if (auto value = headers.get(name)) out.headers.emplace_back(std::string(name), std::string(*value));
  }
  out.body = std::move(body);
  return out;
}

// An invalid request or token becomes 404, and every other failure 502. The code and message go
// through the JSON string writer because they may contain quotes or control characters.
MinutesAudioAnswer minutes_audio_error_response(const MinutesCommandError& error) {
  MinutesAudioAnswer out;
  out.status = error.code == "MINUTES_INVALID_ARGUMENT" ? 404 : 502;
  out.headers.emplace_back("content-type", "application/json");
  out.body = "{\"code\":";
  base::json::write_string(out.body, error.code);
  out.body += ",\"message\":";
  base::json::write_string(out.body, error.message);
  out.body += '}';
  return out;
}

namespace {

}  // namespace

// The order matters: a malformed URL is refused before any session work, and the token can be
// resolved only once the session is known, since the grant is compared with its identity. A
// successful call also extends the grant.
base::Task<std::expected<MinutesAudioSource, MinutesCommandError>> open_minutes_audio(
    MinutesAudioPlaybackContext& context, std::string_view url) {
  auto target = minutes_audio_request_target(url);
  if (!target) {
    co_return std::unexpected(MinutesCommandError::make("MINUTES_INVALID_ARGUMENT",
                                                        "Minutes audio playback request is invalid"));
  }
  auto ensuring = ensure_minutes_session(context.service.sessions);
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(std::move(session.error()));
  if (!context.tokens || !context.tokens->resolve(target->token, target->meeting_id, *session)) {
    co_return std::unexpected(invalid_token_error());
  }
  // The bearer goes to its own session's backend only: with no session active at this moment the
  // playback fails instead of asking another backend with it.
  auto active = context.service.sessions.sessions.active_session();
  if (!active || active->backend_url != session->backend_url) {
    co_return std::unexpected(
        MinutesCommandError::from(matrix_core::CoreError::other("Minutes Native session is not established")));
  }
  auto service_url = minutes_url(session->backend_url,
                                 fmt::format("native/v1/meetings/{}/audio", target->meeting_id));
  if (!service_url) co_return std::unexpected(MinutesCommandError::from(service_url.error()));
  co_return MinutesAudioSource{std::move(*service_url), session->access_token};
}

// The 30 seconds cover only the wait for the headers. Reading the body and judging the status are
// left to the caller, so a refusal by the backend is still returned as a stream. A range that does
// not pass the check is left out without an error.
base::Task<std::expected<AudioStream, MinutesCommandError>> request_minutes_audio(
    MinutesAudioPlaybackContext& context, const MinutesAudioSource& source, std::optional<std::string> range) {
  base::http::Request request = base::http::Request::get(source.url);
  request.headers.set("authorization", "Bearer " + source.access_token);
  if (auto forwarded = bounded_minutes_audio_range(range)) request.headers.set("range", *forwarded);
  request.max_body_size = kMaxAudioAnswer;
  auto sending = base::timeout(*context.service.sessions.clock, 30s,
                               context.service.send_streaming(std::move(request)));
  auto sent = co_await std::move(sending);
  if (!sent) {
    co_return std::unexpected(
        MinutesCommandError::network("prepare Minutes audio stream headers", "deadline has elapsed"));
  }
  if (!*sent) {
    co_return std::unexpected(
        MinutesCommandError::network("prepare Minutes audio stream", sent->error().message()));
  }
  co_return std::move(**sent);
}

// To be called only for an answer outside 2xx, before any of its body is read. A read error just
// ends the body, and the error is then made from the status and what has arrived. The last chunk
// is kept whole, so the text may run somewhat past 64 KiB.
base::Task<MinutesCommandError> minutes_audio_refusal(AudioStream& stream) {
  std::string body;
  for (;;) {
    auto next = stream.response.next_chunk();
    auto chunk = co_await std::move(next);
    if (!chunk || !*chunk) break;
    body += **chunk;
    // A refusal is a small envelope; its first bytes are enough.
    if (body.size() > 64 * 1024) break;
  }
  co_return MinutesCommandError::from(minutes_response_error(stream.response.status(), body));
}

namespace {

// Holds the context by reference, so the caller must keep it alive until the task is done. The
// audio is gathered completely in memory before the answer is built.
base::Task<std::expected<MinutesAudioAnswer, MinutesCommandError>> serve(
    MinutesAudioPlaybackContext& context, std::string url, std::optional<std::string> range) {
  auto opening = open_minutes_audio(context, url);
  auto source = co_await std::move(opening);
  if (!source) co_return std::unexpected(std::move(source.error()));
  auto requesting = request_minutes_audio(context, *source, std::move(range));
  auto sent = co_await std::move(requesting);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  AudioStream stream = std::move(*sent);
  const int status = stream.response.status();
  base::http::Headers headers = stream.response.headers();
  // Every answer outside 2xx is the service's refusal, a range past the recording's end (416)
  // included: the scheme answers it with the error document.
  if (status < 200 || status > 299) {
    auto refusing = minutes_audio_refusal(stream);
    co_return std::unexpected(co_await std::move(refusing));
  }
  std::string body;
  for (;;) {
    auto next = stream.response.next_chunk();
    auto chunk = co_await std::move(next);
    // A connection that breaks midway fails the whole request, so the player does not get cut-off
    // audio under a successful status.
    if (!chunk) {
      co_return std::unexpected(
          MinutesCommandError::network("read Minutes audio chunk", chunk.error().message()));
    }
    if (!*chunk) break;
    body += **chunk;
  }
  co_return minutes_audio_proxy_response(status, headers, std::move(body));
}

}  // namespace

// Takes its arguments by value, so this coroutine's frame keeps the context alive for the inner
// task that refers to it. Failures come back as an error document rather than as an error value,
// so the caller has an answer to send in either case.
base::Task<MinutesAudioAnswer> serve_minutes_audio_request(MinutesAudioPlaybackContext context,
                                                           std::string url,
                                                           std::optional<std::string> range) {
  auto serving = serve(context, std::move(url), std::move(range));
  auto answer = co_await std::move(serving);
  if (!answer) co_return minutes_audio_error_response(answer.error());
  co_return std::move(*answer);
}

}  // namespace minutes
