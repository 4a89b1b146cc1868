// The account state's operations and its change feed.
#include "matrix_core/account_state/account_state.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>

#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::store {
namespace {}  // namespace

// Translates one change into the sink's callbacks. The kind of a timeline change is not passed on,
// so the sink cannot tell new items from a pagination change. std::visit needs an overload for
// each alternative, so a new kind of change does not compile until it is handled here.
void relay_state_change(EventSink& sink, const StateChange& change) {
  struct Visit {
    EventSink& sink;
    void operator()(const RoomsChanged& c) const { sink.rooms_updated(c.room_ids); }
    void operator()(const TimelineChanged& c) const {
      sink.timeline_updated(c.room_id, c.thread_root_event_id);
    }
    void operator()(const ThreadsChanged& c) const { sink.threads_updated(c.room_id); }
    void operator()(const MembersChanged& c) const { sink.members_updated(c.room_id); }
    // Unread counts show in the room list and in the thread lists, so both are told: three rooms
    // give one rooms_updated with three ids and three calls of threads_updated.
    void operator()(const UnreadChanged& c) const {
      sink.rooms_updated(c.room_ids);
      for (const auto& room : c.room_ids) sink.threads_updated(room);
    }
  };
  std::visit(Visit{sink}, change);
}

namespace {

std::optional<std::string> thread_root_of(const TimelineKey& key) {
  if (const std::string* root = key.thread_root_event_id()) return *root;
  return std::nullopt;
}

// A pending read mark began or ended: a thread's list shows it first, then the room's summary.
void announce_read_state(const TimelineKey& key, std::vector<StateChange>& changes) {
  if (!key.is_main()) changes.emplace_back(ThreadsChanged{key.room_id()});
  changes.emplace_back(RoomsChanged{{key.room_id()}});
}

TimelineChanged timeline_changed(const TimelineKey& key, TimelineChangeKind kind) {
  return TimelineChanged{
      .room_id = key.room_id(), .thread_root_event_id = thread_root_of(key), .kind = kind};
}

// Whether a thread's root reads otherwise than before: its text, its edit mark, its kind (a
// redacted root has none of its content left).
bool root_reads_otherwise(const TimelineMessage& before, const TimelineMessage& now) {
  return before.body != now.body || before.formatted_body != now.formatted_body ||
         before.edited != now.edited || before.markdown != now.markdown ||
         before.content.index() != now.content.index();
}

}  // namespace

// The listeners and the sink, behind their own lock; they are called with no lock held, on the
// writer's thread, so one writer's changes arrive in the order it committed them and no writer
// waits for another's listeners.
struct AccountState::Feed {
  std::mutex mu;
  std::uint64_t next_id = 1;
  std::vector<std::pair<std::uint64_t, Listener>> listeners;
  // Held weakly: the feed does not keep the sink alive, and once its owner lets go the sink is
  // skipped without having to be removed.
  std::weak_ptr<EventSink> sink;
};

AccountState::AccountState() : feed_(std::make_unique<Feed>()) {
  // Makes the model hand over what it replaces instead of freeing it on the spot. clear() must set
  // this again on its fresh model.
  model_.retire_replaced_items = true;
}
AccountState::~AccountState() = default;

// What a commit replaced in the model, taken out to be freed with no lock held.
struct AccountState::Retired {
  std::vector<std::vector<TimelineItemDto>> items;
  std::unordered_map<std::string, RoomSummary> rooms;
  void take_from(ReadModel& m) {
    // Swapping moves whole containers without touching their elements, so it is cheap under the
    // lock, and it leaves the model with the empty containers this object started with.
    items.swap(m.retired_items);
    rooms.swap(m.retired_rooms);
  }
};

// The changes are announced, and the records the commit replaced freed, with no lock held; the
// records after the announcement, which they do not delay.
template <class F>
auto AccountState::commit(F&& f) {
  // f edits the model under mu_ and only notes its changes here; publish then delivers them once
  // the lock is gone. The return type is deduced, so this definition has to stand above the first
  // use of commit in the file.
  std::vector<StateChange> changes;
  // Declared outside the locked scope on purpose: it is destroyed when commit returns, after the
  // unlock and after publish.
  Retired retired;
  // A void result cannot be stored in a variable across the publish call, hence the two branches.
  if constexpr (std::is_void_v<std::invoke_result_t<F, ReadModel&, std::vector<StateChange>&>>) {
    {
      std::lock_guard lock(mu_);
      std::forward<F>(f)(model_, changes);
      retired.take_from(model_);
    }
    publish(std::move(changes));
  } else {
    // The lambda bounds the lock's lifetime: the result is built under the lock, and the lock is
    // released before the next statement publishes.
    auto result = [&] {
      std::lock_guard lock(mu_);
      auto r = std::forward<F>(f)(model_, changes);
      retired.take_from(model_);
      return r;
    }();
    publish(std::move(changes));
    return result;
  }
}

// Delivers the changes in the order they were noted, each to the sink first and then to the
// listeners in the order they subscribed. An empty list returns before the feed's lock is touched.
void AccountState::publish(std::vector<StateChange> changes) {
  if (changes.empty()) return;
  std::vector<Listener> listeners;
  std::shared_ptr<EventSink> sink;
  {
    std::lock_guard lock(feed_->mu);
    // Listeners are copied so that they can run without the feed's lock, which lets a listener
    // subscribe or unsubscribe from inside its call. The copy also means that a listener removed
    // during a publish can still receive that publish's remaining changes.
    for (const auto& [id, listener] : feed_->listeners) listeners.push_back(listener);
    sink = feed_->sink.lock();
  }
  for (const auto& change : changes) {
    if (sink) relay_state_change(*sink, change);
    for (const auto& listener : listeners) listener(change);
  }
}

// Returns the id that unsubscribe takes. Ids count up from 1 and are not reused when a listener
// leaves.
std::uint64_t AccountState::subscribe(Listener listener) {
  std::lock_guard lock(feed_->mu);
  std::uint64_t id = feed_->next_id++;
  feed_->listeners.emplace_back(id, std::move(listener));
  return id;
}

// An unknown id, or one that was already removed, does nothing.
void AccountState::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(feed_->mu);
  std::erase_if(feed_->listeners, [&](const auto& entry) { return entry.first == id; });
}

