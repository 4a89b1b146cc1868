/*
 * Ties the name of a command to the C++ types of its arguments and answer, and gives those types
 * their JSON form. Starting a re-authorisation answers a ticket, which the status and cancel
 * commands take back to name that same attempt; the authorize URL and origins in the same answer
 * have the JSON names that the window request reads. The descriptors are compile-time constants
 * without state, and for_each_command hands them to a visitor one by one. The codecs follow in
 * base::json, where a type's fields or texts are matched to their JSON names.
 */
#pragma once
// The typed contract of the upstream session commands: the session's state and keeping it alive,
// and its re-authorisation with a ticket (started, asked after, given up) through the
// re-authorisation window.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace app::commands::upstream_contract {

// Shared by the cancel and status commands, so a field added here changes the arguments of both.
struct UpstreamTicketRequest {
  std::string ticket;
};

struct UpstreamReauthWindowRequest {
  std::string authorize_url;
  std::vector<std::string> allowed_origins;
};

// A started re-authorisation as the front end reads it (UpstreamReauthorization::to_dto).
using UpstreamReauthorizationDto = matrix_core::upstream::UpstreamReauthorizationDto;

// The JSON texts stand apart, in this enum's Codec below; a new state needs an entry there as
// well.
enum class UpstreamSessionState { Ok, ReauthRequired };

struct UpstreamSessionStatus {
  // A default-constructed status says the session is fine, so whoever answers must set
  // ReauthRequired explicitly.
  UpstreamSessionState state = UpstreamSessionState::Ok;
};

// Takes no arguments: the ticket comes out of this call and is not chosen by the caller.
inline constexpr ipc::TypedCommand<ipc::NoArgs, UpstreamReauthorizationDto>
    kStartUpstreamReauthorization{"matrix_start_upstream_reauthorization"};
inline constexpr ipc::TypedCommand<UpstreamTicketRequest, void> kCancelUpstreamReauthorization{
    "matrix_cancel_upstream_reauthorization"};
inline constexpr ipc::TypedCommand<UpstreamTicketRequest,
                                   matrix_core::upstream::UpstreamReauthorizationStatus>
    kGetUpstreamReauthorizationStatus{"matrix_get_upstream_reauthorization_status"};
// The URL and origins are passed in by the caller, so this command depends on the answer of the
// start command, though no type enforces that order.
inline constexpr ipc::TypedCommand<UpstreamReauthWindowRequest, void>
    kOpenUpstreamReauthorizationWindow{"matrix_open_upstream_reauthorization_window"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kCloseUpstreamReauthorizationWindow{
    "matrix_close_upstream_reauthorization_window"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, UpstreamSessionStatus> kGetUpstreamSessionStatus{
    "matrix_get_upstream_session_status"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, void> kKeepAliveUpstreamSession{
    "matrix_keep_alive_upstream_session"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  // The list is kept by hand: a command declared above but left out here still compiles, yet no
  // visitor sees it.
  visit(kStartUpstreamReauthorization);
  visit(kCancelUpstreamReauthorization);
  visit(kGetUpstreamReauthorizationStatus);
  visit(kOpenUpstreamReauthorizationWindow);
  visit(kCloseUpstreamReauthorizationWindow);
  visit(kGetUpstreamSessionStatus);
  visit(kKeepAliveUpstreamSession);
}

}  // namespace app::commands::upstream_contract

namespace base::json {

// Explicit specialisations must be declared before anything instantiates them, so code that
// encodes or decodes these types has to include this header first.
template <>
struct Codec<app::commands::upstream_contract::UpstreamTicketRequest>
    : Record<app::commands::upstream_contract::UpstreamTicketRequest> {
  using R = app::commands::upstream_contract::UpstreamTicketRequest;
  static constexpr std::string_view name = "UpstreamTicketRequest";
  static constexpr auto fields = Fields{field("ticket", &R::ticket)};
};
// Suppresses implicit instantiation in the files that include this; one source file must hold the
// matching explicit instantiation, or members used elsewhere fail to link.
extern template struct Record<app::commands::upstream_contract::UpstreamTicketRequest>;

template <>
struct Codec<app::commands::upstream_contract::UpstreamReauthWindowRequest>
    : Record<app::commands::upstream_contract::UpstreamReauthWindowRequest> {
  using R = app::commands::upstream_contract::UpstreamReauthWindowRequest;
  static constexpr std::string_view name = "UpstreamReauthWindowRequest";
  static constexpr auto fields = Fields{field("authorizeUrl", &R::authorize_url),
                                        field("allowedOrigins", &R::allowed_origins)};
};
extern template struct Record<app::commands::upstream_contract::UpstreamReauthWindowRequest>;

// The type belongs to matrix_core but its codec is defined here, so a second specialisation in
// another header would clash with this one.
template <>
struct Codec<matrix_core::upstream::UpstreamReauthorizationDto>
    : Record<matrix_core::upstream::UpstreamReauthorizationDto> {
  using R = matrix_core::upstream::UpstreamReauthorizationDto;
  static constexpr std::string_view name = "UpstreamReauthorizationDto";
  static constexpr auto fields = Fields{
      field("ticket", &R::ticket),
      field("authorizeUrl", &R::authorize_url),
      field("expiresIn", &R::expires_in),
      field("allowedOrigins", &R::allowed_origins),
  };
};
extern template struct Record<matrix_core::upstream::UpstreamReauthorizationDto>;

template <>
struct Codec<app::commands::upstream_contract::UpstreamSessionState>
    : UnitEnum<app::commands::upstream_contract::UpstreamSessionState> {
  using E = app::commands::upstream_contract::UpstreamSessionState;
  static constexpr std::string_view name = "UpstreamSessionState";
  // The array's length is deduced from its entries, two here, so adding a pair needs no size
  // change.
  static constexpr std::array texts = {text(E::Ok, "ok"),
                                       text(E::ReauthRequired, "reauth_required")};
};
extern template struct UnitEnum<app::commands::upstream_contract::UpstreamSessionState>;

template <>
struct Codec<app::commands::upstream_contract::UpstreamSessionStatus>
    : Record<app::commands::upstream_contract::UpstreamSessionStatus> {
  using R = app::commands::upstream_contract::UpstreamSessionStatus;
  static constexpr std::string_view name = "UpstreamSessionStatus";
  // The state is written through the enum codec above, so a lapsed session reads
  // {"state":"reauth_required"}.
  static constexpr auto fields = Fields{field("state", &R::state)};
};
extern template struct Record<app::commands::upstream_contract::UpstreamSessionStatus>;

}  // namespace base::json
