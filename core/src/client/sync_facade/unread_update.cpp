// The unread bookkeeping of one sync response: thread counts from its notifications, mentions in
// muted rooms, the user's own receipts, and the saving of the account's unread files.
#include <algorithm>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "client/sync_facade/room_lookup.hpp"
#include "client/sync_facade/thread_relation.hpp"
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";

using NotificationsByRoom = std::map<std::string, std::vector<const mxc::Notification*>>;

NotificationsByRoom by_room(const std::vector<mxc::Notification>& notifications) {
  NotificationsByRoom out;
  for (const auto& n : notifications) out[n.room_id].push_back(&n);
  return out;
}

std::optional<mxc::PowerLevels> levels_of(const mxc::Client& client, const std::string& room_id) {
  auto id = mxc::RoomId::parse(room_id);
  auto room = id ? client.room(*id) : std::nullopt;
  if (!room) return std::nullopt;
  return room->power_levels_view();
}

// Thread counts: each notification once, and only when later than the thread's watermark.
std::vector<std::string> count_thread_notifications(const NotificationsByRoom& notifications,
                                                    const SyncResponseContext& ctx) {
  std::map<std::string, std::vector<ThreadNotification>> entries;
  for (const auto& [room_id, list] : notifications) {
    auto levels = levels_of(*ctx.client, room_id);
    entries[room_id] =
        thread_notification_entries(list, ctx.own_user_id, levels ? &*levels : nullptr);
  }
  return ctx.core.read_model()->with([&](store::ReadModel& model) {
    std::vector<std::string> changed;
    for (const auto& [room_id, list] : entries) {
      auto& state = model.thread_lists[room_id];
      std::map<std::string, store::ThreadUnreadCounts> tally;
      for (const auto& entry : list) {
        if (!state.remember_notification(entry.event_id)) continue;
        auto mark = state.watermark_for_thread(entry.thread_root_event_id);
        if (mark && entry.origin_server_ts && *entry.origin_server_ts <= *mark) continue;
        auto& t = tally[entry.thread_root_event_id];
        t.unread = t.unread == UINT64_MAX ? t.unread : t.unread + 1;
        if (entry.mentions_user)
          t.mentions = t.mentions == UINT64_MAX ? t.mentions : t.mentions + 1;
      }
      bool room_changed = false;
      for (const auto& [root, counts] : tally) {
        room_changed |= model.add_thread_unread(room_id, root, counts);
      }
      if (room_changed) changed.push_back(room_id);
    }
    return changed;
  });
}

void add_stored_receipts(OwnReceiptMap& map, const mxc::RoomInfo& room,
                         const std::optional<std::string>& thread) {
  for (std::string_view type : {"m.read", "m.read.private"}) {
    if (auto r = room.own_receipt(type, thread.value_or(""))) map[thread].insert(r->event_id);
  }
}

// Mentions in rooms the user muted, which the server's counts leave out.
std::vector<std::string> apply_muted_room_unread_mentions(const mxc::SyncResponse& response,
                                                          const SyncResponseContext& ctx,
                                                          const std::string& user_id) {
  std::map<std::string, std::vector<UnreadMentionMarker>> markers_by_room;
  for (const auto& [room_id, update] : response.rooms.join) {
    if (update.timeline.events.empty()) continue;
    auto id = mxc::RoomId::parse(room_id);
    auto room = id ? ctx.client->room(*id) : std::nullopt;
    if (!room || room->notification_mode != mxc::RoomNotificationMode::Mute) continue;
    auto levels = room->power_levels_view();
    OwnReceiptMap receipts = own_sync_receipt_event_ids(update.ephemeral.events, user_id, {});
    add_stored_receipts(receipts, *room, std::nullopt);
    std::map<std::string, std::size_t> positions;
    std::set<std::string> roots;
    for (std::size_t i = 0; i < update.timeline.events.size(); ++i) {
      const auto& e = update.timeline.events[i];
      if (auto id = e.event_id()) positions[std::string(*id)] = i;
      auto root = sync_detail::thread_root_of_event(e.json());
      if (root && mxc::EventId::parse(*root)) roots.insert(*root);
    }
    for (const auto& root : roots) {
      auto in_thread = own_sync_receipt_event_ids(update.ephemeral.events, user_id, root);
      if (auto it = in_thread.find(root); it != in_thread.end()) {
        receipts[root].insert(it->second.begin(), it->second.end());
      }
      add_stored_receipts(receipts, *room, root);
    }
    std::vector<UnreadMentionMarker> kept;
    for (std::size_t p = 0; p < update.timeline.events.size(); ++p) {
      auto marker = muted_room_unread_mention(room_id, update.timeline.events[p], user_id, levels);
      if (!marker) continue;
      auto main = read_index_for_thread(receipts, std::nullopt, positions);
      auto thread = marker->thread_root_event_id
                        ? read_index_for_thread(receipts, marker->thread_root_event_id, positions)
                        : std::nullopt;
      if ((main && *main >= p) || (thread && *thread >= p)) continue;
      kept.push_back(std::move(*marker));
    }
    if (!kept.empty()) markers_by_room[room_id] = std::move(kept);
  }
  std::vector<std::string> rooms;
  if (markers_by_room.empty()) return rooms;
  ctx.core.read_model()->with([&](store::ReadModel& model) {
    for (const auto& [room_id, markers] : markers_by_room) {
      model.apply_unread_mentions(room_id, markers);
      rooms.push_back(room_id);
    }
  });
  return rooms;
}

