/*
 * Sends the client's HTTP requests to one homeserver and keeps the session whose access token they
 * carry. A request passes through send or send_outgoing, then a single attempt (send_once or
 * send_outgoing_once), then deliver, which turns transport failures and statuses outside 200 to
 * 299 into an Error. A 401 with M_UNKNOWN_TOKEN leads to a token refresh under refresh_lock_ and
 * one more attempt. mu_ guards the session, hooks, refresher, clock and cached versions; it is
 * held just long enough to copy or replace them, not across a request or a hook call.
 */
#include "mxc/api/api.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "base/runtime/mpsc.hpp"
#include "base/runtime/time.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/percent_encoding.hpp"

namespace mxc::api {
namespace {

constexpr std::string_view kLog = "mxc::client::api";

Error from_http_error(const base::http::HttpError& e) {
  // A request the HTTP client refuses to send (an address that is not http or https, a bad
  // header) never reached the network: it fails the same way every time it is tried again.
  const ErrorKind kind = e.kind == base::http::HttpErrorKind::InvalidRequest
                             ? ErrorKind::InvalidInput
                             : ErrorKind::Transport;
  Error out = Error::make(kind, e.what);
  switch (e.kind) {
    case base::http::HttpErrorKind::Timeout:
      out.transport = TransportKind::Timeout;
      break;
    case base::http::HttpErrorKind::Connect:
      out.transport = TransportKind::Connect;
      break;
    case base::http::HttpErrorKind::Tls:
      out.transport = TransportKind::Tls;
      break;
    case base::http::HttpErrorKind::BodyTooLarge:
      out.transport = TransportKind::BodyTooLarge;
      break;
    case base::http::HttpErrorKind::Cancelled:
      out.transport = TransportKind::Cancelled;
      break;
    default:
      out.transport = TransportKind::Other;
      break;
  }
  // The transport's causes become the chain under "what failed".
  std::shared_ptr<const Error> chain;
  // Built from the last cause to the first, since each link holds the one after it: causes {"a",
  // "b"} give out -> a -> b. Without causes the chain stays null. Each link repeats the kind and
  // transport of the outer error.
  for (auto it = e.causes.rbegin(); it != e.causes.rend(); ++it) {
    Error c = Error::make(kind, *it);
    c.transport = out.transport;
    c.cause = chain;
    chain = std::make_shared<const Error>(std::move(c));
  }
  out.cause = chain;
  return out;
}

// A homeserver may answer slowly or never: every request has a connect and a total time-out,
// whatever the options say.
base::http::ClientOptions bounded(base::http::ClientOptions o) {
  using std::chrono::milliseconds;
  // Zero and negative values count as unset and become 30 and 60 seconds; positive ones are kept.
  if (o.connect_timeout <= milliseconds::zero()) o.connect_timeout = milliseconds(30'000);
  if (o.timeout <= milliseconds::zero()) o.timeout = milliseconds(60'000);
  return o;
}

}  // namespace

Error transport_error(const base::http::HttpError& e) {
  return from_http_error(e);
}

// True when some listed "v1.N" has N >= minor, so a server that lists just "v1.11" supports 3 as
// well. N is compared as a number, not as text, where "11" would sort before "3". Entries with
// another prefix, such as "r0.6.1", and those without a number after the dot are passed over.
bool Versions::supports(int minor) const {
  for (const auto& v : versions) {
    if (!v.starts_with("v1.")) continue;
    int m = 0;
    auto s = std::string_view(v).substr(3);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), m);
    if (ec == std::errc{} && m >= minor) return true;
  }
  return false;
}

// The feature counts only when the server lists it with the value true; one listed as false is the
// same as one not listed.
bool Versions::supports(int minor, std::string_view unstable_feature) const {
  if (supports(minor)) return true;
  auto it = unstable_features.find(std::string(unstable_feature));
  return it != unstable_features.end() && it->second;
}

std::string segment(std::string_view s) {
  return base::url::percent_encode(s, base::url::kComponentSet);
}

// The result can be appended to a path as it is: a=1 and b=2 give "?a=1&b=2", and no pairs give an
// empty string, without a lone '?'.
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  // The serializer puts the '&' between pairs itself.
  std::string pairs_text;
  for (const auto& [k, v] : pairs) base::url::form_urlencoded_append(pairs_text, k, v);
  return pairs_text.empty() ? std::string() : "?" + pairs_text;
}

