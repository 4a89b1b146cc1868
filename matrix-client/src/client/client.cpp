#include "mxc/client/client.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "base/runtime/blocking.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "client/client_support.hpp"
#include "client/event_cache_feed.hpp"
#include "client_crypto.hpp"
#include "mxc/send_queue/send_queue.hpp"

namespace mxc {
namespace {

using api::query;
using api::segment;
using base::json::Value;
using client_support::invalid;
using client_support::kLog;
using client_support::kV3;

std::optional<std::string> str(const Value& v, std::string_view key) {
  if (auto* m = v.find(key); m && m->as_string()) return *m->as_string();
  return std::nullopt;
}

// The homeserver named by a /.well-known document: an http(s) URL without user info, query or
// fragment (the API's paths are appended to it). A document fetched over https may not send the
// client to plain http, except on the loopback interface.
std::expected<std::string, Error> discovered_base_url(std::string_view found, bool over_https) {
  auto refuse = [](std::string_view why) {
    return std::unexpected(Error::make(
        ErrorKind::Discovery,
        fmt::format("the server's /.well-known/matrix/client names no usable homeserver: {}",
                    why)));
  };
  auto url = base::url::Url::parse(found);
  if (!url || (url->scheme() != "https" && url->scheme() != "http") || !url->has_host()) {
    return refuse("not an http(s) URL");
  }
  if (url->has_credentials() || url->query() || url->fragment()) {
    return refuse("the URL carries user info, a query or a fragment");
  }
  bool loopback = url->hostname() == "localhost" || url->hostname() == "[::1]" ||
                  url->hostname().starts_with("127.");
  if (over_https && url->scheme() == "http" && !loopback) return refuse("https downgraded to http");
  return url->href();
}

// A session as a login answer gives it, checked before it is used or stored.
std::expected<void, Error> check_login_answer(const std::string& user_id,
                                              const std::string& device_id,
                                              const std::string& access_token,
                                              const std::optional<std::string>& refresh_token) {
  auto bad = [](std::string_view what) {
    return std::unexpected(
        Error::make(ErrorKind::Deserialization, fmt::format("the server's login answer {}", what)));
  };
  if (!UserId::parse(user_id)) return bad("has no valid user_id");
  if (!DeviceId::parse(device_id)) return bad("has no valid device_id");
  if (!api::is_sendable_token(access_token)) return bad("has no usable access_token");
  if (refresh_token && !api::is_sendable_token(*refresh_token)) {
    return bad("has no usable refresh_token");
  }
  return {};
}

struct LoginResponse {
  std::string user_id;
  std::string access_token;
  std::string device_id;
  std::optional<std::string> refresh_token;
};

}  // namespace
}  // namespace mxc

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

// ---- builder ----

ClientBuilder& ClientBuilder::homeserver_url(std::string url) {
  url_ = std::move(url);
  return *this;
}
ClientBuilder& ClientBuilder::server_name(std::string name,
                                          std::optional<std::string> well_known_base) {
  server_name_ = std::move(name);
  well_known_base_ = std::move(well_known_base);
  return *this;
}
ClientBuilder& ClientBuilder::store_folder(std::filesystem::path folder,
                                           store::StoreSecret secret) {
  folder_ = std::move(folder);
  secret_ = std::move(secret);
  return *this;
}
ClientBuilder& ClientBuilder::in_memory_store() {
  folder_.reset();
  secret_ = store::NoSecret{};
  return *this;
}
ClientBuilder& ClientBuilder::http_options(base::http::ClientOptions options) {
  http_ = std::move(options);
  return *this;
}

