// The live main timeline of a room, followed batch by batch: each batch is applied to the
// stream's copy of the items, the events it made vanish are remembered and a gap recorded, the
// snapshot is written, and a gap is recovered by paginating backwards under the timeline's
// pagination claim. The stream holds the timeline weakly: it ends when the timeline is dropped
// (the room closed or left), and with the account's supervisor; a subscription that ends while
// the timeline lives is taken again after a back-off.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/log/log.hpp"
#include "base/runtime/clock.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/ui_services/timeline_diffs.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/timeline.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";
// The wait before a room's ended stream is followed again, doubled on each end in a row.
constexpr auto kFirstRestart = std::chrono::seconds(1);
constexpr auto kMaxRestart = std::chrono::seconds(30);

}  // namespace

void UiServices::refresh_timeline_snapshot(const TimelineKey& key) const {
  std::shared_ptr<mxc::ui::Timeline> timeline;
  if (const auto* root = key.thread_root_event_id()) {
    auto it = thread_timelines.find({key.room_id(), *root});
    if (it != thread_timelines.end()) timeline = it->second;
  } else if (auto it = timelines.find(key.room_id()); it != timelines.end()) {
    timeline = it->second;
  }
  if (!timeline || !room(key.room_id())) return;
  auto body = [](SnapshotWriterState state, MainGapRecoveries recoveries,
                 std::shared_ptr<mxc::ui::Timeline> timeline, TimelineKey key) -> base::Task<void> {
    auto items = timeline->items();
    std::optional<MainGapMerge> merge;
    if (key.is_main()) {
      auto present = collect_event_id_texts(*items).event_ids;
      merge = update_main_gap_recovery(recoveries, key, {}, present, std::nullopt);
    }
    SnapshotWrite write{.items = std::move(items),
                        .room_id = key.room_id(),
                        .thread_root_event_id = std::nullopt,
                        .main_gap_merge = std::move(merge),
                        .pagination = std::nullopt,
                        .thread_gap_merge = false};
    if (const auto* root = key.thread_root_event_id()) write.thread_root_event_id = *root;
    auto writer = write_timeline_snapshot(std::move(state), std::move(write));
    co_await std::move(writer);
  };
  task_supervisor.spawn(
      body(SnapshotWriterState::of(*this), main_gap_recoveries, std::move(timeline), key));
}

base::Task<CoreResult<void>> UiServices::spawn_timeline_stream(const std::string& room_id) {
  if (timelines.contains(room_id)) co_return CoreResult<void>();
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument("room id: " + std::string(mxc::text(parsed.error()))));
  }
  if (!client->room(*parsed)) co_return std::unexpected(CoreError::room_not_found(room_id));
  auto build = mxc::ui::Timeline::build(client, *parsed);
  auto built = co_await std::move(build);
  if (!built) co_return std::unexpected(from_mxc("timeline", built.error()));
  {
    auto following = follow_main_timeline(*built);
    co_await std::move(following);
  }
  // The room's threads are listed from the moment its timeline is open.
  spawn_thread_list_stream(room_id, std::move(*parsed));
  // Recorded once it is followed; the stream holds it only weakly, so this keeps it open.
  timelines[room_id] = std::move(*built);
  co_return CoreResult<void>();
}

