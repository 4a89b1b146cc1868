// A hosted workspace creation and a preparation's completion against the test homeserver while
// the bridge service holds them: each gives up after its limit on the core's clock, not before,
// and its late answer changes nothing.
#include <gtest/gtest.h>

#include <thread>

#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/bridge_facade/workspace_lifecycle_service.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/workspace_host_service.hpp"

namespace matrix_core {
namespace {

class HostedWorkspaceLimitTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    start(login("alice", "pw-a"));
  }

  // Runs `exchange` while the service holds requests to `path`: once one arrived, the clock moves
  // on by `wait`; a wait short of the limit then lets the service answer.
  CoreResult<CreateHostedWorkspaceResponseDto> held(
      const std::string& path, base::Duration wait,
      base::Task<CoreResult<CreateHostedWorkspaceResponseDto>> exchange) {
    auto release = std::make_shared<testkit::StopSignal>();
    hs_->fail("POST", path, testkit::Fault::hold_until(release));
    std::thread driver([&] {
      EXPECT_TRUE(hs_->wait_for_requests("POST", path, 1, std::chrono::seconds(20)));
      clock_.advance(wait);
      if (wait < kHostedWorkspaceCreationLimit) release->raise();
    });
    auto result = run(std::move(exchange));
    driver.join();
    release->raise();
    hs_->clear_requests();
    return result;
  }
  static constexpr base::Duration kJustBefore =
      kHostedWorkspaceCreationLimit - std::chrono::seconds(1);
};

TEST_F(HostedWorkspaceLimitTest, ACreationAndACompletionGiveUpAfterTheirLimitNotBefore) {
  auto create = [&] {
    return create_hosted_workspace(*core_, "wexel", "Slow", {}, HostedWorkspaceImageProfile::Basic);
  };
  auto late = held("/wexel/workspaces", kJustBefore, create());
  ASSERT_TRUE(late && late->workspace) << (late ? "no workspace" : late.error().text());
  auto created = held("/wexel/workspaces", kHostedWorkspaceCreationLimit, create());
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), CoreError::Kind::Matrix);
  EXPECT_EQ(created.error().text(), "create hosted workspace request timed out");

  auto prepare = [&] {
    return create_hosted_workspace(*core_, "wexel", "Repo", {"https://git.example/r"},
                                   HostedWorkspaceImageProfile::Developer);
  };
  auto first = run(prepare());
  ASSERT_TRUE(first && first->preparation) << (first ? "" : first.error().text());
  const std::string path = "/wexel/workspaces/preparations/" + first->preparation->id + "/complete";
  auto completed = held(path, kJustBefore,
                        complete_hosted_workspace_preparation(*core_, "wexel", first->preparation->id));
  ASSERT_TRUE(completed && completed->workspace) << (completed ? "" : completed.error().text());
  auto second = run(prepare());
  ASSERT_TRUE(second && second->preparation);
  auto abandoned = held("/wexel/workspaces/preparations/" + second->preparation->id + "/complete",
                        kHostedWorkspaceCreationLimit,
                        complete_hosted_workspace_preparation(*core_, "wexel", second->preparation->id));
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.error().text(), "complete hosted workspace request timed out");
}

}  // namespace
}  // namespace matrix_core
