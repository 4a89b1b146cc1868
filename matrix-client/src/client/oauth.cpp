/*
 * Signs a Matrix client in through an OAuth 2.0 authorisation server, using an authorisation code
 * with PKCE, and keeps the session renewable until it is revoked. login() discovers the server,
 * registers the client if asked, remembers a pending entry and returns the URL to open;
 * finish_login() finds that entry by its state, trades the code for tokens, asks the homeserver
 * whose they are and starts the session. install() gives the Api a refresher that leads back to
 * refresh_tokens(), so it must run before the session is used. The client id, the cached metadata
 * and the pending entries share one mutex, which is not held across a co_await.
 */
#include "mxc/client/oauth.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto/base64.hpp"
#include "base/crypto/random.hpp"
#include "base/crypto/sha256.hpp"
#include "base/log/log.hpp"
#include "base/log/targets.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"

namespace mxc::oauth {
namespace {

constexpr std::string_view kLog = base::log::targets::kMatrixClient;
// Answers of the authorisation server are small; anything larger is not one.
constexpr std::uint64_t kMaxMetadata = 256 * 1024;
// Bounds the answers read by post() and the whoami answer in finish_login().
constexpr std::uint64_t kMaxAnswer = 64 * 1024;
// Sign-ins in progress at once; an older one is forgotten when another starts.
constexpr std::size_t kMaxPending = 8;
// Server-chosen texts are cut to this in error messages.
constexpr std::size_t kMaxShown = 200;
constexpr std::string_view kForm = "application/x-www-form-urlencoded";

// What the token endpoint answers for both grants; token_request() checks it and passes on only
// the two tokens.
struct TokenResponse {
  std::string access_token;
  std::string token_type;
  // May be absent: refresh_tokens() then keeps the token it already has.
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

// Only the id is read: the client registers with the authentication method "none", so it has no
// use for a secret.
struct RegistrationResponse {
  std::string client_id;
};

// Used only by the fallback in discover(), for servers without the stable metadata endpoint.
struct IssuerResponse {
  std::string issuer;
};

}  // namespace
}  // namespace mxc::oauth

// A specialisation has to stand in a namespace that encloses its template, so mxc::oauth is closed
// here and opened again below. It also has to come before the first read of the type.
template <>
struct base::json::Codec<mxc::oauth::TokenResponse> : base::json::Record<mxc::oauth::TokenResponse> {
  using R = mxc::oauth::TokenResponse;
  static constexpr std::string_view name = "TokenResponse";
  static constexpr auto fields = base::json::Fields{
      field("access_token", &R::access_token),
      field("token_type", &R::token_type),
      field("refresh_token", &R::refresh_token, omit_when_absent),
      field("scope", &R::scope, omit_when_absent | lenient),
  };
};

template <>
struct base::json::Codec<mxc::oauth::RegistrationResponse>
    : base::json::Record<mxc::oauth::RegistrationResponse> {
  using R = mxc::oauth::RegistrationResponse;
  static constexpr std::string_view name = "RegistrationResponse";
  static constexpr auto fields = base::json::Fields{field("client_id", &R::client_id)};
};

template <>
struct base::json::Codec<mxc::oauth::IssuerResponse>
    : base::json::Record<mxc::oauth::IssuerResponse> {
  using R = mxc::oauth::IssuerResponse;
  static constexpr std::string_view name = "IssuerResponse";
  static constexpr auto fields = base::json::Fields{field("issuer", &R::issuer)};
};

namespace mxc::oauth {
namespace {

using base::json::Value;

// Makes server text fit for an error message: cut by bytes first, then control characters
// replaced, so that a newline shows as '?' and cannot start a new line in a log.
std::string shown(std::string_view s) {
  std::string out(s.substr(0, kMaxShown));
  std::replace_if(out.begin(), out.end(), [](char c) { return c < 0x20 || c == 0x7f; }, '?');
  return out;
}

bool is_loopback(const base::url::Url& u) {
  auto h = u.hostname();
  return h == "127.0.0.1" || h == "[::1]" || h == "localhost";
}

// Tokens, codes and ids travel in headers and forms: visible ASCII only, of a sane length.
bool is_token_text(std::string_view s) {
  // Space (0x20) and DEL (0x7f) fail. Bytes from 0x80 up fail too, whether char is signed
  // (negative, so below 0x20) or not (above 0x7f).
  return !s.empty() && s.size() <= 4096 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// Exact and case-sensitive. An empty list contains nothing, so callers for which an empty list
// means "not stated" test for that first.
bool contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

Error discovery(std::string message) {
  return Error::make(ErrorKind::Discovery, std::move(message));
}

// The result is longer than the byte count: 9 bytes give 12 characters, 24 give 32 and 48 give 64.
// The URL-safe alphabet without padding passes is_token_text() and fits a scope token.
std::expected<std::string, Error> random_text(std::size_t bytes) {
  auto r = base::crypto::random_bytes(bytes);
  if (!r) return std::unexpected(Error::make(ErrorKind::InvalidInput, "no random bytes"));
  return base::crypto::base64_encode(*r, base::crypto::Base64Alphabet::kUrlSafe,
                                     base::crypto::Base64Padding::kUnpadded);
}

// The S256 method of PKCE. It hashes the verifier's text, not the random bytes behind it, because
// the server repeats the sum over the code_verifier field it receives. The 32-byte digest becomes
// 43 characters.
std::string pkce_challenge(std::string_view verifier) {
  auto digest = base::crypto::sha256(base::crypto::ByteView(
      reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  return base::crypto::base64_encode(digest, base::crypto::Base64Alphabet::kUrlSafe,
                                     base::crypto::Base64Padding::kUnpadded);
}

// An error answer of the authorisation server (RFC 6749 section 5.2): InvalidGrant for a refused
// grant, OAuth with the error code for the others, a plain HTTP error for anything else.
Error server_error(const std::string& what, int status, std::string body) {
  // Built first as the answer for bodies that are not OAuth errors. The body is copied into it, as
  // it is still parsed below.
  Error e = Error::from_http_status(what, status, body);
  auto v = base::json::parse(body);
  const Value* code = v && v->is_object() ? v->find("error") : nullptr;
  // A missing code, one that is not a string or one with spaces or control characters leaves the
  // plain HTTP error.
  if (code == nullptr || code->as_string() == nullptr || !is_token_text(*code->as_string())) {
    return e;
  }
  // Kept apart so that a caller can tell a refused code or refresh token from the other refusals.
  e.kind = *code->as_string() == "invalid_grant" ? ErrorKind::InvalidGrant : ErrorKind::OAuth;
  e.errcode = shown(*code->as_string());
  // Drops whatever the HTTP error put here, so that only a description cleaned by shown() gets
  // into the message.
  e.server_message.clear();
  if (const Value* d = v->find("error_description"); d && d->as_string()) {
    e.server_message = shown(*d->as_string());
  }
  // For example "the token request: invalid_grant (expired)", or without the brackets when there
  // is no description.
  e.message = fmt::format("{}: {}", what, e.errcode);
  if (!e.server_message.empty()) e.message += fmt::format(" ({})", e.server_message);
  return e;
}

// The query or fragment pairs of a callback URL.
std::vector<base::url::FormPair> params_of(const base::url::Url& u, bool fragment) {
  // A URL without that part gives an empty list, which param() treats like a missing name.
  auto part = fragment ? u.fragment() : u.query();
  return part ? base::url::form_urlencoded_parse(*part) : std::vector<base::url::FormPair>{};
}

std::optional<std::string> param(const std::vector<base::url::FormPair>& pairs,
                                 std::string_view name) {
  // The first of several pairs with the same name wins. A name with an empty value is found, and
  // so differs from an absent one.
  for (const auto& [k, v] : pairs) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Whether the browser came back to the redirect URI of a sign-in: the same scheme, host and path;
// a loopback redirect registered without a port accepts any port.
bool same_redirect(const base::url::Url& back, const base::url::Url& sent) {
  // The query and the fragment are not compared, since the server adds its answer there. User info
  // is refused outright.
  if (back.scheme() != sent.scheme() || back.hostname() != sent.hostname() ||
      back.pathname() != sent.pathname() || back.has_credentials()) {
    return false;
  }
  if (sent.scheme() == "http" && is_loopback(sent) && !sent.port_number()) return true;
  return back.port_number() == sent.port_number();
}

}  // namespace

// These strings go into the management URL and are looked up in the server's own list, so their
// spelling must match exactly. The empty result is left for a value that no case names.
std::string_view action_name(AccountAction action) {
  switch (action) {
    case AccountAction::Profile:
      return "org.matrix.profile";
    case AccountAction::DevicesList:
      return "org.matrix.devices_list";
    case AccountAction::DeviceView:
      return "org.matrix.device_view";
    case AccountAction::DeviceDelete:
      return "org.matrix.device_delete";
    case AccountAction::AccountDeactivate:
      return "org.matrix.account_deactivate";
    case AccountAction::CrossSigningReset:
      return "org.matrix.cross_signing_reset";
    case AccountAction::SessionEnd:
      return "org.matrix.session_end";
  }
  return "";
}

// A server that lists no actions has not said what it supports, so each action counts as
// supported.
bool ServerMetadata::supports_action(AccountAction action) const {
  if (!account_management_actions_supported || account_management_actions_supported->empty()) {
    return true;
  }
  return contains(*account_management_actions_supported, action_name(action));
}

std::optional<std::string> ServerMetadata::account_management_url(
    std::optional<AccountAction> action, std::optional<std::string_view> device_id) const {
  if (!account_management_uri) return std::nullopt;
  auto u = base::url::Url::parse(*account_management_uri);
  if (!u) return std::nullopt;
  std::string q(u->query().value_or(""));
  if (action) base::url::form_urlencoded_append(q, "action", action_name(*action));
  if (device_id) base::url::form_urlencoded_append(q, "device_id", *device_id);
  if (!q.empty()) u->set_query(q);
  return u->href();
}

// The rule for each URL taken from server metadata before anything is sent to it; `what` only
// names the URL in the error.
std::expected<void, Error> validate_endpoint(std::string_view what, std::string_view url) {
  auto u = base::url::Url::parse(url);
  if (!u) return std::unexpected(discovery(fmt::format("the {} is not a URL", what)));
  // Plain http is accepted on a loopback host because such traffic does not leave the machine.
  bool secure = u->scheme() == "https" || (u->scheme() == "http" && is_loopback(*u));
  if (!secure || !u->has_host() || u->has_credentials() || u->fragment()) {
    return std::unexpected(discovery(fmt::format(
        "the {} {} is not an https URL (http only on a loopback host)", what, u->href_for_log())));
  }
  return {};
}

// Checks all that the sign-in relies on, and one failure refuses the whole metadata. Optional
// endpoints are checked only when present, so callers still have to test for them.
std::expected<void, Error> validate(const ServerMetadata& m) {
  if (auto r = validate_endpoint("issuer", m.issuer); !r) return r;
  if (auto u = base::url::Url::parse(m.issuer); u && u->query()) {
    return std::unexpected(discovery("the issuer has a query"));
  }
  // Holds pointers into `m`, so that absent endpoints can be skipped without copying the others.
  const std::pair<std::string_view, const std::optional<std::string>*> optional_endpoints[] = {
      {"registration endpoint", &m.registration_endpoint},
      {"revocation endpoint", &m.revocation_endpoint},
      {"account management URL", &m.account_management_uri},
  };
  if (auto r = validate_endpoint("authorization endpoint", m.authorization_endpoint); !r) return r;
  if (auto r = validate_endpoint("token endpoint", m.token_endpoint); !r) return r;
  for (const auto& [what, url] : optional_endpoints) {
    if (*url) {
      if (auto r = validate_endpoint(what, **url); !r) return r;
    }
  }
  // login() sends only response_type=code, and an S256 challenge with it. An empty list therefore
  // refuses the server here, unlike the lists login() checks.
  if (!contains(m.response_types_supported, "code")) {
    return std::unexpected(discovery("the authorisation server offers no authorisation code"));
  }
  if (!contains(m.code_challenge_methods_supported, "S256")) {
    return std::unexpected(discovery("the authorisation server offers no S256 PKCE"));
  }
  return {};
}

// Sets no refresher yet; install() does that. Both references must outlive this object, as the
// destructor still uses api_.
OAuth::OAuth(Client& client, api::Api& api) : client_(client), api_(api) {}

OAuth::~OAuth() {
  // The refresher refers to this object; the client outlives it only while being destroyed.
  api_.set_refresher(nullptr);
}

// Returns a copy, so the caller holds nothing that a concurrent install() or uninstall() could
// change.
std::optional<std::string> OAuth::client_id() const {
  std::lock_guard lock(mu_);
  return client_id_;
}

// An OAuth session needs both halves: the client id kept here and the tokens kept by api_. If
// either is missing there is none.
std::optional<OAuthSession> OAuth::session() const {
  auto id = client_id();
  auto s = api_.session();
  if (!id || !s) return std::nullopt;
  return OAuthSession{*id, *s};
}

// The id is set before the refresher, because refresh_tokens() starts by reading it and fails
// without one. The lock is released before the call into api_.
void OAuth::install(std::string client_id) {
  {
    std::lock_guard lock(mu_);
    client_id_ = std::move(client_id);
  }
  // The lambda holds a bare `this`, which is why the destructor clears the refresher.
  api_.set_refresher(
      [this](api::Session current) { return refresh_tokens(std::move(current)); });
}

// The reverse order of install(): the refresher goes first, so that a refresh is not started for a
// client id already gone.
void OAuth::uninstall() {
  api_.set_refresher(nullptr);
  std::lock_guard lock(mu_);
  client_id_.reset();
}

// Answers from the cache unless told to refetch. The discovery runs without the lock, so two
// callers on an empty cache may both fetch, and the later one's result stays. A failed refetch
// returns its error and leaves the cached copy as it was.
base::Task<std::expected<ServerMetadata, Error>> OAuth::server_metadata(bool refetch) {
  if (!refetch) {
    std::lock_guard lock(mu_);
    if (metadata_) co_return *metadata_;
  }
  auto m = co_await discover();
  if (!m) co_return std::unexpected(std::move(m.error()));
  std::lock_guard lock(mu_);
  metadata_ = *m;
  co_return std::move(*m);
}

// Sends through the plain HTTP client, since the URL belongs to the issuer and not to the
// homeserver that api_ addresses. It only parses; discover() validates the result.
base::Task<std::expected<ServerMetadata, Error>> OAuth::fetch_metadata(std::string url) {
  base::http::Request req = base::http::Request::get(url);
  req.headers.set("Accept", "application/json");
  req.max_body_size = kMaxMetadata;
  // The URL appears in the error text in redacted form.
  std::string what = "GET " + base::http::redact_url(url);
  auto r = co_await api_.http().send(std::move(req));
  if (!r) co_return std::unexpected(api::transport_error(r.error()));
  if (r->status != 200) {
    co_return std::unexpected(Error::from_http_status(what, r->status, std::move(r->body)));
  }
  auto m = base::json::read<ServerMetadata>(r->body);
  if (!m) co_return std::unexpected(api::Api::bad_answer(r->body, m.error()));
  co_return std::move(*m);
}

// Asks the stable endpoint first and falls back to the issuer's OpenID configuration only on 404
// or 405, which say that the endpoint is unknown. Other failures are returned, as they do not show
// that the server is an older one.
base::Task<std::expected<ServerMetadata, Error>> OAuth::discover() {
  // No access token is used: this runs before a sign-in, and also from refresh_tokens(), when the
  // token at hand may have expired.
  api::RequestOptions opts = api::RequestOptions::anonymous();
  opts.max_body_size = kMaxMetadata;
  auto r = co_await api_.send("GET", "/_matrix/client/v1/auth_metadata", std::nullopt, opts);
  std::optional<ServerMetadata> found;
  if (r) {
    auto m = base::json::read<ServerMetadata>(r->body);
    if (!m) {
      co_return std::unexpected(Error::wrap(ErrorKind::Discovery,
                                            "the authorisation server metadata could not be read",
                                            api::Api::bad_answer(r->body, m.error())));
    }
    found = std::move(*m);
  } else if (r.error().status == 404 || r.error().status == 405) {
    // Servers from before the stable endpoint name their issuer, whose OpenID configuration
    // holds the same metadata.
    auto issuer = co_await api_.call<IssuerResponse>(
        "GET", "/_matrix/client/unstable/org.matrix.msc2965/auth_issuer", std::nullopt, opts);
    if (!issuer) {
      // Neither endpoint is known, so this is reported as a homeserver without OAuth rather than
      // as a failed lookup.
      if (issuer.error().status == 404 || issuer.error().status == 405) {
        co_return std::unexpected(discovery("the homeserver offers no OAuth 2.0 sign-in"));
      }
      co_return std::unexpected(Error::wrap(
          ErrorKind::Discovery, "the authorisation server could not be found", issuer.error()));
    }
    // Checked before the issuer's URL is fetched, not only afterwards with the rest of the
    // metadata.
    if (auto ok = validate_endpoint("issuer", issuer->issuer); !ok) {
      co_return std::unexpected(std::move(ok.error()));
    }
    std::string base = issuer->issuer;
    while (!base.empty() && base.back() == '/') base.pop_back();
    auto m = co_await fetch_metadata(base + "/.well-known/openid-configuration");
    if (!m) {
      co_return std::unexpected(Error::wrap(
          ErrorKind::Discovery, "the authorisation server metadata could not be read", m.error()));
    }
    // Compared character by character, trailing slash included, so that one server's metadata
    // cannot stand in for another's.
    if (m->issuer != issuer->issuer) {
      co_return std::unexpected(
          discovery("the authorisation server metadata names another issuer"));
    }
    found = std::move(*m);
  } else {
    co_return std::unexpected(Error::wrap(
        ErrorKind::Discovery, "the authorisation server metadata could not be read", r.error()));
  }
  // Both ways end here, so what server_metadata() caches has passed validate().
  if (auto ok = validate(*found); !ok) co_return std::unexpected(std::move(ok.error()));
  co_return std::move(*found);
}

// "com.example.app" and "callback" give com.example.app:/callback. The single slash matters, as
// two would begin an authority, which validate_redirect_uri() refuses.
std::string private_use_redirect_uri(std::string_view scheme, std::string_view path) {
  return std::string(scheme) + ":/" + std::string(path);
}

// Accepts https on the client URI's host or a subdomain of it. Native clients may also use http on
// a loopback host without a port, or a private-use scheme derived from the client URI's host.
std::expected<void, Error> validate_redirect_uri(std::string_view uri,
                                                 const ClientMetadata& client) {
  auto refuse = [&](std::string_view why) {
    return std::unexpected(
        Error::make(ErrorKind::InvalidInput, fmt::format("the redirect URI {} {}", uri, why)));
  };
  // Checked first, because the https and private-use rules below are measured against its host.
  auto home = base::url::Url::parse(client.client_uri);
  if (!home || home->scheme() != "https" || !home->has_host()) {
    return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the client URI is not an https URL"));
  }
  auto u = base::url::Url::parse(uri);
  if (!u) return refuse("is not a URL");
  if (u->fragment() || u->has_credentials()) return refuse("has a fragment or user info");
  const bool native = client.application_type == "native";
  if (u->scheme() == "https") {
    std::string_view host = u->hostname(), own = home->hostname();
    // The dot before the suffix marks a real subdomain: for example.org, app.example.org passes
    // and badexample.org does not.
    bool under = host == own || (host.size() > own.size() && host.ends_with(own) &&
                                 host[host.size() - own.size() - 1] == '.');
    if (!under) return refuse("is not on the client URI's host");
    return {};
  }
  if (!native) return refuse("is not https");
  if (u->scheme() == "http") {
    // Without a port on purpose: same_redirect() accepts whatever port the client listens on only
    // if none was registered.
    if (!is_loopback(*u) || u->port_number()) return refuse("is not http on a loopback host");
    return {};
  }
  // A private-use scheme: the client URI's host in reverse order, then anything after a dot.
  std::string reversed;
  std::string_view host = home->hostname();
  // Takes labels off the end: app.example.org builds "org", then "org.example", then
  // "org.example.app". The last label has no dot before it and ends the loop.
  while (!host.empty()) {
    auto dot = host.rfind('.');
    if (!reversed.empty()) reversed += '.';
    reversed += dot == std::string_view::npos ? host : host.substr(dot + 1);
    host = dot == std::string_view::npos ? std::string_view() : host.substr(0, dot);
  }
  std::string_view scheme = u->scheme();
  // The index is in range: a scheme that starts with the reversed host without being equal to it
  // is longer. For the host example.org, org.example and org.example.app pass, and org.examples
  // does not.
  if (scheme != reversed && !(scheme.starts_with(reversed) && scheme[reversed.size()] == '.')) {
    return refuse(
        fmt::format("does not use the client URI's host reversed ({}) as its scheme", reversed));
  }
  if (u->has_host() || uri.substr(scheme.size() + 1).starts_with("//")) {
    return refuse(
        fmt::format("has an authority; the form is {}", private_use_redirect_uri(scheme, "path")));
  }
  return {};
}

// Registers a public client and returns its id without storing it; login() carries the id in the
// pending entry. All redirect URIs are checked before the request, so a bad one registers nothing.
base::Task<std::expected<std::string, Error>> OAuth::register_client(ClientMetadata metadata) {
  auto m = co_await server_metadata();
  if (!m) co_return std::unexpected(std::move(m.error()));
  if (!m->registration_endpoint) {
    co_return std::unexpected(discovery("the authorisation server offers no client registration"));
  }
  if (metadata.redirect_uris.empty()) {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "a client registration needs a redirect URI"));
  }
  for (const auto& u : metadata.redirect_uris) {
    if (auto ok = validate_redirect_uri(u, metadata); !ok) co_return std::unexpected(ok.error());
  }
  base::json::Array uris;
  for (const auto& u : metadata.redirect_uris) uris.push_back(u);
  // The method "none" means a client without a secret, which proves itself with PKCE instead. The
  // two grant types are the ones finish_login() and refresh_tokens() use.
  Value body = Value::object({
      {"client_uri", metadata.client_uri},
      {"application_type", metadata.application_type},
      {"redirect_uris", Value(std::move(uris))},
      {"token_endpoint_auth_method", "none"},
      {"response_types", Value::array({"code"})},
      {"grant_types", Value::array({"authorization_code", "refresh_token"})},
  });
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"client_name", &metadata.client_name},
      {"logo_uri", &metadata.logo_uri},
      {"tos_uri", &metadata.tos_uri},
      {"policy_uri", &metadata.policy_uri},
  };
  // Absent texts are left out of the body instead of being sent as null.
  for (const auto& [key, value] : texts) {
    if (*value) body.set(key, **value);
  }
  auto r = co_await post(*m->registration_endpoint, body.to_string(), "application/json",
                         "registering the client");
  if (!r) co_return std::unexpected(std::move(r.error()));
  auto reg = base::json::read<RegistrationResponse>(r->body);
  if (!reg) co_return std::unexpected(api::Api::bad_answer(r->body, reg.error()));
  // The id goes into the authorisation URL and later forms, so an empty or unprintable one is
  // refused here.
  if (!is_token_text(reg->client_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the registration gave no usable client id"));
  }
  co_return std::move(reg->client_id);
}

// Prepares a sign-in and starts no session; that is up to finish_login(), once the browser has
// come back. With a registration and no client id, each call registers a new client.
base::Task<std::expected<AuthorizationRequest, Error>> OAuth::login(LoginRequest request) {
  auto m = co_await server_metadata();
  if (!m) co_return std::unexpected(std::move(m.error()));
  // An empty list means the server did not state its grants, and is accepted. Refresh is required
  // along with the code, because refresh_tokens() is how the session gets new access tokens.
  if (!m->grant_types_supported.empty() &&
      (!contains(m->grant_types_supported, "authorization_code") ||
       !contains(m->grant_types_supported, "refresh_token"))) {
    co_return std::unexpected(
        discovery("the authorisation server offers no authorisation code with refresh"));
  }
  auto redirect = base::url::Url::parse(request.redirect_uri);
  if (!redirect || redirect->fragment() || redirect->has_credentials()) {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the redirect URI is not a URL without fragment"));
  }
  // An empty device id counts as none, and a random one of 12 characters takes its place.
  std::string device = request.device_id.value_or("");
  if (device.empty()) {
    auto d = random_text(9);
    if (!d) co_return std::unexpected(std::move(d.error()));
    device = *d;
  }
  // A scope token is %x21 / %x23-5B / %x5D-7E.
  if (!is_token_text(device) || device.find_first_of("\"\\") != std::string::npos) {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the device id cannot be put in a scope"));
  }
  std::string client_id;
  // A given client id wins, and a registration passed along with it is ignored.
  if (request.client_id) {
    client_id = *request.client_id;
  } else if (request.registration) {
    auto id = co_await register_client(std::move(*request.registration));
    if (!id) co_return std::unexpected(std::move(id.error()));
    client_id = std::move(*id);
  } else {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "a sign-in needs a client id or a registration"));
  }
  // The state, 32 characters, ties the callback to this sign-in. The verifier, 64 characters, lies
  // within the 43 to 128 that PKCE allows, and stays here until the code is exchanged.
  auto state = random_text(24);
  auto verifier = random_text(48);
  if (!state || !verifier) co_return std::unexpected(Error::make(ErrorKind::InvalidInput,
                                                                 "no random bytes"));
  // Parameters in the fragment stay out of the logs of a remote https redirect's server.
  bool fragment = redirect->scheme() == "https" && !is_loopback(*redirect);
  std::string mode = fragment ? "fragment" : "query";
  // As with the grants, an empty list is taken as "not stated".
  if (!m->response_modes_supported.empty() && !contains(m->response_modes_supported, mode)) {
    co_return std::unexpected(
        discovery(fmt::format("the authorisation server offers no {} response mode", mode)));
  }

