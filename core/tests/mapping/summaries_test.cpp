// Tables of the one-event previews, reply quotes, thread summaries, thread event readers and
// thread root messages: raw events in, the record's JSON out.
#include <gtest/gtest.h>

#include <memory>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/content_access.hpp"
#include "matrix_core/mapping/event_preview.hpp"
#include "matrix_core/mapping/thread_summary.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"

namespace {

using namespace matrix_core;
using namespace matrix_core::mapping;
using base::json::Value;

// A text that does not parse fails the calling test without stopping it, and the caller goes on
// with a default Value. The check is an EXPECT because an ASSERT returns from its function with no
// value, which a helper returning a Value cannot do.
Value json(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// Built on the first call and shared by the tests that follow, so it must stay read-only. The
// configuration is empty: sender ids are judged by the server name "example.org" and the defaults
// alone, which is why the relay, bot and agent ids in the tables end in that name.
const trust::SenderTrustPolicy& policy() {
  static auto p = trust::SenderTrustPolicy::from_config("example.org", RawTamsiConfig{});
  return p;
}

// Folds a preview into one string so that a table row can state the whole result: the preview's
// JSON, a space, the plain body, then a mark for a room mention and the relay owner where there is
// one. An empty body leaves the separating space at the end, as the "process" row of the table
// expects.
std::string preview_json(const std::optional<mapping::RoomLatestPreview>& p) {
  if (!p) return "none";
  return base::json::to_json(p->preview) + " " + p->body + (p->mentions_room ? " @room" : "") +
         (p->relay_owner ? " owner=" + *p->relay_owner : "");
}

// The order of choice is: for a remote event its newest edit, or the event itself when there is no
// edit; for a local echo the local content. An edit without content does not fall back to the
// original's "first" but to the local content, and gives nothing when there is none.
TEST(RawEventContent, TheEditOrTheEventOrTheLocalContent) {
  const Value original = json(R"({"type":"m.room.message","content":{"body":"first"}})");
  const Value edit = json(R"({"type":"m.room.message","content":{"body":"second"}})");
  // Has no "content" at all. It serves twice, as an edit and as the raw event itself, to show that
  // both cases fall through to the local content.
  const Value unreadable_edit = json(R"({"type":"m.room.message"})");
  const Value local = json(R"({"body":"local"})");
  struct Row {
    const char* name;
    bool local_echo;
    const Value* raw;
    const Value* edit;
    const Value* local;
    const char* want;  // the body read, or "none"
  } rows[] = {
      {"remote", false, &original, nullptr, &local, "first"},
      {"remote edited", false, &original, &edit, &local, "second"},
      {"edit without content", false, &original, &unreadable_edit, &local, "local"},
      {"edit without content, no local", false, &original, &unreadable_edit, nullptr, "none"},
      {"remote without content", false, &unreadable_edit, nullptr, &local, "local"},
      {"local echo", true, &original, nullptr, &local, "local"},
      {"local echo without local content", true, &original, nullptr, nullptr, "none"},
  };
  for (const auto& r : rows) {
    mxc::ui::EventItem item;
    item.event_type = "m.room.message";
    // An engaged send state is what makes the item a local echo. Remote rows leave it empty.
    if (r.local_echo) item.send_state = mxc::ui::SendState{};
    // Set for the echo rows too: the raw body "first" is there to be read, so their wants of
    // "local" and "none" show that an echo's raw event is passed over.
    item.raw = std::make_shared<Value>(*r.raw);
    // Left null when the row has no edit, which differs from an edit that is present but has no
    // content.
    if (r.edit) item.latest_edit_raw = std::make_shared<Value>(*r.edit);
    const Value* content = raw_event_content(item, r.local);
    const Value* body = content ? content->find("body") : nullptr;
    // No content, content without a body and a body that is no string all read as "none". The text
    // is copied into a string so that EXPECT_EQ compares characters and not pointers.
    EXPECT_EQ(body && body->as_string() ? std::string(*body->as_string()) : std::string("none"),
              r.want)
        << r.name;
  }
}

// What gives no preview is as much a part of the table as what does. A redacted reaction gives
// none, while a redacted member event gives the redacted preview although its "redacted_because"
// is null: the key's presence counts, not its value. Edits, plain notices, messages with
// suggestions and events without a sender give none too, but a notice that carries a failed
// meeting minutes notification has a kind of its own.
TEST(EventPreview, Table) {
  struct Row {
    // Two rows end in the same "hi @room" for different reasons. In the first it is the body
    // itself, and the string "true" under "m.mentions" does not count as a room mention. In the
    // second the body is only "hi", and the suffix comes from the boolean true.
    const char* event;
    // The text inside the JSON and the text after it can differ: the JSON holds the rendered
    // mentions, as in "waves at @Bob", and the plain body keeps the link form it was sent with. A
    // quoted reply fallback is gone from both, and markdown marks stay in both.
    const char* want;
  } rows[] = {
      {R"({"type":"m.reaction","sender":"@a:example.org","unsigned":{"redacted_because":{}}})",
       "none"},
      {R"({"type":"m.room.member","sender":"@a:example.org","unsigned":{"redacted_because":null},"content":{}})",
       R"({"kind":"redacted"} [redacted])"},
      {R"({"type":"m.room.encrypted","sender":"@a:example.org","content":{}})",
       R"({"kind":"encrypted"} [unable to decrypt])"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"* e","m.relates_to":{"rel_type":"m.replace","event_id":"$x"}}})",
       "none"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.notice","body":"plain"}})",
       "none"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"s","tamsi.suggestions":1}})",
       "none"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.file","body":"  ","filename":null}})",
       R"({"kind":"media","msgtype":"m.file","filename":null} [m.file])"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.file","body":"b","filename":" r.pdf "}})",
       R"({"kind":"media","msgtype":"m.file","filename":"r.pdf"} [m.file] r.pdf)"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"body":"x"}})",
       R"({"kind":"unsupported","msgtype":"m.other"} [m.other])"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"hi @room","m.mentions":{"room":"true"}}})",
       R"({"kind":"text","body":"hi @所有人"} hi @room)"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"hi","m.mentions":{"room":true}}})",
       R"({"kind":"text","body":"hi"} hi @room)"},
      {R"({"type":"m.room.message","sender":"@_dingtalk_x:example.org","content":{"msgtype":"m.text","body":"r","tamsi.dingtalk":{"owner_matrix_user_id":"@me:example.org"}}})",
       R"({"kind":"text","body":"r"} r owner=@me:example.org)"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"p","tamsi.sse":{"kind":"agent-process","processId":"p"}}})",
       R"({"kind":"process"} )"},
      {R"({"type":"m.room.message","sender":"@s:example.org","content":{"msgtype":"m.notice","body":"done","tamsi.service_notification":{"version":1,"notificationId":"n","serviceId":"meeting","title":"T","meetingAction":{"type":"minutes","meetingId":"123e4567-e89b-12d3-a456-426614174000","state":"failed","failureReason":"x"}}}})",
       R"({"kind":"meetingMinutesFailed","body":"done"} done)"},
      {R"({"type":"m.room.message","content":{"msgtype":"m.text","body":"no sender"}})", "none"},
      // A schedule proposal's notice is a notice like any other: no preview of its own, whether
      // or not its proposal reads.
      {R"({"type":"m.room.message","sender":"@_schedule_bot:example.org","content":{"msgtype":"m.notice","body":"Proposed schedule: \"Send the release checklist\", once on 1 February 2027.","tamsi.schedule_proposal":{"proposalVersion":1,"operation":"create","proposalId":"p1","proposalDigest":"d1","assignee":"@me:example.org","expiresAt":"2027-01-31T00:00:00Z","snapshot":{"message":"Send the release checklist","mentionUserIds":[],"normalizedRuleSummary":"once on 1 February 2027","nextRunAt":"2027-02-01T09:00:00Z"}}}})",
       "none"},
      {R"({"type":"m.room.message","sender":"@_schedule_bot:example.org","content":{"msgtype":"m.notice","body":"Proposed schedule","tamsi.schedule_proposal":{"proposalVersion":2,"operation":"create","proposalId":"p1","proposalDigest":"d1","assignee":"@me:example.org","expiresAt":"2027-01-31T00:00:00Z","snapshot":{"message":"m","mentionUserIds":[],"normalizedRuleSummary":"s"}}}})",
       "none"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"**hi** `there`","tamsi.markdown":{"html":false}}})",
       R"({"kind":"text","body":"**hi** `there`"} **hi** `there`)"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"**typed**","format":"org.matrix.custom.html","formatted_body":"<b>typed</b>"}})",
       R"({"kind":"text","body":"**typed**"} **typed**)"},
      {R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"> <@b:example.org> q\n\nanswer","m.relates_to":{"m.in_reply_to":{"event_id":"$q"}}}})",
       R"({"kind":"text","body":"answer"} answer)"},
      {R"j({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.emote","body":"waves at [@Bob](@bob:example.org)"}})j",
       R"j({"kind":"text","body":"waves at @Bob"} waves at [@Bob](@bob:example.org))j"},
  };
  for (const auto& row : rows) {
    // The rows have no names, so the event's own text identifies a failing one.
    EXPECT_EQ(preview_json(room_latest_preview_from_event(json(row.event), policy())), row.want)
        << row.event;
  }
}

