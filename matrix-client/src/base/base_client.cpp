#include "mxc/base/base_client.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <iterator>

#include "processors/processors.hpp"
#include "runtime/parallel_parts.hpp"

namespace mxc {

using processors::MemberView;

namespace {

// From this many timeline events to judge, the push rules run on threads of their own while the
// room infos are serialised (and, unless the write is handed off, the batch is written), each
// with about as many at least; fewer are judged at once, cheaper than starting a thread. With the
// write handed off the caller waits for the judging: in a 500-room first sync on a loaded
// machine it waited 34 to 60 ms for two threads, 28 to 31 ms for four.
constexpr std::size_t kEventsJudgedAside = 512;
constexpr std::size_t kJudgeThreads = 4;
// At most this many notifications are made room for up front (232 bytes each): a 500-room first
// sync of 50 events a room notifies of some 15,000.
constexpr std::size_t kNotificationsReserved = std::size_t{1} << 15;
// From this many state and timeline events in the joined rooms, the rooms are applied on a few
// threads side by side (rooms do not depend on each other), each part holding about the same
// number of events and at least kEventsPerPart.
constexpr std::size_t kEventsPerPart = 2048;
constexpr std::size_t kMaxParts = 4;
// From this many state events and receipts, the batch is freed on a thread of its own once it
// is stored.
constexpr std::size_t kRowsFreedAside = 2048;

using JoinedRooms = std::map<std::string, JoinedRoom>;

std::size_t weight(const JoinedRoom& room) {
  return 1 + room.state.events.size() + room.timeline.events.size();
}

// Applies the joined rooms [first, last) in order, stopping at the first that fails.
std::expected<void, Error> apply_joined_rooms(processors::SyncContext& ctx,
                                              JoinedRooms::const_iterator first,
                                              JoinedRooms::const_iterator last) {
  for (auto it = first; it != last; ++it) {
    if (auto r = processors::apply_joined_room(ctx, it->first, it->second); !r) return r;
  }
  return {};
}

// The joined rooms of a response: a large response is cut into parts of consecutive rooms, the
// first applied on this thread into `ctx`, each other on a thread of its own into a context of
// its own, then moved into `ctx` in room order. What `ctx` ends with is what applying the rooms
// one after another gives, the first failing (or throwing) room's error included.
std::expected<void, Error> apply_joined(processors::SyncContext& ctx, const JoinedRooms& rooms) {
  std::vector<std::size_t> weights;
  weights.reserve(rooms.size());
  for (const auto& [id, room] : rooms) weights.push_back(weight(room));
  const std::vector<std::size_t> cuts = cut_by_weight(weights, kEventsPerPart, kMaxParts);
  const std::size_t parts = cuts.size() - 1;
  if (parts <= 1) return apply_joined_rooms(ctx, rooms.begin(), rooms.end());

  std::vector<JoinedRooms::const_iterator> at{rooms.begin()};
  for (std::size_t k = 1; k < cuts.size(); ++k) {
    at.push_back(std::next(at.back(), static_cast<std::ptrdiff_t>(cuts[k] - cuts[k - 1])));
  }
  struct Part {
    store::StateChanges changes;
    SyncChanges out;
    std::optional<processors::SyncContext> ctx;
  };
  std::vector<Part> side(parts - 1);
  for (Part& p : side) {
    p.ctx.emplace(processors::SyncContext{.store = ctx.store,
                                          .own_user = ctx.own_user,
                                          .account = ctx.account,
                                          .changes = p.changes,
                                          .out = p.out,
                                          .committed = ctx.committed,
                                          .updated = {},
                                          .notification_jobs = {}});
  }
  std::vector<std::expected<void, Error>> results(parts);
  PartThreads threads(parts, 1, [&](std::size_t k) {
    results[k] = apply_joined_rooms(k == 0 ? ctx : *side[k - 1].ctx, at[k], at[k + 1]);
  });
  threads.join([&](std::size_t k) { return !results[k]; });
  for (std::size_t k = 0; k < parts; ++k) {
    if (!results[k]) return results[k];
    if (k > 0) processors::merge_context(ctx, std::move(*side[k - 1].ctx));
  }
  return {};
}

// The push rules over the notification jobs of a response. Few events are judged at once, in
// settle(); more on up to kJudgeThreads threads of their own, in parts of consecutive jobs
// holding about the same number of events, started in the constructor while the caller goes on.
// Either way settle() gives the notifications in the jobs' order, or throws what judging the
// first part that threw threw.
class Judge {
 public:
  Judge(const std::vector<processors::NotificationJob>& jobs, const PushRuleSet& rules)
      : jobs_(jobs), rules_(rules) {
    for (const auto& job : jobs) events_ += job.timeline->size();
    aside_ = events_ >= kEventsJudgedAside;
    if (aside_) {
      std::vector<std::size_t> weights;
      weights.reserve(jobs.size());
      for (const auto& job : jobs) weights.push_back(job.timeline->size());
      cuts_ = cut_by_weight(weights, kEventsJudgedAside, kJudgeThreads);
    } else {
      cuts_ = {0, jobs.size()};
    }
    found_.resize(cuts_.size() - 1);
    threads_.emplace(found_.size(), aside_ ? 0 : 1, [this](std::size_t k) { judge(k); });
  }
  Judge(const Judge&) = delete;
  Judge& operator=(const Judge&) = delete;

