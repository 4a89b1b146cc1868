// Requests to a homeserver's client-server API over base::http: the access token on every
// request, automatic refresh and one retry when the server answers M_UNKNOWN_TOKEN, a broadcast
// of session changes, reload and save hooks for the session, and the server's /versions to pick
// between endpoint generations (authenticated media, /v3/refresh).
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/http/client.hpp"
#include "base/json/codec.hpp"
#include "base/runtime/broadcast.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/semaphore.hpp"
#include "base/runtime/task.hpp"
#include "mxc/api/outgoing.hpp"
#include "mxc/api/session.hpp"
#include "mxc/types/error.hpp"

namespace mxc::api {

struct Versions {
  std::vector<std::string> versions;
  std::map<std::string, bool> unstable_features;
  // Whether the server announces client-server API version 1.minor or later.
  bool supports(int minor) const;
  // The same, or the feature is among the unstable features the server has turned on.
  bool supports(int minor, std::string_view unstable_feature) const;
  // Receipts for one thread (`thread_id`); a server without them keeps every receipt for the
  // whole room.
  bool has_threaded_receipts() const { return supports(4, "org.matrix.msc3771"); }
};

// The largest decoded answer body taken in, per kind of endpoint (see docs/homeserver-limits.md). A
// larger answer fails with TransportKind::BodyTooLarge as soon as the limit is passed, before
// the rest is received; compressed answers count with their decoded size.
namespace limits {
// /.well-known, /versions, /login, /refresh, /logout, /whoami: answers of a few hundred bytes.
inline constexpr std::uint64_t kAuthBody = 1ull << 20;
// Any JSON answer without a limit of its own.
inline constexpr std::uint64_t kDefaultBody = 16ull << 20;
// /members of large rooms.
inline constexpr std::uint64_t kMembersBody = 64ull << 20;
// /sync: initial syncs of large accounts reach tens of MB.
inline constexpr std::uint64_t kSyncBody = 128ull << 20;
// Media downloads and thumbnails.
inline constexpr std::uint64_t kMediaBody = 128ull << 20;
inline constexpr std::uint64_t kThumbnailBody = 16ull << 20;
// A since token is sent back in the URL of the next /sync; a longer one is refused with its
// response, so that the stored token always stays usable.
inline constexpr std::size_t kSyncToken = 4096;
// Access and refresh tokens go into every request's Authorization header.
inline constexpr std::size_t kToken = 4096;
}  // namespace limits

struct RequestOptions {
  bool authenticated = true;
  std::optional<std::chrono::milliseconds> timeout;
  // Kept trivially copyable, a view the caller keeps alive while the request runs
  // (see "Coroutines and GCC 12" in docs/conventions.md).
  std::string_view content_type = "application/json";
  // The answer's body limit; unset (or 0): limits::kDefaultBody. No request goes without one.
  std::optional<std::uint64_t> max_body_size;
  // Told how much of the body went out (bytes sent, total); the caller keeps it alive.
  const std::function<void(std::uint64_t, std::uint64_t)>* upload_progress = nullptr;
  // Whether the request may reach the homeserver twice to the same effect; unset: by its method
  // (a POST is not). Only such a request is sent again when its connection dies unanswered.
  std::optional<bool> idempotent;

  static RequestOptions anonymous() {
    RequestOptions o;
    o.authenticated = false;
    return o;
  }
  // Not authenticated, with the small limit of discovery and sign-in answers.
  static RequestOptions auth() {
    RequestOptions o = anonymous();
    o.max_body_size = limits::kAuthBody;
    return o;
  }
};

// Whether a token (access, refresh, sync) can be sent back as it came: not empty, at most
// `max` bytes, printable ASCII without spaces (it goes into a header or a query as is).
bool is_sendable_token(std::string_view token, std::size_t max = limits::kToken);
// A request that got no answer, as the library's error (its kind, transport kind and causes).
Error transport_error(const base::http::HttpError& e);

// Percent-encodes one path segment (identifiers become segments this way only).
std::string segment(std::string_view s);
// "?a=b&c=d" from pairs; empty when there are none.
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs);

class Api {
 public:
  Api(asio::any_io_executor executor, std::string homeserver_url,
      base::http::ClientOptions options = {});
  ~Api();

  const std::string& homeserver_url() const { return homeserver_; }
  std::optional<Session> session() const;
  void set_session(std::optional<Session> session);
  void set_session_hooks(SessionHooks hooks);
  base::broadcast::Receiver<SessionChange> subscribe_session_changes() const;

  // /versions, read once and kept.
  base::Task<std::expected<Versions, Error>> versions();

