// The client's sessions: signing in (password, token, single sign-on), restoring a stored
// session, signing out, and what a started session sets going.
#include <fmt/format.h>

#include "base/log/log.hpp"
#include "client/client_support.hpp"
#include "client/event_cache_feed.hpp"
#include "client_crypto.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/crypto_store.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using api::query;
using api::segment;
using base::json::Value;
using client_support::invalid;
using client_support::kLog;
using client_support::kV3;

// A session as a login answer gives it, checked before it is used or stored.
std::expected<void, Error> check_login_answer(const std::string& user_id,
                                              const std::string& device_id,
                                              const std::string& access_token,
                                              const std::optional<std::string>& refresh_token) {
  // Each refusal becomes a Deserialization error whose text finishes one sentence: a malformed
  // device id, for example, reads "the server's login answer has no valid device_id".
  auto bad = [](std::string_view what) {
    return std::unexpected(
        Error::make(ErrorKind::Deserialization, fmt::format("the server's login answer {}", what)));
  };
  if (!UserId::parse(user_id)) return bad("has no valid user_id");
  if (!DeviceId::parse(device_id)) return bad("has no valid device_id");
  if (!api::is_sendable_token(access_token)) return bad("has no usable access_token");
  // A missing refresh token is fine, since servers need not issue one. One that is present must be
  // sendable, or the whole answer is refused.
  if (refresh_token && !api::is_sendable_token(*refresh_token)) {
    return bad("has no usable refresh_token");
  }
  return {};
}

// The ids stay plain strings here. login passes them through check_login_answer before it copies
// the fields into a Session.
struct LoginResponse {
  std::string user_id;
  std::string access_token;
  std::string device_id;
  std::optional<std::string> refresh_token;
};

}  // namespace
}  // namespace mxc

// This specialization has to stand before login, whose call<LoginResponse> needs it to decode the
// answer.
template <>
struct base::json::Codec<mxc::LoginResponse> : base::json::Record<mxc::LoginResponse> {
  using R = mxc::LoginResponse;
  static constexpr std::string_view name = "LoginResponse";
  static constexpr auto fields = base::json::Fields{
      field("user_id", &R::user_id),
      field("access_token", &R::access_token),
      field("device_id", &R::device_id),
      field("refresh_token", &R::refresh_token, omit_when_absent),
  };
};

