// The room list stream: one supervised task per account follows the room list service, keeps an
// ordered copy of its rooms, and a short moment after the list changes turns every room into a
// room summary, merges the summaries into the read model, saves the local unread state and tells
// the front end which rooms changed. It also declares the initial room list complete once a sync
// response was handled and flushed, so that an account without rooms stops showing a loading
// state. A stream that ends while the account runs is subscribed again after a back-off.
#include <algorithm>
#include <chrono>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/room_avatars.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/ui_services.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
constexpr auto kCoalesce = std::chrono::milliseconds(200);
constexpr auto kFirstRetry = std::chrono::milliseconds(250);
constexpr auto kMaxRetry = std::chrono::seconds(1);
constexpr auto kFirstRestart = std::chrono::seconds(1);
constexpr auto kMaxRestart = std::chrono::seconds(30);
// Events read from the cache for a room's latest preview.
constexpr std::size_t kPreviewEvents = 20;

using Clock = base::Clock;
using Entries = std::vector<mxc::ui::RoomListEntry>;

struct RoomListStream {
  std::shared_ptr<mxc::ui::RoomListService> service;
  std::shared_ptr<mxc::Client> client;
  SharedReadModel read_model;
  std::shared_ptr<EventSink> sink;
  AvatarMemberRefreshState refresh;
  std::filesystem::path account_dir;
  trust::SenderTrustPolicy policy;
  Clock* clock = nullptr;
  std::optional<media_store::MediaStore> media_store;
  std::optional<AccountTaskSupervisor> supervisor;

  Entries rooms;
  // Every room's pictures are looked at once; later only those of the rooms that changed.
  bool avatars_pending_for_all = true;
  std::unordered_map<std::string, std::vector<RoomAvatarMember>> avatar_members;
  bool dirty = false;
  bool initial_pending = true;
  bool synced_at_last_flush = false;
  Clock::Duration retry_interval = kFirstRetry;
  std::optional<Clock::MonotonicTime> timer;

  void flush();
  void ready_check();
  void back_off() {
    retry_interval = std::min<Clock::Duration>(retry_interval * 2, kMaxRetry);
    timer = clock->monotonic_now() + retry_interval;
  }
};

// The newest cached events of the room, oldest first, for its latest preview.
std::vector<base::json::Value> latest_events(const mxc::Client& client, const std::string& room_id) {
  std::vector<base::json::Value> events;
  const auto& cache = client.event_cache();
  if (!cache) return events;
  auto page = cache->latest_chunk(room_id);
  if (!page) return events;
  auto& cached = page->events;
  std::size_t from = cached.size() > kPreviewEvents ? cached.size() - kPreviewEvents : 0;
  for (std::size_t i = from; i < cached.size(); ++i) events.push_back(cached[i].event.json());
  return events;
}

void RoomListStream::flush() {
  service->add_one_page();
  synced_at_last_flush =
      read_model->with([](const store::ReadModel& m) { return m.initial_sync_seen; });
  auto recompute = refresh.take();
  std::unordered_set<std::string_view> listed;
  for (const auto& room : rooms) listed.insert(room->room_id);
  std::erase_if(avatar_members, [&](const auto& e) { return !listed.contains(e.first); });

  std::string own = client->user_id().value_or("");
  std::vector<RoomSummary> summaries;
  summaries.reserve(rooms.size());
  for (const auto& room : rooms) {
    auto events = latest_events(*client, room->room_id);
    mapping::RoomSummaryInputs inputs;
    inputs.room = room.get();
    inputs.own_user_id = own;
    inputs.events = events;
    if (!recompute.contains(room->room_id)) {
      if (auto it = avatar_members.find(room->room_id); it != avatar_members.end()) {
        inputs.avatar_members = it->second;
      }
    }
    auto summary = mapping::room_summary_from_inputs(inputs, policy);
    avatar_members[room->room_id] = summary.avatar_members;
    summaries.push_back(std::move(summary));
  }

  AvatarTargets targets;
  for (const auto& summary : summaries) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& member : summary.avatar_members) {
      if (member.avatar_url) pairs.emplace_back(member.user_id, *member.avatar_url);
    }
    if (!pairs.empty()) targets.emplace(summary.room_id, std::move(pairs));
  }

  std::optional<session::ClearedMentionCounts> cleared;
  auto outcome = read_model->with([&](store::ReadModel& m) {
    auto o = m.set_rooms(std::move(summaries));
    if (o.cleared_mention_counts_changed) cleared = m.cleared_sdk_mention_counts();
    return o;
  });
  if (cleared) {
    if (auto saved = session::save_cleared_sdk_mention_counts(account_dir, *cleared); !saved) {
      base::log::warn(kLog, "failed to persist local unread state",
                      {{"error", saved.error().display()}});
    }
  }
  std::vector<mxc::ui::RoomListEntry> avatar_rooms;
  {
    std::unordered_set<std::string_view> wanted(outcome.changed_room_ids.begin(),
                                                outcome.changed_room_ids.end());
    for (const auto& room : rooms) {
      if (avatars_pending_for_all || wanted.contains(room->room_id) ||
          recompute.contains(room->room_id)) {
        avatar_rooms.push_back(room);
      }
    }
    avatars_pending_for_all = false;
  }
  if (outcome.emit_rooms_updated) sink->rooms_updated(std::move(outcome.changed_room_ids));
  if (!avatar_rooms.empty() && supervisor && media_store) {
    std::erase_if(targets, [&](const auto& e) {
      return std::ranges::none_of(avatar_rooms, [&](const auto& r) { return r->room_id == e.first; });
    });
    supervisor->spawn(refresh_room_avatars(client, *media_store, read_model, sink,
                                           std::move(avatar_rooms), std::move(targets)));
  }
  retry_interval = kFirstRetry;
}

