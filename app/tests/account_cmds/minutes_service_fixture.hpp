#pragma once
// The application with alice signed in at a test homeserver that issues her minutes tickets for
// the minutes service stand-in its configuration names (for both workspace platforms).
#include <memory>
#include <string>
#include <utility>

#include "account_cmds_fixture.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {

class MinutesServiceCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    auto service = testkit::MinutesService::start();
    ASSERT_TRUE(service) << service.error();
    service_ = std::move(*service);
    homeserver_options_.minutes_ticket = [s = service_.get()](std::string_view user,
                                                              std::string_view body) {
      return s->issue_ticket(user, body);
    };
    const std::string base = service_->base_url();
    homeserver_options_.app_config = R"({"wexel":{"minutes":{"base_url":")" + base +
                                     R"("}},"tovra":{"minutes":{"base_url":")" + base + R"("}}})";
    AccountCommandsTest::SetUp();
  }

  // The minutes error object of a failed call: code and message.
  static std::pair<std::string, std::string> minutes_failure(const shell::FakeCall& c) {
    EXPECT_FALSE(c.ok()) << c.json();
    base::json::Value v = answer_value(c);
    const base::json::Value* code = v.find("code");
    const base::json::Value* message = v.find("message");
    if (!code || !message || !code->as_string() || !message->as_string()) return {"", c.json()};
    return {*code->as_string(), *message->as_string()};
  }

  std::unique_ptr<testkit::MinutesService> service_;
};

}  // namespace app::testing
