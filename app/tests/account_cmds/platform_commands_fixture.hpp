#pragma once
// The account commands with a work platform beside the test homeserver: the homeserver's login
// service exchanges alice's access token for a platform token of the platform double.

#include <memory>
#include <string>
#include <utility>

#include "account_cmds_fixture.hpp"
#include "testkit/homeserver/agent_service.hpp"
#include "testkit/platform_service.hpp"

namespace app::testing {

class PlatformCommandsTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    auto platform = testkit::PlatformService::start();
    ASSERT_TRUE(platform) << platform.error();
    platform_ = std::move(*platform);
    homeserver_options_.platform_token_exchange =
        [p = platform_.get()](std::string_view user, std::string_view body, std::string_view type) {
          auto answer = p->exchange(user, body, type);
          return std::pair{answer.status, answer.body};
        };
    AccountCommandsTest::SetUp();
  }
  testkit::AgentService& service() { return hs_->agent_service(); }
  static std::string args(
      std::initializer_list<std::pair<std::string_view, base::json::Value>> members) {
    return base::json::Value::object(members).to_string();
  }
  std::unique_ptr<testkit::PlatformService> platform_;
};

}  // namespace app::testing
