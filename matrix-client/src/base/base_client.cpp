#include "mxc/base/base_client.hpp"

#include <algorithm>
#include <deque>
#include <set>

namespace mxc {
namespace {

std::optional<std::string> str_of(const base::json::Value& content, std::string_view key) {
  if (auto* v = content.find(key); v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

// Member events of one room known while a response is applied: this batch first, else the store.
// The batch's events are the response's own, read in place (the response outlives the view);
// events read from the store are kept here as long as the view.
class MemberView {
 public:
  MemberView(store::StateStore& store, std::string room_id, bool stripped)
      : store_(store), room_id_(std::move(room_id)), stripped_(stripped) {}

  void put(const Event& ev) {
    if (auto key = ev.state_key()) batch_[std::string(*key)] = &ev.json();
  }
  bool has_batch_members() const { return !batch_.empty(); }

  // The member event of `user`; null when there is none.
  std::expected<const base::json::Value*, Error> get(const std::string& user) {
    if (auto it = batch_.find(user); it != batch_.end()) return it->second;
    auto raw = stripped_ ? store_.stripped_state_event(room_id_, "m.room.member", user)
                         : store_.member(room_id_, user);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return nullptr;
    auto v = base::json::parse(**raw);
    if (!v) return nullptr;
    return &loaded_.emplace_back(std::move(*v));
  }

  // Every member event: the store's, overlaid with this batch.
  std::expected<std::map<std::string, const base::json::Value*>, Error> all() {
    std::map<std::string, const base::json::Value*> out;
    auto raw = stripped_ ? store_.stripped_state_events(room_id_, "m.room.member")
                         : store_.members(room_id_);
    if (!raw) return std::unexpected(raw.error());
    for (const auto& text : *raw) {
      auto v = base::json::parse(text);
      if (!v) continue;
      if (auto* k = v->find("state_key"); k && k->as_string()) {
        std::string key = *k->as_string();
        out[std::move(key)] = &loaded_.emplace_back(std::move(*v));
      }
    }
    for (const auto& [k, v] : batch_) out[k] = v;
    return out;
  }

 private:
  store::StateStore& store_;
  std::string room_id_;
  bool stripped_;
  std::map<std::string, const base::json::Value*> batch_;
  std::deque<base::json::Value> loaded_;
};

std::string membership_of(const base::json::Value& ev) {
  if (auto* c = ev.find("content")) return str_of(*c, "membership").value_or("");
  return {};
}

std::optional<std::string> displayname_of(const base::json::Value& ev) {
  if (auto* c = ev.find("content")) {
    auto n = str_of(*c, "displayname");
    if (n && !n->empty()) return n;
  }
  return std::nullopt;
}

// Updates the info from one state event (full or stripped).
void apply_state(RoomInfo& info, const Event& ev, const std::string& own_user) {
  std::string_view type = ev.type();
  const auto& c = ev.content();
  auto key = ev.state_key().value_or("");
  if (!key.empty() && type != "m.room.member") return;  // the fields below live at key ""
  if (type == "m.room.name") {
    info.name = str_of(c, "name");
  } else if (type == "m.room.topic") {
    info.topic = str_of(c, "topic");
  } else if (type == "m.room.avatar") {
    info.avatar_url = str_of(c, "url");
  } else if (type == "m.room.canonical_alias") {
    info.canonical_alias = str_of(c, "alias");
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
    if (!info.creator) info.creator = str_of(c, "creator");
    info.additional_creators.clear();
    if (auto* extra = c.find("additional_creators"); extra && extra->as_array()) {
      for (const auto& a : *extra->as_array()) {
        if (auto* s = a.as_string()) info.additional_creators.push_back(*s);
      }
    }
    info.room_type = str_of(c, "type");
  } else if (type == "m.room.encryption") {
    if (c.find("algorithm")) info.encryption = c;
  } else if (type == "m.room.power_levels") {
    info.power_levels = c;
  } else if (type == "m.room.join_rules") {
    info.join_rule = str_of(c, "join_rule");
  } else if (type == "m.room.tombstone") {
    info.tombstone_replacement = str_of(c, "replacement_room");
  } else if (type == "m.room.member" && key == own_user) {
    auto m = str_of(c, "membership").value_or("");
    if (m == "invite") {
      if (auto s = ev.sender()) info.inviter = std::string(*s);
      info.invite_reason = str_of(c, "reason");
    }
  }
}

// Computes counts (when the server gave none), heroes (when the server gave none) and the
// display name with disambiguated hero names.
std::expected<void, Error> refresh_names(RoomInfo& info, MemberView& members,
                                         const std::string& own_user, bool heroes_from_server,
                                         bool members_changed) {
  bool need_members = (!info.summary_counts && members_changed) ||
                      (!heroes_from_server && members_changed && info.heroes.empty());
  bool named = (info.name && !info.name->empty()) ||
               (info.canonical_alias && !info.canonical_alias->empty());
  std::map<std::string, const base::json::Value*> all;
  bool have_all = false;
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
        if (u != own_user && (m == "join" || m == "invite") && info.heroes.size() < 5) {
          info.heroes.push_back(u);
        }
      }
    }
  }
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
  info.display_name = calculate_room_name(info.name, info.canonical_alias, info.hero_names,
                                          info.joined_members, info.invited_members);
  return {};
}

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

void apply_receipts(const std::string& room_id, RoomInfo& info, const Event& ev,
                    const std::string& own_user, store::StateChanges& changes) {
  auto* events = ev.content().as_object();
  if (!events) return;
  for (const auto& [event_id, by_type] : *events) {
    auto* types = by_type.as_object();
    if (!types) continue;
    for (const auto& [rtype, by_user] : *types) {
      auto* users = by_user.as_object();
      if (!users) continue;
      for (const auto& [user, data] : *users) {
        std::string thread = str_of(data, "thread_id").value_or("");
        ReceiptInfo r{event_id, std::nullopt};
        if (auto* ts = data.find("ts"); ts && ts->as_u64()) r.ts = *ts->as_u64();
        changes.receipts[{room_id, rtype, thread, user}] = base::json::to_json(r);
        if (user == own_user) info.own_receipts[rtype][thread] = r;
      }
    }
  }
}

// The room as the push rules see it once the response's state is applied.
std::expected<void, Error> collect_notifications(const std::string& own_user_id_,
                                                 const std::string& room_id, const RoomInfo& info,
                                                 MemberView& members,
                                                 const std::vector<Event>& timeline,
                                                 const PushRuleSet& rules,
                                                 std::vector<Notification>& out) {
  bool any_other = false;
  for (const auto& ev : timeline) {
    any_other = any_other || ev.sender().value_or(own_user_id_) != own_user_id_;
  }
  if (!any_other) return {};
  PushContext ctx;
  ctx.own_user_id = own_user_id_;
  ctx.member_count = info.joined_members;
  auto own = members.get(own_user_id_);
  if (!own) return std::unexpected(own.error());
  if (*own) ctx.own_display_name = displayname_of(**own);
  if (info.power_levels) {
    if (const auto* n = info.power_levels->find("notifications"); n && n->as_object()) {
      for (const auto& [key, level] : *n->as_object()) {
        if (auto l = level.as_i64()) ctx.notification_levels[key] = *l;
      }
    }
  }
  PowerLevels levels = info.power_levels_view();
  PushRuleSet::RoomEvaluator evaluator(rules, room_id, ctx);
  for (const auto& ev : timeline) {
    auto sender = ev.sender();
    if (!sender || *sender == own_user_id_) continue;
    auto actions = evaluator.evaluate(ev, levels.user_level(*sender));
    if (actions && actions->notify) out.push_back({room_id, std::move(*actions), ev});
  }
  return {};
}

}  // namespace

