#pragma once
// Playing a recorded meeting's audio in the page's media element: the page gets a
// "minutes-audio://localhost/{meeting}?token={token}" address from a playback grant, and every
// request on it is answered by asking the minutes service for the audio (the element's byte range
// forwarded) under the user's session. The service's access token never reaches the page.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "minutes/service/audio_download.hpp"
#include "minutes/service/minutes_errors.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/runtime/clock.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"

namespace minutes {

// How long a playback grant lives after it was issued or last used.
inline constexpr std::chrono::seconds kPlaybackGrantLifetime{900};

// The grants of playback addresses, in memory only. Safe to use from any thread.
class MinutesAudioPlaybackTokens {
 public:
  explicit MinutesAudioPlaybackTokens(base::Clock& clock) : clock_(clock) {}
  // A new token for the meeting under `session`; expired grants go first.
  matrix_core::CoreResult<std::string> issue(std::string meeting_id, const MinutesNativeSession& session);
  // Succeeds for a live grant of that meeting and session identity and extends it; a grant that
  // fails a check is removed. InvalidArgument "Minutes audio playback token is invalid".
  matrix_core::CoreResult<void> resolve(std::string_view token, std::string_view meeting_id,
                                        const MinutesNativeSession& session);
  void clear();

 private:
  struct Grant {
    std::string meeting_id;
    std::vector<std::string> identity;
    base::Clock::MonotonicTime expires{};
  };
  base::Clock& clock_;
  std::mutex mutex_;
  std::map<std::string, Grant, std::less<>> grants_;
};

struct MinutesAudioTarget {
  std::string meeting_id;
  std::string token;
};
// The meeting (the path without its leading "/", free of further "/") and the first non-empty
// "token" of the query of a playback address; nothing is percent-decoded.
std::optional<MinutesAudioTarget> minutes_audio_request_target(std::string_view url);
// The range to forward: a single "bytes=" range of printable text, trimmed; nothing otherwise.
std::optional<std::string> bounded_minutes_audio_range(std::optional<std::string_view> header);

struct MinutesAudioAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// The service's status, the first of each of its audio headers, and the body.
MinutesAudioAnswer minutes_audio_proxy_response(int status, const base::http::Headers& headers,
                                                std::string body);
// 404 for "MINUTES_INVALID_ARGUMENT", else 502: {"code","message"} as JSON.
MinutesAudioAnswer minutes_audio_error_response(const MinutesCommandError& error);

struct MinutesAudioPlaybackContext {
  AudioDownloadContext service;
  MinutesAudioPlaybackTokens* tokens = nullptr;
};

// The service's address of a playback address's audio and the bearer to ask it with, once the
// address's grant is checked under the current session.
struct MinutesAudioSource {
  std::string url;
  std::string access_token;
};
base::Task<std::expected<MinutesAudioSource, MinutesCommandError>> open_minutes_audio(
    MinutesAudioPlaybackContext& context, std::string_view url);
// One request for the audio, `range` forwarded as `bounded_minutes_audio_range` keeps it; the
// answer's body still coming.
base::Task<std::expected<AudioStream, MinutesCommandError>> request_minutes_audio(
    MinutesAudioPlaybackContext& context, const MinutesAudioSource& source, std::optional<std::string> range);
// The answers the loopback relay hands the player as the service gave them: 2xx, and 416 with the
// recording's size.
inline bool minutes_audio_accepted(int status) { return (status >= 200 && status <= 299) || status == 416; }
// The error of a refused answer, from the first 64 KiB of its body.
base::Task<MinutesCommandError> minutes_audio_refusal(AudioStream& stream);

// One request of the page on a playback address; always answers, with audio or the error document.
base::Task<MinutesAudioAnswer> serve_minutes_audio_request(MinutesAudioPlaybackContext context,
                                                           std::string url,
                                                           std::optional<std::string> range);

}  // namespace minutes