// Accepts printable ASCII without the space, from '!' to '~'. Bytes from 0x80 up fail whether char
// is signed (they are negative, so below 0x20) or unsigned (they are above 0x7f).
bool is_sendable_token(std::string_view token, std::size_t max) {
  if (token.empty() || token.size() > max) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

Api::Api(asio::any_io_executor executor, std::string homeserver_url,
         base::http::ClientOptions options)
    : homeserver_(std::move(homeserver_url)),
      http_(std::make_unique<base::http::Client>(executor, bounded(std::move(options)))),
      changes_(base::broadcast::channel<SessionChange>(32).first) {
  while (!homeserver_.empty() && homeserver_.back() == '/') homeserver_.pop_back();
}

Api::~Api() = default;

// Returns a copy, so a coroutine can go on using it across a suspension while another caller
// replaces the session.
std::optional<Session> Api::session() const {
  std::lock_guard lock(mu_);
  return session_;
}

// Changes the session in memory only: the save hook is not called and no SessionChange is sent. A
// request already under way keeps the token it copied.
void Api::set_session(std::optional<Session> session) {
  std::lock_guard lock(mu_);
  session_ = std::move(session);
}

void Api::set_session_hooks(SessionHooks hooks) {
  std::lock_guard lock(mu_);
  hooks_ = std::move(hooks);
}

base::broadcast::Receiver<SessionChange> Api::subscribe_session_changes() const {
  return changes_.subscribe();
}

// The answer's text is not used; the error carries the parser's message alone.
Error Api::bad_answer(std::string_view, const base::json::Error& e) {
  return Error::wrap(ErrorKind::Deserialization, "the server's answer could not be read",
                     Error::make(ErrorKind::Deserialization, e.message));
}

// Asks the server until one answer succeeds, then serves the cached copy. A failure is not cached,
// so the next call asks again. mu_ is released during the request, so calls that overlap before
// the first answer may each send one; the last to finish sets the cache.
base::Task<std::expected<Versions, Error>> Api::versions() {
  {
    std::lock_guard lock(mu_);
    if (versions_) co_return *versions_;
  }
  auto v = co_await call<Versions>("GET", "/_matrix/client/versions", std::nullopt,
                                   RequestOptions::auth());
  if (!v) co_return std::unexpected(std::move(v.error()));
  std::lock_guard lock(mu_);
  versions_ = *v;
  co_return *v;
}

// One attempt, with no refresh of the token. The parameters are references, so the caller must
// keep the arguments alive until the task ends; send and refresh do so by awaiting it at once.
base::Task<std::expected<base::http::Response, Error>> Api::send_once(
    const std::string& method, const std::string& path, const std::optional<std::string>& body,
    const RequestOptions& options, const std::optional<std::string>& token) {
  base::http::Request req;
  req.method = method;
  req.url = homeserver_ + path;
  if (body) {
    // An empty body is no body (a POST or PUT still says "Content-Length: 0"); an empty content
    // type sends the body without a type of its own.
    if (!body->empty()) req.body = *body;
    if (!options.content_type.empty()) {
      req.headers.set("Content-Type", std::string(options.content_type));
    }
  } else if (method == "POST" || method == "PUT") {
    // An absent body differs from an empty one: a POST or PUT without a body sends an empty JSON
    // object, while an empty string sends nothing.
    req.body = std::string("{}");
    req.headers.set("Content-Type", "application/json");
  }
  if (token) req.headers.set("Authorization", "Bearer " + *token);
  // A zero or negative time-out is not put on the request, yet any time-out given, zero included,
  // turns the stall watch off below.
  if (options.timeout && *options.timeout > std::chrono::milliseconds::zero()) {
    req.timeout = options.timeout;
  }
  req.max_body_size =
      options.max_body_size.value_or(0) == 0 ? limits::kDefaultBody : *options.max_body_size;
  // A 3xx therefore comes back as the response and deliver reports it as an error; the request,
  // with its token, is not repeated at the address the redirect names.
  req.follow_redirects = false;
  if (options.upload_progress) req.upload_progress = *options.upload_progress;
  req.idempotent = options.idempotent;
  // A long poll and an upload take their time; anything else should be answered at once.
  bool watch = !options.timeout && !options.upload_progress;
  auto delivering = deliver(std::move(req), watch);
  co_return co_await std::move(delivering);
}

base::Task<std::expected<base::http::Response, Error>> Api::deliver(base::http::Request req,
                                                                    bool watch) {
  // Taken before the request is moved away; it names the request in the error for a bad status.
  std::string what = fmt::format("{} {}", req.method, base::http::redact_url(req.url));
  auto sending = watch ? watched(std::move(req)) : http_->send(std::move(req));
  auto r = co_await std::move(sending);
  if (!r) co_return std::unexpected(from_http_error(r.error()));
  // A redirect or an informational status is no answer to the request either.
  if (r->status < 200 || r->status >= 300) {
    auto retry_after = r->headers.get("Retry-After");
    Error e = Error::from_http_status(what, r->status, std::move(r->body));
    // The header (in seconds) stands in for the older retry_after_ms of the body, capped as
    // that one is.
    unsigned seconds = 0;
    // "120" gives two minutes and "7200" is cut to one hour. A date, a negative number or a value
    // too large for unsigned does not parse and leaves retry_after unset. A value already in the
    // error wins over the header.
    if (!e.retry_after && retry_after &&
        std::from_chars(retry_after->data(), retry_after->data() + retry_after->size(), seconds)
                .ec == std::errc{}) {
      e.retry_after =
          std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), std::chrono::hours(1));
    }
    co_return std::unexpected(std::move(e));
  }
  co_return std::move(*r);
}

