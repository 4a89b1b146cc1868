// The session commands' contract: each one run from the main window against the test homeserver,
// its answer held to the TypeScript type the front end's contract module gives it. Every session
// command has a case here.

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "app/commands/account/session_contract.hpp"
#include "app/ipc/ts_shape.hpp"
#include "signin/session_commands_fixture.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {
namespace {

TEST_F(SessionCommandsTest, EverySessionCommandAnswersItsContractType) {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  auto registry = registry_on_disk();
  std::string alice;
  for (const auto& a : registry.accounts) {
    if (a.user_id == "@alice:localhost") alice = a.id;
  }
  // Bob, the active account, has lost his session: the start finds nobody signed in.
  std::filesystem::remove(data_dir() / "accounts" / *registry.active_account_id / "session.json");
  std::map<std::string, ipc::TsShapeCheck> shapes;
  commands::session_contract::for_each_command([&](auto command) {
    shapes.emplace(std::string(command.name),
                   &ipc::ts_shape_check<typename decltype(command)::Result>);
  });
  std::set<std::string> covered;
  auto held = [&](const std::string& command, const shell::FakeCall& answer) {
    auto shape = shapes.find(command);
    ASSERT_NE(shape, shapes.end()) << command << " is not a session command";
    ASSERT_TRUE(answer.ok()) << command << ": " << answer.json();
    auto value = base::json::read<base::json::Value>(answer.json());
    ASSERT_TRUE(value) << answer.json();
    auto mismatch = shape->second(*value);
    EXPECT_FALSE(mismatch) << command << " answered " << answer.json() << ": " << *mismatch;
    covered.insert(command);
  };
  auto run = [&](shell::FakeApp& app, const std::string& command, const std::string& args = "{}") {
    held(command, call(app, command, args));
  };
  const std::string homeserver = R"({"homeserver":)" + quote(hs_->base_url());
  run_with([&](shell::FakeApp& app) {
    run(app, "matrix_restore_session");
    run(app, "matrix_get_login_state");
    run(app, "matrix_remove_logged_out_account");
    run(app, "matrix_list_accounts");
    run(app, "matrix_get_signed_out_by_user");
    run(app, "matrix_get_auto_accept_contact_invites");
    run(app, "matrix_set_auto_accept_contact_invites", R"({"enabled":true})");
    run(app, "matrix_get_tamsi_config");
    run(app, "matrix_discover_homeserver", homeserver + "}");
    held("matrix_start_oidc_login", sign_in(app, "bob", "pw-b", true));
    run(app, "matrix_switch_account", R"({"accountId":)" + quote(alice) + "}");
    // Back to bob, a saved account: the answer names the account switched to.
    auto switched = sign_in(app, "bob", "pw-b", true);
    EXPECT_NE(switched.json().find("switchedAccountId"), std::string::npos) << switched.json();
    held("matrix_start_oidc_login", switched);
    run(app, "matrix_remove_account", R"({"accountId":)" + quote(alice) + R"(,"localOnly":true})");
    // Alice, no longer saved, signs in again: the window completes it from the browser's way back.
    const std::size_t opened = app.opened_urls().size();
    auto started = app.invoke("main", kPage, "matrix_start_oidc_login",
                              homeserver + R"(,"newAccount":true})");
    EXPECT_TRUE(pump_until(app, [&] { return app.opened_urls().size() > opened; }));
    auto back = testkit::sso_browser_sign_in(app.opened_urls().back(), "alice", "pw-a");
    EXPECT_TRUE(back) << back.error();
    run(app, "matrix_complete_oidc_login", R"({"callbackUrl":)" + quote(back.value_or("")) + "}");
    // The start, still waiting for the browser, ends once the user gives up on it.
    run(app, "matrix_cancel_oidc_login");
    EXPECT_TRUE(pump_until(app, [&] { return started.answered(); }));
    run(app, "matrix_logout");
    return 0;
  });
  commands::session_contract::for_each_command([&](auto command) {
    EXPECT_TRUE(covered.count(std::string(command.name))) << command.name << " has no case";
  });
}

}  // namespace
}  // namespace app::testing
