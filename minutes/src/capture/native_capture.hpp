#pragma once
// The native capture's state, shared by its files: the capture of one recording with its
// streams, counters and the checks that watch the microphone. Private to the capture.
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "minutes/audio/echo_canceller.hpp"
#include "minutes/capture/capture_c_api.h"
#include "minutes/capture/platform_capture.hpp"
#include "minutes/diagnostic/audio_diagnostic_log.hpp"
#include "part_writer.hpp"
#include "sound_server.hpp"

namespace cap = minutes::capture;
namespace diag = minutes::diagnostic;
using base::json::Value;
using cap::CaptureSource;

// The capture's constants; each file of the capture uses its share.
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartWait = std::chrono::seconds(3);
// How long the start waits for the microphone's stream before it gives up on it.
constexpr auto kMicrophoneStartWait = std::chrono::milliseconds(1500);
// How long the stop waits for the sound server to let go of the system audio, then of the
// microphone; a teardown that takes longer goes on in the background.
constexpr auto kSystemAudioStopWait = std::chrono::seconds(5);
constexpr auto kMicrophoneTeardownWait = std::chrono::seconds(2);
constexpr std::string_view kSystemAudioStopTimedOut = "timed out while stopping system audio capture";
constexpr std::string_view kMicrophoneTeardownPending =
    "microphone device teardown is still pending; saved audio is preserved";
// The microphone's watchdogs: a stream that became ready must deliver within the first-buffer
// check; after that each window must see callbacks, and written buffers that are not all exact
// zeros. A failed first-buffer check restarts the stream every time; a failed window restarts it
// up to its limit, past which only a line is written.
constexpr std::uint64_t kFirstBufferMicros = 1'500'000;
constexpr std::uint64_t kWatchdogWindowMicros = 5'000'000;
constexpr std::uint64_t kNoCallbackRestarts = 5;
constexpr std::string_view kVoiceProcessingSwitch = "TAMSI_MINUTES_NATIVE_VOICE_PROCESSING_POC";
constexpr std::uint64_t kZeroPcmRestarts = 2;
// After voice processing failed to start, the microphone is opened raw this much later.
constexpr std::uint64_t kRawRecoveryMicros = 500'000;
// The voice-processing trial measures a delivered microphone buffer at most this often.
constexpr auto kPocMetricsInterval = std::chrono::seconds(1);
// How often a missing connection or stream is tried again.
constexpr std::uint64_t kRetryMicros = 250'000;
// A change of the sound server's devices is taken up this long after it, so that a burst of
// changes gives one rebuild of the microphone's route; a rebuild opens the microphone up to
// this many times before it leaves it stopped with the error.
constexpr std::uint64_t kRouteRebuildDelayMicros = 250'000;
constexpr int kRebuildOpens = 6;
// How far (in frames) a track may fall behind the recording's clock before the lag is taken for a
// gap: well above the sound server's buffering.
constexpr std::uint64_t kClockSlack = 4000;
// A switch of microphone the user asked for: opens of the chosen device, then of the one before
// it when the chosen one never opened, and the pause between two opens.
constexpr int kSwitchOpens = 4;
constexpr int kRestoreOpens = 3;
constexpr std::uint64_t kSwitchRetryMicros = 150'000;
// A microphone that delivered within this long is taken as capturing now.
constexpr auto kCapturingNow = std::chrono::milliseconds(1500);
// The notes on the microphone's voice processing: on Linux it is the echo canceller run on the
// microphone against the system audio, asked for by its switch.
constexpr std::string_view kVoiceProcessingOffNote =
    "native voice processing is switched off; echo cancellation runs in the realtime pipeline";
constexpr std::string_view kVoiceProcessingOnNote =
    "native voice processing is enabled; the realtime echo canceller is switched independently";
constexpr std::string_view kVoiceProcessingSkipped =
    "VPIO PoC requires the selected microphone to be the system default input; raw capture retained";
