// The OAuth 2.0 authorisation server beside the homeserver, on the same port, as Matrix's OAuth
// 2.0 API expects one: server metadata (RFC 8414, through /auth_metadata or only the older
// auth_issuer and OpenID configuration), dynamic client registration (RFC 7591) of public
// clients with the redirect URI rules of native and web clients, an authorisation page with a
// login form (the authorisation code grant with PKCE S256 only), the token endpoint
// (authorization_code and refresh_token grants, refresh tokens rotated) and revocation
// (RFC 7009). Its access tokens are the homeserver's own: each grant is one device.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "base/crypto/base64.hpp"
#include "base/crypto/crypto.hpp"
#include "base/fs/fs.hpp"
#include "base/url/form_urlencoded.hpp"
#include "base/url/url.hpp"
#include "oauth_server.hpp"
#include "routes.hpp"

namespace testkit::hs {
namespace {

constexpr std::string_view kApiScope = "urn:matrix:client:api:*";
constexpr std::string_view kDeviceScope = "urn:matrix:client:device:";
constexpr std::int64_t kCodeLifetimeMs = 600'000;
constexpr std::int64_t kRequestLifetimeMs = 1'800'000;
// Pending authorisation requests kept at once; the oldest go first beyond that.
constexpr std::size_t kMaxRequests = 1000;

struct Client {
  Value metadata;  // as registered, with client_id
  std::vector<std::string> redirect_uris;
  std::vector<std::string> grant_types;
  std::string name;
};

// An authorisation request waiting for the user at the login form.
struct AuthRequest {
  std::string client_id;
  std::string redirect_uri;
  std::string state;
  std::string scope;
  std::string device_id;
  std::string challenge;
  bool fragment = false;
  bool create = false;
  std::int64_t expires_at_ms = 0;
};

struct Code {
  std::string client_id;
  std::string redirect_uri;
  std::string user_id;
  std::string device_id;
  std::string scope;
  std::string challenge;
  std::int64_t expires_at_ms = 0;
};

// One signed-in client session: a device of a user, with its current tokens.
struct Grant {
  std::string client_id;
  std::string user_id;
  std::string device_id;
  std::string scope;
  std::string access_hash;
  std::string refresh_hash;
  // The refresh token before the current one: accepted again, so that a client whose refresh
  // answer was lost can repeat it. Older ones end the session when they come back.
  std::string previous_hash;
};

struct AuthServer {
  OAuthMode mode;
  // Kept in the data folder (when there is one) after every change: clients and grants, their
  // secrets as hashes. Codes and pending requests are short-lived and not kept.
  std::optional<std::filesystem::path> file;
  bool dirty = false;
  std::mutex save_mutex;
  std::map<std::string, Client> clients;
  std::map<std::string, AuthRequest> requests;
  std::map<std::string, Code> codes;       // by code hash
  std::set<std::string> used_codes;        // hashes
  std::map<std::string, std::string> code_grants;  // code hash -> grant id, to revoke on reuse
  std::map<std::string, Grant> grants;     // by grant id
  std::map<std::string, std::string> by_refresh;  // refresh hash (current or previous) -> grant
  std::map<std::string, std::string> retired;     // older refresh hashes -> grant
};

std::string issuer_of(Core& core) {
  return core.base_url_locked() + "/";
}

Value metadata_of(Core& core) {
  std::string base = core.base_url_locked();
  return Value::object({
      {"issuer", issuer_of(core)},
      {"authorization_endpoint", base + "/oauth2/authorize"},
      {"token_endpoint", base + "/oauth2/token"},
      {"registration_endpoint", base + "/oauth2/registration"},
      {"revocation_endpoint", base + "/oauth2/revoke"},
      {"response_types_supported", Value::array({"code"})},
      {"grant_types_supported", Value::array({"authorization_code", "refresh_token"})},
      {"response_modes_supported", Value::array({"query", "fragment"})},
      {"code_challenge_methods_supported", Value::array({"S256"})},
      {"token_endpoint_auth_methods_supported", Value::array({"none"})},
      {"revocation_endpoint_auth_methods_supported", Value::array({"none"})},
      {"prompt_values_supported", Value::array({"create"})},
      {"authorization_response_iss_parameter_supported", true},
      {"account_management_uri", base + "/account"},
      {"account_management_actions_supported",
       Value::array({"org.matrix.profile", "org.matrix.devices_list", "org.matrix.device_view",
                     "org.matrix.device_delete", "org.matrix.session_end",
                     "org.matrix.account_deactivate"})},
  });
}

void oauth_error(httplib::Response& res, int status, std::string_view error,
                 std::string_view description) {
  res.set_header("Cache-Control", "no-store");
  reply(res, status,
        Value::object({{"error", std::string(error)},
                       {"error_description", std::string(description)}}));
}

void page(httplib::Response& res, int status, std::string_view title, std::string_view body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content("<!DOCTYPE html>\n<html><head><title>" + html_escape(title) +
                      "</title></head><body>\n" + std::string(body) + "</body></html>\n",
                  "text/html; charset=utf-8");
}

// Form or query parameters; a parameter given twice makes the request invalid (RFC 6749 3.1).
std::optional<std::map<std::string, std::string>> params_of(std::string_view text) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : base::url::form_urlencoded_parse(text)) {
    if (!out.emplace(std::move(k), std::move(v)).second) return std::nullopt;
  }
  return out;
}

