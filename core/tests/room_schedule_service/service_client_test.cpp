// The schedule service's request step against the test homeserver over HTTP: the endpoint from
// the published configuration, the token and its one refresh, and the answers and errors.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "matrix_core/room_schedule_service/service.hpp"
#include "matrix_core/room_schedule_service/tracked_operations.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "room_schedule_service/schedule_fixture.hpp"
#include "testkit/fault_plan.hpp"

namespace matrix_core {
namespace {

using K = CoreError::Kind;

class ScheduleClient : public testing::ScheduleFixture {
 protected:
  CoreResult<ScheduleCapabilitiesDto> capabilities(std::string room) {
    return run(run_schedule_operation<ScheduleCapabilitiesDto>(
        *core_, std::move(room), get_schedule_capabilities_operation()));
  }
};

TEST_F(ScheduleClient, CapabilitiesAreReadBelowTheProviderWithTheAccessToken) {
  auto client = sign_in();
  auto caps = capabilities(room_);
  ASSERT_TRUE(caps) << caps.error().display();
  EXPECT_TRUE(caps->enabled);
  EXPECT_EQ(caps->schedule_bot_user_id, "@schedulebot:localhost");
  auto sent = hs_->requests_to("GET", "/bridge-x/schedule/api/v2/room/.*/schedule-capabilities");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/bridge-x/schedule/api/v2/room/" + room_ + "/schedule-capabilities");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + access_token(*client));

  // The generic GET steps read the same endpoint.
  auto generic = run(get_schedule_capabilities({}, *core_, room_, {"schedule-capabilities"},
                                               "get schedule capabilities", 2));
  ASSERT_TRUE(generic);
  EXPECT_EQ(*generic, *caps);
}

TEST_F(ScheduleClient, WithoutASignedInAccountNothingIsSent) {
  auto caps = capabilities(room_);
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error().kind(), K::NotLoggedIn);
  EXPECT_EQ(service_requests(), 0u);
}

// A homeserver whose configuration names no schedule service, or whose configuration cannot be
// read, has no schedule service: the capability read, every other operation and a confirmation
// find it unavailable without asking anyone.
TEST_F(ScheduleClient, AConfigurationWithoutProviderLeavesTheServiceUnavailable) {
  for (std::optional<std::string> config :
       {std::optional<std::string>(R"({"workspaces":{}})"), std::optional<std::string>(),
        std::optional<std::string>("not json")}) {
    hs_.reset();
    start_server(config);
    sign_in();
    auto caps = capabilities(room_);
    ASSERT_FALSE(caps);
    EXPECT_EQ(caps.error().kind(), K::RoomScheduleServiceUnavailable);
    auto one = run(run_schedule_operation<ScheduleDto>(*core_, room_, get_schedule_operation("s1")));
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().kind(), K::RoomScheduleServiceUnavailable);
    auto confirmed = run(confirm_schedule_proposal(
        *core_, ConfirmProposalRequest{.request_id = "r1",
                                       .room_id = room_,
                                       .proposal_id = "p1",
                                       .expected_proposal_digest = "d1"}));
    ASSERT_FALSE(confirmed);
    EXPECT_EQ(confirmed.error().kind(), K::RoomScheduleServiceUnavailable);
    EXPECT_EQ(hs_->requests_to("GET", ".*/schedule/api/.*").size(), 0u);
  }
}

// The provider as the configuration is normalised: its id trimmed, and one without a name is
// none, so the next that has both serves.
TEST_F(ScheduleClient, TheProviderIsTakenFromTheNormalisedConfiguration) {
  for (std::string config :
       {R"({"workspaces":{"bridge_provider":{"id":" bridge-x ","name":"X"}}})",
        R"({"workspaces":{"bridge_provider":{"id":"nameless"},
                          "bridge_providers":[{"id":"bridge-x","name":"X"}]}})",
        R"({"bridges":[{"id":"nameless"},{"id":"bridge-x ","name":" X "}]})"}) {
    hs_.reset();
    start_server(config);
    sign_in();
    auto caps = capabilities(room_);
    ASSERT_TRUE(caps) << config << ": " << caps.error().display();
    EXPECT_TRUE(caps->enabled) << config;
    EXPECT_EQ(hs_->requests_to("GET", "/bridge-x/schedule/api/v2/room/.*").size(), 1u) << config;
  }
}