void RoomListStream::ready_check() {
  enum class Step { Ready, BackOff, FlushFirst };
  Step step = read_model->with([&](store::ReadModel& m) {
    if (m.room_list_ready) return Step::Ready;
    if (!m.initial_sync_seen) return Step::BackOff;
    if (!synced_at_last_flush) return Step::FlushFirst;
    m.room_list_ready = true;
    return Step::Ready;
  });
  switch (step) {
    case Step::BackOff:
      back_off();
      return;
    case Step::FlushFirst:
      dirty = true;
      retry_interval = kFirstRetry;
      timer = clock->monotonic_now();
      return;
    case Step::Ready:
      read_model->with([](store::ReadModel& m) { m.room_list_ready = true; });
      initial_pending = false;
      timer.reset();
      sink->rooms_updated({});
      return;
  }
}

enum class Wake { Batch, Timer, Refresh };

// One stream subscription: runs until its list ends (false) or forever.
base::Task<void> follow_room_list(RoomListStream& s) {
  auto subscribed = s.service->subscribe();
  s.rooms = std::move(subscribed.initial);
  s.dirty = true;
  s.timer = s.clock->monotonic_now();
  auto& batches = subscribed.batches;
  for (;;) {
    const bool timer_armed = s.timer && (s.dirty || s.initial_pending);
    std::optional<mxc::ui::DiffBatch<mxc::ui::RoomListEntry>> batch;
    Wake wake;
    {
      auto next = batches.next();
      auto woken = s.refresh.woken();
      if (timer_armed) {
        auto sleep = s.clock->sleep_until(*s.timer);
        auto others = base::race(std::move(sleep), std::move(woken));
        auto raced = base::race(std::move(next), std::move(others));
        auto r = co_await std::move(raced);
        if (r.index() == 0) {
          batch = std::move(std::get<0>(r));
          wake = Wake::Batch;
        } else {
          wake = std::get<1>(r).index() == 0 ? Wake::Timer : Wake::Refresh;
        }
      } else {
        auto raced = base::race(std::move(next), std::move(woken));
        auto r = co_await std::move(raced);
        if (r.index() == 0) {
          batch = std::move(std::get<0>(r));
          wake = Wake::Batch;
        } else {
          wake = Wake::Refresh;
        }
      }
    }
    switch (wake) {
      case Wake::Batch: {
        if (!batch) co_return;  // the list is gone
        if (apply_room_list_diffs(s.rooms, std::move(*batch)).diverged) {
          base::log::warn(kLog, "room list diff did not fit; reading the list again");
          s.rooms = s.service->entries();
        }
        s.dirty = true;
        s.timer = s.clock->monotonic_now() + kCoalesce;
        break;
      }
      case Wake::Timer: {
        if (s.dirty) {
          s.dirty = false;
          while (auto more = batches.try_next()) {
            if (apply_room_list_diffs(s.rooms, std::move(*more)).diverged) {
              s.rooms = s.service->entries();
            }
          }
          s.flush();
        }
        if (s.initial_pending) {
          s.ready_check();
        } else if (!s.dirty) {
          s.timer.reset();
        }
        break;
      }
      case Wake::Refresh:
        s.flush();
        if (s.initial_pending) s.ready_check();
        break;
    }
  }
}

}  // namespace

void UiServices::spawn_room_list_stream() const {
  room_list_service->set_filter(mxc::ui::active_rooms);
  auto body = [](std::weak_ptr<mxc::ui::RoomListService> weak_service,
                 std::shared_ptr<mxc::Client> client, SharedReadModel read_model,
                 std::shared_ptr<EventSink> sink, AvatarMemberRefreshState refresh,
                 std::filesystem::path account_dir, trust::SenderTrustPolicy policy,
                 Clock* clock, media_store::MediaStore store,
                 AccountTaskSupervisor supervisor) -> base::Task<void> {
    Clock::Duration restart = kFirstRestart;
    RoomListStream s;
    s.client = std::move(client);
    s.read_model = std::move(read_model);
    s.sink = std::move(sink);
    s.refresh = std::move(refresh);
    s.account_dir = std::move(account_dir);
    s.policy = std::move(policy);
    s.clock = clock;
    s.media_store = std::move(store);
    s.supervisor = std::move(supervisor);
    for (;;) {
      s.service = weak_service.lock();
      if (!s.service) co_return;
      auto follow = follow_room_list(s);
      co_await std::move(follow);
      s.service.reset();
      base::log::warn(kLog, "room list stream ended unexpectedly");
      auto wait = s.clock->sleep_for(restart);
      co_await std::move(wait);
      restart = std::min<Clock::Duration>(restart * 2, kMaxRestart);
    }
  };
  task_supervisor.spawn(body(room_list_service, client, read_model, event_sink,
                             avatar_member_refresh, account_dir, sender_trust_policy->get(),
                             clock, media_store, task_supervisor));
}

}  // namespace matrix_core::ui_services
