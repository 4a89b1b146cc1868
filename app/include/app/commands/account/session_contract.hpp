/*
 * Binds each command name to the type of its request and of its answer at compile time, and gives
 * the structs defined here their JSON form. A request arrives as JSON, is read into its struct
 * through the Codec specialisation at the end, and the answer goes back the same way. The keys are
 * spelled out there, so a member can be renamed without changing what the front end sees. A new
 * command needs its constant, a Codec for each new struct and a line in for_each_command, which
 * otherwise silently passes over it.
 */
#pragma once
// The typed contract of the session commands: signing in and out, the login state, the saved
// accounts and moving between them, the homeserver's discovery and its application configuration.

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/account_results.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/dto/config_sections.hpp"

namespace app::commands::session_contract {

// The argument of kSwitchAccount, as in {"accountId":"..."}. Removal has a request of its own
// because it takes a further choice.
struct AccountRequest {
  std::string account_id;
};
struct RemoveAccountRequest {
  std::string account_id;
  // Only this device's copy goes; the session stays valid at its homeserver.
  bool local_only = false;
};
struct StartSignInRequest {
  std::string homeserver;
  // False stands for an ordinary sign-in; the front end sends this as newAccount.
  bool new_account = false;
};
struct CompleteSignInRequest {
  std::string callback_url;
};
struct HomeserverRequest {
  std::string homeserver;
};
struct EnabledRequest {
  bool enabled = false;
};

// A sign-in's login state, with the saved account it made active when it was one saved before
// and not the active one.
struct SignInAnswer : matrix_core::LoginStateDto {
  // When empty, its key is left out of the JSON altogether, so the front end tests whether
  // switchedAccountId is present.
  std::optional<std::string> switched_account_id;
};

// What a discovered homeserver offers: its address as it answered and its configuration.
struct DiscoveredHomeserver {
  std::string homeserver;
  // The same type that kGetTamsiConfig answers with, so the front end reads one shape before and
  // after signing in.
  matrix_core::TamsiConfig tamsi_config;
  bool oidc_available = false;
  // The client is registered at sign-in, so none is known yet.
  std::optional<std::string> oidc_client_id;
};

// The first type argument is what the command takes and the second what it answers; NoArgs and
// void stand for nothing. The string is the name the command is called by, so changing it breaks
// the callers even though everything still compiles.
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::LoginStateDto> kRestoreSession{
    "matrix_restore_session"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::LoginStateDto> kGetLoginState{
    "matrix_get_login_state"};
inline constexpr ipc::TypedCommand<StartSignInRequest, SignInAnswer> kStartOidcLogin{
    "matrix_start_oidc_login"};
// Answers with the plain login state. Only kStartOidcLogin can also report a switched account.
inline constexpr ipc::TypedCommand<CompleteSignInRequest, matrix_core::LoginStateDto>
    kCompleteOidcLogin{"matrix_complete_oidc_login"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kCancelOidcLogin{"matrix_cancel_oidc_login"};
// Like kCancelOidcLogin and kRemoveAccount, this carries no login state in its answer; a caller
// that needs it asks with kGetLoginState.
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kLogout{"matrix_logout"};
// Whether the user signed out on purpose since the last sign-in: the login page then waits for
// the user instead of starting a sign-in by itself.
inline constexpr ipc::TypedCommand<ipc::NoArgs, bool> kGetSignedOutByUser{
    "matrix_get_signed_out_by_user"};
inline constexpr ipc::TypedCommand<AccountRequest, matrix_core::LoginStateDto> kSwitchAccount{
    "matrix_switch_account"};
inline constexpr ipc::TypedCommand<RemoveAccountRequest, void> kRemoveAccount{
    "matrix_remove_account"};
// Takes no account id, unlike kRemoveAccount, and answers with the login state that results.
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::LoginStateDto>
    kRemoveLoggedOutAccount{"matrix_remove_logged_out_account"};
inline constexpr ipc::TypedCommand<HomeserverRequest, DiscoveredHomeserver> kDiscoverHomeserver{
    "matrix_discover_homeserver"};
// Takes no homeserver, while kDiscoverHomeserver is given the address to look up.
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::TamsiConfig> kGetTamsiConfig{
    "matrix_get_tamsi_config"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::vector<ipc::AccountListEntry>> kListAccounts{
    "matrix_list_accounts"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, bool> kGetAutoAcceptContactInvites{
    "matrix_get_auto_accept_contact_invites"};
inline constexpr ipc::TypedCommand<EnabledRequest, void> kSetAutoAcceptContactInvites{
    "matrix_set_auto_accept_contact_invites"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // The constants differ in type, so the visitor must accept each of them, as a generic lambda
  // does. It is called as the same object throughout and may gather state from one call to the
  // next.
  visit(kRestoreSession);
  visit(kGetLoginState);
  visit(kStartOidcLogin);
  visit(kCompleteOidcLogin);
  visit(kCancelOidcLogin);
  visit(kLogout);
  visit(kGetSignedOutByUser);
  visit(kSwitchAccount);
  visit(kRemoveAccount);
  visit(kRemoveLoggedOutAccount);
  visit(kDiscoverHomeserver);
  visit(kGetTamsiConfig);
  visit(kListAccounts);
  visit(kGetAutoAcceptContactInvites);
  visit(kSetAutoAcceptContactInvites);
}

}  // namespace app::commands::session_contract

namespace base::json {

template <>
struct Codec<app::commands::session_contract::AccountRequest>
    : Record<app::commands::session_contract::AccountRequest> {
  using R = app::commands::session_contract::AccountRequest;
  static constexpr std::string_view name = "AccountRequest";
  // Each entry pairs a JSON key with the member it fills. The member pointers tie the table to the
  // struct, so removing a member stops the build here.
  static constexpr auto fields = Fields{field("accountId", &R::account_id)};
};
// Keeps other sources from instantiating the record code implicitly. The matching explicit
// instantiation must stand in one source file, or linking fails; the same holds for the
// declarations after the other codecs.
extern template struct Record<app::commands::session_contract::AccountRequest>;

template <>
struct Codec<app::commands::session_contract::RemoveAccountRequest>
    : Record<app::commands::session_contract::RemoveAccountRequest> {
  using R = app::commands::session_contract::RemoveAccountRequest;
  static constexpr std::string_view name = "RemoveAccountRequest";
  // The keys are camelCase and the members snake_case, as in {"accountId":"...","localOnly":true}.
  static constexpr auto fields =
      Fields{field("accountId", &R::account_id), field("localOnly", &R::local_only)};
};
extern template struct Record<app::commands::session_contract::RemoveAccountRequest>;

template <>
struct Codec<app::commands::session_contract::StartSignInRequest>
    : Record<app::commands::session_contract::StartSignInRequest> {
  using R = app::commands::session_contract::StartSignInRequest;
  static constexpr std::string_view name = "StartSignInRequest";
  static constexpr auto fields =
      Fields{field("homeserver", &R::homeserver), field("newAccount", &R::new_account)};
};
extern template struct Record<app::commands::session_contract::StartSignInRequest>;

template <>
struct Codec<app::commands::session_contract::CompleteSignInRequest>
    : Record<app::commands::session_contract::CompleteSignInRequest> {
  using R = app::commands::session_contract::CompleteSignInRequest;
  static constexpr std::string_view name = "CompleteSignInRequest";
  static constexpr auto fields = Fields{field("callbackUrl", &R::callback_url)};
};
extern template struct Record<app::commands::session_contract::CompleteSignInRequest>;

template <>
struct Codec<app::commands::session_contract::HomeserverRequest>
    : Record<app::commands::session_contract::HomeserverRequest> {
  using R = app::commands::session_contract::HomeserverRequest;
  static constexpr std::string_view name = "HomeserverRequest";
  static constexpr auto fields = Fields{field("homeserver", &R::homeserver)};
};
extern template struct Record<app::commands::session_contract::HomeserverRequest>;

template <>
struct Codec<app::commands::session_contract::EnabledRequest>
    : Record<app::commands::session_contract::EnabledRequest> {
  using R = app::commands::session_contract::EnabledRequest;
  static constexpr std::string_view name = "EnabledRequest";
  static constexpr auto fields = Fields{field("enabled", &R::enabled)};
};
extern template struct Record<app::commands::session_contract::EnabledRequest>;

// The login state's keys in their order, then the switched account's when there is one.
template <>
struct Codec<app::commands::session_contract::SignInAnswer>
    : Record<app::commands::session_contract::SignInAnswer> {
  using R = app::commands::session_contract::SignInAnswer;
  using Text = std::optional<std::string>;
  static constexpr std::string_view name = "SignInAnswer";
  // The inherited members are listed again by hand, so a member added to LoginStateDto is missing
  // from this answer until it is added here. Their pointers have the base class's type, which is
  // why field is given R and the value type explicitly; switched_account_id belongs to R itself
  // and needs neither. The key of email is emailAddress.
  static constexpr auto fields = Fields{
      field<R, bool>("hasSession", &R::has_session),
      field<R, Text>("userId", &R::user_id),
      field<R, Text>("displayName", &R::display_name),
      field<R, Text>("emailAddress", &R::email),
      field<R, Text>("avatarUrl", &R::avatar_url),
      field<R, Text>("homeserver", &R::homeserver),
      field("switchedAccountId", &R::switched_account_id, omit_when_absent),
  };
};
extern template struct Record<app::commands::session_contract::SignInAnswer>;

template <>
struct Codec<app::commands::session_contract::DiscoveredHomeserver>
    : Record<app::commands::session_contract::DiscoveredHomeserver> {
  using R = app::commands::session_contract::DiscoveredHomeserver;
  static constexpr std::string_view name = "DiscoveredHomeserver";
  // The configuration is nested as an object of its own and needs a Codec for TamsiConfig. Unlike
  // switchedAccountId above, oidcClientId is not marked omit_when_absent.
  static constexpr auto fields = Fields{
      field("homeserver", &R::homeserver),
      field("tamsiConfig", &R::tamsi_config),
      field("oidcAvailable", &R::oidc_available),
      field("oidcClientId", &R::oidc_client_id),
  };
};
extern template struct Record<app::commands::session_contract::DiscoveredHomeserver>;

}  // namespace base::json
