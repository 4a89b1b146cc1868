// The login device commands against the test homeserver, which asks for user-interactive
// authentication before it deletes a device: the device list, and signing another device out
// through the single sign-on fallback page in the authentication window, answered by a browser
// driven over HTTP. The window's end (closed, timed out on a virtual clock, taken over) and its
// address are in login_device_window_test.cpp.

#include "app/signin/login_device_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "login_device_fixture.hpp"

namespace app::signin {
namespace {

using login_device_testing::Error;
using login_device_testing::LoginDeviceCommands;

TEST_F(LoginDeviceCommands, TheListStartsWithThisDevice) {
  EXPECT_EQ(error_of("matrix_get_login_devices"), (Error{"NotLoggedIn", "not logged in"}));
  sign_in();
  std::string phone = other_device();
  auto text = ok("matrix_get_login_devices");
  auto list = base::json::parse(text);
  ASSERT_TRUE(list && list->is_array()) << text;
  // The device registration left, the phone, and this one.
  ASSERT_EQ(list->as_array()->size(), 3u) << text;
  const auto& first = (*list->as_array())[0];
  EXPECT_EQ(*first.find("isCurrent")->as_bool(), true) << text;
  EXPECT_EQ(*first.find("deviceId")->as_string(), client()->session()->device_id);
  EXPECT_TRUE(text.starts_with(R"([{"deviceId":")")) << text;
  EXPECT_NE(text.find(R"({"deviceId":")" + phone + R"(","displayName":"phone","lastSeenTs":)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(,"isCurrent":false})"), std::string::npos) << text;
}

TEST_F(LoginDeviceCommands, ThisDeviceAndBlankIdsAreRefusedWithoutAWindow) {
  EXPECT_EQ(error_of("matrix_logout_device", R"({"deviceId":"X"})"),
            (Error{"NotLoggedIn", "not logged in"}));
  sign_in();
  EXPECT_EQ(error_of("matrix_logout_device",
                     R"({"deviceId":")" + client()->session()->device_id + R"("})"),
            (Error{"InvalidArgument", "use logout to end the current device session"}));
  EXPECT_EQ(error_of("matrix_logout_device", R"({"deviceId":"  "})"),
            (Error{"InvalidArgument", "device id is empty"}));
  EXPECT_FALSE(call("matrix_logout_device", R"({"deviceId":3})").ok());
  EXPECT_EQ(app_->fake_window(kUiaWindowLabel), nullptr);
}

TEST_F(LoginDeviceCommands, TheFallbackPageAnswersTheAuthenticationAndTheDeviceGoes) {
  sign_in();
  std::string phone = other_device();
  auto logout = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr || logout.answered(); }))
      << logout.json();
  ASSERT_FALSE(logout.answered()) << logout.json();
  auto window = uia_window();
  const auto& options = window->options();
  EXPECT_EQ(options.title, "Tovra Authentication");
  EXPECT_EQ(options.inner_size.width, 520);
  EXPECT_EQ(options.inner_size.height, 720);
  ASSERT_TRUE(options.min_inner_size);
  EXPECT_EQ(options.min_inner_size->width, 420);
  const std::string page = options.url.value;
  EXPECT_TRUE(page.starts_with(hs_->base_url() +
                               "/_matrix/client/v3/auth/m.login.sso/fallback/web?session="))
      << page;

  // Not answered yet: the next look finds the authentication still missing.
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump_until([&] { return clock_.sleepers() > 0; }));
  EXPECT_FALSE(logout.answered());

  auto done = testkit::sso_browser_complete_fallback(page, "alice", "pw-a");
  ASSERT_TRUE(done) << done.error();
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump_until([&] { return logout.answered(); }));
  EXPECT_EQ(logout.json(), "null");
  EXPECT_EQ(uia_window(), nullptr);
  EXPECT_FALSE(listed(phone));
}


}  // namespace
}  // namespace app::signin
