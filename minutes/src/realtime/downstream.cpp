/*
 * Turns each JSON text from the gateway into a typed message and applies it to the session through
 * the pointers in DownstreamContext. Control messages change the phase, the readiness and the
 * recovery bookkeeping. A transcript is checked against the last final segment, completed with
 * session data, shifted in time and pushed into the timeline, and the resulting edit is then
 * repeated on the shorter list in the state. The handler returns a reason for messages that report
 * an error, an end or a fence, and nothing when the stream can go on.
 */
#include "minutes/realtime/downstream.hpp"

#include <fmt/format.h>

#include <charconv>
#include <span>
#include <initializer_list>
#include <limits>

#include "base/json/value.hpp"
#include "base/text/text.hpp"

namespace minutes::realtime {
namespace {

using namespace std::chrono_literals;
using base::json::Value;

// The first key present wins even if its value has the wrong type: with "startMs" as text and
// "start_ms" as a number, u64_of gives nothing instead of trying the second.
const Value* first_present(const Value& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const Value* v = object.find(key)) return v;
  }
  return nullptr;
}

std::optional<std::uint64_t> whole_number(const Value* v) {
  if (!v) return std::nullopt;
  if (const auto* n = v->as_u64()) return *n;
  return std::nullopt;
}

std::optional<std::uint64_t> u64_of(const Value& object, std::initializer_list<std::string_view> keys) {
  return whole_number(first_present(object, keys));
}

std::optional<std::string> text_of(const Value& object, std::initializer_list<std::string_view> keys) {
  const Value* v = first_present(object, keys);
  if (v && v->as_string()) return *v->as_string();
  return std::nullopt;
}

