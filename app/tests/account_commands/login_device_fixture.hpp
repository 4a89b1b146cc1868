// The fixture of the login device command tests: a signed-in account with the login device
// commands on a virtual clock, the authentication window, and another device of the account.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "account_fixture.hpp"
#include "base/runtime/clock.hpp"

namespace app::signin::login_device_testing {

using Error = std::pair<std::string, std::string>;

class LoginDeviceCommands : public testing::SignedInCommandsTest {
 protected:
  void SetUp() override;

  // Runs the fake main thread until `done` holds (false after a generous guard time).
  bool pump_until(const std::function<bool()>& done);
  shell::FakeCall start_logout(const std::string& device);
  std::shared_ptr<shell::FakeWindow> uia_window();
  // Waits until the command sleeps on the clock, then moves the clock on.
  void advance(std::chrono::seconds by);
  std::string other_device();
  bool listed(const std::string& device);
  static Error error_of_call(const shell::FakeCall& c);

  base::VirtualClock clock_;
};

}  // namespace app::signin::login_device_testing
