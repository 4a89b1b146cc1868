/*
 * Holds the explicit instantiation definitions of the JSON codecs for upstream requests, replies
 * and session state; C++ allows each such definition once per program, so none may be repeated
 * elsewhere.
 */
#include "app/commands/account_keys/upstream_contract.hpp"

// The codecs declared in upstream_contract.hpp, generated once, here.
template struct base::json::Record<app::commands::upstream_contract::UpstreamTicketRequest>;
template struct base::json::Record<app::commands::upstream_contract::UpstreamReauthWindowRequest>;
template struct base::json::Record<matrix_core::upstream::UpstreamReauthorizationDto>;
template struct base::json::UnitEnum<app::commands::upstream_contract::UpstreamSessionState>;
template struct base::json::Record<app::commands::upstream_contract::UpstreamSessionStatus>;
