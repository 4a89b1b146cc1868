/*
 * Emits the JSON codecs for the native session, web ticket, web redeem and web identity records by
 * explicit template instantiation. There is no run-time logic, and each instantiation needs its
 * record's complete type from the header.
 */
#include "minutes/records/minutes_sessions.hpp"

// The codecs declared in minutes_sessions.hpp, generated once, here.
template struct base::json::Record<minutes::records::MinutesNativeIdentity>;
template struct base::json::Record<minutes::records::ExchangeData>;
template struct base::json::Record<minutes::records::CurrentSessionData>;
template struct base::json::Record<minutes::records::MinutesNativeSessionInfo>;
template struct base::json::Record<minutes::records::WebTicketData>;
template struct base::json::Record<minutes::records::WebRedeemData>;
template struct base::json::Record<minutes::records::WebSsoIdentityDto>;
template struct base::json::Record<minutes::records::WebMeData>;
