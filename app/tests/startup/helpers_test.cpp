// The capture failure text and closing the native sign-in window.

#include "app/startup/helpers.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/fake/fake_app.hpp"

namespace app::startup {
namespace {

TEST(Helpers, CaptureFailureMessageNamesEachFailedSource) {
  // With neither source failed there is no text at all, not an empty one, so a caller can test the
  // result itself.
  EXPECT_EQ(capture_failure_message({}), std::nullopt);
  EXPECT_EQ(capture_failure_message({"busy", std::nullopt}), "microphone capture failed: busy");
  EXPECT_EQ(capture_failure_message({std::nullopt, "denied"}),
            "system audio capture failed: denied");
  // The microphone part comes first and "; " stands only between two parts, so a single failure
  // carries no separator.
  EXPECT_EQ(capture_failure_message({"busy", "denied"}),
            "microphone capture failed: busy; system audio capture failed: denied");
}

TEST(Helpers, TheNativeSignInWindowIsClosedFromAnyThread) {
  shell::AppBuilder b;
  shell::FakeApp app(std::move(b));
  close_native_login_window(app);  // none open: nothing happens
  shell::WindowOptions o;
  // The close finds its window by this label; under another one the window would stay open.
  o.label = "auth-native-login";
  ASSERT_TRUE(app.build_window(o));
  std::thread worker([&] { close_native_login_window(app); });
  // Joined before looking, so the window still being there shows a queued close, not a worker yet
  // to run.
  worker.join();
  EXPECT_NE(app.window("auth-native-login"), nullptr);  // waits for the main thread
  app.fake_main_thread().run_pending();
  EXPECT_EQ(app.window("auth-native-login"), nullptr);
}

}  // namespace
}  // namespace app::startup
