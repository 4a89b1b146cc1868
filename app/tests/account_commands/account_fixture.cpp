/*
 * Runs commands on a fake application against a real core and a test homeserver. SetUp makes the
 * homeserver, the user "alice" and the core; start then builds the application around that core,
 * and sign_in logs the user in through the SSO flow. Calls go through the application's invoke
 * path and are waited for on the test's own thread, with ok and error_of unpacking the answer.
 */
#include "account_fixture.hpp"

#include <unistd.h>

#include "app/commands/core/app_state.hpp"
#include "app/ipc/command_table.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {

SignedInCommandsTest::SignedInCommandsTest() = default;
SignedInCommandsTest::~SignedInCommandsTest() = default;

void SignedInCommandsTest::SetUp() {
  // The process id and test name keep tests that run in parallel out of each other's data.
  data_ = std::filesystem::temp_directory_path() /
          ("app-account-commands-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // A process id can come round again, so leftovers of an aborted run are removed first.
  std::filesystem::remove_all(data_);
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  // The secret store lives in memory, so tests leave nothing in the system's own.
  auto core = matrix_core::MatrixCore::new_managed_for_desktop(
      data_, std::make_shared<matrix_core::testing::RecordingSink>(), "Tovra Desktop",
      matrix_core::CoreEnvironment{
          .executor = runtime_->executor(),
          .secrets = std::make_shared<matrix_core::session::InMemorySecretStore>()});
  ASSERT_TRUE(core) << core.error().display();
  core_.emplace(*core);
}

void SignedInCommandsTest::TearDown() {
  // The application goes first because its state was built with the core. The runtime is shut down
  // before the homeserver goes, and the directory is removed last, once its users are gone.
  app_.reset();
  core_.reset();
  runtime_->shutdown();
  hs_.reset();
  std::filesystem::remove_all(data_);
}

// The ASSERTs here leave just this function, so after a failed sign-in the calling test still runs
// on.
void SignedInCommandsTest::sign_in(const std::string& user, const std::string& password) {
  auto started = base::testing::block_on(
      *runtime_, matrix_core::accounts::start_sso_login(
                     *core_, hs_->base_url(), matrix_core::accounts::oauth_redirect_url(), true));
  ASSERT_TRUE(started) << started.error().display();
  auto back = testkit::sso_browser_sign_in(started->authorization_url, user, password);
  ASSERT_TRUE(back) << back.error();
  auto done = base::testing::block_on(
      *runtime_, matrix_core::accounts::complete_oidc_login_with_cancellation_and_hook(
                     *core_, *back, std::nullopt, nullptr, {}));
  ASSERT_TRUE(done) << done.error().display();
}

std::shared_ptr<mxc::Client> SignedInCommandsTest::client() {
  auto active = base::testing::block_on(*runtime_, core_->active_client());
  EXPECT_TRUE(active) << active.error().display();
  return active ? active->client : nullptr;
}

void SignedInCommandsTest::start(const std::vector<Register>& registers) {
  auto table = std::make_shared<ipc::CommandTable>();
  for (const auto& r : registers) r(*table);
  shell::AppBuilder builder;
  builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
  // The handler holds the table by shared pointer, as it outlives this function.
  builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
    return table->dispatch(app, std::move(invoke));
  });
  app_ = std::make_unique<shell::FakeApp>(std::move(builder));
  app_->manage(runtime_);
  // Tests may sign in after start, and the commands see it through the core passed here.
  app_->manage(std::make_shared<commands::AppState>(*app_, nullptr, false, core_));
}

shell::FakeCall SignedInCommandsTest::call(std::string command, std::string args) {
  auto c =
      app_->invoke("main", "tovra://localhost/index.html", std::move(command), std::move(args));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The main thread is a fake one that runs its work only when told to, so waiting without running
  // it could block the answer. After 30 seconds the call is returned unanswered and the test
  // fails.
  while (!c.answered() && std::chrono::steady_clock::now() < until) {
    app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(c.answered()) << "no answer";
  return c;
}

std::string SignedInCommandsTest::ok(std::string command, std::string args) {
  auto c = call(command, std::move(args));
  EXPECT_TRUE(c.ok()) << command << ": " << c.json();
  return c.json();
}

std::pair<std::string, std::string> SignedInCommandsTest::error_of(std::string command,
                                                                   std::string args) {
  auto c = call(std::move(command), std::move(args));
  EXPECT_FALSE(c.ok()) << c.json();
  auto v = base::json::parse(c.json());
  // Without a code the whole answer becomes the text, so that a failed comparison prints it.
  if (!v || !v->find("code")) return {"", c.json()};
  const auto* arg = v->find("arg");
  // A string "arg" wins over "message": {"code":"Matrix","arg":"x","message":"y"} gives {"Matrix",
  // "x"}. If neither is a string, the text is empty.
  const auto* text = arg && arg->as_string() ? arg : v->find("message");
  return {*v->find("code")->as_string(), text && text->as_string() ? *text->as_string() : ""};
}

}  // namespace app::testing
