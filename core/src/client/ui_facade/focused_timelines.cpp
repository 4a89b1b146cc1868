#include "matrix_core/client/ui_facade/focused_timelines.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "base/log/log.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "matrix_core/client/ui_facade/timeline_pagination.hpp"
#include "matrix_core/mapping/agent_readers.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/task_readers.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/read_model/timeline_items.hpp"
#include "matrix_core/ui_services/focused_timeline.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core {
namespace {

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace
}  // namespace matrix_core

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services::focused_facade";
// Older live events loaded at a time for the join.
constexpr std::uint32_t kLivePage = 50;

using Outcome = std::optional<std::string>;  // the failure's text, none on success

Outcome failure_text(const CoreResult<void>& result) {
  if (result) return std::nullopt;
  return result.error().display();
}

}  // namespace

// The focused items, enriched as the live snapshots are (acknowledgements, avatars and media,
// thread and reply summaries), in display order. Nothing is written to the read model.
base::Task<CoreResult<std::vector<TimelineItemDto>>> build_focused_timeline_items(
    UiServices& services, std::string room_id, std::shared_ptr<mxc::ui::Timeline> timeline) {
  auto room = services.room(room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  const auto policy = services.sender_trust_policy->get();
  const auto items = timeline->items();
  const std::string own = services.client->user_id().value_or("");
  mapping::MappingContext context{.room_id = room_id,
                                  .own_user_id = own,
                                  .local_contents = nullptr,
                                  .retryable = nullptr,
                                  .policy = &policy};
  std::vector<mapping::AgentAckCandidate> candidates;
  std::unordered_map<std::string, const base::json::Value*> contents;
  std::vector<TimelineItemDto> list;
  mapping::PromptAnswers answers;
  for (const auto& item : *items) {
    if (!item) continue;
    mapping::note_prompt_answer(context, *item, answers);
    auto acks = mapping::agent_ack_reaction_candidates(*item);
    std::move(acks.begin(), acks.end(), std::back_inserter(candidates));
    if (const auto* event = item->as_event()) {
      if (auto id = event->known_event_id(); id && !event->is_local_echo()) {
        if (const auto* content = mapping::raw_event_content(*event, nullptr)) {
          contents.emplace(*id, content);
        }
      }
    }
    if (auto dto = mapping::timeline_item_to_dto_with_local_content(context, *item)) {
      list.push_back(std::move(*dto));
    }
  }
  mapping::apply_prompt_answers(answers, list);
  auto parsed = mxc::RoomId::parse(room_id);
  auto hydrating =
      hydrate_agent_acknowledgements(services.client, *parsed, policy, std::move(candidates), list);
  co_await std::move(hydrating);
  // Avatars become files of the media store and media get their local copies; no profile fills
  // in a name or an avatar the event does not carry.
  auto applying = apply_snapshot_sender_profiles(services.media_store, services.client,
                                                 services.sender_profiles, *parsed, {},
                                                 std::move(contents), list);
  co_await std::move(applying);
  auto threads = hydrate_message_thread_summaries(services.sender_profiles, *parsed, list);
  co_await std::move(threads);
  auto replies = hydrate_reply_summaries(room_id, list, services.client, services.sender_profiles,
                                         services.reply_summaries, policy, false);
  co_await std::move(replies);
  auto prepared = store::prepare_timeline_items(std::move(list));
  // The relay displays verified already, keyed as the room's own messages.
  apply_cached_schedule_relay_displays(services.schedule_relay, room_id, std::nullopt, prepared);
  co_return prepared;
}

base::Task<Outcome> ensure_focus_live_timeline(UiServices& services, std::string room_id,
                                               std::optional<std::string> thread_root) {
  if (thread_root) {
    auto opening = services.spawn_thread_timeline_stream(room_id, *thread_root);
    co_return failure_text(co_await std::move(opening));
  }
  auto opening = services.spawn_timeline_stream(room_id);
  co_return failure_text(co_await std::move(opening));
}

base::Task<Outcome> paginate_focus_live_timeline(UiServices& services, std::string room_id,
                                                 std::optional<std::string> thread_root) {
  if (thread_root) {
    auto paginating = paginate_thread_timeline(services, room_id, *thread_root,
                                               PaginationDirection::Backward, kLivePage);
    co_return failure_text(co_await std::move(paginating));
  }
  auto paginating =
      paginate_room_timeline(services, room_id, PaginationDirection::Backward, kLivePage);
  co_return failure_text(co_await std::move(paginating));
}

// Runs the live timeline and, while it shows nothing and is idle, loads its newest page.
base::Task<Outcome> prime_focus_live_timeline(UiServices& services, std::string room_id,
                                              std::optional<std::string> thread_root) {
  auto ensuring = ensure_focus_live_timeline(services, room_id, thread_root);
  if (auto failed = co_await std::move(ensuring)) co_return failed;
  auto live = services.focused_live_snapshot(room_id, thread_root);
  if (!live.items.empty() || live.pagination.is_back_paginating ||
      live.pagination.has_reached_start) {
    co_return std::nullopt;
  }
  auto paginating = paginate_focus_live_timeline(services, room_id, thread_root);
  co_return co_await std::move(paginating);
}

namespace {

FocusedTimeline* current(UiServices& services, const std::string& room_id, std::uint64_t focus_id) {
  auto it = services.focused_timelines.find(room_id);
  if (it == services.focused_timelines.end() || it->second.focus_id != focus_id) return nullptr;
  return &it->second;
}

CoreError expired() {
  return CoreError::invalid_argument("focused timeline expired");
}

std::string_view direction_name(PaginationDirection direction) {
  return direction == PaginationDirection::Backward ? "backward" : "forward";
}

// Whether the focused items meet the live ones while the live timeline has older events to load:
// then a backward step loads those instead of paging the focused timeline.
bool joined_before_live_start(UiServices& services, const std::string& room_id,
                              const FocusedTimeline& focused) {
  auto live = services.focused_live_snapshot(room_id, focused.thread_root_event_id);
  auto joined = bridge_focused_timeline_items(focused.items, live.items);
  return joined.bridged && !live.pagination.has_reached_start;
}

}  // namespace

base::Task<CoreResult<FocusedTimelineSnapshotDto>> paginate_focused_timeline(
    UiServices& services, std::string room_id, std::uint64_t focus_id,
    PaginationDirection direction, std::uint32_t limit) {
  FocusedTimeline* focused = current(services, room_id, focus_id);
  if (!focused) co_return std::unexpected(expired());
  auto timeline = focused->timeline;
  const auto thread_root = focused->thread_root_event_id;
  const std::uint16_t count = client::library_event_count(limit);
  const bool backward = direction == PaginationDirection::Backward;

  if (backward && focused->has_reached_start &&
      joined_before_live_start(services, room_id, *focused)) {
    auto paging = paginate_focus_live_timeline(services, room_id, thread_root);
    auto outcome = co_await std::move(paging);
    if (auto* still = current(services, room_id, focus_id)) still->back_pagination_error = outcome;
    co_return services.focused_timeline_snapshot(room_id, focus_id);
  }

  base::log::debug(kLog, "focused SDK pagination started",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"direction", direction_name(direction)},
                    {"limit", static_cast<std::uint64_t>(count)}});
  const auto started = std::chrono::steady_clock::now();
  auto paging = backward ? timeline->paginate_backwards(count) : timeline->paginate_forwards(count);
  auto answer = co_await std::move(paging);
  const std::string result_text = answer ? (*answer ? "reached" : "more") : answer.error().message;
  base::log::debug(kLog, "focused SDK pagination completed",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"direction", direction_name(direction)},
                    {"elapsed_ms", elapsed_ms(started)},
                    {"result", std::string_view(result_text)}});
  auto preparing = build_focused_timeline_items(services, room_id, timeline);
  auto items = co_await std::move(preparing);
  if (!items) co_return std::unexpected(std::move(items.error()));

  if (auto* still = current(services, room_id, focus_id)) {
    still->items = std::move(*items);
    auto& reached = backward ? still->has_reached_start : still->has_reached_end;
    auto& error = backward ? still->back_pagination_error : still->forward_pagination_error;
    if (answer) {
      reached = *answer;
      error.reset();
    } else {
      base::log::warn(
          kLog,
          backward ? "focused backward pagination failed" : "focused forward pagination failed",
          {{"room_id", std::string_view(room_id)},
           {"focus_id", focus_id},
           {"error", std::string_view(answer.error().message)}});
      error = answer.error().message;
    }
  }

  if (backward && answer && *answer) {
    if (auto* still = current(services, room_id, focus_id);
        still && joined_before_live_start(services, room_id, *still)) {
      auto live_paging = paginate_focus_live_timeline(services, room_id, thread_root);
      auto outcome = co_await std::move(live_paging);
      if (auto* again = current(services, room_id, focus_id))
        again->back_pagination_error = outcome;
    }
  }
  if (!backward) {
    auto filling = prime_focus_live_timeline(services, room_id, thread_root);
    auto outcome = co_await std::move(filling);
    if (auto* still = current(services, room_id, focus_id)) still->bridge_error = outcome;
  }
  co_return services.focused_timeline_snapshot(room_id, focus_id);
}

}  // namespace matrix_core::ui_services

