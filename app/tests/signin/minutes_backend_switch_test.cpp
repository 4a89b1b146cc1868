// A switch of the Minutes backend in the running application: the settings commands take the
// Minutes locks without waiting and refuse while an upload holds one, and the switch's guard
// binds a pending offline upload to the backend it started on.

#include "minutes/ledger/runtime_ledger.hpp"
#include "minutes/upload/offline_upload_session.hpp"
#include "signin/session_commands_fixture.hpp"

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

}  // namespace
}  // namespace app::testing