  auto url = base::url::Url::parse(m->authorization_endpoint);
  if (!url) co_return std::unexpected(discovery("the authorization endpoint is not a URL"));
  // Starts from the query the endpoint may already have, so that its own parameters survive.
  std::string q(url->query().value_or(""));
  base::url::form_urlencoded_append(q, "response_type", "code");
  base::url::form_urlencoded_append(q, "client_id", client_id);
  // Sent exactly as the caller wrote it; finish_login() repeats the same text in the token
  // request, where the server compares the two.
  base::url::form_urlencoded_append(q, "redirect_uri", request.redirect_uri);
  base::url::form_urlencoded_append(
      q, "scope", fmt::format("{} {}{}", kApiScope, kDeviceScopePrefix, device));
  base::url::form_urlencoded_append(q, "state", *state);
  base::url::form_urlencoded_append(q, "response_mode", mode);
  // Only the hash goes through the browser; the verifier follows in the token request.
  base::url::form_urlencoded_append(q, "code_challenge", pkce_challenge(*verifier));
  base::url::form_urlencoded_append(q, "code_challenge_method", "S256");
  // If the server does not list "create", the parameter is left out and the user gets the ordinary
  // sign-in page.
  if (request.create_account && contains(m->prompt_values_supported, "create")) {
    base::url::form_urlencoded_append(q, "prompt", "create");
  }
  if (request.login_hint) base::url::form_urlencoded_append(q, "login_hint", *request.login_hint);
  url->set_query(q);

