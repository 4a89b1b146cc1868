/*
 * Runs a MatrixCore against a test homeserver and drives sign-in through it. SetUp starts the
 * server, registers the users and opens a core on an empty data folder; start, browse and complete
 * are the three steps that sign_in chains. The registry and session helpers read what the core
 * left on disk, not its memory, so they also work between two cores.
 */
#include "accounts_fixture.hpp"

#include <unistd.h>

namespace matrix_core::accounts::testing {

AccountsFixture::AccountsFixture() = default;
AccountsFixture::~AccountsFixture() = default;

void AccountsFixture::SetUp() {
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
  // Process id and test name keep parallel runs apart: process 4242 running test Foo gets
  // core-accounts-4242-Foo. Process ids are reused, so a leftover folder is removed before the
  // core opens.
  data_ = std::filesystem::temp_directory_path() /
          ("core-accounts-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(data_);
  open_core();
}

void AccountsFixture::TearDown() {
  // The core was given the runtime's executor, so it goes before the runtime, and the folder is
  // deleted only once both are gone.
  core_.reset();
  rt_.reset();
  std::filesystem::remove_all(data_);
}

// The homeserver and data folder stay, so stored sessions survive. The sink is new: what the
// previous core reported is not in it.
void AccountsFixture::open_core() {
  core_.reset();
  rt_.reset();
  rt_ = std::make_unique<base::Runtime>();
  sink_ = std::make_shared<RecordingSink>();
  auto core =
      MatrixCore::new_managed_for_desktop(data_, sink_, "Tovra Desktop",
                                          CoreEnvironment{.executor = rt_->executor(),
                                                          .clock = &base::SystemClock::instance(),
                                                          .secrets = nullptr});
  ASSERT_TRUE(core) << core.error().display();
  core_.emplace(std::move(*core));
}

CoreResult<SsoLoginStart> AccountsFixture::start(bool new_account) {
  return run(start_sso_login(*core_, hs_->base_url(), oauth_redirect_url(), new_account));
}

std::string AccountsFixture::browse(const SsoLoginStart& started, const std::string& user,
                                    const std::string& password) {
  auto back = testkit::sso_browser_sign_in(started.authorization_url, user, password);
  // A fatal assertion can't be used in a function that returns a value, so a failed browser step
  // is recorded and an empty callback returned.
  EXPECT_TRUE(back) << back.error();
  return back ? *back : std::string();
}

CoreResult<LoginStateDto> AccountsFixture::complete(
    std::string callback, std::shared_ptr<NativeLoginCancellation> token) {
  return run(complete_oidc_login_with_cancellation_and_hook(*core_, std::move(callback),
                                                            std::nullopt, std::move(token), {}));
}

CoreResult<LoginStateDto> AccountsFixture::sign_in(const std::string& user,
                                                   const std::string& password, bool new_account) {
  auto started = start(new_account);
  if (!started) return std::unexpected(started.error());
  return complete(browse(*started, user, password));
}

account::AccountRegistry AccountsFixture::registry_on_disk() {
  auto text = base::fs::read_file(data_ / account::kRegistryFileName);
  EXPECT_TRUE(text);
  auto parsed = account::parse_registry(text ? *text : "");
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? *parsed : account::AccountRegistry{};
}

std::filesystem::path AccountsFixture::account_dir(const std::string& id) {
  return data_ / account::kAccountsDirName / id;
}

// Gives an empty id when the user has no account on disk; check for it before building a path from
// it.
std::string AccountsFixture::id_of(const std::string& user_id) {
  for (const auto& a : registry_on_disk().accounts) {
    if (a.user_id == user_id) return a.id;
  }
  return {};
}

bool AccountsFixture::has_session_file(const std::string& id) {
  return std::filesystem::exists(account_dir(id) / session::kSessionFileName);
}

bool AccountsFixture::synced() {
  return hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(10));
}

}  // namespace matrix_core::accounts::testing
