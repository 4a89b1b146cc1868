#include "matrix_core/accounts/discovery.hpp"

#include <asio/this_coro.hpp>

#include "base/http/client.hpp"
#include "base/log/log.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/request_errors.hpp"
#include "matrix_core/tamsi_config/published_config.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::accounts {
namespace {

constexpr std::string_view kLog = "matrix_core::client::discovery";

// Reads a login-types answer: a "flows" list whose every flow names its "type" as a string.
// An answer of another shape is a failed request, whatever flows it happens to list.
std::expected<bool, mxc::Error> login_types_offer_sso(const base::json::Value& answer) {
  auto unreadable = [](const char* why) {
    return std::unexpected(mxc::Error::make(mxc::ErrorKind::Deserialization,
                                            std::string("the login types answer ") + why));
  };
  const auto* list = answer.is_object() ? answer.find("flows") : nullptr;
  if (!list || !list->as_array()) return unreadable("has no flows list");
  bool sso = false;
  for (const auto& flow : *list->as_array()) {
    const auto* type = flow.is_object() ? flow.find("type") : nullptr;
    if (!type || !type->as_string()) return unreadable("has a flow without a type");
    if (*type->as_string() == "m.login.sso") sso = true;
  }
  return sso;
}
constexpr auto kConfigTimeout = std::chrono::seconds(8);
// The configuration document is small; anything larger is not one.
constexpr std::uint64_t kConfigBodyLimit = 1ull << 20;

}  // namespace

CoreResult<std::string> tamsi_config_url(const base::url::Url& homeserver) {
  // A relative reference: below a homeserver path that ends in "/", else beside its last segment.
  auto url = base::url::Url::parse(".well-known/tamsi-messenger/config", &homeserver);
  if (!url) {
    return std::unexpected(
        CoreError::other("tamsi config url: " + std::string(url.error().message())));
  }
  return url->href();
}

TamsiConfig parse_tamsi_config_bytes(std::string_view bytes) {
  // An unreadable document is simply no configuration.
  auto config = read_published_tamsi_config(bytes);
  if (!config) return TamsiConfig{};
  return std::move(*config);
}

namespace {

// The published document as fetched: `known` false when the homeserver could not be reached or
// answered a server error (5xx, 429), so that what it publishes is not known; without a body when
// it publishes none (any other refusal).
struct PublishedDocument {
  bool known = true;
  std::optional<std::string> body;
};

base::Task<PublishedDocument> fetch_published_document(base::url::Url homeserver) {
  auto url = tamsi_config_url(homeserver);
  if (!url) {
    base::log::warn(kLog, "failed to build Tamsi well-known config URL",
                    {{"error", url.error().display()}});
    co_return PublishedDocument{};
  }
  // Named first (see "Coroutines and GCC 12" in docs/conventions.md).
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  base::http::ClientOptions options;
  base::http::Client http(executor, options);
  auto request = base::http::Request::get(*url);
  request.timeout = kConfigTimeout;
  request.max_body_size = kConfigBodyLimit;
  auto sent = http.send(std::move(request));
  auto response = co_await std::move(sent);
  auto refused = [](int status) -> PublishedDocument {
    base::log::warn(kLog, "Tamsi well-known config request returned non-success status",
                    {{"status", status}});
    // A server that cannot answer now may publish a configuration once it can.
    return PublishedDocument{.known = status < 500 && status != 429, .body = std::nullopt};
  };
  const PublishedDocument unknown{.known = false, .body = std::nullopt};
  if (!response) {
    const auto& failure = response.error();
    // A status on the failure means the answer's head had come and its body broke off.
    if (failure.status != 0 && (failure.status < 200 || failure.status > 299)) {
      co_return refused(failure.status);
    }
    if (failure.status != 0 || failure.kind == base::http::HttpErrorKind::BodyTooLarge) {
      base::log::warn(kLog, "failed to read Tamsi well-known config body",
                      {{"error", failure.message()}});
      co_return unknown;
    }
    base::log::warn(kLog, "failed to request Tamsi well-known config",
                    {{"error", failure.message()}});
    co_return unknown;
  }
  if (!response->is_success()) co_return refused(response->status);
  co_return PublishedDocument{.known = true, .body = std::move(response->body)};
}

}  // namespace