  // Sends `path` (with its query) under the homeserver URL; any status outside 2xx is an
  // error (redirects are not followed). An M_UNKNOWN_TOKEN answer leads to one refresh and one
  // retry.
  base::Task<std::expected<base::http::Response, Error>> send(std::string method, std::string path,
                                                              std::optional<std::string> body,
                                                              RequestOptions options = {});
  // The same with JSON in and out.
  base::Task<std::expected<base::json::Value, Error>> json(
      std::string method, std::string path, std::optional<base::json::Value> body = std::nullopt,
      RequestOptions options = {});
  template <class T>
  base::Task<std::expected<T, Error>> call(std::string method, std::string path,
                                           std::optional<base::json::Value> body = std::nullopt,
                                           RequestOptions options = {}) {
    std::optional<std::string> text;
    if (body) text = body->to_string();
    auto r = co_await send(std::move(method), std::move(path), std::move(text), std::move(options));
    if (!r) co_return std::unexpected(std::move(r.error()));
    auto v = base::json::read<T>(r->body);
    if (!v) co_return std::unexpected(bad_answer(r->body, v.error()));
    co_return std::move(*v);
  }

  // Sends a request that builds itself (see outgoing.hpp) with the session's access token; a
  // request that cannot be built is an InvalidInput error "build request" with the cause, and
  // nothing is sent. Like `send`: any status outside 2xx is an error, and an M_UNKNOWN_TOKEN
  // answer leads to one refresh and one more request built with the new token.
  template <OutgoingRequest R>
  base::Task<std::expected<typename R::Answer, Error>> send_request(R request,
                                                                    RequestOptions options = {}) {
    auto sending = send_outgoing(
        [request = std::move(request)](const OutgoingContext& context) {
          return request.try_into_http_request(context);
        },
        std::move(options));
    auto r = co_await std::move(sending);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return R::answer_from(std::move(*r));
  }
  using OutgoingBuilder =
      std::function<std::expected<base::http::Request, Error>(const OutgoingContext&)>;
  base::Task<std::expected<base::http::Response, Error>> send_outgoing(OutgoingBuilder build,
                                                                       RequestOptions options = {});

  // Refreshes the access token now (POST /refresh, or the refresher); the session's tokens are
  // replaced.
  base::Task<std::expected<Session, Error>> refresh();
  // After `used_token` was refused as unknown: one refresh at a time for every caller. A caller
  // whose token another refresh (or another process's, seen through the reload hook) has
  // replaced meanwhile gets the new one without refreshing again; a refresh token is spent once.
  base::Task<std::expected<void, Error>> refresh_after_unknown_token(std::string used_token);

  // Takes the place of POST /refresh for sessions whose tokens come from elsewhere (an OAuth 2.0
  // token endpoint): given the current session, returns it with new tokens. Saving and the
  // broadcast stay the same.
  using Refresher = std::function<base::Task<std::expected<Session, Error>>(Session)>;
  void set_refresher(Refresher refresher);
  // The HTTP client (its pool and trust settings), for requests to servers beside the homeserver.
  base::http::Client& http() { return *http_; }

  // Called (on the request's task) when a request that should be answered at once has had no
  // answer for `kStallAfter`: the server may have stopped answering. Long polls and uploads,
  // which take their time, are not watched. The hook must not block.
  static constexpr std::chrono::milliseconds kStallAfter{4'000};
  void set_stall_hook(std::function<void()> hook);
  // The clock the stall watch runs on (the system clock unless set).
  void set_clock(base::Clock& clock);

  static Error bad_answer(std::string_view what, const base::json::Error& e);

 private:
  base::Task<std::expected<base::http::Response, Error>> send_once(
      const std::string& method, const std::string& path, const std::optional<std::string>& body,
      const RequestOptions& options, const std::optional<std::string>& token);
  base::Task<std::expected<base::http::Response, Error>> send_outgoing_once(
      const OutgoingBuilder& build, const RequestOptions& options,
      const std::optional<std::string>& token);
  // Sends a built request and turns a failure or a status outside 2xx into the library's error.
  base::Task<std::expected<base::http::Response, Error>> deliver(base::http::Request req,
                                                                 bool watch);
  Session replace_refreshed_session(Session next);
  base::Task<std::expected<base::http::Response, base::http::HttpError>> watched(
      base::http::Request req);

  std::string homeserver_;
  std::unique_ptr<base::http::Client> http_;
  mutable std::mutex mu_;
  std::optional<Session> session_;
  SessionHooks hooks_;
  Refresher refresher_;
  std::function<void()> stall_hook_;
  base::Clock* clock_ = &base::SystemClock::instance();
  std::optional<Versions> versions_;
  base::broadcast::Sender<SessionChange> changes_;
  base::AsyncMutex refresh_lock_;
};

}  // namespace mxc::api

template <>
struct base::json::Codec<mxc::api::Versions> : base::json::Record<mxc::api::Versions> {
  using R = mxc::api::Versions;
  static constexpr std::string_view name = "Versions";
  static constexpr auto fields =
      base::json::Fields{field("versions", &R::versions),
                         field("unstable_features", &R::unstable_features, defaulted | lenient)};
};
extern template struct base::json::Record<mxc::api::Versions>;
