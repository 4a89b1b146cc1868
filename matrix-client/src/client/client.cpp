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
#include "client/event_cache_feed.hpp"
#include "client_crypto.hpp"

namespace mxc {
namespace {

using api::query;
using api::segment;
using base::json::Value;

constexpr std::string_view kLog = base::log::targets::kMatrixClient;
constexpr std::string_view kV3 = "/_matrix/client/v3";
// Slack on top of the long-poll time-out before the request itself is given up.
constexpr std::chrono::milliseconds kSyncSlack{30'000};
// Longer long polls are cut to this (servers cap them far lower).
constexpr std::chrono::milliseconds kMaxSyncTimeout{std::chrono::hours(1)};

Error invalid(std::string_view what, IdError e) {
  return Error::make(ErrorKind::InvalidInput, fmt::format("{}: {}", what, text(e)));
}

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
  if (auto crypto_started = co_await start_crypto(); !crypto_started) {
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

// ---- sync ----

base::Task<std::expected<SyncResult, Error>> Client::sync_once(SyncSettings settings) {
  auto base_client = state();
  if (!base_client) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  std::vector<std::pair<std::string, std::string>> q;
  std::optional<std::string> since;
  {
    std::lock_guard lock(mu_);
    since = settings.since ? settings.since : since_;
  }
  if (since && !since->empty()) q.emplace_back("since", *since);
  if (settings.filter_id) {
    q.emplace_back("filter", *settings.filter_id);
  } else if (settings.filter) {
    q.emplace_back("filter", settings.filter->to_string());
  }
  q.emplace_back("timeout", std::to_string(settings.timeout.count()));
  if (settings.full_state) q.emplace_back("full_state", "true");
  q.emplace_back("set_presence", settings.set_presence);
  api::RequestOptions opts;
  opts.timeout = std::min(settings.timeout, kMaxSyncTimeout) + kSyncSlack;
  opts.max_body_size = api::limits::kSyncBody;
  auto r = co_await api_->send("GET", std::string(kV3) + "/sync" + query(q), std::nullopt, opts);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::string body = std::move(r->body);
  auto crypto_state = crypto();
  auto job3 = [base_client, crypto_state, cache = event_cache_,
               body = std::move(body)]() -> std::expected<SyncResult, Error> {
    auto resp = parse_sync_response(body);
    if (!resp) return std::unexpected(api::Api::bad_answer(body, resp.error()));
    // The token is sent back with the next request: one that cannot be is refused before
    // anything of its response is applied, and the stored token stays.
    if (!api::is_sendable_token(resp->next_batch, api::limits::kSyncToken)) {
      return std::unexpected(Error::wrap(
          ErrorKind::Deserialization, "the server's answer could not be read",
          Error::make(ErrorKind::Deserialization,
                      fmt::format("next_batch is empty, longer than {} bytes or not printable",
                                  api::limits::kSyncToken))));
    }
    if (const SyncDropped& d = resp->dropped; !d.empty()) {
      base::log::warn(kLog, fmt::format("sync: left out {} events and {} rooms that could not be "
                                        "used; the first: {}",
                                        d.events, d.rooms, d.first_reason.value_or("")));
    }
    // Decryption changes the response and the crypto store; both commit with its token.
    std::unique_lock<std::mutex> crypto_lock;
    ClientCrypto::SyncStep step;
    if (crypto_state) {
      crypto_lock = crypto_state->sync_lock();
      step = crypto_state->receive_sync(*resp, *base_client);
    }
    // Cached (decrypted) before the token is stored: a response applied twice is deduplicated
    // there.
    if (auto cached = cache_sync_timelines(*cache, *base_client, *resp); !cached) {
      if (crypto_state) crypto_state->finish_sync(false);
      return std::unexpected(cached.error());
    }
    auto changes = base_client->receive_sync_response(*resp, std::move(step.writer));
    if (crypto_state) crypto_state->finish_sync(changes.has_value());
    if (!changes) return std::unexpected(changes.error());
    return SyncResult{std::move(*resp), std::move(*changes), std::move(step.to_device),
                      std::move(step.decryption), std::move(step.late)};
  };
  auto applied = co_await base::blocking(std::move(job3));
  if (!applied) co_return std::unexpected(std::move(applied.error()));
  std::vector<SyncListener> listeners;
  {
    std::lock_guard lock(mu_);
    since_ = applied->response.next_batch;
    for (const auto& [id, l] : sync_listeners_) listeners.push_back(l);
  }
  co_await after_sync_crypto(*applied);
  for (const auto& l : listeners) l(*applied);
  co_return std::move(*applied);
}

std::uint64_t Client::add_sync_listener(SyncListener listener) {
  std::lock_guard lock(mu_);
  sync_listeners_.emplace(next_sync_listener_, std::move(listener));
  return next_sync_listener_++;
}

void Client::remove_sync_listener(std::uint64_t id) {
  std::lock_guard lock(mu_);
  sync_listeners_.erase(id);
}

base::Task<std::expected<std::string, Error>> Client::upload_filter(Value filter) {
  auto user = user_id();
  if (!user) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "not logged in"));
  // Filter ids belong to the user who uploaded them.
  std::string key = *user + "\n" + filter.to_string();
  {
    std::lock_guard lock(mu_);
    if (auto it = filter_ids_.find(key); it != filter_ids_.end()) co_return it->second;
  }
  auto request = api_->call<api::FilterResponse>(
      "POST", std::string(kV3) + "/user/" + api::segment(*user) + "/filter", std::move(filter));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  // An id that looks like JSON would be read back as an inline filter.
  if (r->filter_id.empty() || r->filter_id.front() == '{') {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's filter answer has no usable id"));
  }
  std::lock_guard lock(mu_);
  filter_ids_[key] = r->filter_id;
  co_return r->filter_id;
}

base::Task<std::expected<SyncResult, Error>> Client::sync_with_uploaded_filter(
    SyncSettings settings) {
  if (settings.filter && !settings.filter_id) {
    auto id = co_await upload_filter(*settings.filter);
    if (!id) co_return std::unexpected(std::move(id.error()));
    settings.filter_id = std::move(*id);
  }
  auto request = sync_once(std::move(settings));
  co_return co_await std::move(request);
}

base::Task<void> Client::sync(
    SyncSettings settings,
    std::function<base::Task<LoopControl>(const std::expected<SyncResult, Error>&)> callback) {
  SyncSettings each = settings;
  for (;;) {
    auto r = co_await sync_with_uploaded_filter(each);
    // The override applies to the first request only; later ones follow the stored token.
    each.since.reset();
    if (!r) {
      base::log::debug(kLog, "sync request failed");
    } else {
      NotificationHandler handler;
      {
        std::lock_guard lock(mu_);
        handler = notification_handler_;
      }
      if (handler) {
        for (const auto& n : r->changes.notifications) {
          auto handled = handler(n);
          co_await std::move(handled);
        }
      }
    }
    auto next = callback(r);
    if (co_await std::move(next) == LoopControl::Stop) co_return;
  }
}

void Client::set_notification_handler(NotificationHandler handler) {
  std::lock_guard lock(mu_);
  notification_handler_ = std::move(handler);
}

// ---- rooms ----

std::optional<RoomInfo> Client::room(const RoomId& room_id) const {
  auto b = state();
  return b ? b->room(room_id.str()) : std::nullopt;
}

std::vector<RoomInfo> Client::rooms() const {
  auto b = state();
  return b ? b->rooms() : std::vector<RoomInfo>{};
}

base::Task<std::expected<std::string, Error>> Client::create_room(Value body) {
  auto request =
      api_->call<api::RoomIdResponse>("POST", std::string(kV3) + "/createRoom", std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::optional<std::string> id = std::move(r->room_id);
  if (!RoomId::parse(*id)) {
    co_return std::unexpected(Error::make(ErrorKind::Deserialization,
                                          "the server's createRoom answer has no valid room_id"));
  }
  if (auto b = state()) {
    auto job4 = [b, id] { return b->set_room_state(*id, RoomState::Joined); };
    auto set = co_await base::blocking(std::move(job4));
    if (!set) co_return std::unexpected(std::move(set.error()));
  }
  co_return *id;
}

// Leave, invite and kick answer an empty object.
base::Task<std::expected<void, Error>> Client::membership_call(std::string path, Value body) {
  auto request = api_->json("POST", std::move(path), std::move(body));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<std::string, Error>> Client::join_room(std::string room_id_or_alias) {
  auto id = parse_room_or_alias(room_id_or_alias);
  if (!id) co_return std::unexpected(invalid("invalid room id or alias", id.error()));
  auto request = api_->call<api::RoomIdResponse>("POST", std::string(kV3) + "/join/" + segment(*id),
                                                 Value::empty_object());
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (!RoomId::parse(r->room_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's join answer has no valid room_id"));
  }
  std::string joined = std::move(r->room_id);
  if (auto b = state()) {
    std::string rid = joined;
    auto job5 = [b, rid] { return b->set_room_state(rid, RoomState::Joined); };
    auto set = co_await base::blocking(std::move(job5));
    if (!set) co_return std::unexpected(std::move(set.error()));
  }
  co_return joined;
}

base::Task<std::expected<void, Error>> Client::leave_room(RoomId room_id) {
  auto r = co_await membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/leave",
                                    Value::empty_object());
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (auto b = state()) {
    auto job6 = [b, room_id] { return b->set_room_state(room_id.str(), RoomState::Left); };
    auto set = co_await base::blocking(std::move(job6));
    if (!set) co_return std::unexpected(std::move(set.error()));
  }
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::forget_room(RoomId room_id) {
  auto r = co_await membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/forget",
                                    Value::empty_object());
  if (!r) co_return std::unexpected(std::move(r.error()));
  auto job = [cache = event_cache_, room = room_id.str()] { return cache->remove_room(room); };
  co_return co_await base::blocking(std::move(job));
}

base::Task<std::expected<void, Error>> Client::invite_user(RoomId room_id, UserId user_id) {
  Value body = Value::object({{"user_id", user_id.str()}});
  auto r = co_await membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/invite",
                                    std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<void, Error>> Client::kick_user(RoomId room_id, UserId user_id,
                                                         std::optional<std::string> reason) {
  Value body = Value::object({{"user_id", user_id.str()}});
  if (reason) body.set("reason", *reason);
  auto r = co_await membership_call(std::string(kV3) + "/rooms/" + segment(room_id) + "/kick",
                                    std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
}

base::Task<std::expected<Value, Error>> Client::get_state_event(RoomId room_id, std::string type,
                                                                std::string state_key) {
  co_return co_await api_->json("GET", std::string(kV3) + "/rooms/" + segment(room_id) + "/state/" +
                                           segment(type) + "/" + segment(state_key));
}

base::Task<std::expected<std::optional<Event>, Error>> Client::stored_state_event(
    RoomId room_id, std::string type, std::string state_key) {
  auto store = store_;
  auto job7 = [store, room_id = room_id.str(), type,
               state_key]() -> std::expected<std::optional<Event>, Error> {
    auto full = store->state_event(room_id, type, state_key);
    if (!full) return std::unexpected(full.error());
    auto raw = *full;
    if (!raw) {
      auto stripped = store->stripped_state_event(room_id, type, state_key);
      if (!stripped) return std::unexpected(stripped.error());
      raw = *stripped;
    }
    if (!raw) return std::optional<Event>{};
    auto v = base::json::parse(*raw);
    if (!v) return std::optional<Event>{};
    return std::optional<Event>{Event(std::move(*v))};
  };
  co_return co_await base::blocking(std::move(job7));
}

base::Task<std::expected<std::string, Error>> Client::send_state_event(RoomId room_id,
                                                                       std::string type,
                                                                       Value content,
                                                                       std::string state_key) {
  auto r = co_await api_->call<api::EventIdResponse>("PUT",
                                                     std::string(kV3) + "/rooms/" +
                                                         segment(room_id) + "/state/" +
                                                         segment(type) + "/" + segment(state_key),
                                                     std::move(content));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->event_id);
}

base::Task<std::expected<std::string, Error>> Client::send_raw(RoomId room_id, std::string type,
                                                               Value content,
                                                               std::optional<std::string> txn_id) {
  std::string txn = txn_id ? *txn_id : new_txn_id();
  auto r =
      co_await api_->call<api::EventIdResponse>("PUT",
                                                std::string(kV3) + "/rooms/" + segment(room_id) +
                                                    "/send/" + segment(type) + "/" + segment(txn),
                                                std::move(content));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->event_id);
}

base::Task<std::expected<std::string, Error>> Client::redact(RoomId room_id, EventId event_id,
                                                             std::optional<std::string> reason) {
  Value body = Value::empty_object();
  if (reason) body.set("reason", *reason);
  auto r = co_await api_->call<api::EventIdResponse>(
      "PUT",
      std::string(kV3) + "/rooms/" + segment(room_id) + "/redact/" + segment(event_id) + "/" +
          segment(new_txn_id()),
      std::move(body));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->event_id);
}

base::Task<std::expected<std::vector<Event>, Error>> Client::sync_members(RoomId room_id) {
  api::RequestOptions opts;
  opts.max_body_size = api::limits::kMembersBody;
  auto request = api_->call<api::MembersResponse>(
      "GET", std::string(kV3) + "/rooms/" + segment(room_id) + "/members", std::nullopt, opts);
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  std::vector<Event> events = std::move(r->chunk);
  std::size_t before = events.size();
  std::erase_if(events, [](const Event& e) { return why_unusable(e).has_value(); });
  if (events.size() != before) {
    base::log::warn(kLog, fmt::format("members: left out {} events that could not be used",
                                      before - events.size()));
  }
  if (auto b = state()) {
    auto job8 = [b, room_id, events] { return b->receive_members(room_id.str(), events); };
    auto saved = co_await base::blocking(std::move(job8));
    if (!saved) co_return std::unexpected(std::move(saved.error()));
  }
  co_return events;
}

bool Client::members_synced(const RoomId& room_id) const {
  auto info = room(room_id);
  return info && info->members_synced;
}

base::Task<std::expected<std::optional<Event>, Error>> Client::member(RoomId room_id,
                                                                      UserId user_id) {
  auto store = store_;
  auto job = [store, room_id = room_id.str(),
              user_id = user_id.str()]() -> std::expected<std::optional<Event>, Error> {
    auto raw = store->member(room_id, user_id);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return std::optional<Event>{};
    auto v = base::json::parse(**raw);
    if (!v) return std::optional<Event>{};
    return std::optional<Event>{Event(std::move(*v))};
  };
  auto stored = co_await base::blocking(std::move(job));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  if (*stored || members_synced(room_id)) co_return std::move(*stored);

  std::vector<std::pair<std::string, std::string>> q;
  q.emplace_back("format", "event");
  auto request = api_->json("GET", std::string(kV3) + "/rooms/" + segment(room_id) +
                                       "/state/m.room.member/" + segment(user_id) + query(q));
  auto r = co_await std::move(request);
  if (!r) {
    if (r.error().status == 404 && r.error().is("M_NOT_FOUND")) co_return std::optional<Event>{};
    co_return std::unexpected(std::move(r.error()));
  }
  // Servers that predate the event format answer with the content alone.
  const Value* type = r->find("type");
  bool whole = type != nullptr && type->as_string() && *type->as_string() == "m.room.member" &&
               r->find("content") != nullptr;
  if (!whole) {
    Value event = Value::object({{"type", "m.room.member"},
                                 {"state_key", user_id.str()},
                                 {"room_id", room_id.str()},
                                 {"content", std::move(*r)}});
    co_return std::optional<Event>{Event(std::move(event))};
  }
  co_return std::optional<Event>{Event(std::move(*r))};
}

base::Task<std::expected<std::vector<Event>, Error>> Client::members(
    RoomId room_id, std::vector<std::string> memberships) {
  auto store = store_;
  auto job9 = [store, room_id = room_id.str(),
               memberships]() -> std::expected<std::vector<Event>, Error> {
    auto raw = store->members(room_id, memberships);
    if (!raw) return std::unexpected(raw.error());
    std::vector<Event> out;
    for (const auto& t : *raw) {
      if (auto v = base::json::parse(t)) out.emplace_back(std::move(*v));
    }
    return out;
  };
  co_return co_await base::blocking(std::move(job9));
}

base::Task<std::expected<api::RoomAliasResponse, Error>> Client::resolve_alias_servers(
    std::string alias) {
  if (auto a = RoomAliasId::parse(alias); !a)
    co_return std::unexpected(invalid("invalid room alias", a.error()));
  auto request = api_->call<api::RoomAliasResponse>(
      "GET", std::string(kV3) + "/directory/room/" + segment(alias));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  if (!RoomId::parse(r->room_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the server's alias answer has no valid room_id"));
  }
  co_return std::move(*r);
}

base::Task<std::expected<std::string, Error>> Client::resolve_alias(std::string alias) {
  auto request = resolve_alias_servers(std::move(alias));
  auto r = co_await std::move(request);
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::move(r->room_id);
}

base::Task<std::expected<void, Error>> Client::delete_alias(std::string alias) {
  if (auto a = RoomAliasId::parse(alias); !a)
    co_return std::unexpected(invalid("invalid room alias", a.error()));
  auto r = co_await api_->json("DELETE", std::string(kV3) + "/directory/room/" + segment(alias));
  if (!r) co_return std::unexpected(std::move(r.error()));
  co_return std::expected<void, Error>{};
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
