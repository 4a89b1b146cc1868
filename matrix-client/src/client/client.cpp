#include "mxc/client/client.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto/random.hpp"
#include "base/http/test_trust.hpp"
#include "base/log/log.hpp"
#include "base/url/url.hpp"
#include "client/client_support.hpp"
#include "client/event_cache_feed.hpp"
#include "client_crypto.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "runtime/blocking_job.hpp"

namespace mxc {
namespace {

using base::json::Value;
using client_support::invalid;
using client_support::kLog;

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
  bool loopback = base::http::is_loopback_host(url->hostname());
  if (over_https && url->scheme() == "http" && !loopback) return refuse("https downgraded to http");
  return url->href();
}

}  // namespace
}  // namespace mxc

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
ClientBuilder& ClientBuilder::clock(base::Clock& clock) {
  clock_ = &clock;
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
  auto job1_task = blocking_job(std::move(job1));
  auto opened = co_await std::move(job1_task);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  std::shared_ptr<store::StateStore> store(std::move(*opened));
  auto job_cache = [folder, secret] { return open_event_cache(folder, secret); };
  auto job_cache_task = blocking_job(std::move(job_cache));
  auto cache = co_await std::move(job_cache_task);
  if (!cache) co_return std::unexpected(std::move(cache.error()));
  auto queue_job = [folder, secret] {
    return folder ? store::SendQueueStore::open_recovering(
                        *folder / "matrix-sdk-send-queue.sqlite3", secret)
                  : store::SendQueueStore::open_in_memory();
  };
  auto queue_job_task = blocking_job(std::move(queue_job));
  auto queue_store = co_await std::move(queue_job_task);
  if (!queue_store) co_return std::unexpected(std::move(queue_store.error()));
  if (const auto& recovery = (*queue_store)->recovery()) {
    base::log::warn(kLog,
                    "the send queue store was damaged; it was set aside and what was readable kept",
                    {{"kept_as", recovery->kept_as.string()},
                     {"recovered", static_cast<std::uint64_t>(recovery->recovered)},
                     {"lost", recovery->lost ? std::to_string(*recovery->lost) : "unknown"}});
  }
  auto client = std::make_shared<Client>(executor_, std::move(api), std::move(store),
                                         std::move(*cache));
  client->set_clock(*clock_);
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

void Client::set_clock(base::Clock& clock) {
  clock_ = &clock;
  api_->set_clock(clock);
}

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

bool Client::has_sync_token() const {
  std::lock_guard lock(mu_);
  return since_ && !since_->empty();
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

}  // namespace mxc
