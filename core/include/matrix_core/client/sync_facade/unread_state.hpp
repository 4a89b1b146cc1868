// The local unread state a sync response changes: mention rules on raw events, the user's own read
// receipts, the unread counts per thread from the response's notifications, mentions in muted
// rooms, and the saving of the account's unread files. All readers are lenient: content of an
// unexpected shape yields no mention, no receipt, no entry, and costs only its event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "mxc/base/room_info.hpp"

namespace mxc {
class Client;
class Event;
class PowerLevels;
struct Notification;
struct SyncResponse;
struct SyncResult;
}  // namespace mxc

namespace matrix_core::store {
struct ReceiptWrite;
}  // namespace matrix_core::store

namespace matrix_core {

struct SyncResponseContext;

// Mentions, on the raw event (its content's m.mentions).
bool event_mentions_user(const base::json::Value& event, std::string_view user_id);
// A personal or a room mention, without looking at the sender's power level.
bool event_mentions_user_or_room(const base::json::Value& event, std::string_view user_id);
// A room mention that the sender may make: a valid user id whose level reaches the room's
// notifications.room level (or a privileged creator).
bool room_mention_permitted(std::string_view sender, const mxc::PowerLevels& levels);
// A personal mention, or a room mention the sender may make.
bool event_mentions_user_with_levels(const base::json::Value& event, std::string_view user_id,
                                     const mxc::PowerLevels& levels);
// The marker an m.room.message or m.room.encrypted event of a muted room produces.
std::optional<UnreadMentionMarker> muted_room_unread_mention(const std::string& room_id,
                                                             const mxc::Event& event,
                                                             std::string_view user_id,
                                                             const mxc::PowerLevels& levels);

struct ThreadNotification {
  std::optional<std::uint64_t> origin_server_ts;
  std::string thread_root_event_id;
  std::string event_id;
  bool mentions_user = false;
};

// The notifications of one room that lie in threads, in order. With a user id, whether each
// mentions the user; a room mention counts only when `levels` let its sender make one.
std::vector<ThreadNotification> thread_notification_entries(
    const std::vector<const mxc::Notification*>& notifications,
    const std::optional<std::string>& user_id, const mxc::PowerLevels* levels);

// Thread root (none: unthreaded) -> event ids the user's own m.read / m.read.private receipts name.
using OwnReceiptMap = std::map<std::optional<std::string>, std::set<std::string>>;
OwnReceiptMap own_sync_receipt_event_ids(const std::vector<mxc::Event>& ephemeral,
                                         std::string_view user_id,
                                         const std::optional<std::string>& thread_root);
std::optional<std::size_t> read_index_for_thread(
    const OwnReceiptMap& receipts, const std::optional<std::string>& thread_root,
    const std::map<std::string, std::size_t>& positions);
// What the user's own receipts in the response do to thread unread state and main-timeline
// mention markers, in room order.
std::vector<store::ReceiptWrite> synced_read_receipt_writes(
    const mxc::SyncResponse& response, const std::vector<mxc::Notification>& notifications,
    std::string_view user_id, std::uint64_t now_ms);
// Applies them to the account state; the rooms whose state changed, sorted.
std::vector<std::string> apply_synced_read_receipts(
    store::AccountState& read_model, const mxc::SyncResponse& response,
    const std::vector<mxc::Notification>& notifications, std::string_view user_id,
    std::uint64_t now_ms);

// Unread bookkeeping of one response; the changed rooms, sorted and unique. Saves the account's
// unread files when anything changed.
// Then starts a room unread-state task for each room with thread notifications whose
// participation the read model does not know.
base::Task<std::vector<std::string>> update_unread_state_from_sync(const mxc::SyncResult& result,
                                                                   SyncResponseContext ctx);
// Writes the account's unread files from one state of the read model.
base::Task<void> save_unread_files(SyncResponseContext ctx);
base::Task<void> write_unread_files(MatrixCore core, std::filesystem::path account_dir);

// Resolves the user's participation in these threads of the room (as the client held it when
// the task was started) into the read model, and tells the sink about the room and saves the
// account's unread files when that changed anything.
base::Task<void> resolve_room_thread_participation(std::shared_ptr<mxc::Client> client,
                                                   MatrixCore core,
                                                   std::filesystem::path account_dir,
                                                   mxc::RoomInfo room,
                                                   std::set<std::string> roots);

}  // namespace matrix_core
