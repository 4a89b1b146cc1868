// Sessions from the homeserver's OAuth 2.0 authorisation server: discovery of the server's
// metadata, dynamic client registration (RFC 7591), the authorisation code grant with PKCE
// (RFC 7636, S256) in the system browser, refresh at the token endpoint, revocation at logout
// (RFC 7009) and the account management URL.
//
// A sign-in goes: `login()` registers the client and gives the URL for the app to open in the
// browser; the browser comes back to the redirect URI (the app's own scheme, or a loopback
// address the app listens on); `finish_login()` takes that URL, checks its `state`, exchanges the
// code and starts the session on the client. From then on the client refreshes its tokens at the
// token endpoint, with the same session broadcast and hooks as a native session. An `OAuthSession`
// saved by the app is restored with `restore_session()`.
//
// Everything the authorisation server sends is checked: endpoint URLs must be https (http only on
// a loopback host), answers are size-bounded, the issuer is compared where the discovery names
// it. Tokens and codes are never logged.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "base/runtime/task.hpp"
#include "mxc/api/api.hpp"
#include "mxc/types/error.hpp"

namespace mxc {
class Client;
}

namespace mxc::oauth {

// The scope token that grants the whole client-server API, and the prefix of the one that
// allocates the device.
inline constexpr std::string_view kApiScope = "urn:matrix:client:api:*";
inline constexpr std::string_view kDeviceScopePrefix = "urn:matrix:client:device:";

// Actions of the account management URL.
enum class AccountAction {
  Profile,
  DevicesList,
  DeviceView,
  DeviceDelete,
  AccountDeactivate,
  CrossSigningReset,
  // The older name of DeviceDelete, still the only one some servers offer.
  SessionEnd,
};
// "org.matrix.profile", "org.matrix.device_delete", ...
std::string_view action_name(AccountAction action);

// The authorisation server's metadata (RFC 8414), the fields this library uses.
struct ServerMetadata {
  std::string issuer;
  std::string authorization_endpoint;
  std::string token_endpoint;
  std::optional<std::string> registration_endpoint;
  std::optional<std::string> revocation_endpoint;
  std::vector<std::string> response_types_supported;
  std::vector<std::string> grant_types_supported;
  std::vector<std::string> response_modes_supported;
  std::vector<std::string> code_challenge_methods_supported;
  std::vector<std::string> prompt_values_supported;
  std::optional<std::string> account_management_uri;
  std::optional<std::vector<std::string>> account_management_actions_supported;