base::Task<std::expected<std::shared_ptr<Client>, Error>> ClientBuilder::build() {
  std::string url;
  if (url_) {
    url = *url_;
  } else if (server_name_) {
    auto name = ServerName::parse(*server_name_);
    if (!name) co_return std::unexpected(invalid("invalid server name", name.error()));
    std::string base_url = well_known_base_ ? *well_known_base_ : "https://" + name->str();
    api::Api probe(executor_, base_url, http_);
    auto r = co_await probe.send("GET", "/.well-known/matrix/client", std::nullopt,
                                 api::RequestOptions::auth());
    if (!r) {
      co_return std::unexpected(
          Error::wrap(ErrorKind::Discovery, "looking up the homeserver failed", r.error()));
    }
    auto v = base::json::parse(r->body);
    const Value* hs = v ? v->find("m.homeserver") : nullptr;
    auto found = hs ? str(*hs, "base_url") : std::nullopt;
    if (!found) {
      co_return std::unexpected(Error::make(
          ErrorKind::Discovery, "the server's /.well-known/matrix/client names no homeserver"));
    }
    auto checked = discovered_base_url(*found, base_url.starts_with("https://"));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    url = std::move(*checked);
  } else {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "a homeserver URL or server name is needed"));
  }

  auto api = std::make_unique<api::Api>(executor_, url, http_);
  // The server must speak the client-server API before anything else is tried.
  if (auto v = co_await api->versions(); !v) {
    co_return std::unexpected(Error::wrap(
        ErrorKind::Discovery, "the homeserver's versions could not be read", v.error()));
  }

  auto folder = folder_;
  auto secret = secret_;
  auto job1 = [folder, secret]() -> std::expected<std::unique_ptr<store::StateStore>, Error> {
    if (!folder) return store::StateStore::open_in_memory();
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) {
      return std::unexpected(
          Error::make(ErrorKind::Store, "creating the store folder failed: " + ec.message()));
    }
    std::filesystem::permissions(*folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    return store::StateStore::open(*folder / "matrix-sdk-state.sqlite3", secret);
  };
  auto opened = co_await base::blocking(std::move(job1));
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  std::shared_ptr<store::StateStore> store(std::move(*opened));
  auto job_cache = [folder, secret] { return open_event_cache(folder, secret); };
  auto cache = co_await base::blocking(std::move(job_cache));
  if (!cache) co_return std::unexpected(std::move(cache.error()));
  auto queue_job = [folder, secret] {
    return folder ? store::SendQueueStore::open(*folder / "matrix-sdk-send-queue.sqlite3", secret)
                  : store::SendQueueStore::open_in_memory();
  };
  auto queue_store = co_await base::blocking(std::move(queue_job));
  if (!queue_store) co_return std::unexpected(std::move(queue_store.error()));
  auto client = std::make_shared<Client>(executor_, std::move(api), std::move(store),
                                         std::move(*cache));
  client->use_send_queue_store(std::move(*queue_store));
  co_return client;
}

// ---- client ----

Client::Client(asio::any_io_executor executor, std::unique_ptr<api::Api> api,
               std::shared_ptr<store::StateStore> store,
               std::shared_ptr<store::EventCache> event_cache)
    : executor_(std::move(executor)),
      api_(std::move(api)),
      store_(std::move(store)),
      event_cache_(event_cache ? std::move(event_cache) : in_memory_event_cache()) {}

Client::~Client() = default;

const std::string& Client::homeserver_url() const { return api_->homeserver_url(); }

api::Api& Client::api() { return *api_; }

std::optional<Session> Client::session() const { return api_->session(); }

base::broadcast::Receiver<SessionChange> Client::subscribe_session_changes() const {
  return api_->subscribe_session_changes();
}

void Client::set_session_hooks(api::SessionHooks hooks) {
  api_->set_session_hooks(std::move(hooks));
}

std::optional<std::string> Client::user_id() const {
  if (auto s = session()) return s->user_id;
  return std::nullopt;
}

std::shared_ptr<BaseClient> Client::state() const {
  std::lock_guard lock(mu_);
  return base_;
}

std::string Client::new_txn_id() {
  auto bytes = base::crypto::random_bytes(12);
  std::lock_guard lock(mu_);
  return fmt::format("mxc{}{}", bytes ? base::crypto::to_hex(*bytes) : "", ++txn_counter_);
}

