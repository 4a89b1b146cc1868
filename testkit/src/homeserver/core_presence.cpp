// Presence: what each user last set, and who sees it.

#include <algorithm>

#include "core.hpp"

namespace testkit::hs {

Value presence_content(const Presence& p) {
  // An age rather than a time, so the same record gives a larger value at each later call; a clock
  // that was set back gives 0, not a negative age.
  Value out =
      Value::object({{"presence", p.state},
                     {"last_active_ago", std::max<std::int64_t>(0, now_ms() - p.last_active_ts)},
                     {"currently_active", p.state == "online"}});
  if (p.status_msg) out.set("status_msg", *p.status_msg);
  return out;
}

// Starts from the user, so someone in no room still sees themselves; the set merges members met in
// several shared rooms.
std::set<std::string> Core::presence_audience_locked(const std::string& user_id) const {
  std::set<std::string> out{user_id};
  for (const auto& [id, room] : state_.rooms) {
    if (room.membership(user_id) != "join") continue;
    for (std::string& member : room.members_with("join")) out.insert(std::move(member));
  }
  return out;
}

Result<void> Core::set_presence_locked(const std::string& user_id, std::string state,
                                       std::optional<std::string> status_msg) {
  if (state != "online" && state != "unavailable" && state != "offline") {
    return std::unexpected(err(400, "M_INVALID_PARAM", "Unknown presence state " + state));
  }
  auto it = state_.users.find(user_id);
  if (it == state_.users.end()) return std::unexpected(not_found("Unknown user " + user_id));
  // Raised first because the record is stamped with state_.pos, which must be later than any
  // position a sync has already been given.
  bump_locked();
  it->second.presence = Presence{std::move(state), std::move(status_msg), now_ms(), state_.pos};
  return {};
}

}  // namespace testkit::hs
