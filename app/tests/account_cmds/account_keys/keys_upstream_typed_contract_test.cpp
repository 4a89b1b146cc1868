// The typed contract of the key backup, login device and upstream session commands: each command
// run on the application against the test homeserver (its key backup, its devices with their
// user-interactive authentication, its upstream session service), its answer held to the
// TypeScript type the front end's contract module gives it. Each family's commands all have a
// case; a case may use what an earlier one answered (a recovery key, a ticket).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "account_cmds/account_cmds_fixture.hpp"
#include "account_cmds/family_contract_cases.hpp"
#include "app/commands/account_keys/upstream_contract.hpp"
#include "app/signin/key_backup_contract.hpp"
#include "app/signin/login_device_commands.hpp"
#include "app/signin/login_device_contract.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Replaces each "<name>" of `args` with the JSON text of the value saved under that name.
std::string filled(std::string args, const std::map<std::string, Value>& saved) {
  for (const auto& [name, value] : saved) {
    const std::string hole = "<" + name + ">";
    for (auto at = args.find(hole); at != std::string::npos; at = args.find(hole)) {
      args.replace(at, hole.size(), value.to_string());
    }
  }
  return args;
}

class KeysUpstreamTypedContractTest : public AccountCommandsTest {
 protected:
  // Runs each case with the members `keep` names saved from the answers of earlier ones.
  std::function<shell::FakeCall(const FamilyCase&)> runner(
      shell::FakeApp& app, std::map<std::string, std::vector<std::string>> keep) {
    return [&app, keep = std::move(keep),
            saved = std::map<std::string, Value>()](const FamilyCase& c) mutable {
      auto answer = call(app, c.command, filled(c.args, saved));
      if (auto wanted = keep.find(c.command); wanted != keep.end() && answer.ok()) {
        Value value = answer_value(answer);
        for (const auto& key : wanted->second) {
          if (const Value* member = value.find(key)) saved[key] = *member;
        }
      }
      return answer;
    };
  }
};

TEST_F(KeysUpstreamTypedContractTest, EveryKeyBackupCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    const std::vector<FamilyCase> cases = {
        {"matrix_get_key_backup_state", "{}"},
        {"matrix_create_key_backup", "{}"},
        {"matrix_get_key_backup_state", "{}"},
        {"matrix_restore_key_backup", R"({"recoveryKey":<recoveryKey>})"},
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { signin::key_backup_contract::for_each_command(visit); },
        runner(app, {{"matrix_create_key_backup", {"recoveryKey"}}}));
    const Value state = answer_value(call(app, "matrix_get_key_backup_state"));
    ASSERT_TRUE(state.is_object()) << state.to_string();
    for (const auto& [key, expected] : {std::pair{"hasEncryptedRooms", false},
                                        {"backupEnabled", true}, {"serverBackup", true}}) {
      const Value* member = state.find(key);
      ASSERT_NE(member, nullptr) << key << " in " << state.to_string();
      EXPECT_EQ(*member, Value(expected)) << key;
    }
    // A key that is not the backup's is refused, and the refusal does not repeat the key.
    const std::string wrong = "EsTc not the key of this backup";
    auto refused =
        call(app, "matrix_restore_key_backup", Value::object({{"recoveryKey", wrong}}).to_string());
    EXPECT_EQ(failure(refused).first, "InvalidArgument") << refused.json();
    EXPECT_EQ(refused.json().find("not the key"), std::string::npos) << refused.json();
    auto missing = call(app, "matrix_restore_key_backup");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.json().find("recoveryKey"), std::string::npos) << missing.json();
  });
}