namespace matrix_core::client {
namespace {

using ui_services::UiServices;
constexpr std::string_view kLog = "matrix_core::client::ui_facade";

// A new opening's focus id; after the largest one the count starts again at 1, never at 0.
std::uint64_t take_focus_id(UiServices& services) {
  const std::uint64_t id = services.next_focus_id;
  services.next_focus_id = id == UINT64_MAX ? 1 : id + 1;
  return id;
}

// After a creation: waits for the client lock like any other operation, then, while the
// opening is still the room's, makes sure the live timeline it joins has items and records why
// not when that fails.
base::Task<void> bootstrap_focused_timeline(MatrixCore core, std::string room_id,
                                            std::uint64_t focus_id) {
  const auto started = std::chrono::steady_clock::now();
  base::log::debug(kLog, "focused live bootstrap waiting for core lock",
                   {{"room_id", std::string_view(room_id)}, {"focus_id", focus_id}});
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  base::log::debug(kLog, "focused live bootstrap acquired core lock",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"lock_wait_ms", elapsed_ms(started)}});
  if (!inner->ui_services) co_return;
  auto services = inner->ui_services;
  std::string result = "ok";
  auto it = services->focused_timelines.find(room_id);
  if (it == services->focused_timelines.end() || it->second.focus_id != focus_id) {
    result = CoreError::invalid_argument("focused timeline expired").debug_text();
  } else {
    const auto thread_root = it->second.thread_root_event_id;
    auto priming = ui_services::prime_focus_live_timeline(*services, room_id, thread_root);
    auto outcome = co_await std::move(priming);
    auto again = services->focused_timelines.find(room_id);
    if (again != services->focused_timelines.end() && again->second.focus_id == focus_id) {
      again->second.bridge_error = std::move(outcome);
      services->event_sink->timeline_updated(room_id, thread_root);
    }
  }
  base::log::debug(kLog, "focused live bootstrap released core lock",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"elapsed_ms", elapsed_ms(started)},
                    {"result", std::string_view(result)}});
}

}  // namespace