BaseClient::BaseClient(std::shared_ptr<store::StateStore> store, std::string own_user_id)
    : store_(std::move(store)), own_user_id_(std::move(own_user_id)) {}

std::expected<void, Error> BaseClient::load() {
  auto infos = store_->room_infos();
  if (!infos) return std::unexpected(infos.error());
  std::map<std::string, RoomInfo, std::less<>> rooms;
  for (const auto& text : *infos) {
    auto info = base::json::read<RoomInfo>(text);
    if (!info) {
      return std::unexpected(
          Error::make(ErrorKind::Store, "stored room info is unreadable: " + info.error().message));
    }
    std::string id = info->room_id;
    rooms.emplace(std::move(id), std::move(*info));
  }
  std::lock_guard lock(mu_);
  rooms_ = std::move(rooms);
  return {};
}

std::optional<RoomInfo> BaseClient::room(std::string_view room_id) const {
  std::lock_guard lock(mu_);
  if (auto it = rooms_.find(room_id); it != rooms_.end()) return it->second;
  return std::nullopt;
}

std::vector<RoomInfo> BaseClient::rooms() const {
  std::lock_guard lock(mu_);
  std::vector<RoomInfo> out;
  out.reserve(rooms_.size());
  for (const auto& [id, info] : rooms_) out.push_back(info);
  return out;
}