constexpr std::string_view kVoiceProcessingFellBack =
    "voice processing fell back to raw capture; see audio-telemetry.jsonl for the trigger";
constexpr std::string_view kVoiceProcessingUnavailable = "microphone voice processing is unavailable";
constexpr std::string_view kZeroPcmDiagnostic =
    "zero PCM is diagnostic only; callback is active and route is retained";
constexpr std::string_view kMicrophoneFileUnavailable = "cannot open microphone output file";
constexpr std::string_view kTornFragment = "the fragment was not a whole number of 16-bit frames";

}  // namespace

// One capture of one recording.
struct MinutesCapture {
  explicit MinutesCapture(std::filesystem::path folder)
      : folder_(std::move(folder)), writer_(folder_) {}
  ~MinutesCapture() { shutdown(); }

  std::optional<std::string> start(bool allow_microphone_only, bool& microphone_only_available);
  std::string report();
  void set_paused(bool paused);
  void set_muted(bool muted) {
    std::lock_guard lock(mutex_);
    mic_.muted = muted;
  }
  void set_system_paused(bool paused) {
    std::lock_guard lock(mutex_);
    sys_.muted = paused;
  }
  bool switch_microphone(std::string_view id);
  std::uint64_t discarded_microphone_frames() {
    std::lock_guard lock(mutex_);
    return mic_.discarded;
  }
  void stop();
  // Deletes a stopped capture, or, while its teardown still runs, leaves the deletion to it.
  static void release(std::unique_ptr<MinutesCapture> capture);
  void set_observer(cap::PcmFrameObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = observer ? std::make_shared<const cap::PcmFrameObserver>(std::move(observer))
                         : nullptr;
  }

 private:
  // One recorded source and its stream; the stream fields belong to the loop thread.
  struct StreamTag;
  struct Track {
    CaptureSource source = CaptureSource::Microphone;
    pa_stream* stream = nullptr;
    StreamTag* tag = nullptr;  // the stream's callback data
    std::string device;  // the source the stream records
    std::uint32_t frame_channels = 1;  // channels of the stream's frames
    bool wanted = false;
    // Guarded by mutex_:
    bool active = false;
    bool muted = false;
    bool ever_ready = false;
    // Opened again after the first open: its first buffer is lined up with the other track.
    bool pad_pending = false;
    std::optional<std::string> failure;  // why the last stream could not be had
    std::string device_id;               // of the bound source, identifier form
    // The format the report names: the one the last delivered buffer came in, none before one.
    std::uint32_t source_rate = 0;
    std::uint32_t source_channels = 0;
    // The format of the source the stream was opened on.
    std::uint32_t stream_rate = 0;
    std::uint32_t stream_channels = 0;
    // The report's "active": set once the stream has started; a stream lost afterwards leaves it
    // set (its error says what happened), only the stop clears it.
    bool started = false;
    std::uint64_t discarded = 0;  // frames a pause or the stop let go
    std::uint64_t pushed = 0;     // frames handed to the writer, silence for gaps included
    std::uint64_t buffers = 0;              // fragments the stream delivered
    std::uint64_t written_buffers = 0;      // of them, handed to the writer
    std::uint64_t non_silent_buffers = 0;   // of those, with an RMS above 0 while not muted
    std::uint64_t conversion_failures = 0;  // fragments that were not whole 16-bit frames
  };
  struct StreamTag {
    MinutesCapture* self;
    CaptureSource source;
  };