  {
    // Stored before the URL is handed out, so a quick callback finds its entry. The issuer and
    // token endpoint are stored too, so a metadata refetch in between does not change where the
    // code goes. New entries join at the back: a ninth sign-in drops the first.
    std::lock_guard lock(mu_);
    pending_.push_back(Pending{*state, std::move(*verifier), request.redirect_uri, client_id,
                               device, m->issuer, m->token_endpoint, fragment});
    while (pending_.size() > kMaxPending) pending_.pop_front();
  }
  base::log::info(kLog, "OAuth 2.0 sign-in started");
  // The state is returned along with the URL because abort_login() needs it to name this sign-in.
  co_return AuthorizationRequest{url->href(), std::move(*state)};
}

// Forgets the entry, so a callback that still arrives ends as a StateMismatch. An unknown state
// changes nothing.
void OAuth::abort_login(std::string_view state) {
  std::lock_guard lock(mu_);
  std::erase_if(pending_, [&](const Pending& p) { return p.state == state; });
}

// Carries registration, token and revocation requests alike. A failure to reach the server becomes
// a Transport error, while a refusal goes through server_error(), which reads the OAuth error code
// from the body.
base::Task<std::expected<base::http::Response, Error>> OAuth::post(std::string url,
                                                                  std::string body,
                                                                  std::string_view content_type,
                                                                  std::string_view what) {
  auto req = base::http::Request::post(std::move(url), std::move(body), std::string(content_type));
  req.headers.set("Accept", "application/json");
  req.max_body_size = kMaxAnswer;
  auto r = co_await api_.http().send(std::move(req));
  if (!r) {
    co_return std::unexpected(
        Error::wrap(ErrorKind::Transport, std::string(what), api::transport_error(r.error())));
  }
  // A registration is answered with 201, the token and revocation requests with 200.
  if (r->status != 200 && r->status != 201) {
    co_return std::unexpected(server_error(std::string(what), r->status, std::move(r->body)));
  }
  co_return std::move(*r);
}

// Shared by the code exchange and the refresh, so tokens from either pass the same checks before
// use.
base::Task<std::expected<OAuth::Tokens, Error>> OAuth::token_request(std::string endpoint,
                                                                     std::string form) {
  auto r = co_await post(std::move(endpoint), std::move(form), kForm, "the token request");
  if (!r) co_return std::unexpected(std::move(r.error()));
  auto t = base::json::read<TokenResponse>(r->body);
  if (!t) co_return std::unexpected(api::Api::bad_answer(r->body, t.error()));
  // Token types are case-insensitive, so "Bearer" and "bearer" must both match. The cast to
  // unsigned char keeps std::tolower defined for bytes above 0x7f.
  std::string type = t->token_type;
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The access token is later put into an Authorization header, where a line break or space would
  // spoil the request. A missing refresh token is accepted, an unusable one is not.
  if (type != "bearer" || !is_token_text(t->access_token) ||
      (t->refresh_token && !is_token_text(*t->refresh_token))) {
    co_return std::unexpected(
        Error::make(ErrorKind::Deserialization, "the token endpoint gave no usable bearer token"));
  }
  co_return Tokens{std::move(t->access_token), std::move(t->refresh_token)};
}

// Takes the full URL the browser came back to. The checks run from state to redirect URI, issuer,
// error and code, so nothing in the callback is acted on before it is tied to a sign-in begun
// here.
base::Task<std::expected<OAuthSession, Error>> OAuth::finish_login(std::string callback_url) {
  auto back = base::url::Url::parse(callback_url);
  if (!back) {
    co_return std::unexpected(
        Error::make(ErrorKind::StateMismatch, "the sign-in callback is not a URL"));
  }
  std::optional<Pending> found;
  // Which sign-in it is is not known yet, so both places are tried. The entry must have asked for
  // that same place: a state in the query does not match a sign-in that expects the fragment.
  for (bool fragment : {true, false}) {
    auto state = param(params_of(*back, fragment), "state");
    if (!state) continue;
    std::lock_guard lock(mu_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
      return p.fragment == fragment && p.state == *state;
    });
    if (it != pending_.end()) {
      // Found and removed under one lock, so of two callbacks with the same state only one gets
      // the entry. It is not put back when a later step fails; the user then has to start again
      // with login().
      found = std::move(*it);
      pending_.erase(it);  // one callback per sign-in, whatever it holds
      break;
    }
  }
  if (!found) {
    co_return std::unexpected(Error::make(
        ErrorKind::StateMismatch, "the sign-in callback belongs to no sign-in in progress"));
  }
  auto sent = base::url::Url::parse(found->redirect_uri);
  if (!sent || !same_redirect(*back, *sent)) {
    co_return std::unexpected(Error::make(
        ErrorKind::StateMismatch, "the sign-in callback did not come to the redirect URI"));
  }
  // Read only from the place that was asked for; parameters in the other one are ignored.
  auto params = params_of(*back, found->fragment);
  // The issuer is optional in a callback: absent it passes, present it must equal the one stored
  // at login().
  if (auto iss = param(params, "iss"); iss && *iss != found->issuer) {
    co_return std::unexpected(Error::make(
        ErrorKind::StateMismatch, "the sign-in callback came from another authorisation server"));
  }
  // Looked at before the code, so that a refusal is reported with the server's reason and not as a
  // missing code.
  if (auto error = param(params, "error")) {
    Error e = Error::make(ErrorKind::OAuth, "the sign-in was refused: " + shown(*error));
    e.errcode = shown(*error);
    if (auto d = param(params, "error_description")) {
      e.server_message = shown(*d);
      e.message += fmt::format(" ({})", e.server_message);
    }
    co_return std::unexpected(std::move(e));
  }
  auto code = param(params, "code");
  if (!code || !is_token_text(*code)) {
    co_return std::unexpected(
        Error::make(ErrorKind::OAuth, "the sign-in callback carries no authorisation code"));
  }

