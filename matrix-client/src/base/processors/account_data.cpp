/*
 * Takes account data events into the pending store changes and derives from them each room's
 * direct chat targets and notification mode. AccountData::read handles the global events once and
 * builds the push rules; apply_to_room then updates one RoomInfo at a time from that result. The
 * computed modes are shared between such calls behind a mutex. Account data of a single room is
 * only recorded, by take_room_account_data.
 */
#include "processors.hpp"

namespace mxc::processors {

namespace {

// The content of an account data event, when it is an object. Any other is passed over whole:
// read as an empty object it would clear what the type held before (every direct room, every
// push rule).
const base::json::Value* object_content(const Event& ev) {
  if (ev.type().empty()) return nullptr;
  auto* content = ev.json().find("content");
  return content && content->as_object() ? content : nullptr;
}

}  // namespace

AccountData::AccountData(std::optional<base::json::Value> push_rules, PushRuleSet rules)
    : push_rules_(std::move(push_rules)), rules_(std::move(rules)) {}

std::expected<AccountData, Error> AccountData::read(const std::vector<Event>& events,
                                                    store::StateStore& store,
                                                    const std::string& own_user,
                                                    store::StateChanges& changes,
                                                    std::vector<std::string>& types) {
  std::optional<base::json::Value> m_direct, push_rules;
  bool rules_changed = false;
  for (const auto& ev : events) {
    auto* content = object_content(ev);
    if (!content) continue;
    std::string type(ev.type());
    // A later event of the same type replaces the earlier content, both here and in the locals
    // below, while types gets an entry for each event.
    changes.global_account_data[type] = content->to_string();
    types.push_back(type);
    if (type == "m.direct") m_direct = *content;
    if (type == "m.push_rules") {
      push_rules = *content;
      rules_changed = true;
    }
  }
  // Without new rules in the events, the stored ones are used and rules_changed stays false, so
  // apply_to_room leaves the modes alone. Stored text that does not parse leads to the defaults,
  // but a failed store read ends the call.
  if (!push_rules) {
    auto stored = store.global_account_data("m.push_rules");
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
      if (auto v = base::json::parse(**stored)) push_rules = std::move(*v);
    }
  }
  // The rule set must be built before push_rules is moved into the object below.
  PushRuleSet rules =
      push_rules ? PushRuleSet::from_account_data(*push_rules) : PushRuleSet::defaults(own_user);
  AccountData out(std::move(push_rules), std::move(rules));
  out.rules_changed_ = rules_changed;
  // direct_ stays unset without an m.direct event, which apply_to_room tells apart from an event
  // that lists no rooms.
  if (m_direct) out.direct_ = direct_targets_from_m_direct(*m_direct);
  return out;
}

void AccountData::apply_mode(RoomInfo& info) {
  if (!push_rules_) return;
  {
    std::lock_guard lock(*modes_mu_);
    if (auto it = modes_.find(info.room_id); it != modes_.end()) {
      info.notification_mode = it->second;
      return;
    }
  }
  // Read outside the lock: the rules do not change while a response is applied.
  auto mode = notification_mode_from_push_rules(*push_rules_, info.room_id);
  std::lock_guard lock(*modes_mu_);
  // Two threads may both miss the cache and compute the same room's mode. emplace keeps the first
  // result, and both take that one.
  info.notification_mode = modes_.emplace(info.room_id, mode).first->second;
}

bool AccountData::apply_to_room(RoomInfo& info) {
  auto targets = info.direct_targets;
  auto mode = info.notification_mode;
  if (direct_) {
    auto it = direct_->find(info.room_id);
    // The m.direct content is the full list, so a room absent from it loses its targets.
    info.direct_targets = it == direct_->end() ? std::vector<std::string>{} : it->second;
  }
  if (rules_changed_) apply_mode(info);
  // True only when a value really differs from before, not merely because new account data came
  // in.
  return info.direct_targets != targets || info.notification_mode != mode;
}

void take_room_account_data(const std::string& room_id, const std::vector<Event>& events,
                            store::StateChanges& changes) {
  for (const auto& ev : events) {
    if (auto* content = object_content(ev)) {
      changes.room_account_data[{room_id, std::string(ev.type())}] = content->to_string();
    }
  }
}

}  // namespace mxc::processors
