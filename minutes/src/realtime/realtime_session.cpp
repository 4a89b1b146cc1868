/*
 * Runs one realtime transcription session from the first connection to the final result.
 * run_realtime_session opens sockets, waits between attempts and keeps a Session whose reader and
 * send buffer outlive each connection. Within a connection, run_connected alternates between
 * heartbeat, pcm_tick and incoming messages; pcm_tick reads audio, gates it, queues it and sends
 * it. A stop hands over to drain_realtime_stream, which sends what is queued, then "stop", and
 * waits for the service to complete. Progress and errors are published through the shared state.
 */
#include "minutes/realtime/realtime_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <variant>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "minutes/records/minutes_realtime.hpp"
#include "minutes/service/meeting_api.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/time.hpp"

namespace minutes::realtime {
namespace {

using namespace std::chrono_literals;
using Phase = minutes::records::RealtimeAsrPhase;
using Instant = base::Clock::MonotonicTime;
using Outcome = std::expected<void, std::string>;

// Indexed by the number of failed attempts in a row; all five waits together last 10.5 seconds.
constexpr std::array<std::chrono::milliseconds, 5> kReconnectDelays{500ms, 1000ms, 2000ms, 3000ms,
                                                                    4000ms};
constexpr auto kHeartbeatPeriod = 20s;
// Also the step at which the source is read and the stop signal checked between connections.
constexpr auto kPcmPeriod = 40ms;
// Covers the whole stop phase: sending the queued audio and waiting for the final result.
constexpr auto kDrainLimit = 22s;
constexpr auto kCloseLimit = 3s;
// How long a failed write waits for the read side to say why the connection ended.
constexpr std::size_t kSendBudget = 2560;
constexpr std::string_view kLog = "minutes::realtime";
constexpr const char* kRefreshContext = "refresh Minutes realtime ws token";
// A ws-token answer larger than this is not read.
constexpr std::uint64_t kMaxTokenAnswer = 64 * 1024;
// The whole ws-token exchange, so that a service that never answers cannot hold a reconnect.
constexpr std::chrono::milliseconds kRefreshLimit{8'000};

std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Connecting: return "connecting";
    case Phase::Streaming: return "streaming";
    case Phase::Holding: return "holding";
    case Phase::Reconnecting: return "reconnecting";
    case Phase::Degraded: return "degraded";
    case Phase::Completed: return "completed";
    case Phase::Failed: return "failed";
  }
  return "idle";
}

std::uint64_t millis(base::Clock::Duration d) {
  // A negative duration becomes 0, since the cast to unsigned would turn it into a huge number.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// A ticker's next deadline: one period after the tick, or after now when the tick was late.
Instant next_tick(Instant due, Instant now, base::Clock::Duration period) {
  // With a period of 40, a tick due at 100 and handled at 110 is followed by one at 140; handled
  // at 150, by one at 190. Missed ticks are not made up in a burst.
  return due + period > now ? due + period : now + period;
}

// What the session task keeps across its connections.
struct Session {
  // Only the microphone is cleaned of the loudspeakers' echo.
  Session(RealtimeSessionInputs& inputs, base::Clock& c)
      : in(inputs),
        clock(c),
        reader(RealtimePcmSource::start_with_echo_cancellation(
            inputs.archive_dir, inputs.pen_enabled->load(), inputs.source == TranscriptSource::Microphone,
            inputs.timeline_start_bytes)),
        vad(vad_threshold(inputs.source)) {}
  // A reference to the inputs held by run_realtime_session, which must outlive this object.
  RealtimeSessionInputs& in;
  base::Clock& clock;
  // Kept across connections, so file positions, levels and counters carry on after a reconnect.
  std::unique_ptr<RealtimePcmSource> reader;
  PcmBuffer buffer{kSendBufferLimit};
  // The gate of a single source and what it has announced: each connection starts them afresh.
  SourceVad vad;
  // True while the last record said the gate is streaming; pcm_tick also uses it to tell whether
  // silence from the service is unexpected.
  bool streaming_reported = false;
  // Until the gate has let something through on this connection, held-back audio is not replaced
  // by zeros.
  bool ever_streamed = false;
  void start_connection() {
    // The send buffer is deliberately left alone, as it holds the audio gathered while
    // disconnected.
    vad = SourceVad(vad_threshold(in.source));
    streaming_reported = false;
    ever_streamed = false;
  }
  FinalSegmentMark mark;
  // Once true it stays true, so a stop is not forgotten if the signal changes again.
  bool stopped = false;
  // Set when the owner of the stop signal has gone away, which counts as a stop.
  bool stop_released = false;

  void read_stop() {
    if (in.stop.borrow() || stop_released) stopped = true;
  }
  std::string source() const { return std::string(source_name(in.source)); }
  void copy_buffer_counts() {
    const auto buffered = buffer.buffered_bytes();
    const auto dropped = buffer.dropped_bytes();
    in.state.update([&](minutes::records::RealtimeAsrState& s) {
      s.buffered_bytes = buffered;
      s.dropped_bytes = dropped;
    });
  }
  void add_sent(std::uint64_t n) {
    // Adds to the state's total, which therefore runs on across connections.
    in.state.update([&](minutes::records::RealtimeAsrState& s) { s.sent_bytes += n; });
  }
};

// One open WebSocket.
struct Connection {
  Session& s;
  RealtimeSocket& socket;
  bool upstream_ready = false;
  // Limits the "downstream_silent" record to one per spell of silence.
  bool silence_reported = false;
  Instant last_telemetry;
  Instant last_downstream;
  Instant last_chunk_sent;
  Instant last_pcm_record;
  // Sums what was sent since the last "pcm_sent" record.
  std::uint64_t window_bytes = 0;
  std::uint64_t window_chunks = 0;
  DownstreamProgress progress;

  Connection(Session& session, RealtimeSocket& sock)
      : s(session), socket(sock) {
    const Instant now = s.clock.monotonic_now();
    // All times start at the opening of the connection, so a new one is not taken for silent
    // straight away.
    last_telemetry = last_downstream = last_chunk_sent = last_pcm_record = now;
  }

  DownstreamContext downstream(bool* ready, Instant* last, DownstreamProgress* prog) {
    // Passes pointers, so handling a message updates the caller's flag, time and progress: the
    // connected loop gives the connection's own, the drain gives separate ones. The start offset
    // is divided by 32 bytes per millisecond, so 64000 bytes become 2000 ms.
    return DownstreamContext{.mark = &s.mark, .state = &s.in.state, .upstream_ready = ready,
                             .log = &s.in.log, .last_downstream = last, .progress = prog,
                             .clock = &s.clock, .timeline_start_ms = s.in.timeline_start_bytes / 32};
  }
  base::Task<Outcome> send(SocketSend kind, std::string payload, std::string_view label) {
    return send_with_timeout(s.clock, socket, kind, std::move(payload), label);
  }
};

// The oldest queued chunk within what is left of a tick's budget (at least 2 bytes), its rest put
// back at the front.
std::optional<std::string> take_chunk(PcmBuffer& buffer, std::size_t& budget) {
  // Both the budget and the chunks are normally even, so stopping below 2 means no whole sample
  // fits any more.
  if (budget < 2 || buffer.empty()) return std::nullopt;
  std::string chunk = *buffer.pop_front();
  if (chunk.size() > budget) {
    // With a budget of 2560 and a chunk of 4000, 2560 bytes are taken and 1440 go back to the
    // front, which keeps the audio in order.
    buffer.push_front(chunk.substr(budget));
    chunk.resize(budget);
  }
  budget -= chunk.size();
  return chunk;
}

void degrade(Session& s, std::string error) {
  // Only the published state changes; the connection carries on and the next tick tries to read
  // again.
  s.in.state.update([&](minutes::records::RealtimeAsrState& st) {
    st.error = std::move(error);
    st.phase = Phase::Degraded;
  });
}

// Queues one read of a single source through the voice gate (and in the connected loop, writes
// its records): gate-passed audio is padded to the read's length; once the gate has let audio
// through, held-back audio is replaced by as many zero bytes, so the service hears no gaps.
void queue_gated(Session& s, std::string pcm, bool with_records) {
  // Taken before the audio is moved into the gate, since the padding below needs the original
  // length.
  const std::size_t n = pcm.size();
  // Read before the push, which may end streaming; comparing the two shows where the tail begins.
  const bool was_streaming = s.vad.streaming();
  auto passed = s.vad.push(pcm);
  if (passed) {
    // If the tail ends after 400 bytes of a 1280-byte read, 880 zero bytes are added. A result
    // lengthened by the prebuffer is left as it is.
    if (passed->size() < n) passed->resize(n, '\0');
    if (with_records) {
      if (was_streaming && !s.vad.streaming()) {
        note(s.in.log, "vad_tail_started", {{"bytes", std::uint64_t{kVadTail}}, {"source", s.source()}});
      }
      if (!s.streaming_reported) {
        note(s.in.log, "vad_streaming", {{"prebufferBytes", std::uint64_t{passed->size()}}});
        s.streaming_reported = true;
      }
      s.in.state.update([](minutes::records::RealtimeAsrState& st) { st.phase = Phase::Streaming; });
    }
    s.ever_streamed = true;
    s.buffer.push(std::move(*passed));
    return;
  }
  if (with_records && s.streaming_reported) {
    note(s.in.log, "vad_holding");
    // Lets the next passed audio be announced again with a new "vad_streaming" record.
    s.streaming_reported = false;
  }
  // Before the first speech nothing is sent at all; the held audio stays in the gate's prebuffer.
  if (s.ever_streamed) {
    s.buffer.push(std::string(n, '\0'));
    // The zeros already take up the time of this audio, so sending it later from the prebuffer
    // would stretch the timeline.
    s.vad.clear_prebuffer();
  }
  if (with_records) s.in.state.update([](minutes::records::RealtimeAsrState& st) { st.phase = Phase::Holding; });
}

// Between connections the source is still read, so that its audio waits in the send buffer.
void read_while_disconnected(Session& s) {
  // The switches can change during an outage, so they are applied on every read.
  s.reader->set_pen_enabled(s.in.pen_enabled->load());
  const bool system_audio = s.in.system_audio_enabled->load();
  if (system_audio != s.reader->system_audio_enabled()) s.reader->set_system_audio_enabled(system_audio);
  auto read = poll_source_pcm(*s.reader, s.in.source);
  // A failed read is reported by the next connection's own reads.
  if (!read || read->empty()) return;
  if (s.in.source == TranscriptSource::Mixed) {
    // Mixed audio goes straight to the buffer, as the gate is used only for a single source.
    s.buffer.push(std::move(*read));
  } else {
    // Writes no records and leaves the phase alone, so the state keeps showing the reconnect.
    queue_gated(s, std::move(*read), false);
  }
  s.copy_buffer_counts();
}

void write_telemetry(Connection& c) {
  const auto& k = c.s.reader->counters();
  const echo_canceller::EchoCancelStats echo = c.s.reader->echo_stats();
  // The source with the most bytes serves as the reference, so no gap can be negative.
  const std::uint64_t top = std::max({k.microphone_bytes, k.system_audio_bytes, k.recording_pen_bytes});
  auto gap = [&](std::uint64_t v) { return top - v; };
  // At 32000 bytes a second, a source that is 32000 bytes behind shows a drift of 1000 ms.
  auto drift = [&](std::uint64_t v) { return gap(v) * 1000 / 32000; };
  note(c.s.in.log, "pcm_metrics",
                    {{"pollCount", k.poll_count},
                     {"microphoneBytes", k.microphone_bytes},
                     {"systemAudioBytes", k.system_audio_bytes},
                     {"recordingPenBytes", k.recording_pen_bytes},
                     {"microphoneGapBytes", gap(k.microphone_bytes)},
                     {"systemAudioGapBytes", gap(k.system_audio_bytes)},
                     {"recordingPenGapBytes", gap(k.recording_pen_bytes)},
                     {"microphoneDriftMs", drift(k.microphone_bytes)},
                     {"systemAudioDriftMs", drift(k.system_audio_bytes)},
                     {"recordingPenDriftMs", drift(k.recording_pen_bytes)},
                     {"echoCancellation", c.s.reader->echo_active()},
                     {"echoProcessedFrames", echo.processed_frames},
                     {"echoRenderActiveFrames", echo.render_active_frames},
                     {"microphoneStallPolls", k.microphone_stall_polls},
                     {"recordingPenStallPolls", k.recording_pen_stall_polls},
                     {"bufferedBytes", c.s.buffer.buffered_bytes()},
                     {"droppedBytes", c.s.buffer.dropped_bytes()}});
  const std::string primary(mix_primary_name(c.s.reader->primary()));
  base::log::info(kLog, "Minutes realtime source telemetry",
                  {{"poll_count", k.poll_count},
                   {"microphone_bytes", k.microphone_bytes},
                   {"system_audio_bytes", k.system_audio_bytes},
                   {"recording_pen_bytes", k.recording_pen_bytes},
                   {"microphone_stall_polls", k.microphone_stall_polls},
                   {"recording_pen_stall_polls", k.recording_pen_stall_polls},
                   {"primary", primary},
                   {"buffered_bytes", c.s.buffer.buffered_bytes()},
                   {"dropped_bytes", c.s.buffer.dropped_bytes()}});
}

// Brings the state in line with a recovery request just sent. The unanswered counts start again
// from zero, and recovery_pending stops pcm_tick from counting more or sending another request
// from its own queue.
void apply_recovery_effects(Connection& c, Instant now) {
  c.s.in.state.update([](minutes::records::RealtimeAsrState& st) {
    st.phase = Phase::Reconnecting;
    st.error.reset();
  });
  c.progress.unanswered_pcm_bytes = 0;
  c.progress.unanswered_speech_bytes = 0;
  c.progress.last_speech_sent_at.reset();
  c.progress.unanswered_since.reset();
  c.progress.recovery_pending = true;
  c.progress.recovery_requested_at = now;
  // Marks the current silence as already reported, since the request has its own record.
  c.silence_reported = true;
}

// One 40 ms step of the connected loop: reads and queues audio, sends a limited amount, then looks
// for reasons to ask the service to recover. An error result ends the connection, while a failed
// read only degrades the state.
base::Task<Outcome> pcm_tick(Connection& c) {
  Session& s = c.s;
  s.reader->set_pen_enabled(s.in.pen_enabled->load());
  const bool system_audio = s.in.system_audio_enabled->load();
  if (system_audio != s.reader->system_audio_enabled()) s.reader->set_system_audio_enabled(system_audio);

  auto read = poll_source_pcm(*s.reader, s.in.source);
  if (!read) {
    // Mixed capture has no fallback, because its failed read was already the mixed one.
    if (s.in.source != TranscriptSource::Mixed && mixed_source_fallback_enabled()) {
      const std::string source = s.source();
      base::log::warn(kLog, "Minutes source PCM read failed; falling back to mixed capture",
                      {{"source", source}, {"error", read.error()}});
      note(s.in.log, "mixed_fallback", {{"result", std::string("attempted")}});
      // Reads the sources again and mixes them for this tick only; the next tick tries the single
      // source first.
      auto mixed = s.reader->poll();
      if (!mixed) {
        note(s.in.log, "mixed_fallback", {{"result", std::string("failed")}});
        degrade(s, fmt::format("read realtime PCM fallback: {}", mixed.error()));
      } else if (!mixed->empty()) {
        note(s.in.log, "mixed_fallback", {{"result", std::string("used")}});
        // The fallback audio bypasses the voice gate.
        s.buffer.push(std::move(*mixed));
      }
    } else {
      degrade(s, fmt::format("read realtime PCM: {}", read.error()));
    }
  } else if (!read->empty()) {
    note(s.in.log, "source_pcm_frame",
                    {{"bytes", std::uint64_t{read->size()}}, {"rms", pcm_rms(*read)}, {"source", s.source()}});
    if (s.in.source == TranscriptSource::Mixed) {
      s.buffer.push(std::move(*read));
    } else {
      queue_gated(s, std::move(*read), true);
    }
  }

  Instant now = s.clock.monotonic_now();
  // Comes before the readiness check, so telemetry is also written while the service is still
  // getting ready.
  if (now - c.last_telemetry >= 1s) {
    write_telemetry(c);
    c.last_telemetry = now;
  }
  // Until the service is ready the queued audio waits in the send buffer.
  if (!c.upstream_ready) co_return Outcome{};
  s.copy_buffer_counts();

  // At 2560 bytes every 40 ms, up to 64000 bytes a second can go out, twice the rate of live
  // audio, so a backlog from an outage shrinks.
  std::size_t budget = kSendBudget;
  while (auto taken = take_chunk(s.buffer, budget)) {
    std::string chunk = std::move(*taken);
    // Size and loudness are taken before the chunk is moved into the send.
    const std::size_t n = chunk.size();
    const bool speech = pcm_rms(chunk) >= static_cast<double>(speech_threshold(s.in.source));
    auto sending = c.send(SocketSend::Binary, std::move(chunk), "PCM");
    if (auto sent = co_await std::move(sending); !sent) co_return sent;
    // The send may have taken a while, so the time is read again before it is stored.
    now = s.clock.monotonic_now();
    c.window_bytes += n;
    c.window_chunks += 1;
    DownstreamProgress& p = c.progress;
    if (n > 0) {
      p.last_upstream_sent_at = now;
      // While a recovery is pending, silence from the service is expected and sent audio is not
      // counted as unanswered.
      if (!p.recovery_pending) {
        if (!p.unanswered_since) p.unanswered_since = now;
        p.unanswered_pcm_bytes += n;
      }
      if (speech && !p.recovery_pending) {
        // More than 3 seconds without speech starts a new spell: speech sent at 10 s and again at
        // 14 s is counted from 14 s on.
        if (!p.last_speech_sent_at || now - *p.last_speech_sent_at > 3s) {
          p.unanswered_speech_bytes = 0;
          p.unanswered_since = now;
        }
        p.unanswered_speech_bytes += n;
        p.last_speech_sent_at = now;
      }
    }
    c.last_chunk_sent = now;
    s.add_sent(n);
  }

  now = s.clock.monotonic_now();
  // Groups the sent chunks into at most one record a second, and writes none when nothing was
  // sent.
  if (c.window_chunks > 0 && now - c.last_pcm_record >= 1s) {
    note(s.in.log, "pcm_sent", {{"bytes", c.window_bytes}, {"chunks", c.window_chunks}});
    c.window_bytes = 0;
    c.window_chunks = 0;
    c.last_pcm_record = now;
  }

  // Silence counts only while audio is flowing: with a chunk sent 1 second ago and the last answer
  // 6 seconds ago it is recorded once. If audio pauses or an answer arrives, the flag is cleared
  // for the next spell.
  if (now - c.last_chunk_sent < 2s && now - c.last_downstream >= 5s) {
    if (!c.silence_reported) {
      note(s.in.log, "downstream_silent",
                      {{"audioIdleMs", millis(now - c.last_chunk_sent)},
                       {"segmentIdleMs", millis(now - c.last_downstream)},
                       {"unansweredPcmBytes", c.progress.unanswered_pcm_bytes},
                       {"unansweredSpeechBytes", c.progress.unanswered_speech_bytes},
                       {"upstreamReady", c.upstream_ready}});
      c.silence_reported = true;
    }
  } else {
    c.silence_reported = false;
  }

  DownstreamProgress& p = c.progress;
  // If the recovery is still pending after 20 seconds, the wait is given up, so audio is counted
  // and requests are possible again.
  if (p.recovery_pending && p.recovery_requested_at && now - *p.recovery_requested_at >= 20s) {
    p.recovery_pending = false;
    p.recovery_requested_at.reset();
    p.unanswered_since.reset();
  }

  if (!p.recovery_pending) {
    // The reason is swapped out under the lock, so each is used once, and the lock is released
    // before the send suspends. While a recovery is pending the reason stays where it is for a
    // later tick.
    std::optional<std::string> reason;
    {
      std::lock_guard lock(s.in.recovery->mu);
      reason = std::exchange(s.in.recovery->reason, std::nullopt);
    }
    if (reason) {
      auto sending = c.send(SocketSend::Text, recovery_request_message(*reason), "recovery request");
      if (auto sent = co_await std::move(sending); !sent) co_return sent;
      note(s.in.log, "upstream_recovery_requested",
                      {{"reason", *reason}, {"trigger", std::string("source_event")}, {"source", s.source()}});
      apply_recovery_effects(c, s.clock.monotonic_now());
    }
  }

  // For a single source that has already streamed, the gate must be streaming now; while it holds,
  // only zeros are sent and no answer is to be expected.
  const bool allowed = s.in.source == TranscriptSource::Mixed || !c.s.ever_streamed || c.s.streaming_reported;
  if (p.should_request_recovery(allowed, s.clock.monotonic_now())) {
    // Both counts are copied before the send and before apply_recovery_effects sets them to zero.
    const std::uint64_t pcm_bytes = p.unanswered_pcm_bytes;
    const std::uint64_t speech_bytes = p.unanswered_speech_bytes;
    auto sending = c.send(SocketSend::Text, recovery_request_message("downstream_silent"), "recovery request");
    if (auto sent = co_await std::move(sending); !sent) co_return sent;
    note(s.in.log, "upstream_recovery_requested",
                    {{"reason", std::string("downstream_silent")},
                     {"trigger", std::string("downstream_silent")},
                     {"source", s.source()},
                     {"unansweredPcmBytes", pcm_bytes},
                     {"unansweredSpeechBytes", speech_bytes}});
    apply_recovery_effects(c, s.clock.monotonic_now());
  }
  co_return Outcome{};
}

// The queued audio at up to 2560 bytes a tick, then "stop" once nothing is left.
base::Task<Outcome> drain_tick(Connection& c, bool ready, bool& stop_sent) {
  Session& s = c.s;
  // Queued audio waits until the service is ready; with nothing queued, "stop" can go out without
  // waiting for that.
  if (!ready && !s.buffer.empty()) co_return Outcome{};
  std::size_t budget = kSendBudget;
  while (auto taken = take_chunk(s.buffer, budget)) {
    const std::size_t n = taken->size();
    auto sending = c.send(SocketSend::Binary, std::move(*taken), "final PCM");
    if (auto sent = co_await std::move(sending); !sent) co_return sent;
    s.add_sent(n);
  }
  // The last audio and "stop" share a tick: 6000 queued bytes go out as 2560, 2560 and 880, and
  // "stop" follows the 880.
  if (s.buffer.empty()) {
    auto sending = c.send(SocketSend::Text, stop_message(), "stop");
    if (auto sent = co_await std::move(sending); !sent) co_return sent;
    stop_sent = true;
    note(s.in.log, "stop_sent");
  }
  co_return Outcome{};
}

// Finishes a connection after a stop. Succeeds only if the service reports completion after "stop"
// was sent; a timeout, a closed socket or an error gives a failure, and the socket is asked to
// close in each case.
base::Task<Outcome> drain_realtime_stream(Connection& c) {
  Session& s = c.s;
  // One last read picks up audio written since the previous tick.
  auto last = poll_source_pcm(*s.reader, s.in.source);
  if (!last) {
    // A failed last read does not prevent the queued audio from being sent.
    note(s.in.log, "stop_source_read_failed");
  } else if (!last->empty()) {
    if (s.in.source == TranscriptSource::Mixed) {
      s.buffer.push(std::move(*last));
    } else {
      queue_gated(s, std::move(*last), false);
    }
  }
  note(s.in.log, "stop_drain_started", {{"bufferedBytes", s.buffer.buffered_bytes()}});

  // Fixed once at the start, so neither traffic nor slow sends extend it.
  const Instant deadline = s.clock.monotonic_now() + kDrainLimit;
  bool ready = c.upstream_ready;
  bool stop_sent = false;
  Instant tick_due = s.clock.monotonic_now();
  Instant own_last = s.clock.monotonic_now();
  // The drain keeps its own progress, as it makes no recovery requests.
  DownstreamProgress own_progress;
  std::minstd_rand coin(std::random_device{}());
  // Empty while the drain goes on; setting it ends the loop, with success or the reason for
  // failure.
  std::optional<Outcome> result;

  while (!result) {
    const Instant now = s.clock.monotonic_now();
    if (now >= deadline) {
      result = std::unexpected(
          std::string("realtime ASR stop timed out waiting for final; local recording is retained"));
      break;
    }
    // The ticker and the socket are examined in a random order when both are due.
    if (!stop_sent && now >= tick_due && (coin() & 1)) {
      tick_due = next_tick(tick_due, now, kPcmPeriod);
      auto ticking = drain_tick(c, ready, stop_sent);
      if (auto ticked = co_await std::move(ticking); !ticked) result = std::move(ticked);
      continue;
    }
    // If the coin fell against an overdue tick, this time has already passed: a waiting message is
    // read, otherwise the timer ends the race and the coin is tossed again. After "stop" only the
    // deadline matters.
    const Instant wake = stop_sent ? deadline : std::min(tick_due, deadline);
    auto waiting = base::race(c.socket.ready(), s.clock.sleep_until(wake));
    auto won = co_await std::move(waiting);
    if (won.index() == 1) continue;
    auto reading = c.socket.next();
    SocketEvent event = co_await std::move(reading);
    switch (event.kind) {
      case SocketEvent::Kind::Text: {
        auto parsed = parse_realtime_message(event.data);
        if (parsed && std::holds_alternative<message::Completed>(*parsed)) {
          // Completion before "stop" means the service finished without hearing the rest of the
          // audio, so it counts as a failure.
          if (stop_sent) {
            note(s.in.log, "stop_completed");
            result = Outcome{};
          } else {
            result = std::unexpected(std::string("realtime ASR completed before queued PCM was drained"));
          }
          break;
        }
        if (auto reason = handle_downstream_observed(event.data, c.downstream(&ready, &own_last, &own_progress))) {
          // A reason returned by the handler ends the drain in the same way as it ends the
          // connected loop.
          result = std::unexpected(std::move(*reason));
        }
        break;
      }
      case SocketEvent::Kind::Ping: {
        // Answers with the ping's own payload, as the WebSocket protocol requires.
        auto sending = c.send(SocketSend::Pong, std::move(event.data), "stop pong");
        if (auto sent = co_await std::move(sending); !sent) result = std::move(sent);
        break;
      }
      case SocketEvent::Kind::Close:
      case SocketEvent::Kind::End:
        result = std::unexpected(std::string("realtime ASR closed before stop completed"));
        break;
      case SocketEvent::Kind::Error:
        result = std::unexpected(fmt::format("receive realtime ASR final: {}", event.data));
        break;
      case SocketEvent::Kind::Binary:
      case SocketEvent::Kind::Pong:
        break;
    }
  }

  // The inner value is the outcome, so this tests for failure; the byte count shows how much audio
  // was left unsent.
  if (!*result) note(s.in.log, "stop_incomplete", {{"bufferedBytes", s.buffer.buffered_bytes()}});
  s.copy_buffer_counts();
  // Closing is a courtesy: it gets at most 3 seconds and its result is ignored, so a dead socket
  // cannot change the outcome of the drain.
  auto closing = base::timeout(s.clock, kCloseLimit, c.socket.send(SocketSend::Close, {}));
  (void)co_await std::move(closing);
  co_return std::move(*result);
}

// One text message of the connected loop: nothing, or the text that ends the connection.
std::optional<std::string> connected_event(Connection& c, SocketEvent event) {
  Session& s = c.s;
  switch (event.kind) {
    case SocketEvent::Kind::Text:
      if (auto reason = handle_downstream_observed(
              event.data, c.downstream(&c.upstream_ready, &c.last_downstream, &c.progress))) {
        note(s.in.log, "downstream_terminal", {{"reason", *reason}});
        return reason;
      }
      return std::nullopt;
    case SocketEvent::Kind::Close:
      note(s.in.log, "socket_closed");
      // classify_error searches for "socket closed" and "socket error", so these words must stay
      // in the messages.
      return fmt::format("realtime ASR socket closed: {}", event.data);
    case SocketEvent::Kind::End:
      note(s.in.log, "socket_closed");
      return std::string("realtime ASR socket closed by server");
    case SocketEvent::Kind::Error:
      note(s.in.log, "socket_error");
      return fmt::format("realtime ASR socket error: {}", event.data);
    case SocketEvent::Kind::Binary:
    case SocketEvent::Kind::Ping:
    case SocketEvent::Kind::Pong:
      return std::nullopt;
  }
  return std::nullopt;
}

// Serves one open socket until it fails or a stop has been drained. Each pass does one thing and
// then checks the stop signal again, so neither timers nor messages can delay a stop for long.
base::Task<Outcome> run_connected(Session& s, RealtimeSocket& socket) {
  // The new connection has received no audio yet, so gate and announcements start afresh, while
  // the send buffer keeps what was gathered.
  s.start_connection();
  Connection c(s, socket);
  // Both timers are due at once: the first pass sends a heartbeat and the second runs the first
  // PCM tick.
  Instant heartbeat_due = s.clock.monotonic_now();
  Instant pcm_due = heartbeat_due;
  for (;;) {
    const Instant now = s.clock.monotonic_now();
    // In priority order: the stop signal, the heartbeat, the PCM ticker, the socket.
    s.read_stop();
    // Does nothing here on purpose, so that control falls through to the drain at the end of the
    // loop.
    if (s.stopped) {
    } else if (now >= heartbeat_due) {
      // The next deadline is set before sending, so the duration of the send does not delay the
      // rhythm.
      heartbeat_due = next_tick(heartbeat_due, now, kHeartbeatPeriod);
      auto sending = c.send(SocketSend::Text, heartbeat_message(), "heartbeat");
      if (auto sent = co_await std::move(sending); !sent) co_return sent;
    } else if (now >= pcm_due) {
      pcm_due = next_tick(pcm_due, now, kPcmPeriod);
      auto ticking = pcm_tick(c);
      if (auto ticked = co_await std::move(ticking); !ticked) co_return ticked;
    } else {
      // Takes its inputs as parameters because the captures of a coroutine lambda live in the
      // lambda object, not in the coroutine's frame.
      auto timers = [](base::watch::Receiver<bool>& stop, base::Clock& clock,
                       Instant wake) -> base::Task<bool> {
        auto raced = base::race(stop.changed(), clock.sleep_until(wake));
        auto won = co_await std::move(raced);
        // A stop signal whose owner went without setting it counts as a stop.
        co_return won.index() == 0 && !std::get<0>(won).has_value();
      };
      // Waits for the earlier of the two timers, a change of the stop signal or a readable socket,
      // whichever comes first.
      auto waiting = base::race(timers(s.in.stop, s.clock, std::min(heartbeat_due, pcm_due)), socket.ready());
      auto won = co_await std::move(waiting);
      // An expired timer or an ordinary change of the signal needs nothing more here; the checks
      // below and the next pass deal with it.
      if (won.index() == 0) {
        if (std::get<0>(won)) s.stop_released = true;
      } else {
        auto reading = socket.next();
        SocketEvent event = co_await std::move(reading);
        if (auto ended = connected_event(c, std::move(event))) co_return std::unexpected(std::move(*ended));
      }
    }
    // Read again because the work above may have suspended for a while; a stop that came in the
    // meantime is drained without another tick.
    s.read_stop();
    if (s.stopped) {
      // The outcome of the drain becomes that of the whole connection.
      auto draining = drain_realtime_stream(c);
      co_return co_await std::move(draining);
    }
  }
}

base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>> open_socket(
    RealtimeSessionInputs& in, std::string url) {
  // An opener supplied with the inputs takes the place of the built-in one.
  if (in.open_socket) {
    auto opening = in.open_socket(std::move(url));
    co_return co_await std::move(opening);
  }
  auto opening = open_realtime_socket(std::move(url));
  co_return co_await std::move(opening);
}

}  // namespace

std::string heartbeat_message() { return R"({"type":"ping"})"; }
std::string stop_message() { return R"({"type":"stop"})"; }
std::string recovery_request_message(std::string_view reason) {
  std::string out = "{\"reason\":";
  // The reason is escaped as a JSON string, so quotation marks in it cannot break the message, as
  // in {"reason":"downstream_silent","type":"recover_upstream"}.
  base::json::write_string(out, reason);
  return out + ",\"type\":\"recover_upstream\"}";
}

// Sorts an error text into a short category for the log. The first match wins, so "socket closed:
// upstream completed" counts as socket_closed, and changing the order changes the categories.
std::string_view classify_error(std::string_view text) {
  auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (has(" timed out after ") && has("reconnecting source")) return "send_timeout";
  if (has("heartbeat")) return "heartbeat";
  if (has("socket closed")) return "socket_closed";
  if (has("socket error")) return "socket_error";
  if (has("fenced")) return "connection_fenced";
  if (has("completed")) return "upstream_completed";
  return "other";
}

// Takes the inputs by value, so they live in the coroutine's frame for as long as the Session
// refers to them. Each pass makes one attempt and then waits; the loop ends through a stop or when
// the delays are used up.
base::Task<void> run_realtime_session(RealtimeSessionInputs inputs) {
  base::Clock& clock = inputs.clock ? *inputs.clock : base::SystemClock::instance();
  Session s(inputs, clock);
  // Counts failed attempts in a row and selects the next delay.
  std::uint32_t n = 0;
  bool exhausted = false;
  for (;;) {
    // Attempt.
    s.read_stop();
    if (s.stopped) break;
    inputs.state.update([](minutes::records::RealtimeAsrState& st) {
      st.phase = Phase::Connecting;
      // Clearing the error here means that one left at the end stems from the last attempt or what
      // followed it.
      st.error.reset();
    });
    note(inputs.log, "connection_attempt", {{"attempt", std::uint64_t{n} + 1}});
    auto opening = open_socket(inputs, inputs.ws_url);
    auto opened = co_await std::move(opening);
    if (!opened) {
      inputs.state.update([&](minutes::records::RealtimeAsrState& st) {
        st.error = fmt::format("connect realtime ASR: {}", opened.error());
      });
    } else {
      inputs.state.update([](minutes::records::RealtimeAsrState& st) { st.phase = Phase::Streaming; });
      // Reset as soon as a socket opens, so a connection that drops later starts again with the
      // shortest delay.
      n = 0;
      note(inputs.log, "connection_open");
      std::unique_ptr<RealtimeSocket> socket = std::move(*opened);
      auto running = run_connected(s, *socket);
      auto ran = co_await std::move(running);
      // Frees the old socket before the wait, now that run_connected no longer refers to it.
      socket.reset();
      if (!ran) {
        note(inputs.log, "connection_lost",
                          {{"reason", std::string(classify_error(ran.error()))}, {"source", s.source()}});
        inputs.state.update([&](minutes::records::RealtimeAsrState& st) { st.error = ran.error(); });
      }
    }
    // Reconnect.
    if (s.stopped) break;
    inputs.state.update([](minutes::records::RealtimeAsrState& st) { st.phase = Phase::Reconnecting; });
    // The first attempt and five retries make six failures in a row before the session gives up.
    if (n >= kReconnectDelays.size()) {
      inputs.state.update([](minutes::records::RealtimeAsrState& st) {
        st.phase = Phase::Failed;
        st.error = fmt::format("realtime ASR reconnect failed after {} attempts", kReconnectDelays.size());
      });
      note(inputs.log, "recovery_exhausted", {{"attempts", std::uint64_t{n}}});
      exhausted = true;
      break;
    }
    const auto delay = kReconnectDelays[n];
    note(inputs.log, "reconnect_scheduled",
                      {{"attempt", std::uint64_t{n} + 1}, {"delayMs", static_cast<std::uint64_t>(delay.count())}});
    const Instant resume = clock.monotonic_now() + delay;
    // Splits the delay into steps of 40 ms, so the source is read about 13 times in the first 500
    // ms and a stop is noticed at the next step.
    for (Instant now = clock.monotonic_now(); now < resume; now = clock.monotonic_now()) {
      auto pausing = clock.sleep_until(std::min(resume, now + kPcmPeriod));
      co_await std::move(pausing);
      s.read_stop();
      if (!s.stopped) read_while_disconnected(s);
    }
    s.read_stop();
    // Goes back to the top, where the loop ends, without asking for a new token first.
    if (s.stopped) continue;
    if (inputs.refresher) {
      auto refreshing = inputs.refresher();
      auto refreshed = co_await std::move(refreshing);
      if (refreshed) {
        // Replaces the address for the next attempt; if the refresh fails, the old one is tried
        // again.
        inputs.ws_url = std::move(*refreshed);
      } else {
        inputs.state.update([&](minutes::records::RealtimeAsrState& st) {
          st.error = fmt::format("refresh realtime ASR ws token: {}", refreshed.error());
        });
      }
    }
    ++n;
  }
  // A used-up session has already set its phase and error. After a stop, an error still present,
  // such as that of a lost connection, makes the session Failed; otherwise it is Completed.
  if (!exhausted) {
    inputs.state.update([](minutes::records::RealtimeAsrState& st) {
      st.phase = st.error ? Phase::Failed : Phase::Completed;
    });
  }
  const minutes::records::RealtimeAsrState last = inputs.state.get();
  note(inputs.log, "session_stop", {{"phase", std::string(phase_name(last.phase))}});
}

// Asks the backend for a new WebSocket address for this session. Each step returns early on
// failure, with the error as "code: message" text, which the caller puts into the state.
base::Task<std::expected<std::string, std::string>> refresh_realtime_ws_url(
    MinutesSessionContext context, std::string meeting_id, std::string session_id) {
  auto as_text = [](const MinutesCommandError& e) { return fmt::format("{}: {}", e.code, e.message); };
  auto ensuring = ensure_minutes_session(context);
  auto session = co_await std::move(ensuring);
  if (!session) co_return std::unexpected(as_text(session.error()));
  // Identifiers that would change the path never make a request.
  if (!is_minutes_path_segment(meeting_id) || !is_minutes_path_segment(session_id)) {
    co_return std::unexpected(as_text(MinutesCommandError::invalid_argument("invalid Minutes realtime session")));
  }
  auto url = minutes_url(session->backend_url,
                         fmt::format("native/v1/meetings/{}/realtime-sessions/{}/ws-token", meeting_id,
                                     session_id));
  if (!url) co_return std::unexpected(as_text(MinutesCommandError::from(url.error())));
  base::http::Request request;
  request.method = "POST";
  request.url = std::move(*url);
  request.headers.set("authorization", "Bearer " + session->access_token);
  request.max_body_size = kMaxTokenAnswer;
  request.timeout = kRefreshLimit;
  auto sending = context.send_minutes_request(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) {
    co_return std::unexpected(as_text(MinutesCommandError::network(kRefreshContext, answer.error().message())));
  }
  // Turns an unsuccessful answer into an error before the body is parsed.
  auto checked = checked_minutes_response(std::move(*answer), kRefreshContext);
  if (!checked) co_return std::unexpected(as_text(checked.error()));
  auto parse_failure = [&as_text](std::string_view cause) {
    return std::unexpected(as_text(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE", fmt::format("parse Minutes realtime ws token: {}", cause))));
  };
  auto envelope = base::json::read<minutes::MeetingEnvelope<minutes::records::RealtimeWsTokenData>>(checked->body);
  if (!envelope) co_return parse_failure(envelope.error().message);
  // An answer can parse well and still carry another code or an empty address; treating that as an
  // error keeps the caller from replacing its old address with nothing.
  if (envelope->code != "SUCCESS" || envelope->data.ws_url.empty()) {
    co_return std::unexpected(as_text(MinutesCommandError::make(
        "MINUTES_NATIVE_FAILURE",
        fmt::format("{}: invalid Minutes realtime ws token response", kRefreshContext))));
  }
  co_return std::move(envelope->data.ws_url);
}

}  // namespace minutes::realtime
