// The login device commands against the test homeserver, continued: the authentication window's
// end (closed by the user, closed after five minutes on a virtual clock, taken over by a second
// logout) and the addresses it opens at.

#include "app/signin/login_device_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "login_device_fixture.hpp"

namespace app::signin {
namespace {

using login_device_testing::Error;
using login_device_testing::LoginDeviceCommands;

// The two halves differ in whether the page was completed before the window closed; the same phone
// serves both, as the cancelled logout leaves it signed in.
TEST_F(LoginDeviceCommands, ClosingTheWindowCancelsUnlessTheAuthenticationWasDone) {
  sign_in();
  std::string phone = other_device();
  auto logout = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  ASSERT_TRUE(uia_window()->user_close());
  // The clock is not moved in this test, so it is the closing that ends the wait.
  ASSERT_TRUE(pump_until([&] { return logout.answered(); }));
  EXPECT_EQ(error_of_call(logout), (Error{"Matrix", "device logout authentication cancelled"}));
  EXPECT_TRUE(listed(phone));

  // Answered in the page, then closed before the next look: the last attempt goes through.
  logout = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  // The command has not looked since the page was completed, so its success below comes from an
  // attempt made on closing.
  auto done =
      testkit::sso_browser_complete_fallback(uia_window()->options().url.value, "alice", "pw-a");
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(uia_window()->user_close());
  ASSERT_TRUE(pump_until([&] { return logout.answered(); }));
  EXPECT_EQ(logout.json(), "null");
  EXPECT_FALSE(listed(phone));
}

TEST_F(LoginDeviceCommands, AnUntouchedWindowIsClosedAfterFiveMinutes) {
  sign_in();
  std::string phone = other_device();
  auto logout = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  // One jump of 299 seconds would end a single sleep; step by step, the command looks again after
  // each second and reaches 299 of its 300.
  for (int second = 0; second < 299; ++second) advance(std::chrono::seconds(1));
  // The command is asleep again, so its look at second 299 has ended without an answer.
  ASSERT_TRUE(pump_until([&] { return clock_.sleepers() > 0; }));
  EXPECT_FALSE(logout.answered());
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump_until([&] { return logout.answered(); }));
  EXPECT_EQ(error_of_call(logout), (Error{"Matrix", "device logout authentication timed out"}));
  EXPECT_EQ(uia_window(), nullptr);
  EXPECT_TRUE(listed(phone));
}

TEST_F(LoginDeviceCommands, ASecondLogoutTakesTheWindowOver) {
  sign_in();
  std::string phone = other_device();
  std::string tablet = other_device();
  auto first = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  // Kept before the second logout starts, because the window is then replaced under the same
  // label.
  auto first_page = uia_window()->options().url.value;
  auto second = start_logout(tablet);
  ASSERT_TRUE(pump_until([&] { return first.answered(); }));
  // A logout that loses the window gets the same error as one whose window the user closed.
  EXPECT_EQ(error_of_call(first), (Error{"Matrix", "device logout authentication cancelled"}));
  // The first answer may arrive before the new window is open, hence a second wait.
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  EXPECT_NE(uia_window()->options().url.value, first_page);
  auto done =
      testkit::sso_browser_complete_fallback(uia_window()->options().url.value, "alice", "pw-a");
  ASSERT_TRUE(done) << done.error();
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump_until([&] { return second.answered(); }));
  EXPECT_EQ(second.json(), "null");
  // Both devices are named phone, so the ids tell that the right one went.
  EXPECT_TRUE(listed(phone));
  EXPECT_FALSE(listed(tablet));
}

TEST_F(LoginDeviceCommands, TheWindowOpensOnlyAtAnAbsoluteWebAddress) {
  // Calls the opening function directly, so no sign-in is needed; just the prefix of the message
  // is fixed here.
  for (const char* url : {"not a url", "/relative/page"}) {
    auto opened = open_uiaa_window(*app_, url, std::nullopt);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error().kind(), matrix_core::CoreError::Kind::InvalidArgument);
    EXPECT_TRUE(opened.error().text().starts_with("UIAA URL: ")) << opened.error().text();
  }
  auto local = open_uiaa_window(*app_, "file:///etc/passwd", std::nullopt);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().text(), "UIAA URL: unsupported scheme file");
  // Covers all three refused addresses: none left a window behind.
  EXPECT_EQ(app_->fake_window(kUiaWindowLabel), nullptr);

  ASSERT_TRUE(open_uiaa_window(*app_, "https://hs.example/page", std::nullopt));
  ASSERT_NE(uia_window(), nullptr);
  close_uiaa_window(*app_);
  EXPECT_EQ(uia_window(), nullptr);
  close_uiaa_window(*app_);  // none left: nothing happens
}

}  // namespace
}  // namespace app::signin
