#include "mxc/base/base_client.hpp"

#include <algorithm>

#include "processors/processors.hpp"

namespace mxc {

using processors::MemberView;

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
  auto account = processors::AccountData::read(resp.account_data.events, *store_, own_user_id_,
                                               changes, out.global_account_data_types);
  if (!account) return std::unexpected(account.error());

  auto finish_room = [&](RoomInfo& info, MemberView& members, bool heroes_from_server,
                         bool members_changed) -> std::expected<void, Error> {
    account->apply_mode(info);
    return processors::refresh_names(info, members, own_user_id_, heroes_from_server,
                                     members_changed);
  };

  for (const auto& [room_id, jr] : resp.rooms.join) {
    RoomInfo info = current(room_id);
    if (info.state != RoomState::Joined) changes.clear_stripped_state.insert(room_id);
    info.state = RoomState::Joined;
    info.inviter.reset();
    info.invite_reason.reset();
    MemberView members(*store_, room_id, false);
    processors::StateIntake state(room_id, false, own_user_id_, info, members, changes);
    for (const auto& ev : jr.state.events) state.take(ev);
    for (const auto& ev : jr.timeline.events) {
      state.take(ev);
      if (auto ts = ev.origin_server_ts()) {
        info.latest_event_ts = std::max(info.latest_event_ts.value_or(0), *ts);
      }
    }
    out.timeline_events += jr.timeline.events.size();
    if (jr.timeline.limited && jr.timeline.prev_batch) info.prev_batch = jr.timeline.prev_batch;
    if (!info.prev_batch && jr.timeline.prev_batch) info.prev_batch = jr.timeline.prev_batch;
    bool heroes_from_server = false;
    processors::apply_summary(info, jr.summary, heroes_from_server);
    processors::apply_unread_counts(info, jr);
    processors::apply_receipts(room_id, info, jr.ephemeral.events, own_user_id_, changes);
    processors::take_room_account_data(room_id, jr.account_data.events, changes);
    if (auto r = finish_room(info, members, heroes_from_server, state.members_changed()); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = processors::collect_notifications(own_user_id_, room_id, info, members,
                                                   jr.timeline.events, account->rules(),
                                                   out.notifications);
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
    processors::StateIntake state(room_id, true, own_user_id_, info, members, changes);
    for (const auto& ev : ir.invite_state.events) state.take(ev);
    if (auto r = finish_room(info, members, false, state.members_changed()); !r) {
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
    processors::StateIntake state(room_id, true, own_user_id_, info, members, changes);
    for (const auto& ev : kr.knock_state.events) state.take(ev);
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
    processors::StateIntake state(room_id, false, own_user_id_, info, members, changes);
    auto take = [&](const Event& ev) {
      if (state.take(ev) && ev.type() == "m.room.member" && ev.state_key() == own_user_id_ &&
          processors::membership_of(ev.json()) == "ban") {
        info.state = RoomState::Banned;
      }
    };
    for (const auto& ev : lr.state.events) take(ev);
    for (const auto& ev : lr.timeline.events) take(ev);
    processors::take_room_account_data(room_id, lr.account_data.events, changes);
    if (auto r = finish_room(info, members, false, state.members_changed()); !r) {
      return std::unexpected(r.error());
    }
    out.left.push_back(room_id);
    updated[room_id] = std::move(info);
  }

  // m.direct and push rules touch every room, also those the response did not mention.
  if (account->touches_every_room()) {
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
      if (account->apply_to_room(info)) updated[id] = std::move(info);
    }
  }

  out.to_device_events = resp.to_device.events.size();
  for (const auto& [id, info] : updated) changes.room_infos[id] = base::json::to_json(info);
  // The crypto store's writes for this response join the transaction of its token.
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
  if (auto r = processors::refresh_names(info, view, own_user_id_, !info.heroes.empty(), true);
      !r) {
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