std::expected<SyncChanges, Error> BaseClient::receive_sync_response(const SyncResponse& resp,
                                                                    store::ConnectionAccess also) {
  SyncChanges out;
  out.next_batch = resp.next_batch;
  store::StateChanges changes;
  changes.sync_token = resp.next_batch;
  std::map<std::string, RoomInfo> updated;

  auto current = [&](const std::string& id) -> RoomInfo {
    if (auto it = updated.find(id); it != updated.end()) return it->second;
    if (auto r = room(id)) return *r;
    RoomInfo info;
    info.room_id = id;
    return info;
  };

  // Account data first: m.direct and the push rules feed the room infos below.
  std::optional<base::json::Value> m_direct, push_rules;
  for (const auto& ev : resp.account_data.events) {
    std::string type(ev.type());
    if (type.empty()) continue;
    changes.global_account_data[type] = ev.content().to_string();
    out.global_account_data_types.push_back(type);
    if (type == "m.direct") m_direct = ev.content();
    if (type == "m.push_rules") push_rules = ev.content();
  }
  if (!push_rules) {
    auto stored = store_->global_account_data("m.push_rules");
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
      if (auto v = base::json::parse(**stored)) push_rules = std::move(*v);
    }
  }

  const PushRuleSet rules = push_rules ? PushRuleSet::from_account_data(*push_rules)
                                       : PushRuleSet::defaults(own_user_id_);

  // A room's mode from the rules, read once per response (the rooms and the m.direct pass below
  // both ask).
  std::map<std::string, std::optional<RoomNotificationMode>, std::less<>> modes;
  auto mode_of = [&](const std::string& id) {
    auto it = modes.find(id);
    if (it == modes.end()) {
      it = modes.emplace(id, notification_mode_from_push_rules(*push_rules, id)).first;
    }
    return it->second;
  };

  auto finish_room = [&](RoomInfo& info, MemberView& members, bool heroes_from_server,
                         bool members_changed) -> std::expected<void, Error> {
    if (push_rules) info.notification_mode = mode_of(info.room_id);
    return refresh_names(info, members, own_user_id_, heroes_from_server, members_changed);
  };

  for (const auto& [room_id, jr] : resp.rooms.join) {
    RoomInfo info = current(room_id);
    if (info.state != RoomState::Joined) changes.clear_stripped_state.insert(room_id);
    info.state = RoomState::Joined;
    info.inviter.reset();
    info.invite_reason.reset();
    MemberView members(*store_, room_id, false);
    bool members_changed = false;
    auto take_state = [&](const Event& ev) {
      auto key = ev.state_key();
      if (!key || ev.type().empty()) return;
      changes.state[{room_id, std::string(ev.type()), std::string(*key)}] = ev.to_string();
      apply_state(info, ev, own_user_id_);
      if (ev.type() == "m.room.member") {
        members.put(ev);
        members_changed = true;
      }
    };
    for (const auto& ev : jr.state.events) take_state(ev);
    for (const auto& ev : jr.timeline.events) {
      take_state(ev);
      if (auto ts = ev.origin_server_ts()) {
        info.latest_event_ts = std::max(info.latest_event_ts.value_or(0), *ts);
      }
    }
    out.timeline_events += jr.timeline.events.size();
    if (jr.timeline.limited && jr.timeline.prev_batch) info.prev_batch = jr.timeline.prev_batch;
    if (!info.prev_batch && jr.timeline.prev_batch) info.prev_batch = jr.timeline.prev_batch;
    bool heroes_from_server = false;
    apply_summary(info, jr.summary, heroes_from_server);
    if (jr.unread_notifications) info.unread = *jr.unread_notifications;
    // The thread counts of a response replace the previous ones: a thread read to the end is
    // left out of the map.
    if (jr.unread_notifications || !jr.unread_thread_notifications.empty()) {
      info.thread_unread = jr.unread_thread_notifications;
    }
    for (const auto& ev : jr.ephemeral.events) {
      if (ev.type() == "m.receipt") apply_receipts(room_id, info, ev, own_user_id_, changes);
    }
    for (const auto& ev : jr.account_data.events) {
      if (!ev.type().empty()) {
        changes.room_account_data[{room_id, std::string(ev.type())}] = ev.content().to_string();
      }
    }
    if (auto r = finish_room(info, members, heroes_from_server, members_changed); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = collect_notifications(own_user_id_, room_id, info, members, jr.timeline.events,
                                       rules, out.notifications);
        !r) {
      return std::unexpected(r.error());
    }
    out.joined.push_back(room_id);
    updated[room_id] = std::move(info);
  }

  for (const auto& [room_id, ir] : resp.rooms.invite) {
    RoomInfo info = current(room_id);
    info.state = RoomState::Invited;
    changes.clear_stripped_state.insert(room_id);
    MemberView members(*store_, room_id, true);
    bool members_changed = false;
    for (const auto& ev : ir.invite_state.events) {
      auto key = ev.state_key();
      if (!key || ev.type().empty()) continue;
      changes.stripped_state[{room_id, std::string(ev.type()), std::string(*key)}] = ev.to_string();
      apply_state(info, ev, own_user_id_);
      if (ev.type() == "m.room.member") {
        members.put(ev);
        members_changed = true;
      }
    }
    if (auto r = finish_room(info, members, false, members_changed); !r) {
      return std::unexpected(r.error());
    }
    out.invited.push_back(room_id);
    updated[room_id] = std::move(info);
  }

  for (const auto& [room_id, kr] : resp.rooms.knock) {
    RoomInfo info = current(room_id);
    info.state = RoomState::Knocked;
    changes.clear_stripped_state.insert(room_id);
    MemberView members(*store_, room_id, true);
    for (const auto& ev : kr.knock_state.events) {
      auto key = ev.state_key();
      if (!key || ev.type().empty()) continue;
      changes.stripped_state[{room_id, std::string(ev.type()), std::string(*key)}] = ev.to_string();
      apply_state(info, ev, own_user_id_);
      if (ev.type() == "m.room.member") members.put(ev);
    }
    if (auto r = finish_room(info, members, false, true); !r) return std::unexpected(r.error());
    out.knocked.push_back(room_id);
    updated[room_id] = std::move(info);
  }

  for (const auto& [room_id, lr] : resp.rooms.leave) {
    RoomInfo info = current(room_id);
    if (info.state == RoomState::Invited || info.state == RoomState::Knocked) {
      changes.clear_stripped_state.insert(room_id);
    }
    info.state = RoomState::Left;
    MemberView members(*store_, room_id, false);
    bool members_changed = false;
    auto take_state = [&](const Event& ev) {
      auto key = ev.state_key();
      if (!key || ev.type().empty()) return;
      changes.state[{room_id, std::string(ev.type()), std::string(*key)}] = ev.to_string();
      apply_state(info, ev, own_user_id_);
      if (ev.type() == "m.room.member") {
        members.put(ev);
        members_changed = true;
        if (*key == own_user_id_ && membership_of(ev.json()) == "ban") {
          info.state = RoomState::Banned;
        }
      }
    };
    for (const auto& ev : lr.state.events) take_state(ev);
    for (const auto& ev : lr.timeline.events) take_state(ev);
    for (const auto& ev : lr.account_data.events) {
      if (!ev.type().empty()) {
        changes.room_account_data[{room_id, std::string(ev.type())}] = ev.content().to_string();
      }
    }
    if (auto r = finish_room(info, members, false, members_changed); !r) {
      return std::unexpected(r.error());
    }
    out.left.push_back(room_id);
    updated[room_id] = std::move(info);
  }

  // m.direct and push rules touch every room, also those the response did not mention.
  if (m_direct || resp.account_data.events.size() > 0) {
    std::optional<std::map<std::string, std::vector<std::string>>> direct;
    if (m_direct) direct = direct_targets_from_m_direct(*m_direct);
    bool rules_changed =
        std::find(out.global_account_data_types.begin(), out.global_account_data_types.end(),
                  "m.push_rules") != out.global_account_data_types.end();
    std::vector<std::string> ids;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, info] : rooms_) ids.push_back(id);
    }
    for (const auto& [id, info] : updated) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const auto& id : ids) {
      RoomInfo info = current(id);
      RoomInfo before = info;
      if (direct) {
        auto it = direct->find(id);
        info.direct_targets = it == direct->end() ? std::vector<std::string>{} : it->second;
      }
      if (rules_changed && push_rules) info.notification_mode = mode_of(id);
      if (info.direct_targets != before.direct_targets ||
          info.notification_mode != before.notification_mode) {
        updated[id] = std::move(info);
      }
    }
  }

  out.to_device_events = resp.to_device.events.size();
  for (const auto& [id, info] : updated) changes.room_infos[id] = base::json::to_json(info);
  changes.also = std::move(also);
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  {
    std::lock_guard lock(mu_);
    for (auto& [id, info] : updated) rooms_[id] = info;
  }
  out.rooms = std::move(updated);
  return out;
}