std::uint16_t library_event_count(std::uint32_t count) {
  if (count == 0) return 1;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 65535));
}

base::Task<CoreResult<FocusedTimelineSnapshotDto>> create_focused_timeline(
    MatrixCore core, std::string room_id, std::string target_event_id, std::uint32_t context_events,
    std::uint64_t request_id) {
  CoreResult<FocusedTimelineSnapshotDto> snapshot = std::unexpected(CoreError::not_logged_in());
  std::shared_ptr<UiServices> started;
  std::uint64_t focus_id = 0;
  {
    auto locking = core.lock_inner();
    auto inner = co_await std::move(locking);
    if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
    auto services = inner->ui_services;
    if (auto it = services->focused_timelines.find(room_id);
        it != services->focused_timelines.end() && it->second.request_id >= request_id) {
      co_return std::unexpected(
          CoreError::invalid_argument("focused timeline request was superseded"));
    }
    auto room = services->room(room_id);
    if (!room) co_return std::unexpected(std::move(room.error()));
    auto parsed_room = mxc::RoomId::parse(room_id);
    auto event_id = mxc::EventId::parse(target_event_id);
    if (!event_id) {
      co_return std::unexpected(
          CoreError::invalid_argument(fmt::format("event id: {}", mxc::text(event_id.error()))));
    }
    auto loading = services->client->load_event(*parsed_room, *event_id);
    auto loaded = co_await std::move(loading);
    if (!loaded) {
      co_return std::unexpected(
          CoreError::matrix(fmt::format("load focused event: {}", loaded.error().message)));
    }
    auto thread_root = mapping::thread_summary::thread_relation_root_event_id(loaded->event.json());
    auto building = mxc::ui::Timeline::build(
        services->client, *parsed_room, mxc::ui::TimelineFocus::event(target_event_id, thread_root),
        mxc::ui::TimelineOptions{.initial_events = library_event_count(context_events)});
    auto timeline = co_await std::move(building);
    if (!timeline) {
      co_return std::unexpected(
          CoreError::matrix(fmt::format("focused timeline: {}", timeline.error().message)));
    }
    auto preparing = ui_services::build_focused_timeline_items(*services, room_id, *timeline);
    auto items = co_await std::move(preparing);
    if (!items) co_return std::unexpected(std::move(items.error()));
    auto ensuring = ui_services::ensure_focus_live_timeline(*services, room_id, thread_root);
    auto live_error = co_await std::move(ensuring);

    ui_services::FocusedTimeline record;
    record.focus_id = focus_id = take_focus_id(*services);
    record.request_id = request_id;
    record.target_event_id = target_event_id;
    record.thread_root_event_id = std::move(thread_root);
    record.items = std::move(*items);
    record.bridge_error = std::move(live_error);
    record.timeline = std::move(*timeline);
    services->focused_timelines.insert_or_assign(room_id, std::move(record));
    snapshot = services->focused_timeline_snapshot(room_id, focus_id);
    started = services;
  }
  // The priming waits for the lock this creation held, so the answer does not wait for it.
  if (snapshot && started) {
    started->task_supervisor.spawn(bootstrap_focused_timeline(core, room_id, focus_id));
  }
  co_return snapshot;
}