// Unlike the room preview, a plain notice gives a text preview here. The formatted body is not
// used even when it differs from the body, and "@room" is rendered as a mention with punctuation
// right behind it.
TEST(ItemMessagePreview, TextIsTheBodyWithMentionsRendered) {
  struct Row {
    const char* content;
    const char* want;
  } rows[] = {
      {R"({"msgtype":"m.text","body":"**hi** `there`","tamsi.markdown":{"html":false}})",
       R"({"kind":"text","body":"**hi** `there`"})"},
      {R"({"msgtype":"m.notice","body":"plain","format":"org.matrix.custom.html","formatted_body":"<b>rich</b>"})",
       R"({"kind":"text","body":"plain"})"},
      {R"j({"msgtype":"m.emote","body":"[@Bob](@bob:example.org) @room!"})j",
       R"({"kind":"text","body":"@Bob @所有人!"})"},
  };
  for (const auto& row : rows) {
    // Only the type and the content are filled in. The room preview gives nothing without a
    // sender, but this one is built from the message alone and needs none.
    Value raw = Value::empty_object();
    raw.set("type", Value("m.room.message"));
    raw.set("content", json(row.content));
    EXPECT_EQ(base::json::to_json(item_message_preview(message_like_view_of_raw(raw))), row.want)
        << row.content;
  }
}