// A homeserver that cannot say now what it publishes leaves the service unavailable, a failure
// the user may retry; the next read, once the configuration comes, has the capabilities.
TEST_F(ScheduleClient, AConfigurationThatCouldNotBeFetchedLeavesTheServiceUnavailable) {
  sign_in();
  for (int status : {500, 503, 429}) {
    hs_->fail("GET", "/.well-known/tamsi-messenger/config", testkit::Fault::respond(status));
    auto caps = capabilities(room_);
    ASSERT_FALSE(caps) << status;
    EXPECT_EQ(caps.error().kind(), K::RoomScheduleServiceUnavailable) << status;
  }
  EXPECT_EQ(service_requests(), 0u);
  auto caps = capabilities(room_);
  ASSERT_TRUE(caps) << caps.error().display();
  EXPECT_TRUE(caps->enabled);
}

TEST_F(ScheduleClient, AnExpiredTokenIsRefreshedOnceAndTheRequestSentAgain) {
  auto client = sign_in();
  std::string old_token = access_token(*client);
  hs_->expire_access_tokens(alice_);
  auto caps = capabilities(room_);
  ASSERT_TRUE(caps) << caps.error().display();
  EXPECT_NE(access_token(*client), old_token);
  auto sent = hs_->requests_to("GET", ".*/schedule-capabilities");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + old_token);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + access_token(*client));
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 1u);
}

// The service's request is refused while another request of the client's is already refreshing
// the expired token: it waits for that refresh and goes again with its token. A refresh of its
// own beside the first would spend a refresh token already spent, and fail.
TEST_F(ScheduleClient, ARequestRefusedDuringARefreshTakesThatRefreshsToken) {
  auto client = sign_in();
  hs_->expire_access_tokens(alice_);
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("POST", "/_matrix/client/v3/refresh", testkit::Fault::hold_until(release), 2);
  const auto refreshes = [&] { return hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(); };
  const auto wait_for = [](const std::function<bool()>& done, int tries = 2000) {
    for (int i = 0; i < tries && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  };

  std::optional<bool> whoami;
  std::thread first([&] {
    auto me = run(client->api().json("GET", "/_matrix/client/v3/account/whoami"));
    whoami = me.has_value();
  });
  ASSERT_TRUE(wait_for([&] { return refreshes() == 1; }));
  std::optional<CoreResult<ScheduleCapabilitiesDto>> caps;
  std::thread second([&] { caps = capabilities(room_); });
  ASSERT_TRUE(wait_for([&] { return hs_->requests_to("GET", ".*/schedule-capabilities").size() == 1; }));
  // A second refresh, had one been started, has time to reach the server before the first ends.
  (void)wait_for([&] { return refreshes() > 1; }, 200);
  release->raise();
  first.join();
  second.join();
  EXPECT_EQ(whoami, true);
  ASSERT_TRUE(caps && *caps) << (caps ? caps->error().display() : std::string("no answer"));
  EXPECT_EQ(refreshes(), 1u);
  const auto sent = hs_->requests_to("GET", ".*/schedule-capabilities");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + access_token(*client));
}

TEST_F(ScheduleClient, AnyUnauthorizedAnswerLeadsToOneRenewalAndOneResend) {
  auto client = sign_in();
  // An unknown-token answer of the service is a 401 like any other: its body is not read, the
  // session is checked with the homeserver (still good, so nothing is refreshed), and a second
  // 401 after the resend is final.
  const std::string unknown = R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})";
  schedules().answer_once("GET", "schedule-capabilities", 401, unknown);
  schedules().answer_once("GET", "schedule-capabilities", 401, unknown);
  auto twice = capabilities(room_);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind(), K::RoomScheduleAuthenticationExpired);
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").size(), 1u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 0u);
  EXPECT_EQ(hs_->requests_to("GET", ".*/schedule-capabilities").size(), 2u);

  // The service's own 401: the session is checked with the homeserver (still good, so nothing
  // is refreshed) and the request sent once more, which the service now answers.
  hs_->clear_requests();
  const std::string current = access_token(*client);
  schedules().answer_once("GET", "schedule-capabilities", 401, R"({"error":{"code":"expired"}})");
  auto again = capabilities(room_);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").size(), 1u);
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/refresh").size(), 0u);
  auto sent = hs_->requests_to("GET", ".*/schedule-capabilities");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + current);

  // A second 401 of its own is final.
  hs_->clear_requests();
  schedules().answer_once("GET", "schedule-capabilities", 401, "not json");
  schedules().answer_once("GET", "schedule-capabilities", 401, "not json");
  auto refused = capabilities(room_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), K::RoomScheduleAuthenticationExpired);
  EXPECT_EQ(hs_->requests_to("GET", ".*/schedule-capabilities").size(), 2u);
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/account/whoami").size(), 1u);
}