  static Track make_track(CaptureSource s) {
    Track t;
    t.source = s;
    return t;
  }
  // Seconds since the start, paused time left out (mutex_ held).
  double unpaused_seconds_locked() const {
    if (!started_at_) return 0.0;
    auto paused = paused_total_;
    if (paused_ && paused_at_) paused += Clock::now() - *paused_at_;
    return std::max(0.0, std::chrono::duration<double>(Clock::now() - *started_at_ - paused).count());
  }
  Track& track(CaptureSource s) { return s == CaptureSource::Microphone ? mic_ : sys_; }
  // The frames this capture wrote to the source's part file: its own and the silence padded in
  // for its gaps (not what earlier sittings left).
  std::uint64_t written_frames(CaptureSource s) const {
    return writer_.source_frames(s) + writer_.padded_frames(s);
  }
  std::string requested_microphone() const {
    std::lock_guard lock(mutex_);
    return requested_mic_;
  }
  void shutdown();
  // The sound server's side of the stop, on its own thread: the system audio, then the
  // microphone, then the connection and the loop; each step done is told to the stop.
  void teardown();
  void release_loop();

  // Loop thread.
  void connect_context();
  void drop_context();
  void schedule_reconcile(std::uint64_t micros);
  // A route change: the reconcile runs after the rebuild delay; while one is pending the request
  // is dropped.
  void schedule_route_rebuild();
  // An open of the microphone in a route rebuild failed: opened again after the pause between
  // opens, or, after the last, the microphone stays stopped with the cause as its error.
  void rebuild_open_failed(std::optional<std::string> cause);
  void reconcile();
  void apply(const cap::ServerState& state);
  // The system audio's half of `apply`; true when its source is missing and wants a retry.
  bool apply_system_audio(const cap::ServerState& state);
  // The wanted source is not there (now): the track waits for it.
  void mark_missing(Track& t, std::optional<std::string>& error, std::string_view reason);
  void open_stream(Track& t, const cap::SourceEntry& source);
  // Before each open of the microphone: whether its voice processing runs, with its note. False
  // when voice processing failed to switch on: the microphone is then opened raw a little later.
  bool decide_voice_processing(const cap::ServerState& state, const cap::SourceEntry& mic);
  // The route the microphone records through, for the diagnostics; `mic` null when none is bound.
  static Value route_snapshot(const cap::ServerState& state, const cap::SourceEntry* mic);
  void close_stream(Track& t);
  // Closes the microphone's stream with its teardown lines.
  void stop_microphone();
  // The switch's device did not open: tried again, then the earlier device, then given up.
  void switch_open_failed(const std::string& cause);
  void switch_failed_unexpectedly(std::string_view reason);
  void switch_finished(bool success, const std::string& selection);
  void on_stream_state(StreamTag* tag);
  void on_read(StreamTag* tag, std::size_t bytes);
  void deliver(Track& t, const void* data, std::size_t bytes);
  // The voice-processing trial's metrics of one delivered microphone buffer.
  static Value native_metrics(std::span<const std::int16_t> samples, std::size_t channels,
                              std::uint64_t at, Clock::time_point now);
  // The loudest channel of interleaved frames, as one channel.
  static std::vector<std::int16_t> loudest_channel(std::span<const std::int16_t> frames,
                                                   std::size_t channels);
  // Takes mutex_ for the counters: never called with it held.
  void telemetry(std::string_view event, std::vector<diag::DiagnosticField> fields);
  void arm_watchdog(std::uint64_t micros);
  void watch_microphone();
  void arm_first_buffer_check();
  void check_first_buffer();
  static void first_buffer_cb(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                              void* self);
  void restart_microphone(std::string_view reason);
  static void watchdog_cb(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);

  static void context_state_cb(pa_context* c, void* self);
  static void subscribe_cb(pa_context* c, pa_subscription_event_type_t t, std::uint32_t i,
                           void* self);
  static void stream_state_cb(pa_stream* s, void* tag);
  static void stream_read_cb(pa_stream* s, std::size_t bytes, void* tag);
  static void stream_moved_cb(pa_stream* s, void* tag);
  // The microphone's stream changed under it (moved, lost): its lines, with whether it still runs.
  void configuration_changed(bool running);
  static void timer_cb(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv,
                       void* self);