std::string get(const std::map<std::string, std::string>& p, const std::string& key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

bool is_form(const httplib::Request& req) {
  return req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded");
}

bool loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool same_or_subdomain(std::string_view host, std::string_view base) {
  return host == base || (host.size() > base.size() && host.ends_with(base) &&
                          host[host.size() - base.size() - 1] == '.');
}

std::string reverse_dns(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  while (start <= host.size()) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    labels.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  std::string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

// Whether the authority of `uri` writes a port (even the scheme's default one, which parsing
// drops).
bool has_written_port(std::string_view uri) {
  auto start = uri.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view authority = uri.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  authority = authority.substr(authority.rfind('@') == std::string_view::npos
                                   ? 0
                                   : authority.rfind('@') + 1);
  auto bracket = authority.rfind(']');
  auto colon = authority.rfind(':');
  return colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
}

// The redirect URI rules of the Matrix OAuth 2.0 API: no fragment; web clients https under the
// client URI's host; native clients also a private-use scheme (the client URI's host reversed,
// without authority) or http on a loopback host without a port.
bool valid_redirect(std::string_view uri, const base::url::Url& client_uri, bool native) {
  auto u = base::url::Url::parse(uri);
  if (!u || u->fragment()) return false;
  if (u->scheme() == "https") {
    return u->has_host() && !u->has_credentials() &&
           same_or_subdomain(u->hostname(), client_uri.hostname());
  }
  if (!native) return false;
  if (u->scheme() == "http") {
    return loopback_host(u->hostname()) && !has_written_port(uri) && !u->has_credentials();
  }
  std::string reversed = reverse_dns(client_uri.hostname());
  std::string_view scheme = u->scheme();
  if (scheme != reversed && !(scheme.starts_with(reversed) && scheme[reversed.size()] == '.')) {
    return false;
  }
  return !uri.substr(scheme.size() + 1).starts_with("//");
}

// Whether `asked` is the registered redirect URI `registered` (a loopback one registered without
// a port accepts any port).
bool redirect_matches(std::string_view registered, std::string_view asked) {
  if (registered == asked) return true;
  auto r = base::url::Url::parse(registered);
  auto a = base::url::Url::parse(asked);
  if (!r || !a || r->scheme() != "http" || !loopback_host(r->hostname()) || r->port_number()) {
    return false;
  }
  return a->scheme() == "http" && a->hostname() == r->hostname() && a->port_number() &&
         a->pathname() == r->pathname() && a->query() == r->query() && !a->fragment() &&
         !a->has_credentials();
}

bool valid_verifier(std::string_view v) {
  return v.size() >= 43 && v.size() <= 128 && std::all_of(v.begin(), v.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                  c == '_' || c == '~';
         });
}

std::string s256(std::string_view verifier) {
  auto d = base::crypto::sha256(base::crypto::ByteView(
      reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  return base::crypto::base64_encode(d, base::crypto::Base64Alphabet::kUrlSafe,
                                     base::crypto::Base64Padding::kUnpadded);
}

// The device of a scope: exactly one device token next to the API token.
std::optional<std::string> device_of_scope(std::string_view scope) {
  std::optional<std::string> device;
  bool api = false;
  std::size_t start = 0;
  while (start < scope.size()) {
    std::size_t space = scope.find(' ', start);
    if (space == std::string_view::npos) space = scope.size();
    std::string_view token = scope.substr(start, space - start);
    if (token == kApiScope) {
      api = true;
    } else if (token.starts_with(kDeviceScope)) {
      if (device) return std::nullopt;
      device = std::string(token.substr(kDeviceScope.size()));
      if (device->empty()) return std::nullopt;
    } else if (!token.empty()) {
      return std::nullopt;
    }
    start = space + 1;
  }
  if (!api) return std::nullopt;
  return device;
}

void redirect_back(httplib::Response& res, Core& core, const AuthRequest& r,
                   std::vector<base::url::FormPair> pairs) {
  pairs.emplace_back("state", r.state);
  pairs.emplace_back("iss", issuer_of(core));
  std::string target = r.redirect_uri;
  std::string params = base::url::form_urlencoded_serialize(pairs);
  if (r.fragment) {
    target += "#" + params;
  } else {
    target += (target.find('?') == std::string::npos ? "?" : "&") + params;
  }
  res.status = 302;
  res.set_header("Location", target);
  res.set_header("Cache-Control", "no-store");
  res.set_content("", "text/plain");
}

void login_form(httplib::Response& res, int status, const std::string& request_id,
                const Client& client, bool create, std::string_view message) {
  std::string body = "<h1>" + std::string(create ? "Create an account" : "Sign in") + "</h1>\n";
  body += "<p>" + html_escape(client.name.empty() ? "An application" : client.name) +
          " asks to use your account.</p>\n";
  if (!message.empty()) body += "<p class=\"error\">" + html_escape(message) + "</p>\n";
  body += "<form method=\"post\" action=\"/oauth2/authorize\">\n"
          "<input type=\"hidden\" name=\"request\" value=\"" + html_escape(request_id) + "\">\n"
          "<input name=\"username\"> <input type=\"password\" name=\"password\">\n"
          "<button name=\"decision\" value=\"allow\">Allow</button>\n"
          "<button name=\"decision\" value=\"deny\">Deny</button>\n</form>\n";
  page(res, status, "Sign in", body);
}

struct Issued {
  std::string access_token;
  std::string refresh_token;
};

// New tokens for a grant; the old access token ends.
Issued issue_locked(Core& core, AuthServer& as, Grant& g, const std::string& grant_id) {
  auto& tokens = core.state().tokens;
  tokens.erase(g.access_hash);
  Issued out{"mat_" + random_token(32), "mar_" + random_token(32)};
  AccessToken t{g.user_id, g.device_id, std::nullopt, false};
  if (auto life = core.options().access_token_lifetime) t.expires_at_ms = now_ms() + life->count();
  g.access_hash = hash_secret(out.access_token);
  tokens[g.access_hash] = t;
  g.refresh_hash = hash_secret(out.refresh_token);
  as.by_refresh[g.refresh_hash] = grant_id;
  core.touch_locked();
  return out;
}

void retire(AuthServer& as, std::string& hash, const std::string& grant_id) {
  if (hash.empty()) return;
  as.by_refresh.erase(hash);
  as.retired[hash] = grant_id;
  hash.clear();
}

// Ends a grant: its device, with every token of it, and its refresh tokens.
void end_grant_locked(Core& core, AuthServer& as, const std::string& grant_id) {
  auto it = as.grants.find(grant_id);
  if (it == as.grants.end()) return;
  core.delete_device_locked(it->second.user_id, it->second.device_id);
  std::erase_if(as.by_refresh, [&](const auto& kv) { return kv.second == grant_id; });
  std::erase_if(as.retired, [&](const auto& kv) { return kv.second == grant_id; });
  as.grants.erase(it);
}

void token_answer(httplib::Response& res, Core& core, const Issued& t, const std::string& scope) {
  Value v = Value::object({{"access_token", t.access_token},
                           {"token_type", "Bearer"},
                           {"refresh_token", t.refresh_token},
                           {"scope", scope}});
  if (auto life = core.options().access_token_lifetime) {
    v.set("expires_in", static_cast<std::int64_t>(std::max<std::int64_t>(1, life->count() / 1000)));
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("Pragma", "no-cache");
  reply(res, 200, v);
}

void registration(AuthServer& as, const httplib::Request& req, httplib::Response& res) {
  auto body = base::json::parse(req.body);
  if (!body || !body->is_object()) {
    return oauth_error(res, 400, "invalid_client_metadata", "the body is not a JSON object");
  }
  std::string client_uri_text = str_of(*body, "client_uri");
  auto client_uri = base::url::Url::parse(client_uri_text);
  if (!client_uri || client_uri->scheme() != "https" || client_uri->has_credentials()) {
    return oauth_error(res, 400, "invalid_client_metadata", "client_uri must be an https URL");
  }
  const Value* type = body->find("application_type");
  std::string app_type = type == nullptr ? "web" : str_of(*body, "application_type");
  if (app_type != "web" && app_type != "native") {
    return oauth_error(res, 400, "invalid_client_metadata", "unknown application_type");
  }
  if (str_of(*body, "token_endpoint_auth_method") != "none") {
    return oauth_error(res, 400, "invalid_client_metadata", "only public clients are supported");
  }
  auto strings = [&](std::string_view key, std::vector<std::string> fallback)
      -> std::optional<std::vector<std::string>> {
    const Value* v = body->find(key);
    if (v == nullptr) return fallback;
    if (!v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const Value& e : *v->as_array()) {
      if (!e.is_string()) return std::nullopt;
      out.push_back(*e.as_string());
    }
    return out;
  };
  auto grants = strings("grant_types", {"authorization_code"});
  auto responses = strings("response_types", {"code"});
  auto redirects = strings("redirect_uris", {});
  if (!grants || !responses || !redirects) {
    return oauth_error(res, 400, "invalid_client_metadata", "lists must hold strings");
  }
  for (const auto& g : *grants) {
    if (g != "authorization_code" && g != "refresh_token") {
      return oauth_error(res, 400, "invalid_client_metadata", "unsupported grant type " + g);
    }
  }
  if (*responses != std::vector<std::string>{"code"}) {
    return oauth_error(res, 400, "invalid_client_metadata", "only the code response type");
  }
  if (redirects->empty()) {
    return oauth_error(res, 400, "invalid_redirect_uri", "redirect_uris is required");
  }
  for (const auto& r : *redirects) {
    if (!valid_redirect(r, *client_uri, app_type == "native")) {
      return oauth_error(res, 400, "invalid_redirect_uri", "redirect URI not allowed: " + r);
    }
  }
  for (std::string_view key : {"logo_uri", "tos_uri", "policy_uri"}) {
    if (body->find(key) == nullptr) continue;
    auto u = base::url::Url::parse(str_of(*body, key));
    if (!u || u->scheme() != "https" || !same_or_subdomain(u->hostname(), client_uri->hostname())) {
      return oauth_error(res, 400, "invalid_client_metadata",
                         std::string(key) + " must be https under client_uri");
    }
  }
  std::string id = "client_" + random_token(16);
  Client c;
  c.redirect_uris = *redirects;
  c.grant_types = *grants;
  c.name = str_of(*body, "client_name");
  base::json::Array uris, grant_list;
  for (const auto& r : *redirects) uris.push_back(r);
  for (const auto& g : *grants) grant_list.push_back(g);
  c.metadata = Value::object({{"client_id", id},
                              {"client_id_issued_at", now_ms() / 1000},
                              {"client_uri", client_uri_text},
                              {"application_type", app_type},
                              {"redirect_uris", Value(std::move(uris))},
                              {"grant_types", Value(std::move(grant_list))},
                              {"response_types", Value::array({"code"})},
                              {"token_endpoint_auth_method", "none"}});
  for (std::string_view key : {"client_name", "logo_uri", "tos_uri", "policy_uri"}) {
    if (body->find(key) != nullptr && body->find(key)->is_string()) {
      c.metadata.set(std::string(key), str_of(*body, key));
    }
  }
  Value answer = c.metadata;
  as.clients.emplace(id, std::move(c));
  reply(res, 201, answer);
}

void authorize(Core& core, AuthServer& as, const httplib::Request& req, httplib::Response& res) {
  auto q = params_of(req.target.find('?') == std::string::npos
                         ? std::string_view()
                         : std::string_view(req.target).substr(req.target.find('?') + 1));
  if (!q) return page(res, 400, "Invalid request", "<p>A parameter is repeated.</p>\n");
  auto client = as.clients.find(get(*q, "client_id"));
  if (client == as.clients.end()) {
    return page(res, 400, "Invalid request", "<p>Unknown client.</p>\n");
  }
  std::string redirect = get(*q, "redirect_uri");
  bool registered = std::any_of(client->second.redirect_uris.begin(),
                                client->second.redirect_uris.end(),
                                [&](const std::string& r) { return redirect_matches(r, redirect); });
  if (!registered) {
    return page(res, 400, "Invalid request", "<p>The redirect URI is not registered.</p>\n");
  }
  AuthRequest r;
  r.client_id = client->first;
  r.redirect_uri = redirect;
  r.state = get(*q, "state");
  std::string mode = get(*q, "response_mode");
  r.fragment = mode == "fragment";
  auto fail = [&](std::string_view error, std::string_view description) {
    redirect_back(res, core, r,
                  {{"error", std::string(error)}, {"error_description", std::string(description)}});
  };
  if (!mode.empty() && mode != "query" && mode != "fragment") {
    r.fragment = false;
    return fail("invalid_request", "unsupported response_mode");
  }
  if (get(*q, "response_type") != "code") {
    return fail("unsupported_response_type", "only the code response type");
  }
  if (r.state.empty()) return fail("invalid_request", "state is required");
  r.challenge = get(*q, "code_challenge");
  if (get(*q, "code_challenge_method") != "S256" || r.challenge.size() != 43 ||
      !valid_verifier(r.challenge)) {
    return fail("invalid_request", "PKCE with S256 is required");
  }
  r.scope = get(*q, "scope");
  auto device = device_of_scope(r.scope);
  if (!device) return fail("invalid_scope", "the scope must hold the API and one device");
  r.device_id = *device;
  std::string prompt = get(*q, "prompt");
  if (!prompt.empty() && prompt != "create") return fail("invalid_request", "unsupported prompt");
  r.create = prompt == "create";
  r.expires_at_ms = now_ms() + kRequestLifetimeMs;

  std::erase_if(as.requests, [](const auto& kv) { return kv.second.expires_at_ms <= now_ms(); });
  while (as.requests.size() >= kMaxRequests) as.requests.erase(as.requests.begin());
  std::string id = random_token(32);
  login_form(res, 200, id, client->second, r.create, "");
  as.requests.emplace(id, std::move(r));
}

void authorize_submit(Core& core, AuthServer& as, const httplib::Request& req,
                      httplib::Response& res) {
  auto p = is_form(req) ? params_of(req.body) : std::nullopt;
  if (!p) return page(res, 400, "Invalid request", "<p>Not a form.</p>\n");
  auto it = as.requests.find(get(*p, "request"));
  if (it == as.requests.end() || it->second.expires_at_ms <= now_ms()) {
    return page(res, 400, "Invalid request", "<p>The sign-in has expired.</p>\n");
  }
  AuthRequest r = it->second;
  const Client& client = as.clients.at(r.client_id);
  if (get(*p, "decision") == "deny") {
    as.requests.erase(it);
    return redirect_back(res, core, r,
                         {{"error", "access_denied"},
                          {"error_description", "The user denied the request."}});
  }
  std::string password = get(*p, "password");
  auto user = core.user_id_of(get(*p, "username"));
  if (r.create && user && !core.state().users.contains(*user) && !password.empty()) {
    auto made = core.register_user_locked(get(*p, "username"), password, std::nullopt);
    if (!made) return login_form(res, 400, it->first, client, r.create, made.error().error);
  }
  if (!user || !core.check_password_locked(*user, password)) {
    return login_form(res, 403, it->first, client, r.create, "Invalid username or password");
  }
  as.requests.erase(it);
  std::string code = random_token(32);
  as.codes[hash_secret(code)] = Code{r.client_id, r.redirect_uri, *user, r.device_id,
                                     r.scope,     r.challenge,    now_ms() + kCodeLifetimeMs};
  redirect_back(res, core, r, {{"code", code}});
}

void token(Core& core, AuthServer& as, const httplib::Request& req, httplib::Response& res) {
  auto p = is_form(req) ? params_of(req.body) : std::nullopt;
  if (!p) return oauth_error(res, 400, "invalid_request", "the body must be a form, once each");
  std::string grant_type = get(*p, "grant_type");
  auto client = as.clients.find(get(*p, "client_id"));
  if (client == as.clients.end()) return oauth_error(res, 401, "invalid_client", "unknown client");
  const std::string& client_id = client->first;
  auto allowed = [&](std::string_view g) {
    return std::find(client->second.grant_types.begin(), client->second.grant_types.end(), g) !=
           client->second.grant_types.end();
  };

  if (grant_type == "authorization_code") {
    if (!allowed("authorization_code")) {
      return oauth_error(res, 400, "unauthorized_client", "the client may not use codes");
    }
    std::string hash = hash_secret(get(*p, "code"));
    if (as.used_codes.contains(hash)) {
      // A code used twice was stolen: the tokens it gave end too.
      if (auto g = as.code_grants.find(hash); g != as.code_grants.end()) {
        end_grant_locked(core, as, g->second);
      }
      return oauth_error(res, 400, "invalid_grant", "the code was already used");
    }
    auto c = as.codes.find(hash);
    if (c == as.codes.end() || c->second.expires_at_ms <= now_ms()) {
      return oauth_error(res, 400, "invalid_grant", "unknown or expired code");
    }
    Code code = c->second;
    as.codes.erase(c);
    as.used_codes.insert(hash);
    if (code.client_id != client_id) {
      return oauth_error(res, 400, "invalid_grant", "the code was issued to another client");
    }
    if (get(*p, "redirect_uri") != code.redirect_uri) {
      return oauth_error(res, 400, "invalid_grant", "redirect_uri differs from the request's");
    }
    std::string verifier = get(*p, "code_verifier");
    if (!valid_verifier(verifier) ||
        !base::crypto::constant_time_equal(s256(verifier), code.challenge)) {
      return oauth_error(res, 400, "invalid_grant", "the code verifier does not match");
    }
    auto s = core.new_session_locked(code.user_id, code.device_id, client->second.name, false);
    if (!s) return oauth_error(res, 500, "server_error", s.error().error);
    std::string grant_id = random_token(16);
    Grant g{client_id, code.user_id, code.device_id, code.scope, hash_secret(s->access_token),
            "", ""};
    // A device signed in again keeps one grant.
    std::vector<std::string> older;
    for (const auto& [id, other] : as.grants) {
      if (other.user_id == g.user_id && other.device_id == g.device_id) older.push_back(id);
    }
    for (const auto& id : older) {
      std::erase_if(as.by_refresh, [&](const auto& kv) { return kv.second == id; });
      as.grants.erase(id);
    }
    auto& stored = as.grants[grant_id] = std::move(g);
    as.code_grants[hash] = grant_id;
    Issued t = issue_locked(core, as, stored, grant_id);
    return token_answer(res, core, t, stored.scope);
  }

  if (grant_type == "refresh_token") {
    if (!allowed("refresh_token")) {
      return oauth_error(res, 400, "unauthorized_client", "the client may not refresh");
    }
    std::string hash = hash_secret(get(*p, "refresh_token"));
    if (auto old = as.retired.find(hash); old != as.retired.end()) {
      // An old refresh token came back: the session counts as stolen and ends.
      end_grant_locked(core, as, std::string(old->second));
      return oauth_error(res, 400, "invalid_grant", "the refresh token was replaced");
    }
    auto found = as.by_refresh.find(hash);
    if (found == as.by_refresh.end()) {
      return oauth_error(res, 400, "invalid_grant", "unknown refresh token");
    }
    std::string grant_id = found->second;
    Grant& g = as.grants.at(grant_id);
    if (g.client_id != client_id) {
      return oauth_error(res, 400, "invalid_grant", "the token was issued to another client");
    }
    auto user = core.state().users.find(g.user_id);
    if (user == core.state().users.end() || !user->second.devices.contains(g.device_id)) {
      end_grant_locked(core, as, grant_id);
      return oauth_error(res, 400, "invalid_grant", "the session has ended");
    }
    if (hash == g.previous_hash) {
      // The answer to the last refresh was lost: its tokens are replaced by new ones.
      retire(as, g.refresh_hash, grant_id);
    } else {
      retire(as, g.previous_hash, grant_id);
      g.previous_hash = g.refresh_hash;
    }
    Issued t = issue_locked(core, as, g, grant_id);
    return token_answer(res, core, t, g.scope);
  }

  oauth_error(res, 400, "unsupported_grant_type", "unsupported grant_type");
}

void revoke(Core& core, AuthServer& as, const httplib::Request& req, httplib::Response& res) {
  auto p = is_form(req) ? params_of(req.body) : std::nullopt;
  if (!p || get(*p, "token").empty()) {
    return oauth_error(res, 400, "invalid_request", "token is required");
  }
  std::string hash = hash_secret(get(*p, "token"));
  std::optional<std::string> grant_id;
  if (auto r = as.by_refresh.find(hash); r != as.by_refresh.end()) grant_id = r->second;
  for (const auto& [id, g] : as.grants) {
    if (!grant_id && g.access_hash == hash) grant_id = id;
  }
  // Unknown and already revoked tokens are answered as revoked.
  if (grant_id) end_grant_locked(core, as, *grant_id);
  res.status = 200;
  res.set_content("", "text/plain");
}

Value strings_value(const std::vector<std::string>& list) {
  base::json::Array out;
  for (const auto& s : list) out.push_back(s);
  return Value(std::move(out));
}

std::vector<std::string> strings_of(const Value& v, std::string_view key) {
  std::vector<std::string> out;
  if (const Value* list = v.find(key); list != nullptr && list->is_array()) {
    for (const Value& e : *list->as_array()) {
      if (e.is_string()) out.push_back(*e.as_string());
    }
  }
  return out;
}

Value saved_value(const AuthServer& as) {
  Value clients = Value::empty_object();
  for (const auto& [id, c] : as.clients) {
    clients.set(id, Value::object({{"metadata", c.metadata},
                                   {"redirect_uris", strings_value(c.redirect_uris)},
                                   {"grant_types", strings_value(c.grant_types)},
                                   {"name", c.name}}));
  }
  Value grants = Value::empty_object();
  for (const auto& [id, g] : as.grants) {
    grants.set(id, Value::object({{"client_id", g.client_id},
                                  {"user_id", g.user_id},
                                  {"device_id", g.device_id},
                                  {"scope", g.scope},
                                  {"access_hash", g.access_hash},
                                  {"refresh_hash", g.refresh_hash},
                                  {"previous_hash", g.previous_hash}}));
  }
  Value retired = Value::empty_object();
  for (const auto& [hash, id] : as.retired) retired.set(hash, id);
  return Value::object({{"clients", clients}, {"grants", grants}, {"retired", retired}});
}

std::expected<void, std::string> load_saved(AuthServer& as) {
  auto text = base::fs::read_file_if_exists(*as.file);
  if (!text) return std::unexpected(text.error().message);
  if (!*text) return {};
  auto v = base::json::parse(**text);
  if (!v || !v->is_object()) return std::unexpected("reading " + as.file->string());
  auto members = [&](std::string_view key) -> const base::json::Object* {
    const Value* m = v->find(key);
    return m != nullptr ? m->as_object() : nullptr;
  };
  if (const auto* clients = members("clients")) {
    for (const auto& [id, c] : *clients) {
      const Value* metadata = c.find("metadata");
      as.clients[id] = Client{metadata ? *metadata : Value::empty_object(),
                              strings_of(c, "redirect_uris"), strings_of(c, "grant_types"),
                              str_of(c, "name")};
    }
  }
  if (const auto* grants = members("grants")) {
    for (const auto& [id, g] : *grants) {
      Grant grant{str_of(g, "client_id"),   str_of(g, "user_id"),      str_of(g, "device_id"),
                  str_of(g, "scope"),       str_of(g, "access_hash"), str_of(g, "refresh_hash"),
                  str_of(g, "previous_hash")};
      for (const std::string* h : {&grant.refresh_hash, &grant.previous_hash}) {
        if (!h->empty()) as.by_refresh[*h] = id;
      }
      as.grants[id] = std::move(grant);
    }
  }
  if (const auto* retired = members("retired")) {
    for (const auto& [hash, id] : *retired) {
      if (id.is_string()) as.retired[hash] = *id.as_string();
    }
  }
  return {};
}

void save(Core& core, AuthServer& as) {
  if (!as.file) return;
  std::lock_guard save_lock(as.save_mutex);
  std::string text;
  {
    std::lock_guard lock(core.mutex());
    if (!as.dirty) return;
    as.dirty = false;
    text = saved_value(as).to_string();
  }
  if (!base::fs::write_atomic(*as.file, text)) {
    std::lock_guard lock(core.mutex());
    as.dirty = true;
  }
}

}  // namespace

std::expected<void, std::string> add_oauth_routes(Front& front, Core& core) {
  OAuthMode mode = core.options().oauth;
  if (mode == OAuthMode::Off) return {};
  auto as = std::make_shared<AuthServer>();
  as->mode = mode;
  if (core.options().data_dir) {
    as->file = *core.options().data_dir / "oauth.json";
    if (auto loaded = load_saved(*as); !loaded) return loaded;
  }
  // Every handler runs under the homeserver's lock: grants are its devices and tokens.
  auto locked = [&core, as](void (*fn)(Core&, AuthServer&, const httplib::Request&,
                                       httplib::Response&)) -> Handler {
    return [&core, as, fn](const httplib::Request& req, httplib::Response& res, const Args&) {
      {
        std::lock_guard lock(core.mutex());
        fn(core, *as, req, res);
        if (req.method == "POST") as->dirty = true;
      }
      (void)core.save_if_dirty();
      save(core, *as);
    };
  };
  auto metadata = locked([](Core& c, AuthServer&, const httplib::Request&, httplib::Response& res) {
    reply(res, 200, metadata_of(c));
  });
  if (mode == OAuthMode::On) front.route("GET", "/_matrix/client/v1/auth_metadata", metadata);
  front.route("GET", "/_matrix/client/unstable/org\\.matrix\\.msc2965/auth_issuer",
              locked([](Core& c, AuthServer&, const httplib::Request&, httplib::Response& res) {
                reply(res, 200, Value::object({{"issuer", issuer_of(c)}}));
              }));
  front.route("GET", "/\\.well-known/openid-configuration", metadata);
  front.route("POST", "/oauth2/registration",
              locked([](Core&, AuthServer& a, const httplib::Request& req,
                        httplib::Response& res) { registration(a, req, res); }));
  front.route("GET", "/oauth2/authorize", locked(authorize));
  front.route("POST", "/oauth2/authorize", locked(authorize_submit));
  front.route("POST", "/oauth2/token", locked(token));
  front.route("POST", "/oauth2/revoke", locked(revoke));
  front.route("GET", "/account",
              locked([](Core&, AuthServer&, const httplib::Request& req, httplib::Response& res) {
                std::string action = req.get_param_value("action");
                page(res, 200, "Account",
                     "<h1>Account</h1>\n<p>Action: " +
                         html_escape(action.empty() ? "overview" : action) + "</p>\n");
              }));
  return {};
}

}  // namespace testkit::hs
