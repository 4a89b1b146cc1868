// Which events make a desktop notification and what it shows, decided from the event alone:
// messages, thread replies, mentions, agents' final answers and stripped invitations.
#include "matrix_core/client/sync_facade/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "mxc/base/power_levels.hpp"
#include "matrix_core/trust/sender_trust.hpp"

namespace matrix_core {
namespace {

// The cases below write this id out in their JSON, as the sender or the invited user, so a change
// here has to be made there as well.
constexpr const char* kMe = "@alice:localhost";

// A sender counts as an agent by the start of the localpart and the server: "@agent-x:localhost"
// does, "@bob:localhost" does not.
trust::SenderTrustPolicy agent_policy() {
  trust::SenderTrustPolicy policy;
  policy.trusted_prefixes = {"agent-"};
  policy.server_name = "localhost";
  return policy;
}

struct CandidateCase {
  const char* name;
  std::string event;
  // When false, the three fields after it are not compared, so rows for silent events leave them
  // out.
  bool expected;
  // None for an invitation, whose text is made from the sender.
  std::optional<NotificationPreview> preview = std::nullopt;
  bool mentions_user_or_room = false;
  bool agent_final = false;
};

namespace np = notification_preview;

// A service notice about a meeting's minutes in `state`.
std::string minutes_notice(const std::string& state, const std::string& extra) {
  // `state` goes between the quotes already written here, while `extra` is a raw JSON member with
  // its own quotes and no comma at the end. The four closing braces end meetingAction, the service
  // notification, the content and the event, in that order.
  return R"({"type":"m.room.message","sender":"@minutes:localhost","content":{"msgtype":"m.notice",
      "body":"Minutes","tamsi.service_notification":{"version":1,"notificationId":"n",
      "serviceId":"meeting","title":"Weekly","meetingAction":{"type":"minutes",
      "meetingId":"123e4567-e89b-12d3-a456-426614174000","state":")" +
         state + R"(",)" + extra + "}}}}";
}

