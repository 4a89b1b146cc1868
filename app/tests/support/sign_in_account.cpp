#include "support/sign_in_account.hpp"

#include <unistd.h>

#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/event_sink/event_sink.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {

std::expected<std::string, std::string> sign_in_account(
    const std::filesystem::path& app_data_dir, const std::string& homeserver,
    const std::string& user, const std::string& password,
    std::shared_ptr<matrix_core::EventSink> sink, bool new_account,
    const std::optional<std::filesystem::path>& ca_file) {
  // Declared before `core`, so the runtime outlives the core that uses its executor.
  base::Runtime rt;
  auto core = matrix_core::MatrixCore::new_managed_for_desktop(
      app_data_dir, std::move(sink), "Tovra Desktop",
      matrix_core::CoreEnvironment{
          .executor = rt.executor(), .clock = &base::SystemClock::instance(), .secrets = nullptr});
  if (!core) return std::unexpected(core.error().display());
  auto started = base::testing::block_on(
      rt, matrix_core::accounts::start_sso_login(
              *core, homeserver, matrix_core::accounts::oauth_redirect_url(), new_account));
  if (!started) return std::unexpected(started.error().display());
  auto back = testkit::sso_browser_sign_in(started->authorization_url, user, password, ca_file);
  if (!back) return std::unexpected(back.error());
  auto done = base::testing::block_on(
      rt, matrix_core::accounts::complete_oidc_login_with_cancellation_and_hook(
              *core, *back, std::nullopt, nullptr, {}));
  if (!done) return std::unexpected(done.error().display());
  // A completed login without a user id still counts as success and gives an empty string.
  return done->user_id.value_or("");
}

std::expected<std::filesystem::path, std::string> signed_in_app_root(
    std::string_view name, const std::string& homeserver, const std::string& user,
    const std::string& password, const std::optional<std::filesystem::path>& ca_file) {
  // The process id keeps parallel test processes apart: "chat" in process 4242 gives
  // `tovra-chat-gui-4242`. The same name used again in one process empties the earlier folder.
  auto root = std::filesystem::temp_directory_path() /
              ("tovra-" + std::string(name) + "-gui-" + std::to_string(getpid()));
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  auto signed_in = sign_in_account(root / "data" / "tamsi.messenger", homeserver, user, password,
                                   std::make_shared<matrix_core::testing::RecordingSink>(), false,
                                   ca_file);
  if (!signed_in) return std::unexpected(signed_in.error());
  // The caller gets the root, not the account folder below it, and has to remove it.
  return root;
}

}  // namespace app::testing
