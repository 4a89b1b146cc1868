// Bridge requests against the test homeserver: the answer's content type as it is kept, and a
// request whose token the homeserver no longer takes, with how a failed renewal is told.
#include <gtest/gtest.h>

#include "client/testing/core_fixture.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/client/bridge_facade/bot_service.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace {

// Sends the DingTalk status request from a logged-in client to the test homeserver and checks what
// comes back. Each test first tells the homeserver through hs_ how to misbehave and then runs the
// exchange, so the fault must be planned before the send. status builds a new request on every
// call, because sending moves it away, and returns the success or failure of the whole exchange.
class BridgeSendTest : public testing::CoreFixture {
 protected:
  CoreResult<std::string> status(const std::shared_ptr<mxc::Client>& client) {
    auto request = bridge_workspace::requests::dingtalk_status_request("wexel");
    EXPECT_TRUE(request);
    return run(
        client::bridge_facade::send_bridge_request(client, std::move(*request), "dingtalk status"));
  }
};

TEST_F(BridgeSendTest, TheAnswersContentTypeIsKeptOnlyWhenItIsVisibleText) {
  auto client = login("alice", "pw-a");
  struct Case {
    std::string header;
    std::optional<std::string> kept;
  };
  // A tab counts as visible text here, while a byte outside ASCII or the DEL character makes the
  // content type absent. The answer itself still succeeds with its status and body.
  const Case cases[] = {
      {"text/plain; charset=utf-8", "text/plain; charset=utf-8"},
      {"text/plain;\tcharset=utf-8", "text/plain;\tcharset=utf-8"},
      {"text/plain; name=\xc3\xa9", std::nullopt},
      {"text/plain; x=\x7f", std::nullopt},
  };
  for (const auto& c : cases) {
    hs_->fail("GET", "/wexel/dingtalk/status", testkit::Fault::respond(200, "{}", c.header));
    auto request = bridge_workspace::requests::dingtalk_status_request("wexel");
    ASSERT_TRUE(request);
    // Through the Matrix client library, whose answer carries the content type; the direct
    // road's answer is the status and the body alone.
    auto answer = run(client->api().send_request(AuthedCustomRawRequest{*request}));
    ASSERT_TRUE(answer) << c.header;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "{}");
    EXPECT_EQ(answer->content_type, c.kept) << c.header;
    // Planned a second time so that the direct send below gets the same answer as the first.
    hs_->fail("GET", "/wexel/dingtalk/status", testkit::Fault::respond(200, "{}", c.header));
    // The raw request above was given a copy, so the original can be moved here on its last use.
    auto direct = run(send_with_reauth(client, std::move(*request), 1024));
    ASSERT_TRUE(direct) << c.header;
    EXPECT_EQ(direct->status, 200);
    EXPECT_EQ(direct->body, "{}");
  }
}

TEST_F(BridgeSendTest, AFailedRenewalIsToldAsSuch) {
  struct Case {
    const char* what;
    bool refresh_token;
    std::optional<testkit::Fault> refresh;
  };
  // Three ways for a renewal to fail: nothing to renew with, a refusal by the homeserver, and a
  // dropped connection. All are expected to give the same error kind and the same opening words.
  const Case cases[] = {
      {"no refresh token", false, std::nullopt},
      {"refresh token refused", true,
       testkit::Fault::respond(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"used"})")},
      {"no answer to the refresh", true, testkit::Fault::drop()},
  };
  for (const auto& c : cases) {
    auto client = login("alice", "pw-a", c.refresh_token);
    // The request must work while the token is still valid; otherwise the failure after the expiry
    // would prove nothing about the renewal.
    ASSERT_TRUE(status(client)) << c.what;
    hs_->expire_access_tokens(*client->user_id());
    if (c.refresh) hs_->fail("POST", "/_matrix/client/v3/refresh", *c.refresh, 5);
    auto failed = status(client);
    ASSERT_FALSE(failed) << c.what;
    EXPECT_EQ(failed.error().kind(), CoreError::Kind::Matrix) << c.what;
    EXPECT_TRUE(failed.error().text().starts_with("refresh Matrix authentication: "))
        << c.what << ": " << failed.error().text();
    // Faults left over from this row would otherwise meet the next one, which uses the same
    // homeserver.
    hs_->clear_faults();
  }
}

}  // namespace
}  // namespace matrix_core
