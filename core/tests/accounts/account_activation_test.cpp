// Activating an account builds its UI services: the room list reaches the read model and the
// front end, the relay verifier the process gave is used, and switching accounts or logging out
// stops every task of the services it takes out.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "accounts/accounts_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/push_rules/migration_marker.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::accounts::testing {
namespace {

class AccountActivationTest : public AccountsFixture {
 protected:
  // Counts the verifiers made, one for each activated client.
  void give_verifier() {
    core_->set_schedule_relay_verifier([made = made_](std::shared_ptr<mxc::Client>) {
      made->fetch_add(1);
      return ScheduleRelayVerifier(
          [](std::string, std::vector<std::string>)
              -> base::Task<CoreResult<ScheduleRelayVerification>> {
            co_return std::unexpected(CoreError::other("not asked in this test"));
          });
    });
  }
  std::shared_ptr<ui_services::UiServices> services() {
    return run([](MatrixCore core) -> base::Task<std::shared_ptr<ui_services::UiServices>> {
      auto inner = co_await core.lock_inner();
      co_return inner->ui_services;
    }(*core_));
  }

  // The active account's sync loop and session-change persistence.
  std::vector<base::AbortHandle> account_tasks() {
    return run([](MatrixCore core) -> base::Task<std::vector<base::AbortHandle>> {
      auto inner = co_await core.lock_inner();
      std::vector<base::AbortHandle> out;
      if (inner->sync_task) out.push_back(inner->sync_task->abort_handle());
      if (inner->session_task) out.push_back(inner->session_task->abort_handle());
      co_return out;
    }(*core_));
  }
  // Whether every one of `tasks` has ended (checked once, without waiting).
  static bool ended(const std::vector<base::AbortHandle>& tasks) {
    return std::ranges::all_of(tasks, [](const auto& t) { return t.is_finished(); });
  }

  std::shared_ptr<std::atomic<int>> made_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(AccountActivationTest, SignInStartsTheServicesAndASwitchOrLogoutStopsThem) {
  matrix_core::testing::LogCapture logs("off,matrix_core::push_rules=debug");
  give_verifier();
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Plans"}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(sign_in("alice", "pw-a", false));

  auto alice = services();
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->client->user_id(), "@alice:localhost");
  EXPECT_TRUE(alice->schedule_relay.verify);
  EXPECT_EQ(made_->load(), 1);
  // Senders are judged for the account's own server.
  auto alice_policy = alice->sender_trust_policy;
  ASSERT_TRUE(alice_policy);
  EXPECT_EQ(alice_policy->get().server_name, "localhost");
  // The room list stream runs: the room synced for alice is announced to the front end.
  EXPECT_TRUE(sink_->wait_for("rooms_updated [" + *room));
  AccountTaskSupervisor alice_tasks = alice->task_supervisor;
  EXPECT_GE(alice_tasks.live_tasks(), 2u);
  // The rules that notify for the user's name in any text are turned off once, and remembered.
  EXPECT_TRUE(matrix_core::testing::eventually([&] {
    return push_rules::migration_applied(account_dir(id_of("@alice:localhost")));
  }));
  auto rules = hs_->requests_to("PUT", "/_matrix/client/v3/pushrules/global/.*/enabled");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].path,
            "/_matrix/client/v3/pushrules/global/content/.m.rule.contains_user_name/enabled");
  EXPECT_EQ(rules[1].path,
            "/_matrix/client/v3/pushrules/global/override/.m.rule.contains_display_name/enabled");
  // Each rule's outcome is logged by the push rules module, the content rule first.
  std::vector<std::string> rule_lines;
  for (const char* message :
       {"disabled text-based mention push rule", "text-based mention push rule does not exist"}) {
    for (auto& line : logs.lines_with(message)) {
      EXPECT_NE(line.find("DEBUG matrix_core::push_rules: " + std::string(message) + " rule_id="),
                std::string::npos)
          << line;
      rule_lines.push_back(line);
    }
  }
  EXPECT_EQ(rule_lines.size(), 2u);

  // The switch ends alice's sync and persistence before her stores close, not only asks them to.
  auto alice_loops = account_tasks();
  ASSERT_EQ(alice_loops.size(), 2u);
  ASSERT_TRUE(sign_in("bob", "pw-b", /*new_account=*/true));
  EXPECT_TRUE(ended(alice_loops));
  auto bob = services();
  ASSERT_TRUE(bob);
  EXPECT_NE(bob, alice);
  EXPECT_EQ(bob->client->user_id(), "@bob:localhost");
  EXPECT_EQ(made_->load(), 2);
  EXPECT_TRUE(alice_tasks.is_shut_down());
  EXPECT_EQ(alice_tasks.live_tasks(), 0u);
  // Bob's services have a policy of their own: the one alice's streams read was left to them.
  ASSERT_TRUE(bob->sender_trust_policy);
  EXPECT_NE(bob->sender_trust_policy, alice_policy);
  EXPECT_EQ(alice->sender_trust_policy, alice_policy);
  alice.reset();

  AccountTaskSupervisor bob_tasks = bob->task_supervisor;
  bob.reset();
  auto bob_loops = account_tasks();
  ASSERT_EQ(bob_loops.size(), 2u);
  auto out = run(discard_active_account(*core_, /*logout=*/true));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_TRUE(ended(bob_loops));
  // The other account goes on, with services of its own.
  auto again = services();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->client->user_id(), "@alice:localhost");
  EXPECT_TRUE(bob_tasks.is_shut_down());
  EXPECT_EQ(bob_tasks.live_tasks(), 0u);
}

