// A request to the meeting web application's service, end to end: the ticket from the test
// homeserver for a signed-in account, then the request to the meeting service double over HTTPS,
// whose answers are bent by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/http/test_trust.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/meeting_service/meeting_service.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/meeting_service.hpp"
#include "testkit/test_ca.hpp"

namespace matrix_core::meeting_service {
namespace {

constexpr const char* kMeetingId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

class MeetingServiceRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = testkit::TestCa::create();
    ASSERT_TRUE(ca) << ca.error();
    ca_ = std::make_unique<testkit::TestCa>(std::move(*ca));
    auto meetings = testkit::MeetingService::start(*ca_, {});
    ASSERT_TRUE(meetings) << meetings.error();
    meetings_ = std::move(*meetings);
    base::http::set_test_ca_file(ca_->ca_cert_file());
    testkit::HomeserverOptions options;
    options.tls = ca_.get();
    options.meeting_ticket = [m = meetings_.get()](std::string_view user, std::string_view body) {
      return m->issue_ticket(user, body);
    };
    auto hs = testkit::Homeserver::start(std::move(options));
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    meetings_->set_homeserver_origin(hs_->base_url());
    ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
    data_ = std::filesystem::temp_directory_path() /
            ("meeting-service-request-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    client_ = base::testing::block_on(rt_, [&]() -> base::Task<std::shared_ptr<mxc::Client>> {
      mxc::ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(data_ / "store", mxc::store::Passphrase{"secret"});
      auto built = co_await builder.build();
      EXPECT_TRUE(built) << built.error().full_message();
      if (!built) co_return nullptr;
      auto login = (*built)->login_password("alice", "pw-a", {});
      auto session = co_await std::move(login);
      EXPECT_TRUE(session) << session.error().full_message();
      co_return *built;
    }());
    ASSERT_TRUE(client_);
  }

  void TearDown() override {
    client_.reset();
    rt_.shutdown();
    base::http::set_test_ca_file(std::nullopt);
    std::filesystem::remove_all(data_);
  }

  CoreResult<base::json::Value> send(CoreResult<MeetingServiceRequest> request) {
    EXPECT_TRUE(request);
    ActiveClient active{client_, data_, std::nullopt, 1};
    return base::testing::block_on(rt_, meeting_service_request_with(std::move(active), std::move(*request)));
  }

  std::unique_ptr<testkit::TestCa> ca_;
  std::unique_ptr<testkit::MeetingService> meetings_;
  std::unique_ptr<testkit::Homeserver> hs_;
  base::Runtime rt_;
  std::filesystem::path data_;
  std::shared_ptr<mxc::Client> client_;
};

// An answer whose head came but whose body broke off is a failure to read the body, with the
// command's read text, whatever its status; a whole answer with a bad status names the status.
TEST_F(MeetingServiceRequestTest, ABodyThatBreaksOffIsAReadFailureWhateverTheStatus) {
  struct Case {
    std::string action;
    CoreResult<MeetingServiceRequest> request;
    std::string read_text;
  };
  const std::vector<Case> cases = {
      {"meeting-minutes", minutes_request(meetings_->origin(), kMeetingId), "read Meeting minutes: "},
      {"meeting-minutes-status", minutes_status_request(meetings_->origin(), kMeetingId),
       "read Meeting minutes response: "},
      {"meeting-records", records_request(meetings_->origin(), std::nullopt), "read Meeting records: "},
  };
  for (const Case& c : cases) {
    meetings_->server().fail_route("POST", "/v1/messenger/" + c.action + "$",
                                   testkit::Fault::truncated(R"({"minutes":)", 4096), 1);
    auto cut = send(c.request);
    ASSERT_FALSE(cut) << c.action;
    EXPECT_EQ(cut.error().kind(), CoreError::Kind::Matrix) << c.action;
    EXPECT_TRUE(cut.error().text().starts_with(c.read_text)) << c.action << ": " << cut.error().text();
  }
  meetings_->server().fail_route("POST", "/v1/messenger/meeting-minutes$", testkit::Fault::respond(500, "{}"), 1);
  auto refused = send(minutes_request(meetings_->origin(), kMeetingId));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "get Meeting minutes: server returned 500");
}

// The homeserver refusing the ticket: the command's ticket text holds the refusal as the client
// library tells an unsuccessful answer, its status and body; nothing reaches the meeting service.
TEST_F(MeetingServiceRequestTest, ARefusedTicketNamesTheHomeserversAnswer) {
  hs_->fail_with_error("POST", "/orvanet/v1/meeting/sso-ticket", 403, "M_FORBIDDEN", "no meetings for you", 2);
  auto minutes = send(minutes_request(meetings_->origin(), kMeetingId));
  ASSERT_FALSE(minutes);
  EXPECT_EQ(minutes.error().kind(), CoreError::Kind::Matrix);
  EXPECT_EQ(minutes.error().text(),
            R"(create Meeting minutes ticket: the server returned an error: [403] )"
            R"({"errcode":"M_FORBIDDEN","error":"no meetings for you"})");
  auto records = send(records_request(meetings_->origin(), std::nullopt));
  ASSERT_FALSE(records);
  EXPECT_TRUE(records.error().text().starts_with("create Meeting records ticket: the server returned an error: [403] "))
      << records.error().text();
  EXPECT_TRUE(meetings_->server().requests().empty());
}

}  // namespace
}  // namespace matrix_core::meeting_service
