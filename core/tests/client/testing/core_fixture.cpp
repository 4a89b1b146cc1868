/*
 * Builds a test homeserver and a desktop core around it for each test, and gives tests the steps
 * to sign in, start syncing and end it. SetUp must succeed before the other methods are used, as
 * they rely on hs_ and core_. The usual path is login for a client, then start, which puts that
 * client and a sync task into the core. Changes to the core's inner state are made in small
 * coroutines that hold its lock and that run drives to the end on the fixture's runtime.
 */
#include "client/testing/core_fixture.hpp"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::testing {

// Defined here because the header only declares Homeserver and MatrixCore, and destroying their
// unique_ptr members needs the full types.
CoreFixture::CoreFixture() = default;
CoreFixture::~CoreFixture() = default;

void CoreFixture::SetUp() {
  testkit::HomeserverOptions options;
  options.access_token_lifetime = std::chrono::hours(1);
  // Runs after the one-hour token lifetime is set, so a fixture can override that too.
  if (adjust_homeserver_) adjust_homeserver_(options);
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
  // Process id and test name keep test processes that run side by side apart. A folder left by an
  // earlier process with the same id is removed first.
  data_ = std::filesystem::temp_directory_path() /
          ("core-client-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(data_);
  sink_ = std::make_shared<RecordingSink>();
  secrets_ = std::make_shared<session::InMemorySecretStore>();
  auto core = MatrixCore::new_managed_for_desktop(
      data_, sink_, "Tovra Desktop",
      CoreEnvironment{.executor = rt_.executor(), .clock = &clock_, .secrets = secrets_});
  ASSERT_TRUE(core) << core.error().display();
  core_ = std::make_unique<MatrixCore>(std::move(*core));
}

void CoreFixture::TearDown() {
  // The core goes while its runtime still exists, and the folder last, after what may have files
  // open in it.
  core_.reset();
  rt_.shutdown();
  std::filesystem::remove_all(data_);
}

std::shared_ptr<mxc::Client> CoreFixture::login(const std::string& user,
                                                const std::string& password, bool refresh_token) {
  return run([&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    // The counter gives each login its own store: two logins of alice use store-alice0 and
    // store-alice1.
    builder.store_folder(data_ / ("store-" + user + std::to_string(logins_++)),
                         mxc::store::Passphrase{"secret " + user});
    auto client = co_await builder.build();
    EXPECT_TRUE(client) << client.error().full_message();
    // A coroutine cannot leave through the plain return of ASSERT_TRUE, so the failure is recorded
    // above and a null client returned here.
    if (!client) co_return nullptr;
    mxc::LoginOptions options;
    options.request_refresh_token = refresh_token;
    auto request = (*client)->login_password(user, password, options);
    auto session = co_await std::move(request);
    EXPECT_TRUE(session) << session.error().full_message();
    co_return *client;
  }());
}

std::uint64_t CoreFixture::start(std::shared_ptr<mxc::Client> client, bool with_monitor) {
  AccountTaskSupervisor supervisor(rt_.executor());
  // Closed before it is copied into the core's slot and handed to the sync loop.
  if (!with_monitor) supervisor.close();
  core_->task_supervisor()->with(
      [&](std::optional<AccountTaskSupervisor>& slot) { slot = supervisor; });
  std::uint64_t generation = run([&]() -> base::Task<std::uint64_t> {
    auto inner = co_await core_->lock_inner();
    inner->client = client;
    // Pre-increment, so the caller and the loop both get the new generation, set under the same
    // lock as its client.
    co_return ++inner->sync_generation;
  }());
  core_->clear_readiness();
  auto handle = core_->spawn_sync(client, supervisor, generation);
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->sync_task.emplace(std::move(handle));
  }());
  return generation;
}

void CoreFixture::supersede() {
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    // Only the number moves; the client and the sync task stay as they were, so the running loop
    // now holds an outdated generation.
    ++inner->sync_generation;
  }());
}

bool CoreFixture::sync_task_ended() {
  std::optional<base::JoinHandle<void>> handle =
      run([&]() -> base::Task<std::optional<base::JoinHandle<void>>> {
        auto inner = co_await core_->lock_inner();
        // Takes the handle out of the core, so a second call finds none and returns true at once.
        // The lock is released before the wait below, and a loop that needs it can still finish.
        co_return std::exchange(inner->sync_task, std::nullopt);
      }());
  if (!handle) return true;
  return eventually([&] { return handle->abort_handle().is_finished(); });
}

}  // namespace matrix_core::testing
