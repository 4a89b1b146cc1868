#pragma once
// A core signed in to a test homeserver as the sign-in leaves it (single sign-on through the
// homeserver's login form, driven with plain HTTP as the browser), under a fake application
// whose invoke handler is a command table; calls come from the main window's page.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/app_state.hpp"
#include "app/ipc/command_table.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/accounts/auth_helpers.hpp"
#include "matrix_core/accounts/sso_login.hpp"
#include "matrix_core/session/secret_store.hpp"
#include "mxc/client/client.hpp"
#include "shell/fake/fake_app.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {

class SignedInCommandsTest : public ::testing::Test {
 protected:
  using Register = std::function<void(ipc::CommandTable&)>;

  void SetUp() override {
    data_ = std::filesystem::temp_directory_path() /
            ("app-account-commands-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    auto hs = testkit::Homeserver::start();
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
    auto core = matrix_core::MatrixCore::new_managed_for_desktop(
        data_, std::make_shared<matrix_core::testing::RecordingSink>(), "Tovra Desktop",
        matrix_core::CoreEnvironment{
            .executor = runtime_->executor(),
            .secrets = std::make_shared<matrix_core::session::InMemorySecretStore>()});
    ASSERT_TRUE(core) << core.error().display();
    core_.emplace(*core);
  }
  void TearDown() override {
    app_.reset();
    core_.reset();
    runtime_->shutdown();
    hs_.reset();
    std::filesystem::remove_all(data_);
  }

  void sign_in(const std::string& user = "alice", const std::string& password = "pw-a") {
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

  // The signed-in client, as the commands see it.
  std::shared_ptr<mxc::Client> client() {
    auto active = base::testing::block_on(*runtime_, core_->active_client());
    EXPECT_TRUE(active) << active.error().display();
    return active ? active->client : nullptr;
  }

  void start(const std::vector<Register>& registers) {
    auto table = std::make_shared<ipc::CommandTable>();
    for (const auto& r : registers) r(*table);
    shell::AppBuilder builder;
    builder.info({"Tovra", "1.0.0", "tamsi.messenger"});
    builder.invoke_handler([table](shell::App& app, shell::Invoke&& invoke) {
      return table->dispatch(app, std::move(invoke));
    });
    app_ = std::make_unique<shell::FakeApp>(std::move(builder));
    app_->manage(runtime_);
    app_->manage(std::make_shared<commands::AppState>(*app_, nullptr, false, core_));
  }

  // Starts the call and runs the fake main thread until it is answered.
  shell::FakeCall call(std::string command, std::string args = "{}") {
    auto c =
        app_->invoke("main", "tovra://localhost/index.html", std::move(command), std::move(args));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!c.answered() && std::chrono::steady_clock::now() < until) {
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(c.answered()) << "no answer";
    return c;
  }
  std::string ok(std::string command, std::string args = "{}") {
    auto c = call(command, std::move(args));
    EXPECT_TRUE(c.ok()) << command << ": " << c.json();
    return c.json();
  }
  // The IPC error object's code and carried text (its message when it carries none).
  std::pair<std::string, std::string> error_of(std::string command, std::string args = "{}") {
    auto c = call(std::move(command), std::move(args));
    EXPECT_FALSE(c.ok()) << c.json();
    auto v = base::json::parse(c.json());
    if (!v || !v->find("code")) return {"", c.json()};
    const auto* arg = v->find("arg");
    const auto* text = arg && arg->as_string() ? arg : v->find("message");
    return {*v->find("code")->as_string(), text && text->as_string() ? *text->as_string() : ""};
  }

  std::shared_ptr<base::Runtime> runtime_ =
      std::make_shared<base::Runtime>(base::RuntimeOptions{.worker_threads = 2});
  std::filesystem::path data_;
  std::unique_ptr<testkit::Homeserver> hs_;
  std::optional<matrix_core::MatrixCore> core_;
  std::unique_ptr<shell::FakeApp> app_;
};

}  // namespace app::testing
