/*
 * Sets up the login device commands on a virtual clock and drives them from the test's side.
 * start_logout() leaves a command running, pump_until() runs the fake main thread meanwhile, and
 * advance() lets the command's sleeps end. SetUp() must have run first, since it hands the
 * commands the address of clock_, the time both sides share.
 */
#include "login_device_fixture.hpp"

#include <gtest/gtest.h>

#include "app/signin/login_device_commands.hpp"
#include "base/json/value.hpp"

namespace app::signin::login_device_testing {

void LoginDeviceCommands::SetUp() {
  SignedInCommandsTest::SetUp();
  start({register_login_device_commands});
  app_->manage(std::make_shared<LoginDeviceClock>(LoginDeviceClock{&clock_}));
}

bool LoginDeviceCommands::pump_until(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
  }
  app_->fake_main_thread().run_pending();
  return true;
}

shell::FakeCall LoginDeviceCommands::start_logout(const std::string& device) {
  return app_->invoke("main", "tovra://localhost/index.html", "matrix_logout_device",
                      R"({"deviceId":")" + device + R"("})");
}

std::shared_ptr<shell::FakeWindow> LoginDeviceCommands::uia_window() {
  auto w = app_->fake_window(kUiaWindowLabel);
  return w && w->is_alive() ? w : nullptr;
}

void LoginDeviceCommands::advance(std::chrono::seconds by) {
  // Moving the clock before the command sleeps would lose the step, as the sleep would then count
  // from the later time.
  ASSERT_TRUE(pump_until([&] { return clock_.sleepers() > 0; }));
  clock_.advance(by);
}

std::string LoginDeviceCommands::other_device() {
  auto other = hs_->login("@alice:localhost", "phone");
  EXPECT_TRUE(other) << other.error();
  return other ? other->device_id : "";
}

bool LoginDeviceCommands::listed(const std::string& device) {
  return ok("matrix_get_login_devices").find("\"" + device + "\"") != std::string::npos;
}

Error LoginDeviceCommands::error_of_call(const shell::FakeCall& c) {
  auto v = base::json::parse(c.json());
  // An answer without a code is returned whole, for the failure message.
  if (!v || !v->find("code")) return {"", c.json()};
  const auto* arg = v->find("arg");
  return {*v->find("code")->as_string(), arg && arg->as_string() ? *arg->as_string() : ""};
}

}  // namespace app::signin::login_device_testing