// An edit counts only if it names the target, comes from the target's sender and is not redacted.
// Among those that count the highest timestamp wins, and for equal timestamps the one later in the
// list.
TEST(ReplySummary, NewestEditBySenderWins) {
  Value target = json(
      R"({"type":"m.room.message","event_id":"$t","sender":"@a:example.org","content":{"msgtype":"m.text","body":"first"}})");
  // The outer content holds the relation and no body, so a quoted text can only have come from
  // "m.new_content". Sender and text are pasted into JSON unescaped and must need no escaping.
  auto edit = [](const char* sender, int ts, const char* body, const char* target_id,
                 bool redacted) {
    std::string e = std::string(R"({"type":"m.room.message","sender":")") + sender +
                    R"(","origin_server_ts":)" + std::to_string(ts) +
                    R"(,"content":{"m.relates_to":{"rel_type":"m.replace","event_id":")" +
                    target_id + R"("},"m.new_content":{"msgtype":"m.text","body":")" + body +
                    R"("}})" + (redacted ? R"(,"unsigned":{"redacted_because":{}})" : "") + "}";
    return json(e);
  };
  // Traced through: "ten" loses to "twenty" on time, and "twenty later" has the same 20 but stands
  // later, so it wins. The entries at 30, 40 and 50 are newer still, and each breaks exactly one
  // condition: another sender, a redaction, another target.
  std::vector<Value> events = {edit("@a:example.org", 20, "twenty", "$t", false),
                               edit("@a:example.org", 10, "ten", "$t", false),
                               edit("@a:example.org", 20, "twenty later", "$t", false),
                               edit("@b:example.org", 30, "other user", "$t", false),
                               edit("@a:example.org", 40, "redacted", "$t", true),
                               edit("@a:example.org", 50, "other event", "$u", false)};
  auto s = reply_summary_from_timeline_event(target, events, policy());
  // Stops the test here when there is no summary, since the next check dereferences it.
  ASSERT_TRUE(s);
  // The names that are not known are written as null and not left out, so the whole text has to
  // match, keys in order.
  EXPECT_EQ(
      base::json::to_json(*s),
      R"({"eventId":"$t","sender":"@a:example.org","senderDisplayName":null,"dingtalkRelayOwnerId":null,"body":"twenty later","preview":{"kind":"text","body":"twenty later"}})");
  // The same edits are passed again. A redacted target shows the redaction text and none of its
  // surviving edits.
  Value redacted = json(
      R"({"type":"m.room.message","event_id":"$t","sender":"@a:example.org","unsigned":{"redacted_because":{}},"content":{}})");
  EXPECT_EQ(reply_summary_from_timeline_event(redacted, events, policy())->body, "[redacted]");
  // The summary names the message it quotes, so a target without an event id gives no summary at
  // all, even with a sender and a readable body.
  Value no_id = json(
      R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"x"}})");
  EXPECT_FALSE(reply_summary_from_timeline_event(no_id, events, policy()));
}

