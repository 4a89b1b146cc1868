#pragma once
// The application on the fake shell with alice signed in at a test homeserver, and plain HTTP to
// the homeserver as other clients of the same users. The members are defined in
// account_cmds_fixture.cpp.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/json/value.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "signin/signin_fixture.hpp"

namespace matrix_core::ui_services {
struct UiServices;
}

namespace app::testing {

// An answer of the homeserver to AccountCommandsTest::http. (Kept apart from cpp-httplib, which
// every test source would otherwise compile.)
struct HttpReply {
  int status = 0;
  std::string body;
};

class AccountCommandsTest : public SignInTest {
 protected:
  void SetUp() override;

  // Runs the application with alice signed in; `body` runs once the session is restored, and
  // fails the test when it made a minutes ledger call on a runtime worker.
  // UI services the body started (start_ui_services) and left running are stopped before the
  // application ends, also when a failed assertion left the body early.
  void with_app(const std::function<void(shell::FakeApp&)>& body, bool signed_in = true);

  // One command call from the main window, answered.
  static shell::FakeCall call(shell::FakeApp& app, std::string command, std::string args = "{}");

  // The user chooses `paths` in the file dialog a page opens from the main window.
  static void pick_files(shell::FakeApp& app, std::vector<std::string> paths);

  // The answer's JSON value, whichever way it went.
  static base::json::Value answer_value(const shell::FakeCall& c);

  // The IPC error object's "code" and "arg".
  static std::pair<std::string, std::string> failure(const shell::FakeCall& c);

  // The room as the room list shows it.
  static std::optional<matrix_core::RoomSummary> listed_room(shell::FakeApp& app,
                                                             const std::string& room_id);
  // Waits for the signed-in client to know the room from sync, and puts it into the room list
  // with `name` the way the room list stream does.
  static bool wait_room_synced(shell::FakeApp& app, const std::string& room_id,
                               std::optional<std::string> name = std::nullopt);
  static std::size_t room_announcements(shell::FakeApp& app, const std::string& room_id);
  // A room bob creates with `create` (its /createRoom body), with alice invited and joined, once
  // alice's client knows it from sync; its id, or empty with the test failed.
  std::string bobs_room_with_alice(shell::FakeApp& app, const base::json::Value& create);

  // A request to the homeserver with alice's other device.
  // The status and body of the answer; none when the homeserver could not be reached.
  std::optional<HttpReply> http(const std::string& method, const std::string& path,
                       const std::string& body = "");

  std::string alice_token_;

  // The UI services a test started with start_ui_services, if any; with_app stops them.
  std::shared_ptr<matrix_core::ui_services::UiServices> services_;
};

}  // namespace app::testing