// Replaces the earlier sink, as there is room for one. A null pointer ends the relaying.
void AccountState::relay_to(const std::shared_ptr<EventSink>& sink) {
  std::lock_guard lock(feed_->mu);
  feed_->sink = sink;
}

// --- the state as a whole ---

void AccountState::clear() {
  // The old model ends up in this local, which outlives the locked block, so the possibly large
  // state is freed after the unlock. Nothing is announced, and listeners and sink stay registered.
  ReadModel cleared;
  cleared.retire_replaced_items = true;
  {
    std::lock_guard lock(mu_);
    std::swap(model_, cleared);
  }
}

void AccountState::set_own_user_id(std::string user_id) {
  std::lock_guard lock(mu_);
  model_.set_own_user_id(std::move(user_id));
}

// Returns true for the first call only, and announces then. The flag falls back with
// clear_sync_readiness or clear, after which the next call is a first one again.
bool AccountState::mark_initial_sync_seen() {
  return commit([](ReadModel& m, std::vector<StateChange>& changes) {
    bool first = !std::exchange(m.initial_sync_seen, true);
    if (first) changes.emplace_back(RoomsChanged{});
    return first;
  });
}

// Both flags go under one lock, so check_room_list_ready cannot see the room list still ready
// while the initial sync is already forgotten. It announces nothing.
void AccountState::clear_sync_readiness() {
  std::lock_guard lock(mu_);
  model_.initial_sync_seen = false;
  model_.room_list_ready = false;
}

// Puts saved counts back into the model without telling the listeners, as the other restore
// functions here do.
void AccountState::restore_cleared_sdk_mention_counts(session::ClearedMentionCounts counts) {
  std::lock_guard lock(mu_);
  model_.restore_cleared_sdk_mention_counts(std::move(counts));
}

std::map<std::string, std::set<std::string>> AccountState::unread_threads_of_unknown_participation()
    const {
  return read([](const ReadModel& m) { return m.unread_threads_of_unknown_participation(); });
}

// --- unread state ---

std::vector<std::string> AccountState::apply_sync_unread(SyncUnreadUpdate update,
                                                         Announce announce) {
  // One commit covers the whole update in a fixed order: thread notifications, then mentions of
  // muted rooms, then receipts. Receipts therefore also clear what the first two steps have just
  // added. The rooms that changed are returned whether or not they are announced.
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    std::vector<std::string> changed;
    // Thread counts: each notification once, and only when later than the thread's read mark.
    for (const auto& [room_id, list] : update.thread_notifications) {
      auto& state = m.thread_lists[room_id];
      std::map<std::string, ThreadUnreadCounts> tally;
      for (const auto& entry : list) {
        // An event id seen before is dropped, so a notification delivered by two syncs counts
        // once. The id is remembered even when the read mark then rules the entry out.
        if (!state.remember_notification(entry.event_id)) continue;
        auto mark = state.watermark_for_thread(entry.thread_root_event_id);
        // At or before the mark means read: with a mark of 1000, an entry at 1000 is skipped and
        // one at 1001 counts. A thread without a mark, or an entry without a timestamp, has
        // nothing to compare and counts.
        if (mark && entry.origin_server_ts && *entry.origin_server_ts <= *mark) continue;
        if (entry.origin_server_ts) {
          auto& latest = state.thread_unread_latest_ts[entry.thread_root_event_id];
          latest = std::max(latest, *entry.origin_server_ts);
        }
        auto& t = tally[entry.thread_root_event_id];
        // Saturates at the largest value instead of wrapping round to zero, which would read as no
        // unread messages.
        t.unread = t.unread == UINT64_MAX ? t.unread : t.unread + 1;
        if (entry.mentions_user)
          t.mentions = t.mentions == UINT64_MAX ? t.mentions : t.mentions + 1;
      }
      bool room_changed = false;
      for (const auto& [root, counts] : tally) {
        // The tally was gathered per thread first, so five notifications in one thread reach the
        // model as a single addition of five.
        room_changed |= m.add_thread_unread(room_id, root, counts);
      }
      if (room_changed) changed.push_back(room_id);
    }
    for (auto& [room_id, markers] : update.muted_room_mentions) {
      m.apply_unread_mentions(room_id, std::move(markers));
      changed.push_back(room_id);
    }
    for (const auto& r : update.receipts) {
      bool did = false;
      switch (r.kind) {
        case ReceiptWrite::Kind::RaiseThreadReadMark: {
          // The mark only rises, so a receipt that arrives late cannot bring read notifications
          // back. This case leaves did false: raising the mark alone does not count as a change of
          // the room.
          auto& mark = m.thread_lists[r.room_id].thread_read_watermarks[r.thread_root_event_id];
          mark = std::max(mark, r.read_ms);
          break;
        }
        case ReceiptWrite::Kind::MarkThreadRead:
          did = m.mark_thread_unread_as_read(r.room_id, r.thread_root_event_id, r.read_ms);
          break;
        case ReceiptWrite::Kind::ClearMainMentions: {
          auto markers = m.unread_mentions.find(r.room_id);
          if (markers == m.unread_mentions.end()) break;
          // Markers carry signed timestamps. Clamping keeps a huge read_ms positive: the largest
          // unsigned value would turn into -1 in a plain cast and clear nothing, whereas clamped
          // it covers every timestamp.
          auto read = static_cast<std::int64_t>(
              std::min<std::uint64_t>(r.read_ms, std::numeric_limits<std::int64_t>::max()));
          // Only mentions outside threads are cleared; those in a thread wait for that thread's
          // own receipt. A mention stamped exactly at the read time counts as read.
          auto removed = std::erase_if(markers->second, [&](const auto& entry) {
            return !entry.second.thread_root_event_id && entry.second.origin_server_ts <= read;
          });
          // A room with no markers left is dropped from the map, so no empty entry stays behind.
          if (markers->second.empty()) m.unread_mentions.erase(markers);
          did = removed > 0;
          break;
        }
      }
      if (did) changed.push_back(r.room_id);
    }
    // A room may have been noted by several steps, and std::unique drops only neighbouring
    // duplicates, so sorting has to come first: b, a, b becomes a, b.
    std::ranges::sort(changed);
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    if (!changed.empty() && announce == Announce::Now) {
      changes.emplace_back(UnreadChanged{changed});
    }
    return changed;
  });
}

