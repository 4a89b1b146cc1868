/*
 * Emits the JSON codecs for the session side of minutes: the native identity, exchange and current
 * session data, and the web ticket, redeem and identity data.
 */
#include "app/ipc_codecs/minutes_sessions.hpp"

// The codecs declared in minutes_sessions.hpp, generated once, here.
template struct base::json::Record<app::ipc::MinutesNativeIdentity>;
template struct base::json::Record<app::ipc::ExchangeData>;
template struct base::json::Record<app::ipc::CurrentSessionData>;
template struct base::json::Record<app::ipc::WebTicketData>;
template struct base::json::Record<app::ipc::WebRedeemData>;
template struct base::json::Record<app::ipc::WebSsoIdentityDto>;
template struct base::json::Record<app::ipc::WebMeData>;