namespace mxc {

// Shared end of login and restore_session. The stored state is loaded first, then the session goes
// to api_, then base_ and since_ are replaced, and last come crypto and the send queue. An error
// up to the load returns with api_, base_ and since_ as they were; an error after that takes the
// session out of api_ again.
base::Task<std::expected<void, Error>> Client::start_session(Session session, bool new_device) {
  if (auto u = UserId::parse(session.user_id); !u) {
    co_return std::unexpected(invalid("invalid user id in session", u.error()));
  }
  if (auto d = DeviceId::parse(session.device_id); !d) {
    co_return std::unexpected(invalid("invalid device id in session", d.error()));
  }
  auto base_client = std::make_shared<BaseClient>(store_, session.user_id);
  // A sync response is handed to the store's writer thread; the store's next call waits for it.
  base_client->hand_off_sync_writes(true);
  // The handler captures nothing, so it stays valid however long the store keeps it, even after
  // this coroutine has ended.
  store_->set_write_failure_handler([](const Error& e) {
    base::log::warn(kLog,
                    "a sync response could not be stored; it is written again before the "
                    "next sync request: " +
                        e.message);
  });
  // Loading and reading the sync token share one blocking job, and the token is read once the load
  // has succeeded. The captured shared_ptr keeps the base client alive while the job runs.
  auto job2 = [base_client]() -> std::expected<std::optional<std::string>, Error> {
    if (auto r = base_client->load(); !r) return std::unexpected(r.error());
    return base_client->store().sync_token();
  };
  auto job2_task = blocking_job(std::move(job2));
  auto loaded = co_await std::move(job2_task);
  // There are two layers here: the outer expected tells whether the load worked, the inner
  // optional whether a sync token was stored. A store without a token is a success.
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  if (*loaded && !api::is_sendable_token(**loaded, api::limits::kSyncToken)) {
    // Stored before tokens were checked: a token that cannot be sent would fail every sync.
    base::log::warn(kLog, "the stored sync token is unusable; the next sync starts afresh");
    // This empties the inner optional and leaves the expected a success, so since_ becomes nullopt
    // below and the session still starts.
    loaded->reset();
  }
  // session is moved from here on and must not be read again. It has to be set before the steps
  // below, because starting can already involve the access token.
  api_->set_session(std::move(session));
  {
    // base_ and since_ change under one lock, so a reader holding mu_ cannot pair the new base
    // client with the old token. The block ends the lock before the next co_await: held over a
    // suspension, it could block other threads or be released on a different one.
    std::lock_guard lock(mu_);
    base_ = std::move(base_client);
    since_ = *loaded;
  }
  auto starting = start_crypto(new_device);
  auto crypto_started = co_await std::move(starting);
  if (crypto_started) {
    // The encryptor goes in before the queue starts, so that messages left over in the queue find
    // it in place. When crypto did not start, the queue is not started either.
    install_send_queue_encryptor();
    auto queue = send_queue().start();
    // The queue's result replaces the crypto result, so the one check below handles a failure of
    // either.
    crypto_started = co_await std::move(queue);
  }
  if (!crypto_started) {
    // A session that did not start (its token refused, its crypto state gone) is no session of
    // this client: nothing may go on sending with it.
    api_->set_session(std::nullopt);
    co_return std::unexpected(std::move(crypto_started.error()));
  }
  co_return std::expected<void, Error>{};
}

// Builds the request body only; login sends it and starts the session. In the Matrix protocol, an
// m.id.user identifier may carry a full user id or just its local part.
base::Task<std::expected<Session, Error>> Client::login_password(std::string user,
                                                                 std::string password,
                                                                 LoginOptions options) {
  Value body =
      Value::object({{"type", "m.login.password"},
                     {"identifier", Value::object({{"type", "m.id.user"}, {"user", user}})},
                     {"password", password}});
  return login(std::move(body), std::move(options));
}

// Second half of single sign-on: the token is the one the homeserver adds to the redirect that
// sso_login_url asks for.
base::Task<std::expected<Session, Error>> Client::login_token(std::string token,
                                                              LoginOptions options) {
  Value body = Value::object({{"type", "m.login.token"}, {"token", token}});
  return login(std::move(body), std::move(options));
}

base::Task<std::expected<Session, Error>> Client::login(Value body, LoginOptions options) {
  if (options.device_id) {
    // A device id is taken again only together with the account that made its keys: without it
    // the device would publish other identity keys under the same id.
    auto job = [store = store_] { return store::CryptoStore(store).account_owner(); };
    auto job_task = blocking_job(std::move(job));
    auto owner = co_await std::move(job_task);
    // A store that cannot be read ends the login here, before the server has been asked for
    // anything.
    if (!owner) co_return std::unexpected(std::move(owner.error()));
    // The stored owner has to end in a line break followed by the wanted device id. An owner
    // ending in "\nABC" matches "ABC" but not "BC", since the line break must come directly before
    // the id.
    if (!*owner || !(*owner)->ends_with("\n" + *options.device_id)) {
      base::log::info(kLog,
                      "the store holds no crypto account of the previous device; signing in "
                      "as a new device");
      // With the id gone, the body below has no device_id and the server assigns a fresh one.
      options.device_id.reset();
    }
  }
  // Optional keys are set only when they have a value; a key left out leaves the choice to the
  // server.
  if (options.device_id) body.set("device_id", *options.device_id);
  if (options.initial_device_display_name) {
    body.set("initial_device_display_name", *options.initial_device_display_name);
  }
  if (options.request_refresh_token) body.set("refresh_token", true);
  auto request = api_->call<LoginResponse>("POST", std::string(kV3) + "/login", body,
                                           api::RequestOptions::auth());
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // Checked before start_session, so a malformed answer reaches neither the store nor api_.
  if (auto ok = check_login_answer(r->user_id, r->device_id, r->access_token, r->refresh_token);
      !ok) {
    co_return std::unexpected(std::move(ok.error()));
  }
  Session s{r->user_id, r->device_id, r->access_token, r->refresh_token};
  // start_session gets a copy, because s is still needed as the result. new_device is true even
  // when an earlier device id was kept.
  auto starting = start_session(s, /*new_device=*/true);
  if (auto started = co_await std::move(starting); !started) {
    co_return std::unexpected(std::move(started.error()));
  }
  co_return s;
}

// Makes no request: it returns the address to open in a browser. Without idp_id the path ends in
// "/redirect" and the homeserver offers its own choice of providers.
std::string Client::sso_login_url(std::string_view redirect_url,
                                  std::optional<std::string_view> idp_id) const {
  std::string url = homeserver_url() + std::string(kV3) + "/login/sso/redirect";
  if (idp_id) url += "/" + segment(*idp_id);
  return url + query({{"redirectUrl", std::string(redirect_url)}});
}

// Sends no login request. The saved session takes the same path as a fresh one, but with
// new_device false.
base::Task<std::expected<void, Error>> Client::restore_session(Session session) {
  return start_session(std::move(session), /*new_device=*/false);
}

// The server is asked first. If that fails, the session stays in place and the caller can try
// again. An error after the session is dropped concerns the event cache alone.
base::Task<std::expected<void, Error>> Client::logout() {
  api::RequestOptions opts;
  opts.max_body_size = api::limits::kAuthBody;
  auto r = co_await api_->json("POST", std::string(kV3) + "/logout", Value::empty_object(), opts);
  if (!r) co_return std::unexpected(std::move(r.error()));
  api_->set_session(std::nullopt);
  co_return co_await clear_event_cache();
}

// The error text says the sign-out has happened, so this belongs after the session has been
// dropped, as in logout.
base::Task<std::expected<void, Error>> Client::clear_event_cache() {
  auto job = [cache = event_cache_] { return cache->clear(); };
  auto job_task = blocking_job(std::move(job));
  auto cleared = co_await std::move(job_task);
  if (!cleared) {
    co_return std::unexpected(Error::wrap(ErrorKind::Store,
                                          "signed out, but the event cache could not be emptied",
                                          std::move(cleared.error())));
  }
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<WhoAmI, Error>> Client::whoami() {
  api::RequestOptions opts;
  opts.max_body_size = api::limits::kAuthBody;
  auto request =
      api_->call<WhoAmI>("GET", std::string(kV3) + "/account/whoami", std::nullopt, opts);
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // Only user_id is checked; the other fields are passed on as the server gave them.
  if (!UserId::parse(r->user_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's whoami answer has no valid user_id"));
  }
  co_return std::move(*r);
}

base::Task<std::expected<void, Error>> Client::pause() {
  auto store = store_;
  // The crypto store's last replay records go in before the file is let go.
  auto job10 = [store, cache = event_cache_, c = crypto()]() -> std::expected<void, Error> {
    // A default-constructed expected<void> is a success, so a client without crypto reports no
    // flush error.
    std::expected<void, Error> flushed;
    if (c) flushed = c->flush_store();
    // Both stores are paused even when the flush failed, since the files must be let go either
    // way. The flush error is kept and becomes the result of the whole call.
    store->pause();
    cache->pause();
    return flushed;
  };
  auto job10_task = blocking_job(std::move(job10));
  auto flushed = co_await std::move(job10_task);
  co_await send_queue().pause();
  co_return flushed;
}

}  // namespace mxc
