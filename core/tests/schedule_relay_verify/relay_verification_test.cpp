// Schedule relay messages against the test homeserver and its schedule service: the question
// itself (capabilities, projections, the answer held to the question, errors, a renewed token).
// The timeline end to end is in relay_display_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matrix_core/schedule_relay/verify.hpp"
#include "matrix_core/ui_services/sha256_text.hpp"
#include "schedule_relay_verify/relay_fixture.hpp"

namespace matrix_core::testing {

// The fixture's members (relay_fixture.hpp), defined beside the first tests: both need the
// same headers.
using base::json::Value;
using ui_services::sha256_text;

// Each user is invited before joining, and alice's client is signed in once both are members. The
// assertions end this function at the first failure, and gtest then skips the test body.
void RelayFixture::SetUp() {
  ScheduleFixture::SetUp();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(hs_->register_user("schedulebot", "pw-s", "Schedule Bot"));
  for (const char* user : {"@bob:localhost", kBot}) {
    ASSERT_TRUE(hs_->invite(alice_, room_, user));
    ASSERT_TRUE(hs_->join_room(user, room_));
  }
  client_ = sign_in();
  ASSERT_TRUE(client_);
}

// The message digest is taken from the very body that is sent, and the room is the fixture's own,
// so the claim fits the message wherever the caller posts it through post(). The occurrence
// appears outside the payload only, which lets a test vary it without touching the payload.
Value RelayFixture::relay_content(const std::string& body, const std::string& occurrence) {
  return Value::object(
      {{"msgtype", "m.text"},
       {"body", body},
       {"tamsi.schedule",
        Value::object(
            {{"version", 2},
             {"kind", "scheduled_command"},
             {"deliveryMode", "bot_relay"},
             {"scheduledAt", "2026-01-05T09:00:00Z"},
             {"scheduleId", "s1"},
             {"occurrenceId", occurrence},
             {"scheduleRevision", 3},
             {"createdBy", "@bob:localhost"},
             {"authorizationDigest", "ad-1"},
             {"authorizationPayload", Value::object({{"contractVersion", 2},
                                                     {"mentionUserIds", Value::array({})},
                                                     {"scheduleId", "s1"},
                                                     {"revision", 3},
                                                     {"createdBy", "@bob:localhost"},
                                                     {"roomId", room_},
                                                     {"messageDigest", sha256_text(body)}})}})}});
}

// Mirrors the claim of relay_content() for one event. Pass the body that was posted: the digest is
// computed from it, so another text gives a record that contradicts the message.
Value RelayFixture::projection(const std::string& event_id, const std::string& body,
                               const std::string& occurrence) {
  return Value::object({{"eventId", event_id},
                        {"verificationStatus", "verified"},
                        {"createdBy", "@bob:localhost"},
                        {"scheduleId", "s1"},
                        {"occurrenceId", occurrence},
                        {"scheduleRevision", 3},
                        {"messageDigest", sha256_text(body)},
                        {"mentionUserIds", Value::array({})},
                        {"authorizationDigest", "ad-1"}});
}

// Sends to the fixture's room as any user, which is how a message can come from someone other than
// the bot. The error is read only when the expectation fails, so a successful id is never asked
// for one.
std::string RelayFixture::post(const std::string& sender, const Value& content) {
  auto id = hs_->send_event(sender, room_, "m.room.message", content);
  EXPECT_TRUE(id) << id.error();
  return id ? *id : std::string();
}

namespace {

using base::json::Value;

using Verification = CoreResult<ScheduleRelayVerification>;

// Asks the relay question directly through client_, which SetUp() has signed in, and lets a test
// change what the service declares about itself.
class RelayVerificationTest : public RelayFixture {
 protected:
  Verification verify(std::vector<std::string> ids) {
    return run(verify_schedule_relay_events(client_, room_, std::move(ids)));
  }
  // Starts from the enabled capabilities and replaces two members, so a refusal can be put down to
  // the switch or the bot. The bot is a Value rather than a string so that null can be passed.
  void capabilities(bool enabled, Value bot) {
    Value caps = enabled_capabilities();
    caps.set("enabled", enabled);
    caps.set("scheduleBotUserId", std::move(bot));
    schedules().set_capabilities(room_, std::move(caps));
  }
};

// Both events are asked about but the service has a record of b alone. The missing a is no error;
// it simply has no projection in the answer.
TEST_F(RelayVerificationTest, NamesTheBotAndProjectsTheEventsItKnows) {
  std::string a = post(kBot, relay_content("standup"));
  std::string b = post(kBot, relay_content("retro"));
  schedules().put_relay_projection(room_, projection(b, "retro"));
  auto answer = verify({a, b});
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->schedule_bot_user_id, kBot);
  ASSERT_EQ(answer->projections.size(), 1u);
  EXPECT_EQ(answer->projections[0].event_id, b);
  EXPECT_EQ(answer->projections[0].message_digest, ui_services::sha256_text("retro"));
  auto asked = hs_->requests_to("POST", "/bridge-x/schedule/api/v2/room/.*/schedule-relay-projections");
  ASSERT_EQ(asked.size(), 1u);
  auto body = base::json::parse(asked[0].body);
  ASSERT_TRUE(body);
  // The two ids travel in one request, in the order given, with nothing else in the body.
  EXPECT_EQ(*body, Value::object({{"eventIds", Value::array({Value(a), Value(b)})}}));
}

TEST_F(RelayVerificationTest, BatchSizeIsCheckedBeforeAnythingIsSent) {
  const CoreError wrong =
      CoreError::invalid_argument("schedule relay batch must contain 1 to 100 event IDs");
  EXPECT_EQ(verify({}).error(), wrong);
  EXPECT_EQ(verify(std::vector<std::string>(101, "$x")).error(), wrong);
  // Counted before the next call, which does reach the service. The count of zero shows that even
  // the capabilities are not fetched for a batch of the wrong size.
  EXPECT_EQ(service_requests(), 0u);
  // A hundred copies of one id pass the size check, and with no record stored the answer has no
  // items that could repeat.
  EXPECT_TRUE(verify(std::vector<std::string>(100, "$x")));
}

TEST_F(RelayVerificationTest, CapabilitiesDecideWhetherRelaysCount) {
  const CoreError intent(CoreError::Kind::RoomScheduleIntentUnavailable);
  // A null bot is treated like a missing one: the refusal is the same as for the disabled service
  // below, not the one for a malformed id.
  capabilities(true, Value(nullptr));
  EXPECT_EQ(verify({"$a"}).error(), intent);
  capabilities(false, Value(kBot));
  EXPECT_EQ(verify({"$a"}).error(), intent);
  capabilities(true, Value("schedulebot:localhost"));
  EXPECT_EQ(verify({"$a"}).error(),
            CoreError::matrix("invalid schedule relay capability response"));
  capabilities(true, Value("@schedulebot"));
  EXPECT_EQ(verify({"$a"}).error(),
            CoreError::matrix("invalid schedule relay capability response"));
  // Covers the four attempts above: the capabilities are judged first, and a refusal there ends
  // the matter before any event id is sent.
  EXPECT_EQ(hs_->requests_to("POST", ".*schedule-relay-projections").size(), 0u);
}

TEST_F(RelayVerificationTest, AnAnswerThatDoesNotFitTheQuestionIsRefused) {
  const CoreError invalid = CoreError::matrix("invalid schedule relay projection response");
  // Builds an answer with one otherwise complete projection per id, so that a refusal comes from
  // the ids and not from a missing member.
  auto items = [&](std::vector<std::string> ids) {
    Value list = Value::array({});
    for (auto& id : ids) list.push_back(projection(id, "x"));
    return Value::object({{"items", std::move(list)}}).to_string();
  };
  struct Case {
    const char* name;
    std::vector<std::string> asked;
    std::string body;
    std::optional<CoreError> error;
  };
  // The text of the missing member gives the position where the object ends: {"projections":[]} is
  // 18 characters long, so the closing brace is at column 18. Changing that body changes the
  // expected message.
  const Case cases[] = {
      {"an event not asked about", {"$a", "$b"}, items({"$a", "$c"}), invalid},
      {"one event twice", {"$a", "$b"}, items({"$a", "$a"}), invalid},
      {"asked twice, answered twice", {"$a", "$a"}, items({"$a", "$a"}), invalid},
      {"more items than asked", {"$a", "$b"}, items({"$a", "$b", "$b"}), invalid},
      {"no items member", {"$a"}, R"({"projections":[]})",
       CoreError::matrix(
           "verify schedule relay events response: missing field `items` at line 1 column 18")},
      {"empty items", {"$a"}, R"({"items":[]})", std::nullopt},
      {"unavailable", {"$a"}, "upstream down",
       CoreError(CoreError::Kind::RoomScheduleServiceUnavailable)},
  };
  for (const Case& c : cases) {
    // The case is picked by its name, so renaming "unavailable" would send its body with status
    // 200. That body is not JSON, yet the expected error is the unavailable service: the status
    // decides, not the text.
    int status = std::string_view(c.name) == "unavailable" ? 503 : 200;
    // Each prepared answer serves one request, so every case must ask the question exactly once
    // for the next to get its own.
    schedules().answer_once("POST", "schedule-relay-projections", status, c.body);
    auto answer = verify(c.asked);
    if (c.error) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), *c.error) << c.name << ": " << answer.error().display();
    } else {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error().display();
      EXPECT_TRUE(answer->projections.empty()) << c.name;
    }
  }
}