// The counterpart to apply_sync_unread without Announce::Now: the caller passes on the room ids it
// got back once it is ready to tell the listeners. The model is not touched.
void AccountState::announce_unread_changed(std::vector<std::string> room_ids) {
  if (room_ids.empty()) return;
  commit([&](ReadModel&, std::vector<StateChange>& changes) {
    changes.emplace_back(UnreadChanged{std::move(room_ids)});
  });
}

// Records what a search for the user's part in these threads came to. Finding it settles the
// question, but not finding it proves something only when the search was complete.
bool AccountState::record_thread_participation(const std::string& room_id,
                                               const std::set<std::string>& roots,
                                               const std::set<std::string>& found, bool complete) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool any = false;
    auto& threads = m.participation[room_id];
    for (const auto& root : roots) {
      bool took_part = found.contains(root);
      // After an incomplete search, a thread that was not found keeps its earlier answer or stays
      // unknown. With roots A and B, only A found and complete false, A is stored as true and B is
      // left alone.
      if (!took_part && !complete) continue;
      // try_emplace leaves an existing answer as it is, which is what makes the comparison with
      // the old value below possible. A first answer counts as a change even when it is false.
      auto [it, inserted] = threads.try_emplace(root, took_part);
      if (inserted || it->second != took_part) {
        it->second = took_part;
        any = true;
      }
    }
    if (any) changes.emplace_back(UnreadChanged{{room_id}});
    return any;
  });
}

// Overwrites the answer, in either direction, without announcing it. Use
// record_thread_participation or mark_thread_participated where listeners have to know.
void AccountState::set_thread_participation(const std::string& room_id,
                                            const std::string& thread_root, bool participated) {
  std::lock_guard lock(mu_);
  model_.participation[room_id][thread_root] = participated;
}

// Both parts are copied under one lock, so they describe the same moment of the model.
std::pair<session::ClearedMentionCounts, std::vector<UnreadMentionMarker>>
AccountState::unread_files() const {
  std::lock_guard lock(mu_);
  return {model_.cleared_sdk_mention_counts(), model_.unread_mention_markers()};
}

AccountState::UnreadFilesSaved AccountState::save_unread_files(
    const std::filesystem::path& account_dir, UnreadFiles which) const {
  // Held from the copy to the end of the writes. Taken later, it would let a slow writer with an
  // older copy finish last and overwrite newer files. The model's lock is held only inside
  // unread_files, so disk writes do not block the model.
  std::lock_guard writers(unread_writers_);
  auto [counts, mentions] = unread_files();
  UnreadFilesSaved saved;
  // Each file is saved on its own request and reports its own result, so a failure of the first
  // does not keep the second from being written.
  if (which.state) saved.state = session::save_cleared_sdk_mention_counts(account_dir, counts);
  if (which.mentions) saved.mentions = session::save_unread_mentions(account_dir, mentions);
  return saved;
}

// --- rooms ---

RoomSummariesApplied AccountState::apply_room_summaries(
    std::vector<RoomSummary> batch, const RoomNameEvents& name_events,
    const RoomWorkspacesEvents& workspaces_events) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    RoomSummariesApplied applied{
        .outcome = m.set_rooms(std::move(batch), name_events, workspaces_events),
        .unread_state = std::nullopt};
    // The counts are copied out only when this batch changed them, and in the same locked step, so
    // they match the outcome they are returned with.
    if (applied.outcome.cleared_mention_counts_changed) {
      applied.unread_state = m.cleared_sdk_mention_counts();
    }
    // The model decides whether the batch is worth announcing. Listeners get exactly the room ids
    // it names.
    if (applied.outcome.emit_rooms_updated) {
      changes.emplace_back(RoomsChanged{applied.outcome.changed_room_ids});
    }
    return applied;
  });
}

// Decides whether the room list may be shown as ready. Before the first sync it answers BackOff;
// after it, FlushFirst until the caller reports a flush that already followed a sync. Then it
// turns ready and stays so, and later calls skip both tests until the flags are cleared.
RoomListReadiness AccountState::check_room_list_ready(bool synced_at_last_flush) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    if (!m.room_list_ready) {
      if (!m.initial_sync_seen) return RoomListReadiness::BackOff;
      if (!synced_at_last_flush) return RoomListReadiness::FlushFirst;
      m.room_list_ready = true;
    }
    // Each Ready answer is announced, not just the first one.
    changes.emplace_back(RoomsChanged{});
    return RoomListReadiness::Ready;
  });
}

bool AccountState::mark_invitation_unavailable(const std::string& room_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.mark_invitation_unavailable(room_id);
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

// Applies a batch of avatars under one lock and announces the touched rooms at most once. The
// result says whether some write changed the model, whatever the announcement setting.
bool AccountState::apply_room_avatars(std::vector<RoomAvatarWrite> writes, Announce announce) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    std::vector<std::string> changed;
    for (const auto& w : writes) {
      bool did = false;
      switch (w.kind) {
        case RoomAvatarWrite::Kind::Inviter:
          did = m.set_room_inviter_avatar(w.room_id, w.user_id, w.source, w.avatar);
          break;
        case RoomAvatarWrite::Kind::Member:
          did = m.set_room_avatar_member(w.room_id, w.user_id, w.source, w.avatar);
          break;
        case RoomAvatarWrite::Kind::Room:
          did = m.set_room_avatar(w.room_id, w.source, w.direct_member_avatar, w.avatar);
          break;
      }
      if (did) changed.push_back(w.room_id);
    }
    if (changed.empty()) return false;
    // The caller takes over the announcement and must know the rooms itself, since only a flag is
    // returned. announce_rooms_changed takes such a list.
    if (announce == Announce::Later) return true;
    std::ranges::sort(changed);
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    changes.emplace_back(RoomsChanged{std::move(changed)});
    return true;
  });
}

// Announces rooms whose change was committed earlier without an announcement. An empty list is
// dropped here, while rooms_changed_elsewhere passes it on.
void AccountState::announce_rooms_changed(std::vector<std::string> room_ids) {
  if (room_ids.empty()) return;
  commit([&](ReadModel&, std::vector<StateChange>& changes) {
    changes.emplace_back(RoomsChanged{std::move(room_ids)});
  });
}

