#pragma once
// The web sign-in of the meeting detail page. The page talks to the minutes service's web API
// itself, under a web session of its own: the user's Native session asks for a one-time web
// ticket for the meeting, the ticket is redeemed for a web access token, and the token is checked
// once against the service before the page gets it. Nothing is kept: the token lives in the page.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "minutes/service/minutes_errors.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/runtime/task.hpp"

namespace minutes {

// Each of the three requests, on the sessions' clock.
inline constexpr std::chrono::seconds kWebSignInRequestLimit{8};

struct MinutesWebSession {
  std::string access_token;
  std::uint64_t expires_in = 0;
  // The meeting the service issued the session for.
  std::string meeting_id;
  std::string subject;
  std::string organization_id;
  std::string workspace_id;
  std::optional<std::string> email;
  std::optional<std::string> name;
  friend bool operator==(const MinutesWebSession&, const MinutesWebSession&) = default;
};

// {"meetingId", "session": {"accessToken", "expiresIn", "meetingId", "subject",
// "organizationId", "workspaceId"[, "email"][, "name"]}}, compact, in this order.
std::string minutes_detail_payload(std::string_view meeting_id, const MinutesWebSession& session);

// The web session for one meeting under the active Native session. `meeting_id` is trimmed
// first; a blank one fails before any request ("meetingId must not be empty"), as does one that
// could not stand as a path segment of the service's API.
base::Task<std::expected<MinutesWebSession, MinutesCommandError>> sign_in_minutes_web(
    MinutesSessionContext context, std::string meeting_id);

// The detail page's payload for the meeting: the signed-in web session, written as above.
base::Task<std::expected<std::string, MinutesCommandError>> minutes_detail_payload_for(
    MinutesSessionContext context, std::string meeting_id);

}  // namespace minutes