  std::string form;
  base::url::form_urlencoded_append(form, "grant_type", "authorization_code");
  base::url::form_urlencoded_append(form, "code", *code);
  // Must be the text sent in the authorisation request, so it comes from the entry and not from
  // the callback, which may carry a port and parameters.
  base::url::form_urlencoded_append(form, "redirect_uri", found->redirect_uri);
  base::url::form_urlencoded_append(form, "client_id", found->client_id);
  base::url::form_urlencoded_append(form, "code_verifier", found->verifier);
  auto tokens = co_await token_request(found->token_endpoint, std::move(form));
  // The wrapper keeps the inner kind, so a caller still sees InvalidGrant for an expired or used
  // code.
  if (!tokens) {
    co_return std::unexpected(
        Error::wrap(tokens.error().kind, "exchanging the authorisation code failed",
                    std::move(tokens.error())));
  }

  // The tokens name their user only through the homeserver.
  auto req = base::http::Request::get(api_.homeserver_url() + "/_matrix/client/v3/account/whoami");
  // Set by hand because these tokens are not in api_'s session yet; they get there only after this
  // check.
  req.headers.set("Authorization", "Bearer " + tokens->access_token);
  req.max_body_size = kMaxAnswer;
  auto r = co_await api_.http().send(std::move(req));
  if (!r) co_return std::unexpected(api::transport_error(r.error()));
  if (r->status != 200) {
    co_return std::unexpected(
        Error::from_http_status("GET /account/whoami", r->status, std::move(r->body)));
  }
  auto who = base::json::read<api::WhoAmI>(r->body);
  if (!who) co_return std::unexpected(api::Api::bad_answer(r->body, who.error()));
  // The user id must be well-formed. A device id may be missing from the answer, but if given it
  // has to be the one requested in the scope.
  if (!UserId::parse(who->user_id) || (who->device_id && *who->device_id != found->device_id)) {
    co_return std::unexpected(Error::make(
        ErrorKind::Deserialization, "the homeserver gave the tokens another user or device"));
  }
  api::Session session{who->user_id, found->device_id, std::move(tokens->access_token),
                       std::move(tokens->refresh_token)};
  // Copied before the session is moved into start_session() below, as it is the value returned to
  // the caller.
  OAuthSession out{found->client_id, session};
  // The refresher is in place before the session can meet an expired token.
  install(found->client_id);
  if (auto started = co_await client_.start_session(std::move(session), /*new_device=*/true);
      !started) {
    // Undoes install(), so that a failed start leaves neither a refresher nor a client id behind.
    uninstall();
    co_return std::unexpected(std::move(started.error()));
  }
  base::log::info(kLog, "OAuth 2.0 sign-in finished");
  co_return out;
}