base::Task<void> UiServices::follow_main_timeline(
    std::shared_ptr<mxc::ui::Timeline> timeline) const {
  auto subscribed = timeline->subscribe();
  // The snapshots need the room for their avatars: a room gone since the timeline was opened
  // gets no first snapshot and no stream.
  if (auto id = mxc::RoomId::parse(timeline->room_id()); !id || !client->room(*id)) {
    base::log::warn(kLog, "failed to resolve room for timeline avatars",
                    {{"room_id", std::string_view(timeline->room_id())}});
    co_return;
  }
  SnapshotWriterState state = SnapshotWriterState::of(*this);
  MainGapRecoveries recoveries = main_gap_recoveries;
  PaginationClaims claims = pagination_claims;
  AccountTaskSupervisor supervisor = task_supervisor;
  // The first snapshot is in the read model before the room's opening returns, so a read right
  // after it finds the room's messages.
  {
    SnapshotWrite first{
        .items = std::make_shared<const std::vector<mxc::ui::TimelineItemPtr>>(subscribed.initial),
        .room_id = timeline->room_id(),
        .thread_root_event_id = std::nullopt,
        .main_gap_merge = std::nullopt,
        .pagination = std::nullopt,
        .thread_gap_merge = false};
    auto writing = write_timeline_snapshot(state, std::move(first));
    co_await std::move(writing);
  }
  std::weak_ptr<mxc::ui::Timeline> weak = timeline;
  timeline.reset();
  auto body = [](std::weak_ptr<mxc::ui::Timeline> weak, mxc::ui::TimelineSubscribed subscribed,
                 SnapshotWriterState state, MainGapRecoveries recoveries, PaginationClaims claims,
                 AccountTaskSupervisor supervisor, base::Clock* clock) -> base::Task<void> {
    std::string room_id;
    {
      auto timeline = weak.lock();
      if (!timeline) co_return;
      room_id = timeline->room_id();
    }
    const TimelineKey key = TimelineKey::main(room_id);
    std::vector<mxc::ui::TimelineItemPtr> items = std::move(subscribed.initial);
    auto write_and_recover = [&](std::optional<MainGapMerge> merge) -> base::Task<void> {
      SnapshotWrite write{
          .items = std::make_shared<const std::vector<mxc::ui::TimelineItemPtr>>(items),
          .room_id = room_id,
          .thread_root_event_id = std::nullopt,
          .main_gap_merge = std::move(merge),
          .pagination = std::nullopt,
          .thread_gap_merge = false};
      auto writer = write_timeline_snapshot(state, std::move(write));
      co_await std::move(writer);
      auto present = collect_event_id_texts(items).event_ids;
      if (auto claim = prepare_main_gap_recovery(recoveries, claims, key, present)) {
        supervisor.spawn(recover_main_gap(MainGapRecoveryRun{.timeline = weak,
                                                             .claim = std::move(*claim),
                                                             .pagination_states = state.pagination_states,
                                                             .recoveries = recoveries,
                                                             .read_model = state.read_model,
                                                             .write_locks = state.snapshot_write_locks}));
      }
    };
    base::Clock::Duration restart = kFirstRestart;
    for (;;) {
      auto next = subscribed.batches.next();
      auto batch = co_await std::move(next);
      if (!batch) {
        base::log::warn(kLog, "main timeline stream ended unexpectedly",
                        {{"room_id", std::string_view(room_id)}});
        // A timeline that is gone (the room left, the account's services dropped) has nothing
        // more to follow; one that still lives is followed again after a back-off, so that the
        // room does not stay frozen for the rest of the session.
        if (weak.expired()) break;
        auto wait = clock->sleep_for(restart);
        co_await std::move(wait);
        restart = std::min<base::Clock::Duration>(restart * 2, kMaxRestart);
        auto timeline = weak.lock();
        if (!timeline) break;
        subscribed = timeline->subscribe();
        timeline.reset();
        items = std::move(subscribed.initial);
        auto present = collect_event_id_texts(items).event_ids;
        auto step =
            write_and_recover(update_main_gap_recovery(recoveries, key, {}, present, std::nullopt));
        co_await std::move(step);
        continue;
      }
      restart = kFirstRestart;
      auto before = collect_event_id_texts(items);
      auto diffs = timeline_diff_diagnostics(*batch);
      if (diffs.clear > 0) {
        reset_timeline_pagination(state.pagination_states, state.read_model, key, std::nullopt);
      }
      if (apply_timeline_diffs(items, std::move(*batch)).diverged) {
        base::log::warn(kLog, "main timeline diff did not fit; reading the items again",
                        {{"room_id", std::string_view(room_id)}});
        auto timeline = weak.lock();
        if (!timeline) continue;  // the stream ends next, and says so
        items = *timeline->items();
      }
      auto after = collect_event_id_texts(items);
      std::vector<std::string> removed;
      if (!diffs.destructive()) {
        removed = ui_services::lost_event_ids(before.event_ids, after.event_ids);
      }
      std::vector<std::string> still_cached;
      if (!removed.empty()) {
        auto looking = events_known_to_event_cache(state.client, room_id, removed);
        still_cached = co_await std::move(looking);
      }
      auto preserved = update_main_lost_events(state.lost_event_ids, key, removed, after.event_ids);
      if (!removed.empty()) {
        std::vector<std::string> kept(preserved.begin(), preserved.end());
        std::ranges::sort(kept);
        std::string removed_json = event_ids_json(removed), cached_json = event_ids_json(still_cached),
                    kept_json = event_ids_json(kept);
        base::log::warn(kLog,
                        "main timeline dropped live events without a reset; preserving read "
                        "model copies",
                        {{"room_id", std::string_view(room_id)},
                         {"removed_event_ids", std::string_view(removed_json)},
                         {"still_in_event_cache", std::string_view(cached_json)},
                         {"preserved_event_ids", std::string_view(kept_json)}});
      }
      // The read model's newest sent message, read just before the gap record is updated.
      std::optional<std::string> anchor;
      if (diffs.destructive()) anchor = main_gap_anchor(state.read_model, room_id);
      auto merge =
          update_main_gap_recovery(recoveries, key, before.event_ids, after.event_ids, anchor);
      const bool log_diff = should_log_timeline_diff(diffs, before, after);
      std::optional<ReadModelTimelineDiagnostics> model_before;
      if (log_diff) model_before = read_model_timeline_diagnostics(state.read_model, key);
      auto step = write_and_recover(std::move(merge));
      co_await std::move(step);
      if (log_diff) {
        auto model_after = read_model_timeline_diagnostics(state.read_model, key);
        std::string d = diff_diagnostics_json(diffs), b = sdk_diagnostics_text(before),
                    a = sdk_diagnostics_text(after),
                    mb = read_model_diagnostics_json(*model_before),
                    ma = read_model_diagnostics_json(model_after);
        base::log::warn(kLog, "main timeline destructive or shrinking diff applied",
                        {{"room_id", std::string_view(room_id)},
                         {"diffs", std::string_view(d)},
                         {"sdk_before", std::string_view(b)},
                         {"sdk_after", std::string_view(a)},
                         {"read_model_before", std::string_view(mb)},
                         {"read_model_after", std::string_view(ma)}});
      }
    }
  };
  supervisor.spawn(body(std::move(weak), std::move(subscribed), std::move(state),
                        std::move(recoveries), std::move(claims), supervisor, clock));
}

}  // namespace matrix_core::ui_services
