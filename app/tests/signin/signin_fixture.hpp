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

  // Set by a fixture before SetUp.
  testkit::HomeserverOptions homeserver_options_;
  std::unique_ptr<testkit::Homeserver> hs_;
};

}  // namespace app::testing
