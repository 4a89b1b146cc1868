// A MatrixCore on a fresh data folder beside a test homeserver with alice and bob, and sign-in as
// the user does it: the core starts single sign-on, the "browser" (plain HTTP) fills in the
// homeserver's login form, and the callback it comes back with completes the login.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/fs/fs.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/accounts/account_switching.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/session_restore.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace matrix_core::accounts::testing {

using matrix_core::testing::RecordingSink;

class AccountsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start();
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
    ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
    data_ = std::filesystem::temp_directory_path() /
            ("core-accounts-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    open_core();
  }
  void TearDown() override {
    core_.reset();
    rt_.reset();
    std::filesystem::remove_all(data_);
  }

  // A new core (and runtime) on the same data folder, as a new start of the app.
  void open_core() {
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

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(*rt_, std::move(t));
  }

  CoreResult<SsoLoginStart> start(bool new_account) {
    return run(start_sso_login(*core_, hs_->base_url(), oauth_redirect_url(), new_account));
  }
  // The browser's way through the homeserver's login form; the callback it reaches.
  std::string browse(const SsoLoginStart& started, const std::string& user,
                     const std::string& password) {
    auto back = testkit::sso_browser_sign_in(started.authorization_url, user, password);
    EXPECT_TRUE(back) << back.error();
    return back ? *back : std::string();
  }
  CoreResult<LoginStateDto> complete(std::string callback,
                                     std::shared_ptr<NativeLoginCancellation> token = nullptr) {
    return run(complete_oidc_login_with_cancellation_and_hook(*core_, std::move(callback),
                                                              std::nullopt, std::move(token), {}));
  }
  CoreResult<LoginStateDto> sign_in(const std::string& user, const std::string& password,
                                    bool new_account) {
    auto started = start(new_account);
    if (!started) return std::unexpected(started.error());
    return complete(browse(*started, user, password));
  }

  account::AccountRegistry registry_on_disk() {
    auto text = base::fs::read_file(data_ / account::kRegistryFileName);
    EXPECT_TRUE(text);
    auto parsed = account::parse_registry(text ? *text : "");
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed ? *parsed : account::AccountRegistry{};
  }
  std::filesystem::path account_dir(const std::string& id) {
    return data_ / account::kAccountsDirName / id;
  }
  std::string id_of(const std::string& user_id) {
    for (const auto& a : registry_on_disk().accounts) {
      if (a.user_id == user_id) return a.id;
    }
    return {};
  }
  bool has_session_file(const std::string& id) {
    return std::filesystem::exists(account_dir(id) / session::kSessionFileName);
  }
  // Whether a /sync request arrived since the requests were last cleared.
  bool synced() {
    return hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(10));
  }

  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path data_;
  std::unique_ptr<base::Runtime> rt_;
  std::shared_ptr<RecordingSink> sink_;
  std::optional<MatrixCore> core_;
};

}  // namespace matrix_core::accounts::testing
