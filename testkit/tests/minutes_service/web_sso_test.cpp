// The stand-in's web sign-in as strictly as the service speaks it: which credential each route
// takes, a ticket spent once, and a web token good for the web check only.
#include <gtest/gtest.h>
#include <httplib.h>

#include "base/json/value.hpp"
#include "testkit/minutes_service.hpp"

namespace testkit {
namespace {

// The tests ask for tickets to meeting m-1 without making it first; the ticket route needs only a
// native session.
class MinutesWebSsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = MinutesService::start().value();
    native_ = service_->issue_session("@alice:localhost");
  }
  // A new client for each request, so no connection or header carries over from one call to the
  // next.
  httplib::Client client() const { return httplib::Client("127.0.0.1", service_->server().port()); }
  // Gives an empty string when the body is not JSON, has no data, or the member is missing or not
  // a string. The result itself must hold an answer.
  static std::string data_text(const httplib::Result& res, std::string_view key) {
    auto parsed = base::json::parse(res->body);
    const base::json::Value* data = parsed ? parsed->find("data") : nullptr;
    const base::json::Value* v = data ? data->find(key) : nullptr;
    return v && v->as_string() ? v->as_string()->str() : std::string();
  }
  std::string ticket() {
    // Sent without body or content type, because even an empty object is refused with 400 below.
    auto res = client().Post("/native/v1/meetings/m-1/web-ticket",
                             {{"Authorization", "Bearer " + native_}}, "", "");
    EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
    return res ? data_text(res, "ticket") : std::string();
  }
  std::unique_ptr<MinutesService> service_;
  std::string native_;
};

TEST_F(MinutesWebSsoTest, ATicketIsRedeemedOnceForAWebTokenThatOnlyTheWebCheckTakes) {
  EXPECT_EQ(client().Post("/native/v1/meetings/m-1/web-ticket", "", "")->status, 401);
  EXPECT_EQ(client().Post("/native/v1/meetings/m-1/web-ticket",
                          {{"Authorization", "Bearer " + native_}}, "{}", "application/json")
                ->status,
            400);
  const std::string t = ticket();
  ASSERT_FALSE(t.empty());
  // The ticket is the credential: no Authorization, nothing but the ticket in the query.
  EXPECT_EQ(client().Get("/web/v1/sso/redeem?ticket=" + t, {{"Authorization", "Bearer " + native_}})->status,
            400);
  EXPECT_EQ(client().Get("/web/v1/sso/redeem?ticket=" + t + "&x=1")->status, 400);
  // Still redeemable after the two 400s: a malformed request does not spend the ticket, only a
  // successful redemption does.
  auto redeemed = client().Get("/web/v1/sso/redeem?ticket=" + t);
  ASSERT_EQ(redeemed->status, 200) << redeemed->body;
  EXPECT_EQ(data_text(redeemed, "meetingId"), "m-1");
  const std::string web = data_text(redeemed, "accessToken");
  EXPECT_EQ(client().Get("/web/v1/sso/redeem?ticket=" + t)->status, 401);

  // The two kinds of token do not mix: the native one fails the web check here, and the web one
  // cannot ask for a ticket below.
  EXPECT_EQ(client().Get("/web/v1/sso/me", {{"Authorization", "Bearer " + native_}})->status, 401);
  // The web token is good, so it is the extra query that is refused.
  EXPECT_EQ(client().Get("/web/v1/sso/me?ticket=" + t, {{"Authorization", "Bearer " + web}})->status, 400);
  EXPECT_EQ(client().Post("/native/v1/meetings/m-1/web-ticket", {{"Authorization", "Bearer " + web}}, "", "")
                ->status,
            401);
  // Set after the ticket was redeemed and still shown, so the check reads the profile when it is
  // asked.
  service_->set_web_profile("@alice:localhost", std::nullopt, "Alice");
  auto me = client().Get("/web/v1/sso/me", {{"Authorization", "Bearer " + web}});
  ASSERT_EQ(me->status, 200) << me->body;
  EXPECT_EQ(me->body, R"({"code":"SUCCESS","data":{"identity":{"subject":"sub-@alice:localhost",)"
                      R"("organizationId":"org-1","workspaceId":"ws-1","name":"Alice"}}})");
  // Four requests for a ticket and four redemptions were sent; only the successful one of each is
  // counted.
  EXPECT_EQ(service_->web_tickets_issued(), 1u);
  EXPECT_EQ(service_->web_sessions_redeemed(), 1u);
}

TEST_F(MinutesWebSsoTest, AnExpiredTicketIsRefused) {
  const std::string t = ticket();
  // The ticket was never redeemed, so its age is what refuses it.
  service_->advance(std::chrono::seconds(61));
  EXPECT_EQ(client().Get("/web/v1/sso/redeem?ticket=" + t)->status, 401);
}

}  // namespace
}  // namespace testkit