TEST_F(KeysUpstreamTypedContractTest, EveryLoginDeviceCommandAnswersItsContractType) {
  auto phone = hs_->login("@alice:localhost", "phone");
  ASSERT_TRUE(phone) << phone.error();
  with_app([&](shell::FakeApp& app) {
    const std::vector<FamilyCase> cases = {
        {"matrix_get_login_devices", "{}"},
        {"matrix_logout_device", Value::object({{"deviceId", phone->device_id}}).to_string()},
    };
    // The homeserver asks for single sign-on before it deletes the device: the fallback page in
    // the authentication window is answered as the user's browser would.
    auto run = [&](const FamilyCase& c) -> shell::FakeCall {
      if (c.command != "matrix_logout_device") return call(app, c.command, c.args);
      auto logout = app.invoke("main", "tovra://localhost/index.html", c.command, c.args);
      auto window = [&] {
        auto w = app.fake_window(signin::kUiaWindowLabel);
        return w && w->is_alive() ? w : nullptr;
      };
      EXPECT_TRUE(pump_until(app, [&] { return window() != nullptr || logout.answered(); }));
      if (auto shown = window()) {
        auto done =
            testkit::sso_browser_complete_fallback(shown->options().url.value, "alice", "pw-a");
        EXPECT_TRUE(done) << done.error();
      }
      EXPECT_TRUE(pump_until(app, [&] { return logout.answered(); }));
      return logout;
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { signin::login_device_contract::for_each_command(visit); }, run);
    // The list is the devices with every key present, a missing name and time as null.
    auto listed = answer_value(call(app, "matrix_get_login_devices"));
    ASSERT_TRUE(listed.is_array()) << listed.to_string();
    bool current = false;
    for (const auto& device : *listed.as_array()) {
      EXPECT_NE(device.find("deviceId")->to_string(), Value(phone->device_id).to_string())
          << listed.to_string();
      for (const char* key : {"displayName", "lastSeenTs"}) {
        EXPECT_NE(device.find(key), nullptr) << key << " in " << listed.to_string();
      }
      const bool* is_current = device.find("isCurrent")->as_bool();
      current = current || (is_current && *is_current);
    }
    EXPECT_TRUE(current) << listed.to_string();
  });
}

TEST_F(KeysUpstreamTypedContractTest, EveryUpstreamSessionCommandAnswersItsContractType) {
  with_app([&](shell::FakeApp& app) {
    const std::string ticket = R"({"ticket":<ticket>})";
    const std::vector<FamilyCase> cases = {
        {"matrix_get_upstream_session_status", "{}"},
        {"matrix_keep_alive_upstream_session", "{}"},
        {"matrix_start_upstream_reauthorization", "{}"},
        {"matrix_get_upstream_reauthorization_status", ticket},
        {"matrix_open_upstream_reauthorization_window",
         R"({"authorizeUrl":<authorizeUrl>,"allowedOrigins":<allowedOrigins>})"},
        {"matrix_close_upstream_reauthorization_window", "{}"},
        {"matrix_cancel_upstream_reauthorization", ticket},
    };
    expect_answers_of_their_types(
        cases, [](auto visit) { commands::upstream_contract::for_each_command(visit); },
        runner(app, {{"matrix_start_upstream_reauthorization",
                      {"ticket", "authorizeUrl", "allowedOrigins"}}}));
    // A lapsed session reads as the other state of its enumeration.
    hs_->lapse_upstream_session("alice");
    const Value status = answer_value(call(app, "matrix_get_upstream_session_status"));
    ASSERT_TRUE(status.is_object() && status.find("state")) << status.to_string();
    EXPECT_EQ(*status.find("state"), Value("reauth_required"));
    // The window's arguments are read by the request record, with the texts of their readers.
    auto no_origins =
        call(app, "matrix_open_upstream_reauthorization_window",
             R"({"authorizeUrl":"https://upstream.localhost/upstream/tamsione/reauth"})");
    EXPECT_FALSE(no_origins.ok());
    EXPECT_NE(no_origins.json().find("allowedOrigins"), std::string::npos) << no_origins.json();
  });
}

}  // namespace
}  // namespace app::testing
