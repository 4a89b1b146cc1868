/*
 * Acts on messages that are already in a timeline: redacts a sent one, removes one that failed to
 * send, or retries it. Each action first takes the client lock together with the account's
 * services and the parsed room id, and holds them in one slot until it returns, so the awaits in
 * between run under that lock. Removing and retrying also update the shared maps of send handles
 * and local echo flags, keyed by timeline item id, and then enable the room's send queue.
 */
#include <utility>

#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"

namespace matrix_core::client {
namespace {

// The label tells the caller which argument was bad, as in "thread root event id: " followed by
// the parser's reason.
CoreResult<mxc::EventId> parsed_event_id(std::string_view text, std::string_view label) {
  auto parsed = mxc::EventId::parse(text);
  if (!parsed) {
    return std::unexpected(CoreError::invalid_argument(std::string(label) + ": " +
                                                       std::string(mxc::text(parsed.error()))));
  }
  return std::move(*parsed);
}

CoreResult<mxc::RoomId> known_room_id(const ui_services::UiServices& services,
                                      std::string_view room_id) {
  // The services must know the room before its id is parsed. Either failure comes back as an
  // error, the second one as room not found.
  auto room = services.room(room_id);
  if (!room) return std::unexpected(std::move(room.error()));
  auto parsed = mxc::RoomId::parse(room_id);
  if (!parsed) return std::unexpected(CoreError::room_not_found(std::string(room_id)));
  return std::move(*parsed);
}

// The timeline item with this unique id.
std::shared_ptr<const mxc::ui::TimelineItem> find_item(const mxc::ui::Timeline& timeline,
                                                       std::string_view item_id) {
  for (const auto& item : *timeline.items()) {
    if (item && item->unique_id == item_id) return item;
  }
  return nullptr;
}

// The client lock with the account's UI services and the room the action is on.
struct ActionSlot {
  // Members are destroyed in reverse order, so the lock, being first, is released last, after the
  // room id and the reference to the services are gone.
  MatrixCore::InnerGuard inner;
  std::shared_ptr<ui_services::UiServices> services;
  mxc::RoomId room;
};

base::Task<CoreResult<ActionSlot>> lock_for_action(MatrixCore core, std::string room_id) {
  auto inner = co_await core.lock_inner();
  std::shared_ptr<ui_services::UiServices> services = inner->ui_services;
  if (!services) co_return std::unexpected(CoreError::not_logged_in());
  auto room = known_room_id(*services, room_id);
  if (!room) co_return std::unexpected(std::move(room.error()));
  co_return ActionSlot{
      .inner = std::move(inner), .services = std::move(services), .room = std::move(*room)};
}

// Both maps use the item id as key and are cleared together, so no handle or flag is left for an
// item that is gone. Erasing an absent key does nothing.
void forget_local_echo(const ui_services::UiServices& services, const std::string& item_id) {
  services.send_handles->with(
      [&](std::unordered_map<std::string, mxc::SendHandle>& m) { m.erase(item_id); });
  services.local_echo_flags->with(
      [&](std::unordered_map<std::string, bool>& m) { m.erase(item_id); });
}

}  // namespace

base::Task<CoreResult<void>> redact_timeline_message(MatrixCore core, std::string room_id,
                                                     std::string event_id) {
  auto lock = lock_for_action(std::move(core), room_id);
  auto slot = co_await std::move(lock);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto& services = *slot->services;
  const mxc::RoomId& room = slot->room;
  // The event id is parsed only after the lock and the room lookup, so an unknown room is reported
  // before a malformed event id.
  auto event = parsed_event_id(event_id, "event id");
  if (!event) co_return std::unexpected(std::move(event.error()));
  auto redact = services.client->redact(room, std::move(*event));
  auto redacted = co_await std::move(redact);
  if (!redacted) co_return std::unexpected(from_mxc("redact timeline message", redacted.error()));
  co_return CoreResult<void>();
}

base::Task<CoreResult<void>> delete_failed_timeline_message(
    MatrixCore core, std::string room_id, std::optional<std::string> thread_root_event_id,
    std::string item_id) {
  auto lock = lock_for_action(std::move(core), room_id);
  auto slot = co_await std::move(lock);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto& services = *slot->services;
  const mxc::RoomId& room = slot->room;
  std::shared_ptr<mxc::ui::Timeline> timeline;
  // The timeline is only looked up here, not opened. A thread is found by room and root id
  // together, the main timeline by room id alone.
  if (thread_root_event_id) {
    auto root = parsed_event_id(*thread_root_event_id, "thread root event id");
    if (!root) co_return std::unexpected(std::move(root.error()));
    auto it = services.thread_timelines.find({room_id, *thread_root_event_id});
    if (it != services.thread_timelines.end()) timeline = it->second;
  } else if (auto it = services.timelines.find(room_id); it != services.timelines.end()) {
    timeline = it->second;
  }
  if (!timeline) {
    co_return std::unexpected(CoreError::invalid_argument("message timeline was not found"));
  }
  auto item = find_item(*timeline, item_id);
  // This pointer looks into the item, whose shared pointer stays in this frame and keeps it valid
  // across the abort below.
  const auto* event = item ? item->as_event() : nullptr;
  if (!event) co_return std::unexpected(CoreError::invalid_argument("message item was not found"));
  // An item with a known event id has already been sent and belongs to redact_timeline_message.
  if (event->known_event_id()) {
    co_return std::unexpected(CoreError::invalid_argument("message is not a failed local echo"));
  }
  if (!event->send_handle) {
    co_return std::unexpected(
        CoreError::matrix("delete failed timeline message: the local echo has no send handle"));
  }
  auto abort = event->send_handle->abort();
  auto aborted = co_await std::move(abort);
  if (!aborted) {
    co_return std::unexpected(from_mxc("delete failed timeline message", aborted.error()));
  }
  // False means that the queue could not withdraw the message. The item is then looked up afresh,
  // because the earlier one was read before the abort and had no event id. If the new one has an
  // id, the event is redacted; otherwise the call fails and the local records stay.
  if (!*aborted) {
    // Too late to take back: once the homeserver has the event, it goes for everybody.
    auto now = find_item(*timeline, item_id);
    const auto* sent = now ? now->as_event() : nullptr;
    auto sent_id = sent ? sent->known_event_id() : std::nullopt;
    if (!sent_id) {
      co_return std::unexpected(CoreError::matrix(
          "delete failed timeline message: the message is being sent and cannot be removed"));
    }
    auto event_id = parsed_event_id(*sent_id, "event id");
    if (!event_id) co_return std::unexpected(std::move(event_id.error()));
    auto redact = services.client->redact(room, std::move(*event_id));
    auto redacted = co_await std::move(redact);
    if (!redacted) {
      co_return std::unexpected(from_mxc("delete failed timeline message", redacted.error()));
    }
  }
  // Reached after a successful abort or a successful redaction, so the records are kept whenever
  // the removal failed.
  forget_local_echo(services, item_id);
  services.client->send_queue().set_room_enabled(room, true);
  co_return CoreResult<void>();
}

base::Task<CoreResult<void>> retry_timeline_message(MatrixCore core, std::string room_id,
                                                    std::string item_id) {
  auto lock = lock_for_action(std::move(core), room_id);
  auto slot = co_await std::move(lock);
  if (!slot) co_return std::unexpected(std::move(slot.error()));
  auto& services = *slot->services;
  const mxc::RoomId& room = slot->room;
  // The handle is copied out of the map, so the map is not in use while the retry is awaited.
  auto handle = services.send_handles->with(
      [&](const std::unordered_map<std::string, mxc::SendHandle>& m) -> std::optional<mxc::SendHandle> {
        auto it = m.find(item_id);
        if (it == m.end()) return std::nullopt;
        return it->second;
      });
  // The room is compared as well, so an item id from another room cannot be retried through this
  // one.
  if (!handle || handle->room_id() != room.str()) {
    co_return std::unexpected(CoreError::invalid_argument("message is not retryable"));
  }
  auto retry = handle->retry();
  auto retried = co_await std::move(retry);
  if (!retried) co_return std::unexpected(from_mxc("retry send", retried.error()));
  // Only the flag is cleared, and only after the retry was accepted. The handle stays in the map,
  // unlike after a deletion, so the same item can be retried again.
  services.local_echo_flags->with(
      [&](std::unordered_map<std::string, bool>& m) { m.erase(item_id); });
  services.client->send_queue().set_room_enabled(room, true);
  co_return CoreResult<void>();
}

}  // namespace matrix_core::client