bool AccountState::set_own_room_avatar(const std::string& room_id, const std::string& source,
                                       const std::string& avatar) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    // An unknown room gets no avatar and, just as important, no entry in room_avatar_sources.
    if (!m.rooms.contains(room_id)) return false;
    // The new avatar is the room's own from now on; sync confirms it later with the same source.
    m.room_avatar_sources.insert_or_assign(room_id, StoredRoomAvatarSource{source, false});
    bool changed = m.set_room_avatar(room_id, source, false, avatar);
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

bool AccountState::set_room_name(const std::string& room_id, std::optional<std::string> name) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_room_name(room_id, std::move(name));
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

// Differs from set_room_workspaces in handing the model the id of the event that carried the
// change.
bool AccountState::set_own_room_workspaces(const std::string& room_id,
                                           std::vector<RoomWorkspace> workspaces,
                                           std::string event_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_own_room_workspaces(room_id, std::move(workspaces), std::move(event_id));
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

// As with the workspaces, the event id goes along with the name, while set_room_name stores a name
// without one.
bool AccountState::set_own_room_name(const std::string& room_id, std::optional<std::string> name,
                                     std::string event_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_own_room_name(room_id, std::move(name), std::move(event_id));
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

// Commits nothing to the model and announces even an empty list, which reaches the sink as a
// rooms_updated without room ids.
void AccountState::rooms_changed_elsewhere(std::vector<std::string> room_ids) {
  commit([&](ReadModel&, std::vector<StateChange>& changes) {
    changes.emplace_back(RoomsChanged{std::move(room_ids)});
  });
}

// The member setters further down announce nothing themselves; this sends one MembersChanged per
// room in the order given.
void AccountState::members_changed_elsewhere(const std::vector<std::string>& room_ids) {
  commit([&](ReadModel&, std::vector<StateChange>& changes) {
    for (const auto& room : room_ids) changes.emplace_back(MembersChanged{room});
  });
}

// --- timelines ---

namespace {

// Writes one timeline snapshot into the model and notes what it changed.
bool apply_timeline_snapshot(ReadModel& m, std::vector<StateChange>& changes,
                             TimelineSnapshotCommit& c) {
  // The caller holds mu_. The contents of c are moved into the model on the way, so a snapshot can
  // be applied only once.
  m.set_own_user_id(c.own_user_id);
  const std::string& room_id = c.key.room_id();
  bool changed = false;
  bool previews_changed = false;
  if (const std::string* root = c.key.thread_root_event_id()) {
    std::vector<TimelineMessage> messages;
    for (auto& item : c.items) {
      // A thread timeline stores plain messages, so the other kinds of items in the snapshot are
      // dropped here.
      if (auto* msg = std::get_if<timeline_item::Message>(&item)) {
        messages.push_back(std::move(msg->message));
      }
    }
    changed = c.thread_gap_merge
                  ? m.merge_thread_timeline_for_gap_recovery(room_id, *root, std::move(messages))
                  : m.set_thread_timeline(room_id, *root, std::move(messages));
  } else {
    // Three ways to store the main timeline: merge across a gap from the anchor event, replace
    // while keeping the listed events, or replace outright. A gap merge wins, and
    // preserve_event_ids is not looked at then.
    if (c.main_gap_merge) {
      changed = m.merge_main_timeline_for_gap_recovery(room_id, std::move(c.items),
                                                       std::move(c.gap_anchor_event_id));
    } else if (!c.preserve_event_ids.empty()) {
      changed =
          m.set_timeline_items_preserving(room_id, std::move(c.items), c.preserve_event_ids);
    } else {
      changed = m.set_timeline_items(room_id, std::move(c.items));
    }
    // Previews belong to the threads of the main timeline, so a thread snapshot ignores
    // preview_updates. The result is kept apart from changed because it alone decides about
    // ThreadsChanged below.
    previews_changed =
        m.apply_thread_latest_preview_updates(room_id, std::move(c.preview_updates));
    changed = changed || previews_changed;
  }
  if (c.pagination) m.set_timeline_pagination(c.key, *c.pagination);
  // Announced even when the model reports no difference, since pagination may have moved with the
  // snapshot. The room and thread notices are sent only for real changes, and they follow in this
  // order.
  changes.emplace_back(timeline_changed(c.key, TimelineChangeKind::Items));
  if (changed) changes.emplace_back(RoomsChanged{{room_id}});
  if (previews_changed) changes.emplace_back(ThreadsChanged{room_id});
  return changed;
}

}  // namespace

bool AccountState::commit_timeline_snapshot(TimelineSnapshotCommit c) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    return apply_timeline_snapshot(m, changes, c);
  });
}

// Lets the caller wrap the write, for instance in a lock or check of its own. around must call the
// function it is given before it returns, because that function refers to locals here. The
// caller's wrapping is entered before mu_, so code that holds mu_ must not wait for it.
bool AccountState::commit_timeline_snapshot(
    TimelineSnapshotCommit c, const std::function<void(const std::function<void()>&)>& around) {
  std::vector<StateChange> changes;
  Retired retired;
  bool changed = false;
  around([&] {
    std::lock_guard lock(mu_);
    changed = apply_timeline_snapshot(model_, changes, c);
    retired.take_from(model_);
  });
  // Runs after around has returned, so listeners are called outside the caller's wrapping too. If
  // around did not call the write, there are no changes and this does nothing.
  publish(std::move(changes));
  return changed;
}

// Like the overload above, but around can decline the write, and the thread notices are held back
// until before_threads has run.
std::optional<bool> AccountState::commit_timeline_snapshot(
    TimelineSnapshotCommit c, const std::function<bool(const std::function<void()>&)>& around,
    const std::function<void()>& before_threads) {
  std::vector<StateChange> changes;
  Retired retired;
  bool changed = false;
  const bool written = around([&] {
    std::lock_guard lock(mu_);
    changed = apply_timeline_snapshot(model_, changes, c);
    retired.take_from(model_);
  });
  // nullopt means not written, as opposed to false for written without a difference. around has to
  // return true exactly when it ran the write, as changes made under a false answer would not be
  // announced.
  if (!written) return std::nullopt;
  std::vector<StateChange> threads;
  // Splits the notices while keeping their order: timeline, rooms, threads becomes timeline and
  // rooms in the first publish and threads in the second. erase returns the next element, so the
  // iterator advances only in the other branch.
  for (auto it = changes.begin(); it != changes.end();) {
    if (std::holds_alternative<ThreadsChanged>(*it)) {
      threads.push_back(std::move(*it));
      it = changes.erase(it);
    } else {
      ++it;
    }
  }
  publish(std::move(changes));
  // Called after every successful write, even when there is no thread notice to follow.
  if (before_threads) before_threads();
  publish(std::move(threads));
  return changed;
}

