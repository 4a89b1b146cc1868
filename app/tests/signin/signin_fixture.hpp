#pragma once
// The process entry on the fake shell beside a test homeserver, with accounts signed in
// beforehand the way the sign-in does it (single sign-on through the homeserver's login form,
// driven with plain HTTP as the browser). The members are defined in signin_fixture.cpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "entry/entry_fixture.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {

class SignInTest : public EntryTest {
 protected:
  void SetUp() override;

  // Signs `user` in into the application's data folder, as an earlier run of the app did.
  void sign_in_beforehand(const std::string& user, const std::string& password, bool new_account);

  matrix_core::account::AccountRegistry registry_on_disk();

  static bool pump_until(shell::FakeApp& app, const std::function<bool()>& done) {
    return pump_fake_main_until(app, done);
  }

  static std::optional<std::string> last_event(shell::FakeApp& app, std::string_view name);

  // The login state the main window's own restore answers, as the page asks for it: once the
  // start-up restore is through, its outcome. Empty when the call failed.
  static std::string window_restore(shell::FakeApp& app);
  // Whether the start-up restore, and what follows it, ended.
  static bool startup_restore_ended(shell::FakeApp& app);

  // Set by a fixture before SetUp.
  testkit::HomeserverOptions homeserver_options_;
  std::unique_ptr<testkit::Homeserver> hs_;
};

}  // namespace app::testing
