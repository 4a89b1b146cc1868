// The platform session, the organisation origin, the platform GETs and the workspace access
// check of the platform client.
#include "matrix_core/platform_api/platform_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/http/client.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/platform_facade/platform_envelope.hpp"
#include "matrix_core/client/platform_facade/platform_profile.hpp"
#include "matrix_core/platform_api/platform_wire.hpp"

namespace matrix_core::platform_api {

using ::matrix_core::client::platform_facade::join_platform_url;
using ::matrix_core::client::platform_facade::normalize_tovra_origin;
using ::matrix_core::client::platform_facade::parse_platform_base;
using ::matrix_core::client::platform_facade::response_header;
using ::matrix_core::client::platform_facade::response_snippet;

namespace {

namespace log = base::log;
constexpr std::string_view kTarget = log::targets::kCore;
// Upper bound for the lifetime of a cached session, equal to one day.
constexpr std::uint64_t kMaxLifetimeSeconds = 86'400;
// Same body that map_file_failure builds for status 413, so a limit reached on this side reads
// like one reported by the platform.
constexpr std::string_view kFileTooLarge = R"({"error":"file_too_large"})";

bool is_success(int status) {
  return status >= 200 && status <= 299;
}

// Clamps before narrowing, because a plain cast would wrap: -1 becomes 0 and 70000 becomes 65535.
std::uint16_t status_number(int status) {
  return static_cast<std::uint16_t>(std::clamp(status, 0, 0xFFFF));
}

// `over` tells a body that was cut from one that ended by itself at exactly the limit; the byte
// count alone is the same for both.
struct CappedBody {
  std::string bytes;
  bool over = false;
};

// Reads the body to its end, or until more than `limit` bytes came (then `over`, with the first
// `limit` bytes kept).
base::Task<std::expected<CappedBody, base::http::HttpError>> read_capped(
    base::http::StreamingResponse& response, std::uint64_t limit) {
  CappedBody out;
  for (;;) {
    auto reading = response.next_chunk();
    auto chunk = co_await std::move(reading);
    // A failure in the middle of the body drops the bytes read so far; callers get the error and
    // no partial text.
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    // A successful read without a chunk marks the end of the body.
    if (!*chunk) co_return out;
    const std::string& piece = **chunk;
    // With a limit of 10 and 8 bytes held, a piece of 5 makes 13, so 2 bytes are taken and `over`
    // is set. A body of exactly 10 bytes passes. The subtraction cannot wrap, since the bytes held
    // never exceed the limit.
    if (out.bytes.size() + piece.size() > limit) {
      out.bytes.append(piece, 0, static_cast<std::size_t>(limit - out.bytes.size()));
      out.over = true;
      co_return out;
    }
    out.bytes += piece;
  }
}

// Carries no status, even when the answer had one: an error answer whose body breaks off while it
// is read reaches the caller as a failure without a status.
PlatformApiFailure read_failure(const base::http::HttpError& error) {
  return PlatformApiFailure{.message = "read platform API response: " + error.message(),
                            .status = std::nullopt};
}

// The token travels in a header and not in the address, which matters because the address is
// written to the log and into failure messages.
base::http::Request platform_request(const std::string& url, const PlatformAccess& access) {
  base::http::Request request = base::http::Request::get(url);
  request.headers.set("Authorization", "Bearer " + access.session.access_token);
  return request;
}

// Fails only when no answer came at all. An answer with an error status counts as success here, so
// callers must test the status themselves before they use the body.
base::Task<PlatformResult<base::http::StreamingResponse>> send_platform_request(
    base::http::Client& http, base::http::Request request, const std::string& url) {
  auto sending = http.send_streaming(std::move(request));
  auto response = co_await std::move(sending);
  if (!response) {
    std::string message = "platform API request failed: " + response.error().message();
    log::warn(kTarget, message, {{"url", url}});
    co_return std::unexpected(PlatformApiFailure{.message = message, .status = std::nullopt});
  }
  co_return std::move(*response);
}

// The failure of an answer outside 200-299: its body (up to `limit` bytes) in the message.
base::Task<PlatformApiFailure> error_status_failure(base::http::StreamingResponse& response,
                                                    const std::string& url, std::uint64_t limit) {
  auto reading = read_capped(response, limit);
  auto body = co_await std::move(reading);
  if (!body) co_return read_failure(body.error());
  // The byte limit can cut a character in half, so the text is made valid UTF-8 before it goes
  // into a message.
  std::string text = base::text::to_valid_utf8(body->bytes);
  if (body->over) text += "…";
  // The log gets the shortened snippet, while the failure message below keeps the whole text up to
  // the limit.
  log::warn(kTarget, "platform API request returned an error status",
            {{"url", url}, {"status", response.status()}, {"body", response_snippet(text)}});
  co_return PlatformApiFailure{.message = fmt::format("GET {} -> {}", url, text),
                               .status = status_number(response.status())};
}

// The body length the answer announces. A compressed body announces its encoded length, which
// says nothing about the decoded bytes the limit is about.
std::optional<std::uint64_t> announced_length(const base::http::Headers& headers) {
  // For example, a gzip body that announces 2000 bytes may unpack to far more, so no length is
  // reported and the count kept by read_capped decides.
  if (auto encoding = headers.get("Content-Encoding"); encoding && *encoding != "identity") {
    return std::nullopt;
  }
  auto value = headers.get("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  // The whole value has to be one number that fits: an empty value, "12a" or an overflowing number
  // counts as no announcement, not as an error.
  if (ec != std::errc{} || end != value->data() + value->size()) return std::nullopt;
  return length;
}

// Every failure before an answer reads "platform token request: {}" around the display text of
// the failed step's own error: that step's error already names the request when sending failed,
// and names the read or the refresh when those failed.
CoreError exchange_send_failure(const AuthedSendError& failure) {
  using K = AuthedSendError::Kind;
  std::string cause;
  switch (failure.kind) {
    case K::NoAccessToken:
      cause = CoreError::not_logged_in().display();
      break;
    case K::Unreachable:
      cause = CoreError::matrix("platform token request: " + failure.cause).display();
      break;
    case K::ReadFailed:
      cause = CoreError::matrix("read authenticated response: " + failure.cause).display();
      break;
    case K::RefreshRejected:
    case K::RefreshUnreachable:
    case K::RefreshFailed:
      cause = CoreError::matrix("refresh Matrix authentication: " + failure.cause).display();
      break;
  }
  return CoreError::matrix("platform token request: " + cause);
}

PlatformApiFailure file_too_large() {
  return PlatformApiFailure{.message = std::string(kFileTooLarge), .status = 413};
}

// The status field is left out of the log entry when the failure has none, so that no made-up
// number appears there.
void warn_with_status(std::string_view message, std::string_view key, const std::string& value,
                      const PlatformApiFailure& failure) {
  if (failure.status) {
    log::warn(kTarget, message,
              {{key, value}, {"status", *failure.status}, {"message", failure.message}});
  } else {
    log::warn(kTarget, message, {{key, value}, {"message", failure.message}});
  }
}

}  // namespace

// The status goes in front in brackets: status 404 with message "gone" reads "[404] gone".
CoreError to_core_error(const PlatformApiFailure& failure) {
  if (failure.status)
    return CoreError::matrix(fmt::format("[{}] {}", *failure.status, failure.message));
  return CoreError::matrix(failure.message);
}

// Only the address of `http` is kept, so the HTTP client must outlive this object and the tasks it
// starts. The session store is shared ownership.
PlatformClient::PlatformClient(ActiveClientSource active_client, base::http::Client& http,
                               std::shared_ptr<platform_auth::PlatformSessionStore> store,
                               PlatformClientOptions options)
    : active_client_(std::move(active_client)),
      http_(&http),
      store_(std::move(store)),
      options_(options) {}

// Gets the session first, then the base address for the requests. Only kTovra needs the second
// step, and tovra_api_origin falls back to the session's own base when its lookup fails, so a
// failed lookup does not make this call fail.
base::Task<CoreResult<PlatformAccess>> PlatformClient::platform_access(std::string platform,
                                                                       bool force_refresh) const {
  auto getting = platform_session(platform, force_refresh);
  auto session = co_await std::move(getting);
  if (!session) co_return std::unexpected(std::move(session.error()));
  // Copied, because the session is moved into the result below and must keep its own base there.
  base::url::Url api_base = session->api_base;
  if (platform == kTovra) {
    auto looking = tovra_api_origin(*session);
    api_base = co_await std::move(looking);
  }
  co_return PlatformAccess{.session = std::move(*session), .api_base = std::move(api_base)};
}

// Looks in the store, then waits for the exchange lock, looks again and only then asks for a new
// token. Several callers that find the store empty at the same moment thus cause one exchange,
// provided it succeeds. Sessions are kept by client generation and platform, so a session made for
// one generation is not handed to another.
base::Task<CoreResult<platform_auth::PlatformSession>> PlatformClient::platform_session(
    std::string platform, bool force_refresh) const {
  auto taking = active_client_();
  auto active = co_await std::move(taking);
  if (!active) co_return std::unexpected(std::move(active.error()));
  // A forced refresh skips both looks into the store, since the token held there may be the very
  // one that was rejected. Forced callers that wait for each other therefore each make their own
  // exchange.
  if (!force_refresh) {
    if (auto cached = store_->get(active->generation, platform)) {
      log::debug(kTarget, "platform session cache hit",
                 {{"platform", platform}, {"generation", active->generation}});
      co_return std::move(*cached);
    }
  }
  auto locking = store_->exchange_lock().lock();
  // The guard lives in the coroutine until it returns, so the lock also covers the exchange and
  // the storing of its result. The store has one such lock for its platforms, so an exchange for
  // one holds up an exchange for another.
  auto guard = co_await std::move(locking);
  // A caller that waited for another exchange takes its result.
  if (!force_refresh) {
    if (auto cached = store_->get(active->generation, platform)) co_return std::move(*cached);
  }
  // Uses the client handle taken before the wait, so the result is stored under the generation
  // this call began with, even if the active client has changed meanwhile.
  auto fetching = fetch_platform_session(std::move(*active), platform, force_refresh);
  co_return co_await std::move(fetching);
}

// Makes the exchange and stores the session. The caller must hold the exchange lock, as this
// method does not take it. Every failure returns before the store is touched, so a session already
// stored stays as it was.
base::Task<CoreResult<platform_auth::PlatformSession>> PlatformClient::fetch_platform_session(
    ActiveClientHandle active, std::string platform, bool force_refresh) const {
  auto request = AuthedCustomRequest::create("POST", {"kelvane", "v1", "platform-user-token"});
  if (!request) co_return std::unexpected(std::move(request.error()));
  auto body = base::json::Value::object({{"force_refresh", base::json::Value(force_refresh)},
                                         {"platform", base::json::Value(platform)}});
  // The answer is bounded in both size and time, because other callers wait on the lock while it
  // is under way.
  auto sending = send_with_reauth(active.client, std::move(*request).with_json_body(body),
                                  options_.max_exchange_answer, options_.exchange_timeout);
  auto answered = co_await std::move(sending);
  if (!answered) co_return std::unexpected(exchange_send_failure(answered.error()));
  // An answer came but refused the exchange. Its full text goes into the error behind the status,
  // and the log gets the snippet.
  if (!is_success(answered->status)) {
    std::string text = base::text::to_valid_utf8(answered->body);
    log::warn(kTarget, "platform token exchange failed",
              {{"status", answered->status},
               {"platform", platform},
               {"force_refresh", force_refresh},
               {"body", response_snippet(text)}});
    co_return std::unexpected(CoreError::matrix(fmt::format("[{}] {}", answered->status, text)));
  }
  auto wire = base::json::read<PlatformTokenWire>(answered->body);
  if (!wire) {
    co_return std::unexpected(
        CoreError::matrix("invalid platform token response: " + wire.error().message));
  }
  // The base is checked before anything is stored: it decides where the token will be sent. The
  // parsed form also ends in "/", which join_platform_url relies on.
  auto api_base = parse_platform_base(wire->api_base_url);
  if (!api_base) co_return std::unexpected(std::move(api_base.error()));
  // A lifetime of zero would store a session that is expired from the start, so it is reported as
  // an error.
  if (wire->expires_in == 0) {
    co_return std::unexpected(CoreError::matrix("platform token response has no lifetime"));
  }
  // An announced 3600 stays 3600, while 200000 becomes 86400. Cutting it before the addition below
  // also keeps a huge number from overflowing the expiry time.
  std::uint64_t lifetime = std::min(wire->expires_in, kMaxLifetimeSeconds);
  // Logged before the session is built, because the organization id and the base are moved out of
  // their variables there. The lifetime shown is the announced one, before the cut.
  log::info(kTarget, "platform session resolved",
            {{"platform", platform},
             {"organization_id", wire->organization_id},
             {"base_url", api_base->href()},
             {"expires_in", wire->expires_in},
             {"force_refresh", force_refresh}});
  // The expiry is on the monotonic clock, so setting the system time does not lengthen or shorten
  // a session.
  platform_auth::PlatformSession session{
      .access_token = std::move(wire->access_token),
      .api_base = std::move(*api_base),
      .organization_id = std::move(wire->organization_id),
      .expiry = store_->clock().monotonic_now() + std::chrono::seconds(lifetime),
      .generation = active.generation,
  };
  // Stored while the caller still holds the lock, so that the next one in line finds it on its
  // second look.
  store_->put(active.generation, platform, session);
  co_return session;
}

// Only drops the stored sessions and logs; it sends nothing itself. The caller has to ask for
// access again and repeat its request.
void PlatformClient::note_rejected_token(const std::string& platform,
                                         const PlatformApiFailure& failure) const {
  log::warn(kTarget, "platform API rejected the token; refreshing once",
            {{"platform", platform}, {"message", failure.message}});
  store_->invalidate_platform(platform);
}

// The message names the address and the parse error but leaves out the body, of which a snippet
// goes to the log.
PlatformApiFailure PlatformClient::invalid_json(const std::string& url, const std::string& text,
                                                const base::json::Error& error) {
  log::warn(kTarget, fmt::format("platform API returned invalid JSON: {}", error.message),
            {{"url", url}, {"body", response_snippet(text)}});
  return PlatformApiFailure{
      .message = fmt::format("invalid platform API response from {}: {}", url, error.message),
      .status = std::nullopt};
}

// Takes its arguments by reference, so the caller must keep them alive until the task has
// finished. Callers that are coroutines with by-value parameters do this by awaiting it in their
// own frame.
base::Task<PlatformResult<PlatformClient::TextAnswer>> PlatformClient::platform_get_text(
    const PlatformAccess& access, const std::string& path, const QueryPairs& query) const {
  auto url = join_platform_url(access.api_base, path, query);
  if (!url)
    co_return std::unexpected(PlatformApiFailure{.message = url.error(), .status = std::nullopt});
  auto sending = send_platform_request(*http_, platform_request(*url, access), *url);
  auto response = co_await std::move(sending);
  if (!response) co_return std::unexpected(std::move(response.error()));
  // An error body is read under its own limit, separate from the one for a good answer.
  if (!is_success(response->status())) {
    auto failing = error_status_failure(*response, *url, options_.max_error_body);
    co_return std::unexpected(co_await std::move(failing));
  }
  TextAnswer answer{.url = *url, .text = {}};
  auto reading = read_capped(*response, options_.max_json_answer);
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(read_failure(body.error()));
  // A cut JSON text could not be parsed, so it is refused here with a clear reason. The failure
  // has no status, unlike the 413 that platform_get_response reports for a large file.
  if (body->over) {
    co_return std::unexpected(PlatformApiFailure{
        .message = fmt::format("read platform API response: the answer is larger than {} bytes",
                               options_.max_json_answer),
        .status = std::nullopt});
  }
  // Invalid bytes are repaired before the text is returned, so JSON readers get valid UTF-8.
  answer.text = base::text::to_valid_utf8(body->bytes);
  log::debug(kTarget, "platform API request completed",
             {{"url", *url}, {"status", response->status()}});
  co_return answer;
}

// Holds its parameters by value so that they live as long as the inner task that refers to them.
// The body is read to its end and dropped, so one above the JSON limit still makes the call fail.
base::Task<PlatformResult<void>> PlatformClient::platform_get_no_content(PlatformAccess access,
                                                                         std::string path,
                                                                         QueryPairs query) const {
  auto getting = platform_get_text(access, path, query);
  auto answer = co_await std::move(getting);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return PlatformResult<void>{};
}

// Returns the body as raw bytes, with no UTF-8 repair, since it may be a picture or an archive.
// The time limit is rounded up to whole milliseconds: 1.5 ms becomes 2 ms, and zero or less
// becomes 1 ms.
base::Task<PlatformResult<PlatformRawResponse>> PlatformClient::platform_get_response(
    PlatformAccess access, std::string path, QueryPairs query, std::chrono::nanoseconds time_limit,
    std::optional<std::uint64_t> byte_limit) const {
  auto url = join_platform_url(access.api_base, path, query);
  if (!url)
    co_return std::unexpected(PlatformApiFailure{.message = url.error(), .status = std::nullopt});
  base::http::Request request = platform_request(*url, access);
  // Zero would mean "no limit" to the HTTP client; the shortest limit it knows is 1 ms.
  request.timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(time_limit),
                             std::chrono::milliseconds(1));
  auto sending = send_platform_request(*http_, std::move(request), *url);
  auto response = co_await std::move(sending);
  if (!response) co_return std::unexpected(std::move(response.error()));
  // A header that is missing or malformed is simply empty in the result; it does not fail the
  // request.
  PlatformRawResponse raw{.content_type = response_header(response->headers(), "content-type"),
                          .file_version = response_header(response->headers(), "x-file-version"),
                          .body = {}};
  if (!is_success(response->status())) {
    auto failing = error_status_failure(*response, *url, options_.max_error_body);
    co_return std::unexpected(co_await std::move(failing));
  }
  // The caller's limit replaces the configured one, whether it is smaller or larger.
  std::uint64_t limit = byte_limit.value_or(options_.max_raw_answer);
  // Refuses a file that announces too great a length before any of its body is read. The
  // announcement can be missing or wrong, so the bytes are counted again while reading.
  if (auto length = announced_length(response->headers()); length && *length > limit) {
    log::warn(kTarget, "platform API response exceeds the file size limit",
              {{"url", *url}, {"length", *length}, {"limit", limit}});
    co_return std::unexpected(file_too_large());
  }
  auto reading = read_capped(*response, limit);
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(read_failure(body.error()));
  if (body->over) {
    log::warn(kTarget, "platform API response exceeds the file size limit",
              {{"url", *url}, {"limit", limit}});
    co_return std::unexpected(file_too_large());
  }
  raw.body = std::move(body->bytes);
  log::debug(kTarget, "platform API request completed",
             {{"url", *url}, {"status", response->status()}});
  co_return raw;
}

// Finds the origin of the session's organization, or the session's own base when there is none to
// use. It has no failure result, so callers cannot tell the fallback from a real origin except by
// its address.
base::Task<base::url::Url> PlatformClient::tovra_api_origin(
    platform_auth::PlatformSession session) const {
  // The stored entry has two levels. No entry means nobody has looked yet; an entry without an
  // origin means a lookup settled on the default, which gives the session's base with no new
  // request.
  auto cached = [&]() -> std::optional<base::url::Url> {
    auto entry = store_->get_tovra_origin(session.generation, session.organization_id);
    if (!entry) return std::nullopt;
    return entry->value_or(session.api_base);
  };
  if (auto origin = cached()) co_return std::move(*origin);
  auto locking = store_->origin_lock().lock();
  auto guard = co_await std::move(locking);
  // Another caller may have finished the lookup while this one waited for the lock.
  if (auto origin = cached()) co_return std::move(*origin);

  using client::platform_facade::PlatformEnvelope;
  // The lookup goes to the session's own base, as the organization's origin is what it is trying
  // to find. Asking platform_access for it would come back to this method and wait for the lock
  // held here.
  PlatformAccess own{.session = session, .api_base = session.api_base};
  auto getting = platform_get_json<PlatformEnvelope<CurrentOrganization>>(
      std::move(own), "api/v1/users/me/current-organization", {});
  auto answer = co_await std::move(getting);
  const std::string& organization = session.organization_id;
  if (!answer) {
    // A 401 concerns the token and says nothing about the organization, so this result is not
    // stored. A later call with a fresh token looks again.
    if (answer.error().status == std::optional<std::uint16_t>(401)) {
      log::warn(kTarget, "tovra organization origin lookup was rejected; using the default base",
                {{"organization_id", organization}});
      co_return session.api_base;
    }
    warn_with_status("tovra organization origin lookup failed; using the default base",
                     "organization_id", organization, answer.error());
    // Other failures are stored as "no origin", so that each later access of this generation and
    // organization does not repeat a failing request.
    store_->put_tovra_origin(session.generation, organization, std::nullopt);
    co_return session.api_base;
  }
  auto current = client::platform_facade::into_inner(std::move(*answer));
  // A missing domain, and one that normalize_tovra_origin refuses, such as a domain with a path,
  // both fall through to the default below.
  if (current.domain) {
    if (auto origin = normalize_tovra_origin(*current.domain)) {
      log::info(kTarget, "tovra organization origin resolved",
                {{"organization_id", organization}, {"origin", origin->href()}});
      // Stored before the origin is moved into the result on the next line.
      store_->put_tovra_origin(session.generation, organization, origin);
      co_return std::move(*origin);
    }
  }
  log::warn(
      kTarget, "tovra organization origin unavailable; using the default base",
      {{"organization_id", organization},
       {"domain", current.domain ? std::string_view(*current.domain) : std::string_view("(none)")},
       {"fallback", session.api_base.href()}});
  store_->put_tovra_origin(session.generation, organization, std::nullopt);
  co_return session.api_base;
}

// Answers from the store or asks for the profile once. A failure gives no id and is not stored, so
// the next call tries again; callers must manage without the id.
base::Task<std::optional<std::string>> PlatformClient::platform_user_id(
    std::string platform, PlatformAccess access) const {
  // Read now, because `access` is moved into the request below while the generation is still
  // needed for storing.
  std::uint64_t generation = access.session.generation;
  if (auto cached = store_->get_platform_user_id(generation, platform)) co_return cached;
  auto getting = platform_get_json<client::platform_facade::PlatformProfileEnvelope>(
      std::move(access), "api/v1/profile", {});
  auto answer = co_await std::move(getting);
  if (!answer) {
    log::warn(kTarget, "platform profile lookup failed; omitting caller-derived flags",
              {{"platform", platform}, {"message", answer.error().message}});
    co_return std::nullopt;
  }
  // The id must be stored before it is moved into the result.
  store_->put_platform_user_id(generation, platform, answer->data.id);
  co_return std::move(answer->data.id);
}

// Asks for the workspace and takes a successful answer as proof of access. Success is remembered
// for the generation and workspace, so later calls send nothing; a refusal is not remembered, so
// access granted later is noticed on the next call.
base::Task<PlatformResult<void>> PlatformClient::ensure_platform_workspace_access(
    PlatformAccess access, std::string workspace_id) const {
  // Taken before `access` is moved into the check, since it is needed again to remember the
  // result.
  std::uint64_t generation = access.session.generation;
  if (store_->workspace_was_accessed(generation, workspace_id)) co_return PlatformResult<void>{};
  log::info(kTarget, "verifying platform workspace access",
            {{"workspace_id", workspace_id},
             {"generation", generation},
             {"base_url", access.api_base.href()}});
  auto checking = platform_get_no_content(std::move(access),
                                          "api/v1/workspaces/" + path_segment(workspace_id), {});
  auto checked = co_await std::move(checking);
  if (!checked) {
    warn_with_status("platform workspace access check failed", "workspace_id", workspace_id,
                     checked.error());
    // The failure is passed on unchanged, so the caller can still act on its status.
    co_return std::unexpected(std::move(checked.error()));
  }
  store_->remember_workspace_access(generation, workspace_id);
  co_return PlatformResult<void>{};
}

}  // namespace matrix_core::platform_api