// Listeners are given the thread root passed in, not one taken from the key, so the two arguments
// have to agree. The notice is sent whether or not the state differs from the old one.
void AccountState::set_timeline_pagination(const TimelineKey& key,
                                           const std::optional<std::string>& thread_root_event_id,
                                           TimelinePaginationState state) {
  commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.set_timeline_pagination(key, std::move(state));
    changes.emplace_back(TimelineChanged{.room_id = key.room_id(),
                                         .thread_root_event_id = thread_root_event_id,
                                         .kind = TimelineChangeKind::Pagination});
  });
}

// update edits the stored items in place while mu_ is held, so it should be short and leave this
// AccountState alone. It must return true when it altered something, because listeners are told on
// the strength of that answer.
bool AccountState::update_timeline_items(
    const TimelineKey& key, const std::function<bool(std::vector<TimelineItemDto>&)>& update) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    auto it = m.timelines.find(key);
    // Without a stored timeline for the key, update is not called and the result is false.
    bool changed = it != m.timelines.end() && update(it->second.items);
    if (changed) changes.emplace_back(timeline_changed(key, TimelineChangeKind::Items));
    return changed;
  });
}

bool AccountState::apply_thread_preview_backfills(const std::string& room_id,
                                                  const std::vector<RoomThreadSummary>& summaries) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = false;
    for (const auto& summary : summaries) {
      // The call stands before changed on purpose: the other way round, the || would skip the
      // remaining summaries after the first one that changed something.
      changed = m.apply_main_timeline_thread_preview_backfill(room_id, summary) || changed;
    }
    if (changed)
      changes.emplace_back(TimelineChanged{.room_id = room_id,
                                           .thread_root_event_id = std::nullopt,
                                           .kind = TimelineChangeKind::Items});
    return changed;
  });
}

// --- thread lists ---

