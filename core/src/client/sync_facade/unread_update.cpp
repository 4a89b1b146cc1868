// The unread bookkeeping of one sync response: thread counts from its notifications, mentions in
// muted rooms, the user's own receipts, and the saving of the account's unread files.
#include <algorithm>

#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "client/sync_facade/room_lookup.hpp"
#include "client/sync_facade/thread_relation.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"
#include "matrix_core/client/sync_facade/sync_facade.hpp"
#include "matrix_core/client/sync_facade/unread_state.hpp"
#include "mxc/base/push_rules.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/results.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/sync.hpp"

namespace matrix_core {
namespace {

constexpr std::string_view kLog = "matrix_core::client::sync_facade";
constexpr std::string_view kClientLog = "matrix_core::client";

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

// The thread notifications of each room; the account state counts each once.
std::map<std::string, std::vector<store::ThreadNotificationCount>> thread_notification_counts(
    const NotificationsByRoom& notifications, const SyncResponseContext& ctx) {
  std::map<std::string, std::vector<store::ThreadNotificationCount>> entries;
  for (const auto& [room_id, list] : notifications) {
    auto levels = levels_of(*ctx.client, room_id);
    auto& counts = entries[room_id];
    for (auto& e :
         thread_notification_entries(list, ctx.own_user_id, levels ? &*levels : nullptr)) {
      counts.push_back(
          store::ThreadNotificationCount{.event_id = std::move(e.event_id),
                                         .thread_root_event_id = std::move(e.thread_root_event_id),
                                         .origin_server_ts = e.origin_server_ts,
                                         .mentions_user = e.mentions_user});
    }
  }
  return entries;
}

void add_stored_receipts(OwnReceiptMap& map, const mxc::RoomInfo& room,
                         const std::optional<std::string>& thread) {
  for (std::string_view type : {"m.read", "m.read.private"}) {
    if (auto r = room.own_receipt(type, thread.value_or(""))) map[thread].insert(r->event_id);
  }
}

// Mentions in rooms the user muted, which the server's counts leave out.
std::map<std::string, std::vector<UnreadMentionMarker>> muted_room_unread_mentions(
    const mxc::SyncResponse& response, const SyncResponseContext& ctx, const std::string& user_id) {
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
  return markers_by_room;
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
                                                  const mxc::RoomInfo& room,
                                                  const SyncResponseContext& ctx) {
  if (room.is_direct() && room.active_members() == 2) return {};
  std::set<std::string> roots;
  for (const auto& entry : thread_notification_entries(list, std::nullopt, nullptr)) {
    roots.insert(entry.thread_root_event_id);
  }
  ctx.core.read_model()->read([&](const store::ReadModel& model) {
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
    auto room = sync_detail::known_room(*ctx.client, room_id);
    if (!room) continue;
    auto unknown = unknown_participation_roots(list, room_id, *room, ctx);
    if (unknown.empty()) continue;
    auto supervisor = ctx.task_supervisor;
    supervisor.spawn(resolve_room_thread_participation(ctx.client, ctx.core, ctx.account_dir,
                                                       std::move(*room), std::move(unknown)));
  }
}

}  // namespace

base::Task<void> resolve_room_thread_participation(std::shared_ptr<mxc::Client> client, MatrixCore core,
                                           std::filesystem::path account_dir, mxc::RoomInfo room,
                                           std::set<std::string> roots) {
  const std::string room_id = room.room_id;
  if (room.is_direct() && room.active_members() == 2) co_return;
  auto load = load_participated_thread_roots(client, room_id, roots);
  auto loaded = co_await std::move(load);
  if (!loaded) {
    base::log::warn(kClientLog, "failed to resolve participated threads for room unread state",
                    {{"error", loaded.error()}, {"room_id", room_id}});
    co_return;
  }
  if (core.read_model()->record_thread_participation(room_id, roots, loaded->found,
                                                     loaded->complete)) {
    // The unread threads are kept with the user's part in them.
    auto save = write_unread_files(core, std::move(account_dir));
    co_await std::move(save);
  }
}

base::Task<std::vector<std::string>> update_unread_state_from_sync(const mxc::SyncResult& result,
                                                                   SyncResponseContext ctx) {
  const auto& response = result.response;
  const auto& notifications = result.changes.notifications;
  store::SyncUnreadUpdate update;
  auto notifications_by_room = by_room(notifications);
  if (!notifications.empty()) {
    update.thread_notifications = thread_notification_counts(notifications_by_room, ctx);
  }
  if (ctx.own_user_id) {
    update.muted_room_mentions = muted_room_unread_mentions(response, ctx, *ctx.own_user_id);
    update.receipts = synced_read_receipt_writes(response, notifications, *ctx.own_user_id,
                                                 wall_ms(ctx.core.clock()));
  }
  // Announced by the response's handling once the sync state is out.
  auto changed = ctx.core.read_model()->apply_sync_unread(std::move(update),
                                                          store::AccountState::Announce::Later);
  if (!changed.empty()) {
    auto save = save_unread_files(ctx);
    co_await std::move(save);
  }
  spawn_room_unread_state_tasks(notifications_by_room, ctx);
  co_return changed;
}

base::Task<void> save_unread_files(SyncResponseContext ctx) {
  auto save = write_unread_files(ctx.core, ctx.account_dir);
  co_await std::move(save);
}

base::Task<void> write_unread_files(MatrixCore core, std::filesystem::path account_dir) {
  // The account state takes both copies and writes them under its writers' lock, so that the files
  // match one state of the model and a later state is never overwritten by an earlier one.
  auto save = base::blocking([model = core.read_model(), dir = std::move(account_dir)] {
    return model->save_unread_files(dir, {.state = true, .mentions = true});
  });
  auto saved = co_await std::move(save);
  if (saved.state && !*saved.state) {
    base::log::warn(kLog, "failed to persist local unread state",
                    {{"error", saved.state->error().display()}});
  }
  if (saved.mentions && !*saved.mentions) {
    base::log::warn(kLog, "failed to persist unread mention state",
                    {{"error", saved.mentions->error().display()}});
  }
}

}  // namespace matrix_core
