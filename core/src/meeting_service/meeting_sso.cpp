/*
 * Builds the homeserver requests for two kinds of short-lived ticket and checks the answers. The
 * meeting_sso pair ties a ticket to a browser state and a Meeting origin, and its answer must name
 * both the homeserver's and the Meeting origin; the minutes_native_auth pair works from a client
 * state alone. Callers send the request themselves and pass the answer's body to the matching
 * parse_ticket_response. The Codec specializations map the two answer structs to JSON.
 */
#include "matrix_core/meeting_service/meeting_sso.hpp"

#include <cstdint>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace matrix_core::meeting_sso {
namespace {

struct TicketResponse {
  std::string ticket;
  // Zero lies outside the accepted range of 1 to 60, so a value left unset fails the check in
  // parse_ticket_response.
  std::uint64_t expires_in = 0;
  std::string meeting_origin;
  std::string homeserver_origin;
};

}  // namespace
}  // namespace matrix_core::meeting_sso

namespace matrix_core::minutes_native_auth {
namespace {

struct TicketResponse {
  std::string ticket;
  std::uint64_t expires_in = 0;
};

}  // namespace
}  // namespace matrix_core::minutes_native_auth

// This has to be declared before read<TicketResponse> first uses the codec, so the structs come at
// the top and their users below. The two structs share a name but are distinct types in different
// namespaces, and each needs its own codec.
template <>
struct base::json::Codec<matrix_core::meeting_sso::TicketResponse>
    : base::json::Record<matrix_core::meeting_sso::TicketResponse> {
  using R = matrix_core::meeting_sso::TicketResponse;
  static constexpr std::string_view name = "TicketResponse";
  static constexpr auto fields = Fields{
      field("ticket", &R::ticket),
      field("expires_in", &R::expires_in),
      field("meeting_origin", &R::meeting_origin),
      field("homeserver_origin", &R::homeserver_origin),
  };
};

template <>
struct base::json::Codec<matrix_core::minutes_native_auth::TicketResponse>
    : base::json::Record<matrix_core::minutes_native_auth::TicketResponse> {
  using R = matrix_core::minutes_native_auth::TicketResponse;
  static constexpr std::string_view name = "TicketResponse";
  static constexpr auto fields = Fields{
      field("ticket", &R::ticket),
      field("expires_in", &R::expires_in),
  };
};

namespace matrix_core::meeting_sso {
namespace {

// An opaque origin matches nothing here, not even another opaque one.
bool same_origin(const base::url::Url& a, const base::url::Url& b) {
  auto x = a.origin();
  auto y = b.origin();
  return !x.is_opaque() && !y.is_opaque() && x == y;
}

CoreResult<AuthedCustomRequest> post(std::vector<std::string> segments, const base::json::Value& body) {
  auto request = AuthedCustomRequest::create("POST", std::move(segments));
  if (!request) return std::unexpected(request.error());
  return std::move(*request).with_json_body(body);
}

}  // namespace

// Applies to states sent out and to tickets received. The limits are inclusive: 32 characters pass
// and 31 do not, and a byte of a non-ASCII character is refused.
bool valid_state(std::string_view text) {
  if (text.size() < 32 || text.size() > 256) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A port is allowed, but user info, a query, a fragment or a path beyond "/" is refused, so the
// result can serve as the base for the service's relative paths.
CoreResult<base::url::Url> parse_origin(std::string_view text) {
  auto url = base::url::Url::parse(text);
  if (!url) return std::unexpected(CoreError::invalid_argument("Meeting origin: " + std::string(url.error().message())));
  auto path = url->pathname();
  bool valid = url->scheme() == "https" && url->has_host() && !url->hostname().empty() && url->username().empty() &&
               url->password().empty() && (path.empty() || path == "/") && !url->query() && !url->fragment();
  if (!valid) return std::unexpected(CoreError::invalid_argument("invalid Meeting origin"));
  return std::move(*url);
}

CoreResult<AuthedCustomRequest> ticket_request(std::string_view browser_state, const base::url::Url& origin) {
  if (!valid_state(browser_state)) return std::unexpected(CoreError::invalid_argument("invalid Meeting SSO browser state"));
  // The parameter type does not show that the Url went through parse_origin, so the same rules are
  // applied again. The body then carries the serialized origin, not the full URL.
  auto parsed = parse_origin(origin.href());
  if (!parsed) return std::unexpected(parsed.error());
  base::json::Object body;
  body.emplace_back("browser_state", base::json::Value(std::string(browser_state)));
  body.emplace_back("meeting_origin", base::json::Value(parsed->origin().serialize()));
  return post({"orvanet", "v1", "meeting", "sso-ticket"}, base::json::Value(std::move(body)));
}

CoreResult<std::string> parse_ticket_response(std::string_view body, std::string_view homeserver_url,
                                              const base::url::Url& origin) {
  auto answer = base::json::read<TicketResponse>(body);
  if (!answer) return std::unexpected(CoreError::other("parse Meeting SSO ticket: " + answer.error().message));
  auto homeserver_origin = parse_origin(answer->homeserver_origin);
  if (!homeserver_origin) return std::unexpected(homeserver_origin.error());
  auto meeting_origin = parse_origin(answer->meeting_origin);
  if (!meeting_origin) return std::unexpected(meeting_origin.error());
  auto homeserver = base::url::Url::parse(homeserver_url);
  // homeserver_url is parsed without parse_origin, so it may carry a path; just the origins are
  // compared. As homeserver_origin has to be https, a homeserver URL with another scheme ends in
  // this mismatch.
  if (!homeserver || !same_origin(*homeserver_origin, *homeserver)) {
    return std::unexpected(CoreError::other("Meeting SSO homeserver origin mismatch"));
  }
  if (!same_origin(*meeting_origin, origin)) return std::unexpected(CoreError::other("Meeting SSO Meeting origin mismatch"));
  // The lifetime is checked and then dropped: callers get the bare ticket and do not learn when it
  // expires. 60 is accepted and 61 is not.
  if (answer->expires_in < 1 || answer->expires_in > 60 || !valid_state(answer->ticket)) {
    return std::unexpected(CoreError::other("invalid Meeting SSO ticket response"));
  }
  return std::move(answer->ticket);
}

}  // namespace matrix_core::meeting_sso

namespace matrix_core::minutes_native_auth {

CoreResult<AuthedCustomRequest> ticket_request(std::string_view client_state) {
  if (!meeting_sso::valid_state(client_state)) {
    return std::unexpected(CoreError::invalid_argument("invalid Minutes Native client state"));
  }
  base::json::Object body;
  body.emplace_back("client_state", base::json::Value(std::string(client_state)));
  auto request = AuthedCustomRequest::create("POST", {"orvanet", "v1", "minutes", "ticket"});
  if (!request) return std::unexpected(request.error());
  return std::move(*request).with_json_body(base::json::Value(std::move(body)));
}

// This answer names no origin, so the checks are its JSON shape, its lifetime and the ticket's
// characters.
CoreResult<std::string> parse_ticket_response(std::string_view body) {
  auto answer = base::json::read<TicketResponse>(body);
  if (!answer) return std::unexpected(CoreError::other("parse Minutes Native ticket: " + answer.error().message));
  if (answer->expires_in < 1 || answer->expires_in > 60 || !meeting_sso::valid_state(answer->ticket)) {
    return std::unexpected(CoreError::other("invalid Minutes Native ticket response"));
  }
  return std::move(answer->ticket);
}

}  // namespace matrix_core::minutes_native_auth
