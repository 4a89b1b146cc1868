#pragma once
// The one handle the application holds on the Minutes feature: the Minutes Native sessions and
// their operation lock, the one recording (its coordinator, its capture and the frames it hands to
// the live transcription), the realtime transcription, the meeting-app watcher and the playback
// grants. Each part is made at its first use and lives as long as the engine.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>

#include "base/runtime/clock.hpp"
#include "minutes/coordinator/meeting_app_watcher.hpp"
#include "minutes/coordinator/minutes_coordinator.hpp"
#include "minutes/coordinator/platform_backend.hpp"
#include "minutes/realtime/controller.hpp"
#include "minutes/service/audio_playback.hpp"
#include "minutes/service/minutes_session.hpp"

namespace minutes {

class MinutesEngine {
 public:
  struct Options {
    // How a recording connects the recording pen.
    coordinator::PenSupport pen;
    // The system clock when null.
    base::Clock* clock = nullptr;
    // The executor of the application's runtime, once it runs; nothing before.
    std::function<std::optional<asio::any_io_executor>()> executor;
    // Told once, when the coordinator has been made.
    std::function<void(const std::shared_ptr<coordinator::MinutesCoordinator>&)> coordinator_made;
  };

  explicit MinutesEngine(Options options);
  MinutesEngine(const MinutesEngine&) = delete;
  MinutesEngine& operator=(const MinutesEngine&) = delete;

  // The sessions of every minutes command; `sessions().operation_lock()` is the lock that
  // recording starts, session creations and the commands that read the session's files hold.
  MinutesSessionState sessions() const { return sessions_; }
  std::shared_ptr<coordinator::MinutesCoordinator> coordinator();
  // The coordinator when one has been made (a recording was asked for in this process), else null.
  std::shared_ptr<coordinator::MinutesCoordinator> made_coordinator();
  // Null while the runtime does not run.
  std::shared_ptr<realtime::RealtimeAsrController> realtime();
  // The realtime transcription when it has been made, else null.
  std::shared_ptr<realtime::RealtimeAsrController> made_realtime();
  std::shared_ptr<app_watcher::MeetingAppWatcher> meeting_app_watcher();
  std::shared_ptr<MinutesAudioPlaybackTokens> playback_tokens();
  // The playback grants of the sessions it drops go with them.
  void clear_sessions();

 private:
  Options options_;
  base::Clock& clock_;
  MinutesSessionState sessions_;
  std::mutex mutex_;
  std::shared_ptr<coordinator::MinutesCoordinator> coordinator_;
  std::shared_ptr<realtime::RealtimeAsrController> realtime_;
  std::shared_ptr<app_watcher::MeetingAppWatcher> watcher_;
  std::shared_ptr<MinutesAudioPlaybackTokens> tokens_;
};

}  // namespace minutes
