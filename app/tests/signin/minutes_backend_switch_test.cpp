// A switch of the Minutes backend in the running application: the settings commands take the
// Minutes locks without waiting and refuse while an upload holds one, and the switch's guard
// binds a pending offline upload to the backend it started on; the configuration the window
// reads names the custom server.

#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "signin/session_commands_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

constexpr const char* kServer = R"({"enabled":true,"server":"https://minutes.example.test"})";

TEST_F(SessionCommandsTest, AMinutesServerSwitchWaitsForNoUploadAndThenGoesThrough) {
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "settings_set_dev_mode", R"({"enabled":true})").json(), "null");
    {
      auto held = minutes::upload::upload_operation_lock().try_lock();
      EXPECT_TRUE(held);
      auto busy = call(app, "settings_set_custom_minutes_server", kServer);
      EXPECT_NE(busy.json().find("MINUTES_BACKEND_SWITCH_BUSY"), std::string::npos) << busy.json();
      auto stored = call(app, "settings_get_custom_minutes_server");
      EXPECT_NE(stored.json().find(R"("enabled":false)"), std::string::npos) << stored.json();
    }
    EXPECT_EQ(call(app, "settings_set_custom_minutes_server", kServer).json(), "null");
    auto stored = call(app, "settings_get_custom_minutes_server");
    EXPECT_NE(stored.json().find(R"("enabled":true)"), std::string::npos) << stored.json();
    return 0;
  });
}

// The configuration the window reads carries the custom Minutes server while developer mode is
// on, in place of the one the homeserver publishes.
TEST_F(SessionCommandsTest, TheConfigurationNamesTheCustomMinutesServerInDeveloperMode) {
  testkit::HomeserverOptions options;
  options.app_config = R"({"minutes":{"base_url":"https://minutes.published.test/"}})";
  auto hs = testkit::Homeserver::start(options);
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a", "Alice"));
  sign_in_beforehand("alice", "pw-a", false);
  run_with([&](shell::FakeApp& app) {
    EXPECT_EQ(call(app, "matrix_restore_session").json(), signed_in("alice", "Alice"));
    auto published = call(app, "matrix_get_tamsi_config");
    EXPECT_NE(published.json().find("https://minutes.published.test"), std::string::npos)
        << published.json();
    EXPECT_EQ(call(app, "settings_set_dev_mode", R"({"enabled":true})").json(), "null");
    EXPECT_EQ(call(app, "settings_set_custom_minutes_server", kServer).json(), "null");
    auto custom = call(app, "matrix_get_tamsi_config");
    EXPECT_NE(custom.json().find("https://minutes.example.test"), std::string::npos)
        << custom.json();
    EXPECT_EQ(custom.json().find("https://minutes.published.test"), std::string::npos)
        << custom.json();
    return 0;
  });
}

}  // namespace
}  // namespace app::testing
