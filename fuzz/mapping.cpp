// Feeds arbitrary event JSON through the timeline mapping: the input is one event or an array of
// events (as a homeserver sends them); they go into the client library's timeline model, every
// item it shows is mapped twice (the bytes must be equal), and the event readers, previews and
// thread summaries run on each event; the mapped items are written into a read model as a main
// and a thread timeline and read back. Nothing may crash, hang or leak.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/mention_preview/mention_preview.hpp"
#include "matrix_core/message_forwarding/forwarding.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "mxc/ui/timeline_state.hpp"

using base::json::Value;
namespace mapping = matrix_core::mapping;

// libFuzzer calls this repeatedly in one process, so all the state built here is local. The bytes
// have no terminator, hence the view with an explicit size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // These two take plain text, so they run before the parse and also see input that is not JSON.
  matrix_core::mention_preview::strip_leading_thread_topic_prefix(text);
  matrix_core::mention_preview::render_matrix_mentions_for_preview(text);
  auto parsed = base::json::parse(text, {.max_depth = 64});
  if (!parsed) return 0;
  std::vector<Value> raw;
  // A single value is treated as an array of one, so the rest of the function handles only a list.
  // An empty array leaves `raw` empty and ends the run below, before `front()` and `back()` are
  // used.
  if (parsed->as_array()) {
    for (const Value& v : *parsed->as_array()) raw.push_back(v);
  } else {
    raw.push_back(*parsed);
  }
  // Bounds the work per input: of 100 values the first 64 stay, and `raw.back()` is then the 64th.
  if (raw.size() > 64) raw.resize(64);
  // The local echo and its content come from the first and the last value.
  if (raw.empty()) return 0;

  auto policy = matrix_core::trust::SenderTrustPolicy::from_config("example.org",
                                                                   matrix_core::RawTamsiConfig{});
  std::vector<mxc::Event> events;
  for (const Value& v : raw) {
    // Only objects become events, but the other values stay in `raw`, so the readers further down
    // also meet numbers, strings and nulls.
    if (v.is_object()) events.emplace_back(v);
  }
  mxc::ui::TimelineState state(mxc::ui::TimelineFocus::live(), "@me:example.org");
  state.push_back_events(events);
  mxc::ui::LocalEcho echo;
  echo.transaction_id = "txn";
  echo.event_type = "m.room.message";
  echo.content = raw.front();
  state.add_local_echo(std::move(echo));
  // The pending diffs are discarded, since the loop below reads the items themselves.
  state.take_diffs();

  // Uses the same transaction id as the echo, so the mapping can find local content for it. For an
  // input [A, B, C] the echo carries A while this map offers C; with a single value both are the
  // same.
  mapping::LocalContentMap local{{"txn", raw.back()}};
  mapping::RetryableMap retryable{{"e0", true}};
  // The context holds pointers to `local`, `retryable` and `policy`, which must outlive its use.
  mapping::MappingContext ctx{"!room:example.org", "@me:example.org", &local, &retryable, &policy};
  std::vector<matrix_core::TimelineItemDto> mapped;
  for (const auto& item : state.items()) {
    auto first = mapping::timeline_item_to_dto_with_local_content(ctx, *item);
    auto second = mapping::timeline_item_to_dto_with_local_content(ctx, *item);
    // Presence is compared first, so that the next line dereferences `second` only when it holds a
    // value. A mismatch aborts, which is how the fuzzer learns of it.
    if (first.has_value() != second.has_value()) std::abort();
    if (first && base::json::to_json(*first) != base::json::to_json(*second)) std::abort();
    // Moved only after the comparison, which still needs the item intact.
    if (first) mapped.push_back(std::move(*first));
  }

  matrix_core::store::ReadModel model;
  model.set_own_user_id("@me:example.org");
  matrix_core::RoomSummary room;
  room.room_id = "!room:example.org";
  room.membership = "join";
  model.set_rooms({room});
  std::vector<matrix_core::TimelineMessage> messages;
  for (const auto& item : mapped) {
    if (const auto* m = std::get_if<matrix_core::timeline_item::Message>(&item)) {
      messages.push_back(m->message);
    }
  }
  // With no message mapped, a fixed id stands in so that the thread calls still run; otherwise the
  // first message is both the root and part of the thread's list.
  std::string root = messages.empty() ? "$root" : messages.front().event_id;
  // The second pass writes the same data over the first, so replacing existing contents is
  // exercised as well as filling an empty model.
  for (int pass = 0; pass < 2; ++pass) {
    model.set_timeline_items("!room:example.org", mapped);
    model.set_thread_timeline("!room:example.org", root, messages);
    model.set_thread_roots("!room:example.org", messages);
  }
  (void)base::json::to_json(model.get_timeline_snapshot("!room:example.org", 50));
  (void)base::json::to_json(model.get_thread_timeline_snapshot("!room:example.org", root, 50));
  (void)base::json::to_json(model.list_rooms());
  (void)model.latest_timeline_event_id(matrix_core::store::TimelineKey::main("!room:example.org"));

  // Results are ignored here: these calls are only required to return for a value of any shape,
  // including one without `content`.
  for (const Value& e : raw) {
    if (const Value* content = e.find("content")) {
      mapping::preview_text_from_content(*content);
      (void)matrix_core::message_forwarding::sanitize_forward_content(*content, true);
    }
    mapping::room_latest_preview_from_event(e, policy);
    mapping::thread_summary::thread_stage_conclusion(e);
    mapping::thread_summary::agent_turn_status(e);
    mapping::thread_summary::initial_human_sender(e);
    mapping::thread_summary::thread_root_event_to_summary("!room:example.org", e, "@me:example.org",
                                                          policy);
  }
  // The first value plays the event in question and the whole list the timeline around it, so the
  // event also occurs in its own surroundings.
  mapping::reply_summary_from_timeline_event(raw.front(), raw, policy);
  if (auto summary = mapping::thread_summary::timeline_events_to_thread_summary(
          "!room:example.org", raw.front(), raw, 3, "@me:example.org", policy)) {
    // Both backfills change the same summary in place, so the second works on what the first left;
    // without a summary neither runs.
    mapping::thread_summary::backfill_thread_first_reply(*summary, raw, "@me:example.org", policy);
    mapping::thread_summary::backfill_thread_latest_preview(*summary, raw, "@me:example.org",
                                                            policy);
  }
  (void)matrix_core::message_forwarding::latest_message_content(raw.front(), raw);
  return 0;
}
