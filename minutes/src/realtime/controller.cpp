/*
 * Runs one realtime session per transcript source and presents them as a single merged state. A
 * start registers a handle and spawns the session, which shares the handle's flags and recovery
 * slot, so later calls reach it through those. A read folds the live states together and takes the
 * transcript from a merge kept between reads. A stop takes the whole session map, signals each
 * session, waits for their end marks, aborts the unfinished ones and merges what is left. Where
 * both locks are held, sessions_mu_ is taken before identity_mu_.
 */
#include "minutes/realtime/controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace minutes::realtime {
namespace {

using namespace std::chrono_literals;
using Phase = minutes::records::RealtimeAsrPhase;
using State = minutes::records::RealtimeAsrState;

// Shared by all sessions of one stop, not granted to each. On the system clock the two waits of a
// stop add up to about 27 + 2 = 29 seconds at worst.
constexpr auto kStopLimit = 27s;
// How long a stop waits for the sessions it aborted to unwind, should the runtime be slow to.
constexpr auto kAbortGrace = 2s;

// Raises its flag when destroyed: held by a task's frame, it tells `stop` that the task is over
// whether it returned, was aborted or was dropped before it ever ran.
class EndMark {
 public:
  EndMark(std::shared_ptr<std::atomic<bool>> flag, std::shared_ptr<StopWakeup> wakeup)
      : flag_(std::move(flag)), wakeup_(std::move(wakeup)) {}
  // Moving a shared_ptr leaves the source null, so marks moved from on the way into the coroutine
  // frame raise nothing. A copy would raise the flag while the task still runs.
  EndMark(EndMark&& other) noexcept = default;
  EndMark(const EndMark&) = delete;
  EndMark& operator=(const EndMark&) = delete;
  EndMark& operator=(EndMark&&) = delete;
  ~EndMark() {
    if (flag_) wakeup_->raise(*flag_);
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::shared_ptr<StopWakeup> wakeup_;
};

// `mark` is taken by value so that it lives in the coroutine frame and is destroyed with it; a
// reference would not tie the flag to the end of the task.
base::Task<void> run_marked(base::Task<void> session, EndMark mark) {
  (void)mark;
  co_await std::move(session);
}

// Raises the mark once `clock` reaches `deadline` (or when aborted).
base::Task<void> mark_at(base::Clock& clock, base::Clock::MonotonicTime deadline, EndMark mark) {
  (void)mark;
  auto sleeping = clock.sleep_until(deadline);
  co_await std::move(sleeping);
}

// Lower is more severe.
int phase_rank(Phase phase) {
  // With Streaming (4) and Reconnecting (2) the merged phase is Reconnecting. Completed ranks
  // below the active phases, so it shows once no session is in any of them. A value outside the
  // enum gets Idle's rank.
  switch (phase) {
    case Phase::Failed: return 0;
    case Phase::Degraded: return 1;
    case Phase::Reconnecting: return 2;
    case Phase::Connecting: return 3;
    case Phase::Streaming: return 4;
    case Phase::Holding: return 5;
    case Phase::Completed: return 6;
    case Phase::Idle: return 7;
  }
  return 7;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Tests against max - b, which cannot wrap, before adding. With b = 10 and a = max - 5 a plain
  // sum would wrap to 4; here the result is max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

void StopWakeup::raise(std::atomic<bool>& flag) {
  {
    // The store is made under the mutex so that it cannot fall between a waiter's check of its
    // predicate and its going to sleep, where the notification would be lost.
    std::lock_guard lock(mu);
    flag.store(true);
  }
  cv.notify_all();
}

std::string_view source_display_name(TranscriptSource source) {
  switch (source) {
    case TranscriptSource::Mixed: return "Mixed";
    case TranscriptSource::Microphone: return "Microphone";
    case TranscriptSource::SystemAudio: return "SystemAudio";
    case TranscriptSource::RecordingPen: return "RecordingPen";
  }
  return "Mixed";
}

State aggregate_realtime_states(std::vector<std::pair<TranscriptSource, State>> states) {
  if (states.empty()) return State{};
  // The order by source fixes which state is the fallback base and whose error is reported,
  // whatever order the caller passed.
  std::stable_sort(states.begin(), states.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto base = std::find_if(states.begin(), states.end(),
                           [](const auto& p) { return p.first == TranscriptSource::Mixed; });
  // Without a Mixed session the ids come from the lowest source in enum order. The list is not
  // empty here, so begin() is valid.
  if (base == states.end()) base = states.begin();
  State out;
  out.phase = base->second.phase;
  out.session_id = base->second.session_id;
  out.meeting_id = base->second.meeting_id;
  std::vector<std::pair<TranscriptSource, std::vector<minutes::records::RealtimeTranscriptSegment>>> transcripts;
  bool first = true;
  for (auto& [source, state] : states) {
    // The largest sequence of the states; it stays empty if none has one, rather than becoming 0.
    if (state.last_sequence) out.last_sequence = std::max(out.last_sequence.value_or(0), *state.last_sequence);
    out.buffered_bytes = saturating_add(out.buffered_bytes, state.buffered_bytes);
    out.dropped_bytes = saturating_add(out.dropped_bytes, state.dropped_bytes);
    out.sent_bytes = saturating_add(out.sent_bytes, state.sent_bytes);
    // The first error in source order wins, and it need not belong to the session whose phase is
    // reported.
    if (!out.error && state.error) out.error = state.error;
    if (first || phase_rank(state.phase) < phase_rank(out.phase)) out.phase = state.phase;
    first = false;
    transcripts.emplace_back(source, std::move(state.transcript));
  }
  out.transcript = merge_transcripts(std::move(transcripts));
  return out;
}

RealtimeAsrController::RealtimeAsrController(asio::any_io_executor executor, RealtimeControllerOptions options)
    : executor_(std::move(executor)), options_(std::move(options)) {}

// Unlike stop, this signals and aborts without waiting, so the tasks may still be unwinding when
// the destructor returns.
RealtimeAsrController::~RealtimeAsrController() {
  std::lock_guard lock(sessions_mu_);
  for (auto& [source, handle] : sessions_) {
    handle.stop_signal.send(true);
    handle.task.abort();
  }
}

// The answer holds only while the lock is held; start checks again under its own lock, so a
// session begun in between is still refused there.
std::optional<std::string> RealtimeAsrController::start_refusal(std::optional<TranscriptSource> source) {
  std::lock_guard lock(sessions_mu_);
  const TranscriptSource key = source.value_or(TranscriptSource::Mixed);
  if (!sessions_.contains(key)) return std::nullopt;
  return fmt::format("realtime ASR session already active for source {}", source_display_name(key));
}

std::expected<State, std::string> RealtimeAsrController::start(std::string meeting_id, std::string session_id,
                                                              std::string ws_url,
                                                              std::filesystem::path archive_dir,
                                                              bool pen_enabled,
                                                              std::optional<TranscriptSource> source,
                                                              WsUrlRefresher refresh_ws_url,
                                                              std::uint64_t timeline_start_bytes) {
  std::lock_guard lock(sessions_mu_);
  const TranscriptSource key = source.value_or(TranscriptSource::Mixed);
  // The first session clears the kept merge, while a further source joins the running one. The
  // identity is reset just for a different meeting id, so stopping and starting again within one
  // meeting carries it on.
  if (sessions_.empty()) {
    std::lock_guard identity_lock(identity_mu_);
    if (identity_.meeting_id() != meeting_id) identity_.reset(meeting_id);
    merge_.clear();
  } else if (sessions_.contains(key)) {
    return std::unexpected(
        fmt::format("realtime ASR session already active for source {}", source_display_name(key)));
  }

  // The log takes its copies of the folder and ids here, before archive_dir is moved into the
  // inputs below.
  diagnostic::AudioDiagnosticLog log(archive_dir, meeting_id, session_id, std::string(source_name(key)));
  note(log, "session_start", {{"penEnabled", base::json::Value(pen_enabled)}});

  State initial;
  initial.session_id = session_id;
  initial.meeting_id = meeting_id;
  // Kept as the caller gave it: a start without a source is filed under Mixed but leaves this
  // empty, and segments that name no source then stay without one.
  initial.source = source;
  RealtimeAsrHandle handle;
  handle.state = RealtimeAsrStateHandle(std::move(initial));
  handle.pen_enabled = std::make_shared<std::atomic<bool>>(pen_enabled);
  handle.system_audio_enabled = std::make_shared<std::atomic<bool>>(true);
  handle.recovery_request = std::make_shared<RecoverySlot>();
  handle.source = key;
  auto [stop_tx, stop_rx] = base::watch::channel<bool>(false);
  handle.stop_signal = std::move(stop_tx);

  RealtimeSessionInputs inputs;
  inputs.ws_url = std::move(ws_url);
  inputs.archive_dir = std::move(archive_dir);
  // Rounds down to an even byte count: 1001 becomes 1000, and 1000 stays.
  inputs.timeline_start_bytes = timeline_start_bytes - timeline_start_bytes % 2;
  inputs.log = std::move(log);
  // The flags are shared pointers, so a change made through set_flag reaches the running session
  // without a message.
  inputs.pen_enabled = handle.pen_enabled;
  inputs.system_audio_enabled = handle.system_audio_enabled;
  inputs.state = handle.state;
  inputs.stop = std::move(stop_rx);
  inputs.recovery = handle.recovery_request;
  inputs.refresher = std::move(refresh_ws_url);
  inputs.source = key;
  inputs.clock = options_.clock;
  inputs.open_socket = options_.open_socket;
  handle.task = base::spawn(executor_, run_marked(run_realtime_session(std::move(inputs)),
                                                  EndMark(handle.ended, wakeup_)));

  // Read before the handle is moved into the map. The session may already be running on the
  // executor, so this can be newer than the initial state.
  State first = handle.state.get();
  sessions_.emplace(key, std::move(handle));
  return first;
}

std::expected<State, std::string> RealtimeAsrController::state() {
  std::lock_guard lock(sessions_mu_);
  if (sessions_.empty()) return State{};
  // The counters and phases from the states, the transcript from the kept merge, which only
  // takes what the sessions' timelines changed since the last read.
  std::vector<std::pair<TranscriptSource, State>> states;
  std::vector<std::pair<TranscriptSource, const RealtimeAsrStateHandle*>> timelines;
  for (const auto& [source, handle] : sessions_) {
    states.emplace_back(source, handle.state.summary());
    // These pointers lead into the map's entries and stay valid because sessions_mu_ is held until
    // the merge has been read.
    timelines.emplace_back(source, &handle.state);
  }
  State merged = aggregate_realtime_states(std::move(states));
  std::lock_guard identity_lock(identity_mu_);
  merge_.read(timelines, merged.session_id, identity_, merged.transcript, merged.last_sequence);
  return merged;
}

std::expected<State, std::string> RealtimeAsrController::stop() {
  std::map<TranscriptSource, RealtimeAsrHandle> taken;
  {
    std::lock_guard lock(sessions_mu_);
    // Swapping the map out lets the long wait run without sessions_mu_. Meanwhile other calls find
    // no sessions, and a source can be started anew.
    taken.swap(sessions_);
    merge_.clear();
  }
  if (taken.empty()) return state();
  // All sessions are signalled before any is waited for, so they drain side by side within the one
  // limit.
  for (auto& [source, handle] : taken) handle.stop_signal.send(true);
  // One deadline for all sessions, kept by a timer on the sessions' own clock; each session's
  // end wakes the wait, so the stop returns as soon as the last one has drained.
  base::Clock& clock = options_.clock ? *options_.clock : base::SystemClock::instance();
  const auto deadline = clock.monotonic_now() + kStopLimit;
  auto limit = std::make_shared<std::atomic<bool>>(false);
  // The mark also raises `limit` if the timer's frame is dropped unrun, so a runtime that is
  // shutting down ends the wait instead of hanging it.
  base::JoinHandle<void> timer = base::spawn(executor_, mark_at(clock, deadline, EndMark(limit, wakeup_)));
  const auto over = [&] {
    return limit->load() ||
           std::all_of(taken.begin(), taken.end(), [](const auto& entry) { return entry.second.ended->load(); });
  };
  {
    std::unique_lock lock(wakeup_->mu);
    // On another clock the deadline means nothing to the condition variable, so that wait rests on
    // the timer's flag and the end marks.
    if (&clock == &base::SystemClock::instance()) {
      // The same deadline, should the runtime no longer run its timers (an exit).
      wakeup_->cv.wait_until(lock, deadline, over);
    } else {
      wakeup_->cv.wait(lock, over);
    }
  }
  timer.abort();
  std::vector<RealtimeAsrHandle*> timed_out;
  for (auto& [source, handle] : taken) {
    // The phase decides here, not the end flag: a session that is neither Completed nor Failed is
    // aborted and reported as failed below.
    if (const Phase phase = handle.state.get().phase; phase != Phase::Completed && phase != Phase::Failed) {
      handle.task.abort();
      timed_out.push_back(&handle);
    }
  }
  if (!timed_out.empty()) {
    // An aborted session unwinds on its own strand at once; it is waited for, briefly, so that
    // none of its work (its records in the archive folder among it) outlasts the stop.
    std::unique_lock lock(wakeup_->mu);
    // The result is ignored: once the grace is over the stop goes on, even if a task has not
    // ended.
    wakeup_->cv.wait_for(lock, kAbortGrace, [&] {
      return std::all_of(timed_out.begin(), timed_out.end(), [](const auto* h) { return h->ended->load(); });
    });
  }
  std::vector<std::pair<TranscriptSource, State>> states;
  for (auto& [source, handle] : taken) {
    if (std::find(timed_out.begin(), timed_out.end(), &handle) != timed_out.end()) {
      // Written after the grace wait, so that a session which unwinds within it cannot overwrite
      // the failure with a last update of its own.
      handle.state.update([](State& s) {
        s.phase = Phase::Failed;
        s.error = "realtime ASR stop timed out; local recording is retained";
      });
    }
    states.emplace_back(source, handle.state.get());
  }
  State merged = aggregate_realtime_states(std::move(states));
  std::lock_guard identity_lock(identity_mu_);
  // The kept merge was cleared above, so the transcript merged from the final states gets its
  // identities here.
  identity_.apply(merged.transcript, merged.session_id, merged.last_sequence);
  return merged;
}

std::expected<bool, std::string> RealtimeAsrController::request_recovery(TranscriptSource source,
                                                                         std::string reason) {
  std::lock_guard lock(sessions_mu_);
  auto it = sessions_.find(source);
  // False means that no session is active for the source; it is not an error, and the request is
  // not kept for a later start.
  if (it == sessions_.end()) return false;
  std::lock_guard slot(it->second.recovery_request->mu);
  // The slot holds one reason, so a new request replaces one that has not been taken yet.
  it->second.recovery_request->reason = std::move(reason);
  return true;
}

// The member pointer picks which shared flag of the handle to set. Without a session nothing is
// remembered: a later start sets its flags afresh.
std::expected<bool, std::string> RealtimeAsrController::set_flag(TranscriptSource source, Flag flag, bool enabled) {
  std::lock_guard lock(sessions_mu_);
  auto it = sessions_.find(source);
  if (it == sessions_.end()) return false;
  (it->second.*flag)->exchange(enabled);
  return true;
}

std::expected<bool, std::string> RealtimeAsrController::enable_recording_pen() {
  return set_flag(TranscriptSource::RecordingPen, &RealtimeAsrHandle::pen_enabled, true);
}
std::expected<bool, std::string> RealtimeAsrController::disable_recording_pen() {
  return set_flag(TranscriptSource::RecordingPen, &RealtimeAsrHandle::pen_enabled, false);
}
std::expected<bool, std::string> RealtimeAsrController::set_system_audio_enabled(bool enabled) {
  // Reaches the Mixed session alone; a session started for SystemAudio keeps its flag, just as the
  // pen calls leave a Mixed session's pen flag alone.
  return set_flag(TranscriptSource::Mixed, &RealtimeAsrHandle::system_audio_enabled, enabled);
}

}  // namespace minutes::realtime