base::Task<CoreResult<FocusedTimelineSnapshotDto>> paginate_focused_timeline(
    MatrixCore core, std::string room_id, std::uint64_t focus_id, PaginationDirection direction,
    std::uint32_t limit) {
  const auto started = std::chrono::steady_clock::now();
  const std::string_view direction_text =
      direction == PaginationDirection::Backward ? "backward" : "forward";
  base::log::debug(kLog, "focused pagination waiting for core lock",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"direction", direction_text},
                    {"limit", static_cast<std::uint64_t>(limit)}});
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  base::log::debug(kLog, "focused pagination acquired core lock",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"direction", direction_text},
                    {"lock_wait_ms", elapsed_ms(started)}});
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  auto services = inner->ui_services;
  auto paginating =
      ui_services::paginate_focused_timeline(*services, room_id, focus_id, direction, limit);
  auto result = co_await std::move(paginating);
  base::log::debug(kLog, "focused pagination released core lock",
                   {{"room_id", std::string_view(room_id)},
                    {"focus_id", focus_id},
                    {"direction", direction_text},
                    {"elapsed_ms", elapsed_ms(started)},
                    {"result", result ? std::string("ok") : result.error().debug_text()}});
  co_return result;
}

base::Task<CoreResult<FocusedTimelineSnapshotDto>> get_focused_timeline_snapshot(
    MatrixCore core, std::string room_id, std::uint64_t focus_id) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  co_return inner->ui_services->focused_timeline_snapshot(room_id, focus_id);
}

base::Task<CoreResult<void>> close_focused_timeline(MatrixCore core, std::string room_id,
                                                    std::uint64_t focus_id) {
  auto locking = core.lock_inner();
  auto inner = co_await std::move(locking);
  if (!inner->ui_services) co_return std::unexpected(CoreError::not_logged_in());
  inner->ui_services->close_focused_timeline(room_id, focus_id);
  co_return CoreResult<void>();
}

}  // namespace matrix_core::client

namespace matrix_core::ui_services {

std::optional<FocusedReactionTarget> focused_timeline_showing(
    UiServices& services, const std::string& room_id, const std::optional<std::string>& thread_root,
    const std::string& event_id) {
  auto it = services.focused_timelines.find(room_id);
  if (it == services.focused_timelines.end() || it->second.thread_root_event_id != thread_root ||
      !it->second.timeline) {
    return std::nullopt;
  }
  for (const auto& item : *it->second.timeline->items()) {
    const auto* event = item ? item->as_event() : nullptr;
    if (event && event->known_event_id() == event_id) {
      return FocusedReactionTarget{.focus_id = it->second.focus_id,
                                   .timeline = it->second.timeline};
    }
  }
  return std::nullopt;
}

base::Task<CoreResult<void>> rebuild_focused_timeline_items(
    UiServices& services, std::string room_id, std::uint64_t focus_id,
    std::shared_ptr<mxc::ui::Timeline> timeline) {
  auto* focused = current(services, room_id, focus_id);
  if (!focused || focused->timeline != timeline) co_return CoreResult<void>();
  auto preparing = build_focused_timeline_items(services, room_id, timeline);
  auto items = co_await std::move(preparing);
  if (!items) co_return std::unexpected(std::move(items.error()));
  if (auto* still = current(services, room_id, focus_id)) still->items = std::move(*items);
  co_return CoreResult<void>();
}

}  // namespace matrix_core::ui_services