std::uint64_t wall_ms(const base::Clock& clock) {
  auto since = clock.wall_now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Thread roots of the room's notifications whose participation the read model does not record;
// none for a one-to-one chat, where every thread reply notifies anyway.
std::set<std::string> unknown_participation_roots(const std::vector<const mxc::Notification*>& list,
                                                  const std::string& room_id,
                                                  const SyncResponseContext& ctx) {
  auto room = sync_detail::known_room(*ctx.client, room_id);
  if (!room || (room->is_direct() && room->active_members() == 2)) return {};
  std::set<std::string> roots;
  for (const auto& entry : thread_notification_entries(list, std::nullopt, nullptr)) {
    roots.insert(entry.thread_root_event_id);
  }
  ctx.core.read_model()->with([&](const store::ReadModel& model) {
    std::erase_if(roots, [&](const std::string& root) {
      return model.thread_participation(room_id, root).has_value();
    });
  });
  return roots;
}

void spawn_room_unread_state_tasks(const NotificationsByRoom& notifications,
                                   const SyncResponseContext& ctx) {
  for (const auto& [room_id, list] : notifications) {
    if (!room_id.starts_with('!') || room_id.find('\0') != std::string::npos) continue;
    auto unknown = unknown_participation_roots(list, room_id, ctx);
    if (unknown.empty()) continue;
    auto supervisor = ctx.task_supervisor;
    supervisor.spawn(refresh_room_unread_state(ctx.client, ctx.core, room_id, std::move(unknown)));
  }
}

}  // namespace

base::Task<void> refresh_room_unread_state(std::shared_ptr<mxc::Client> client, MatrixCore core,
                                           std::string room_id, std::set<std::string> roots) {
  auto room = sync_detail::known_room(*client, room_id);
  if (!room || (room->is_direct() && room->active_members() == 2)) co_return;
  auto load = load_participated_thread_roots(client, room_id, roots);
  auto loaded = co_await std::move(load);
  if (!loaded) {
    base::log::warn(kLog, "failed to resolve participated threads for room unread state",
                    {{"error", loaded.error()}, {"room_id", room_id}});
    co_return;
  }
  bool changed = core.read_model()->with([&](store::ReadModel& model) {
    bool any = false;
    auto& threads = model.participation[room_id];
    for (const auto& root : roots) {
      bool found = loaded->found.contains(root);
      // An incomplete search proves only what it found.
      if (!found && !loaded->complete) continue;
      auto [it, inserted] = threads.try_emplace(root, found);
      if (inserted || it->second != found) {
        it->second = found;
        any = true;
      }
    }
    return any;
  });
  if (!changed) co_return;
  core.event_sink()->rooms_updated({room_id});
  core.event_sink()->threads_updated(room_id);
}

base::Task<std::vector<std::string>> update_unread_state_from_sync(const mxc::SyncResult& result,
                                                                   SyncResponseContext ctx) {
  const auto& response = result.response;
  const auto& notifications = result.changes.notifications;
  std::vector<std::string> changed;
  auto notifications_by_room = by_room(notifications);
  if (!notifications.empty()) changed = count_thread_notifications(notifications_by_room, ctx);
  if (ctx.own_user_id) {
    auto muted = apply_muted_room_unread_mentions(response, ctx, *ctx.own_user_id);
    changed.insert(changed.end(), muted.begin(), muted.end());
    auto read = apply_synced_read_receipts(*ctx.core.read_model(), response, notifications,
                                           *ctx.own_user_id, wall_ms(ctx.core.clock()));
    changed.insert(changed.end(), read.begin(), read.end());
  }
  std::ranges::sort(changed);
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  if (!changed.empty()) {
    auto save = save_unread_files(ctx);
    co_await std::move(save);
  }
  spawn_room_unread_state_tasks(notifications_by_room, ctx);
  co_return changed;
}

base::Task<void> save_unread_files(SyncResponseContext ctx) {
  // Both copies are taken under one lock, so that the files match one state of the model; the
  // files are written on the blocking pool. Only this loop writes them, one response at a time.
  auto [cleared, mentions] = ctx.core.read_model()->with([](store::ReadModel& model) {
    return std::pair{model.cleared_sdk_mention_counts(), model.unread_mention_markers()};
  });
  auto save = [&] {
    if (auto saved = session::save_cleared_sdk_mention_counts(ctx.account_dir, cleared); !saved) {
      base::log::warn(kLog, "failed to persist local unread state",
                      {{"error", saved.error().display()}});
    }
    if (auto saved = session::save_unread_mentions(ctx.account_dir, mentions); !saved) {
      base::log::warn(kLog, "failed to persist unread mention state",
                      {{"error", saved.error().display()}});
    }
  };
  co_await base::blocking(std::move(save));
}

}  // namespace matrix_core
