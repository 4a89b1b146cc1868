#pragma once
// What the minutes service sends down the realtime WebSocket, and what the session does with it:
// readiness, transcript segments (final ones de-duplicated by epoch and sequence), the service's
// own upstream recovery, and the messages that end the connection.
#include <chrono>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "minutes/records/minutes_results.hpp"
#include "minutes/records/transcript_segment.hpp"
#include "minutes/diagnostic/audio_diagnostic_log.hpp"
#include "minutes/realtime/timeline.hpp"
#include "base/runtime/clock.hpp"

namespace minutes::realtime {

// The state of one source's session and the timeline its transcript is copied from, shared with
// the controller that reports it. The two have locks of their own, never held together.
class RealtimeAsrStateHandle {
 public:
  RealtimeAsrStateHandle() : shared_(std::make_shared<Shared>()) {}
  explicit RealtimeAsrStateHandle(minutes::records::RealtimeAsrState initial) : RealtimeAsrStateHandle() {
    shared_->state = std::move(initial);
  }
  minutes::records::RealtimeAsrState get() const {
    std::lock_guard lock(shared_->mu);
    return shared_->state;
  }
  // The state without its transcript.
  minutes::records::RealtimeAsrState summary() const {
    std::lock_guard lock(shared_->mu);
    std::vector<minutes::records::RealtimeTranscriptSegment> transcript = std::move(shared_->state.transcript);
    minutes::records::RealtimeAsrState out = shared_->state;
    shared_->state.transcript = std::move(transcript);
    return out;
  }
  template <class F>
  void update(F&& f) const {
    std::lock_guard lock(shared_->mu);
    f(shared_->state);
  }
  template <class F>
  decltype(auto) with_timeline(F&& f) const {
    std::lock_guard lock(shared_->timeline_mu);
    return f(shared_->timeline);
  }

 private:
  struct Shared {
    std::mutex mu;
    minutes::records::RealtimeAsrState state;
    std::mutex timeline_mu;
    TranscriptTimeline timeline;
  };
  std::shared_ptr<Shared> shared_;
};

// The newest segments the state keeps.
inline constexpr std::size_t kMaxStateSegments = 2000;

namespace message {
struct Ready {};
struct Pong {};
struct Transcript {
  minutes::records::RealtimeTranscriptSegment segment;
};
struct Completed {};
struct Error {
  std::string text;
};
struct UpstreamReconnecting {};
struct UpstreamReconnected {};
struct RecoveryExhausted {};
struct ConnectionFenced {};
}  // namespace message

using RealtimeMessage =
    std::variant<message::Ready, message::Pong, message::Transcript, message::Completed,
                 message::Error, message::UpstreamReconnecting, message::UpstreamReconnected,
                 message::RecoveryExhausted, message::ConnectionFenced>;

// Nothing for a text that is not a usable message.
std::optional<RealtimeMessage> parse_realtime_message(std::string_view text);

// The last final segment taken: its sequence and the epoch it came under.
struct FinalSegmentMark {
  std::optional<std::uint64_t> sequence;
  std::optional<std::uint64_t> epoch;
};

// Whether transcripts keep coming for the audio sent on one connection.
struct DownstreamProgress {
  using Instant = base::Clock::MonotonicTime;
  std::optional<Instant> last_speech_sent_at;
  std::optional<Instant> unanswered_since;
  std::optional<Instant> last_upstream_sent_at;
  std::optional<Instant> recovery_requested_at;
  std::uint64_t unanswered_pcm_bytes = 0;
  std::uint64_t unanswered_speech_bytes = 0;
  bool recovery_pending = false;

  // Everything but the last chunk with audio.
  void clear();
  // 3 s of unanswered speech, recent, and either 10 s of it or a window of 8 s with audio still
  // going out.
  bool should_request_recovery(bool allowed, Instant now) const;
};

struct DownstreamContext {
  FinalSegmentMark* mark = nullptr;
  const RealtimeAsrStateHandle* state = nullptr;
  bool* upstream_ready = nullptr;
  const diagnostic::AudioDiagnosticLog* log = nullptr;
  base::Clock::MonotonicTime* last_downstream = nullptr;
  DownstreamProgress* progress = nullptr;
  base::Clock* clock = nullptr;
  // Added to the connection-relative times of the segments (start, end, point): where this
  // sitting starts on the meeting's timeline.
  std::uint64_t timeline_start_ms = 0;
};

// Appends one record to the session's log.
void note(const diagnostic::AudioDiagnosticLog& log, std::string_view event,
          std::initializer_list<diagnostic::DiagnosticField> fields = {});

// Nothing to go on reading, or the reason that ends the connection.
std::optional<std::string> handle_downstream_observed(std::string_view text,
                                                      const DownstreamContext& context);

}  // namespace minutes::realtime