// The reply count is handed in by the caller and is not taken from the length of the list. The two
// together decide whether the first reply can be known.
TEST(ThreadSummary, FromRootAndEvents) {
  using namespace thread_summary;
  // The root's body starts with a command line. The summary drops "/plan" and its line break and
  // keeps "Ship it".
  Value root = json(
      R"({"type":"m.room.message","event_id":"$root","sender":"@me:example.org","origin_server_ts":1,"content":{"msgtype":"m.text","body":"/plan\nShip it"}})");
  // The id doubles as the body. Without a timestamp the "origin_server_ts" key is left out
  // altogether, which is not the same as sending zero.
  auto reply = [](const char* id, std::optional<int> ts, const char* sender) {
    std::string e = std::string(R"({"type":"m.room.message","event_id":")") + id +
                    R"(","sender":")" + sender + "\"" +
                    (ts ? ",\"origin_server_ts\":" + std::to_string(*ts) : std::string()) +
                    R"(,"content":{"msgtype":"m.text","body":")" + id +
                    R"(","m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})";
    return json(e);
  };
  // Both replies have timestamp 5, so their place in the list has to decide: $a counts as the
  // first and $b as the latest. With another sender for each, a swap would also flip the two "is
  // own" flags below.
  std::vector<Value> same_ts = {reply("$a", 5, "@b:example.org"),
                                reply("$b", 5, "@me:example.org")};
  auto s = timeline_events_to_thread_summary("!r", root, same_ts, 2, "@me:example.org", policy());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->root_body, "Ship it");
  EXPECT_EQ(s->first_reply_sender, "@b:example.org");
  EXPECT_EQ(s->latest_event_id, "$b");
  EXPECT_TRUE(s->latest_is_own);
  EXPECT_FALSE(s->first_reply_is_own);
  // One event is at hand but the count says three, so the oldest event in the list need not be the
  // thread's first reply. Its sender is left unknown and not guessed.
  std::vector<Value> short_list = {reply("$a", 5, "@b:example.org")};
  s = timeline_events_to_thread_summary("!r", root, short_list, 3, "@me:example.org", policy());
  EXPECT_FALSE(s->first_reply_sender);
  // The reply without a timestamp sorts before the one at 5, although it stands after it in the
  // list. So $n from @c counts as the first reply and $a stays the latest.
  std::vector<Value> no_ts = {reply("$a", 5, "@b:example.org"),
                              reply("$n", std::nullopt, "@c:example.org")};
  s = timeline_events_to_thread_summary("!r", root, no_ts, 2, "@me:example.org", policy());
  EXPECT_EQ(s->first_reply_sender, "@c:example.org");
  EXPECT_EQ(s->latest_event_id, "$a");
  // With no replies the root itself is the latest event.
  s = timeline_events_to_thread_summary("!r", root, {}, 0, "@me:example.org", policy());
  EXPECT_EQ(s->latest_event_id, "$root");

  // A copy to compare with, since the backfill functions change the summary they are given. It is
  // the one from the call without replies, so there is no first reply in it yet.
  RoomThreadSummary untouched = *s;
  // A reply with a timestamp and a body, but its relation names the thread of $else. Only the
  // thread id keeps it out.
  std::vector<Value> other = {json(
      R"({"type":"m.room.message","event_id":"$o","sender":"@b:example.org","origin_server_ts":9,"content":{"msgtype":"m.text","body":"o","m.relates_to":{"rel_type":"m.thread","event_id":"$else"}}})")};
  // False means that nothing was taken over, and the JSON comparison below holds it to that: a
  // refused event must not leave a half-changed summary behind.
  EXPECT_FALSE(backfill_thread_latest_preview(*s, other, "@me:example.org", policy()));
  EXPECT_EQ(base::json::to_json(*s), base::json::to_json(untouched));
  // A reply without a timestamp cannot be placed in the thread, so the backfill does not accept it
  // as the first reply.
  std::vector<Value> without_ts = {reply("$n", std::nullopt, "@c:example.org")};
  EXPECT_FALSE(backfill_thread_first_reply(*s, without_ts, "@me:example.org", policy()));
  // The same list that gave @c when the summary was built gives @b here: the backfill passes over
  // $n for its missing timestamp and takes $a.
  EXPECT_TRUE(backfill_thread_first_reply(*s, no_ts, "@me:example.org", policy()));
  EXPECT_EQ(s->first_reply_sender, "@b:example.org");

  // An edit is not a message a thread can start from, so there is no summary even though it has an
  // id, a sender and a body.
  Value edit = json(
      R"({"type":"m.room.message","event_id":"$e","sender":"@a:example.org","content":{"msgtype":"m.text","body":"*","m.relates_to":{"rel_type":"m.replace","event_id":"$root"}}})");
  EXPECT_FALSE(timeline_events_to_thread_summary("!r", edit, {}, 0, "@me:example.org", policy()));
}

