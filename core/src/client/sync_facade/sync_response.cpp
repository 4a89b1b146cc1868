// handle_sync_response: one /sync result at a time, in a fixed order of steps; and the failure
// branch with its back-off.
#include <algorithm>
#include <chrono>
#include <variant>

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/account/account_store.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "matrix_core/client/core/error_chain.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "matrix_core/client/core/shared_room_users_cache.hpp"
#include "matrix_core/client/sync_facade/room_tasks.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "matrix_core/client/sync_recovery/recovery_signal.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";
// The longest wait a 429 answer's retry_after_ms can impose.
constexpr std::int64_t kMaxRetryAfterSecs = 300;

// The lock guard ends with this coroutine, so the caller gets a snapshot and holds no lock during
// its later steps; the generation may already have moved on when it is compared.
base::Task<std::uint64_t> current_generation(const MatrixCore& core) {
  auto inner = co_await core.lock_inner();
  co_return inner->sync_generation;
}

bool has_event_type(const std::vector<mxc::Event>& events, std::string_view type) {
  return std::ranges::any_of(events, [&](const mxc::Event& e) { return e.type() == type; });
}

// Walks from the outermost error down its chain of causes and takes the first positive wait. A
// zero or negative value does not end the search, since a deeper cause may still carry a usable
// one.
std::optional<std::uint32_t> server_retry_after_secs(const mxc::Error& error) {
  for (const mxc::Error* e = &error; e; e = e->cause.get()) {
    if (!e->retry_after || e->retry_after->count() <= 0) continue;
    // The cap comes before the rounding, so adding 999 cannot overflow and the result fits 32
    // bits. Rounding up never retries early: 1500 ms gives 2 s, while 600000 ms is cut to 300 s.
    auto ms = std::min<std::int64_t>(e->retry_after->count(), kMaxRetryAfterSecs * 1000);
    return static_cast<std::uint32_t>((ms + 999) / 1000);
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& rooms) {
  std::string out = "[";
  for (std::size_t i = 0; i < rooms.size(); ++i) out += (i ? ", " : "") + rooms[i];
  return out + "]";
}

// Keeps the rooms whose invitation is still pending, so that a new invitation to a room that was
// declined or accepted elsewhere is notified again.
void prune_notified_invite_rooms(const SyncResponseContext& ctx) {
  ctx.loop->notified_invite_rooms.with([&](std::set<std::string>& rooms) {
    std::erase_if(rooms, [&](const std::string& id) {
      auto room_id = mxc::RoomId::parse(id);
      // An id that does not parse can match no room, so its entry is dropped as well.
      if (!room_id) return true;
      auto room = ctx.client->room(*room_id);
      return !room || room->state != mxc::RoomState::Invited;
    });
  });
}

void notify_account_data_hints(const std::vector<mxc::Event>& events, const std::string& user_id,
                               EventSink& sink) {
  // However many matching events one response holds, the sink hears of each kind at most once.
  if (std::ranges::any_of(events,
                          [](const mxc::Event& e) { return e.type() == "tamsi.saved_phrases"; })) {
    sink.saved_phrases_updated(user_id);
  }
  if (std::ranges::any_of(events, [](const mxc::Event& e) {
        return e.type().starts_with("tamsi.feature_hint.");
      })) {
    sink.feature_hints_updated(user_id);
  }
}

// The registry's setting for the loop's account; off when the account is not in it.
bool auto_accept_setting(const SyncResponseContext& ctx) {
  const auto& store = ctx.core.account_store();
  if (!store || !ctx.account_id) return false;
  return store->with([&](const account::AccountStore& s) {
    for (const auto& record : s.registry().accounts) {
      if (record.id == *ctx.account_id) return record.auto_accept_contact_invites;
    }
    return false;
  });
}

void start_auto_accept(const mxc::SyncResponse& response, const SyncResponseContext& ctx) {
  if (!ctx.auto_accept_invites || response.rooms.invite.empty()) return;
  // The ids are copied because the spawned task can outlive the response, which lives only while
  // the handler is awaited. The registry setting is read anew for each response with invitations,
  // whereas ctx.auto_accept_invites was fixed when the loop started; the task is spawned even when
  // the setting is off.
  std::vector<std::string> invited;
  for (const auto& [room_id, room] : response.rooms.invite) invited.push_back(room_id);
  auto supervisor = ctx.task_supervisor;
  supervisor.spawn(
      auto_accept_task(std::move(invited), ctx.client, auto_accept_setting(ctx), ctx.core));
}

}  // namespace

// Doubles the wait with each failure: 1 gives 1 s, 2 gives 2 s, 4 gives 8 s, and from 7 on 64 s,
// all subject to kMaxBackoffSecs. Zero counts as one failure. The limit on the exponent keeps the
// shift within 32 bits, as the failure count can grow up to UINT32_MAX.
std::uint32_t backoff_delay_secs(std::uint32_t failures) {
  std::uint32_t exponent = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 6);
  return std::min<std::uint32_t>(1u << exponent, kMaxBackoffSecs);
}

