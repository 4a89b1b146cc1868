// Schedule relay messages in the timeline end to end, against the test homeserver and its
// schedule service: a relay the bot posted with a claim the service confirms shows who scheduled
// it; a forged claim, one the service contradicts, and a service that is unavailable leave the
// message as it is.
#include <gtest/gtest.h>

#include <mutex>

#include "client/testing/log_capture.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "schedule_relay_verify/relay_fixture.hpp"

namespace matrix_core::testing {
namespace {

using base::json::Value;

// The schedule bot is a trusted agent of the server; bob is not.
trust::SenderTrustPolicy trusting_the_bot() {
  return trust::SenderTrustPolicy{.trusted_prefixes = {kBot}, .server_name = "localhost"};
}

class RelayDisplayTest : public RelayFixture {
 protected:
  void SetUp() override {
    RelayFixture::SetUp();
    if (HasFatalFailure()) return;
    services_ = make_ui_services(rt_, {.client = client_,
                                       .read_model = core_->read_model(),
                                       .event_sink = std::make_shared<RecordingSink>(),
                                       .account_dir = data_ / "account",
                                       .clock = &clock_,
                                       .verify_schedule_relays = true,
                                       .sender_trust_policy = trusting_the_bot()});
  }
  void TearDown() override {
    shut_down(rt_, services_);
    client_.reset();
    RelayFixture::TearDown();
  }

  // Syncs and follows the room's timeline, whose snapshots start the checks.
  void open_timeline() {
    auto failed = sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    failed = open_main_timeline(rt_, *services_, room_);
    ASSERT_FALSE(failed) << *failed;
  }
  std::optional<TimelineMessage> message(const std::string& event_id) const {
    auto messages = core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_timeline(room_, std::nullopt); });
    for (auto& m : messages) {
      if (m.event_id == event_id) return m;
    }
    return std::nullopt;
  }
  std::size_t cached() const { return schedule_relay_displays_cached(*services_); }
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
  // Bob posts the bot's content himself; the service even knows the event. His claim is asked
  // about like any message's and refused: its sender is not the schedule bot.
  std::string forged = post("@bob:localhost", relay_content("standup at nine"));
  schedules().put_relay_projection(room_, projection(forged, "standup at nine"));
  // The bot's message claims another occurrence than the service has on record.
  std::string contradicted = post(kBot, relay_content("retro", "o2"));
  schedules().put_relay_projection(room_, projection(contradicted, "retro", "o1"));
  // A plain message is never asked about.
  std::string plain = post(kBot, Value::object({{"msgtype", "m.text"}, {"body", "hello"}}));
  open_timeline();

  // The forged and the contradicted claims are cached as "not a relay".
  ASSERT_TRUE(eventually([&] { return cached() == 2; }));
  for (const auto& id : {forged, contradicted, plain}) {
    auto m = message(id);
    ASSERT_TRUE(m) << id;
    EXPECT_FALSE(m->schedule_relay_display) << id;
  }
  auto asked = hs_->requests_to("POST", ".*schedule-relay-projections");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body.find(plain), std::string::npos);
  EXPECT_NE(asked[0].body.find(forged), std::string::npos);
  EXPECT_NE(asked[0].body.find(contradicted), std::string::npos);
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
