/*
 * Answers who may do what in a room from the content of its power levels event. The constructor
 * lays the readable entries over the default levels and sets privileged creators apart; the
 * queries then compare user_level with a required level. Entries that cannot be read as integers
 * are ignored one by one, so a single bad value does not spoil the rest.
 */
#include "mxc/base/power_levels.hpp"

#include <algorithm>
#include <charconv>

namespace mxc {
namespace {

// Levels are integers; rooms of old versions may hold them as strings of digits.
std::optional<std::int64_t> level_of(const base::json::Value* v) {
  if (!v) return std::nullopt;
  if (auto i = v->as_i64()) return *i;
  if (auto* s = v->as_string()) {
    std::string_view t = *s;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    std::int64_t out = 0;
    // from_chars does not skip spaces itself, hence the loop above. The number must fill the rest
    // of the text: " 50" gives 50, while "50 " and "50a" give no level.
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec == std::errc{} && p == t.data() + t.size()) return out;
  }
  return std::nullopt;
}

void read_map(const base::json::Value* v, std::map<std::string, std::int64_t>& out) {
  if (!v || !v->as_object()) return;
  for (const auto& m : *v->as_object()) {
    // An unreadable entry is left out rather than stored as 0, so lookups for it fall back to the
    // default level.
    if (auto l = level_of(&m.value)) out[m.key] = *l;
  }
}

}  // namespace

// The whole version must be a decimal number of at least 12: "12" passes, while "11" and "12-beta"
// do not.
bool room_version_privileges_creators(std::string_view v) {
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  return ec == std::errc{} && p == v.data() + v.size() && n >= 12;
}

PowerLevels::PowerLevels(const base::json::Value* content, std::optional<std::string> room_version,
                         std::vector<std::string> creators) {
  bool privileged = room_version && room_version_privileges_creators(*room_version);
  if (privileged) privileged_ = creators;
  if (!content || !content->is_object()) {
    // With no usable content, state events need level 0 instead of the usual state default.
    // Creators get 100 here unless the room version privileges them, in which case privileged_
    // already ranks them.
    state_default_ = 0;
    if (!privileged) {
      for (const auto& c : creators) users_[c] = 100;
    }
    return;
  }
  auto get = [&](std::string_view key, std::int64_t& slot) {
    // A missing or unreadable key leaves the slot at its initial value.
    if (auto l = level_of(content->find(key))) slot = *l;
  };
  get("users_default", users_default_);
  get("events_default", events_default_);
  get("state_default", state_default_);
  get("kick", kick_);
  get("ban", ban_);
  get("redact", redact_);
  get("invite", invite_);
  if (auto* n = content->find("notifications")) {
    if (auto l = level_of(n->find("room"))) notifications_room_ = *l;
  }
  read_map(content->find("users"), users_);
  read_map(content->find("events"), events_);
  // A privileged creator's level cannot be lowered by an entry in `users`.
  for (const auto& c : privileged_) users_.erase(c);
}

bool PowerLevels::is_privileged_creator(std::string_view user_id) const {
  return std::find(privileged_.begin(), privileged_.end(), user_id) != privileged_.end();
}

// The creator check comes first, then the user's own entry, then users_default_. An explicit entry
// counts even when it is below the default.
std::int64_t PowerLevels::user_level(std::string_view user_id) const {
  if (is_privileged_creator(user_id)) return kCreatorLevel;
  if (auto it = users_.find(std::string(user_id)); it != users_.end()) return it->second;
  return users_default_;
}

std::int64_t PowerLevels::event_level(std::string_view type, bool is_state) const {
  // An entry for the type applies whether or not the event is state; is_state only chooses between
  // the two defaults.
  if (auto it = events_.find(std::string(type)); it != events_.end()) return it->second;
  return is_state ? state_default_ : events_default_;
}

bool PowerLevels::can_send_message(std::string_view user, std::string_view type) const {
  return user_level(user) >= event_level(type, false);
}
bool PowerLevels::can_send_state(std::string_view user, std::string_view type) const {
  return user_level(user) >= event_level(type, true);
}
bool PowerLevels::can_invite(std::string_view user) const {
  return user_level(user) >= invite_;
}
bool PowerLevels::can_redact_other(std::string_view user) const {
  return user_level(user) >= redact_;
}
bool PowerLevels::can_kick(std::string_view user, std::string_view target) const {
  auto l = user_level(user);
  // The actor must stand strictly above the target as well as reach the kick level. With kick_ at
  // 50, a user at 50 can remove one at 0 but not another at 50, nor themselves.
  return l >= kick_ && l > user_level(target);
}
bool PowerLevels::can_ban(std::string_view user, std::string_view target) const {
  auto l = user_level(user);
  return l >= ban_ && l > user_level(target);
}
bool PowerLevels::can_notify_room(std::string_view user) const {
  return user_level(user) >= notifications_room_;
}

}  // namespace mxc