// Signs in without a refresh token and passes that client directly, because verify() would use the
// fixture's own, which can renew. With its access token expired there is no way back, and the
// caller is told that the authentication has expired.
TEST_F(RelayVerificationTest, AnAccountThatCannotRenewARefusedTokenHasExpired) {
  auto bare = sign_in(/*refresh_token=*/false);
  ASSERT_TRUE(bare);
  hs_->expire_access_tokens(alice_);
  auto answer = run(verify_schedule_relay_events(bare, room_, {"$a"}));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), CoreError(CoreError::Kind::RoomScheduleAuthenticationExpired));
}

TEST_F(RelayVerificationTest, AnExpiredTokenIsRenewedOnceAndTheQuestionGoesOn) {
  // Here the homeserver has dropped the token, so the client has to refresh it before the question
  // can succeed.
  hs_->expire_access_tokens(alice_);
  auto answer = verify({"$a"});
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->schedule_bot_user_id, kBot);

  // The service's own 401: the session is checked and the question asked once more.
  schedules().answer_once("POST", "schedule-relay-projections", 401, "{}");
  // The prepared 401 is used up by the first attempt, and the repeat gets the service's normal
  // answer.
  auto again = verify({"$a"});
  ASSERT_TRUE(again) << again.error().display();
  // An unknown-token answer of the service is checked the same way, its body unread: the
  // homeserver still takes the token, so nothing is refreshed.
  hs_->clear_requests();
  schedules().answer_once("POST", "schedule-relay-projections", 401,
                          R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})");
  auto unknown = verify({"$a"});
  ASSERT_TRUE(unknown) << unknown.error().display();
  // One whoami is the check of the session, and no refresh follows it. The record was cleared
  // beforehand, since the renewal at the start of the test would otherwise be counted too.
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").size(), 1u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 0u);
  // Refused twice: the second answer stands.
  schedules().answer_once("POST", "schedule-relay-projections", 401, "{}");
  // Two refusals are queued, one for the question and one for its repeat. A third attempt would
  // meet the normal answer and succeed, so the expected error also shows that the repeat happens
  // once.
  schedules().answer_once("POST", "schedule-relay-projections", 401, "{}");
  EXPECT_EQ(verify({"$a"}).error(),
            CoreError(CoreError::Kind::RoomScheduleAuthenticationExpired));
}


}  // namespace
}  // namespace matrix_core::testing
