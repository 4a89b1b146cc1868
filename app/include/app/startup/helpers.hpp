#pragma once
// Small helpers other features use: the one-line text of a failed audio capture for the Minutes
// recording status, and closing the native sign-in window.

#include <optional>
#include <string>

#include "shell/api/app.hpp"

namespace app::startup {

struct CaptureErrors {
  std::optional<std::string> microphone;
  std::optional<std::string> system_audio;
};
// "microphone capture failed: {}", "system audio capture failed: {}", both joined by "; ", or
// nothing without an error.
std::optional<std::string> capture_failure_message(const CaptureErrors& errors);

// Closes the window "auth-native-login" when there is one (on the main thread; from any thread).
// Failures are ignored.
void close_native_login_window(shell::App& app);

}  // namespace app::startup