  // Whether the judging runs beside the caller.
  bool aside() const { return aside_; }

  // Waits for the judging (or judges, when not aside); the first call appends the notifications
  // to `out` or throws.
  void settle(std::vector<Notification>& out) {
    if (settled_) return;
    settled_ = true;
    threads_->join();
    std::size_t n = out.size();
    for (const auto& found : found_) n += found.size();
    auto part = found_.begin();
    if (out.empty()) out = std::move(*part++);
    out.reserve(n);
    for (; part != found_.end(); ++part) {
      std::move(part->begin(), part->end(), std::back_inserter(out));
    }
  }

 private:
  void judge(std::size_t part) {
    std::vector<Notification>& found = found_[part];
    // The first part's notifications become the caller's, the others' are moved in after them:
    // room for all of them (at most one per event; in a first sync most messages notify) up
    // front, so that they move only once. The pages beyond what is written are never touched.
    if (aside_ && part == 0) found.reserve(std::min(events_, kNotificationsReserved));
    for (std::size_t i = cuts_[part]; i < cuts_[part + 1]; ++i) jobs_[i].run(rules_, found);
  }

  const std::vector<processors::NotificationJob>& jobs_;
  const PushRuleSet& rules_;
  std::size_t events_ = 0;
  bool aside_ = false;
  bool settled_ = false;
  std::vector<std::size_t> cuts_;
  std::vector<std::vector<Notification>> found_;
  std::optional<PartThreads> threads_;  // last: joined before what the parts write to goes
};

}  // namespace

BaseClient::BaseClient(std::shared_ptr<store::StateStore> store, std::string own_user_id)
    : store_(std::move(store)), own_user_id_(std::move(own_user_id)) {}

BaseClient::~BaseClient() {
  std::lock_guard lock(retired_mu_);
  if (retired_.valid()) retired_.get();
}

void BaseClient::retire(store::StateChanges changes) {
  // What the crypto store gave is let go here: only the batch's own strings go to the thread.
  changes.also = nullptr;
  std::lock_guard lock(retired_mu_);
  if (retired_.valid()) retired_.get();
  try {
    // Moved out in the body, so that the nodes are freed on the thread, not where the task's
    // state goes.
    retired_ = std::async(std::launch::async, [gone = std::move(changes)]() mutable {
      store::StateChanges freed = std::move(gone);
    });
  } catch (...) {
    // No thread (or no task state) to be had: `changes` is freed here, and the batch that is
    // stored already stays so.
  }
}

std::expected<void, Error> BaseClient::load() {
  std::lock_guard write(write_mu_);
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
                                                                    store::ConnectionAccess also,
                                                                    const BeforeSave& before_save) {
  std::lock_guard write(write_mu_);
  SyncChanges out;
  out.next_batch = resp.next_batch;
  store::StateChanges changes;
  changes.sync_token = resp.next_batch;

  // Account data first: m.direct and the push rules feed the room infos below.
  auto account = processors::AccountData::read(resp.account_data.events, *store_, own_user_id_,
                                               changes, out.global_account_data_types);
  if (!account) return std::unexpected(account.error());
  processors::SyncContext ctx{.store = *store_,
                              .own_user = own_user_id_,
                              .account = *account,
                              .changes = changes,
                              .out = out,
                              .committed = [this](const std::string& id) { return room(id); },
                              .updated = {},
                              .notification_jobs = {}};
  if (auto r = apply_joined(ctx, resp.rooms.join); !r) return std::unexpected(r.error());
  for (const auto& [room_id, invited] : resp.rooms.invite) {
    if (auto r = processors::apply_invited_room(ctx, room_id, invited); !r) {
      return std::unexpected(r.error());
    }
  }
  for (const auto& [room_id, knocked] : resp.rooms.knock) {
    if (auto r = processors::apply_knocked_room(ctx, room_id, knocked); !r) {
      return std::unexpected(r.error());
    }
  }
  for (const auto& [room_id, left] : resp.rooms.leave) {
    if (auto r = processors::apply_left_room(ctx, room_id, left); !r) {
      return std::unexpected(r.error());
    }
  }
  if (account->touches_every_room()) {
    std::vector<std::string> known;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, info] : rooms_) known.push_back(id);
    }
    processors::apply_account_data_to_every_room(ctx, std::move(known));
  }

  // The push rules judge the joined rooms' timelines while the batch is written: neither needs
  // the other's results. The notifications come in the order of the rooms either way.
  std::vector<Notification> notifications;
  Judge judged(ctx.notification_jobs, account->rules());  // joined before the jobs go
  // Judged aside, an exception of the push rules comes out as it would judged here, before
  // anything is stored: ahead of a later error, and inside the store's transaction, which it
  // rolls back.
  auto settle_judged = [&] { judged.settle(notifications); };
  if (!judged.aside()) settle_judged();

  out.to_device_events = resp.to_device.events.size();
  for (const auto& [id, info] : ctx.updated) changes.room_infos[id] = base::json::to_json(info);
  if (hand_off_) {
    // The room infos as the client will hold them, copied while the push rules are judged.
    std::map<std::string, RoomInfo> kept = ctx.updated;
    // The notifications are part of what the caller waits for; the write is not. An exception
    // of the push rules comes out here, before anything is handed over.
    settle_judged();
    changes.also = std::move(also);
    if (before_save) {
      if (auto ready = before_save(); !ready) return std::unexpected(ready.error());
    }
    if (auto handed = store_->save_later(std::move(changes)); !handed) {
      return std::unexpected(handed.error());
    }
    out.notifications = std::move(notifications);
    {
      std::lock_guard lock(mu_);
      for (auto& [id, info] : kept) rooms_.insert_or_assign(id, std::move(info));
    }
    out.rooms = std::move(ctx.updated);
    return out;
  }
  // The crypto store's writes for this response join the transaction of its token: they stand
  // or fall with it.
  if (judged.aside()) {
    changes.also = [crypto = std::move(also), &settle_judged](
                       base::sqlite::Database& db,
                       StoreCipherSession* session) -> std::expected<void, Error> {
      if (crypto) {
        if (auto r = crypto(db, session); !r) return r;
      }
      settle_judged();
      return {};
    };
  } else {
    changes.also = std::move(also);
  }
  if (before_save) {
    std::expected<void, Error> ready;
    try {
      ready = before_save();
    } catch (...) {
      settle_judged();
      throw;
    }
    if (!ready) {
      settle_judged();
      return std::unexpected(ready.error());
    }
  }
  if (auto saved = store_->save(changes); !saved) {
    settle_judged();
    return std::unexpected(saved.error());
  }
  settle_judged();
  if (changes.state.size() + changes.receipts.size() >= kRowsFreedAside) retire(std::move(changes));
  out.notifications = std::move(notifications);
  {
    std::lock_guard lock(mu_);
    for (auto& [id, info] : ctx.updated) rooms_[id] = info;
  }
  out.rooms = std::move(ctx.updated);
  return out;
}

