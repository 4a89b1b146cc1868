// The server overrides and developer mode through the dispatcher, with the Minutes side and the
// meeting invitations played by recording services: what is stored, what is broadcast and in
// which order, when the backend switch is refused, and that the guard runs only when Minutes
// traffic would move.

#include "app/commands/settings/server_settings.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "commands/settings_commands_fixture.hpp"

namespace app::commands {
namespace {

using Broadcasts = std::vector<std::pair<std::string, std::string>>;
using matrix_core::CoreError;
using matrix_core::CoreResult;

// What the Minutes side and the invitations were asked, in order.
struct Recorder {
  // Guards the log alone, as the services may be called from another thread than the test's. The
  // switches below are not locked, so a test sets them only between calls.
  std::mutex mutex;
  std::vector<std::string> log;
  // Makes the lock attempt fail, as if Minutes work held the locks.
  bool busy = false;
  // When set, the guard answers with this error after noting that it ran.
  std::optional<CoreError> guard_refusal;
  // When set, applying the overrides answers with this error, also after noting the attempt.
  std::optional<CoreError> override_refusal;
  void note(std::string what) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(what));
  }
  // Empties the log as it reads it, so an expectation covers only what happened since the previous
  // take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(log, {});
  }
};

// Installs services that write each request into one shared log, so a test can check the order of
// steps across them. The settings store and the broadcasts are those of the base fixture; only the
// Minutes and invitation side is replaced.
class ServerSettings : public testing::SettingsCommandsTest {
 protected:
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    start({register_server_settings_commands});
    auto r = recorder_;
    ServerSwitchServices services;
    // A refused hold leaves no entry, so an empty log after a busy answer means that no later step
    // was reached either.
    services.try_hold_minutes_locks = [r]() -> std::optional<std::shared_ptr<void>> {
      if (r->busy) return std::nullopt;
      r->note("hold");
      // The pointer is null, yet its deleter still runs when the last owner lets go, and that
      // writes "release". Since the pointer itself tests as false, a successful hold can be told
      // only from the outer optional.
      return std::shared_ptr<void>(nullptr, [r](void*) { r->note("release"); });
    };
    // A coroutine lambda keeps its captures in the closure, not in the coroutine's frame. The
    // closure lives in the managed services and so has to outlast the task that uses r.
    services.ensure_minutes_backend_switch_allowed = [r]() -> base::Task<CoreResult<void>> {
      r->note("guard");
      if (r->guard_refusal) co_return std::unexpected(*r->guard_refusal);
      co_return CoreResult<void>();
    };
    services.set_minutes_backend_overrides =
        [r](const settings::MinutesBackendOverrides& o) -> CoreResult<void> {
      // An empty set of overrides leaves the bare word "overrides", which the tests read as
      // Minutes going back to its own servers. With one server set, the entry lists both
      // platforms, tovra and then wexel, with the same origin.
      std::string text = "overrides";
      for (const auto& [platform, origin] : o) text += " " + platform + "=" + origin;
      r->note(text);
      if (r->override_refusal) return std::unexpected(*r->override_refusal);
      return {};
    };
    services.clear_minutes_sessions = [r] { r->note("sessions cleared"); };
    services.clear_meeting_invitations = [r] { r->note("invitations cleared"); };
    // The services are added after the commands have started, so the commands have to find them
    // when a call comes in.
    app_->manage(std::make_shared<ServerSwitchServices>(std::move(services)));
  }
  // The IPC error object's code and text.
  std::pair<std::string, std::string> error_of(std::string command, std::string args) {
    // Expects a failure. If the answer is no object with an "arg", the code comes back empty and
    // the raw answer takes the place of the text, so a failed comparison shows what was really
    // sent.
    auto c = call(std::move(command), std::move(args));
    EXPECT_FALSE(c.ok()) << c.json();
    auto v = base::json::parse(c.json());
    if (!v || !v->find("arg")) return {"", c.json()};
    return {*v->find("code")->as_string(), *v->find("arg")->as_string()};
  }
  // For preparing a test only: it throws away the broadcasts and the log, including entries made
  // before the call.
  void dev_mode(bool on) {
    ok("settings_set_dev_mode", on ? R"({"enabled":true})" : R"({"enabled":false})");
    take_broadcasts();
    recorder_->take();
  }

  // The lambdas of the services share ownership, so the log stays valid even for a "release" that
  // comes late.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(ServerSettings, ACustomHomeserverIsStoredTrimmedWithoutAnAddressCheck) {
  EXPECT_EQ(ok("settings_get_custom_homeserver"), R"({"enabled":false,"homeserver":""})");
  EXPECT_EQ(ok("settings_set_custom_homeserver",
               R"({"enabled":true,"homeserver":"  hs.example.org "})"),
            "null");
  EXPECT_EQ(take_broadcasts(), (Broadcasts{{"settings:custom-homeserver-changed",
                                            R"({"enabled":true,"homeserver":"hs.example.org"})"}}));
  // The homeserver touches neither Minutes nor the invitations, so no lock is taken.
  EXPECT_TRUE(recorder_->take().empty());
  // Any text is kept as typed (trimmed), also when it is no address; the sign-in checks it.
  for (const char* text : {"not a url", "http://hs.example.org", "https://hs.example.org/#x"}) {
    // The text must survive in both positions of the switch. It is quoted by the JSON writer here,
    // as it may be anything.
    for (bool enabled : {true, false}) {
      std::string args = std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                         R"(,"homeserver":)" + base::json::Value(text).to_string() + "}";
      EXPECT_EQ(ok("settings_set_custom_homeserver", args), "null") << text;
      EXPECT_EQ(ok("settings_get_custom_homeserver"),
                std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
                    R"(,"homeserver":)" + base::json::Value(text).to_string() + "}")
          << text;
    }
  }
  take_broadcasts();
  // Switching off with an empty field stays possible.
  EXPECT_EQ(ok("settings_set_custom_homeserver", R"({"enabled":false,"homeserver":""})"), "null");
  EXPECT_EQ(ok("settings_get_custom_homeserver"), R"({"enabled":false,"homeserver":""})");
  // An empty text is accepted, but a missing field is not.
  EXPECT_FALSE(call("settings_set_custom_homeserver", R"({"enabled":true})").ok());
}

