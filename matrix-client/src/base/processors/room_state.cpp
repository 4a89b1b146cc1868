/*
 * Folds state events and the server's summary into a room's info, then derives counts, heroes and
 * the display name from it. `apply_state` and `apply_summary` write only to the info (and the
 * heroes flag), while `refresh_names` also reads member events through the view. It has to run
 * after both of them, because the name, alias, heroes and `summary_counts` they leave decide what
 * it must compute. A full load of the members is put off until a step needs it.
 */
#include "processors.hpp"

namespace mxc::processors {

void apply_state(RoomInfo& info, const Event& ev, const std::string& own_user) {
  // An event without a state key is read as one with key "", so it passes the key check of the
  // overload below.
  apply_state(info, ev, ev.type(), ev.state_key().value_or(""), own_user);
}

void apply_state(RoomInfo& info, const Event& ev, std::string_view type, std::string_view key,
                 const std::string& own_user) {
  if (!key.empty() && type != "m.room.member") return;  // the fields below live at key ""
  const auto& c = ev.content();
  if (type == "m.room.name") {
    // The event replaces the former name entirely: content without a name clears it. The topic,
    // avatar, alias and join rule work the same way.
    info.name = str_of(c, "name");
    auto id = ev.event_id();
    info.name_event_id = id ? std::optional<std::string>(*id) : std::nullopt;
  } else if (type == "m.room.topic") {
    info.topic = str_of(c, "topic");
  } else if (type == "m.room.avatar") {
    info.avatar_url = str_of(c, "url");
  } else if (type == "m.room.canonical_alias") {
    info.canonical_alias = str_of(c, "alias");
    // Cleared first because the event carries the whole list; an event without `alt_aliases`
    // leaves it empty, and entries that are not strings are skipped.
    info.alt_aliases.clear();
    if (auto* alt = c.find("alt_aliases"); alt && alt->as_array()) {
      for (const auto& a : *alt->as_array()) {
        if (auto* s = a.as_string()) info.alt_aliases.push_back(*s);
      }
    }
  } else if (type == "m.room.create") {
    info.room_version = str_of(c, "room_version").value_or("1");
    // Older versions name the creator in the content; every version sends it as the sender.
    if (auto s = ev.sender()) info.creator = std::string(*s);
    // The content's creator counts only while the info has none, neither from this event's sender
    // nor from before.
    if (!info.creator) info.creator = str_of(c, "creator");
    info.additional_creators.clear();
    if (auto* extra = c.find("additional_creators"); extra && extra->as_array()) {
      for (const auto& a : *extra->as_array()) {
        if (auto* s = a.as_string()) info.additional_creators.push_back(*s);
      }
    }
    info.room_type = str_of(c, "type");
  } else if (type == "m.room.encryption") {
    // Content without an algorithm leaves the earlier settings standing, so such an event cannot
    // turn encryption off in the info.
    if (c.find("algorithm")) info.encryption = c;
  } else if (type == "m.room.power_levels") {
    info.power_levels = c;
  } else if (type == "m.room.join_rules") {
    info.join_rule = str_of(c, "join_rule");
  } else if (type == "m.room.tombstone") {
    info.tombstone_replacement = str_of(c, "replacement_room");
  } else if (type == "m.room.member" && key == own_user) {
    auto m = str_of(c, "membership").value_or("");
    // Other memberships leave the invitation fields as they are; `apply_joined_room` resets them
    // itself.
    if (m == "invite") {
      if (auto s = ev.sender()) info.inviter = std::string(*s);
      info.invite_reason = str_of(c, "reason");
      const auto* direct = c.find("is_direct");
      // Assigned even when the flag is missing or not a boolean, so a new invitation does not
      // inherit true from an older one.
      info.invite_is_direct = direct && direct->as_bool() && *direct->as_bool();
    }
  }
}

// A field the summary leaves out means no change. `summary_counts` is only ever set here, and once
// set it stops `refresh_names` from counting members. `heroes_from_server` is not set to false
// either, so the caller must start with false.
void apply_summary(RoomInfo& info, const RoomSummary& s, bool& heroes_from_server) {
  if (s.heroes) {
    info.heroes.clear();
    for (const auto& h : *s.heroes) info.heroes.push_back(h);
    heroes_from_server = true;
  }
  if (s.joined_member_count) {
    info.joined_members = *s.joined_member_count;
    info.summary_counts = true;
  }
  if (s.invited_member_count) {
    info.invited_members = *s.invited_member_count;
    info.summary_counts = true;
  }
}

std::expected<void, Error> refresh_names(RoomInfo& info, MemberView& members,
                                         const std::string& own_user, bool heroes_from_server,
                                         bool members_changed) {
  // Members are read in full only if they changed and either the counts are ours to keep or no
  // heroes are left. With server counts and three heroes stored, a member change skips this load.
  bool need_members = (!info.summary_counts && members_changed) ||
                      (!heroes_from_server && members_changed && info.heroes.empty());
  bool named = (info.name && !info.name->empty()) ||
               (info.canonical_alias && !info.canonical_alias->empty());
  std::map<std::string, const base::json::Value*> all;
  bool have_all = false;
  // Loads at most once per call: both the recount and the clash check below may ask for the
  // members.
  auto load_all = [&]() -> std::expected<void, Error> {
    if (have_all) return {};
    auto a = members.all();
    if (!a) return std::unexpected(a.error());
    all = std::move(*a);
    have_all = true;
    return {};
  };
  if (need_members) {
    if (auto r = load_all(); !r) return r;
    if (!info.summary_counts) {
      info.joined_members = info.invited_members = 0;
      for (const auto& [u, ev] : all) {
        auto m = membership_of(*ev);
        if (m == "join") ++info.joined_members;
        if (m == "invite") ++info.invited_members;
      }
    }
    if (!heroes_from_server) {
      info.heroes.clear();
      for (const auto& [u, ev] : all) {  // ordered by user id
        auto m = membership_of(*ev);
        // Takes the first five in user id order. With own user @b, @a joined, @c gone and @d
        // invited, the heroes are @a and @d.
        if (u != own_user && (m == "join" || m == "invite") && info.heroes.size() < 5) {
          info.heroes.push_back(u);
        }
      }
    }
  }
  // Cleared for a named room too, which then needs no hero names and skips the member lookups
  // below.
  info.hero_names.clear();
  if (!named) {
    for (const auto& hero : info.heroes) {
      auto ev = members.get(hero);
      if (!ev) return std::unexpected(ev.error());
      auto name = *ev ? displayname_of(**ev) : std::nullopt;
      if (!name) {
        info.hero_names.push_back(hero);
        continue;
      }
      // A display name shared with another joined or invited member is shown with the user id.
      if (auto r = load_all(); !r) return r;
      // If heroes @a:x and @b:x are both "Ann", they become "Ann (@a:x)" and "Ann (@b:x)". The own
      // user's name can clash as well; that of a member who left cannot.
      bool clash = false;
      for (const auto& [u, other] : all) {
        if (u == hero) continue;
        auto m = membership_of(*other);
        if ((m == "join" || m == "invite") && displayname_of(*other) == name) {
          clash = true;
          break;
        }
      }
      info.hero_names.push_back(clash ? *name + " (" + hero + ")" : *name);
    }
  }
  // Comes last, as it takes the counts and hero names settled above.
  info.display_name = calculate_room_name(info.name, info.canonical_alias, info.hero_names,
                                          info.joined_members, info.invited_members);
  return {};
}

}  // namespace mxc::processors