TEST(DesktopNotificationCandidate, DecidesWhichEventsNotifyAndWhatTheyShow) {
  // Several rows guard one rule against another. The edit mentions Alice and still stays silent.
  // An agent's text waits for the final mark, and a final reply with a running process shows as
  // processing although its body is empty. A plain m.notice is silent, but the meeting notices, of
  // the same msgtype, are shown. A file gives its trimmed name, whereas an image gives none even
  // with "cat.png" as its body.
  const CandidateCase cases[] = {
      {"a text", R"({"type":"m.room.message","sender":"@bob:localhost","event_id":"$1",
          "content":{"msgtype":"m.text","body":"hi"}})",
       true, np::Text{"hi"}},
      {"own message", R"({"type":"m.room.message","sender":"@alice:localhost","event_id":"$1",
          "content":{"msgtype":"m.text","body":"hi"}})",
       false},
      {"an edit", R"({"type":"m.room.message","sender":"@bob:localhost","content":{
          "msgtype":"m.text","body":"* hi","m.mentions":{"user_ids":["@alice:localhost"]},
          "m.relates_to":{"rel_type":"m.replace","event_id":"$0"}}})",
       false},
      {"a sticker", R"({"type":"m.sticker","sender":"@bob:localhost","content":{"body":"cat"}})",
       true, np::Media{"m.sticker", std::nullopt}},
      {"encrypted", R"({"type":"m.room.encrypted","sender":"@bob:localhost","content":{}})", true,
       np::Encrypted{}},
      {"a reaction", R"({"type":"m.reaction","sender":"@bob:localhost","content":{}})", false},
      {"content not an object",
       R"({"type":"m.room.message","sender":"@bob:localhost","content":"hi"})", false},
      {"an agent's interim reply", R"({"type":"m.room.message","sender":"@agent-x:localhost",
          "content":{"msgtype":"m.text","body":"thinking"}})",
       false},
      {"an agent's final reply", R"({"type":"m.room.message","sender":"@agent-x:localhost",
          "content":{"msgtype":"m.text","body":"done","tamsi.agent_final":true}})",
       true, np::Text{"done"}, false, true},
      {"@room from a sender below the level", R"({"type":"m.room.message",
          "sender":"@carol:localhost","content":{"msgtype":"m.text","body":"all",
          "m.mentions":{"room":true}}})",
       true, np::Text{"all"}, false},
      {"@room from a sender at the level", R"({"type":"m.room.message",
          "sender":"@bob:localhost","content":{"msgtype":"m.text","body":"all",
          "m.mentions":{"room":true}}})",
       true, np::Text{"all"}, true},
      {"an invitation of me", R"({"type":"m.room.member","sender":"@bob:localhost",
          "state_key":"@alice:localhost","content":{"membership":"invite"}})",
       true},
      {"an invitation of someone else", R"({"type":"m.room.member","sender":"@bob:localhost",
          "state_key":"@carol:localhost","content":{"membership":"invite"}})",
       false},
      {"a file with its name", R"({"type":"m.room.message","sender":"@bob:localhost",
          "content":{"msgtype":"m.file","body":"report.pdf","filename":" report.pdf "}})",
       true, np::Media{"m.file", "report.pdf"}},
      {"a file without a name", R"({"type":"m.room.message","sender":"@bob:localhost",
          "content":{"msgtype":"m.file","body":" "}})",
       true, np::Media{"m.file", std::nullopt}},
      {"an image", R"({"type":"m.room.message","sender":"@bob:localhost",
          "content":{"msgtype":"m.image","body":"cat.png"}})",
       true, np::Media{"m.image", std::nullopt}},
      {"a location", R"({"type":"m.room.message","sender":"@bob:localhost",
          "content":{"msgtype":"m.location","body":"here","geo_uri":"geo:1,2"}})",
       true, np::Unsupported{}},
      // A removed message has an empty content: its preview is that content's, as for any other.
      {"a removed message", R"({"type":"m.room.message","sender":"@bob:localhost",
          "content":{},"unsigned":{"redacted_because":{}}})",
       true, np::Unsupported{}},
      {"meeting minutes ready",
       minutes_notice(
           "completed",
           R"("preview":{"title":"Weekly","overview":"Plans","topicCount":1,"chapterCount":1,"decisionCount":0,"actionItemCount":0})"),
       true, np::MeetingNoteReady{}},
      {"meeting minutes failed", minutes_notice("failed", R"("failureReason":"no audio")"), true,
       np::MeetingNoteFailed{}},
      {"a meeting without transcript",
       minutes_notice("no_transcript", R"("failureReason":"silence")"), true,
       np::MeetingWithoutTranscript{}},
      {"a plain notice", R"({"type":"m.room.message","sender":"@bob:localhost",
          "content":{"msgtype":"m.notice","body":"fyi"}})",
       false},
      {"an agent's final reply still at work", R"({"type":"m.room.message",
          "sender":"@agent-x:localhost","content":{"msgtype":"m.text","body":"",
          "tamsi.agent_final":true,"tamsi.sse":{"kind":"agent-process","processId":"p1"}}})",
       true, np::Processing{}, false, true},
  };
  // Bob has level 50 and Carol, who is not listed, the default 0. Nothing sets a level for @room,
  // so Matrix's default of 50 applies: Bob's mention counts and Carol's does not, although her
  // message still notifies as a text.
  auto content = *base::json::parse(R"({"users":{"@bob:localhost":50}})");
  mxc::PowerLevels levels(&content, std::string("10"), {"@alice:localhost"});
  for (const auto& c : cases) {
    auto event = base::json::parse(c.event);
    ASSERT_TRUE(event) << c.name;
    // One policy and one set of levels serve all rows, so a row differs from the others in its
    // event alone. The levels belong to the room and not to the event, which is why they are
    // passed in.
    auto candidate = desktop_notification_candidate(*event, NotificationEventForm::Timeline,
                                                    std::string(kMe), agent_policy(), &levels);
    // Must stop the test on a mismatch: the lines below dereference the candidate, which is empty
    // if an expected one did not come.
    ASSERT_EQ(candidate.has_value(), c.expected) << c.name;
    if (!candidate) continue;
    EXPECT_EQ(candidate->mentions_user_or_room, c.mentions_user_or_room) << c.name;
    EXPECT_EQ(candidate->agent_final, c.agent_final) << c.name;
    // The expected side is optional. For the invitation it is empty, and the row passes only if
    // the candidate has no preview either.
    EXPECT_TRUE(candidate->preview == c.preview) << c.name;
  }
}

// Stripped state is the short form in which a room's state reaches a user who has not joined yet.
// No power levels come with it here, so the calls pass null and the decision rests on the sender,
// the invited user and the membership.
TEST(DesktopNotificationCandidate, AStrippedInvitationNeedsTheOwnUserAndAnotherSender) {
  auto invite = *base::json::parse(R"({"type":"m.room.member","sender":"@bob:localhost",
      "state_key":"@alice:localhost","content":{"membership":"invite"}})");
  auto policy = agent_policy();
  EXPECT_TRUE(desktop_notification_candidate(invite, NotificationEventForm::StrippedState,
                                             std::string(kMe), policy, nullptr));
  // Without an own user id nobody can tell whom the invitation is for, so the same event that
  // passed above gives nothing.
  EXPECT_FALSE(desktop_notification_candidate(invite, NotificationEventForm::StrippedState,
                                              std::nullopt, policy, nullptr));
  // Seen as Bob, the event is his own action and the invited user is someone else, so he is not
  // notified of it.
  EXPECT_FALSE(desktop_notification_candidate(invite, NotificationEventForm::StrippedState,
                                              std::string("@bob:localhost"), policy, nullptr));
}

}  // namespace
}  // namespace matrix_core