// Takes up a session saved from an earlier sign-in. As in finish_login(), the refresher comes
// first, since a saved access token may well have expired, and it is removed again if the restore
// fails.
base::Task<std::expected<void, Error>> OAuth::restore_session(OAuthSession session) {
  if (!is_token_text(session.client_id)) {
    co_return std::unexpected(
        Error::make(ErrorKind::InvalidInput, "the OAuth session has no usable client id"));
  }
  install(session.client_id);
  if (auto r = co_await client_.restore_session(std::move(session.user)); !r) {
    uninstall();
    co_return std::unexpected(std::move(r.error()));
  }
  co_return std::expected<void, Error>{};
}

// The refresher that install() registers. It works on its own copy of the session and returns it
// with the new tokens; it stores nothing itself.
base::Task<std::expected<api::Session, Error>> OAuth::refresh_tokens(api::Session current) {
  auto id = client_id();
  if (!id) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "no OAuth 2.0 session"));
  if (!current.refresh_token) {
    co_return std::unexpected(
        Error::make(ErrorKind::NoRefreshToken, "the session has no refresh token"));
  }
  // Usually cached, but the first refresh after a restored session may have to run the discovery,
  // and then fails if that does.
  auto m = co_await server_metadata();
  if (!m) co_return std::unexpected(std::move(m.error()));
  std::string form;
  base::url::form_urlencoded_append(form, "grant_type", "refresh_token");
  base::url::form_urlencoded_append(form, "refresh_token", *current.refresh_token);
  base::url::form_urlencoded_append(form, "client_id", *id);
  auto tokens = co_await token_request(m->token_endpoint, std::move(form));
  if (!tokens) co_return std::unexpected(std::move(tokens.error()));
  // User and device stay as they were; only the tokens change.
  current.access_token = std::move(tokens->access_token);
  // Without a new refresh token the old one stays valid.
  if (tokens->refresh_token) current.refresh_token = std::move(tokens->refresh_token);
  co_return current;
}