TEST_F(ScheduleClient, ASessionWithoutARefreshTokenFailsItsRenewal) {
  sign_in(/*refresh_token=*/false);
  hs_->expire_access_tokens(alice_);
  auto caps = capabilities(room_);
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error().kind(), K::Matrix);
  EXPECT_TRUE(caps.error().text().starts_with("refresh Matrix authentication: "))
      << caps.error().text();
  EXPECT_EQ(hs_->requests_to("GET", ".*/schedule-capabilities").size(), 1u);
}

TEST_F(ScheduleClient, AFailedRenewalIsToldByHowItFailed) {
  sign_in();
  struct Case {
    const char* what;
    testkit::Fault refresh;
    K kind;
  };
  const Case cases[] = {
      {"refresh token refused",
       testkit::Fault::respond(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"used"})"),
       K::RoomScheduleAuthenticationExpired},
      {"refresh answered with a server error",
       testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"down"})"),
       K::RoomScheduleAuthenticationExpired},
      {"no answer to the refresh", testkit::Fault::drop(), K::RoomScheduleServiceUnavailable},
  };
  for (const auto& c : cases) {
    hs_->expire_access_tokens(alice_);
    hs_->fail("POST", "/_matrix/client/v3/refresh", c.refresh, 5);
    auto caps = capabilities(room_);
    ASSERT_FALSE(caps) << c.what;
    EXPECT_EQ(caps.error().kind(), c.kind) << c.what << ": " << caps.error().display();
    hs_->clear_faults();
  }
}

TEST_F(ScheduleClient, ServiceErrorsAndBadAnswers) {
  sign_in();
  struct Case {
    int status;
    std::string body;
    K kind;
    std::string text;
  };
  const Case cases[] = {
      {409, R"({"error":{"code":"revision_conflict"}})", K::RoomScheduleRevisionConflict, ""},
      {503, "<html>", K::RoomScheduleServiceUnavailable, ""},
      {404, R"({"error":{"code":"schedule_not_found"}})", K::Matrix,
       "room schedule request failed"},
      {200, "", K::Matrix, "get schedule capabilities response: EOF while parsing a value"},
      {200, testing::enabled_capabilities().to_string() + " x", K::Matrix,
       "get schedule capabilities response: trailing characters"},
      {200, testing::enabled_capabilities().to_string() + " \n", K::Matrix, ""},
      {204, "", K::Matrix, "get schedule capabilities response: EOF while parsing a value"},
  };
  for (const auto& c : cases) {
    schedules().answer_once("GET", "schedule-capabilities", c.status, c.body);
    auto caps = capabilities(room_);
    if (c.text.empty() && c.status == 200) {
      EXPECT_TRUE(caps) << caps.error().display();
      continue;
    }
    ASSERT_FALSE(caps) << c.status;
    EXPECT_EQ(caps.error().kind(), c.kind) << c.status << " " << c.body;
    EXPECT_TRUE(caps.error().text().starts_with(c.text)) << caps.error().text();
  }
  // An answer over the size cap is not read.
  hs_->fail("GET", ".*/schedule-capabilities", testkit::Fault::huge(kScheduleAnswerLimit + 1));
  auto huge = capabilities(room_);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind(), K::Matrix);
  EXPECT_TRUE(huge.error().text().starts_with("read authenticated response: "))
      << huge.error().text();
    // The real service refuses a caller who is not in the room.
  auto other =
      hs_->create_room(hs_->register_user("carol", "pw")->user_id, base::json::Value::object({}));
  auto denied = capabilities(*other);
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error().kind(), K::RoomSchedulePermissionDenied);
}

TEST_F(ScheduleClient, AStoppedServerIsUnavailable) {
  sign_in();
  hs_->stop();
  auto caps = capabilities(room_);
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error().kind(), K::RoomScheduleServiceUnavailable);
}

TEST_F(ScheduleClient, AnEmptyRoomIdIsRefusedBeforeSending) {
  sign_in();
  auto caps = capabilities("");
  ASSERT_FALSE(caps);
  EXPECT_EQ(caps.error().kind(), K::InvalidArgument);
  EXPECT_EQ(caps.error().text(), "invalid custom request path");
  EXPECT_EQ(service_requests(), 0u);
}

}  // namespace
}  // namespace matrix_core
