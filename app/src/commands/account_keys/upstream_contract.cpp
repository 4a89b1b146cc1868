#include "app/commands/account_keys/upstream_contract.hpp"

namespace app::commands::upstream_contract {

UpstreamReauthorizationStart reauthorization_start(
    const matrix_core::upstream::UpstreamReauthorization& reauthorization) {
  return {reauthorization.ticket, reauthorization.authorize_url.href(), reauthorization.expires_in,
          reauthorization.allowed_origins};
}

}  // namespace app::commands::upstream_contract

// The codecs declared in upstream_contract.hpp, generated once, here.
template struct base::json::Record<app::commands::upstream_contract::UpstreamTicketRequest>;
template struct base::json::Record<app::commands::upstream_contract::UpstreamReauthWindowRequest>;
template struct base::json::Record<app::commands::upstream_contract::UpstreamReauthorizationStart>;
template struct base::json::UnitEnum<app::commands::upstream_contract::UpstreamSessionState>;
template struct base::json::Record<app::commands::upstream_contract::UpstreamSessionStatus>;
