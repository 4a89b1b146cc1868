// A sign-in for trying the app by hand, before its sign-in page answers: signs a user of a running
// test homeserver in into an application data folder, through single sign-on with the
// homeserver's login form driven over HTTP. Runs only when asked; TOVRA_SIGN_IN_CA names the
// certificate file an https homeserver on loopback is checked against (testkit-services' developer
// certificate):
//
//   export TOVRA_SIGN_IN_DATA=~/.local/share/tamsi.messenger
//   export TOVRA_SIGN_IN_HOMESERVER=https://127.0.0.1:8008
//   export TOVRA_SIGN_IN_CA=$PWD/build/services-data/developer-certificate.pem
//   export TOVRA_SIGN_IN_USER=alice TOVRA_SIGN_IN_PASSWORD=alice-password
//   build/core/core_accounts_tests --gtest_filter=SignInHelper.*

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/http/test_trust.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace matrix_core::accounts {
namespace {

TEST(SignInHelper, SignsInIntoAnApplicationDataFolder) {
  const char* data = std::getenv("TOVRA_SIGN_IN_DATA");
  const char* homeserver = std::getenv("TOVRA_SIGN_IN_HOMESERVER");
  const char* user = std::getenv("TOVRA_SIGN_IN_USER");
  const char* password = std::getenv("TOVRA_SIGN_IN_PASSWORD");
  if (!data || !homeserver || !user || !password) GTEST_SKIP() << "runs only when asked";
  std::optional<std::filesystem::path> ca;
  if (const char* file = std::getenv("TOVRA_SIGN_IN_CA"); file && *file) ca = file;
  base::http::set_loopback_trust_file(ca);
  base::Runtime rt;
  auto core = MatrixCore::new_managed_for_desktop(
      data, std::make_shared<matrix_core::testing::RecordingSink>(), "Tovra Desktop",
      CoreEnvironment{
          .executor = rt.executor(), .clock = &base::SystemClock::instance(), .secrets = nullptr});
  ASSERT_TRUE(core) << core.error().display();
  auto started = base::testing::block_on(
      rt, start_sso_login(*core, homeserver, oauth_redirect_url(), /*new_account=*/true));
  ASSERT_TRUE(started) << started.error().display();
  auto back = testkit::sso_browser_sign_in(started->authorization_url, user, password, ca);
  ASSERT_TRUE(back) << back.error();
  auto state = base::testing::block_on(
      rt, complete_oidc_login_with_cancellation_and_hook(*core, *back, std::nullopt, nullptr, {}));
  ASSERT_TRUE(state) << state.error().display();
  std::printf("signed in as %s\n", state->user_id.value_or("").c_str());
}

}  // namespace
}  // namespace matrix_core::accounts
