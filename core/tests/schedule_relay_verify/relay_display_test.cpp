// Schedule relay messages against the test homeserver and its schedule service: the question
// itself (capabilities, projections, the answer held to the question, errors, a renewed token),
// and the timeline end to end: a relay the bot posted with a claim the service confirms shows
// who scheduled it; a forged claim, one the service contradicts, and a service that is
// unavailable leave the message as it is.
#include <gtest/gtest.h>

#include <mutex>

#include "client/testing/log_capture.hpp"
#include "matrix_core/schedule_relay/verify.hpp"
#include "matrix_core/ui_services/schedule_relay.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"
#include "room_schedule_service/schedule_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;
using ui_services::sha256_text;

constexpr const char* kBot = "@schedulebot:localhost";

class RelayFixture : public ScheduleFixture {
 protected:
  void SetUp() override {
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

  // The content the bot relays, with a claim that matches it.
  Value relay_content(const std::string& body, const std::string& occurrence = "o1") {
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
               {"authorizationPayload",
                Value::object({{"contractVersion", 2},
                               {"mentionUserIds", Value::array({})},
                               {"scheduleId", "s1"},
                               {"revision", 3},
                               {"createdBy", "@bob:localhost"},
                               {"roomId", room_},
                               {"messageDigest", sha256_text(body)}})}})}});
  }
  // What the service has on record for a relay it posted.
  Value projection(const std::string& event_id, const std::string& body,
                   const std::string& occurrence = "o1") {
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
  std::string post(const std::string& sender, const Value& content) {
    auto id = hs_->send_event(sender, room_, "m.room.message", content);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : std::string();
  }

  std::shared_ptr<mxc::Client> client_;
};

using Verification = CoreResult<ScheduleRelayVerification>;

class RelayVerificationTest : public RelayFixture {
 protected:
  Verification verify(std::vector<std::string> ids) {
    return run(verify_schedule_relay_events(client_, room_, std::move(ids)));
  }
  void capabilities(bool enabled, Value bot) {
    Value caps = enabled_capabilities();
    caps.set("enabled", enabled);
    caps.set("scheduleBotUserId", std::move(bot));
    schedules().set_capabilities(room_, std::move(caps));
  }
};

TEST_F(RelayVerificationTest, NamesTheBotAndProjectsTheEventsItKnows) {
  std::string a = post(kBot, relay_content("standup"));
  std::string b = post(kBot, relay_content("retro"));
  schedules().put_relay_projection(room_, projection(b, "retro"));
  auto answer = verify({a, b});
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->schedule_bot_user_id, kBot);
  ASSERT_EQ(answer->projections.size(), 1u);
  EXPECT_EQ(answer->projections[0].event_id, b);
  EXPECT_EQ(answer->projections[0].message_digest, sha256_text("retro"));
  auto asked = hs_->requests_to("POST", "/bridge-x/schedule/api/v2/room/.*/schedule-relay-projections");
  ASSERT_EQ(asked.size(), 1u);
  auto body = base::json::parse(asked[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, Value::object({{"eventIds", Value::array({Value(a), Value(b)})}}));
}

TEST_F(RelayVerificationTest, BatchSizeIsCheckedBeforeAnythingIsSent) {
  const CoreError wrong =
      CoreError::invalid_argument("schedule relay batch must contain 1 to 100 event IDs");
  EXPECT_EQ(verify({}).error(), wrong);
  EXPECT_EQ(verify(std::vector<std::string>(101, "$x")).error(), wrong);
  EXPECT_EQ(service_requests(), 0u);
  EXPECT_TRUE(verify(std::vector<std::string>(100, "$x")));
}

TEST_F(RelayVerificationTest, CapabilitiesDecideWhetherRelaysCount) {
  const CoreError intent(CoreError::Kind::RoomScheduleIntentUnavailable);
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
  EXPECT_EQ(hs_->requests_to("POST", ".*schedule-relay-projections").size(), 0u);
}