// The counterpart of send_once for a request that a builder makes. The builder runs anew for each
// attempt and gets the token in its context, so a retry is built with the new token; no
// Authorization header is set here.
base::Task<std::expected<base::http::Response, Error>> Api::send_outgoing_once(
    const OutgoingBuilder& build, const RequestOptions& options,
    const std::optional<std::string>& token) {
  OutgoingContext context{.base_url = homeserver_, .access_token = std::nullopt};
  if (token) context.access_token = *token;
  auto built = build(context);
  if (!built) {
    co_return std::unexpected(
        Error::wrap(ErrorKind::InvalidInput, "build request", std::move(built.error())));
  }
  base::http::Request req = std::move(*built);
  if (options.timeout && *options.timeout > std::chrono::milliseconds::zero()) {
    req.timeout = options.timeout;
  }
  req.max_body_size =
      options.max_body_size.value_or(0) == 0 ? limits::kDefaultBody : *options.max_body_size;
  req.follow_redirects = false;
  if (options.upload_progress) req.upload_progress = *options.upload_progress;
  // A request that knows it may go twice (a read sent by POST) keeps saying so.
  if (options.idempotent) req.idempotent = options.idempotent;
  bool watch = !options.timeout && !options.upload_progress;
  auto delivering = deliver(std::move(req), watch);
  co_return co_await std::move(delivering);
}

// Without a session the request still goes to the builder, with no token, where send would fail
// with NotLoggedIn. At most two attempts are made: whatever the second returns, even another 401,
// is the result.
base::Task<std::expected<base::http::Response, Error>> Api::send_outgoing(OutgoingBuilder build,
                                                                          RequestOptions options) {
  std::optional<std::string> token;
  if (auto s = session()) token = s->access_token;
  auto r = co_await send_outgoing_once(build, options, token);
  if (r || !token || r.error().status != 401 || r.error().errcode != "M_UNKNOWN_TOKEN") {
    co_return r;
  }
  // Sent before the refresh is tried, so subscribers hear of the refused token even when the
  // refresh then succeeds.
  changes_.send(UnknownToken{r.error().soft_logout});
  auto refreshed = co_await refresh_after_unknown_token(*token);
  if (!refreshed) co_return std::unexpected(std::move(refreshed.error()));
  if (auto s = session()) token = s->access_token;
  co_return co_await send_outgoing_once(build, options, token);
}

