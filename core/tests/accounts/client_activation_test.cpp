// Activating a client while another is active: the new services start with the room list not yet
// complete, the services they replace are stopped, and activations that overlap run one after
// the other.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "accounts/accounts_fixture.hpp"
#include "base/log/log.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/log_capture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/account_services.hpp"
#include "matrix_core/accounts/session_restore.hpp"
#include "matrix_core/accounts/store_config.hpp"
#include "matrix_core/session/session.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::accounts::testing {
namespace {

using matrix_core::testing::eventually;

// Drives activate_client straight against a signed-in core and a test homeserver, and judges the
// result by the services found in the core afterwards. The usual path is to sign in, take the
// running client and a copy of its task supervisor out of the services, drop the services, and
// activate again. The copied supervisor then shows whether the replaced set has stopped. Holding
// sync answers at the homeserver stretches the moment before a first sync, so that readiness can
// be read inside it. State shared with the fixture is the core, the runtime and the homeserver,
// with its faults and recorded requests.
class ClientActivationTest : public AccountsFixture {
 protected:
  // Copies the shared pointer out under the core's inner lock, which is released when the
  // coroutine ends. The core is a parameter and not a capture because parameters are copied into
  // the coroutine frame, while captures stay in the closure. The returned pointer keeps the
  // services alive, so the tests reset it before they activate again.
  std::shared_ptr<ui_services::UiServices> services() {
    return run([](MatrixCore core) -> base::Task<std::shared_ptr<ui_services::UiServices>> {
      auto inner = co_await core.lock_inner();
      co_return inner->ui_services;
    }(*core_));
  }
  // Reads alice's session from disk, whichever account is active. Both layers of the load result
  // are checked before it is dereferenced; if either is empty, the test is marked failed and an
  // empty session is returned.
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
  // Both flags must be true first; otherwise the false read after the activation could simply mean
  // that the first sync had not finished yet.
  ASSERT_TRUE(eventually([&] { return core_->readiness() == std::pair{true, true}; }));
  auto before = services();
  ASSERT_TRUE(before);
  auto client = before->client;
  AccountTaskSupervisor replaced = before->task_supervisor;
  before.reset();

  const std::string sync = "/_matrix/client/v3/sync";
  auto release = std::make_shared<testkit::StopSignal>();
  // The count of SIZE_MAX keeps the hold in place for repeated sync requests, so no later one
  // slips through before the release is raised.
  hs_->fail("GET", sync, testkit::Fault::hold_until(release), SIZE_MAX);
  // Syncs recorded during the sign-in are dropped here; otherwise the wait for one sync request
  // below could be met by an old one.
  hs_->clear_requests();
  auto activated = run(activate_client(*core_, client_session(), client));
  ASSERT_TRUE(activated) << activated.error().display();
  // Read as soon as the activation returns, without waiting: the old tasks must have ended by
  // then, not merely have been told to stop.
  EXPECT_TRUE(replaced.is_shut_down());
  EXPECT_EQ(replaced.live_tasks(), 0u);
  auto now = services();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->task_supervisor.is_shut_down());
  EXPECT_FALSE(core_->first_sync_done());
  EXPECT_FALSE(core_->readiness().second)
      << "the list of the client activated anew is not complete";
  // The new sync has now reached the homeserver but has no answer, which shows that sending the
  // request is not enough to complete the list.
  ASSERT_TRUE(hs_->wait_for_requests("GET", sync, 1, std::chrono::seconds(10)));
  EXPECT_FALSE(core_->readiness().second);
  release->raise();
  EXPECT_TRUE(eventually([&] { return core_->readiness() == std::pair{true, true}; }));
}

// Bob's services are built while alice's account still runs and its sync flags are set: his list
// is complete only after his own first sync, and then it is.
TEST_F(ClientActivationTest, AnAccountActivatedWhileAnotherRanHasItsListReadyAfterItsOwnSync) {
  // Made before bob signs in, so that his first sync has a room to bring and the last check can
  // look for it.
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
  // An ASSERT, because the room list read next means something only once it is complete.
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
  // Both are spawned before either is joined, so that the second can start while the first is
  // still under way.
  auto first = base::spawn(rt_->executor(), activate_client(*core_, client_session(), client));
  auto second = base::spawn(rt_->executor(), activate_client(*core_, client_session(), client));
  auto one = run(first.join());
  auto other = run(second.join());
  // The outer value says that the task could be joined, the inner one that the activation itself
  // succeeded.
  ASSERT_TRUE(one && *one);
  ASSERT_TRUE(other && *other);
  auto now = services();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->task_supervisor.is_shut_down());
  // The callback copies the slot out, so the supervisor can be examined after with() has returned.
  auto kept = core_->task_supervisor()->with(
      [](std::optional<AccountTaskSupervisor>& slot) { return slot; });
  ASSERT_TRUE(kept);
  // The core's supervisor is the one of the installed services: no other account set runs.
  EXPECT_EQ(kept->live_task_ids(), now->task_supervisor.live_task_ids());
  EXPECT_FALSE(kept->is_shut_down());
  // The three fields are read under one lock, so they describe a single moment.
  auto tasks = run([](MatrixCore core) -> base::Task<bool> {
    auto inner = co_await core.lock_inner();
    co_return inner->client && inner->sync_task && inner->session_task;
  }(*core_));
  EXPECT_TRUE(tasks);
}