std::expected<RoomInfo, Error> BaseClient::receive_members(const std::string& room_id,
                                                           const std::vector<Event>& members) {
  std::lock_guard write(write_mu_);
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

std::expected<void, Error> BaseClient::mark_members_missing(const std::string& room_id) {
  std::lock_guard write(write_mu_);
  auto info = room(room_id);
  if (!info || !info->members_synced) return {};
  info->members_synced = false;
  {
    std::lock_guard lock(mu_);
    rooms_[room_id] = *info;
  }
  store::StateChanges changes;
  changes.room_infos[room_id] = base::json::to_json(*info);
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  return {};
}

std::expected<void, Error> BaseClient::save_global_account_data(const std::string& type,
                                                                const base::json::Value& content) {
  std::lock_guard write(write_mu_);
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

std::expected<RoomInfo, Error> BaseClient::set_room_state(
    const std::string& room_id, RoomState state, std::optional<base::json::Value> encryption) {
  std::lock_guard write(write_mu_);
  RoomInfo info;
  if (auto r = room(room_id)) {
    info = *r;
  } else {
    info.room_id = room_id;
  }
  bool newly_encrypted = encryption && !info.is_encrypted();
  if (info.state == state && room(room_id) && !newly_encrypted) return info;
  store::StateChanges changes;
  if (info.state == RoomState::Invited && state != RoomState::Invited) {
    changes.clear_stripped_state.insert(room_id);
  }
  info.state = state;
  if (newly_encrypted) info.encryption = std::move(encryption);
  changes.room_infos[room_id] = base::json::to_json(info);
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  std::lock_guard lock(mu_);
  rooms_[room_id] = info;
  return info;
}

std::expected<void, Error> BaseClient::set_room_notification_mode(
    const std::string& room_id, std::optional<RoomNotificationMode> mode) {
  std::lock_guard write(write_mu_);
  auto info = room(room_id);
  if (!info || info->notification_mode == mode) return {};
  info->notification_mode = mode;
  store::StateChanges changes;
  changes.room_infos[room_id] = base::json::to_json(*info);
  if (auto saved = store_->save(changes); !saved) return std::unexpected(saved.error());
  std::lock_guard lock(mu_);
  rooms_[room_id] = std::move(*info);
  return {};
}

}  // namespace mxc
