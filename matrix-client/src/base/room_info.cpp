#include "mxc/base/room_info.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mxc {

PowerLevels RoomInfo::power_levels_view() const {
  std::vector<std::string> creators;
  if (creator) creators.push_back(*creator);
  for (const auto& c : additional_creators) creators.push_back(c);
  return PowerLevels(power_levels ? &*power_levels : nullptr, room_version, std::move(creators));
}

std::optional<ReceiptInfo> RoomInfo::own_receipt(std::string_view type,
                                                 std::string_view thread) const {
  auto t = own_receipts.find(std::string(type));
  if (t == own_receipts.end()) return std::nullopt;
  auto r = t->second.find(std::string(thread));
  if (r == t->second.end()) return std::nullopt;
  return r->second;
}

namespace {
// "A", "A and B", "A, B and C".
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += names[i];
  }
  return out;
}
}  // namespace

RoomDisplayName calculate_room_name(const std::optional<std::string>& name,
                                    const std::optional<std::string>& canonical_alias,
                                    const std::vector<std::string>& hero_names,
                                    std::uint64_t joined, std::uint64_t invited) {
  if (name && !name->empty()) return {DisplayNameKind::Named, *name};
  if (canonical_alias && !canonical_alias->empty()) {
    return {DisplayNameKind::Aliased, *canonical_alias};
  }
  constexpr std::size_t kMaxHeroes = 5;
  std::vector<std::string> names(hero_names.begin(),
                                 hero_names.begin() + std::min(hero_names.size(), kMaxHeroes));
  std::uint64_t total = joined + invited;
  // The heroes (other members) plus the own user, when the counts are not known yet.
  if (total == 0 && !names.empty()) total = names.size() + 1;
  std::uint64_t others = total > 0 ? total - 1 : 0;
  std::uint64_t remaining = others > names.size() ? others - names.size() : 0;

  auto listed = [&] {
    if (remaining == 0) return join_names(names);
    std::string head;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) head += ", ";
      head += names[i];
    }
    return fmt::format("{} and {} other{}", head, remaining, remaining == 1 ? "" : "s");
  };

  if (total <= 1) {
    // Alone in the room: the heroes are those who were here.
    if (names.empty()) return {DisplayNameKind::Empty, "Empty Room"};
    return {DisplayNameKind::EmptyWas, fmt::format("Empty Room (was {})", join_names(names))};
  }
  if (names.empty()) return {DisplayNameKind::Calculated, fmt::format("{} people", total)};
  return {DisplayNameKind::Calculated, listed()};
}

namespace {
bool has_notify_action(const base::json::Value& rule) {
  auto* actions = rule.find("actions");
  if (!actions || !actions->as_array()) return false;
  for (const auto& a : *actions->as_array()) {
    if (auto* s = a.as_string(); s && *s == "notify") return true;
  }
  return false;
}

bool enabled(const base::json::Value& rule) {
  auto* e = rule.find("enabled");
  return !e || !e->as_bool() || *e->as_bool();
}

// An override rule muting exactly this room: one condition, event_match on room_id.
bool is_room_override(const base::json::Value& rule, std::string_view room_id) {
  auto* conds = rule.find("conditions");
  if (!conds || !conds->as_array() || conds->as_array()->size() != 1) return false;
  const auto& c = conds->as_array()->front();
  auto* kind = c.find("kind");
  auto* key = c.find("key");
  auto* pattern = c.find("pattern");
  return kind && kind->as_string() && *kind->as_string() == "event_match" && key &&
         key->as_string() && *key->as_string() == "room_id" && pattern && pattern->as_string() &&
         *pattern->as_string() == room_id;
}
}  // namespace

std::optional<RoomNotificationMode> notification_mode_from_push_rules(
    const base::json::Value& push_rules, std::string_view room_id) {
  const base::json::Value* global = push_rules.find("global");
  if (!global) return std::nullopt;
  if (auto* overrides = global->find("override"); overrides && overrides->as_array()) {
    for (const auto& r : *overrides->as_array()) {
      auto* id = r.find("rule_id");
      bool matches =
          (id && id->as_string() && *id->as_string() == room_id) || is_room_override(r, room_id);
      if (matches && enabled(r) && !has_notify_action(r)) return RoomNotificationMode::Mute;
    }
  }
  if (auto* rooms = global->find("room"); rooms && rooms->as_array()) {
    for (const auto& r : *rooms->as_array()) {
      auto* id = r.find("rule_id");
      if (!id || !id->as_string() || *id->as_string() != room_id || !enabled(r)) continue;
      return has_notify_action(r) ? RoomNotificationMode::AllMessages
                                  : RoomNotificationMode::MentionsAndKeywordsOnly;
    }
  }
  return std::nullopt;
}

std::map<std::string, std::vector<std::string>> direct_targets_from_m_direct(
    const base::json::Value& m_direct) {
  std::map<std::string, std::vector<std::string>> out;
  auto* obj = m_direct.as_object();
  if (!obj) return out;
  for (const auto& [user, rooms] : *obj) {
    auto* list = rooms.as_array();
    if (!list) continue;
    for (const auto& r : *list) {
      if (auto* id = r.as_string()) {
        auto& targets = out[*id];
        if (std::find(targets.begin(), targets.end(), user) == targets.end()) {
          targets.push_back(user);
        }
      }
    }
  }
  return out;
}

}  // namespace mxc