// Names and avatars come from the profiles that the thread list already holds.
TEST(ThreadSummary, ThreadListItemCarriesTheReadyProfiles) {
  // The raw event has neither sender nor timestamp. What the summary says of them can only come
  // from the fields set here.
  auto details = [](const char* id, const char* sender, std::optional<mxc::ui::Profile> profile) {
    mxc::ui::ThreadEventDetails d;
    d.event_id = id;
    d.sender = sender;
    d.timestamp = 5;
    d.raw = std::make_shared<Value>(json(std::string(R"({"type":"m.room.message","event_id":")") +
                                         id + R"(","content":{"msgtype":"m.text","body":"b"}})"));
    d.sender_profile = std::move(profile);
    return d;
  };
  mxc::ui::ThreadListItem item;
  item.root = details("$root", "@a:example.org", mxc::ui::Profile{"Alice", "mxc://x/a"});
  item.latest_event = details("$r1", "@b:example.org", mxc::ui::Profile{"Bob", std::nullopt});
  // With a count of one, the latest reply is also the first one, so Bob's name is expected in both
  // places.
  item.reply_count = 1;
  auto s = thread_summary::thread_list_item_to_summary("!r", item, "@me:example.org");
  EXPECT_EQ(s.root_sender_display_name, "Alice");
  EXPECT_EQ(s.root_sender_avatar_url, "mxc://x/a");
  EXPECT_EQ(s.latest_sender_display_name, "Bob");
  // A profile with a name and no avatar fills in just the name.
  EXPECT_EQ(s.latest_sender_avatar_url, std::nullopt);
  EXPECT_EQ(s.first_reply_sender_display_name, "Bob");
  // The latest event stays in place but loses its profile, so there is no name to show for its
  // sender. The root's profile is not touched and Alice must remain.
  item.reply_count = 2;
  item.latest_event->sender_profile.reset();
  s = thread_summary::thread_list_item_to_summary("!r", item, "@me:example.org");
  EXPECT_EQ(s.latest_sender_display_name, std::nullopt);
  EXPECT_EQ(s.first_reply_sender_display_name, std::nullopt);
  EXPECT_EQ(s.root_sender_display_name, "Alice");
}

