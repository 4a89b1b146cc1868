// The snapshot writers' copy of what they need of an account's UiServices. It is taken here, where
// UiServices is known, so that the writers below it never see the type that owns them.

#include "matrix_core/ui_services/ui_services.hpp"
#include "ui_services/event_handlers/snapshot_writer.hpp"

namespace matrix_core::ui_services {

SnapshotWriterState SnapshotWriterState::of(const UiServices& s) {
  return SnapshotWriterState{
      .read_model = s.read_model,
      .event_sink = s.event_sink,
      .client = s.client,
      .local_echo_contents = s.local_echo_contents,
      .send_handles = s.send_handles,
      .local_echo_flags = s.local_echo_flags,
      .snapshot_generations = s.snapshot_generations,
      .snapshot_generation_counter = s.snapshot_generation_counter,
      .snapshot_write_locks = s.snapshot_write_locks,
      .lost_event_ids = s.lost_event_ids,
      .main_gap_recoveries = s.main_gap_recoveries,
      .pagination_states = s.pagination_states,
      .sender_trust_policy = s.sender_trust_policy,
      .media_store = s.media_store,
      .sender_profiles = s.sender_profiles,
      .reply_summaries = s.reply_summaries,
      .thread_preview_backfills = s.thread_preview_backfills,
      .task_supervisor = s.task_supervisor,
      .schedule_relay = s.schedule_relay,
  };
}

}  // namespace matrix_core::ui_services