void AccountState::set_thread_list(const std::string& room_id, std::vector<TimelineMessage> roots,
                                   std::vector<RoomThreadSummary> summaries) {
  commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    // An open thread shows its root from here: it reads again when the root now reads otherwise.
    for (const auto& root : roots) {
      auto key = TimelineKey::thread(room_id, root.event_id);
      // Only threads with a stored timeline are open. The others have nothing on display that
      // would need a new read.
      if (!m.timelines.contains(key)) continue;
      auto before = m.thread_roots.find(TextPair{room_id, root.event_id});
      // This comparison has to come before set_thread_roots below replaces the old roots. A root
      // that was not stored before counts as changed.
      if (before == m.thread_roots.end() || root_reads_otherwise(*before->second, root)) {
        changes.emplace_back(timeline_changed(key, TimelineChangeKind::Items));
      }
    }
    m.set_thread_roots(room_id, std::move(roots));
    m.set_threads(room_id, std::move(summaries));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

void AccountState::set_thread_list_pagination(const std::string& room_id,
                                              ThreadListPaginationState state) {
  commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.set_thread_list_pagination(room_id, std::move(state));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

// Stores a fresh pagination state but keeps the error of the last attempt to load more, which a
// plain refresh says nothing about.
void AccountState::refresh_thread_list_pagination(const std::string& room_id,
                                                  ThreadListPaginationState state) {
  commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    // Read and written back in the same commit, so an error that another thread stores meanwhile
    // is not lost.
    state.load_more_error = m.thread_list_pagination_state(room_id).load_more_error;
    m.set_thread_list_pagination(room_id, std::move(state));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

void AccountState::announce_room_threads_changed(const std::string& room_id) {
  commit([&](ReadModel&, std::vector<StateChange>& changes) {
    changes.emplace_back(RoomsChanged{{room_id}});
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

// Marks the thread and lets the caller do something between the write and the announcement, with
// no lock held. Listeners then find both the mark and that work in place. If the thread was
// already marked, before_announcing is not called and nothing is announced.
bool AccountState::mark_thread_participated(const std::string& room_id,
                                            const std::string& thread_root,
                                            const std::function<void()>& before_announcing) {
  std::vector<StateChange> changes;
  Retired retired;
  bool marked = false;
  {
    std::lock_guard lock(mu_);
    marked = mark_participation(model_, changes, room_id, thread_root);
    retired.take_from(model_);
  }
  if (marked && before_announcing) before_announcing();
  publish(std::move(changes));
  return marked;
}

// Runs with mu_ held by the caller and only notes its notices. A thread of unknown participation
// gets a fresh false flag first, so unknown and not taken part are treated alike: both become true
// and are announced once.
bool AccountState::mark_participation(ReadModel& m, std::vector<StateChange>& changes,
                                      const std::string& room_id, const std::string& thread_root) {
  bool& flag = m.participation[room_id][thread_root];
  if (std::exchange(flag, true)) return false;
  changes.emplace_back(RoomsChanged{{room_id}});
  changes.emplace_back(ThreadsChanged{room_id});
  return true;
}

// --- the model's own operations ---

std::vector<RoomSummary> AccountState::list_rooms() const {
  // The read functions from here on return by value, so the caller gets no reference into the
  // model's containers and can keep the result across later commits.
  return read([&](const ReadModel& m) { return m.list_rooms(); });
}

std::optional<RoomSummary> AccountState::get_room(const std::string& room_id) const {
  return read([&](const ReadModel& m) { return m.get_room(room_id); });
}

std::vector<RoomMember> AccountState::get_members(const std::string& room_id) const {
  return read([&](const ReadModel& m) { return m.get_members(room_id); });
}

std::optional<RoomThreadSummary> AccountState::get_thread(const std::string& room_id,
                                                          const std::string& thread_root) const {
  return read([&](const ReadModel& m) { return m.get_thread(room_id, thread_root); });
}

std::vector<RoomThreadSummary> AccountState::get_threads(const std::string& room_id) const {
  return read([&](const ReadModel& m) { return m.get_threads(room_id); });
}

ThreadListSnapshot AccountState::get_filtered_thread_list_snapshot(const std::string& room_id,
                                                                   ThreadListFilter filter) const {
  return read(
      [&](const ReadModel& m) { return m.get_filtered_thread_list_snapshot(room_id, filter); });
}

ThreadListPaginationState AccountState::thread_list_pagination_state(
    const std::string& room_id) const {
  return read([&](const ReadModel& m) { return m.thread_list_pagination_state(room_id); });
}

// Three answers: took part, did not take part, or nullopt as long as nobody has found out.
std::optional<bool> AccountState::thread_participation(const std::string& room_id,
                                                       const std::string& thread_root) const {
  return read([&](const ReadModel& m) { return m.thread_participation(room_id, thread_root); });
}

std::vector<std::string> AccountState::unread_thread_root_event_ids(
    const std::string& room_id) const {
  return read([&](const ReadModel& m) { return m.unread_thread_root_event_ids(room_id); });
}

ThreadUnreadCounts AccountState::thread_unread(const std::string& room_id,
                                               const std::string& thread_root) const {
  return read([&](const ReadModel& m) { return m.thread_unread(room_id, thread_root); });
}

bool AccountState::pending_read_is_current(const TimelineKey& key,
                                           const std::string& event_id) const {
  return read([&](const ReadModel& m) { return m.pending_read_is_current(key, event_id); });
}

std::optional<std::string> AccountState::latest_timeline_event_id(const TimelineKey& key) const {
  return read([&](const ReadModel& m) { return m.latest_timeline_event_id(key); });
}

std::vector<UnreadMentionMarker> AccountState::unread_mention_markers() const {
  return read([&](const ReadModel& m) { return m.unread_mention_markers(); });
}

session::ClearedMentionCounts AccountState::cleared_sdk_mention_counts() const {
  return read([&](const ReadModel& m) { return m.cleared_sdk_mention_counts(); });
}

std::vector<PersistedAgentThreadTurn> AccountState::persisted_agent_thread_turns() const {
  return read([&](const ReadModel& m) { return m.persisted_agent_thread_turns(); });
}

std::vector<TimelineMessage> AccountState::get_timeline(const std::string& room_id,
                                                        std::optional<std::size_t> limit) const {
  return read([&](const ReadModel& m) { return m.get_timeline(room_id, limit); });
}

std::vector<TimelineMessage> AccountState::get_thread_timeline(
    const std::string& room_id, const std::string& thread_root,
    std::optional<std::size_t> limit) const {
  return read(
      [&](const ReadModel& m) { return m.get_thread_timeline(room_id, thread_root, limit); });
}

TimelineSnapshotDto AccountState::get_timeline_snapshot(const std::string& room_id,
                                                        std::optional<std::size_t> limit) const {
  return read([&](const ReadModel& m) { return m.get_timeline_snapshot(room_id, limit); });
}

TimelineSnapshotDto AccountState::get_thread_timeline_snapshot(
    const std::string& room_id, const std::string& thread_root,
    std::optional<std::size_t> limit) const {
  return read([&](const ReadModel& m) {
    return m.get_thread_timeline_snapshot(room_id, thread_root, limit);
  });
}

bool AccountState::has_main_timeline(const std::string& room_id) const {
  return read([&](const ReadModel& m) { return m.has_main_timeline(room_id); });
}

bool AccountState::has_thread_timeline(const std::string& room_id,
                                       const std::string& thread_root) const {
  return read([&](const ReadModel& m) { return m.has_thread_timeline(room_id, thread_root); });
}

std::optional<std::string> AccountState::get_main_timeline_message_sender(
    const std::string& room_id, const std::string& event_id) const {
  return read(
      [&](const ReadModel& m) { return m.get_main_timeline_message_sender(room_id, event_id); });
}

bool AccountState::set_room_muted(const std::string& room_id, bool muted) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_room_muted(room_id, muted);
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

bool AccountState::set_room_workspaces(const std::string& room_id,
                                       std::vector<RoomWorkspace> workspaces) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_room_workspaces(room_id, std::move(workspaces));
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

bool AccountState::mark_room_as_group(const std::string& room_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.mark_room_as_group(room_id);
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

// Unlike mark_room_as_group, announces the room even when it already was a group.
void AccountState::regroup_room(const std::string& room_id) {
  commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.mark_room_as_group(room_id);
    changes.emplace_back(RoomsChanged{{room_id}});
  });
}

// Announces nothing. The caller learns of the change from the result and has to spread the word
// itself.
bool AccountState::dismiss_invitation(const std::string& room_id) {
  return commit(
      [&](ReadModel& m, std::vector<StateChange>&) { return m.dismiss_invitation(room_id); });
}

// Announced without asking whether the room was known.
void AccountState::remove_room(const std::string& room_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.remove_room(room_id);
    changes.emplace_back(RoomsChanged{{room_id}});
  });
}

// Removes the room just as remove_room does, but silently.
void AccountState::forget_room(const std::string& room_id) {
  commit([&](ReadModel& m, std::vector<StateChange>&) { m.remove_room(room_id); });
}

bool AccountState::begin_pending_read(TimelineKey key, const std::string& event_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.begin_pending_read(key, event_id);
    if (changed) announce_read_state(key, changes);
    return changed;
  });
}

// Finds the newest event and begins the read there in one commit, so no newer event can slip in
// between. The returned id is the token for finish_read. It comes back even when
// begin_pending_read changed nothing, and it is nullopt when the timeline has no event to read up
// to.
std::optional<std::string> AccountState::begin_read_at_latest(const TimelineKey& key) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    std::optional<std::string> token = m.latest_timeline_event_id(key);
    if (token && m.begin_pending_read(key, *token)) announce_read_state(key, changes);
    return token;
  });
}

// Ends a pending read and, if it is still the current one, clears the unread counts. Without a
// token nothing was pending and the counts are cleared regardless.
ReadFinished AccountState::finish_read(const TimelineKey& key,
                                       const std::optional<std::string>& token,
                                       std::uint64_t read_ms) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    ReadFinished out;
    bool current = true;
    if (token) {
      // Asked before end_pending_read takes the mark away. If a read began at event A and another
      // has since begun at B, finishing with token A leaves the counts for B's finish to clear.
      current = m.pending_read_is_current(key, *token);
      out.changed = m.end_pending_read(key, *token);
    }
    if (current) {
      const bool cleared = key.is_main() ? m.mark_main_unread_as_read(key.room_id())
                                         : m.mark_thread_unread_as_read(
                                               key.room_id(), *key.thread_root_event_id(), read_ms);
      // Evaluated on its own line, not inside the || below, where a true value before it would
      // skip the clearing.
      const bool agent = !key.is_main() && m.clear_agent_unread(key);
      // Asks for a save only when unread counts were cleared. A cleared agent mark alone shows in
      // changed but does not call for writing the unread files.
      out.save_unread_files = cleared;
      out.changed = out.changed || cleared || agent;
    }
    if (out.changed) announce_read_state(key, changes);
    return out;
  });
}