std::uint64_t unix_now_secs(const base::Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  // A clock set before the epoch would turn into a huge number in the unsigned cast, so it reads
  // as 0.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Looks in both lists because a sync response puts state changes that fall inside the timeline
// there and not in the state block. Only joined rooms are searched, not invitations or left rooms.
std::vector<std::string> rooms_with_event_type(const mxc::SyncResponse& response,
                                               std::string_view type) {
  std::vector<std::string> rooms;
  // The map is ordered by room id, so the list is too, each room once.
  for (const auto& [room_id, room] : response.rooms.join) {
    if (has_event_type(room.state.events, type) || has_event_type(room.timeline.events, type)) {
      rooms.push_back(room_id);
    }
  }
  return rooms;
}

// Answers Stop only for a superseded loop or an invalid session, and Continue otherwise. On
// success the unread state is updated before the closing announcements to the sink and the read
// model, so whoever reacts to those finds it current; keep new announcements behind that step.
base::Task<mxc::LoopControl> handle_sync_response(
    SyncResponseContext ctx, const std::expected<mxc::SyncResult, mxc::Error>& result) {
  auto& loop = *ctx.loop;
  // 1. A newer client superseded this loop: nothing of the result is used.
  if (co_await current_generation(ctx.core) != ctx.sync_generation) {
    // Set before answering Stop, because run_sync_loop reads it afterwards and would otherwise
    // warn of an unexpected end.
    loop.stop_requested.store(true);
    base::log::info(kLog, "stopping a sync loop superseded by a newer client");
    co_return mxc::LoopControl::Stop;
  }
  if (!result) {
    // The context is given away here, so nothing later on this path may use it. The error is
    // passed by reference and stays valid because the result outlives the awaited task.
    auto failure = handle_sync_failure(result.error(), std::move(ctx));
    co_return co_await std::move(failure);
  }

  const mxc::SyncResponse& response = result->response;
  const auto& sink = ctx.core.event_sink();
  // The next failure starts again from the shortest back-off.
  loop.consecutive_failures.store(0);

  if (ctx.meeting_invitations_enabled) {
    auto meetings =
        handle_to_device_meeting_events(result->to_device, ctx.client, loop.meeting_senders, sink);
    co_await std::move(meetings);
  }

  // This list also drives the marker clean-up and the announcement further down. The shared-room
  // cache is cleared as a whole, since any membership event may change who shares a room with
  // whom.
  auto member_rooms = rooms_with_event_type(response, "m.room.member");
  if (!member_rooms.empty()) {
    ctx.core.avatar_member_refresh().queue(member_rooms);
    clear_shared_room_users_cache();
  }

  // The exchange hands back the old value, so exactly one response per loop sees false. Setting
  // the flag also opens the desktop notification handler, which drops everything until then.
  bool synced_before = loop.synced_once.exchange(true);
  if (!synced_before) {
    base::log::info(kLog, "first Matrix sync response received",
                    {{"homeserver", ctx.client->homeserver_url()},
                     {"joined_rooms", static_cast<std::int64_t>(response.rooms.join.size())}});
  }

  // The first successful response of a current loop marks the first sync done, once.
  if (co_await current_generation(ctx.core) == ctx.started_generation) {
    // The first time, the account state announces the room list.
    ctx.core.read_model()->mark_initial_sync_seen();
  }

  // The first response of a loop brings history: its meeting messages invite nobody.
  if (synced_before && ctx.meeting_invitations_enabled) {
    auto meetings = handle_timeline_meeting_invitations(response, ctx.client, ctx.own_user_id,
                                                        ctx.loop->trust_policy->get(), sink);
    co_await std::move(meetings);
  }

  start_auto_accept(response, ctx);
  prune_notified_invite_rooms(ctx);

  // The exchange makes this branch run once per outage, on the first good response. The flag is
  // shared with the recovery monitor that spawn_sync started.
  if (loop.sync_failing->exchange(false)) {
    report_sync_recovery(response, ctx);
    // Messages waiting out a back-off while the server was away go now, in their order.
    ctx.client->send_queue().retry_now();
  }
  // The homeserver answers again: what failed to send while it was away goes out by itself.
  if (ctx.client->send_queue().has_resumable()) {
    // Checked on every good response, not just after an outage, and run as a supervised task so
    // that the sync loop does not wait for the sending.
    auto supervisor = ctx.task_supervisor;
    supervisor.spawn(ui_services::resume_send_queue(ctx.client));
  }

  // The changed rooms are only collected here; they are announced after the sync status below.
  auto unread = update_unread_state_from_sync(*result, ctx);
  auto changed_rooms = co_await std::move(unread);

  if (!member_rooms.empty()) {
    base::log::info(kLog, "sync delivered room member updates", {{"rooms", joined(member_rooms)}});
    auto supervisor = ctx.task_supervisor;
    // The list is not moved into the task because the member announcement below still needs it.
    supervisor.spawn(normalize_stale_direct_room_markers(member_rooms, ctx.client, ctx.core));
  }
  auto power_level_rooms = rooms_with_event_type(response, "m.room.power_levels");
  if (ctx.own_user_id)
    notify_account_data_hints(response.account_data.events, *ctx.own_user_id, *sink);

  // Replaces the error status and text that the failure branch may have left.
  sink->sync_state(SyncStatus::Syncing, std::nullopt);
  ctx.core.read_model()->announce_unread_changed(std::move(changed_rooms));
  if (!member_rooms.empty()) ctx.core.read_model()->members_changed_elsewhere(member_rooms);
  for (const auto& room : power_level_rooms) sink->room_capabilities_updated(room);
  co_return mxc::LoopControl::Continue;
}

// The back-off is waited out inside the handler, which the library awaits, so the next request
// starts only when this returns.
base::Task<mxc::LoopControl> handle_sync_failure(const mxc::Error& error, SyncResponseContext ctx) {
  auto& loop = *ctx.loop;
  std::string text = error.full_message();
  std::uint32_t previous = loop.consecutive_failures.load();
  std::uint32_t failures = 0;
  // Counts up to the largest value and stays there.
  do {
    // A failed exchange reloads previous, so the sum is worked out again. Wrapping to 0 would drop
    // a long outage back to the shortest wait.
    failures = previous == UINT32_MAX ? previous : previous + 1;
  } while (!loop.consecutive_failures.compare_exchange_weak(previous, failures));
  // The longer wait wins: a third failure alone means 4 s, but if the server asked for 10 s it
  // becomes 10 s.
  std::uint32_t delay_secs = backoff_delay_secs(failures);
  // A rate-limited request waits at least as long as the server asked, within a bound.
  if (auto asked = server_retry_after_secs(error)) delay_secs = std::max(delay_secs, *asked);
  // Only the first failure of an outage records the start time, so later ones do not shorten the
  // reported length.
  if (!loop.sync_failing->exchange(true)) loop.failing_since.store(unix_now_secs(ctx.core.clock()));

  base::log::warn(kLog, "Matrix sync request failed",
                  {{"error", text},
                   {"error_chain", error_chain_field(error)},
                   {"failures", static_cast<std::uint64_t>(failures)},
                   {"delay_secs", static_cast<std::uint64_t>(delay_secs)}});
  ctx.core.event_sink()->sync_state(sync_status_for_error(error), text);

  // No back-off here, as repeating the request with the same session cannot succeed. The core ends
  // the session before the sink is told, so a listener reacts to a finished state.
  if (is_invalid_session(error)) {
    loop.stop_requested.store(true);
    base::log::warn(kLog, "Matrix session became invalid during sync", {{"error", text}});
    co_await ctx.core.end_invalid_session();
    ctx.core.event_sink()->session_cleared("session_expired");
    co_return mxc::LoopControl::Stop;
  }

  auto& clock = ctx.core.clock();
  auto sleep = clock.sleep_for(std::chrono::seconds(delay_secs));
  auto signal = ctx.core.recovery_signal().notified();
  auto wait = base::race(std::move(sleep), std::move(signal));
  auto woken = co_await std::move(wait);
  // The index follows the order of the race: 0 means the sleep ran out, 1 that the signal came
  // first. After a signal the count restarts, so another failure waits briefly again; sync_failing
  // stays set until a response succeeds.
  if (woken.index() == 1) {
    loop.consecutive_failures.store(0);
    base::log::info(kLog, "retrying Matrix sync after recovery signal");
  }
  co_return mxc::LoopControl::Continue;
}

void report_sync_recovery(const mxc::SyncResponse& response, const SyncResponseContext& ctx) {
  // Takes the start time and clears it for the next outage in one step.
  std::uint64_t since = ctx.loop->failing_since.exchange(0);
  std::uint64_t now = unix_now_secs(ctx.core.clock());
  std::uint64_t timeline_events = 0;
  for (const auto& [id, room] : response.rooms.join) timeline_events += room.timeline.events.size();
  for (const auto& [id, room] : response.rooms.leave)
    timeline_events += room.timeline.events.size();
  // The wall clock may have been set back meanwhile: with since 1000 and now 990 the unsigned
  // difference would wrap, so 0 is logged.
  base::log::info(kLog, "Matrix sync recovered after request failures",
                  {{"joined_rooms", static_cast<std::uint64_t>(response.rooms.join.size())},
                   {"left_rooms", static_cast<std::uint64_t>(response.rooms.leave.size())},
                   {"invited_rooms", static_cast<std::uint64_t>(response.rooms.invite.size())},
                   {"timeline_events", timeline_events},
                   {"outage_secs", now >= since ? now - since : 0}});
}

}  // namespace matrix_core