// Refuses control characters other than tab, among them the CR and LF that would end the header
// line. The cast matters: with a signed char, bytes from 0x80 up would be negative and refused as
// control characters, while here they pass. An empty value is valid.
bool is_valid_header_value(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

Error missing_access_token() {
  return Error::make(ErrorKind::NotLoggedIn, "the request needs an access token and there is none");
}

Error invalid_header_value(std::string_view header) {
  return Error::make(ErrorKind::InvalidInput, fmt::format("invalid value for header {}", header));
}

void Api::set_stall_hook(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  stall_hook_ = std::move(hook);
}

// Only the address is kept, so the clock must outlive its use by this object and by the requests
// being watched.
void Api::set_clock(base::Clock& clock) {
  std::lock_guard lock(mu_);
  clock_ = &clock;
}

base::Task<std::expected<base::http::Response, base::http::HttpError>> Api::watched(
    base::http::Request req) {
  std::function<void()> hook;
  base::Clock* clock = nullptr;
  {
    // Copied so that the hook runs without mu_ and may call back into this object. A hook or clock
    // set later affects later requests.
    std::lock_guard lock(mu_);
    hook = stall_hook_;
    clock = clock_;
  }
  if (!hook) {
    auto sending = http_->send(std::move(req));
    co_return co_await std::move(sending);
  }
  auto sending = http_->send(std::move(req));
  // Tells once that no answer came in time, then waits with the request: the answer (or the
  // request's own time-out) ends the race.
  auto watch = [](base::Clock* clock, std::function<void()> hook) -> base::Task<void> {
    // The clock and hook arrive as parameters, not captures: the lambda object is gone once the
    // statement ends, while the coroutine's frame keeps its own parameters.
    co_await clock->sleep_for(kStallAfter);
    hook();
    // Nothing is ever sent here: this waits until the request's end cancels it.
    auto [never, waiting] = base::mpsc::channel<int>(1);
    (void)co_await waiting.recv();
  }(clock, std::move(hook));
  auto raced = base::race(std::move(sending), std::move(watch));
  auto winner = co_await std::move(raced);
  if (winner.index() == 0) co_return std::move(std::get<0>(winner));
  // Reached only when the watching task ends before the request does.
  base::http::HttpError given_up;
  given_up.what = "the request got no answer";
  co_return std::unexpected(std::move(given_up));
}

// The arguments are taken by value because send_once refers to them and may run twice: the same
// body must still be there for the attempt after a refresh.
base::Task<std::expected<base::http::Response, Error>> Api::send(std::string method,
                                                                 std::string path,
                                                                 std::optional<std::string> body,
                                                                 RequestOptions options) {
  std::optional<std::string> token;
  if (options.authenticated) {
    auto s = session();
    if (!s) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
    token = s->access_token;
  }
  auto r = co_await send_once(method, path, body, options, token);
  // A request sent without authentication has no token to renew, so its 401 is returned as it is.
  if (r || !options.authenticated || r.error().status != 401 ||
      r.error().errcode != "M_UNKNOWN_TOKEN") {
    co_return r;
  }
  changes_.send(UnknownToken{r.error().soft_logout});
  auto refreshed = co_await refresh_after_unknown_token(*token);
  if (!refreshed) co_return std::unexpected(std::move(refreshed.error()));
  token = session()->access_token;
  co_return co_await send_once(method, path, body, options, token);
}

base::Task<std::expected<void, Error>> Api::refresh_after_unknown_token(std::string used_token) {
  // One refresh at a time; a request that failed with a token already replaced just retries.
  auto guard = co_await refresh_lock_.lock();
  auto s = session();
  // Say two requests fail with token t1. The first takes the lock and refreshes to t2; the second
  // then gets the lock, finds t2 in place of t1 and returns at once to retry. Without this
  // comparison it would refresh a second time.
  if (s && s->access_token != used_token) co_return std::expected<void, Error>{};
  SessionHooks hooks;
  {
    std::lock_guard lock(mu_);
    hooks = hooks_;
  }
  // The hook may supply a session whose token has already been replaced; it is adopted without a
  // request, a save or a TokensRefreshed. A failed or empty result, or one with the refused token,
  // falls through to the refresh.
  if (hooks.reload) {
    auto reloaded = hooks.reload();
    if (reloaded && *reloaded && (*reloaded)->access_token != used_token) {
      set_session(**reloaded);
      co_return std::expected<void, Error>{};
    }
  }
  // refresh() does not take refresh_lock_ itself; the guard above is held until it finishes.
  auto r = co_await refresh();
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

namespace {
struct RefreshResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in_ms;
};
}  // namespace
}  // namespace mxc::api

// The specialization belongs to base::json, so mxc::api is closed before it and reopened after. It
// has to come before refresh(), which reads a RefreshResponse.
template <>
struct base::json::Codec<mxc::api::RefreshResponse>
    : base::json::Record<mxc::api::RefreshResponse> {
  using R = mxc::api::RefreshResponse;
  static constexpr std::string_view name = "RefreshResponse";
  static constexpr auto fields = base::json::Fields{
      field("access_token", &R::access_token),
      field("refresh_token", &R::refresh_token, omit_when_absent),
      field("expires_in_ms", &R::expires_in_ms, omit_when_absent | lenient),
  };
};