TEST_F(RelayVerificationTest, AnAnswerThatDoesNotFitTheQuestionIsRefused) {
  const CoreError invalid = CoreError::matrix("invalid schedule relay projection response");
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
    int status = std::string_view(c.name) == "unavailable" ? 503 : 200;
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

TEST_F(RelayVerificationTest, AnExpiredTokenIsRenewedOnceAndTheQuestionGoesOn) {
  hs_->expire_access_tokens(alice_);
  auto answer = verify({"$a"});
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(answer->schedule_bot_user_id, kBot);

  schedules().answer_once("POST", "schedule-relay-projections", 401, "{}");
  EXPECT_EQ(verify({"$a"}).error(),
            CoreError(CoreError::Kind::RoomScheduleAuthenticationExpired));
}

// The timeline of alice's UiServices, whose verifier asks the service above.
class RelayDisplayTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(data_ / "account");
    services_ = std::make_shared<ui_services::UiServices>(ui_services::UiServicesParts{
        .client = client_,
        .room_list_service = mxc::ui::RoomListService::create(client_),
        .read_model = core_->read_model(),
        .event_sink = std::make_shared<RecordingSink>(),
        .media_store = media_store::MediaStore::for_account_dir(data_ / "account"),
        .task_supervisor = AccountTaskSupervisor(rt_.executor()),
        .avatar_member_refresh = AvatarMemberRefreshState(),
        .account_dir = data_ / "account",
        .clock = &clock_,
        .sender_trust_policy = {},
        .schedule_relay_verifier = schedule_relay_verifier(client_)});
  }
  void TearDown() override {
    if (services_) run(services_->task_supervisor.shutdown());
    services_.reset();
    client_.reset();
    RelayFixture::TearDown();
  }

  // Syncs and follows the room's timeline, whose snapshots start the checks.
  void open_timeline() {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(0);
    auto synced = run(client_->sync_once(settings));
    ASSERT_TRUE(synced) << synced.error().full_message();
    auto built = run(mxc::ui::Timeline::build(client_, *mxc::RoomId::parse(room_)));
    ASSERT_TRUE(built) << built.error().full_message();
    services_->room_timelines[room_] = *built;
    services_->spawn_main_timeline_stream(*built);
  }
  std::optional<TimelineMessage> message(const std::string& event_id) const {
    auto messages = core_->read_model()->with(
        [&](const store::ReadModel& m) { return m.get_timeline(room_, std::nullopt); });
    for (auto& m : messages) {
      if (m.event_id == event_id) return m;
    }
    return std::nullopt;
  }
  std::size_t cached() const {
    return services_->schedule_relay.displays->with([](const auto& c) { return c.size(); });
  }
  std::size_t logged(std::string_view text) const { return log_.count(text); }

  std::shared_ptr<ui_services::UiServices> services_;
  LogCapture log_{"off,matrix_core::ui_services=debug"};
};

TEST_F(RelayDisplayTest, AVerifiedRelayShowsWhoScheduledItAndWhoRelayedIt) {
  std::string id = post(kBot, relay_content("standup at nine"));
  schedules().put_relay_projection(room_, projection(id, "standup at nine"));
  open_timeline();

  ASSERT_TRUE(eventually([&] {
    auto m = message(id);
    return m && m->schedule_relay_display;
  }));
  auto display = *message(id)->schedule_relay_display;
  EXPECT_EQ(display.created_by, "@bob:localhost");
  EXPECT_EQ(display.created_by_display_name, "Bob");
  EXPECT_EQ(display.relay_sender, kBot);
  EXPECT_EQ(display.relay_sender_display_name, "Schedule Bot");
  const std::string json = base::json::to_json(*message(id));
  EXPECT_NE(json.find(R"("scheduleRelayDisplay":{"createdBy":"@bob:localhost")"), std::string::npos)
      << json;
}

TEST_F(RelayDisplayTest, ForgedOrContradictedClaimsGetNoDisplay) {
  // Bob posts the bot's content himself; the service even knows the event.
  std::string forged = post("@bob:localhost", relay_content("standup at nine"));
  schedules().put_relay_projection(room_, projection(forged, "standup at nine"));
  // The bot's message claims another occurrence than the service has on record.
  std::string contradicted = post(kBot, relay_content("retro", "o2"));
  schedules().put_relay_projection(room_, projection(contradicted, "retro", "o1"));
  // A plain message is never asked about.
  std::string plain = post(kBot, Value::object({{"msgtype", "m.text"}, {"body", "hello"}}));
  open_timeline();

  // Both outcomes are cached as "not a relay".
  ASSERT_TRUE(eventually([&] { return cached() == 2; }));
  for (const auto& id : {forged, contradicted, plain}) {
    auto m = message(id);
    ASSERT_TRUE(m) << id;
    EXPECT_FALSE(m->schedule_relay_display) << id;
  }
  auto asked = hs_->requests_to("POST", ".*schedule-relay-projections");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body.find(plain), std::string::npos);
}

TEST_F(RelayDisplayTest, AnUnavailableServiceLeavesTheMessageAsItIsAndIsAskedAgainLater) {
  std::string id = post(kBot, relay_content("standup at nine"));
  schedules().put_relay_projection(room_, projection(id, "standup at nine"));
  schedules().answer_once("POST", "schedule-relay-projections", 503, R"({"error":{"code":"x"}})");
  open_timeline();

  ASSERT_TRUE(eventually(
      [&] { return logged("schedule relay projection is temporarily unavailable") == 1; }));
  EXPECT_EQ(logged("delay_seconds=0"), 1u);
  EXPECT_FALSE(message(id)->schedule_relay_display);
  EXPECT_EQ(cached(), 0u);

  // The second attempt, two seconds later, is answered. The clock moves on in small steps, so
  // that the wait is reached however soon after the log line it begins.
  ASSERT_TRUE(eventually([&] {
    clock_.advance(std::chrono::milliseconds(250));
    auto m = message(id);
    return m && m->schedule_relay_display;
  }));
  EXPECT_EQ(logged("schedule relay projection is temporarily unavailable"), 1u);
}

}  // namespace
}  // namespace matrix_core::testing
