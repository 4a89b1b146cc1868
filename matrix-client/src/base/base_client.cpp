#include "mxc/base/base_client.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>

#include "processors/processors.hpp"

namespace mxc {

using processors::MemberView;

namespace {

// From this many timeline events to judge, the push rules run on threads of their own while the
// batch is written, each with about as many at least; fewer are judged at once, cheaper than
// starting a thread. Judging (mostly copying the events that notify) took about as long as the
// write on one thread; two keep it off the write's path without the heap of more threads.
constexpr std::size_t kEventsJudgedAside = 512;
constexpr std::size_t kJudgeThreads = 2;
constexpr std::size_t kNotificationsReserved = std::size_t{1} << 16;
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
// one after another gives, the first failing room's error included.
std::expected<void, Error> apply_joined(processors::SyncContext& ctx, const JoinedRooms& rooms) {
  std::size_t total = 0;
  for (const auto& [id, room] : rooms) total += weight(room);
  const std::size_t parts =
      std::min({kMaxParts, std::max<std::size_t>(1, total / kEventsPerPart), rooms.size(),
                std::max<std::size_t>(1, std::thread::hardware_concurrency())});
  if (parts <= 1) return apply_joined_rooms(ctx, rooms.begin(), rooms.end());

  // Cut points: each part ends once it holds its share of the events.
  std::vector<JoinedRooms::const_iterator> cuts{rooms.begin()};
  std::size_t seen = 0;
  for (auto it = rooms.begin(); it != rooms.end() && cuts.size() < parts; ++it) {
    seen += weight(it->second);
    if (seen >= total * cuts.size() / parts) cuts.push_back(std::next(it));
  }
  cuts.push_back(rooms.end());

  // A part that throws is caught on its own thread: every thread is joined before anything
  // leaves this function, and the exception of the first part that threw or failed is rethrown
  // here, as when the rooms are applied one after another.
  struct Part {
    store::StateChanges changes;
    SyncChanges out;
    std::optional<processors::SyncContext> ctx;
    std::expected<void, Error> result;
    std::exception_ptr thrown;
    std::thread thread;
  };
  auto run = [](Part& p, JoinedRooms::const_iterator first, JoinedRooms::const_iterator last) {
    try {
      p.result = apply_joined_rooms(*p.ctx, first, last);
    } catch (...) {
      p.thrown = std::current_exception();
    }
  };
  std::vector<Part> side(cuts.size() - 2);
  for (std::size_t k = 0; k < side.size(); ++k) {
    Part& p = side[k];
    p.ctx.emplace(processors::SyncContext{.store = ctx.store,
                                          .own_user = ctx.own_user,
                                          .account = ctx.account,
                                          .changes = p.changes,
                                          .out = p.out,
                                          .committed = ctx.committed,
                                          .updated = {},
                                          .notification_jobs = {}});
    auto first = cuts[k + 1], last = cuts[k + 2];
    try {
      p.thread = std::thread(run, std::ref(p), first, last);
    } catch (const std::system_error&) {
      run(p, first, last);  // no thread to be had: applied here
    }
  }
  std::expected<void, Error> mine;
  std::exception_ptr mine_thrown;
  try {
    mine = apply_joined_rooms(ctx, cuts[0], cuts[1]);
  } catch (...) {
    mine_thrown = std::current_exception();
  }
  for (Part& p : side) {
    if (p.thread.joinable()) p.thread.join();
  }
  if (mine_thrown) std::rethrow_exception(mine_thrown);
  if (!mine) return mine;
  for (Part& p : side) {
    if (p.thrown) std::rethrow_exception(p.thrown);
    if (!p.result) return p.result;
    processors::merge_context(ctx, std::move(*p.ctx));
  }
  return {};
}

// The push rules over the notification jobs of a response. Few events are judged at once, in
// the constructor; more on up to kJudgeThreads threads of their own, in parts of consecutive jobs
// holding about the same number of events, while the caller goes on. Either way settle() gives
// the notifications in the jobs' order, or throws what judging the first part that threw threw.
class Judge {
 public:
  Judge(const std::vector<processors::NotificationJob>& jobs, const PushRuleSet& rules)
      : jobs_(jobs), rules_(rules) {
    std::size_t total = 0;
    for (const auto& job : jobs) total += job.timeline->size();
    const std::size_t parts =
        total < kEventsJudgedAside
            ? 0
            : std::min({kJudgeThreads, std::max<std::size_t>(1, total / kEventsJudgedAside),
                        jobs.size(),
                        std::max<std::size_t>(1, std::thread::hardware_concurrency())});
    if (parts == 0) {
      parts_.resize(1);
      run(parts_[0], 0, jobs.size());
      return;
    }
    aside_ = true;
    parts_.resize(parts);
    // The first part's notifications become the caller's, the others' are moved in after them:
    // room for all of them (at most one per event, up to a bound) up front, so that they move
    // only once. The pages beyond what is written are never touched.
    parts_[0].found.reserve(std::min(total, kNotificationsReserved));
    std::size_t first = 0, seen = 0;
    for (std::size_t k = 0; k < parts; ++k) {
      std::size_t last = first;
      if (k + 1 == parts) {
        last = jobs.size();
      } else {
        while (last < jobs.size() && seen < total * (k + 1) / parts) {
          seen += jobs[last++].timeline->size();
        }
      }
      Part& p = parts_[k];
      try {
        p.thread = std::thread([this, &p, first, last] { run(p, first, last); });
      } catch (const std::system_error&) {
        run(p, first, last);  // no thread to be had: judged here
      }
      first = last;
    }
  }
  Judge(const Judge&) = delete;
  Judge& operator=(const Judge&) = delete;
  ~Judge() { join(); }

  // Whether the judging runs beside the caller.
  bool aside() const { return aside_; }

  // Waits for the judging; the first call appends the notifications to `out` or throws.
  void settle(std::vector<Notification>& out) {
    if (settled_) return;
    settled_ = true;
    join();
    std::size_t n = out.size();
    for (const Part& p : parts_) {
      if (p.thrown) std::rethrow_exception(p.thrown);
      n += p.found.size();
    }
    auto part = parts_.begin();
    if (out.empty()) out = std::move((part++)->found);
    out.reserve(n);
    for (; part != parts_.end(); ++part) {
      std::move(part->found.begin(), part->found.end(), std::back_inserter(out));
    }
  }

 private:
  struct Part {
    std::vector<Notification> found;
    std::exception_ptr thrown;
    std::thread thread;
  };

  void run(Part& p, std::size_t first, std::size_t last) {
    try {
      for (std::size_t i = first; i < last; ++i) jobs_[i].run(rules_, p.found);
    } catch (...) {
      p.thrown = std::current_exception();
    }
  }
  void join() {
    for (Part& p : parts_) {
      if (p.thread.joinable()) p.thread.join();
    }
  }

  const std::vector<processors::NotificationJob>& jobs_;
  const PushRuleSet& rules_;
  std::vector<Part> parts_;
  bool aside_ = false;
  bool settled_ = false;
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

std::expected<RoomInfo, Error> BaseClient::set_room_state(
    const std::string& room_id, RoomState state, std::optional<base::json::Value> encryption) {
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

}  // namespace mxc
