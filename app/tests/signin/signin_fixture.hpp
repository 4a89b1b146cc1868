#pragma once
// The process entry on the fake shell beside a test homeserver, with accounts signed in
// beforehand the way the sign-in does it (single sign-on through the homeserver's login form,
// driven with plain HTTP as the browser).

#include <chrono>
#include <thread>

#include "app/signin/core_setup.hpp"
#include "base/fs/fs.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "entry/entry_fixture.hpp"
#include "matrix_core/account/account_registry.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "support/sign_in_account.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {

// Runs the fake main thread until `done` holds; false after a generous guard time.
inline bool pump_fake_main_until(shell::FakeApp& app, const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    app.fake_main_thread().run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  app.fake_main_thread().run_pending();
  return true;
}

class SignInTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    auto hs = testkit::Homeserver::start(homeserver_options_);
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
    ASSERT_TRUE(hs_->register_user("bob", "pw-b", "Bob"));
  }

  // Signs `user` in into the application's data folder, as an earlier run of the app did.
  void sign_in_beforehand(const std::string& user, const std::string& password, bool new_account) {
    auto signed_in =
        sign_in_account(data_dir(), hs_->base_url(), user, password,
                        std::make_shared<matrix_core::testing::RecordingSink>(), new_account);
    ASSERT_TRUE(signed_in) << signed_in.error();
  }

  matrix_core::account::AccountRegistry registry_on_disk() {
    auto text = base::fs::read_file(data_dir() / matrix_core::account::kRegistryFileName);
    if (!text) return {};
    auto parsed = matrix_core::account::parse_registry(*text);
    return parsed ? *parsed : matrix_core::account::AccountRegistry{};
  }

  static bool pump_until(shell::FakeApp& app, const std::function<bool()>& done) {
    return pump_fake_main_until(app, done);
  }

  static std::optional<std::string> last_event(shell::FakeApp& app, std::string_view name) {
    std::optional<std::string> payload;
    for (const auto& e : app.emitted()) {
      if (e.event == name) payload = e.payload;
    }
    return payload;
  }

  // Set by a fixture before SetUp.
  testkit::HomeserverOptions homeserver_options_;
  std::unique_ptr<testkit::Homeserver> hs_;
};

}  // namespace app::testing
