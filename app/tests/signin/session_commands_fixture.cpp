/*
 * Drives the app's commands as its main page would and builds the texts their replies are compared
 * with. A command is invoked on the main window and the app is pumped until the answer is there. A
 * sign-in also needs the browser's part in between: the opened address is signed in to over HTTP
 * and the way back is handed in as a second instance.
 */
#include "signin/session_commands_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "base/json/value.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {

// Adds the surrounding quotes and escapes what JSON requires, so the result can be pasted into
// arguments as a value.
std::string quote(std::string_view text) {
  return base::json::Value(text).to_string();
}

shell::FakeCall SessionCommandsTest::call(shell::FakeApp& app, std::string command,
                                          std::string args) {
  auto c = app.invoke("main", kPage, std::move(command), std::move(args));
  EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
  return c;
}

// The replies are compared as text, so the order of the keys matters. User and name are inserted
// unescaped and must not contain quotes or backslashes.
std::string SessionCommandsTest::signed_in(const std::string& user, const std::string& name) const {
  return R"({"hasSession":true,"userId":"@)" + user + R"(:localhost","displayName":")" + name +
         R"(","emailAddress":null,"avatarUrl":null,"homeserver":)" + quote(hs_->base_url()) + "}";
}

shell::FakeCall SessionCommandsTest::sign_in(shell::FakeApp& app, const std::string& user,
                                             const std::string& password, bool new_account,
                                             const std::function<void()>& while_waiting) {
  // Counted before the command, so an address opened by an earlier sign-in is not taken for this
  // one: with one already opened, the wait is for a second.
  const std::size_t opened = app.opened_urls().size();
  auto c = app.invoke("main", kPage, "matrix_start_oidc_login",
                      R"({"homeserver":)" + quote(hs_->base_url()) + R"(,"newAccount":)" +
                          (new_account ? "true" : "false") + "}");
  EXPECT_TRUE(pump_until(app, [&] { return app.opened_urls().size() > opened; }));
  if (while_waiting) while_waiting();
  // Without a new address, back() would give an old one or read an empty list.
  if (app.opened_urls().size() > opened) {
    auto back = testkit::sso_browser_sign_in(app.opened_urls().back(), user, password);
    EXPECT_TRUE(back) << back.error();
    app.second_instance({"tovra", back.value_or("")}, "/");
  }
  EXPECT_TRUE(pump_until(app, [&] { return c.answered(); }));
  return c;
}

// Bob signs in last and becomes the active account; the id returned is alice's.
std::string SessionCommandsTest::alice_saved_beside_bob() {
  sign_in_beforehand("alice", "pw-a", false);
  sign_in_beforehand("bob", "pw-b", true);
  for (const auto& a : registry_on_disk().accounts) {
    if (a.user_id == "@alice:localhost") return a.id;
  }
  ADD_FAILURE() << "alice is not saved";
  return {};
}

std::vector<std::string> SessionCommandsTest::session_events(shell::FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& e : app.emitted()) {
    if (e.event == "matrix:session-changed") out.push_back(e.payload);
  }
  return out;
}

void SessionCommandsTest::open_window(shell::FakeApp& app, std::string label) {
  shell::WindowOptions options;
  options.label = std::move(label);
  options.url = shell::WindowUrl::app("index.html");
  // The window is built on the fake main thread, and running the pending work here has it done
  // before the return.
  app.fake_main_thread().post([&app, options] { (void)app.build_window(options); });
  app.fake_main_thread().run_pending();
}

bool SessionCommandsTest::window_open(shell::FakeApp& app, std::string_view label) {
  auto w = app.fake_window(label);
  return w && w->is_alive();
}

}  // namespace app::testing
