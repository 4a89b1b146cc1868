// The power levels of a room as m.room.power_levels and m.room.create define them: user levels
// and their default, the levels needed for events, state, kicks, bans, redactions, invites and
// the @room notification, and the creators of room version 12, whose level is above any number.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"

namespace mxc {

class PowerLevels {
 public:
  // The level of privileged creators: higher than any level a power-levels event can give.
  static constexpr std::int64_t kCreatorLevel = std::numeric_limits<std::int64_t>::max();

  // `content` is the m.room.power_levels content, absent when the room has none; `creators` are
  // the sender of m.room.create and its additional_creators.
  PowerLevels(const base::json::Value* content, std::optional<std::string> room_version,
              std::vector<std::string> creators);

  std::int64_t user_level(std::string_view user_id) const;
  std::int64_t users_default() const { return users_default_; }
  std::int64_t events_default() const { return events_default_; }
  std::int64_t state_default() const { return state_default_; }
  std::int64_t kick() const { return kick_; }
  std::int64_t ban() const { return ban_; }
  std::int64_t redact() const { return redact_; }
  std::int64_t invite() const { return invite_; }
  std::int64_t notifications_room() const { return notifications_room_; }
  // The level needed to send this event type (state or not).
  std::int64_t event_level(std::string_view type, bool is_state) const;
  const std::map<std::string, std::int64_t>& users() const { return users_; }
  // Creators whose level is above every number (room version 12 and later).
  const std::vector<std::string>& privileged_creators() const { return privileged_; }
  bool is_privileged_creator(std::string_view user_id) const;

  bool can_send_message(std::string_view user, std::string_view type) const;
  bool can_send_state(std::string_view user, std::string_view type) const;
  bool can_invite(std::string_view user) const;
  bool can_redact_other(std::string_view user) const;
  // Kicking or banning needs the kick or ban level and a level above the target's.
  bool can_kick(std::string_view user, std::string_view target) const;
  bool can_ban(std::string_view user, std::string_view target) const;
  // Whether `user` may notify the whole room with @room.
  bool can_notify_room(std::string_view user) const;

 private:
  std::map<std::string, std::int64_t> users_;
  std::map<std::string, std::int64_t> events_;
  std::int64_t users_default_ = 0, events_default_ = 0, state_default_ = 50, kick_ = 50, ban_ = 50,
               redact_ = 50, invite_ = 0, notifications_room_ = 50;
  std::vector<std::string> privileged_;
};

// Whether creators of rooms of this version hold the unbounded level ("12" and later).
bool room_version_privileges_creators(std::string_view room_version);

}  // namespace mxc
