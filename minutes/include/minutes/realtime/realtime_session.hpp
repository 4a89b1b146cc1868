#pragma once
// One realtime transcription session: the audio of one transcript source of a running recording
// streamed to the minutes service over a WebSocket, transcript segments back.
//
// The task connects, runs the connection until it ends, and reconnects after 0.5, 1, 2, 3 and
// 4 seconds, asking the service for a fresh WebSocket URL before each reconnect; an open
// connection resets the schedule, and a sixth failure in a row fails the session. Audio read while
// no connection is open waits in the send buffer (at most 480000 bytes, the oldest dropped). A stop
// while connected drains: the queued audio goes out, then "stop", and the session completes once
// the service confirms; a stop while disconnected ends at once.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "minutes/diagnostic/audio_diagnostic_log.hpp"
#include "minutes/realtime/downstream.hpp"
#include "minutes/realtime/mixer.hpp"
#include "minutes/realtime/pcm.hpp"
#include "minutes/realtime/realtime_socket.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "base/runtime/watch.hpp"

namespace minutes::realtime {

// A pending recovery request's reason, left by the controller for the connected loop.
struct RecoverySlot {
  std::mutex mu;
  std::optional<std::string> reason;
};

// Yields the new WebSocket URL, or an error text.
using WsUrlRefresher = std::function<base::Task<std::expected<std::string, std::string>>()>;
using SocketOpener = std::function<base::Task<std::expected<std::unique_ptr<RealtimeSocket>, std::string>>(std::string)>;

struct RealtimeSessionInputs {
  std::string ws_url;
  std::filesystem::path archive_dir;
  // Where this sitting of the recording starts in the part files, in bytes of 16 kHz mono PCM16:
  // the part files are read from there, and the service's segment times, which count from the
  // audio this session sent, are placed after it on the meeting's timeline.
  std::uint64_t timeline_start_bytes = 0;
  // The session's records; by default nowhere (under /dev/null no file can be made).
  diagnostic::AudioDiagnosticLog log{"/dev/null", "", "", "mixed"};
  std::shared_ptr<std::atomic<bool>> pen_enabled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> system_audio_enabled = std::make_shared<std::atomic<bool>>(true);
  RealtimeAsrStateHandle state;
  // Set to true to stop; a signal whose sender is gone counts as a stop.
  base::watch::Receiver<bool> stop = base::watch::channel<bool>(false).second;
  std::shared_ptr<RecoverySlot> recovery = std::make_shared<RecoverySlot>();
  WsUrlRefresher refresher;
  TranscriptSource source = TranscriptSource::Mixed;
  base::Clock* clock = nullptr;
  // open_realtime_socket when empty.
  SocketOpener open_socket;
};

// Runs until stopped or until reconnecting has failed five times in a row; never fails. Started
// as a task of its own (base::spawn), whose strand keeps its waits from running at once.
base::Task<void> run_realtime_session(RealtimeSessionInputs inputs);

// The reason written with a lost connection: "send_timeout", "heartbeat", "socket_closed",
// "socket_error", "connection_fenced", "upstream_completed" or "other".
std::string_view classify_error(std::string_view text);

// POST native/v1/meetings/{meeting}/realtime-sessions/{session}/ws-token with the session's bearer
// token: the new URL, or "{code}: {message}" of the minutes error.
base::Task<std::expected<std::string, std::string>> refresh_realtime_ws_url(
    MinutesSessionContext context, std::string meeting_id, std::string session_id);

// The control messages, compact with their keys in ascending order.
std::string heartbeat_message();
std::string stop_message();
std::string recovery_request_message(std::string_view reason);

}  // namespace minutes::realtime
