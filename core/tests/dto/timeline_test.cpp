/*
 * Pins the JSON form of timeline messages, the snapshots that hold them and forwarded items. A
 * plain message gives the baseline text, and other tests set further fields on a fresh copy to see
 * where their keys appear. Key order counts, since output is compared as text. Written messages
 * and the focused snapshot are also read back and must produce the same text again.
 */
#include "matrix_core/dto/timeline.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;
using testing::check_cases;
using testing::read_all;

// Sets only the fields that an ordinary text message needs; the rest keep their defaults, which
// the baseline text below records. A changed default in the record therefore shows up as a
// mismatch with that text.
TimelineMessage plain_message() {
  TimelineMessage m;
  m.item_id = "event:$e";
  m.event_id = "$e";
  m.render_key = "event:$e";
  m.room_id = "!r:x";
  m.sender = "@a:x";
  m.origin_server_ts = 1700000000000;
  m.display_order_ts = 1700000000000;
  m.event_type = "m.room.message";
  m.msgtype = "m.text";
  m.body = "hello";
  return m;
}

// Must match `plain_message()` field by field and in writing order. It is also embedded whole in
// the focused snapshot test, so an edit here affects both.
constexpr std::string_view kPlain =
    R"({"itemId":"event:$e","eventId":"$e","renderKey":"event:$e","roomId":"!r:x","sender":"@a:x",)"
    R"("senderDisplayName":null,"senderAvatarUrl":null,"originServerTs":1700000000000,)"
    R"("displayOrderTs":1700000000000,"localOrigin":false,"eventType":"m.room.message",)"
    R"("msgtype":"m.text","body":"hello","formattedBody":null,"markdown":false,"edited":false,)"
    R"("mentions":null,"content":{"kind":"text"},"replySummary":null,"threadSummary":null,)"
    R"("fileReference":null,"taskReference":null,"diff":null,"tasks":null,"tokenUsage":null,)"
    R"("agentActivity":null,"suggestions":null,"workspaceBindingPrompt":null,)"
    R"("agentSession":null,"toolCall":null,"scheduleProposal":null,"reasoning":null,)"
    R"("processSse":null,"processRef":null,"askUser":null,"askUserAnswer":null,)"
    R"("reactions":[],"agentAcknowledged":false,"sendState":"sent","sendStateRetryable":false,)"
    R"("isOwn":false})";

// Absent fields fall into two groups. Some are written as null, such as `diff`, while others, such
// as `card` or `agentError`, leave no key behind. The full comparison catches a field that moves
// from one group to the other.
TEST(TimelineMessage, PlainMessageHasEveryNullableKeyAndNoneOfTheOmitted) {
  EXPECT_EQ(to_json(plain_message()), kPlain);
  EXPECT_EQ(read_all<TimelineMessage>(kPlain), kPlain);
}