// Drops the pending mark without touching the unread counts, which finish_read does when the read
// is still current.
bool AccountState::end_pending_read(const TimelineKey& key, const std::string& event_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.end_pending_read(key, event_id);
    if (changed) announce_read_state(key, changes);
    return changed;
  });
}

bool AccountState::mark_main_unread_as_read(const std::string& room_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.mark_main_unread_as_read(room_id);
    if (changed) changes.emplace_back(UnreadChanged{{room_id}});
    return changed;
  });
}

// read_ms is handed to the model as the time up to which the thread is read. Announced as
// UnreadChanged, which reaches both the room list and the thread lists.
bool AccountState::mark_thread_unread_as_read(const std::string& room_id,
                                              const std::string& thread_root,
                                              std::uint64_t read_ms) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.mark_thread_unread_as_read(room_id, thread_root, read_ms);
    if (changed) changes.emplace_back(UnreadChanged{{room_id}});
    return changed;
  });
}

// Moves the mark without an announcement; the caller gets to know from the result whether it
// changed.
bool AccountState::set_room_read_watermark(const std::string& room_id, std::uint64_t read_ms) {
  return commit([&](ReadModel& m, std::vector<StateChange>&) {
    return m.set_room_read_watermark(room_id, read_ms);
  });
}

bool AccountState::apply_unread_mentions(const std::string& room_id,
                                         std::vector<UnreadMentionMarker> markers) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.apply_unread_mentions(room_id, std::move(markers));
    if (changed) changes.emplace_back(UnreadChanged{{room_id}});
    return changed;
  });
}

// Adds to the thread's counts and does not replace them, so calling it twice with the same
// notification counts it twice. apply_sync_unread filters repeats before it gets this far.
bool AccountState::add_thread_unread(const std::string& room_id, const std::string& thread_root,
                                     ThreadUnreadCounts added) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.add_thread_unread(room_id, thread_root, added);
    if (changed) changes.emplace_back(UnreadChanged{{room_id}});
    return changed;
  });
}

// Loads saved markers silently, so whoever wants them shown has to announce the rooms afterwards.
void AccountState::restore_unread_mentions(std::vector<UnreadMentionMarker> markers) {
  std::lock_guard lock(mu_);
  model_.restore_unread_mentions(std::move(markers));
}

bool AccountState::update_current_agent_turn(TimelineKey key, std::optional<AgentTurnStatus> status,
                                             std::optional<TimelineStageConclusion> conclusion,
                                             std::int64_t at) {
  std::string room = key.room_id();
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.update_current_agent_turn(key, status, std::move(conclusion), at);
    if (changed) changes.emplace_back(UnreadChanged{{room}});
    return changed;
  });
}

bool AccountState::reset_existing_agent_thread_turn(const std::string& room_id,
                                                    const std::string& thread_root,
                                                    std::int64_t at) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.reset_existing_agent_thread_turn(room_id, thread_root, at);
    if (changed) changes.emplace_back(UnreadChanged{{room_id}});
    return changed;
  });
}

bool AccountState::hydrate_agent_thread_conclusion(const TimelineKey& key,
                                                   TimelineStageConclusion conclusion) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.hydrate_agent_thread_conclusion(key, std::move(conclusion));
    if (changed) changes.emplace_back(UnreadChanged{{key.room_id()}});
    return changed;
  });
}

bool AccountState::update_agent_turn_unread(TimelineKey key, AgentTurnStatus status,
                                            std::int64_t at) {
  std::string room = key.room_id();
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.update_agent_turn_unread(key, status, at);
    if (changed) changes.emplace_back(UnreadChanged{{room}});
    return changed;
  });
}

bool AccountState::clear_agent_unread(const TimelineKey& key) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.clear_agent_unread(key);
    if (changed) changes.emplace_back(UnreadChanged{{key.room_id()}});
    return changed;
  });
}

namespace {

// Applies one write with the caller holding mu_ and leaves the notices to the caller. A reset
// aimed at a main timeline and a conclusion write without a conclusion change nothing and return
// false.
bool apply_agent_turn_write(ReadModel& m, const AgentTurnWrite& write) {
  switch (write.kind) {
    case AgentTurnWrite::Kind::Reset: {
      const std::string* root = write.key.thread_root_event_id();
      return root && m.reset_existing_agent_thread_turn(write.key.room_id(), *root, write.at);
    }
    case AgentTurnWrite::Kind::Update:
      return m.update_current_agent_turn(write.key, write.status, write.conclusion, write.at);
    case AgentTurnWrite::Kind::Conclusion:
      return write.conclusion && m.hydrate_agent_thread_conclusion(write.key, *write.conclusion);
  }
  return false;
}

}  // namespace

// Applies a live turn and its unread mark in one commit, so a reader does not see the one without
// the other, and the listeners get a single set of notices for both.
bool AccountState::apply_live_agent_turn(const AgentTurnWrite& turn,
                                         const std::optional<AgentTurnUnreadWrite>& unread) {
  const std::string room = turn.key.room_id();
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = apply_agent_turn_write(m, turn);
    if (unread) {
      // A turn in any state but InProgress goes to the model as an unread update. A turn in
      // progress has nothing finished to read yet, so the older mark is cleared instead.
      if (unread->status != AgentTurnStatus::InProgress) {
        changed |= m.update_agent_turn_unread(unread->key, unread->status, unread->at);
      } else {
        auto mark = m.unread_agent_turns.find(unread->key);
        // A mark newer than this write stays: with a mark at 200, a write at 150 leaves it and one
        // at 200 or later clears it. Turn updates that arrive out of order thus cannot wipe out a
        // later result.
        if (mark == m.unread_agent_turns.end() || mark->second.updated_at <= unread->at) {
          changed |= m.clear_agent_unread(unread->key);
        }
      }
    }
    if (changed) {
      // The main timeline is named even for a turn in a thread. The thread list is added only for
      // a thread's turn.
      changes.emplace_back(timeline_changed(TimelineKey::main(room), TimelineChangeKind::Items));
      changes.emplace_back(RoomsChanged{{room}});
      if (!turn.key.is_main()) changes.emplace_back(ThreadsChanged{room});
    }
    return changed;
  });
}

