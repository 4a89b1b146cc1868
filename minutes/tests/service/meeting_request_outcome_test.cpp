// A meeting command's request that goes out and meets its time limit unanswered may have been
// carried out by the service: it is an unknown outcome, not a failure to reach the service; a read
// that meets it stays a network failure.
#include <gtest/gtest.h>

#include "minutes/service/meeting_api.hpp"
#include "minutes/service/meeting_requests.hpp"
#include "minutes_service_fixture.hpp"

namespace minutes {
namespace {

using testing::MinutesServiceTest;

class MeetingRequestOutcomeTest : public MinutesServiceTest {
 protected:
  void SetUp() override {
    MinutesServiceTest::SetUp();
    clock_.set_wall_now(std::chrono::system_clock::now());
    auto session = establish();
    ASSERT_TRUE(session) << session.error().message;
    ASSERT_TRUE(context_.sessions.store(*session));
    service_->put_meeting(testing::kAlice, "meeting-1", "Design review", "recording",
                          testkit::MinutesService::time_text(std::chrono::seconds(0)));
  }

  // The request with a time limit the test can wait out.
  MeetingResult<std::string> send_within_a_second(MeetingApiRequest request) {
    request.limit = std::chrono::seconds(1);
    return run(send_meeting_request(context_, std::move(request)));
  }
};

TEST_F(MeetingRequestOutcomeTest, AChangeSentAndUnansweredInTimeHasAnUnknownOutcome) {
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    MeetingApiRequest request;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"abandon", "POST", "/native/v1/meetings/meeting-1/abandon",
       requests::abandon_meeting("meeting-1", "6f1c2a4e-9b7d-4e1a-8c3f-2d5e6a7b8c9d", 1),
       "MINUTES_OUTCOME_UNKNOWN"},
      {"delete", "DELETE", "/native/v1/meetings/meeting-1",
       requests::delete_meeting("meeting-1", "6f1c2a4e-9b7d-4e1a-8c3f-2d5e6a7b8c9d", 1),
       "MINUTES_OUTCOME_UNKNOWN"},
      {"a read", "GET", "/native/v1/meetings/meeting-1/detail", requests::meeting_detail("meeting-1"),
       "MINUTES_NETWORK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_->server().fail_route(c.method, c.path, testkit::Fault::delay(std::chrono::seconds(5)), 1);
    const std::string operation(c.request.operation);
    auto answer = send_within_a_second(c.request);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, c.code);
    EXPECT_TRUE(answer.error().retryable);
    EXPECT_FALSE(answer.error().request_id);
    EXPECT_TRUE(answer.error().message.starts_with(operation + ": ")) << answer.error().message;
  }
}

// A workflow action whose 2xx head came and whose body then broke off has probably been carried
// out: it is the action's unreadable answer, not a network failure to retry.
TEST_F(MeetingRequestOutcomeTest, AWorkflowActionWhoseBodyBreaksOffAfterItsHeadIsUnreadable) {
  service_->server().fail_route("POST", "/native/v1/meetings/meeting-1/projection/retry",
                                testkit::Fault::truncated(R"({"code":"SUCC)", 80), 1);
  auto answer = run(send_meeting_request(
      context_, requests::retry_projection({.meeting_id = "meeting-1", .command_id = "projection-retry-1"})));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, "MINUTES_NATIVE_FAILURE");
  EXPECT_FALSE(answer.error().retryable);
  EXPECT_TRUE(answer.error().message.starts_with("retry Minutes projection: ")) << answer.error().message;
}

}  // namespace
}  // namespace minutes
