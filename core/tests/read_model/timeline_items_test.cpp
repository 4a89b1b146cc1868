// Item-level steps: previews of messages and of replied-to messages, merges by identity and the
// preparation of a focused timeline.
#include "matrix_core/read_model/timeline_items.hpp"

#include <gtest/gtest.h>

#include "base/json/codec.hpp"
#include "builders.hpp"

namespace matrix_core::store {
namespace {

using testing::item;
using testing::message;

// Comparing the JSON text checks the kind, the field names and the values in one step, and a
// failure prints both sides readably.
std::string json(const std::optional<MessagePreview>& p) {
  return base::json::to_json(p);
}

// The event type is left as the builder made it. The encrypted and sticker rows set it afterwards,
// as content and msgtype alone do not tell them apart.
TimelineMessage with_content(TimelineMessageContent content, std::optional<std::string> msgtype,
                             std::string body = "body") {
  auto m = message("$m", 1, std::move(body));
  m.content = std::move(content);
  m.msgtype = std::move(msgtype);
  return m;
}

// The action is fixed and only the state varies, so the rows for minutes differ in nothing but
// this string.
ServiceNotificationDto minutes(std::string state) {
  ServiceNotificationDto n;
  n.meeting_action = ServiceNotificationMeetingActionDto{"minutes", "m1", std::move(state), {}, {}};
  return n;
}

// The order of the checks matters as much as the kinds, since some messages fit more than one: a
// message with a process is a process whatever its content, and unsupported content is looked at
// by its event type first.
TEST(MessagePreviewTest, ByContentKind) {
  content::File named;
  // An empty name is not the same as no name. This one is kept as "", while a file without a name
  // takes its body, "a.txt", and gets null when that body is blank.
  named.media.filename = "";
  auto encrypted = with_content(content::Unsupported{"x"}, std::nullopt);
  encrypted.event_type = "m.room.encrypted";
  auto sticker = with_content(content::Unsupported{"x"}, std::nullopt);
  sticker.event_type = "m.sticker";
  auto process = message("$p", 1);
  process.process_sse = TimelineProcessSse{};
  // Only the mention is rendered: "[@Bob](@bob:x)" becomes "@Bob", while the marks for bold and
  // code stay in the preview.
  auto markdown = with_content(content::Text{}, "m.text", "**bold** [@Bob](@bob:x) `code`");
  markdown.markdown = true;
  auto html = with_content(content::Text{}, "m.text", "**typed** source");
  // The formatted text must not reach the preview, which keeps the stars as they were typed.
  html.formatted_body = "<strong>typed</strong> source";
  struct Row {
    const char* name;
    TimelineMessage m;
    const char* want;
  };
  // The states of the minutes are matched letter for letter. "completed" gives the ready preview,
  // and "Completed" falls through to plain text with the same body.
  const std::vector<Row> rows = {
      {"text renders mentions", with_content(content::Text{}, "m.text", "hi @bob:x"),
       R"({"kind":"text","body":"hi @bob:x"})"},
      {"markdown is its body with mentions rendered", markdown,
       R"({"kind":"text","body":"**bold** @Bob `code`"})"},
      {"a formatted message is its body", html, R"({"kind":"text","body":"**typed** source"})"},
      {"image", with_content(content::Image{}, "m.image"),
       R"({"kind":"media","msgtype":"m.image","filename":null})"},
      {"file with an empty name keeps it", with_content(named, "m.file", "report.pdf"),
       R"({"kind":"media","msgtype":"m.file","filename":""})"},
      {"file without a name takes the body", with_content(content::File{}, "m.file", "a.txt"),
       R"({"kind":"media","msgtype":"m.file","filename":"a.txt"})"},
      {"file with a blank body has no name", with_content(content::File{}, "m.file", "   "),
       R"({"kind":"media","msgtype":"m.file","filename":null})"},
      {"redacted", with_content(content::Redacted{}, std::nullopt), R"({"kind":"redacted"})"},
      {"encrypted", encrypted, R"({"kind":"encrypted"})"},
      {"sticker", sticker, R"({"kind":"media","msgtype":"m.sticker","filename":null})"},
      {"unsupported", with_content(content::Unsupported{"x"}, "m.audio"),
       R"({"kind":"unsupported","msgtype":"m.audio"})"},
      {"minutes ready", with_content(minutes("completed"), "m.notice", "Minutes"),
       R"({"kind":"meetingMinutesReady","body":"Minutes"})"},
      {"minutes failed", with_content(minutes("failed"), "m.notice", "Minutes"),
       R"({"kind":"meetingMinutesFailed","body":"Minutes"})"},
      {"no transcript", with_content(minutes("no_transcript"), "m.notice", "Minutes"),
       R"({"kind":"meetingMinutesNoTranscript","body":"Minutes"})"},
      {"states compare exactly", with_content(minutes("Completed"), "m.notice", "Minutes"),
       R"({"kind":"text","body":"Minutes"})"},
      {"an agent's process", process, R"({"kind":"process"})"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(json(message_preview(row.m)), row.want) << row.name;
  }
}

// The JSON form serves as the yardstick for same_record: each case changes one kind of field, and
// both must agree on whether the records differ. A kind of field that the comparison skipped would
// show up as a disagreement.
TEST(SameRecordTest, AgreesWithTheRecordsJsonForEveryKindOfField) {
  RoomSummary base = testing::room("!a:x", 5);
  base.name = "Plans";
  // The list, the workspace and the preview have to be filled in, because cases below reach into
  // the first member, through the optional workspace and into the Media record.
  base.avatar_members = {
      RoomAvatarMember{.user_id = "@b:x", .display_name = "B", .avatar_url = {}}};
  RoomWorkspace workspace;
  workspace.id = "w1";
  workspace.name = "One";
  base.workspaces = {workspace};
  base.workspace = base.workspaces.front();
  base.latest_preview = preview::Media{.msgtype = "m.image", .filename = "a.png"};
  struct Case {
    const char* name;
    void (*change)(RoomSummary&);
  };
  const Case cases[] = {
      {"nothing", [](RoomSummary&) {}},
      {"a string", [](RoomSummary& s) { s.room_id = "!b:x"; }},
      {"an optional emptied", [](RoomSummary& s) { s.name.reset(); }},
      {"an optional's text", [](RoomSummary& s) { s.name = "Plan"; }},
      {"a flag", [](RoomSummary& s) { s.is_muted = !s.is_muted; }},
      {"a count", [](RoomSummary& s) { ++s.unread_count; }},
      {"an enumeration", [](RoomSummary& s) { s.latest_send_state = MessageSendState::Failed; }},
      {"a list's length", [](RoomSummary& s) { s.avatar_members.emplace_back(); }},
      {"a field of a listed record",
       [](RoomSummary& s) { s.avatar_members[0].avatar_url = "mxc://x/y"; }},
      {"a field of an optional record", [](RoomSummary& s) { s.workspace->description = "d"; }},
      {"the variant's kind",
       [](RoomSummary& s) { s.latest_preview = preview::Unsupported{"m.image"}; }},
      {"a field of the variant's record",
       [](RoomSummary& s) { std::get<preview::Media>(*s.latest_preview).filename.reset(); }},
      {"a variant kind without fields",
       [](RoomSummary& s) { s.latest_preview = preview::Redacted{}; }},
  };
  for (const auto& c : cases) {
    // Each change works on a fresh copy, so the base stays the same for all the cases and the
    // changes do not add up.
    RoomSummary changed = base;
    c.change(changed);
    EXPECT_EQ(same_record(base, changed), base::json::to_json(base) == base::json::to_json(changed))
        << c.name;
    // Agreement alone would also hold if both sides missed a change. This check demands that only
    // the case named "nothing" leaves the record the same.
    EXPECT_EQ(same_record(base, changed), std::string_view(c.name) == "nothing") << c.name;
  }
}

// The two replies come before their target in the input, so the summaries can be filled only by
// looking through the whole list. The result is read at 1 and 2 because the items come out by
// time: the target at 1, the reply at 2 and the stray at 3.
TEST(ReplySummaryFillTest, TakesTheRepliedToMessagesSenderBodyAndPreview) {
  auto encrypted = with_content(content::Unsupported{"x"}, std::nullopt, "secret");
  encrypted.event_id = "$target";
  encrypted.event_type = "m.room.encrypted";
  encrypted.sender = "@s:x";
  encrypted.sender_display_name = "S";
  auto reply = message("$reply", 2);
  reply.reply_summary = TimelineReplySummary{"$target"};
  auto stray = message("$stray", 3);
  stray.reply_summary = TimelineReplySummary{"$missing"};

  std::vector<TimelineItemDto> items = {item(reply), item(stray), item(encrypted)};
  auto prepared = prepare_timeline_items(std::move(items));
  auto filled = std::get<timeline_item::Message>(prepared[1]).message.reply_summary;
  EXPECT_EQ(filled->sender, "@s:x");
  EXPECT_EQ(filled->sender_display_name, "S");
  EXPECT_EQ(filled->body, "secret");
  // The same kind of event has the preview "encrypted" when it is shown as a message itself. Here
  // the body is still copied, while the preview takes the msgtype "m.other".
  EXPECT_EQ(json(filled->preview), R"({"kind":"unsupported","msgtype":"m.other"})")
      << "as a reply target an encrypted event is unsupported";
  auto untouched = std::get<timeline_item::Message>(prepared[2]).message.reply_summary;
  EXPECT_FALSE(untouched->body) << "a target outside the list leaves the summary as it is";
}

TEST(MergeTest, ATransactionIdAloneIdentifiesAMessageAndStateEventsNeverMatchMessages) {
  // The stored echo has local ids and the sent message has "$sent", so the transaction id is all
  // they share. They must become one message with the newly arrived body, or the user would see it
  // twice.
  auto stored = testing::echo("txn", 1, "sending");
  stored.item_id = "local-1";
  stored.event_id = "local-1";
  auto sent = message("$sent", 1, "sent");
  sent.transaction_id = "txn";
  auto merged = merge_thread_messages({stored}, {sent});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].body, "sent");