TEST_F(ServerSettings, ACustomMeetingServerMustBeAnHttpsOriginAndDisablingKeepsIt) {
  // The address is reduced to its origin: spaces are trimmed, the host is put in lower case and
  // the final slash is dropped. The Minutes server below keeps that slash, so the two forms are
  // not interchangeable.
  EXPECT_EQ(ok("settings_set_custom_meeting_server",
               R"({"enabled":true,"server":" https://Meet.Example.org/ "})"),
            "null");
  EXPECT_EQ(take_broadcasts(),
            (Broadcasts{{"settings:custom-meeting-server-changed",
                         R"({"enabled":true,"server":"https://meet.example.org"})"}}));
  // Only the invitations depend on the meeting server; the Minutes locks are not taken.
  EXPECT_EQ(recorder_->take(), std::vector<std::string>{"invitations cleared"});

  struct Refusal {
    std::string server, text;
  };
  // A blank text has its own message, as nothing was given to check. The others parse as addresses
  // but fail on the scheme, the path, the query or the user name.
  for (const auto& r : std::vector<Refusal>{
           {"  ", "custom Meeting server is required when enabled"},
           {"http://meet.example.org", "custom Meeting server must be an HTTPS origin"},
           {"https://meet.example.org/room", "custom Meeting server must be an HTTPS origin"},
           {"https://meet.example.org/?a=1", "custom Meeting server must be an HTTPS origin"},
           {"https://user@meet.example.org", "custom Meeting server must be an HTTPS origin"},
       }) {
    EXPECT_EQ(error_of("settings_set_custom_meeting_server",
                       R"({"enabled":true,"server":")" + r.server + R"("})"),
              (std::pair<std::string, std::string>{"InvalidArgument", r.text}))
        << r.server;
  }
  auto unparsable =
      error_of("settings_set_custom_meeting_server", R"({"enabled":true,"server":"https://"})");
  // With no host the address does not parse at all. The rest of the message is the parser's own
  // wording, so only the prefix is compared.
  EXPECT_TRUE(unparsable.second.starts_with("custom Meeting server URL: ")) << unparsable.second;
  // Covers all the refusals above at once: none of them sent an event or cleared invitations.
  EXPECT_TRUE(take_broadcasts().empty());
  EXPECT_TRUE(recorder_->take().empty());

  // When switching off, the text in the call is neither checked nor stored: "ignored" is no
  // origin, and the earlier server is kept for the next time.
  EXPECT_EQ(ok("settings_set_custom_meeting_server", R"({"enabled":false,"server":"ignored"})"),
            "null");
  EXPECT_EQ(take_broadcasts(),
            (Broadcasts{{"settings:custom-meeting-server-changed",
                         R"({"enabled":false,"server":"https://meet.example.org"})"}}));
  EXPECT_EQ(recorder_->take(), std::vector<std::string>{"invitations cleared"});
  EXPECT_EQ(ok("settings_get_custom_meeting_server"),
            R"({"enabled":false,"server":"https://meet.example.org"})");
}

TEST_F(ServerSettings, EnablingAMinutesServerNeedsDeveloperModeAndAnOrigin) {
  EXPECT_EQ(error_of("settings_set_custom_minutes_server",
                     R"({"enabled":true,"server":"https://minutes.example.org"})"),
            (std::pair<std::string, std::string>{"InvalidArgument", "developer mode is required"}));
  // The locks are taken before developer mode is checked, so even this refusal holds and releases
  // them. The guard is not reached.
  EXPECT_EQ(recorder_->take(), (std::vector<std::string>{"hold", "release"}));
  EXPECT_FALSE(std::filesystem::exists(store_file()));

  dev_mode(true);
  // Besides paths, queries, fragments and user names, plain http is refused for a public name, a
  // public IP and the name localhost. The accepted list below shows http working for a private
  // address and for the loopback address written as a number.
  for (const char* server : {"https://minutes.example.org/api", "https://minutes.example.org/?x=1",
                             "https://u:p@minutes.example.org", "ftp://minutes.example.org",
                             "http://minutes.example.org", "http://localhost:8080",
                             "http://8.8.8.8", "https://minutes.example.org/#top", ""}) {
    EXPECT_EQ(
        error_of("settings_set_custom_minutes_server",
                 std::string(R"({"enabled":true,"server":")") + server + R"("})"),
        (std::pair<std::string, std::string>{"InvalidArgument", "MINUTES_BACKEND_INVALID_URL"}))
        << server;
  }
  EXPECT_TRUE(take_broadcasts().empty());
  EXPECT_EQ(ok("settings_get_custom_minutes_server"), R"({"enabled":false,"server":""})");
  // Drops what the refused calls logged, so the checks below see one switch at a time.
  recorder_->take();

  for (auto [server, origin] : std::vector<std::pair<std::string, std::string>>{
           {"https://minutes.example.org", "https://minutes.example.org/"},
           {" http://192.168.1.5:8080/ ", "http://192.168.1.5:8080/"},
           {"http://[::1]:9000", "http://[::1]:9000/"}}) {
    EXPECT_EQ(ok("settings_set_custom_minutes_server",
                 R"({"enabled":true,"server":")" + server + R"("})"),
              "null");
    EXPECT_EQ(ok("settings_get_custom_minutes_server"),
              R"({"enabled":true,"server":")" + origin + R"("})");
    // The order matters: the guard must agree before anything moves, the old sessions are cleared
    // once the new overrides are in force, and the locks are released last so that no Minutes work
    // starts in between.
    EXPECT_EQ(
        recorder_->take(),
        (std::vector<std::string>{"hold", "guard", "overrides tovra=" + origin + " wexel=" + origin,
                                  "sessions cleared", "release"}));
    EXPECT_EQ(take_broadcasts(),
              (Broadcasts{{"settings:custom-minutes-server-changed", "{}"}}));
  }
}

TEST_F(ServerSettings, RepeatingTheCurrentMinutesServerChangesNothing) {
  dev_mode(true);
  ok("settings_set_custom_minutes_server", R"({"enabled":true,"server":"https://m.example.org"})");
  take_broadcasts();
  recorder_->take();
  // A recording in progress does not matter when nothing would change.
  recorder_->guard_refusal = CoreError::invalid_argument("MINUTES_BACKEND_SWITCH_BUSY");
  // The address differs from the stored one only in its typed slash. Both have the same normalised
  // form, so the comparison has to be made after normalising.
  EXPECT_EQ(ok("settings_set_custom_minutes_server",
               R"({"enabled":true,"server":"https://m.example.org/"})"),
            "null");
  // The locks are still taken for the comparison, but there is no guard, no override and no event.
  EXPECT_EQ(recorder_->take(), (std::vector<std::string>{"hold", "release"}));
  EXPECT_TRUE(take_broadcasts().empty());
}

TEST_F(ServerSettings, ASwitchIsRefusedWhileMinutesWorkRunsAndSucceedsAfterwards) {
  dev_mode(true);
  // The lock attempt itself fails now, before the guard. Switching developer mode off needs the
  // same locks and gets the same answer.
  recorder_->busy = true;
  EXPECT_EQ(
      error_of("settings_set_custom_minutes_server",
               R"({"enabled":true,"server":"https://m.example.org"})"),
      (std::pair<std::string, std::string>{"InvalidArgument", "MINUTES_BACKEND_SWITCH_BUSY"}));
  EXPECT_EQ(
      error_of("settings_set_dev_mode", R"({"enabled":false})"),
      (std::pair<std::string, std::string>{"InvalidArgument", "MINUTES_BACKEND_SWITCH_BUSY"}));
  EXPECT_TRUE(recorder_->take().empty());
  recorder_->busy = false;

  // A paused recording: the guard refuses, and nothing is written.
  recorder_->guard_refusal = CoreError::invalid_argument("MINUTES_BACKEND_SWITCH_BUSY");
  EXPECT_EQ(
      error_of("settings_set_custom_minutes_server",
               R"({"enabled":true,"server":"https://m.example.org"})"),
      (std::pair<std::string, std::string>{"InvalidArgument", "MINUTES_BACKEND_SWITCH_BUSY"}));
  // The hold is given back on the refusal path too; otherwise a later switch would stay blocked.
  EXPECT_EQ(recorder_->take(), (std::vector<std::string>{"hold", "guard", "release"}));
  EXPECT_EQ(ok("settings_get_custom_minutes_server"), R"({"enabled":false,"server":""})");
  EXPECT_TRUE(take_broadcasts().empty());

  recorder_->guard_refusal.reset();
  EXPECT_EQ(ok("settings_set_custom_minutes_server",
               R"({"enabled":true,"server":"https://m.example.org"})"),
            "null");
  EXPECT_EQ(ok("settings_get_custom_minutes_server"),
            R"({"enabled":true,"server":"https://m.example.org/"})");
}

TEST_F(ServerSettings, DisablingWithDeveloperModeOffNeedsNoGuard) {
  // The file has a server enabled while developer mode is absent, so that server is not in force
  // and switching it off moves no traffic.
  write_file(R"({"customMinutesServer": {"enabled": true, "server": "https://m.example.org/"}})");
  EXPECT_EQ(ok("settings_set_custom_minutes_server", R"({"enabled":false,"server":"whatever"})"),
            "null");
  EXPECT_EQ(ok("settings_get_custom_minutes_server"),
            R"({"enabled":false,"server":"https://m.example.org/"})");
  // No guard, but the empty overrides are still applied and the sessions cleared, as in a real
  // switch.
  EXPECT_EQ(recorder_->take(),
            (std::vector<std::string>{"hold", "overrides", "sessions cleared", "release"}));
  EXPECT_EQ(take_broadcasts(),
            (Broadcasts{{"settings:custom-minutes-server-changed", "{}"}}));
}

// The change event of the Minutes server carries an empty object: the pages read the setting
// again.
constexpr const char* kMinutesServerChanged = "{}";

TEST_F(ServerSettings, DeveloperModeOffMovesMinutesBackAndSwitchesTheMeetingServerOff) {
  dev_mode(true);
  ok("settings_set_custom_minutes_server", R"({"enabled":true,"server":"https://m.example.org"})");
  ok("settings_set_custom_meeting_server",
     R"({"enabled":true,"server":"https://meet.example.org"})");
  ok("settings_set_custom_homeserver", R"({"enabled":true,"homeserver":"https://hs.example.org"})");
  // The three setup calls broadcast and log too; only what developer mode does is to be compared.
  take_broadcasts();
  recorder_->take();

  EXPECT_EQ(ok("settings_set_dev_mode", R"({"enabled":false})"), "null");
  // The dependent settings are announced first and developer mode last. The meeting server is
  // really stored as off, while the Minutes server keeps its enabled flag.
  EXPECT_EQ(take_broadcasts(),
            (Broadcasts{{"settings:custom-minutes-server-changed", kMinutesServerChanged},
                        {"settings:custom-meeting-server-changed",
                         R"({"enabled":false,"server":"https://meet.example.org"})"},
                        {"settings:dev-mode-changed", R"({"enabled":false})"}}));
  // The bare "overrides" sends Minutes back to its own servers. The invitations are cleared under
  // the same hold, before the release.
  EXPECT_EQ(recorder_->take(),
            (std::vector<std::string>{"hold", "guard", "overrides", "sessions cleared",
                                      "invitations cleared", "release"}));
  // The Minutes server waits for developer mode to come back; the homeserver is not touched.
  EXPECT_EQ(ok("settings_get_custom_minutes_server"),
            R"({"enabled":true,"server":"https://m.example.org/"})");
  EXPECT_EQ(ok("settings_get_custom_homeserver"),
            R"({"enabled":true,"homeserver":"https://hs.example.org"})");
  EXPECT_EQ(ok("settings_get_dev_mode"), "false");

  // Back on: the stored server applies again.
  EXPECT_EQ(ok("settings_set_dev_mode", R"({"enabled":true})"), "null");
  // Coming back moves traffic again, so the guard runs here as well.
  EXPECT_EQ(
      recorder_->take(),
      (std::vector<std::string>{
          "hold", "guard", "overrides tovra=https://m.example.org/ wexel=https://m.example.org/",
          "sessions cleared", "release"}));
  EXPECT_EQ(take_broadcasts(), (Broadcasts{{"settings:custom-minutes-server-changed", kMinutesServerChanged},
                                           {"settings:dev-mode-changed", R"({"enabled":true})"}}));
}

TEST_F(ServerSettings, DeveloperModeWithoutAMinutesServerMovesNothing) {
  EXPECT_EQ(ok("settings_set_dev_mode", R"({"enabled":true})"), "null");
  EXPECT_EQ(take_broadcasts(), (Broadcasts{{"settings:dev-mode-changed", R"({"enabled":true})"}}));
  // Without an enabled Minutes server the traffic is the same before and after: the empty
  // overrides are applied again, but no guard is asked and no sessions are cleared.
  EXPECT_EQ(recorder_->take(), (std::vector<std::string>{"hold", "overrides", "release"}));
  ok("settings_set_custom_meeting_server",
     R"({"enabled":true,"server":"https://meet.example.org"})");
  take_broadcasts();
  recorder_->take();

  // Off twice: the second still finds nothing enabled and says so.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ok("settings_set_dev_mode", R"({"enabled":false})"), "null");
    Broadcasts expected;
    // Only the first round finds the meeting server enabled. The second has nothing to switch off
    // but still announces developer mode.
    if (round == 0) {
      expected.push_back({"settings:custom-meeting-server-changed",
                          R"({"enabled":false,"server":"https://meet.example.org"})"});
    }
    expected.push_back({"settings:dev-mode-changed", R"({"enabled":false})"});
    EXPECT_EQ(take_broadcasts(), expected) << round;
  }
}

TEST_F(ServerSettings, AlreadyOffStillSwitchesAnEnabledMeetingServerOff) {
  // Developer mode is not in the file and so already off. The call must not stop early because of
  // that, or the meeting server would stay enabled.
  write_file(
      R"({"customMeetingServerEnabled": true, "customMeetingServer": "https://meet.example.org"})");
  EXPECT_EQ(ok("settings_set_dev_mode", R"({"enabled":false})"), "null");
  EXPECT_EQ(take_broadcasts(),
            (Broadcasts{{"settings:custom-meeting-server-changed",
                         R"({"enabled":false,"server":"https://meet.example.org"})"},
                        {"settings:dev-mode-changed", R"({"enabled":false})"}}));
  // The invitations are cleared because the meeting server changed; with no Minutes server stored
  // there is no guard.
  EXPECT_EQ(recorder_->take(),
            (std::vector<std::string>{"hold", "overrides", "invitations cleared", "release"}));
}

TEST_F(ServerSettings, OverridesTheCoreRefusesFailTheCallButTheSettingStays) {
  dev_mode(true);
  recorder_->override_refusal = CoreError::invalid_argument("invalid Minutes backend override");
  EXPECT_EQ(
      error_of("settings_set_custom_minutes_server",
               R"({"enabled":true,"server":"https://m.example.org"})"),
      (std::pair<std::string, std::string>{"InvalidArgument", "invalid Minutes backend override"}));
  // The setting is written before the overrides are applied and is not taken back when they are
  // refused. A caller that gets this error therefore has to read the setting again, as no event
  // announces the change.
  EXPECT_EQ(ok("settings_get_custom_minutes_server"),
            R"({"enabled":true,"server":"https://m.example.org/"})");
  EXPECT_TRUE(take_broadcasts().empty());
}

// Leaves the services out, so the commands find none to ask.
class ServerSettingsAlone : public testing::SettingsCommandsTest {};

TEST_F(ServerSettingsAlone, WithoutMinutesServicesTheSwitchOnlyChangesTheSettings) {
  start({register_server_settings_commands});
  EXPECT_EQ(ok("settings_set_dev_mode", R"({"enabled":true})"), "null");
  EXPECT_EQ(ok("settings_set_custom_minutes_server",
               R"({"enabled":true,"server":"https://m.example.org"})"),
            "null");
  EXPECT_EQ(ok("settings_get_dev_mode"), "true");
  EXPECT_EQ(ok("settings_get_custom_minutes_server"),
            R"({"enabled":true,"server":"https://m.example.org/"})");
  // The events follow the order of the two calls, the same as when the services are present.
  EXPECT_EQ(take_broadcasts(), (Broadcasts{{"settings:dev-mode-changed", R"({"enabled":true})"},
                                           {"settings:custom-minutes-server-changed", kMinutesServerChanged}}));
}

}  // namespace
}  // namespace app::commands
