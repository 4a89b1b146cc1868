// The send-queue recovery stream. The library itself retries, without end, a send that met a
// server that is away, failing (5xx) or asking to slow down (429); what reaches this stream as
// recoverable is what else gave up after a few attempts. Such a send is parked and its room's
// queue enabled again: parked for the user's manual retry, or, when it failed only because the
// homeserver could not be reached or answered with a passing failure (or the disk was full),
// parked as resumable: the next sync the homeserver answers sends it again by itself.
#include "base/log/log.hpp"
#include "base/runtime/broadcast.hpp"
#include "matrix_core/ui_services/timeline_snapshot.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/types/ids.hpp"

namespace matrix_core::ui_services {
namespace {

constexpr std::string_view kLog = "matrix_core::ui_services";

}  // namespace

bool send_failure_passes_by_itself(const mxc::Error& error) {
  for (const mxc::Error* level = &error; level != nullptr; level = level->cause.get()) {
    switch (level->kind) {
      case mxc::ErrorKind::Transport:
        if (level->transport == mxc::TransportKind::Timeout ||
            level->transport == mxc::TransportKind::Connect ||
            level->transport == mxc::TransportKind::Other) {
          return true;
        }
        break;
      case mxc::ErrorKind::Http:
        if (level->status >= 500 || level->status == 429) return true;
        break;
      case mxc::ErrorKind::Store:
      case mxc::ErrorKind::StoreFull:
        return true;
      default:
        break;
    }
  }
  return false;
}

base::Task<void> resume_send_queue(std::shared_ptr<mxc::Client> client) {
  if (!client->send_queue().has_resumable()) co_return;
  auto resume = client->send_queue().resume_parked();
  auto resumed = co_await std::move(resume);
  if (!resumed) {
    std::string error = resumed.error().full_message();
    base::log::warn(kLog, "failed to resume messages held back while the homeserver was away",
                    {{"error", std::string_view(error)}});
    co_return;
  }
  if (*resumed > 0) {
    base::log::info(kLog, "resumed messages held back while the homeserver was away",
                    {{"messages", static_cast<std::uint64_t>(*resumed)}});
  }
}

void UiServices::spawn_send_queue_recovery_stream() const {
  // Subscribed before the spawn, so that a failure before the task's first run is still seen.
  auto updates = client->send_queue().subscribe();
  auto body = [](base::broadcast::Receiver<mxc::SendQueueUpdate> updates,
                 std::shared_ptr<mxc::Client> client) -> base::Task<void> {
    for (;;) {
      auto next = updates.recv();
      auto update = co_await std::move(next);
      if (!update) {
        if (std::holds_alternative<base::broadcast::Closed>(update.error())) co_return;
        auto skipped = std::get<base::broadcast::Lagged>(update.error()).skipped;
        base::log::warn(kLog,
                        "send queue recovery stream lagged; resuming disabled queues as a fallback",
                        {{"skipped", static_cast<std::uint64_t>(skipped)}});
        client->send_queue().set_enabled(true);
        continue;
      }
      const auto* failed = std::get_if<mxc::SendErrorUpdate>(&update->update);
      if (!failed) continue;
      // A room this device does not hold yet (made on the homeserver while the disk was full,
      // say) is resumed as any other: left out, its message would wait for good.
      auto room = mxc::RoomId::parse(update->room_id);
      if (!room) {
        base::log::warn(kLog, "failed to resume send queue for unknown room",
                        {{"room_id", std::string_view(update->room_id)}});
        continue;
      }
      if (failed->recoverable) {
        // The marker keeps the parked echo offered for a manual retry.
        auto park = client->send_queue().park(
            *room, failed->transaction_id,
            std::string(kManualRetryMarker) + failed->error.full_message(),
            send_failure_passes_by_itself(failed->error));
        auto parked = co_await std::move(park);
        if (!parked) {
          std::string storage_error = parked.error().full_message();
          base::log::warn(kLog, "failed to park recoverable send error; falling back to SDK retry",
                          {{"room_id", std::string_view(update->room_id)},
                           {"transaction_id", std::string_view(failed->transaction_id)},
                           {"storage_error", std::string_view(storage_error)}});
        }
      }
      // The room's queue runs on for the messages behind the failed one, whatever the failure.
      client->send_queue().set_room_enabled(*room, true);
    }
  };
  task_supervisor.spawn(body(std::move(updates), client));
}

}  // namespace matrix_core::ui_services
