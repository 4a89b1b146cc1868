// The timeline snapshot writer: turns the current items of a live timeline (a room's main
// timeline or one thread) into the list the front end shows, writes it into the read model and
// tells the front end. Around it: the local echo bookkeeping of snapshots (contents, send handles
// and retry flags of the messages being sent, keyed by the echo's item id, or "local:" and its
// transaction id when the echo was not found right after sending) and the de-duplication of
// entries that the library may hold twice for a moment. The writer itself and the state it works
// with: "ui_services/event_handlers/snapshot_writer.hpp" (private to the UI services).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/dto/timeline_fwd.hpp"
#include "matrix_core/ui_services/shared_state.hpp"

namespace base {
class Clock;
}  // namespace base
namespace mxc {
class SendHandle;
}  // namespace mxc
namespace mxc::ui {
struct TimelineItem;
using TimelineItemPtr = std::shared_ptr<const TimelineItem>;
}  // namespace mxc::ui
namespace matrix_core {
struct TimelineReaction;
}  // namespace matrix_core

namespace matrix_core::ui_services {

using LocalEchoContents = SharedLocked<std::unordered_map<std::string, base::json::Value>>;
using SendHandles = SharedLocked<std::unordered_map<std::string, mxc::SendHandle>>;
using RetryableTransactions = SharedLocked<std::unordered_map<std::string, bool>>;

// The marker the send-queue recovery puts into the error of a send it holds back for the user.
inline constexpr std::string_view kManualRetryMarker = "tamsi-manual-retry:";

// The id under which a message whose echo was not found right after sending is kept.
std::string fallback_local_echo_item_id(const mxc::SendHandle& handle);

// Newest first: the unique id of the local echo carrying this handle's transaction.
std::optional<std::string> find_local_echo_item_id_in_items(
    const std::vector<mxc::ui::TimelineItemPtr>& items, const mxc::SendHandle& handle);
// The id a send answers with: the unique id of its local echo, looked for in up to five reads
// of `read_items` with a 20 ms wait after each read that finds nothing; the fallback id when the
// echo never shows (an item that is no longer a local echo does not count).
base::Task<std::string> find_local_echo_item_id_after_send(
    std::function<std::shared_ptr<const std::vector<mxc::ui::TimelineItemPtr>>()> read_items,
    const mxc::SendHandle& handle, base::Clock& clock);
// Newest first: the unique id of the remote event a send's transaction became, once the server's
// copy has taken the echo's place. Nothing for an empty transaction id.
std::optional<std::string> find_sent_item_id_in_items(
    const std::vector<mxc::ui::TimelineItemPtr>& items, std::string_view transaction_id);
// Forgets the contents of echoes no longer in the list (nothing when the list holds no echo).
void prune_local_echo_content(const LocalEchoContents& contents,
                              const std::vector<mxc::ui::TimelineItemPtr>& items);
// The retry flags of this snapshot; records the handles and flags of retryable echoes.
std::unordered_map<std::string, bool> update_retryable_timeline_items(
    const SendHandles& handles, const RetryableTransactions& retryable,
    const std::vector<mxc::ui::TimelineItemPtr>& items);

// Hides the eyes reactions of the given users; reactions left with no sender go.
void remove_agent_acknowledgement_reactions(std::vector<TimelineReaction>& reactions,
                                            const std::unordered_set<std::string>& users);

template <class T>
struct SnapshotEntry {
  T item;
  std::string item_id;
  std::optional<std::string> event_id;
  std::optional<std::string> transaction_id;
  bool is_local = false;
};

// Removes doubles by item id, then transaction id, then event id: a remote copy always wins over
// a local one; otherwise the later copy wins by item and transaction id and the earlier by event
// id. Survivors keep the position of their group's first entry. Each removal is logged.
std::vector<TimelineItemDto> deduplicate_snapshot_entries(
    std::string_view room_id, std::vector<SnapshotEntry<TimelineItemDto>> entries);

}  // namespace matrix_core::ui_services
