/*
 * Pins the JSON of room and thread summaries and of the previews, workspaces and enumerations
 * inside them. The summaries are filled in as C++ values, written, compared with fixed text, and
 * then read back and written again; a set value that was lost on the way would change the second
 * text. The smaller types are checked with tables of input and expected output. The two summaries
 * treat absent members differently: a room leaves out a few keys, while a thread writes null for
 * them.
 */
#include "matrix_core/dto/room_summary.hpp"

#include <gtest/gtest.h>

#include "dto/codec_check.hpp"
#include "matrix_core/dto/thread_summary.hpp"

namespace matrix_core {
namespace {

using base::json::to_json;
using testing::check_cases;
using testing::read_all;

// Two keys are missing from the expected text on purpose: avatarMembers and unreadMentionKind are
// left out when unset, while other absent members are written as null. Counts start at 0 and the
// send state at "sent".
TEST(RoomSummary, EmptyRoomKeysAndOmissions) {
  RoomSummary r;
  r.room_id = "!r:x";
  r.membership = "join";
  const std::string written = to_json(r);
  EXPECT_EQ(written,
            R"({"roomId":"!r:x","name":null,"avatarUrl":null,"topic":null,"canonicalAlias":null,)"
            R"("workspace":null,"workspaces":[],"invitation":null,"membership":"join",)"
            R"("invitationUnavailable":false,"latestEventId":null,"latestBody":null,)"
            R"("latestPreview":null,"latestSender":null,"latestSenderDisplayName":null,)"
            R"("latestIsOwn":false,"latestMentionsRoom":false,"latestSendState":"sent",)"
            R"("latestSendStateRetryable":false,"latestTs":null,"activeMemberCount":0,)"
            R"("unreadCount":0,"unreadMentionCount":0,"hasUnreadThread":false,)"
            R"("unreadAgentTurnStatus":null,"isDirect":false,"isServiceNotification":false,)"
            R"("directUserId":null,"isEncrypted":false,"isMuted":false})");
  // Reading must cope with the two omitted keys and arrive at the same defaults, or the second
  // text would differ.
  EXPECT_EQ(read_all<RoomSummary>(written), written);
}

TEST(RoomSummary, FilledRoomRoundTrips) {
  RoomSummary r;
  r.room_id = "!r:x";
  r.name = "Design \"crit\"\t\x1f/ü";
  r.avatar_members = {{"@a:x", "Ann", std::nullopt}, {"@b:x", std::nullopt, "mxc://x/b"}};
  // The values follow the field order id, name, description, sourcePath, bridgeProvider, tunnelId,
  // sourceType, sourceId; the gap is the description.
  RoomWorkspace ws{"w1", "Core", std::nullopt, "/src", "bp", "t1", "wexel", "s1"};
  r.workspace = ws;
  r.workspaces = {ws};
  r.invitation = RoomInvitationDetails{"@c:x", "Cy", std::nullopt, "join us"};
  r.membership = "invite";
  r.latest_preview = preview::Media{"m.file", std::nullopt};
  r.latest_send_state = MessageSendState::Failed;
  // The timestamp is signed, so a negative value must survive the round trip.
  r.latest_ts = -1;
  r.unread_mention_count = 2;
  r.unread_mention_kind = UnreadMentionKind::Room;
  r.unread_agent_turn_status = AgentTurnStatus::WaitingForUser;
  // The largest 64-bit unsigned value, which would lose digits if it passed through a floating
  // point number.
  r.active_member_count = 18446744073709551615u;
  const std::string written = to_json(r);
  // With members present, avatarMembers appears directly after avatarUrl. The prefix ends inside
  // the second member, so the rest of the text is left to the checks below.
  EXPECT_TRUE(written.starts_with(
      R"({"roomId":"!r:x","name":"Design \"crit\"\t\u001f/ü","avatarUrl":null,)"
      R"("avatarMembers":[{"userId":"@a:x","displayName":"Ann","avatarUrl":null},)"
      R"({"userId":"@b:x",)"))
      << written;
  // Each fragment may stand anywhere in the text, but one that spans several keys also fixes their
  // order. The third shows unreadMentionKind between the mention count and hasUnreadThread once it
  // is set.
  for (std::string_view part : {
           R"("latestPreview":{"kind":"media","msgtype":"m.file","filename":null})",
           R"("latestSendState":"failed")",
           R"("latestTs":-1,"activeMemberCount":18446744073709551615)",
           R"("unreadMentionCount":2,"unreadMentionKind":"room","hasUnreadThread":false,)"
           R"("unreadAgentTurnStatus":"waiting_for_user")",
           R"("invitation":{"inviterUserId":"@c:x","inviterDisplayName":"Cy",)"
           R"("inviterAvatarUrl":null,"reason":"join us"})",
       }) {
    EXPECT_NE(written.find(part), std::string::npos) << part;
  }
  // Covers what the fragments leave out, such as the workspaces, as the whole text has to come
  // back unchanged.
  EXPECT_EQ(read_all<RoomSummary>(written), written);
}

TEST(RoomLatestPreview, EveryVariant) {
  // The kind selects the variant and need not be the first key: the second row gives the body
  // first and is written with the kind in front. Keys that the variant does not have are dropped,
  // so the encrypted preview loses its body. A missing msgtype is an error for media, and the kind
  // is matched with its case.
  check_cases<RoomLatestPreview>({
      {R"({"kind":"text","body":"hi"})", R"({"kind":"text","body":"hi"})"},
      {R"({"body":"b","kind":"meetingMinutesReady"})",
       R"({"kind":"meetingMinutesReady","body":"b"})"},
      {R"({"kind":"meetingMinutesFailed","body":"b"})",
       R"({"kind":"meetingMinutesFailed","body":"b"})"},
      {R"({"kind":"meetingMinutesNoTranscript","body":"b"})",
       R"({"kind":"meetingMinutesNoTranscript","body":"b"})"},
      {R"({"kind":"process"})", R"({"kind":"process"})"},
      {R"({"kind":"media","msgtype":"m.image","filename":"a.png"})",
       R"({"kind":"media","msgtype":"m.image","filename":"a.png"})"},
      {R"({"kind":"redacted"})", R"({"kind":"redacted"})"},
      {R"({"kind":"encrypted","body":"ignored"})", R"({"kind":"encrypted"})"},
      {R"({"kind":"unsupported","msgtype":"m.poll"})",
       R"({"kind":"unsupported","msgtype":"m.poll"})"},
      {R"({"kind":"Text","body":"x"})",
       "error: unknown variant `Text`, expected one of `text`, `meetingMinutesReady`, "
       "`meetingMinutesFailed`, `meetingMinutesNoTranscript`, `process`, `media`, `redacted`, "
       "`encrypted`, `unsupported`"},
      {R"({"kind":"media"})", "error: missing field `msgtype`"},
  });
}

TEST(RoomWorkspace, ReadsFromParsedArgument) {
  using W = std::optional<RoomWorkspace>;
  constexpr std::string_view kMinimal =
      R"({"id":"w","name":"n","description":null,"sourcePath":null,"bridgeProvider":null,)"
      R"("tunnelId":null,"sourceType":null,"sourceId":null})";
  // By key only id and name are required, and id is reported first. By position eight elements are
  // needed, with null for whatever is absent, so ["w","n"] fails at length 2. An unknown key is
  // skipped whatever it holds.
  check_cases<W>({
      {"null", "null"},
      {R"({"name":"n","id":"w","unknown":{"x":[1]}})", kMinimal},
      {R"(["w","n",null,null,null,null,null,null])", kMinimal},
      {R"({"id":"w"})", "error: missing field `name`"},
      {R"({})", "error: missing field `id`"},
      {R"({"id":"w","name":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"w","name":"n","tunnelId":7})",
       "error: invalid type: integer `7`, expected a string"},
      {R"(["w","n"])", "error: invalid length 2, expected struct RoomWorkspace with 8 elements"},
      {R"(5)", "error: invalid type: integer `5`, expected struct RoomWorkspace"},
  });
  // Nine elements are valid JSON, so parsing succeeds and the length is refused only in
  // from_value.
  auto long_form = base::json::parse(R"(["w","n",null,null,null,null,null,null,null])");
  EXPECT_EQ(base::json::from_value<W>(*long_form).error().message,
            "invalid length 9, expected fewer elements in array");
}

TEST(UnitEnums, TextsAndForms) {
  // The object form {"failed":null} reads the same as the plain string but is written as the
  // string, so the two forms do not round-trip as distinct.
  check_cases<MessageSendState>({
      {R"("sending")", R"("sending")"},
      {R"({"failed":null})", R"("failed")"},
      {R"("Sent")", "error: unknown variant `Sent`, expected one of `sent`, `sending`, `failed`"},
  });
  check_cases<UnreadMentionKind>({
      {R"("personal")", R"("personal")"},
      {R"("all")", "error: unknown variant `all`, expected `personal` or `room`"},
  });
  check_cases<AgentTurnStatus>({{R"("in_progress")", R"("in_progress")"}});
  // The variant name is valid here; it is the value beside it that is refused, since a variant
  // without data takes only null. The reason is compared as bare text, with no "error: " prefix.
  EXPECT_EQ(base::json::read<AgentTurnStatus>(R"({"completed":1})").error().reason(),
            "invalid type: integer `1`, expected unit variant");
}

// Unlike a room summary, a thread summary writes unreadMentionKind as null when unset, and its
// unreadCount is null where a room starts at 0. A reader can therefore tell an unknown count from
// none.
TEST(RoomThreadSummary, EveryKeyWrittenNullWhenAbsent) {
  RoomThreadSummary t;
  t.room_id = "!r:x";
  t.thread_root_event_id = "$root";
  t.unread_mention_count = 4;
  // The largest 32-bit unsigned value; it must come out whole and positive.
  t.reply_count = 4294967295u;
  const std::string written = to_json(t);
  EXPECT_EQ(written, R"({"roomId":"!r:x","threadRootEventId":"$root","topic":null,"rootBody":null,)"
                     R"("rootPreview":null,"rootSender":null,"rootSenderDisplayName":null,)"
                     R"("rootSenderAvatarUrl":null,"rootDingtalkRelayOwnerId":null,"rootTs":null,)"
                     R"("firstReplySender":null,"firstReplySenderDisplayName":null,)"
                     R"("firstReplySenderAvatarUrl":null,"firstReplyDingtalkRelayOwnerId":null,)"
                     R"("firstReplyIsOwn":false,"latestEventId":null,"latestBody":null,)"
                     R"("latestPreview":null,"latestSender":null,"latestSenderDisplayName":null,)"
                     R"("latestSenderAvatarUrl":null,"latestDingtalkRelayOwnerId":null,)"
                     R"("latestIsOwn":false,"latestMentionsRoom":false,"latestSendState":"sent",)"
                     R"("latestSendStateRetryable":false,"latestTs":null,"replyCount":4294967295,)"
                     R"("unreadCount":null,"unreadMentionCount":4,"unreadMentionKind":null,)"
                     R"("currentUserParticipated":null,"unreadAgentTurnStatus":null,)"
                     R"("agentTurnStatus":null,"stageConclusion":null})");
  EXPECT_EQ(read_all<RoomThreadSummary>(written), written);
  // A summary that is absent altogether is null, not an object full of nulls.
  EXPECT_EQ(to_json(std::optional<RoomThreadSummary>{}), "null");
}

TEST(RoomThreadSummary, StageConclusionIsLast) {
  RoomThreadSummary t;
  t.unread_mention_kind = UnreadMentionKind::Personal;
  t.current_user_participated = true;
  t.agent_turn_status = AgentTurnStatus::Completed;
  // The values are given by position. The fifth is the formatted body, written as null, and the
  // sixth the markdown flag. The seventh and ninth are absent and leave no key in the text below,
  // so an absent member is not handled the same way throughout this type.
  t.stage_conclusion = TimelineStageConclusion{
      "$c",         "@bot:x", 1700000000000, "Done",
      std::nullopt, true,     std::nullopt,  MessageMentionsDto{{"@a:x"}, false},
      std::nullopt};
  const std::string written = to_json(t);
  // The three closing braces end the mentions, the conclusion and the summary, which proves that
  // nothing follows stageConclusion. The mentions show only userIds, because a room flag of false
  // is left out.
  EXPECT_NE(written.find(R"("unreadMentionKind":"personal","currentUserParticipated":true,)"
                         R"("unreadAgentTurnStatus":null,"agentTurnStatus":"completed",)"
                         R"("stageConclusion":{"eventId":"$c","sender":"@bot:x",)"
                         R"("originServerTs":1700000000000,"body":"Done","formattedBody":null,)"
                         R"("markdown":true,"mentions":{"userIds":["@a:x"]}}})"),
            std::string::npos)
      << written;
  // Reading has to restore the omitted members as absent and the room flag as false to produce the
  // same text again.
  EXPECT_EQ(read_all<RoomThreadSummary>(written), written);
}

}  // namespace
}  // namespace matrix_core