namespace mxc::api {

base::Task<std::expected<Session, Error>> Api::refresh() {
  auto s = session();
  if (!s) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  if (!s->refresh_token) {
    co_return std::unexpected(
        Error::make(ErrorKind::NoRefreshToken,
                    "the access token was refused and the session has no refresh token"));
  }
  Refresher refresher;
  {
    std::lock_guard lock(mu_);
    refresher = refresher_;
  }
  // A refresher replaces the whole exchange with the homeserver below: it gets the current
  // session, and the session it returns is installed.
  if (refresher) {
    auto r = co_await refresher(*s);
    if (!r) {
      base::log::warn(kLog, "refreshing the access token failed");
      co_return std::unexpected(
          Error::wrap(ErrorKind::RefreshFailed, "refreshing the access token failed", r.error()));
    }
    co_return replace_refreshed_session(std::move(*r));
  }
  // A failure here does not end the refresh; it selects the v1 path, as a server listing nothing
  // newer than v1.2 does.
  auto v = co_await versions();
  // /v3/refresh came with version 1.3; older servers only know the first version.
  std::string path =
      (v && v->supports(3)) ? "/_matrix/client/v3/refresh" : "/_matrix/client/v1/refresh";
  base::json::Value body = base::json::Value::object({{"refresh_token", *s->refresh_token}});
  // send_once rather than send: it starts no refresh of its own, which would wait for
  // refresh_lock_ while the caller may hold it. The refused access token is left out; the refresh
  // token in the body identifies the session.
  auto r = co_await send_once("POST", path, body.to_string(), RequestOptions::auth(), std::nullopt);
  if (!r) {
    base::log::warn(kLog, "refreshing the access token failed");
    co_return std::unexpected(
        Error::wrap(ErrorKind::RefreshFailed, "refreshing the access token failed", r.error()));
  }
  auto parsed = base::json::read<RefreshResponse>(r->body);
  if (!parsed) {
    co_return std::unexpected(Error::wrap(ErrorKind::RefreshFailed,
                                          "refreshing the access token failed",
                                          bad_answer(r->body, parsed.error())));
  }
  // Checked before the session is replaced: an empty token, or one with a space or line break,
  // fails the refresh and leaves the old session in place.
  if (!is_sendable_token(parsed->access_token) ||
      (parsed->refresh_token && !is_sendable_token(*parsed->refresh_token))) {
    co_return std::unexpected(
        Error::wrap(ErrorKind::RefreshFailed, "refreshing the access token failed",
                    Error::make(ErrorKind::Deserialization,
                                "the server's refresh answer has no usable token")));
  }
  Session next = *s;
  next.access_token = parsed->access_token;
  // Without a new refresh token the old one stays valid.
  if (parsed->refresh_token) next.refresh_token = parsed->refresh_token;
  co_return replace_refreshed_session(std::move(next));
}

// The order matters: the session is replaced first, then saved, then announced, so a subscriber
// that calls session() on TokensRefreshed gets the new tokens or later ones. A failed save is only
// logged, and the new tokens stay in use in memory.
Session Api::replace_refreshed_session(Session next) {
  SessionHooks hooks;
  {
    std::lock_guard lock(mu_);
    session_ = next;
    hooks = hooks_;
  }
  if (hooks.save) {
    if (auto saved = hooks.save(next); !saved) {
      base::log::warn(kLog, "saving the refreshed session failed");
    }
  }
  changes_.send(TokensRefreshed{});
  return next;
}

void Api::set_refresher(Refresher refresher) {
  std::lock_guard lock(mu_);
  refresher_ = std::move(refresher);
}

base::Task<std::expected<base::json::Value, Error>> Api::json(std::string method, std::string path,
                                                              std::optional<base::json::Value> body,
                                                              RequestOptions options) {
  std::optional<std::string> text;
  if (body) text = body->to_string();
  auto r = co_await send(std::move(method), std::move(path), std::move(text), std::move(options));
  if (!r) co_return std::unexpected(std::move(r.error()));
  // A successful answer without a body reads as an empty object; parsing the empty text would give
  // an error instead.
  if (r->body.empty()) co_return base::json::Value::empty_object();
  auto v = base::json::parse(r->body);
  if (!v) co_return std::unexpected(bad_answer(r->body, v.error()));
  co_return std::move(*v);
}

}  // namespace mxc::api