  // Whether the account management URL offers the action (an absent list offers every action).
  bool supports_action(AccountAction action) const;
  // The account management URL with `action` and `device_id` in its query; none when the server
  // names no such URL.
  std::optional<std::string> account_management_url(
      std::optional<AccountAction> action = std::nullopt,
      std::optional<std::string_view> device_id = std::nullopt) const;
};

// Checks what a metadata document must hold before any of it is used: the issuer and every
// endpoint https (http only on a loopback host) without user info or fragment, the issuer
// without a query, "code" among the response types and "S256" among the PKCE methods.
std::expected<void, Error> validate(const ServerMetadata& metadata);
// The same check for one URL; `what` names it in the error.
std::expected<void, Error> validate_endpoint(std::string_view what, std::string_view url);

// What the client registers (RFC 7591, as the Matrix OAuth 2.0 API profiles it). The grant types
// (authorization_code, refresh_token), the response type (code) and the token endpoint
// authentication ("none": a public client) are fixed.
struct ClientMetadata {
  // The client's web page, https; private-use redirect schemes must be its host reversed.
  std::string client_uri;
  // "native" for desktop apps (custom scheme or loopback redirects), "web" for https ones.
  std::string application_type = "native";
  std::vector<std::string> redirect_uris;
  std::optional<std::string> client_name;
  std::optional<std::string> logo_uri;
  std::optional<std::string> tos_uri;
  std::optional<std::string> policy_uri;
};

// The redirect URI of a native app's own URL scheme in the one form the Matrix OAuth 2.0 API
// takes for it, without an authority: "com.example.app:/callback" (never
// "com.example.app://callback"). `path` is given without its leading slash.
std::string private_use_redirect_uri(std::string_view scheme, std::string_view path);

// Checks a redirect URI against the client metadata as the Matrix OAuth 2.0 API does at
// registration: https on the client URI's host or a subdomain of it; for native apps also a
// private-use scheme that is the client URI's host reversed (or begins with it and a dot),
// without an authority, or http on a loopback host without a port.
std::expected<void, Error> validate_redirect_uri(std::string_view uri,
                                                 const ClientMetadata& client);

// A saved OAuth session: the registered client and the Matrix session its tokens belong to.
struct OAuthSession {
  std::string client_id;
  api::Session user;
  friend bool operator==(const OAuthSession&, const OAuthSession&) = default;
};

struct LoginRequest {
  // One of the registered redirect URIs. A loopback one ("http://127.0.0.1/callback", registered
  // without a port) may carry the port the app listens on.
  std::string redirect_uri;
  // Registered anew for this sign-in, as the API asks. Unset: `client_id` must be.
  std::optional<ClientMetadata> registration;
  // A client id registered before (with these redirect URIs), used without a new registration.
  std::optional<std::string> client_id;
  // The device to allocate; a new random one when unset (a re-sign-in keeps its device).
  std::optional<std::string> device_id;
  // Ask the server to show its account registration ("prompt=create") when it offers that.
  bool create_account = false;
  std::optional<std::string> login_hint;
};

// What the app opens in the browser, and the state that the callback must carry back.
struct AuthorizationRequest {
  std::string url;
  std::string state;
};

class OAuth {
 public:
  OAuth(Client& client, api::Api& api);
  OAuth(const OAuth&) = delete;
  OAuth& operator=(const OAuth&) = delete;
  ~OAuth();

  // The homeserver's authorisation server metadata: GET /_matrix/client/v1/auth_metadata; on a
  // server that does not know that endpoint, the older discovery (the issuer from
  // .../org.matrix.msc2965/auth_issuer, then the issuer's /.well-known/openid-configuration,
  // whose issuer must be the same). Kept once read; `refetch` reads it again.
  base::Task<std::expected<ServerMetadata, Error>> server_metadata(bool refetch = false);

  // Registers a client (POST to the registration endpoint) and returns its client id.
  base::Task<std::expected<std::string, Error>> register_client(ClientMetadata metadata);

  // Starts a sign-in: the client registration (unless a client id is given), a fresh state, PKCE
  // verifier and device id, and the authorisation URL for the browser. A few sign-ins may be in
  // progress at once; beyond eight the oldest is forgotten.
  base::Task<std::expected<AuthorizationRequest, Error>> login(LoginRequest request);

  // Finishes the sign-in that `callback_url` (the redirect URI the browser reached) belongs to:
  // StateMismatch when its state is none of ours or it is not our redirect URI; OAuth with the
  // server's error code when the user or the server refused; otherwise exchanges the code (with
  // the PKCE verifier) at the token endpoint, asks /whoami whose tokens they are and starts the
  // session on the client. A refused code exchange is InvalidGrant.
  base::Task<std::expected<OAuthSession, Error>> finish_login(std::string callback_url);
  // Forgets a sign-in in progress (the user closed the browser window).
  void abort_login(std::string_view state);

  // Takes a saved session, like Client::restore_session for a native one; its tokens are
  // refreshed at the token endpoint from then on.
  base::Task<std::expected<void, Error>> restore_session(OAuthSession session);
  // The session, when the client signed in through OAuth 2.0.
  std::optional<OAuthSession> session() const;
  std::optional<std::string> client_id() const;

  // Refreshes the tokens now (the client also does so when the homeserver refuses the access
  // token). An authorisation server that refuses the refresh token gives RefreshFailed caused by
  // InvalidGrant.
  base::Task<std::expected<api::Session, Error>> refresh();