// Goes through api_, which holds the current session and the refresher, instead of calling
// refresh_tokens() with a copy of its own.
base::Task<std::expected<api::Session, Error>> OAuth::refresh() {
  if (!client_id()) {
    co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "no OAuth 2.0 session"));
  }
  co_return co_await api_.refresh();
}

// Revokes at the server before forgetting anything locally: if the metadata, the endpoint or the
// request fails, the session stays in place and the call can be repeated.
base::Task<std::expected<void, Error>> OAuth::logout() {
  auto s = session();
  if (!s) co_return std::unexpected(Error::make(ErrorKind::NotLoggedIn, "no OAuth 2.0 session"));
  auto m = co_await server_metadata();
  if (!m) co_return std::unexpected(std::move(m.error()));
  if (!m->revocation_endpoint) {
    co_return std::unexpected(discovery("the authorisation server offers no token revocation"));
  }
  std::string form;
  base::url::form_urlencoded_append(form, "token", s->user.access_token);
  base::url::form_urlencoded_append(form, "token_type_hint", "access_token");
  base::url::form_urlencoded_append(form, "client_id", s->client_id);
  auto r = co_await post(*m->revocation_endpoint, std::move(form), kForm, "revoking the session");
  if (!r) co_return std::unexpected(std::move(r.error()));
  // The refresher goes before the session is cleared, so no refresh is begun for a session that
  // has just been revoked.
  uninstall();
  api_.set_session(std::nullopt);
  base::log::info(kLog, "OAuth 2.0 session revoked");
  // The result is that of clearing the cache: an error from here comes after the session is
  // already revoked and removed.
  co_return co_await client_.clear_event_cache();
}

// An error means the metadata could not be had; a success holding nullopt means the server names
// no usable management URL.
base::Task<std::expected<std::optional<std::string>, Error>> OAuth::account_management_url(
    std::optional<AccountAction> action, std::optional<std::string> device_id) {
  auto m = co_await server_metadata();
  if (!m) co_return std::unexpected(std::move(m.error()));
  co_return m->account_management_url(action, device_id);
}

}  // namespace mxc::oauth

namespace mxc {

// Does not create the OAuth object, unlike oauth(). The pointer is copied so that the object stays
// alive and its own lock is taken after the client's is released.
std::optional<std::string> Client::oauth_client_id() const {
  std::shared_ptr<oauth::OAuth> o;
  {
    std::lock_guard lock(mu_);
    o = oauth_;
  }
  return o ? o->client_id() : std::nullopt;
}

// Created on first use, under the lock so that two callers get the same object. The client keeps
// ownership; the reference must not outlive it.
oauth::OAuth& Client::oauth() {
  std::lock_guard lock(mu_);
  if (!oauth_) oauth_ = std::make_shared<oauth::OAuth>(*this, *api_);
  return *oauth_;
}

}  // namespace mxc
