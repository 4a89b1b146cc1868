// A MatrixCore on a fresh data folder beside a test homeserver with alice and bob, and sign-in as
// the user does it: the core starts single sign-on, the "browser" (plain HTTP) fills in the
// homeserver's login form, and the callback it comes back with completes the login. The members
// are defined in sign_in_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
  AccountsFixture();
  ~AccountsFixture() override;

  void SetUp() override;
  void TearDown() override;

  // A new core (and runtime) on the same data folder, as a new start of the app.
  void open_core();

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(*rt_, std::move(t));
  }

  CoreResult<SsoLoginStart> start(bool new_account);
  // The browser's way through the homeserver's login form; the callback it reaches.
  std::string browse(const SsoLoginStart& started, const std::string& user,
                     const std::string& password);
  CoreResult<LoginStateDto> complete(std::string callback,
                                     std::shared_ptr<NativeLoginCancellation> token = nullptr);
  CoreResult<LoginStateDto> sign_in(const std::string& user, const std::string& password,
                                    bool new_account);

  account::AccountRegistry registry_on_disk();
  std::filesystem::path account_dir(const std::string& id);
  std::string id_of(const std::string& user_id);
  bool has_session_file(const std::string& id);
  // Whether a /sync request arrived since the requests were last cleared.
  bool synced();

  // The options of the homeserver SetUp starts; a derived fixture may set them first.
  testkit::HomeserverOptions hs_options_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::filesystem::path data_;
  std::unique_ptr<base::Runtime> rt_;
  std::shared_ptr<RecordingSink> sink_;
  std::optional<MatrixCore> core_;
  // The clock of the cores open_core() makes; a test may put a virtual one in first.
  base::Clock* clock_ = &base::SystemClock::instance();
};

// The kill tests' children: this test binary again, running only the test `test_name`, with
// `env` ("NAME=value") added to the environment; its process id, 0 when it could not start.
int spawn_test_child(const std::string& test_name, const std::vector<std::string>& env);
// What a child does first, as a new start of the app: a core on the data folder `data` with the
// stored session restored.
std::optional<MatrixCore> restored_core(base::Runtime& rt, const std::filesystem::path& data);

}  // namespace matrix_core::accounts::testing
