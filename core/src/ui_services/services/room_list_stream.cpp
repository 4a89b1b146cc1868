// The room list stream: one supervised task per account follows the room list service, keeps an
// ordered copy of its rooms, and a short moment after the list changes turns every room into a
// room summary, merges the summaries into the read model, saves the local unread state and tells
// the front end which rooms changed. It also declares the initial room list complete once a sync
// response was handled and flushed, or at once when the store held a whole sync before (the next
// sync may long-poll for half a minute), so that an account without rooms stops showing a loading
// state. A stream that ends while the account runs is subscribed again after a back-off.
#include <array>
#include <random>

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "room_list_state.hpp"

namespace matrix_core::ui_services {
namespace {

using namespace room_list;

enum class Wake { Batch, Timer, Refresh };

// What is there already, without waiting: a queued batch, a due timer, a stored wake-up. When
// several are, one is picked at random each turn, so that none of them goes first every time.
std::optional<Wake> pick_ready(RoomListStream& s, bool timer_armed, bool batch_queued,
                               std::minstd_rand& coin) {
  std::array<Wake, 3> ready{};
  std::size_t n = 0;
  if (batch_queued) ready[n++] = Wake::Batch;
  if (timer_armed && s.clock->monotonic_now() >= *s.timer) ready[n++] = Wake::Timer;
  if (s.refresh.has_wake_up()) ready[n++] = Wake::Refresh;
  if (n < 2) return std::nullopt;
  return ready[std::uniform_int_distribution<std::size_t>(0, n - 1)(coin)];
}

// Applies one batch of diffs to the stream's copy of the list; a batch that does not fit the copy
// (the copy and the list went apart) is dropped and the whole list read again.
void apply_batch(RoomListStream& s, mxc::ui::DiffBatch<mxc::ui::RoomListEntry> batch) {
  if (apply_room_list_diffs(s.rooms, std::move(batch)).diverged) {
    base::log::warn(kLog, "room list diff did not fit; reading the list again");
    s.rooms = s.service->entries();
  }
}

// One stream subscription: runs until its list ends (false) or forever.
base::Task<void> follow_room_list(RoomListStream& s) {
  auto subscribed = s.service->subscribe();
  s.rooms = std::move(subscribed.initial);
  s.dirty = true;
  s.timer = s.clock->monotonic_now();
  auto& batches = subscribed.batches;
  std::minstd_rand coin(std::random_device{}());
  for (;;) {
    const bool timer_armed = s.timer && (s.dirty || s.initial_pending);
    std::optional<mxc::ui::DiffBatch<mxc::ui::RoomListEntry>> batch;
    Wake wake;
    if (auto picked = pick_ready(s, timer_armed, batches.has_next(), coin)) {
      wake = *picked;
      if (wake == Wake::Batch) batch = batches.try_next();
    } else {
      // The race waits for a batch without taking it: a batch taken by the losing side of a
      // race would be lost.
      auto next = batches.ready();
      auto woken = s.refresh.woken();
      std::optional<bool> listed;
      if (timer_armed) {
        auto sleep = s.clock->sleep_until(*s.timer);
        auto others = base::race(std::move(sleep), std::move(woken));
        auto raced = base::race(std::move(next), std::move(others));
        auto r = co_await std::move(raced);
        if (r.index() == 0) {
          listed = std::get<0>(r);
        } else {
          wake = std::get<1>(r).index() == 0 ? Wake::Timer : Wake::Refresh;
        }
      } else {
        auto raced = base::race(std::move(next), std::move(woken));
        auto r = co_await std::move(raced);
        if (r.index() == 0) {
          listed = std::get<0>(r);
        } else {
          wake = Wake::Refresh;
        }
      }
      if (listed) {
        if (!*listed) co_return;  // the list is gone
        batch = batches.try_next();
        if (!batch) continue;
        wake = Wake::Batch;
      }
    }
    switch (wake) {
      case Wake::Batch: {
        apply_batch(s, std::move(*batch));
        s.dirty = true;
        s.timer = s.clock->monotonic_now() + kCoalesce;
        break;
      }
      case Wake::Timer: {
        if (s.dirty) {
          s.dirty = false;
          while (auto more = batches.try_next()) apply_batch(s, std::move(*more));
          auto flushed = s.flush();
          co_await std::move(flushed);
        }
        if (s.initial_pending) {
          s.ready_check();
        } else if (!s.dirty) {
          s.timer.reset();
        }
        break;
      }
      case Wake::Refresh: {
        s.refresh.take_wake_up();
        auto flushed = s.flush();
        co_await std::move(flushed);
        if (s.initial_pending) s.ready_check();
        break;
      }
    }
  }
}

}  // namespace

void UiServices::spawn_room_list_stream(const std::filesystem::path& account_dir) const {
  room_list_service->set_filter(mxc::ui::active_rooms);
  auto body = [](std::weak_ptr<mxc::ui::RoomListService> weak_service,
                 std::shared_ptr<mxc::Client> client, SharedReadModel read_model,
                 std::shared_ptr<EventSink> sink, AvatarMemberRefreshState refresh,
                 std::filesystem::path account_dir, trust::SenderTrustPolicy policy, Clock* clock,
                 media_store::MediaStore store,
                 std::shared_ptr<media::SenderProfileResolver> sender_profiles,
                 AccountTaskSupervisor supervisor,
                 std::shared_ptr<const std::atomic<bool>> installed) -> base::Task<void> {
    Clock::Duration restart = kFirstRestart;
    RoomListStream s;
    s.installed = std::move(installed);
    s.client = std::move(client);
    s.read_model = std::move(read_model);
    s.sink = std::move(sink);
    s.refresh = std::move(refresh);
    s.account_dir = std::move(account_dir);
    s.policy = std::move(policy);
    s.clock = clock;
    s.media_store = std::move(store);
    s.sender_profiles = std::move(sender_profiles);
    s.supervisor = std::move(supervisor);
    s.preview_reads.emplace(s.client, *s.supervisor, s.refresh);
    // A late key opens events in the cache: the rooms they belong to are mapped again, their
    // previews read opened.
    struct LateKeys {
      std::shared_ptr<mxc::Client> client;
      std::uint64_t listener;
      ~LateKeys() { client->remove_late_decryption_listener(listener); }
    } late_keys{s.client,
                s.client->add_late_decryption_listener(
                    [reads = *s.preview_reads](const std::vector<mxc::LateDecryption>& late) {
                      std::set<std::string> rooms;
                      for (const auto& l : late) rooms.insert(l.room_id);
                      reads.cache_changed(rooms);
                    })};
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
                             avatar_member_refresh, account_dir, sender_trust_policy->get(), clock,
                             media_store, sender_profiles, task_supervisor, installed));
}

}  // namespace matrix_core::ui_services