// A client activated while another account's client runs (a restore that raced a sign-in): the
// old account's services stop, then its client's stores close as superseded, and only then is
// the new client installed (the core's supervisor slot still holds the old account's stopped
// one while the stores close).
TEST_F(ClientActivationTest, ASupersededClientsStoresCloseAfterItsServicesStopAndBeforeTheNewOne) {
  // Bob signs in first and alice is then added, so alice is active while bob's session and stores
  // remain in his folder.
  ASSERT_TRUE(sign_in("bob", "pw-b", false));
  ASSERT_TRUE(sign_in("alice", "pw-a", /*new_account=*/true));
  auto alice = services();
  ASSERT_TRUE(alice);
  ASSERT_EQ(alice->client->user_id(), "@alice:localhost");
  const auto alice_client = alice->client;
  const AccountTaskSupervisor alice_supervisor = alice->task_supervisor;
  alice.reset();
  // Bob's client built on his stores as the restore builds it.
  const auto bob_dir = account_dir(id_of("@bob:localhost"));
  auto loaded = session::load_session(bob_dir, core_->secrets().get());
  ASSERT_TRUE(loaded && *loaded);
  session::StoredSession stored = std::move(**loaded);
  auto config = run(desktop_sqlite_store_config(stored.client_session));
  ASSERT_TRUE(config) << config.error().display();
  auto built = run(build_account_client(*core_, stored.client_session.homeserver, config->folder,
                                        config->secret));
  ASSERT_TRUE(built) << built.error().full_message();
  auto bob_client = *built;
  auto restored = run(restore_stored_login(*core_, bob_client, stored, bob_dir, false));
  ASSERT_TRUE(restored) << restored.error().warning;
  ASSERT_TRUE(core_->set_data_dir(bob_dir));

  // The flags start at the values that fail the checks below, so a closing line that is never
  // logged cannot pass as a correct order.
  struct Seen {
    std::mutex mu;
    std::vector<std::string> lines;
    bool old_stopped = false;
    bool new_installed = true;
  };
  auto seen = std::make_shared<Seen>();
  base::log::LoggerOptions options;
  options.filter = *base::log::Filter::parse("off,matrix_core::client::account_helpers=info");
  // Runs while the line is being logged, so it samples the supervisor and the slot at the moment
  // of closing; after the activation that state would be gone.
  options.output = [seen, alice_supervisor, core = *core_](std::string&& line) {
    if (line.find("Matrix client stores") == std::string::npos) return;
    std::lock_guard lock(seen->mu);
    if (line.find("closing Matrix client stores") != std::string::npos) {
      seen->old_stopped = alice_supervisor.is_shut_down();
      auto slot =
          core.task_supervisor()->with([](std::optional<AccountTaskSupervisor>& s) { return s; });
      // An empty slot or a running supervisor counts as the new client being in. With alice's
      // stopped supervisor still in the slot both halves are false, which is the expected order.
      seen->new_installed = !slot || !slot->is_shut_down();
    }
    seen->lines.push_back(std::move(line));
  };
  auto logger = std::make_shared<base::log::Logger>(options);
  base::log::install_logger(logger);
  auto activated = run(activate_client(*core_, stored.client_session, bob_client));
  // Taken out before the first ASSERT, since a failing one returns from the test and would leave
  // the logger installed.
  base::log::uninstall_logger(logger.get());
  ASSERT_TRUE(activated) << activated.error().display();
  {
    std::lock_guard lock(seen->mu);
    // One closing and one closed line: the stores of exactly one client were closed.
    ASSERT_EQ(seen->lines.size(), 2u);
    EXPECT_NE(
        seen->lines[0].find(R"(closing Matrix client stores reason="superseded account client")"),
        std::string::npos)
        << seen->lines[0];
    EXPECT_NE(
        seen->lines[1].find(R"(closed Matrix client stores reason="superseded account client")"),
        std::string::npos)
        << seen->lines[1];
    EXPECT_TRUE(seen->old_stopped) << "the stores closed under running services";
    EXPECT_FALSE(seen->new_installed) << "the new client was in before the old stores closed";
  }
  auto bob = services();
  ASSERT_TRUE(bob);
  // Compares pointers: the very client handed in is installed, not another one built for the same
  // account.
  EXPECT_EQ(bob->client, bob_client);
  EXPECT_FALSE(bob->task_supervisor.is_shut_down());
}

// Unread mentions and agent turns whose files cannot be read are warned about, and the account
// starts with none of them restored.
TEST_F(ClientActivationTest, UnreadableMentionAndTurnFilesAreWarnedAboutAndTheAccountStarts) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto before = services();
  ASSERT_TRUE(before);
  auto client = before->client;
  before.reset();
  const auto dir = account_dir(id_of("@alice:localhost"));
  for (std::string_view name :
       {session::kUnreadMentionsFileName, session::kAgentThreadTurnsFileName}) {
    // Whatever the sign-in left under this name goes first, because create_directories returns
    // true only when it has made a directory.
    std::filesystem::remove_all(dir / name);
    // A folder in the file's place: it is there, and it cannot be read.
    ASSERT_TRUE(std::filesystem::create_directories(dir / name / "x")) << name;
  }
  matrix_core::testing::LogCapture logs("off,matrix_core::ui_services=warn");
  auto activated = run(activate_client(*core_, client_session(), client));
  ASSERT_TRUE(activated) << activated.error().display();
  for (std::string_view warning :
       {"failed to restore unread mention state", "failed to restore Agent thread turn state"}) {
    const auto lines = logs.lines_with(warning);
    ASSERT_EQ(lines.size(), 1u) << warning;
    EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("error"), std::string::npos) << lines[0];
  }
  auto now = services();
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->task_supervisor.is_shut_down());
  EXPECT_TRUE(core_->read_model()->unread_threads_of_unknown_participation().empty());
}

}  // namespace
}  // namespace matrix_core::accounts::testing
