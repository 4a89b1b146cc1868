// Activating a client while another is active: the new services start with the room list not yet
// complete, the services they replace are stopped, and activations that overlap run one after
// the other.

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "accounts/accounts_fixture.hpp"
#include "base/runtime/spawn.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/account_services.hpp"
#include "matrix_core/session/session.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::accounts::testing {
namespace {

using matrix_core::testing::eventually;

class ClientActivationTest : public AccountsFixture {
 protected:
  std::shared_ptr<ui_services::UiServices> services() {
    return run([](MatrixCore core) -> base::Task<std::shared_ptr<ui_services::UiServices>> {
      auto inner = co_await core.lock_inner();
      co_return inner->ui_services;
    }(*core_));
  }
  session::ClientSession client_session() {
    auto stored = session::load_session(account_dir(id_of("@alice:localhost")));
    EXPECT_TRUE(stored && *stored);
    return stored && *stored ? (*stored)->client_session : session::ClientSession{};
  }
};

TEST_F(ClientActivationTest, AnActivatedClientsRoomListIsIncompleteUntilItsOwnFirstSync) {
  auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Plans"}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(eventually([&] { return core_->readiness() == std::pair{true, true}; }));
  auto before = services();
  ASSERT_TRUE(before);
  auto client = before->client;
  AccountTaskSupervisor replaced = before->task_supervisor;
  before.reset();

  const std::string sync = "/_matrix/client/v3/sync";
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", sync, testkit::Fault::hold_until(release), SIZE_MAX);
  hs_->clear_requests();
  auto activated = run(activate_client(*core_, client_session(), client));
  ASSERT_TRUE(activated) << activated.error().display();
  EXPECT_TRUE(replaced.is_shut_down());
  EXPECT_EQ(replaced.live_tasks(), 0u);
  auto now = services();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->task_supervisor.is_shut_down());
  EXPECT_FALSE(core_->first_sync_done());
  EXPECT_FALSE(core_->readiness().second)
      << "the list of the client activated anew is not complete";
  ASSERT_TRUE(hs_->wait_for_requests("GET", sync, 1, std::chrono::seconds(10)));
  EXPECT_FALSE(core_->readiness().second);
  release->raise();
  EXPECT_TRUE(eventually([&] { return core_->readiness() == std::pair{true, true}; }));
}

// Bob's services are built while alice's account still runs and its sync flags are set: his list
// is complete only after his own first sync, and then it is.
TEST_F(ClientActivationTest, AnAccountActivatedWhileAnotherRanHasItsListReadyAfterItsOwnSync) {
  auto room = hs_->create_room("@bob:localhost", base::json::Value::object({{"name", "Bob's"}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  ASSERT_TRUE(eventually([&] { return core_->readiness() == std::pair{true, true}; }));

  const std::string sync = "/_matrix/client/v3/sync";
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", sync, testkit::Fault::hold_until(release), SIZE_MAX);
  hs_->clear_requests();
  ASSERT_TRUE(sign_in("bob", "pw-b", /*new_account=*/true));
  auto bob = services();
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->client->user_id(), "@bob:localhost");
  bob.reset();
  ASSERT_TRUE(hs_->wait_for_requests("GET", sync, 1, std::chrono::seconds(10)));
  EXPECT_FALSE(core_->first_sync_done());
  EXPECT_FALSE(core_->readiness().second) << "alice's sync does not complete bob's list";
  release->raise();
  ASSERT_TRUE(eventually([&] { return core_->readiness() == std::pair{true, true}; }));
  auto rooms = core_->read_model()->list_rooms();
  EXPECT_TRUE(std::ranges::any_of(rooms, [&](const auto& r) { return r.room_id == *room; }));
}

TEST_F(ClientActivationTest, OverlappingActivationsLeaveOneRunningSetOfServices) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto before = services();
  ASSERT_TRUE(before);
  auto client = before->client;
  before.reset();
  auto first = base::spawn(rt_->executor(), activate_client(*core_, client_session(), client));
  auto second = base::spawn(rt_->executor(), activate_client(*core_, client_session(), client));
  auto one = run(first.join());
  auto other = run(second.join());
  ASSERT_TRUE(one && *one);
  ASSERT_TRUE(other && *other);
  auto now = services();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->task_supervisor.is_shut_down());
  auto kept = core_->task_supervisor()->with(
      [](std::optional<AccountTaskSupervisor>& slot) { return slot; });
  ASSERT_TRUE(kept);
  // The core's supervisor is the one of the installed services: no other account set runs.
  EXPECT_EQ(kept->live_task_ids(), now->task_supervisor.live_task_ids());
  EXPECT_FALSE(kept->is_shut_down());
  auto tasks = run([](MatrixCore core) -> base::Task<bool> {
    auto inner = co_await core.lock_inner();
    co_return inner->client && inner->sync_task && inner->session_task;
  }(*core_));
  EXPECT_TRUE(tasks);
}

}  // namespace
}  // namespace matrix_core::accounts::testing