TEST(TimelineMessage, OmittedKeysAppearInTheirPlaceWhenPresent) {
  TimelineMessage m = plain_message();
  // Presence decides whether the key is written, so an explicit false still appears.
  m.markdown_html = false;
  // The forwarded content is free-form JSON. Its keys are given as z, a and written as a, z, and
  // the null under `a` is kept.
  m.forward_bundle = ForwardBundle{1,
                                   "Forwarded",
                                   {{"@b:x", std::nullopt, std::nullopt, 5,
                                     base::json::Value::object({{"z", 1}, {"a", nullptr}})}}};
  // The absent third member leaves no key in `agentError`, while the absent requester in the
  // invite prompt below is written as null. The rule belongs to each field, not to the message as
  // a whole.
  m.agent_error = TimelineAgentError{"E1", "stopped", std::nullopt};
  m.workspace_assistant_invite_prompt =
      TimelineWorkspaceAssistantInvitePrompt{WorkspaceSourceType::Coding, "ws1", std::nullopt};
  m.schedule_relay_display =
      ScheduleRelayDisplay{"@c:x", std::nullopt, std::nullopt, "@relay:x", "Relay", std::nullopt};
  m.dingtalk_relay_owner_id = "@d:x";
  m.card.emplace().title = "Deploy?";
  // An action reference with nothing set is written as `{}`, which differs from the null of the
  // card's other unset members.
  m.card->action_ref = TimelineCardActionRef{};
  m.card_receipt.emplace();
  m.card_receipt->card_event_id = "$card";
  m.card_receipt->action_id = "approve";
  m.card_receipt->idempotency_key = "idem-1";
  const std::string w = to_json(m);
  // Each part includes the neighbouring keys on one or both sides, so a match proves the position
  // of an optional key as well as its value.
  for (
      std::string_view part : {
          R"("markdown":false,"markdownHtml":false,"edited":false)",
          R"("content":{"kind":"text"},"forwardBundle":{"version":1,"title":"Forwarded",)"
          R"("items":[{"sender":"@b:x","senderDisplayName":null,"senderAvatarUrl":null,)"
          R"("originServerTs":5,"content":{"a":null,"z":1}}]},"replySummary":null)",
          R"("agentActivity":null,"agentError":{"code":"E1","message":"stopped"},"suggestions")",
          R"("workspaceBindingPrompt":null,"workspaceAssistantInvitePrompt":{"sourceType":"coding",)"
          R"("workspaceId":"ws1","requesterUserId":null},"agentSession":null)",
          R"("scheduleProposal":null,"scheduleRelayDisplay":{"createdBy":"@c:x",)"
          R"("createdByDisplayName":null,"createdByAvatarUrl":null,"relaySender":"@relay:x",)"
          R"("relaySenderDisplayName":"Relay","relaySenderAvatarUrl":null},)"
          R"("dingtalkRelayOwnerId":"@d:x","reasoning":null)",
          R"("askUserAnswer":null,"card":{"title":"Deploy?","blocks":[],"actions":[],)"
          R"("actionRef":{},"idempotencyKey":null,"assignee":null,"result":null},)"
          R"("cardReceipt":{"cardEventId":"$card","actionId":"approve","input":null,)"
          R"("idempotencyKey":"idem-1"},"reactions":[])",
      }) {
    EXPECT_NE(w.find(part), std::string::npos) << part << "\n in " << w;
  }
  EXPECT_EQ(read_all<TimelineMessage>(w), w);
}

TEST(TimelineMessage, MentionsReactionsReplyAndThread) {
  TimelineMessage m = plain_message();
  // An empty user list is left out of mentions, so only `room` is written.
  m.mentions = MessageMentionsDto{{}, true};
  // A reaction with a count of 0 and no senders is still written; zero entries are not filtered
  // out.
  m.reactions = {{"👍", 2, {"@a:x", "@b:x"}, true}, {"ok", 0, {}, false}};
  // The reply's own `dingtalkRelayOwnerId` is written as null when unset, although the same key on
  // the message is omitted.
  m.reply_summary = TimelineReplySummary{"$p"};
  m.reply_summary->sender = "@b:x";
  m.reply_summary->body = "earlier";
  m.reply_summary->preview = preview::Encrypted{};
  // Only the first keys of the thread summary are compared as text; the rest of it is covered by
  // the round trip below.
  m.thread_summary = RoomThreadSummary{};
  m.thread_summary->room_id = "!r:x";
  m.thread_summary->thread_root_event_id = "$e";
  m.send_state = MessageSendState::Sending;
  const std::string w = to_json(m);
  for (
      std::string_view part : {
          R"("mentions":{"room":true})",
          R"("replySummary":{"eventId":"$p","sender":"@b:x","senderDisplayName":null,)"
          R"("dingtalkRelayOwnerId":null,"body":"earlier","preview":{"kind":"encrypted"}})",
          R"("threadSummary":{"roomId":"!r:x","threadRootEventId":"$e","topic":null,)",
          R"("reactions":[{"key":"👍","count":2,"senderIds":["@a:x","@b:x"],)"
          R"("hasOwnReaction":true},{"key":"ok","count":0,"senderIds":[],"hasOwnReaction":false}])",
          R"("sendState":"sending")",
      }) {
    EXPECT_NE(w.find(part), std::string::npos) << part << "\n in " << w;
  }
  EXPECT_EQ(read_all<TimelineMessage>(w), w);
  EXPECT_EQ(to_json(MessageMentionsDto{}), "{}");
}

