/*
 * Keeps a map of immutable room snapshots, filled once from the client's store and then updated by
 * syncs, and shows subscribers a filtered, sorted window of it. Changes to the rooms, the filter
 * or the page count end in refresh_locked, which rebuilds the window and publishes how it differs
 * from the last one. mu_ guards this shared state. Services are made through create, as the
 * constructor alone neither listens nor loads rooms.
 */
#include "mxc/ui/room_list.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"

namespace mxc::ui {

bool active_rooms(const RoomInfo& room) {
  return room.state == RoomState::Joined || room.state == RoomState::Invited ||
         room.state == RoomState::Knocked;
}

bool all_rooms(const RoomInfo&) {
  return true;
}

std::shared_ptr<RoomListService> RoomListService::create(std::shared_ptr<Client> client,
                                                         std::size_t page_size) {
  auto service = std::make_shared<RoomListService>(client, page_size);
  // The listener holds a weak pointer so that it does not keep the service alive; the destructor,
  // which removes the listener, can then run.
  std::weak_ptr<RoomListService> weak = service;
  // Listening first: a room the store and a sync both bring is taken from the sync.
  service->listener_ = client->add_sync_listener([weak](const SyncResult& r) {
    if (auto s = weak.lock()) s->receive_sync(r);
  });
  std::lock_guard lock(service->mu_);
  for (auto& info : client->rooms()) {
    // Copied before info is moved from, since the arguments of the call below have no fixed order
    // of evaluation.
    std::string id = info.room_id;
    service->rooms_.try_emplace(std::move(id), std::make_shared<const RoomInfo>(std::move(info)));
  }
  service->refresh_locked();
  return service;
}

// A page size of 0 becomes 1; otherwise the window would stay empty however many pages were added.
RoomListService::RoomListService(std::shared_ptr<Client> client, std::size_t page_size)
    : client_(std::move(client)), page_size_(std::max<std::size_t>(page_size, 1)) {}

RoomListService::~RoomListService() {
  stop_sync();
}

// The exchange leaves nullopt behind, so the destructor's call after an explicit stop removes
// nothing.
void RoomListService::stop_sync() {
  std::optional<std::uint64_t> listener;
  {
    std::lock_guard lock(listener_mu_);
    listener = std::exchange(listener_, std::nullopt);
  }
  if (listener) client_->remove_sync_listener(*listener);
}

// The snapshot is taken under the same lock that refresh_locked publishes under, so no diff falls
// between it and the subscription.
Subscribed<RoomListEntry> RoomListService::subscribe() {
  std::lock_guard lock(mu_);
  return publisher_.subscribe(window_);
}

std::vector<RoomListEntry> RoomListService::entries() const {
  std::lock_guard lock(mu_);
  return window_;
}

std::size_t RoomListService::total() const {
  std::lock_guard lock(mu_);
  return total_;
}

bool RoomListService::synced() const {
  std::lock_guard lock(mu_);
  return synced_;
}

// An empty filter selects active_rooms. The filter runs with mu_ held, so it must not call back
// into this service.
void RoomListService::set_filter(RoomFilter filter) {
  std::lock_guard lock(mu_);
  filter_ = filter ? std::move(filter) : RoomFilter(active_rooms);
  refresh_locked();
}

void RoomListService::add_one_page() {
  std::lock_guard lock(mu_);
  ++pages_;
  refresh_locked();
}

void RoomListService::reset_to_one_page() {
  std::lock_guard lock(mu_);
  pages_ = 1;
  refresh_locked();
}

void RoomListService::receive_sync(const SyncResult& result) {
  const auto& types = result.changes.global_account_data_types;
  const bool every_room = std::ranges::any_of(
      types, [](const std::string& t) { return t == "m.direct" || t == "m.push_rules"; });
  // This client's own write of m.direct or of the push rules changes its rooms at once, before
  // the write comes back in a sync, which then changes no room: the rooms are compared anew.
  std::vector<RoomInfo> current = every_room ? client_->rooms() : std::vector<RoomInfo>{};
  std::lock_guard lock(mu_);
  synced_ = true;
  for (const auto& [id, info] : result.changes.rooms) {
    rooms_[id] = std::make_shared<const RoomInfo>(info);
  }
  for (auto& info : current) {
    auto it = rooms_.find(info.room_id);
    // A room this list does not know is not added here, and one the sync carries keeps the sync's
    // version.
    if (it == rooms_.end() || result.changes.rooms.contains(info.room_id)) continue;
    if (it->second->direct_targets != info.direct_targets ||
        it->second->notification_mode != info.notification_mode) {
      it->second = std::make_shared<const RoomInfo>(std::move(info));
    }
  }
  refresh_locked();
}

void RoomListService::refresh_locked() {
  std::vector<RoomListEntry> passing;
  passing.reserve(rooms_.size());
  for (const auto& [id, entry] : rooms_) {
    if (filter_(*entry)) passing.push_back(entry);
  }
  total_ = passing.size();
  // Newest activity first, invites without a time stamp before all; then by name, then id, so
  // that the order is total.
  auto stamp = [](const RoomInfo& r) {
    if (r.latest_event_ts) return *r.latest_event_ts;
    return r.state == RoomState::Invited || r.state == RoomState::Knocked
               ? std::numeric_limits<std::uint64_t>::max()
               : std::uint64_t{0};
  };
  auto recency = [&](const RoomListEntry& a, const RoomListEntry& b) {
    auto ta = stamp(*a), tb = stamp(*b);
    if (ta != tb) return ta > tb;
    if (a->display_name.text != b->display_name.text) {
      return a->display_name.text < b->display_name.text;
    }
    return a->room_id < b->room_id;
  };
  // With 45 passing rooms and 2 pages of 20 the window is 40, while total_ stays 45.
  std::size_t window = std::min(passing.size(), pages_ * page_size_);
  std::partial_sort(passing.begin(), passing.begin() + static_cast<std::ptrdiff_t>(window),
                    passing.end(), recency);
  passing.resize(window);
  // Entries are matched by room id but compared by pointer, so a room given a new snapshot counts
  // as changed even when its fields are equal. window_ must still hold the old list here.
  auto diffs = diff_lists(
      window_, passing, [](const RoomListEntry& e) -> std::string_view { return e->room_id; },
      [](const RoomListEntry& a, const RoomListEntry& b) { return a == b; });
  window_ = std::move(passing);
  publisher_.publish(diffs);
}

}  // namespace mxc::ui
