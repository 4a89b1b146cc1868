// Tickets by which outside services recognise the signed-in user without a second sign-in: the
// meeting web application's single sign-on tickets and the minutes service's native tickets.
// The homeserver's own service issues them for a state text, with the account's access token;
// each is validated here and spent at once. Also the rule of a meeting origin.
#pragma once

#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core::meeting_sso {

// 32 to 256 ASCII letters, digits, "-" and "_": browser and client states, and tickets.
bool valid_state(std::string_view text);

// An absolute https URL with a host, no credentials, an empty or "/" path, no query and no
// fragment: InvalidArgument "Meeting origin: {}" for a text that does not parse, "invalid
// Meeting origin" otherwise. The URL is returned as parsed.
CoreResult<base::url::Url> parse_origin(std::string_view text);

// POST orvanet/v1/meeting/sso-ticket with {"browser_state", "meeting_origin"}.
CoreResult<AuthedCustomRequest> ticket_request(std::string_view browser_state, const base::url::Url& origin);
// The ticket of an answer issued for this homeserver and this meeting origin, with a lifetime of
// 1 to 60 seconds.
CoreResult<std::string> parse_ticket_response(std::string_view body, std::string_view homeserver_url,
                                              const base::url::Url& origin);

}  // namespace matrix_core::meeting_sso

namespace matrix_core::minutes_native_auth {

// POST orvanet/v1/minutes/ticket with {"client_state"}.
CoreResult<AuthedCustomRequest> ticket_request(std::string_view client_state);
CoreResult<std::string> parse_ticket_response(std::string_view body);

}  // namespace matrix_core::minutes_native_auth