std::optional<std::uint64_t> decimal_u64(std::string_view s) {
  // from_chars does not accept a leading plus, so one is removed: "+42" gives 42, while "++42" is
  // refused.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Checking the end pointer refuses trailing characters such as "12a", and the error code covers
  // a value too large for 64 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

std::optional<matrix_core::TranscriptSource> source_of(const Value& object) {
  const Value* v = object.find("source");
  const auto* s = v ? v->as_string() : nullptr;
  if (!s) return std::nullopt;
  if (*s == "mic" || *s == "microphone") return matrix_core::TranscriptSource::Microphone;
  if (*s == "system" || *s == "system_audio") return matrix_core::TranscriptSource::SystemAudio;
  if (*s == "pen" || *s == "recording_pen") return matrix_core::TranscriptSource::RecordingPen;
  // An unknown name counts as no source, and the handler then falls back to the session's own.
  return std::nullopt;
}

std::uint64_t characters(std::string_view text) {
  std::uint64_t n = 0;
  // Counts UTF-8 code points by skipping continuation bytes, whose top bits are 10: "é" is the two
  // bytes C3 A9 and counts as one.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

Value optional_number(const std::optional<std::uint64_t>& v) {
  if (v) return Value(*v);
  return Value();
}

}  // namespace

void note(const diagnostic::AudioDiagnosticLog& log, std::string_view event,
          std::initializer_list<diagnostic::DiagnosticField> fields) {
  // The span points into the caller's initializer list, which lives just until the call's full
  // expression ends.
  log.record(event, std::span<const diagnostic::DiagnosticField>(fields.begin(), fields.size()));
}

std::optional<RealtimeMessage> parse_realtime_message(std::string_view text) {
  auto parsed = base::json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Value& o = *parsed;
  const Value* type_value = o.find("type");
  const auto* type = type_value ? type_value->as_string() : nullptr;
  if (type) {
    // These types return before the text is looked at, so a transcript carried by one of them is
    // not read. A type not listed goes on to the transcript check.
    if (*type == "pong") return message::Pong{};
    if (*type == "ready") return message::Ready{};
    if (*type == "completed") return message::Completed{};
    if (*type == "recovery_exhausted") return message::RecoveryExhausted{};
    if (*type == "upstream_reconnected") return message::UpstreamReconnected{};
    if (*type == "upstream_reconnecting") return message::UpstreamReconnecting{};
    if (*type == "error") {
      const Value* m = o.find("message");
      const auto* ms = m ? m->as_string() : nullptr;
      // The prefix is tested before trimming, so a message with leading spaces becomes a plain
      // Error.
      if (ms && ms->starts_with("connection_fenced")) return message::ConnectionFenced{};
      return message::Error{ms ? std::string(base::text::trim(*ms)) : std::string()};
    }
  }
  const Value* t = o.find("text");
  // Text is what makes a message a transcript; without a non-empty one, an unknown message is
  // ignored.
  if (!t || !t->as_string() || t->as_string()->empty()) return std::nullopt;
  minutes::records::RealtimeTranscriptSegment s;
  s.text = *t->as_string();
  std::optional<bool> final_mark;
  // Unlike first_present, this passes over a key whose value is not a boolean and tries the next
  // spelling.
  for (std::string_view key : {"final", "isFinal", "is_final"}) {
    const Value* v = o.find(key);
    if (v && v->as_bool()) {
      final_mark = *v->as_bool();
      break;
    }
  }
  // An explicit flag outranks the type, so "SentenceEnd" with "final": false is not final. Without
  // a flag, "SentenceEnd" is final by itself, while "segment" also needs the message "final".
  if (final_mark) {
    s.final_segment = *final_mark;
  } else if (type) {
    const Value* m = o.find("message");
    const bool says_final = m && m->as_string() && *m->as_string() == "final";
    s.final_segment = *type == "SentenceEnd" ||
                      ((*type == "segment" || *type == "TranscriptionResultChanged") && says_final);
  }
  // Accepts a number or decimal text, so 17 and "17" give the same sequence; "17a" leaves it
  // empty, and the segment then skips the check for repeats.
  if (const Value* seq = first_present(o, {"sequence", "sentenceId", "sentence_id"})) {
    if (seq->as_u64()) {
      s.sequence = *seq->as_u64();
    } else if (seq->as_string()) {
      s.sequence = decimal_u64(*seq->as_string());
    }
  }
  s.segment_id = text_of(o, {"segmentId", "segment_id"});
  s.session_epoch = u64_of(o, {"sessionEpoch", "session_epoch"});
  if (const Value* sp = first_present(o, {"speakerId", "speaker_id"})) {
    if (sp->as_string()) s.speaker_id = *sp->as_string();
    // Numeric ids are stored as text, so 3 and "3" name the same speaker.
    if (sp->as_u64()) s.speaker_id = std::to_string(*sp->as_u64());
  }
  s.asr_session_id = text_of(o, {"asrSessionId"});
  s.start_ms = u64_of(o, {"startMs", "start_ms"});
  s.end_ms = u64_of(o, {"endMs", "end_ms"});
  s.time_ms = u64_of(o, {"timeMs", "time_ms"});
  s.source = source_of(o);
  s.source_frame_start = u64_of(o, {"sourceFrameStart", "source_frame_start"});
  s.source_frame_end = u64_of(o, {"sourceFrameEnd", "source_frame_end"});
  s.meeting_elapsed_ms = u64_of(o, {"meetingElapsedMs", "meeting_elapsed_ms"});
  s.meeting_elapsed_end_ms = u64_of(o, {"meetingElapsedEndMs", "meeting_elapsed_end_ms"});
  return message::Transcript{std::move(s)};
}

// last_upstream_sent_at is left alone: it records sending, not what is unanswered, and
// should_request_recovery still needs it after a clear.
void DownstreamProgress::clear() {
  unanswered_pcm_bytes = 0;
  unanswered_speech_bytes = 0;
  last_speech_sent_at.reset();
  unanswered_since.reset();
  recovery_requested_at.reset();
  recovery_pending = false;
}

// Speech must have been sent within the last 3 seconds, so a pause does not trigger recovery. With
// 100000 unanswered bytes the wait must also have lasted 8 seconds and data must have gone
// upstream recently: after 5 seconds the answer is false, after 8 it is true. From 320000 bytes
// the length of the wait no longer matters.
bool DownstreamProgress::should_request_recovery(bool allowed, Instant now) const {
  if (!allowed || recovery_pending || unanswered_speech_bytes < 96000) return false;
  if (!last_speech_sent_at || now - *last_speech_sent_at > 3s) return false;
  if (unanswered_speech_bytes >= 320000) return true;
  return last_upstream_sent_at && now - *last_upstream_sent_at <= 3s && unanswered_since &&
         now - *unanswered_since >= 8s;
}

std::optional<std::string> handle_downstream_observed(std::string_view text,
                                                      const DownstreamContext& c) {
  auto parsed = parse_realtime_message(text);
  if (!parsed) return std::nullopt;
  // Read once, so all the times set by one message agree.
  const auto now = c.clock->monotonic_now();
  using minutes::records::RealtimeAsrPhase;
  return std::visit(
      [&](auto& m) -> std::optional<std::string> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, message::Ready>) {
          *c.upstream_ready = true;
          c.progress->clear();
          note(*c.log, "realtime_ready");
          return std::nullopt;
        } else if constexpr (std::is_same_v<M, message::Pong>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<M, message::Completed>) {
          // Returns a reason without touching the state, so the phase and error stay as they were.
          return "realtime ASR completed while recording";
        } else if constexpr (std::is_same_v<M, message::Error>) {
          std::string reason = m.text.empty() ? std::string("realtime ASR gateway returned an error")
                                              : fmt::format("realtime ASR gateway error: {}", m.text);
          c.state->update([&](minutes::records::RealtimeAsrState& s) {
            s.error = reason;
            s.phase = RealtimeAsrPhase::Reconnecting;
          });
          return reason;
        } else if constexpr (std::is_same_v<M, message::UpstreamReconnecting>) {
          note(*c.log, "upstream_reconnecting");
          // The clear must come first, since it also resets the two recovery fields set next. With
          // recovery_pending set, should_request_recovery refuses to ask again while the gateway
          // reconnects by itself.
          c.progress->clear();
          c.progress->recovery_pending = true;
          c.progress->recovery_requested_at = now;
          c.state->update([](minutes::records::RealtimeAsrState& s) {
            s.phase = RealtimeAsrPhase::Reconnecting;
            s.error.reset();
          });
          return std::nullopt;
        } else if constexpr (std::is_same_v<M, message::UpstreamReconnected>) {
          note(*c.log, "upstream_reconnected");
          *c.last_downstream = now;
          *c.upstream_ready = true;
          // Also drops recovery_pending, so recovery can be requested again from here on.
          c.progress->clear();
          c.state->update([](minutes::records::RealtimeAsrState& s) {
            s.phase = RealtimeAsrPhase::Streaming;
            s.error.reset();
          });
          return std::nullopt;
        } else if constexpr (std::is_same_v<M, message::RecoveryExhausted>) {
          note(*c.log, "recovery_exhausted", {{"channel", Value("auto")}});
          std::string reason = "realtime ASR automatic recovery exhausted";
          c.state->update([&](minutes::records::RealtimeAsrState& s) {
            // Set to Failed, where a gateway error sets Reconnecting.
            s.phase = RealtimeAsrPhase::Failed;
            s.error = reason;
          });
          return reason;
        } else if constexpr (std::is_same_v<M, message::ConnectionFenced>) {
          std::string reason = "realtime ASR connection fenced by server";
          // Records the error but leaves the phase unchanged.
          c.state->update([&](minutes::records::RealtimeAsrState& s) { s.error = reason; });
          return reason;
        } else {
          minutes::records::RealtimeTranscriptSegment& seg = m.segment;
          *c.last_downstream = now;
          c.progress->clear();
          note(*c.log, "segment_received",
               {{"final", Value(seg.final_segment)},
                         {"hasSequence", Value(seg.sequence.has_value())},
                         {"hasSegmentId", Value(seg.segment_id.has_value())},
                         {"textLength", Value(characters(seg.text))},
                         {"sequence", optional_number(seg.sequence)},
                         {"sessionEpoch", optional_number(seg.session_epoch)},
                         {"startMs", optional_number(seg.start_ms)},
                         {"endMs", optional_number(seg.end_ms)},
                         {"meetingElapsedMs", optional_number(seg.meeting_elapsed_ms)},
                         {"meetingElapsedEndMs", optional_number(seg.meeting_elapsed_end_ms)}});
          // Partial segments and those without a sequence neither move the mark nor are checked
          // against it.
          if (seg.final_segment && seg.sequence) {
            const std::uint64_t epoch = seg.session_epoch.value_or(0);
            FinalSegmentMark& mark = *c.mark;
            // Drops finals that are repeated or late within one epoch: with the mark at epoch 2,
            // sequence 10, another 10 or a 9 is dropped and 11 passes. Sequence 1 of epoch 3
            // passes too, because a different epoch starts the count over. A missing epoch counts
            // as 0.
            if (mark.sequence && mark.epoch && *mark.epoch == epoch && *mark.sequence >= *seg.sequence) {
              return std::nullopt;
            }
            mark.sequence = seg.sequence;
            mark.epoch = epoch;
          }
          std::optional<std::string> session_id;
          std::optional<matrix_core::TranscriptSource> session_source;
          c.state->update([&](minutes::records::RealtimeAsrState& s) {
            if (seg.final_segment && seg.sequence) s.last_sequence = seg.sequence;
            session_id = s.session_id;
            session_source = s.source;
          });
          // Replaces whatever id the message carried, whereas the source is filled in just when
          // the message named none.
          seg.asr_session_id = std::move(session_id);
          if (!seg.source) seg.source = session_source;
          if (c.timeline_start_ms != 0) {
            for (auto* at : {&seg.start_ms, &seg.end_ms, &seg.time_ms}) {
              // Moves session times onto the recording's timeline: with a start of 5000, a
              // start_ms of 1200 becomes 6200. A time whose sum would overflow is left unshifted,
              // and the meeting-elapsed fields are not shifted at all.
              if (*at && **at <= std::numeric_limits<std::uint64_t>::max() - c.timeline_start_ms) {
                **at += c.timeline_start_ms;
              }
            }
          }
          // The keys are taken after the shift, so that they order by the moved times, and before
          // `seg` is moved into the timeline.
          const std::uint64_t start = push_start_key(seg);
          const std::uint64_t end = push_end_key(seg);
          // The state keeps the timeline's newest segments, edited as the timeline changed.
          WindowEdit edit;
          std::shared_ptr<const minutes::records::RealtimeTranscriptSegment> placed;
          std::vector<minutes::records::RealtimeTranscriptSegment> reloaded;
          c.state->with_timeline([&](TranscriptTimeline& timeline) {
            const auto change = timeline.push(std::move(seg), start, end);
            if (!change) return;
            // Translates a change in the full timeline into one for its newest kMaxStateSegments
            // entries. The edit and the shared segment are kept in locals because the state is
            // updated after this callback.
            edit = window_edit(*change, kMaxStateSegments);
            placed = change->segment;
            if (edit.kind != WindowEdit::Kind::Reload) return;
            const auto& all = timeline.segments();
            // Copies the tail, and does so for a Reload alone: with three segments more than the
            // limit it starts at index 3.
            const std::size_t from = all.size() > kMaxStateSegments ? all.size() - kMaxStateSegments : 0;
            reloaded.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
          });
          if (edit.kind == WindowEdit::Kind::None) return std::nullopt;
          c.state->update([&](minutes::records::RealtimeAsrState& s) {
            auto& list = s.transcript;
            // Only this handler writes the list, so it always holds the timeline's newest.
            if (edit.index > list.size() || (edit.kind == WindowEdit::Kind::Replace && edit.index == list.size())) {
              return;
            }
            const auto at = list.begin() + static_cast<std::ptrdiff_t>(edit.index);
            switch (edit.kind) {
              case WindowEdit::Kind::None: break;
              case WindowEdit::Kind::Reload: list = std::move(reloaded); break;
              case WindowEdit::Kind::Replace: *at = *placed; break;
              case WindowEdit::Kind::Insert:
                if (edit.drop_front) {
                  // Erasing invalidates `at`, so the place is worked out again. The index counts
                  // from after the removal: for a, b, c and index 2 the list becomes b, c, new,
                  // and its length stays the same.
                  list.erase(list.begin());
                  list.insert(list.begin() + static_cast<std::ptrdiff_t>(edit.index), *placed);
                } else {
                  list.insert(at, *placed);
                }
                break;
            }
          });
          return std::nullopt;
        }
      },
      *parsed);
}

}  // namespace minutes::realtime
