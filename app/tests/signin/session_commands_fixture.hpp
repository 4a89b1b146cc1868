// The fixture of the session command tests: commands invoked from the main window of the real
// entry on the fake shell, the sign-in from the window through the browser and back, the login
// state as the commands write it, and the session events and windows of the app.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "signin/signin_fixture.hpp"

namespace app::testing {

inline constexpr const char* kPage = "tovra://localhost/index.html";
inline constexpr const char* kSignedOut =
    R"({"hasSession":false,"userId":null,"displayName":null,"emailAddress":null,)"
    R"("avatarUrl":null,"homeserver":null})";

// The text as a JSON string.
std::string quote(std::string_view text);

class SessionCommandsTest : public SignInTest {
 protected:
  // Invokes a command from the main window and runs the main thread until it is answered.
  static shell::FakeCall call(shell::FakeApp& app, std::string command, std::string args = "{}");

  // The login state of `user` as the commands write it.
  std::string signed_in(const std::string& user, const std::string& name) const;

  // Signs in from the window: the command opens the browser, the browser signs in and the
  // desktop hands its way back to the running app.
  shell::FakeCall sign_in(shell::FakeApp& app, const std::string& user, const std::string& password,
                          bool new_account, const std::function<void()>& while_waiting = {});

  // Alice and then bob signed in beforehand, so that bob is the active account: alice's id.
  std::string alice_saved_beside_bob();

  static std::vector<std::string> session_events(shell::FakeApp& app);
  static void open_window(shell::FakeApp& app, std::string label);
  static bool window_open(shell::FakeApp& app, std::string_view label);
};

}  // namespace app::testing