  std::filesystem::path folder_;
  cap::PartWriter writer_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* timer_ = nullptr;
  cap::GatherRun* gather_ = nullptr;  // the reconcile under way
  bool reconcile_running_ = false;
  bool restart_requested_ = false;  // the watchdog closed the microphone to open it again
  // The route rebuild under way: the opens of the microphone made (0: none runs); and whether
  // the last one gave up, leaving the microphone stopped until the user picks one.
  int rebuild_opens_ = 0;
  bool microphone_given_up_ = false;
  // The connection to the sound server was lost: the microphone opened again on the new one is no
  // rebuild of a route (the server's own streams are gone with it).
  bool reconnecting_ = false;
  bool reconcile_again_ = false;
  bool context_lost_ = false;
  bool connected_once_ = false;
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;
  // The stop's teardown: its thread, the steps it has done (1: system audio, 2: microphone,
  // 3: all), and whether the capture was released before the end (the thread then deletes it).
  std::thread teardown_;
  std::mutex teardown_mutex_;
  std::condition_variable teardown_done_;
  int teardown_step_ = 0;
  bool orphaned_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Track mic_ = make_track(CaptureSource::Microphone);
  Track sys_ = make_track(CaptureSource::SystemAudio);
  std::string requested_mic_ = std::string(cap::kAutoDevice);
  std::optional<std::string> switch_request_;  // a choice of microphone not yet taken up
  // The switch under way (loop thread): the chosen device is opened, and when it never opens the
  // one chosen before it again.
  struct PendingSwitch {
    std::string target;
    std::string previous;
    bool restoring = false;
    int opens = 1;      // opens made of the device tried now
    std::string error;  // why the chosen device did not open
  };
  std::optional<PendingSwitch> switch_;
  std::optional<std::chrono::system_clock::time_point> last_buffer_at_;  // the last counted buffer
  std::optional<std::string> microphone_error_;
  std::optional<std::string> system_audio_error_;
  std::optional<std::string> degradation_reason_;
  bool degraded_ = false;
  bool paused_ = false;
  bool route_pending_ = false;
  std::uint64_t route_generation_ = 0;
  // The watchdogs (loop thread; the counts and the retries under mutex_).
  pa_time_event* watchdog_ = nullptr;
  pa_time_event* first_buffer_timer_ = nullptr;
  bool first_buffer_pending_ = false;
  std::uint64_t first_buffer_start_ = 0;  // written buffers at the stream's start
  struct WindowSnapshot {
    std::uint64_t buffers = 0;
    std::uint64_t written = 0;
    std::uint64_t non_silent = 0;
  } window_{};
  std::uint64_t first_buffer_retries_ = 0;
  std::uint64_t no_callback_retries_ = 0;
  std::uint64_t zero_buffer_retries_ = 0;
  // The microphone's voice processing, as it runs: on Linux the echo canceller of the microphone
  // against the system audio (live and in the final mix); asked for by the switch, run when the
  // microphone is the system's default input. Decided at each open.
  bool voice_processing_poc_ = false;
  std::optional<Clock::time_point> last_poc_metrics_at_;  // the trial's last buffer metrics
  // Why the next open of the microphone is the raw one after a failed voice processing.
  std::optional<std::string> raw_recovery_reason_;
  // The bound source went away under the running microphone: the rebuild writes the line.
  bool property_change_pending_ = false;
  bool voice_processing_ = false;
  // Voice processing failed in this recording: every later open of the microphone is raw.
  bool voice_processing_fallback_required_ = false;
  // The route the microphone was last opened on, for the lines that describe it.
  Value route_snapshot_ = Value::empty_object();
  std::optional<std::string> voice_processing_error_;
  std::shared_ptr<const cap::PcmFrameObserver> observer_;
  std::optional<Clock::time_point> started_at_;
  std::optional<Clock::time_point> paused_at_;
  Clock::duration paused_total_{};
};
