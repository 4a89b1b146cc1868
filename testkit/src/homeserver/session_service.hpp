#pragma once
// The upstream platform's session service below the homeserver: each user's upstream session
// (usable, or lapsed until the user re-authorises), re-authorisation tickets, and the user's
// organisations. Guarded by the core's mutex, like the rest of the state.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace testkit::hs {

struct SessionService {
  struct Ticket {
    std::string user_id;
    std::string status = "pending";  // "completed", "failed", "expired"
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point expires_at;
  };
  std::set<std::string> lapsed;
  std::map<std::string, Ticket> tickets;
  // The user's current organisation; the first one when not switched.
  std::map<std::string, std::string> current_organization;
};

}  // namespace testkit::hs