TEST(ThreadEventReaders, Table) {
  using namespace thread_summary;
  // A plain edit: it relates to another event, but neither its relation nor its new content names
  // a thread.
  Value edit = json(
      R"({"content":{"m.relates_to":{"rel_type":"m.replace","event_id":"$r"},"m.new_content":{"body":"x"}}})");
  EXPECT_TRUE(is_replacement_event(edit));
  EXPECT_FALSE(thread_relation_root_event_id(edit));
  // "m.new_content" is a string here and not an object, so it does not take the place of the outer
  // content and the outer thread relation is read.
  Value string_new = json(
      R"({"content":{"m.new_content":"s","m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})");
  EXPECT_EQ(thread_relation_root_event_id(string_new), "$root");
  // An object under "m.new_content" is the only content searched: the outer relation is not read.
  EXPECT_FALSE(thread_relation_root_event_id(json(
      R"({"content":{"m.new_content":{"body":"x"},"m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}})")));
  // An edit of a thread reply: the outer relation is the replacement of $r, and the thread is
  // found in the new content's own relation.
  EXPECT_EQ(
      thread_relation_root_event_id(json(
          R"({"content":{"m.relates_to":{"rel_type":"m.replace","event_id":"$r"},"m.new_content":{"m.relates_to":{"rel_type":"m.thread","event_id":"$root"}}}})")),
      "$root");
  // The relation type is compared exactly. "m.Thread" with a capital letter is no thread relation.
  EXPECT_FALSE(thread_relation_root_event_id(
      json(R"({"content":{"m.relates_to":{"rel_type":"m.Thread","event_id":"$r"}}})")));
  EXPECT_EQ(
      agent_turn_status(json(R"({"content":{"tamsi.agent_turn":{"status":"waiting_for_user"}}})")),
      AgentTurnStatus::WaitingForUser);
  // The agent turn must be an object with a status in it. A bare string gives no status, even one
  // that reads like a status.
  EXPECT_FALSE(agent_turn_status(json(R"({"content":{"tamsi.agent_turn":"completed"}})")));
  // Blanks around the id are trimmed.
  EXPECT_EQ(initial_human_sender(json(R"({"content":{"tamsi.initial_human_sender":" @h:x "}})")),
            "@h:x");
  // The event is marked as final and has a body, but an agent error, even an empty object, keeps
  // it from being a conclusion.
  EXPECT_FALSE(thread_stage_conclusion(json(
      R"({"event_id":"$f","sender":"@a:x","content":{"body":"b","tamsi.agent_final":1,"tamsi.agent_error":{}}})")));
  // The null under "tamsi.agent_final" still marks the event as final, since the presence of the
  // key is enough. The other values are odd on purpose: a formatted body with blanks to trim, a
  // number among the user ids to be dropped, a room flag that is a string and is left out, and no
  // timestamp, which is written as 0.
  auto c = thread_stage_conclusion(json(
      R"({"event_id":"$f","sender":"@a:x","content":{"body":"b","tamsi.agent_final":null,"formatted_body":" <p>b</p> ","m.mentions":{"user_ids":[1,"@u:x"],"room":"true"}}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(
      base::json::to_json(*c),
      R"({"eventId":"$f","sender":"@a:x","originServerTs":0,"body":"b","formattedBody":"<p>b</p>","markdown":false,"mentions":{"userIds":["@u:x"]}})");
  // A body of blanks alone is no conclusion, whatever the final mark says.
  EXPECT_FALSE(thread_stage_conclusion(
      json(R"({"event_id":"$f","sender":"@a:x","content":{"body":"  ","tamsi.agent_final":1}})")));
}

