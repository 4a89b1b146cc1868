/*
 * Words the capture errors as one message, or none when both are absent, and closes the native
 * sign-in window from whichever thread asks.
 */
#include "app/startup/helpers.hpp"

namespace app::startup {

std::optional<std::string> capture_failure_message(const CaptureErrors& errors) {
  if (errors.microphone && errors.system_audio) {
    return "microphone capture failed: " + *errors.microphone +
           "; system audio capture failed: " + *errors.system_audio;
  }
  if (errors.microphone) return "microphone capture failed: " + *errors.microphone;
  if (errors.system_audio) return "system audio capture failed: " + *errors.system_audio;
  return std::nullopt;
}

void close_native_login_window(shell::App& app) {
  auto close = [&app] {
    if (auto window = app.window("auth-native-login")) (void)window->close();
  };
  if (app.main_thread().is_main_thread()) {
    close();
  } else {
    // Returns before the window is closed, and the job keeps a reference to app, which must still
    // exist when it runs.
    app.main_thread().post(close);
  }
}

}  // namespace app::startup