TEST_F(AccountActivationTest, ARestoredSessionIsActivatedWithItsServices) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  // The sign-in's own services change the push rules once, in the background; a core closed
  // before they are done leaves the change to the next start.
  ASSERT_TRUE(matrix_core::testing::eventually([&] {
    return push_rules::migration_applied(account_dir(id_of("@alice:localhost")));
  }));
  open_core();
  give_verifier();
  EXPECT_FALSE(services());
  hs_->clear_requests();
  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(restored) << restored.error().display();
  auto alice = services();
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->client->user_id(), "@alice:localhost");
  EXPECT_TRUE(alice->schedule_relay.verify);
  EXPECT_EQ(made_->load(), 1);
  // The push rules were changed at the sign-in already; the marker says so.
  EXPECT_TRUE(hs_->requests_to("PUT", "/_matrix/client/v3/pushrules/global/.*/enabled").empty());
}

// The room list is declared complete only once a list flushed after this run's first sync was
// merged: for a first sign-in and for a restored account alike, the stored rooms are listed
// before that, and the list is complete once the sync answers.
TEST_F(AccountActivationTest, TheRoomListIsCompleteOnlyAfterThisRunsFirstSyncAnswers) {
  using matrix_core::testing::eventually;
  const std::string sync = "/_matrix/client/v3/sync";
  auto ready = [&] { return core_->readiness() == std::pair{true, true}; };
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Plans"}}));
  ASSERT_TRUE(room) << room.error();
  auto first = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", sync, testkit::Fault::hold_until(first), SIZE_MAX);
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(hs_->wait_for_requests("GET", sync, 1, std::chrono::seconds(10)));
  // The stream has merged its (empty) list, and it is not declared complete.
  ASSERT_TRUE(eventually([&] { return core_->readiness().first; }));
  EXPECT_FALSE(core_->readiness().second);
  first->raise();
  ASSERT_TRUE(eventually(ready));
  ASSERT_TRUE(core_->first_sync_done());

  open_core();
  auto next = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", sync, testkit::Fault::hold_until(next), SIZE_MAX);
  hs_->clear_requests();
  auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
  ASSERT_TRUE(restored) << restored.error().display();
  ASSERT_TRUE(hs_->wait_for_requests("GET", sync, 1, std::chrono::seconds(10)));
  // The stored room is listed while the sync is held, and the list is not complete yet.
  ASSERT_TRUE(eventually([&] {
    auto rooms = core_->read_model()->list_rooms();
    return std::ranges::any_of(rooms, [&](const auto& r) { return r.room_id == *room; });
  }));
  EXPECT_FALSE(core_->readiness().second);
  EXPECT_FALSE(core_->first_sync_done());
  next->raise();
  EXPECT_TRUE(eventually(ready));
}

// The bridges the homeserver publishes, as a homeserver may write them: every bridge entry lends
// its bots' prefixes to the policy, also one without a name or with an id given before.
class PublishedBridgesTrustTest : public AccountActivationTest {
 protected:
  PublishedBridgesTrustTest() {
    hs_options_.app_config = R"({"bridges":[
        {"id":" b ","name":"Bridge","bot_prefixes":[" _b_ ","_b_"]},
        {"id":"nameless","bot_prefixes":["_nameless_"]},
        {"id":"b","name":"Again","bot_prefixes":["_again_"]}]})";
  }
};

TEST_F(PublishedBridgesTrustTest, TheBotsOfEveryPublishedBridgeAreTrusted) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto policy = services()->sender_trust_policy;
  ASSERT_TRUE(matrix_core::testing::eventually(
      [&] { return policy->classify("@_b_x:localhost") == trust::SenderTrustClass::TrustedAgent; }));
  EXPECT_EQ(policy->classify("@_nameless_x:localhost"), trust::SenderTrustClass::TrustedAgent);
  EXPECT_EQ(policy->classify("@_again_x:localhost"), trust::SenderTrustClass::TrustedAgent);
  EXPECT_EQ(policy->classify("@_other_x:localhost"), trust::SenderTrustClass::Untrusted);
  EXPECT_EQ(std::ranges::count(policy->get().trusted_prefixes, "_b_"), 1);
}

}  // namespace
}  // namespace matrix_core::accounts::testing
