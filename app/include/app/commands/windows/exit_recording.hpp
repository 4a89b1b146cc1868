#pragma once
// A minutes recording as the application's exit sees it, and the Minutes window's label: the
// recorder (in the commands) provides it, the run-event handler (at start-up) asks it.
#include <string_view>

namespace app::startup {

// The recorder manages one as shell state (`std::shared_ptr<ExitRecording>`); without one no
// recording can run and a quit goes ahead.
class ExitRecording {
 public:
  virtual ~ExitRecording() = default;
  virtual bool is_active() = 0;
  // Ends the recording, keeping what was recorded, and stops its realtime transcription. Called
  // again at the exit; a call with nothing running does nothing.
  virtual void shutdown() = 0;
};

inline constexpr std::string_view kMinutesWindowLabel = "minutes";

}  // namespace app::startup
