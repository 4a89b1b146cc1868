// The fields a thread root takes over from its live copy (see latest_fields.hpp), in a file of
// their own: each assignment generates the nested record's copy, which would otherwise be
// compiled into the timeline writer's file.
#include "read_model/latest_fields.hpp"

namespace matrix_core::store {

void copy_live_root_fields(const TimelineMessage& live, TimelineMessage& root) {
  root.body = live.body;
  root.formatted_body = live.formatted_body;
  root.markdown = live.markdown;
  root.edited = live.edited;
  root.mentions = live.mentions;
  root.content = live.content;
  root.forward_bundle = live.forward_bundle;
  root.reply_summary = live.reply_summary;
  root.file_reference = live.file_reference;
  root.task_reference = live.task_reference;
  root.diff = live.diff;
  root.tool_call = live.tool_call;
  root.schedule_relay_display = live.schedule_relay_display;
  root.reasoning = live.reasoning;
  root.process_sse = live.process_sse;
  root.ask_user = live.ask_user;
  root.ask_user_answer = live.ask_user_answer;
  root.card = live.card;
  root.card_receipt = live.card_receipt;
  root.reactions = live.reactions;
  root.send_state = live.send_state;
  root.schedule_relay_claim = live.schedule_relay_claim;
}

}  // namespace matrix_core::store
