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

constexpr const char* kMe = "@alice:localhost";

trust::SenderTrustPolicy agent_policy() {
  trust::SenderTrustPolicy policy;
  policy.trusted_prefixes = {"agent-"};
  policy.server_name = "localhost";
  return policy;
}

struct CandidateCase {
  const char* name;
  const char* event;
  bool expected;
  NotificationBody::Kind kind = NotificationBody::Kind::Message;
  const char* msgtype = "";
  bool mentions_user_or_room = false;
  bool agent_final = false;
};

TEST(DesktopNotificationCandidate, DecidesWhichEventsNotifyAndWhatTheyShow) {
  const CandidateCase cases[] = {
      {"a text", R"({"type":"m.room.message","sender":"@bob:localhost","event_id":"$1",
          "content":{"msgtype":"m.text","body":"hi"}})",
       true, NotificationBody::Kind::Message, "m.text"},
      {"own message", R"({"type":"m.room.message","sender":"@alice:localhost","event_id":"$1",
          "content":{"msgtype":"m.text","body":"hi"}})",
       false},
      {"an edit", R"({"type":"m.room.message","sender":"@bob:localhost","content":{
          "msgtype":"m.text","body":"* hi","m.mentions":{"user_ids":["@alice:localhost"]},
          "m.relates_to":{"rel_type":"m.replace","event_id":"$0"}}})",
       false},
      {"a sticker", R"({"type":"m.sticker","sender":"@bob:localhost","content":{"body":"cat"}})",
       true, NotificationBody::Kind::Message, "m.sticker"},
      {"encrypted", R"({"type":"m.room.encrypted","sender":"@bob:localhost","content":{}})", true,
       NotificationBody::Kind::Encrypted},
      {"a reaction", R"({"type":"m.reaction","sender":"@bob:localhost","content":{}})", false},
      {"content not an object",
       R"({"type":"m.room.message","sender":"@bob:localhost","content":"hi"})", false},
      {"an agent's interim reply", R"({"type":"m.room.message","sender":"@agent-x:localhost",
          "content":{"msgtype":"m.text","body":"thinking"}})",
       false},
      {"an agent's final reply", R"({"type":"m.room.message","sender":"@agent-x:localhost",
          "content":{"msgtype":"m.text","body":"done","tamsi.agent_final":true}})",
       true, NotificationBody::Kind::Message, "m.text", false, true},
      {"@room from a sender below the level", R"({"type":"m.room.message",
          "sender":"@carol:localhost","content":{"msgtype":"m.text","body":"all",
          "m.mentions":{"room":true}}})",
       true, NotificationBody::Kind::Message, "m.text", false},
      {"@room from a sender at the level", R"({"type":"m.room.message",
          "sender":"@bob:localhost","content":{"msgtype":"m.text","body":"all",
          "m.mentions":{"room":true}}})",
       true, NotificationBody::Kind::Message, "m.text", true},
      {"an invitation of me", R"({"type":"m.room.member","sender":"@bob:localhost",
          "state_key":"@alice:localhost","content":{"membership":"invite"}})",
       true, NotificationBody::Kind::Invitation},
      {"an invitation of someone else", R"({"type":"m.room.member","sender":"@bob:localhost",
          "state_key":"@carol:localhost","content":{"membership":"invite"}})",
       false},
  };
  auto content = *base::json::parse(R"({"users":{"@bob:localhost":50}})");
  mxc::PowerLevels levels(&content, std::string("10"), {"@alice:localhost"});
  for (const auto& c : cases) {
    auto event = base::json::parse(c.event);
    ASSERT_TRUE(event) << c.name;
    auto candidate = desktop_notification_candidate(*event, NotificationEventForm::Timeline,
                                                    std::string(kMe), agent_policy(), &levels);
    ASSERT_EQ(candidate.has_value(), c.expected) << c.name;
    if (!candidate) continue;
    EXPECT_EQ(candidate->mentions_user_or_room, c.mentions_user_or_room) << c.name;
    EXPECT_EQ(candidate->agent_final, c.agent_final) << c.name;
    if (c.kind == NotificationBody::Kind::Invitation) {
      EXPECT_FALSE(candidate->preview) << c.name;
      continue;
    }
    ASSERT_TRUE(candidate->preview) << c.name;
    EXPECT_EQ(candidate->preview->kind, c.kind) << c.name;
    EXPECT_EQ(candidate->preview->msgtype, c.msgtype) << c.name;
  }
}

TEST(DesktopNotificationCandidate, AStrippedInvitationNeedsTheOwnUserAndAnotherSender) {
  auto invite = *base::json::parse(R"({"type":"m.room.member","sender":"@bob:localhost",
      "state_key":"@alice:localhost","content":{"membership":"invite"}})");
  auto policy = agent_policy();
  EXPECT_TRUE(desktop_notification_candidate(invite, NotificationEventForm::StrippedState,
                                             std::string(kMe), policy, nullptr));
  EXPECT_FALSE(desktop_notification_candidate(invite, NotificationEventForm::StrippedState,
                                              std::nullopt, policy, nullptr));
  EXPECT_FALSE(desktop_notification_candidate(invite, NotificationEventForm::StrippedState,
                                              std::string("@bob:localhost"), policy, nullptr));
}

}  // namespace
}  // namespace matrix_core