base::Task<std::optional<TamsiConfig>> fetch_published_tamsi_config(base::url::Url homeserver) {
  auto fetch = fetch_published_document(std::move(homeserver));
  PublishedDocument document = co_await std::move(fetch);
  if (!document.known) co_return std::nullopt;
  if (!document.body) co_return TamsiConfig{};
  co_return parse_tamsi_config_bytes(*document.body);
}

base::Task<RawTamsiConfig> fetch_raw_tamsi_config_for_homeserver(base::url::Url homeserver) {
  auto fetch = fetch_published_document(std::move(homeserver));
  PublishedDocument document = co_await std::move(fetch);
  if (!document.body) co_return RawTamsiConfig{};
  // An unreadable document is simply no configuration.
  co_return read_raw_tamsi_config(*document.body).value_or(RawTamsiConfig{});
}

base::Task<TamsiConfig> fetch_tamsi_config_for_homeserver(base::url::Url homeserver) {
  // One request, no cache: whatever kept the configuration from being had reads as none.
  auto fetch = fetch_published_tamsi_config(std::move(homeserver));
  std::optional<TamsiConfig> config = co_await std::move(fetch);
  co_return std::move(config).value_or(TamsiConfig{});
}

base::Task<TamsiConfig> fetch_tamsi_config_for_homeserver(std::string homeserver) {
  auto parsed = base::url::Url::parse(homeserver);
  if (!parsed) {
    base::log::warn(kLog, "failed to build Tamsi well-known config URL",
                    {{"error", parsed.error().message()}});
    co_return TamsiConfig{};
  }
  auto fetch = fetch_tamsi_config_for_homeserver(std::move(*parsed));
  co_return co_await std::move(fetch);
}

base::Task<CoreResult<TamsiConfig>> effective_tamsi_config(MatrixCore core) {
  auto take = core.active_client();
  auto active = co_await std::move(take);
  if (!active) co_return std::unexpected(std::move(active.error()));
  auto fetch = fetch_tamsi_config_for_homeserver(active->client->homeserver_url());
  TamsiConfig config = co_await std::move(fetch);
  // Read after the fetch, so that a server chosen while it ran is already in force.
  config.apply_minutes_backend_overrides(core.minutes_backend_overrides());
  co_return config;
}

base::Task<CoreResult<HomeserverDiscovery>> discover_homeserver(MatrixCore core,
                                                                std::string homeserver) {
  auto normalized = normalize_homeserver_input(homeserver);
  if (!normalized) co_return std::unexpected(std::move(normalized.error()));
  // The address is first read as a server name whose well-known document names the homeserver;
  // an address without one is taken as the homeserver itself.
  std::expected<std::shared_ptr<mxc::Client>, mxc::Error> built =
      std::unexpected(mxc::Error::make(mxc::ErrorKind::Discovery, "not resolved"));
  if (auto typed = base::url::Url::parse(*normalized); typed && typed->has_host()) {
    mxc::ClientBuilder by_name(core.executor());
    std::string origin = typed->origin().serialize();
    by_name.server_name(std::string(typed->hostname()), origin);
    by_name.in_memory_store();
    auto build = by_name.build();
    built = co_await std::move(build);
  }
  if (!built) {
    mxc::ClientBuilder by_url(core.executor());
    by_url.homeserver_url(*normalized);
    by_url.in_memory_store();
    auto build = by_url.build();
    built = co_await std::move(build);
  }
  if (!built) {
    co_return std::unexpected(CoreError::matrix(user_error_text(built.error()))
                                  .with_source(MatrixSource::of(built.error())));
  }
  auto client = std::move(*built);
  HomeserverDiscovery result;
  result.homeserver = client->homeserver_url();
  if (auto base_url = base::url::Url::parse(result.homeserver)) {
    auto fetch = fetch_tamsi_config_for_homeserver(*base_url);
    result.config = co_await std::move(fetch);
  }
  mxc::api::RequestOptions options = mxc::api::RequestOptions::auth();
  auto flows_request = client->api().json("GET", "/_matrix/client/v3/login", std::nullopt, options);
  auto flows = co_await std::move(flows_request);
  std::expected<bool, mxc::Error> sso =
      flows ? login_types_offer_sso(*flows) : std::unexpected(flows.error());
  if (!sso) {
    base::log::warn(kLog, "failed to fetch Matrix login types",
                    {{"error", sso.error().full_message()}});
  } else {
    result.supports_sso = *sso;
  }
  co_return result;
}

}  // namespace matrix_core::accounts
