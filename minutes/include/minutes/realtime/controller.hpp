#pragma once
// The realtime transcription of the meeting being recorded: at most one session per transcript
// source, each a task of its own streaming that source's audio to the minutes service and turning
// its answers into transcript segments. The controller starts and stops the sessions, hands them
// control requests (a recovery, the recording pen and system-audio switches) and merges their
// states into the one state the front end polls, with the meeting's stable segment and speaker
// identities applied.
//
// `start`, `state`, `request_recovery` and the switches only take short locks. `stop` waits for
// the sessions to drain (up to 27 seconds on the sessions' clock) and must run on the blocking
// pool or during exit; it returns as soon as the last session has ended.
#include <asio/any_io_executor.hpp>

#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "minutes/records/minutes_results.hpp"
#include "minutes/realtime/downstream.hpp"
#include "minutes/realtime/identity.hpp"
#include "minutes/realtime/merge.hpp"
#include "minutes/realtime/pcm.hpp"
#include "minutes/realtime/realtime_session.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/spawn.hpp"
#include "base/runtime/watch.hpp"

namespace minutes::realtime {

struct RealtimeControllerOptions {
  // The system clock when null.
  base::Clock* clock = nullptr;
  // open_realtime_socket when empty.
  SocketOpener open_socket;
};

// Wakes `stop` when a session task ends or its limit passes.
struct StopWakeup {
  std::mutex mu;
  std::condition_variable cv;
  // Sets `flag` and wakes the waiters.
  void raise(std::atomic<bool>& flag);
};

// What the controller keeps of one running session.
struct RealtimeAsrHandle {
  RealtimeAsrStateHandle state;
  std::shared_ptr<std::atomic<bool>> pen_enabled;
  std::shared_ptr<std::atomic<bool>> system_audio_enabled;
  std::shared_ptr<RecoverySlot> recovery_request;
  base::watch::Sender<bool> stop_signal = base::watch::channel<bool>(false).first;
  base::JoinHandle<void> task;
  // Set once the task is over, however it ended (done, aborted, or dropped before it ran).
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  TranscriptSource source = TranscriptSource::Mixed;
};

class RealtimeAsrController {
 public:
  // Sessions are spawned on `executor` (the runtime's).
  explicit RealtimeAsrController(asio::any_io_executor executor, RealtimeControllerOptions options = {});
  ~RealtimeAsrController();
  RealtimeAsrController(const RealtimeAsrController&) = delete;
  RealtimeAsrController& operator=(const RealtimeAsrController&) = delete;

  // Starts the session of `source` (Mixed when none): its own state, or "realtime ASR session
  // already active for source {Name}" while that source still has an entry. `timeline_start_bytes`
  // is where the recording's sitting starts in its part files: earlier sittings of the meeting
  // are neither read again nor overlapped by the new segments' times.
  std::expected<minutes::records::RealtimeAsrState, std::string> start(std::string meeting_id, std::string session_id,
                                                          std::string ws_url,
                                                          std::filesystem::path archive_dir,
                                                          bool pen_enabled,
                                                          std::optional<TranscriptSource> source,
                                                          WsUrlRefresher refresh_ws_url,
                                                          std::uint64_t timeline_start_bytes = 0);
  // The text `start` would refuse a session of `source` (Mixed when none) with right now, or none.
  std::optional<std::string> start_refusal(std::optional<TranscriptSource> source);
  // Stops every session and returns their merged final state. Blocks up to 27 seconds.
  std::expected<minutes::records::RealtimeAsrState, std::string> stop();
  // The merged state of all sessions; the default state without any.
  std::expected<minutes::records::RealtimeAsrState, std::string> state();

  // True when a session of `source` exists and took the reason (replacing one not yet sent).
  std::expected<bool, std::string> request_recovery(TranscriptSource source, std::string reason);
  // True when a recording-pen session exists.
  std::expected<bool, std::string> enable_recording_pen();
  std::expected<bool, std::string> disable_recording_pen();
  // True when a mixed session exists.
  std::expected<bool, std::string> set_system_audio_enabled(bool enabled);

 private:
  using Flag = std::shared_ptr<std::atomic<bool>> RealtimeAsrHandle::*;
  std::expected<bool, std::string> set_flag(TranscriptSource source, Flag flag, bool enabled);

  asio::any_io_executor executor_;
  RealtimeControllerOptions options_;
  std::mutex sessions_mu_;
  std::map<TranscriptSource, RealtimeAsrHandle> sessions_;
  // The sessions' transcripts as last read; under `sessions_mu_`.
  TranscriptMerge merge_;
  std::mutex identity_mu_;
  MeetingTranscriptIdentity identity_;
  std::shared_ptr<StopWakeup> wakeup_ = std::make_shared<StopWakeup>();
};

// The states of several sessions as one: the most severe phase, summed counters, the largest
// last sequence, the first error, every transcript merged into one timeline (newest 2000).
minutes::records::RealtimeAsrState aggregate_realtime_states(
    std::vector<std::pair<TranscriptSource, minutes::records::RealtimeAsrState>> states);

// "Mixed", "Microphone", "SystemAudio" or "RecordingPen".
std::string_view source_display_name(TranscriptSource source);

}  // namespace minutes::realtime