// Applies a whole batch under one lock and announces it once, however many writes it holds.
bool AccountState::apply_recovered_agent_turns(const std::string& room_id,
                                               std::vector<AgentTurnWrite> writes,
                                               const std::function<void()>& before_announcing) {
  std::vector<StateChange> changes;
  Retired retired;
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    // |= evaluates its right side each time, so the writes after the first change are still
    // applied.
    for (const auto& write : writes) changed |= apply_agent_turn_write(model_, write);
    retired.take_from(model_);
  }
  // When no write changed the model, before_announcing is skipped along with the notices.
  if (!changed) return false;
  if (before_announcing) before_announcing();
  changes.emplace_back(timeline_changed(TimelineKey::main(room_id), TimelineChangeKind::Items));
  changes.emplace_back(ThreadsChanged{room_id});
  publish(std::move(changes));
  return true;
}

// Restores the turns silently; persisted_agent_thread_turns is the matching way out of the model.
void AccountState::restore_agent_thread_turns(std::vector<PersistedAgentThreadTurn> turns) {
  std::lock_guard lock(mu_);
  model_.restore_agent_thread_turns(std::move(turns));
}

// Neither this nor the two member functions below announce anything. A caller whose change has to
// be seen follows up with members_changed_elsewhere.
bool AccountState::set_members(const std::string& room_id, std::vector<RoomMember> members) {
  return commit([&](ReadModel& m, std::vector<StateChange>&) {
    return m.set_members(room_id, std::move(members));
  });
}

bool AccountState::remove_member(const std::string& room_id, const std::string& user_id) {
  return commit([&](ReadModel& m, std::vector<StateChange>&) {
    return m.remove_member(room_id, user_id);
  });
}

void AccountState::upsert_member(RoomMember member) {
  return commit([&](ReadModel& m, std::vector<StateChange>&) {
    m.upsert_member(std::move(member));
  });
}

void AccountState::set_threads(const std::string& room_id, std::vector<RoomThreadSummary> threads) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.set_threads(room_id, std::move(threads));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

bool AccountState::set_thread_topic(const std::string& room_id, const std::string& thread_root,
                                    std::optional<std::string> topic) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_thread_topic(room_id, thread_root, std::move(topic));
    if (changed) changes.emplace_back(ThreadsChanged{room_id});
    return changed;
  });
}

void AccountState::set_participated_thread_list_pagination(const std::string& room_id,
                                                           ThreadListPaginationState state) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.set_participated_thread_list_pagination(room_id, std::move(state));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

void AccountState::append_participated_threads(const std::string& room_id,
                                               std::vector<RoomThreadSummary> threads) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.append_participated_threads(room_id, std::move(threads));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

void AccountState::replace_participated_threads(const std::string& room_id,
                                                std::vector<RoomThreadSummary> threads) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.replace_participated_threads(room_id, std::move(threads));
    changes.emplace_back(ThreadsChanged{room_id});
  });
}

// Stores one page of the threads the user took part in and brings the participation flags into
// line with it. Only a change of a flag is announced here, as RoomsChanged.
void AccountState::store_participated_page(const std::string& room_id,
                                           std::vector<RoomThreadSummary> threads, bool replace,
                                           bool complete) {
  commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = false;
    auto set_flag = [&](auto& flags, const std::string& root, bool value) {
      // A thread without a flag counts as changed even when the value is false, because its state
      // goes from unknown to known.
      auto [it, inserted] = flags.try_emplace(root, value);
      if (inserted || it->second != value) {
        it->second = value;
        changed = true;
      }
    };
    auto& flags = m.participation[room_id];
    // Being on the page proves participation. This loop must run before threads is moved into the
    // model below.
    for (const auto& s : threads) set_flag(flags, s.thread_root_event_id, true);
    if (replace) {
      m.replace_participated_threads(room_id, std::move(threads));
    } else {
      m.append_participated_threads(room_id, std::move(threads));
    }
    // With the last page in, absence means something as well: each known thread that is not listed
    // is set to false. If the pages listed A and B and the room also knows C, then C becomes
    // false.
    if (complete) {
      std::set<std::string> listed;
      // Read back from the model after the page was stored, so with append the threads of earlier
      // pages count as listed too.
      for (const auto& s :
           m.get_filtered_thread_list_snapshot(room_id, ThreadListFilter::Participated).threads) {
        listed.insert(s.thread_root_event_id);
      }
      for (const auto& s : m.get_threads(room_id)) {
        set_flag(flags, s.thread_root_event_id, listed.contains(s.thread_root_event_id));
      }
    }
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
  });
}

// The timeline notice goes out on each call, whereas the room notice depends on the model
// reporting a change.
bool AccountState::set_timeline_items(const std::string& room_id,
                                      std::vector<TimelineItemDto> items) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_timeline_items(room_id, std::move(items));
    changes.emplace_back(timeline_changed(TimelineKey::main(room_id), TimelineChangeKind::Items));
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

bool AccountState::set_thread_timeline(const std::string& room_id, const std::string& thread_root,
                                       std::vector<TimelineMessage> messages) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    bool changed = m.set_thread_timeline(room_id, thread_root, std::move(messages));
    changes.emplace_back(
        timeline_changed(TimelineKey::thread(room_id, thread_root), TimelineChangeKind::Items));
    if (changed) changes.emplace_back(RoomsChanged{{room_id}});
    return changed;
  });
}

// Takes a main or a thread key alike, reports no result and sends no room notice.
void AccountState::set_timeline_by_key(const TimelineKey& key,
                                       std::vector<TimelineMessage> messages) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.set_timeline_by_key(key, std::move(messages));
    changes.emplace_back(timeline_changed(key, TimelineChangeKind::Items));
  });
}

void AccountState::clear_timeline_gap(const TimelineKey& key) {
  return commit([&](ReadModel& m, std::vector<StateChange>& changes) {
    m.clear_timeline_gap(key);
    changes.emplace_back(timeline_changed(key, TimelineChangeKind::Items));
  });
}

}  // namespace matrix_core::store
