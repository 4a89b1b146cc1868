#include "mxc/types/sync.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "mxc/types/ids.hpp"

namespace mxc {
namespace {}  // namespace

std::optional<std::string> why_unusable(const Event& e) {
  if (const auto& reason = e.unreadable_reason()) return "event could not be read: " + *reason;
  // A member event names its user in the state key, which becomes a store key and a path.
  if (e.type() == "m.room.member" && e.state_key()) {
    if (auto u = UserId::parse(*e.state_key()); !u) {
      return fmt::format("member event for {:?}: {}", *e.state_key(), text(u.error()));
    }
  }
  return std::nullopt;
}

namespace {

class Sanitizer {
 public:
  explicit Sanitizer(SyncDropped& dropped) : dropped_(dropped) {}

  void events(std::vector<Event>& list) {
    std::erase_if(list, [&](const Event& e) {
      if (auto reason = why_unusable(e)) {
        note(dropped_.events, *reason);
        return true;
      }
      return false;
    });
  }

  template <class Map, class Fn>
  void rooms(Map& map, Fn&& each) {
    for (auto it = map.begin(); it != map.end();) {
      if (auto id = RoomId::parse(it->first); !id) {
        note(dropped_.rooms, fmt::format("room id {:?}: {}", it->first, text(id.error())));
        it = map.erase(it);
        continue;
      }
      each(it->second);
      ++it;
    }
  }

  void heroes(std::optional<std::vector<std::string>>& heroes) {
    if (!heroes) return;
    std::erase_if(*heroes, [](const std::string& u) { return !UserId::parse(u); });
  }

 private:
  void note(std::size_t& count, std::string reason) {
    ++count;
    if (!dropped_.first_reason) dropped_.first_reason = std::move(reason);
  }

  SyncDropped& dropped_;
};

void sanitize(SyncResponse& r) {
  Sanitizer s(r.dropped);
  s.events(r.account_data.events);
  s.events(r.presence.events);
  s.events(r.to_device.events);
  for (auto* users : {&r.device_lists.changed, &r.device_lists.left}) {
    std::erase_if(*users, [](const std::string& u) { return !UserId::parse(u); });
  }
  s.rooms(r.rooms.join, [&](JoinedRoom& room) {
    s.heroes(room.summary.heroes);
    for (auto* list : {&room.state.events, &room.timeline.events, &room.ephemeral.events,
                       &room.account_data.events}) {
      s.events(*list);
    }
  });
  s.rooms(r.rooms.invite, [&](InvitedRoom& room) { s.events(room.invite_state.events); });
  s.rooms(r.rooms.knock, [&](KnockedRoom& room) { s.events(room.knock_state.events); });
  s.rooms(r.rooms.leave, [&](LeftRoom& room) {
    for (auto* list : {&room.state.events, &room.timeline.events, &room.account_data.events}) {
      s.events(*list);
    }
  });
}

}  // namespace

std::expected<SyncResponse, base::json::Error> parse_sync_response(std::string_view body) {
  auto r = base::json::read<SyncResponse>(body);
  if (r) sanitize(*r);
  return r;
}

}  // namespace mxc