TEST(TimelineSnapshot, EmptyAndWithItems) {
  // An empty live snapshot still writes its list, its pagination object and both event ids.
  EXPECT_EQ(to_json(TimelineSnapshotDto{}),
            R"({"items":[],"pagination":{"isBackPaginating":false,"hasReachedStart":false,)"
            R"("backPaginationError":null},"latestLiveEventId":null,"gapAfterEventId":null})");
  TimelineStateEvent e;
  e.item_id = "event:$s";
  e.event_id = "$s";
  e.room_id = "!r:x";
  e.sender = "@a:x";
  e.event_type = "m.room.name";
  e.body = "Room name changed to Ops";
  e.kind = TimelineStateKind::RoomName;
  e.content = "Ops";
  // The focused snapshot can page in both directions, so its pagination object has three forward
  // keys that the live one lacks.
  FocusedTimelineSnapshotDto f;
  f.focus_id = 7;
  f.room_id = "!r:x";
  f.target_event_id = "$e";
  f.items = {timeline_item::Message{plain_message()}, timeline_item::StateEvent{e}};
  f.bridge_state = TimelineBridgeState::Bridged;
  const std::string w = to_json(f);
  // `kind` occurs at two levels: the outer one says which sort of item this is, and the inner one
  // says what sort of state changed.
  const std::string state_item =
      R"({"kind":"stateEvent","event":{"itemId":"event:$s","eventId":"$s","roomId":"!r:x",)"
      R"("sender":"@a:x","senderDisplayName":null,"originServerTs":0,"eventType":"m.room.name",)"
      R"("body":"Room name changed to Ops","kind":"roomName","stateKey":null,"target":null,)"
      R"("targetDisplayName":null,"change":null,"content":"Ops"}})";
  // The baseline text is reused unchanged inside the first item, which shows that a message is
  // written the same way alone and in a list.
  EXPECT_EQ(w,
            R"({"focusId":7,"roomId":"!r:x","targetEventId":"$e","threadRootEventId":null,)"
            R"("items":[{"kind":"message","message":)" +
                std::string(kPlain) + "}," + state_item +
                R"(],"pagination":{"isBackPaginating":false,"hasReachedStart":false,)"
                R"("backPaginationError":null,"isForwardPaginating":false,"hasReachedEnd":false,)"
                R"("forwardPaginationError":null},"latestLiveEventId":null,)"
                R"("bridgeState":"bridged","bridgeError":null})");
  EXPECT_EQ(read_all<FocusedTimelineSnapshotDto>(w), w);
  check_cases<TimelineStateChange>({
      {R"("kickedAndBanned")", R"("kickedAndBanned")"},
      {R"("roomTopicRemoved")", R"("roomTopicRemoved")"},
  });
}

TEST(ForwardBundleItem, ReadsWithContentRequiredAndNullAllowed) {
  // `content` may be null but must be there: null is a value it can hold, so it cannot stand for
  // absence. The timestamp is signed, so -3 is accepted. In array form the missing content makes
  // four elements, one too few.
  check_cases<ForwardBundleItem>({
      {R"({"sender":"@a:x","originServerTs":-3,"content":null})",
       R"({"sender":"@a:x","senderDisplayName":null,"senderAvatarUrl":null,"originServerTs":-3,)"
       R"("content":null})"},
      {R"({"sender":"@a:x","originServerTs":1})", "error: missing field `content`"},
      {R"(["@a:x",null,null,1])",
       "error: invalid length 4, expected struct ForwardBundleItem with 5 elements"},
  });
}

}  // namespace
}  // namespace matrix_core