base::Task<std::expected<void, Error>> Client::start_session(Session session) {
  if (auto u = UserId::parse(session.user_id); !u) {
    co_return std::unexpected(invalid("invalid user id in session", u.error()));
  }
  if (auto d = DeviceId::parse(session.device_id); !d) {
    co_return std::unexpected(invalid("invalid device id in session", d.error()));
  }
  auto base_client = std::make_shared<BaseClient>(store_, session.user_id);
  auto job2 = [base_client]() -> std::expected<std::optional<std::string>, Error> {
    if (auto r = base_client->load(); !r) return std::unexpected(r.error());
    return base_client->store().sync_token();
  };
  auto loaded = co_await base::blocking(std::move(job2));
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  if (*loaded && !api::is_sendable_token(**loaded, api::limits::kSyncToken)) {
    // Stored before tokens were checked: a token that cannot be sent would fail every sync.
    base::log::warn(kLog, "the stored sync token is unusable; the next sync starts afresh");
    loaded->reset();
  }
  api_->set_session(std::move(session));
  {
    std::lock_guard lock(mu_);
    base_ = std::move(base_client);
    since_ = *loaded;
  }
  auto starting = start_crypto();
  if (auto crypto_started = co_await std::move(starting); !crypto_started) {
    co_return std::unexpected(std::move(crypto_started.error()));
  }
  install_send_queue_encryptor();
  co_return co_await send_queue().start();
}

base::Task<std::expected<Session, Error>> Client::login_password(std::string user,
                                                                 std::string password,
                                                                 LoginOptions options) {
  Value body =
      Value::object({{"type", "m.login.password"},
                     {"identifier", Value::object({{"type", "m.id.user"}, {"user", user}})},
                     {"password", password}});
  if (options.device_id) body.set("device_id", *options.device_id);
  if (options.initial_device_display_name) {
    body.set("initial_device_display_name", *options.initial_device_display_name);
  }
  if (options.request_refresh_token) body.set("refresh_token", true);
  auto r = co_await api_->call<LoginResponse>("POST", std::string(kV3) + "/login", body,
                                              api::RequestOptions::auth());
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (auto ok = check_login_answer(r->user_id, r->device_id, r->access_token, r->refresh_token);
      !ok) {
    co_return std::unexpected(std::move(ok.error()));
  }
  Session s{r->user_id, r->device_id, r->access_token, r->refresh_token};
  if (auto started = co_await start_session(s); !started) {
    co_return std::unexpected(std::move(started.error()));
  }
  co_return s;
}

base::Task<std::expected<Session, Error>> Client::login_token(std::string token,
                                                              LoginOptions options) {
  Value body = Value::object({{"type", "m.login.token"}, {"token", token}});
  if (options.device_id) body.set("device_id", *options.device_id);
  if (options.initial_device_display_name) {
    body.set("initial_device_display_name", *options.initial_device_display_name);
  }
  if (options.request_refresh_token) body.set("refresh_token", true);
  auto r = co_await api_->call<LoginResponse>("POST", std::string(kV3) + "/login", body,
                                              api::RequestOptions::auth());
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (auto ok = check_login_answer(r->user_id, r->device_id, r->access_token, r->refresh_token);
      !ok) {
    co_return std::unexpected(std::move(ok.error()));
  }
  Session s{r->user_id, r->device_id, r->access_token, r->refresh_token};
  if (auto started = co_await start_session(s); !started) {
    co_return std::unexpected(std::move(started.error()));
  }
  co_return s;
}

std::string Client::sso_login_url(std::string_view redirect_url,
                                  std::optional<std::string_view> idp_id) const {
  std::string url = homeserver_url() + std::string(kV3) + "/login/sso/redirect";
  if (idp_id) url += "/" + segment(*idp_id);
  return url + query({{"redirectUrl", std::string(redirect_url)}});
}

base::Task<std::expected<void, Error>> Client::restore_session(Session session) {
  co_return co_await start_session(std::move(session));
}

base::Task<std::expected<void, Error>> Client::logout() {
  api::RequestOptions opts;
  opts.max_body_size = api::limits::kAuthBody;
  auto r = co_await api_->json("POST", std::string(kV3) + "/logout", Value::empty_object(), opts);
  if (!r) co_return std::unexpected(std::move(r.error()));
  api_->set_session(std::nullopt);
  co_return co_await clear_event_cache();
}

base::Task<std::expected<void, Error>> Client::clear_event_cache() {
  auto job = [cache = event_cache_] { return cache->clear(); };
  auto cleared = co_await base::blocking(std::move(job));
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
  if (!UserId::parse(r->user_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's whoami answer has no valid user_id"));
  }
  co_return std::move(*r);
}

base::Task<void> Client::pause() {
  auto store = store_;
  auto job10 = [store, cache = event_cache_] {
    store->pause();
    cache->pause();
  };
  co_await base::blocking(std::move(job10));
  co_await send_queue().pause();
}

}  // namespace mxc