  auto state = testing::state_item("$same", 1);
  // The message has the very id of the state event. Matching by id alone would overwrite one with
  // the other, so the kind of item must match too.
  auto same_id = message("$same", 1);
  auto items = merge_timeline_items({state}, {item(same_id)});
  EXPECT_EQ(items.size(), 2u) << "a message is appended to a list of state events";
  // A state event does match a state event: its time goes from 1 to 5 in place, and the message
  // beside it stays.
  items = merge_timeline_items(std::move(items), {testing::state_item("$same", 5)});
  EXPECT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<timeline_item::StateEvent>(items[0]).event.origin_server_ts, 5);
}

// The two helpers copy separate groups of fields. After the first one the first reply must still
// be empty, and after both the target keeps its own root id and gets no topic, since those belong
// to neither group.
TEST(ThreadFieldCopyTest, CopiesOnlyTheirOwnGroup) {
  RoomThreadSummary source = testing::thread("!r:x", "$root", "$latest", 9);
  source.first_reply_sender = "@first:x";
  source.topic = "source topic";
  RoomThreadSummary target = testing::thread("!r:x", "$other");
  copy_thread_latest_preview(source, target);
  EXPECT_EQ(target.latest_event_id, "$latest");
  EXPECT_EQ(target.first_reply_sender, std::nullopt);
  copy_thread_first_reply(source, target);
  EXPECT_EQ(target.first_reply_sender, "@first:x");
  EXPECT_EQ(target.thread_root_event_id, "$other");
  EXPECT_EQ(target.topic, std::nullopt);
}

}  // namespace
}  // namespace matrix_core::store