TEST(ThreadRootMessage, KindsAndRawKeys) {
  using namespace thread_summary;
  // The raw event inside the list item and the separately passed root event are two inputs with
  // different uses, so each can be left out on its own. The sender is set on the item, so one raw
  // text can be tried with several sender classes.
  auto root_message = [](const char* raw, const Value* root_event,
                         const char* sender = "@a:example.org") {
    mxc::ui::ThreadListItem item;
    item.root.event_id = "$root";
    item.root.sender = sender;
    item.root.timestamp = 7;
    if (raw) item.root.raw = std::make_shared<const Value>(json(raw));
    return thread_list_item_to_root_message("!r", item, root_event, "@me:example.org", policy());
  };
  // The message type becomes "m.other", and the type that was sent survives only in the fallback
  // text.
  auto audio = root_message(
      R"({"type":"m.room.message","content":{"msgtype":"m.audio","body":"v"}})", nullptr);
  EXPECT_EQ(audio.msgtype, "m.other");
  EXPECT_EQ(base::json::to_json(audio.content), R"({"kind":"unsupported","fallback":"[m.audio]"})");
  EXPECT_EQ(audio.item_id, "thread-root:$root");
  EXPECT_EQ(audio.render_key, "event:$root");
  // With no raw event there is no type to name, so the body is a general fallback text.
  auto none = root_message(nullptr, nullptr);
  EXPECT_EQ(none.body, "[unsupported message]");
  // The redaction shows in the message type, while the event type stays that of the original
  // event.
  auto redacted = root_message(
      R"({"type":"m.room.message","unsigned":{"redacted_because":{}},"content":{}})", nullptr);
  EXPECT_EQ(redacted.msgtype, "m.redacted");
  EXPECT_EQ(redacted.event_type, "m.room.message");
  const char* card =
      R"({"type":"m.room.message","content":{"msgtype":"m.text","body":"c","format":"org.matrix.custom.html","formatted_body":"  ","tamsi.bot_card":{"text":"Bot"},"tamsi.card":{"title":"T"}}})";
  // The same text as the list item's raw event, so the results below differ only by the sender and
  // by whether the root event is passed.
  Value card_event = json(card);
  // The content carries both a bot card and a card, and the sender's class decides between them:
  // the bot gets the bot card as its content and no card, the agent gets the card and plain text
  // content. The formatted body of blanks counts as absent.
  auto bot = root_message(card, &card_event, "@_orgbot_x:example.org");
  EXPECT_FALSE(bot.formatted_body);
  EXPECT_EQ(base::json::to_json(bot.content),
            R"({"kind":"botCard","text":"Bot","markdown":false,"actions":[]})");
  EXPECT_FALSE(bot.card);
  auto agent = root_message(card, &card_event, "@_agent_x:example.org");
  EXPECT_TRUE(agent.card);
  EXPECT_EQ(base::json::to_json(agent.content), R"({"kind":"text"})");
  // Without the root event the card is not read, even for an agent whose list item holds the same
  // raw text.
  EXPECT_FALSE(root_message(card, nullptr, "@_agent_x:example.org").card);

  // A root with a bundled edit: its custom keys are those of the raw root event's own content,
  // not of the edit; without the raw event there is no raw content at all.
  const char* edited =
      R"({"type":"m.room.message","sender":"@_agent_x:example.org","content":{"msgtype":"m.text","body":"old",)"
      R"("tamsi.card":{"title":"Old"}},)"
      R"("unsigned":{"m.relations":{"m.replace":{"type":"m.room.message","sender":"@_agent_x:example.org",)"
      R"("content":{"m.new_content":{"msgtype":"m.text","body":"new","tamsi.markdown":{"html":true},)"
      R"("tamsi.card":{"title":"New"}}}}}}})";
  // The original and its edit both carry a card, titled "Old" and "New", and only the edit has a
  // markdown block. That tells which of the two a value was read from.
  Value edited_event = json(edited);
  auto with_event = root_message(edited, &edited_event, "@_agent_x:example.org");
  // The text is that of the edit, yet the markdown flags stay false and the card is the old one,
  // because those are read from the original's content.
  EXPECT_EQ(with_event.body, "new");
  EXPECT_TRUE(with_event.edited);
  EXPECT_FALSE(with_event.markdown);
  EXPECT_FALSE(with_event.markdown_html);
  ASSERT_TRUE(with_event.card);
  EXPECT_NE(base::json::to_json(*with_event.card).find("\"Old\""), std::string::npos);
  // The list item still has the raw text with its bundled edit, so the message is known to be
  // edited. Only the custom keys are lost with the root event.
  auto without_event = root_message(edited, nullptr, "@_agent_x:example.org");
  EXPECT_FALSE(without_event.markdown);
  EXPECT_FALSE(without_event.markdown_html);
  EXPECT_FALSE(without_event.card);
  EXPECT_TRUE(without_event.edited);

  // A replacement the root's sender did not make is no edit of it: the root is shown unedited.
  const char* foreign =
      R"({"type":"m.room.message","sender":"@a:example.org","content":{"msgtype":"m.text","body":"mine"},)"
      R"("unsigned":{"m.relations":{"m.replace":{"type":"m.room.message","sender":"@mallory:example.org",)"
      R"("content":{"m.new_content":{"msgtype":"m.text","body":"theirs"}}}}}})";
  auto refused = root_message(foreign, nullptr);
  EXPECT_EQ(refused.body, "mine");
  EXPECT_FALSE(refused.edited);
}

}  // namespace
