#pragma once
// The minutes commands in the real application: alice signed in at the test homeserver, which
// issues her minutes tickets for the minutes service stand-in that its configuration names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "account_cmds_fixture.hpp"
#include "testkit/minutes_service.hpp"

namespace app::testing {

class MinutesCommandsTest : public AccountCommandsTest {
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

  static std::string create_args(std::string_view workspace, std::string_view platform) {
    using base::json::Value;
    return Value::object({{"workspaceId", Value(workspace)}, {"workspacePlatform", Value(platform)}})
        .to_string();
  }
  // Creates alice's session for workspace "ws-1" of "wexel".
  void sign_in_to_minutes(shell::FakeApp& app) {
    auto created = call(app, "minutes_create_native_session", create_args("ws-1", "wexel"));
    ASSERT_TRUE(created.ok()) << created.json();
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