std::expected<RoomInfo, Error> BaseClient::receive_members(const std::string& room_id,
                                                           const std::vector<Event>& members) {
  RoomInfo info;
  if (auto r = room(room_id)) {
    info = *r;
  } else {
    info.room_id = room_id;
  }
  store::StateChanges changes;
  MemberView view(*store_, room_id, false);
  for (const auto& ev : members) {
    auto key = ev.state_key();
    if (!key || ev.type() != "m.room.member") continue;
    changes.state[{room_id, "m.room.member", std::string(*key)}] = ev.to_string();
    view.put(ev);
  }
  info.members_synced = true;
  if (auto r = refresh_names(info, view, own_user_id_, !info.heroes.empty(), true); !r) {
    return std::unexpected(r.error());
  }
  changes.room_infos[room_id] = base::json::to_json(info);
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  std::lock_guard lock(mu_);
  rooms_[room_id] = info;
  return info;
}

std::expected<void, Error> BaseClient::save_global_account_data(const std::string& type,
                                                                const base::json::Value& content) {
  store::StateChanges changes;
  changes.global_account_data[type] = content.to_string();
  std::map<std::string, RoomInfo> updated;
  if (type == "m.direct" || type == "m.push_rules") {
    auto direct = direct_targets_from_m_direct(content);
    std::lock_guard lock(mu_);
    for (const auto& [id, info] : rooms_) {
      RoomInfo next = info;
      if (type == "m.direct") {
        auto it = direct.find(id);
        next.direct_targets = it == direct.end() ? std::vector<std::string>{} : it->second;
      } else {
        next.notification_mode = notification_mode_from_push_rules(content, id);
      }
      changes.room_infos[id] = base::json::to_json(next);
      updated[id] = std::move(next);
    }
  }
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  std::lock_guard lock(mu_);
  for (auto& [id, info] : updated) rooms_[id] = std::move(info);
  return {};
}

std::expected<void, Error> BaseClient::save_room_account_data(const std::string& room_id,
                                                              const std::string& type,
                                                              const base::json::Value& content) {
  store::StateChanges changes;
  changes.room_account_data[{room_id, type}] = content.to_string();
  return store_->save(changes);
}

std::expected<RoomInfo, Error> BaseClient::set_room_state(const std::string& room_id,
                                                          RoomState state) {
  RoomInfo info;
  if (auto r = room(room_id)) {
    info = *r;
  } else {
    info.room_id = room_id;
  }
  if (info.state == state && room(room_id)) return info;
  store::StateChanges changes;
  if (info.state == RoomState::Invited && state != RoomState::Invited) {
    changes.clear_stripped_state.insert(room_id);
  }
  info.state = state;
  changes.room_infos[room_id] = base::json::to_json(info);
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  std::lock_guard lock(mu_);
  rooms_[room_id] = info;
  return info;
}

}  // namespace mxc