  // Revokes the access token at the revocation endpoint (RFC 7009; the server revokes the
  // refresh token with it) and ends the session on the client. An error leaves the session.
  base::Task<std::expected<void, Error>> logout();

  // The account management URL from the server's metadata, for an action and (for the device
  // actions) a device; none when the server names no URL.
  // (No default arguments: see "Coroutines and GCC 12" in docs/conventions.md.)
  base::Task<std::expected<std::optional<std::string>, Error>> account_management_url(
      std::optional<AccountAction> action, std::optional<std::string> device_id);

 private:
  struct Pending {
    std::string state;
    std::string verifier;
    std::string redirect_uri;
    std::string client_id;
    std::string device_id;
    std::string issuer;
    std::string token_endpoint;
    bool fragment = false;
  };
  struct Tokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
  };

  base::Task<std::expected<ServerMetadata, Error>> discover();
  base::Task<std::expected<ServerMetadata, Error>> fetch_metadata(std::string url);
  // POST to the authorisation server: the answer of a 200 or 201, else the server's error.
  // `content_type` and `what` are views of texts that live as long as the program.
  base::Task<std::expected<base::http::Response, Error>> post(std::string url, std::string body,
                                                              std::string_view content_type,
                                                              std::string_view what);
  base::Task<std::expected<Tokens, Error>> token_request(std::string endpoint,
                                                         std::string form);
  base::Task<std::expected<api::Session, Error>> refresh_tokens(api::Session current);
  // Refreshes at the token endpoint as this client, or (uninstall) no longer.
  void install(std::string client_id);
  void uninstall();

  Client& client_;
  api::Api& api_;
  mutable std::mutex mu_;
  std::optional<ServerMetadata> metadata_;
  std::optional<std::string> client_id_;
  std::deque<Pending> pending_;
};

}  // namespace mxc::oauth

template <>
struct base::json::Codec<mxc::api::Session> : base::json::Record<mxc::api::Session> {
  using R = mxc::api::Session;
  static constexpr std::string_view name = "Session";
  static constexpr auto fields = base::json::Fields{
      field("user_id", &R::user_id),
      field("device_id", &R::device_id),
      field("access_token", &R::access_token),
      field("refresh_token", &R::refresh_token),
  };
};
extern template struct base::json::Record<mxc::api::Session>;

template <>
struct base::json::Codec<mxc::oauth::OAuthSession>
    : base::json::Record<mxc::oauth::OAuthSession> {
  using R = mxc::oauth::OAuthSession;
  static constexpr std::string_view name = "OAuthSession";
  static constexpr auto fields = base::json::Fields{
      field("client_id", &R::client_id),
      field("user", &R::user),
  };
};
extern template struct base::json::Record<mxc::oauth::OAuthSession>;

template <>
struct base::json::Codec<mxc::oauth::ServerMetadata>
    : base::json::Record<mxc::oauth::ServerMetadata> {
  using R = mxc::oauth::ServerMetadata;
  static constexpr std::string_view name = "ServerMetadata";
  static constexpr auto fields = base::json::Fields{
      field("issuer", &R::issuer),
      field("authorization_endpoint", &R::authorization_endpoint),
      field("token_endpoint", &R::token_endpoint),
      field("registration_endpoint", &R::registration_endpoint, omit_when_absent),
      field("revocation_endpoint", &R::revocation_endpoint, omit_when_absent),
      field("response_types_supported", &R::response_types_supported, defaulted),
      field("grant_types_supported", &R::grant_types_supported, defaulted),
      field("response_modes_supported", &R::response_modes_supported, defaulted),
      field("code_challenge_methods_supported", &R::code_challenge_methods_supported, defaulted),
      field("prompt_values_supported", &R::prompt_values_supported, defaulted | lenient),
      field("account_management_uri", &R::account_management_uri, omit_when_absent | lenient),
      field("account_management_actions_supported", &R::account_management_actions_supported,
            omit_when_absent | lenient),
  };
};
extern template struct base::json::Record<mxc::oauth::ServerMetadata>;
