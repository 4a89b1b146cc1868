// The login device commands against the test homeserver, which asks for user-interactive
// authentication before it deletes a device: the device list, and signing another device out
// through the single sign-on fallback page in the authentication window, answered by a browser
// driven over HTTP, with the waits on a virtual clock.

#include "app/signin/login_device_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "account_fixture.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/homeserver/sso_browser.hpp"

namespace app::signin {
namespace {

using Error = std::pair<std::string, std::string>;

// Tests start signed out and call sign_in() themselves. Two clocks are in play: the commands'
// waits follow clock_, which stands still between calls of advance(), while pump_until() measures
// its guard in real time.
class LoginDeviceCommands : public testing::SignedInCommandsTest {
 protected:
  void SetUp() override {
    SignedInCommandsTest::SetUp();
    start({register_login_device_commands});
    // The commands get the address of clock_, so the test and the commands share one time and
    // minutes of waiting pass at once.
    app_->manage(std::make_shared<LoginDeviceClock>(LoginDeviceClock{&clock_}));
  }

  // Runs the fake main thread until `done` holds (false after a generous guard time).
  bool pump_until(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      // The wait is kept short so that `done` is asked again soon even when no task reaches the
      // main thread.
      app_->fake_main_thread().wait_and_run(std::chrono::milliseconds(5));
    }
    // Tasks already queued when `done` turned true still run, so a window closing posted along
    // with the answer shows in the checks that follow.
    app_->fake_main_thread().run_pending();
    return true;
  }
  // Unlike call(), returns while the command is still running, so the test can act on the window
  // meanwhile. The id goes into the JSON unescaped and must hold no quote or backslash.
  shell::FakeCall start_logout(const std::string& device) {
    return app_->invoke("main", "tovra://localhost/index.html", "matrix_logout_device",
                        R"({"deviceId":")" + device + R"("})");
  }
  // A window found under the label but no longer alive counts as none.
  std::shared_ptr<shell::FakeWindow> uia_window() {
    auto w = app_->fake_window(kUiaWindowLabel);
    return w && w->is_alive() ? w : nullptr;
  }
  // Waits until the command sleeps on the clock, then moves the clock on.
  void advance(std::chrono::seconds by) {
    // If the clock moved before the command slept, the sleep would be counted from the later time
    // and this step would not wake it. A failed assertion leaves only this helper, not the calling
    // test.
    ASSERT_TRUE(pump_until([&] { return clock_.sleepers() > 0; }));
    clock_.advance(by);
  }
  // Each call makes a new device, again named phone, so two of them differ by id alone.
  std::string other_device() {
    auto other = hs_->login("@alice:localhost", "phone");
    EXPECT_TRUE(other) << other.error();
    return other ? other->device_id : "";
  }
  bool listed(const std::string& device) {
    // The quotes keep an id from matching inside a longer one.
    return ok("matrix_get_login_devices").find("\"" + device + "\"") != std::string::npos;
  }
  // Reads a call that is already answered, where error_of() starts its own. An answer without a
  // code comes back whole behind an empty code, so a failed comparison prints it.
  static Error error_of_call(const shell::FakeCall& c) {
    auto v = base::json::parse(c.json());
    if (!v || !v->find("code")) return {"", c.json()};
    const auto* arg = v->find("arg");
    return {*v->find("code")->as_string(), arg && arg->as_string() ? *arg->as_string() : ""};
  }

  base::VirtualClock clock_;
};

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
  // The text checks also fix the order of the keys, which lookups in the parsed value would not
  // show: deviceId first, isCurrent last.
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
  // An early answer ends the wait too, so a refusal fails at the next assertion with its JSON
  // instead of running into the 30-second guard.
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
  // Sleeping again shows that the look is over, so the missing answer is not just a check made too
  // early.
  ASSERT_TRUE(pump_until([&] { return clock_.sleepers() > 0; }));
  EXPECT_FALSE(logout.answered());

  // This completes the authentication at the homeserver only; the command finds out at its next
  // look, one second of clock_ later.
  auto done = testkit::sso_browser_complete_fallback(page, "alice", "pw-a");
  ASSERT_TRUE(done) << done.error();
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump_until([&] { return logout.answered(); }));
  EXPECT_EQ(logout.json(), "null");
  EXPECT_EQ(uia_window(), nullptr);
  EXPECT_FALSE(listed(phone));
}

// No call of advance() appears here: closing the window ends the command's wait by itself.
TEST_F(LoginDeviceCommands, ClosingTheWindowCancelsUnlessTheAuthenticationWasDone) {
  sign_in();
  std::string phone = other_device();
  auto logout = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  ASSERT_TRUE(uia_window()->user_close());
  ASSERT_TRUE(pump_until([&] { return logout.answered(); }));
  EXPECT_EQ(error_of_call(logout), (Error{"Matrix", "device logout authentication cancelled"}));
  EXPECT_TRUE(listed(phone));

  // Answered in the page, then closed before the next look: the last attempt goes through.
  logout = start_logout(phone);
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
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
  // Goes second by second so that the command wakes and looks again each time; 299 steps leave it
  // one second short of 300, the five minutes.
  for (int second = 0; second < 299; ++second) advance(std::chrono::seconds(1));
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
  auto first_page = uia_window()->options().url.value;
  auto second = start_logout(tablet);
  // The first command is answered with the clock standing still, by the second one's start alone.
  ASSERT_TRUE(pump_until([&] { return first.answered(); }));
  EXPECT_EQ(error_of_call(first), (Error{"Matrix", "device logout authentication cancelled"}));
  ASSERT_TRUE(pump_until([&] { return uia_window() != nullptr; }));
  // A different address shows that the second logout has an authentication of its own, so
  // completing it lets just the tablet go.
  EXPECT_NE(uia_window()->options().url.value, first_page);
  auto done =
      testkit::sso_browser_complete_fallback(uia_window()->options().url.value, "alice", "pw-a");
  ASSERT_TRUE(done) << done.error();
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump_until([&] { return second.answered(); }));
  EXPECT_EQ(second.json(), "null");
  EXPECT_TRUE(listed(phone));
  EXPECT_FALSE(listed(tablet));
}

TEST_F(LoginDeviceCommands, TheWindowOpensOnlyAtAnAbsoluteWebAddress) {
  for (const char* url : {"not a url", "/relative/page"}) {
    auto opened = open_uiaa_window(*app_, url, std::nullopt);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error().kind(), matrix_core::CoreError::Kind::InvalidArgument);
    EXPECT_TRUE(opened.error().text().starts_with("UIAA URL: ")) << opened.error().text();
  }
  // This one parses as an absolute URL and is refused for its scheme.
  auto local = open_uiaa_window(*app_, "file:///etc/passwd", std::nullopt);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().text(), "UIAA URL: unsupported scheme file");
  EXPECT_EQ(app_->fake_window(kUiaWindowLabel), nullptr);

  ASSERT_TRUE(open_uiaa_window(*app_, "https://hs.example/page", std::nullopt));
  ASSERT_NE(uia_window(), nullptr);
  close_uiaa_window(*app_);
  EXPECT_EQ(uia_window(), nullptr);
  close_uiaa_window(*app_);  // none left: nothing happens
}

}  // namespace
}  // namespace app::signin
