/*
 * Downloads a meeting's audio from the Minutes backend, either as the original recording or as an
 * MP3 that the backend exports in the background, and saves it where the user chooses. An MP3
 * request asks for the export, polls it until it is ready and then streams the result; if the
 * source cannot be exported or the export fails, the original is downloaded instead. Both ways end
 * in the same save step, which asks for a location and writes chunk by chunk. Each backend URL is
 * built from a newly ensured session, whose token must accompany that URL.
 */
#include "minutes/service/audio_download.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "base/crypto/uuid.hpp"
#include "base/json/codec.hpp"
#include "minutes/records/minutes_envelopes.hpp"
#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "base/text/text.hpp"
#include "base/url/percent_encoding.hpp"

namespace minutes {
namespace {

using namespace std::chrono_literals;
using matrix_core::CoreError;

constexpr std::string_view kLog = "minutes::service";
constexpr std::string_view kEnsure = "ensure Minutes MP3 export";
constexpr std::string_view kPoll = "get Minutes MP3 export";
constexpr std::string_view kDownloadMp3 = "download Minutes MP3";
constexpr std::string_view kDownloadOriginal = "download Minutes meeting audio";
constexpr std::string_view kDeadlineElapsed = "deadline has elapsed";
// Bounds an export request as a whole, but for a streamed download only the wait for its headers.
constexpr auto kRequestLimit = 30s;
// Bounds the wait for each chunk rather than the whole download, so a long recording may take any
// total time as long as data keeps coming.
constexpr auto kChunkLimit = 60s;
// The 30 minutes allowed for polling, counted from the accepted export request.
constexpr auto kExportBudget = 1800s;
constexpr auto kDefaultPoll = 5000ms;
// An error answer is read only this far: its envelope is small.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// Returns the error already wrapped in std::unexpected, so a caller can return it directly from
// any function whose error type is MinutesCommandError. Retryable is set explicitly because the
// polling loop decides by that flag whether to go on.
std::unexpected<MinutesCommandError> failure(std::string code, std::string message,
                                             bool retryable = false) {
  auto e = MinutesCommandError::make(std::move(code), std::move(message));
  e.retryable = retryable;
  return std::unexpected(std::move(e));
}

std::unexpected<MinutesCommandError> native_failure(std::string message) {
  return failure("MINUTES_NATIVE_FAILURE", std::move(message));
}

std::unexpected<MinutesCommandError> invalid_identifier(std::string_view which) {
  return std::unexpected(
      MinutesCommandError::from(CoreError::invalid_argument(fmt::format("invalid Minutes {}", which))));
}

using Mp3Export = minutes::records::Mp3AudioExport;

// The export's envelope, read by its record; only a "SUCCESS" answer with a usable identifier counts.
std::expected<Mp3Export, MinutesCommandError> read_export(std::string_view body) {
  // Three checks in order: the body must parse, the code must be SUCCESS, and the export_id must
  // be a plain identifier. The last one matters because the identifier is put unescaped into the
  // paths of later requests.
  auto envelope = base::json::read<minutes::records::Mp3AudioExportEnvelope>(body);
  if (!envelope) return native_failure(fmt::format("parse Minutes MP3 export: {}", envelope.error().message));
  if (envelope->code != "SUCCESS") return native_failure("invalid Minutes MP3 export response");
  if (!is_minutes_identifier(envelope->data.export_id)) return invalid_identifier("export_id");
  return std::move(envelope->data);
}

// The server's hint is held between 1 second and 5 minutes, and its absence means 5 seconds. For
// example, a hint of 200 becomes 1000 ms and 600000 becomes 300000 ms, so a hint can neither cause
// a busy loop nor stall the polling for long.
std::chrono::milliseconds poll_delay(const Mp3Export& e) {
  if (!e.retry_after_ms) return kDefaultPoll;
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*e.retry_after_ms, 1000, 300'000));
}

base::http::Request authorized(base::http::Request request, const MinutesNativeSession& session) {
  request.headers.set("authorization", "Bearer " + session.access_token);
  return request;
}

// The status and the first bytes of a refused streamed answer, as a whole answer.
base::Task<base::http::Response> whole_refusal(AudioStream stream) {
  base::http::Response out;
  out.status = stream.response.status();
  out.headers = stream.response.headers();
  // The append takes no more than the room left, so the body ends at 65536 bytes at the latest. A
  // read error ends the loop like the end of the body does: the status and whatever arrived still
  // describe the refusal.
  while (out.body.size() < kErrorBodyLimit) {
    auto next = stream.response.next_chunk();
    auto chunk = co_await std::move(next);
    if (!chunk || !*chunk) break;
    out.body.append(**chunk, 0, kErrorBodyLimit - out.body.size());
  }
  co_return out;
}

// The answer's status and headers within 30 seconds, on the session's clock.
base::Task<std::expected<AudioStream, MinutesCommandError>> start_stream(
    AudioDownloadContext& context, base::http::Request request, std::string_view label) {
  // The result has two layers: the outer one is empty when the time ran out, the inner one carries
  // the transport's own error. Both become network errors, with the label telling which request it
  // was.
  auto sending = base::timeout(*context.sessions.clock, kRequestLimit,
                               context.send_streaming(std::move(request)));
  auto sent = co_await std::move(sending);
  if (!sent) {
    co_return std::unexpected(
        MinutesCommandError::network(fmt::format("{} headers", label), kDeadlineElapsed));
  }
  if (!*sent) co_return std::unexpected(MinutesCommandError::network(label, sent->error().message()));
  co_return std::move(**sent);
}

// Sends one export request (its whole exchange within 30 seconds) and checks its answer.
base::Task<std::expected<base::http::Response, MinutesCommandError>> export_exchange(
    AudioDownloadContext& context, base::http::Request request, std::string_view label) {
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestLimit);
  auto sending = context.sessions.send_minutes_request(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(MinutesCommandError::network(label, answer.error().message()));
  co_return checked_minutes_response(std::move(*answer), label);
}

// The URL of `path` under the backend of a valid session, which `session` takes.
base::Task<std::expected<std::string, MinutesCommandError>> meeting_url(
    AudioDownloadContext& context, std::string path, MinutesNativeSession& session) {
  // The session is stored in the caller's variable before the URL is built, so the caller signs
  // the request with the token of the same session that supplied the backend address.
  auto ensuring = ensure_minutes_session(context.sessions);
  auto ensured = co_await std::move(ensuring);
  if (!ensured) co_return std::unexpected(std::move(ensured.error()));
  session = std::move(*ensured);
  auto url = minutes_url(session.backend_url, path);
  if (!url) co_return std::unexpected(MinutesCommandError::from(url.error()));
  co_return std::move(*url);
}

// One polling step, with its own session, so that a poll many minutes into the export does not
// depend on the token used at the start. The references must stay valid until the task finishes;
// download_meeting_audio keeps the values in its own frame while it awaits.
base::Task<std::expected<Mp3Export, MinutesCommandError>> poll_export(
    AudioDownloadContext& context, const std::string& meeting_id, const std::string& export_id) {
  MinutesNativeSession session;
  auto locating = meeting_url(
      context, fmt::format("native/v1/meetings/{}/audio/exports/{}", meeting_id, export_id), session);
  auto url = co_await std::move(locating);
  if (!url) co_return std::unexpected(std::move(url.error()));
  auto exchanging = export_exchange(context, authorized(base::http::Request::get(*url), session), kPoll);
  auto answer = co_await std::move(exchanging);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return read_export(answer->body);
}

// A location from the save dialog as a file path: a plain path, or a file URL of this machine.
std::expected<std::string, std::string> save_path_of(std::string_view location) {
  constexpr std::string_view kScheme = "file://";
  if (!location.starts_with(kScheme)) {
    if (location.starts_with("/")) return std::string(location);
    return std::unexpected(fmt::format("not a file path: {}", location));
  }
  std::string_view rest = location.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::unexpected(std::string("a file URL without a path"));
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") {
    return std::unexpected(fmt::format("a file URL of another host: {}", host));
  }
  std::string_view path = rest.substr(slash);
  // The query and fragment are cut off before decoding, so an escaped "%3F" or "%23" survives as a
  // character of the file name.
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = base::url::percent_decode(path);
  // The path later goes to open and rename as a C string, which would end at a NUL and name a
  // different file.
  if (decoded.find('\0') != std::string::npos) return std::unexpected(std::string("a NUL in the path"));
  return decoded;
}

// A write may take only part of the bytes, so the rest is offered again until nothing is left; an
// interrupted call is simply repeated. On false, errno still holds the reason, and the caller must
// read it before making another system call. An empty view succeeds at once.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The words match exactly, with case; any other word gives nullopt, which download_meeting_audio
// reports as an invalid argument.
std::optional<AudioDownloadMode> audio_download_mode(std::string_view word) {
  if (word == "original") return AudioDownloadMode::Original;
  if (word == "mp3") return AudioDownloadMode::Mp3;
  return std::nullopt;
}

// Parameters after the semicolon are dropped first: "audio/mp4; codecs=mp4a" becomes "audio/mp4"
// and gives "m4a". The comparison is case-sensitive, and an empty or unlisted type falls back to
// "wav".
std::string audio_extension_for(std::string_view content_type) {
  std::string_view type = base::text::trim(content_type.substr(0, content_type.find(';')));
  if (type == "audio/mpeg" || type == "audio/mp3") return "mp3";
  if (type == "audio/mp4" || type == "audio/x-m4a") return "m4a";
  if (type == "audio/webm") return "webm";
  if (type == "audio/flac") return "flac";
  if (type == "audio/ogg") return "ogg";
  if (type == "audio/aac") return "aac";
  return "wav";
}

// Accepts 1 to 256 ASCII letters, digits, hyphens, colons and underscores. With no slash, dot,
// percent sign or question mark allowed, an accepted identifier stays a single path segment when
// it is formatted into a backend URL.
bool is_minutes_identifier(std::string_view text) {
  return !text.empty() && text.size() <= 256 && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_';
  });
}

// Trailing dots go first so that the name does not end up with two in a row: "Talk.." with "mp3"
// becomes "Talk.mp3". A name made only of dots leaves just the extension, ".mp3".
std::string audio_file_name(std::string_view default_name, std::string_view extension) {
  while (default_name.ends_with('.')) default_name.remove_suffix(1);
  return fmt::format("{}.{}", default_name, extension);
}

base::Task<std::expected<AudioStream, base::http::HttpError>> stream_on_fresh_client(
    asio::any_io_executor executor, base::http::Request request) {
  // Only fills in a missing value; a timeout chosen by the caller is kept. The downloads here set
  // none and put their own limits on the headers and on each chunk.
  if (!request.timeout) request.timeout = std::chrono::milliseconds(0);
  auto client = std::make_shared<base::http::Client>(std::move(executor));
  auto sending = client->send_streaming(std::move(request));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  // The client travels with the response, so the connection's owner lives as long as the stream is
  // being read.
  co_return AudioStream{std::move(client), std::move(*answer)};
}

// Runs after the headers have arrived, because the extension offered in the dialog may depend on
// the content type; the answer stays open while the user decides. An empty optional means the user
// cancelled, a string is the saved path. The arguments are taken by value so that the coroutine
// owns them across its suspensions.
base::Task<AudioDownloadResult> save_meeting_audio_response(AudioDownloadContext context,
                                                            AudioStream stream,
                                                            std::string dialog_title,
                                                            std::string default_name,
                                                            std::string extension) {
  AudioSaveDialog dialog{std::move(dialog_title), audio_file_name(default_name, extension), extension};
  auto choosing = context.choose_save_location(std::move(dialog));
  auto chosen = co_await std::move(choosing);
  // A cancelled dialog drops the answer and its connection with it.
  if (!chosen) co_return std::optional<std::string>();
  auto path = save_path_of(*chosen);
  if (!path) co_return native_failure(fmt::format("保存路径无效: {}", path.error()));
  // The audio goes to a file of its own beside the chosen one and takes its place only once it
  // is whole: a failed download never touches a file the user chose to replace.
  const std::filesystem::path target(*path);
  // The random part keeps two downloads to the same target from sharing a partial file. For
  // "/tmp/Talk.mp3" the partial name is "/tmp/.Talk.mp3.", then the identifier, then ".part".
  auto unique = base::crypto::Uuid::generate();
  if (!unique) co_return native_failure("创建音频文件失败: no randomness for a temporary name");
  const std::filesystem::path partial =
      target.parent_path() / fmt::format(".{}.{}.part", target.filename().string(), unique->to_simple());
  // O_EXCL makes the call fail if the name already exists, so no existing file is overwritten. The
  // same directory as the target matters too: rename cannot move a file across file systems.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) co_return native_failure(fmt::format("创建音频文件失败: {}", std::strerror(errno)));
  // The first failure is kept here instead of being returned at once, so that every way out of the
  // loop passes the close and the removal of the partial file below.
  std::optional<MinutesCommandError> failed;
  for (;;) {
    // The result has three layers, checked from the outside in: no value means the minute ran out,
    // an error means the connection failed, and an empty chunk means the audio is complete.
    auto reading = base::timeout(*context.sessions.clock, kChunkLimit, stream.response.next_chunk());
    auto read = co_await std::move(reading);
    if (!read) {
      failed = MinutesCommandError::network("receive Minutes meeting audio", kDeadlineElapsed);
      break;
    }
    if (!*read) {
      failed = MinutesCommandError::network("read Minutes meeting audio", read->error().message());
      break;
    }
    if (!**read) break;
    if (!write_all(fd, ***read)) {
      failed = native_failure(fmt::format("写入音频文件失败: {}", std::strerror(errno))).error();
      break;
    }
  }
  // The data is flushed before the rename, so a write error that shows up only at this point still
  // leaves the chosen file as it was.
  if (!failed && ::fsync(fd) != 0) {
    failed = native_failure(fmt::format("写入音频文件失败: {}", std::strerror(errno))).error();
  }
  ::close(fd);
  // On success the rename replaces any existing file in one step, and the partial name is gone, so
  // there is nothing left to remove.
  if (!failed && ::rename(partial.c_str(), target.c_str()) != 0) {
    failed = native_failure(fmt::format("写入音频文件失败: {}", std::strerror(errno))).error();
  }
  if (failed) {
    ::unlink(partial.c_str());
    co_return std::unexpected(std::move(*failed));
  }
  // The file was written under the exact bytes of the path; only the returned text is converted to
  // valid UTF-8.
  co_return base::text::to_valid_utf8(*path);
}

// The meeting_id goes into the path as it is, so it must already have passed
// is_minutes_identifier, as download_meeting_audio ensures for its callers.
base::Task<AudioDownloadResult> download_original_minutes_audio(AudioDownloadContext context,
                                                                std::string meeting_id,
                                                                std::string dialog_title,
                                                                std::string default_name) {
  MinutesNativeSession session;
  auto locating = meeting_url(context, fmt::format("native/v1/meetings/{}/audio", meeting_id), session);
  auto url = co_await std::move(locating);
  if (!url) co_return std::unexpected(std::move(url.error()));
  auto starting = start_stream(context, authorized(base::http::Request::get(*url), session),
                               kDownloadOriginal);
  auto stream = co_await std::move(starting);
  if (!stream) co_return std::unexpected(std::move(stream.error()));
  const int status = stream->response.status();
  // A refusal is settled before the save dialog, so the user is not asked to choose a place for
  // audio that will not come. The short error body is read for its code and retryable flag, which
  // are logged and returned.
  if (status < 200 || status > 299) {
    auto reading = whole_refusal(std::move(*stream));
    base::http::Response refused = co_await std::move(reading);
    const MinutesResponseError error = minutes_response_error(refused.status, refused.body);
    base::log::warn(kLog, "Minutes backend rejected audio download",
                    {{"code", std::string_view(error.code)}, {"retryable", error.retryable}});
    co_return std::unexpected(MinutesCommandError::from(error));
  }
  std::string type(stream->response.headers().get("content-type").value_or(""));
  // A header value with control or non-ASCII characters counts as no type at all, which makes the
  // extension "wav".
  const bool printable = std::ranges::all_of(type, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
  auto saving = save_meeting_audio_response(context, std::move(*stream), std::move(dialog_title),
                                            std::move(default_name),
                                            audio_extension_for(printable ? type : ""));
  co_return co_await std::move(saving);
}

// Checks the identifier and the mode before any request is sent. The original mode goes straight
// to the recording; the mp3 mode asks for an export, waits for it and downloads it, going back to
// the original where the backend cannot supply an MP3.
base::Task<AudioDownloadResult> download_meeting_audio(AudioDownloadContext context,
                                                       std::string meeting_id,
                                                       std::string dialog_title,
                                                       std::string default_name,
                                                       std::string download_mode) {
  if (!is_minutes_identifier(meeting_id)) co_return invalid_identifier("meeting_id");
  auto mode = audio_download_mode(download_mode);
  if (!mode) co_return failure("MINUTES_INVALID_ARGUMENT", "downloadMode 必须为 mp3 或 original");
  // Copies the strings on each call and leaves the parameters intact. The captured references stay
  // valid because every use is awaited inside this coroutine.
  auto original = [&]() {
    return download_original_minutes_audio(context, meeting_id, dialog_title, default_name);
  };
  if (*mode == AudioDownloadMode::Original) co_return co_await original();

  auto command_id = base::crypto::Uuid::generate();
  if (!command_id) co_return native_failure("create Minutes MP3 export command id");
  MinutesNativeSession session;
  auto locating = meeting_url(
      context, fmt::format("native/v1/meetings/{}/audio/exports/mp3", meeting_id), session);
  auto url = co_await std::move(locating);
  if (!url) co_return std::unexpected(std::move(url.error()));
  // The text form of a UUID is only hexadecimal digits and hyphens, so it needs no JSON escaping.
  std::string body = "{\"commandId\":\"" + command_id->to_string() + "\"}";
  auto ensuring = export_exchange(
      context, authorized(base::http::Request::post(*url, std::move(body), "application/json"), session),
      kEnsure);
  auto ensured = co_await std::move(ensuring);
  if (!ensured) {
    const std::string& code = ensured.error().code;
    // These two codes say that the recording cannot be exported, or not yet, so the original is
    // fetched instead. Any other error goes back to the caller.
    if (code == "AUDIO_EXPORT_SOURCE_UNSUPPORTED" || code == "AUDIO_EXPORT_SOURCE_NOT_READY") {
      co_return co_await original();
    }
    co_return std::unexpected(std::move(ensured.error()));
  }
  auto current = read_export(ensured->body);
  if (!current) co_return std::unexpected(std::move(current.error()));

  base::Clock& clock = *context.sessions.clock;
  // Taken from the monotonic clock, so a change of the system time neither shortens nor extends
  // the wait.
  const auto deadline = clock.monotonic_now() + kExportBudget;
  auto delay = poll_delay(*current);
  auto timed_out = [] {
    return failure("AUDIO_EXPORT_TIMEOUT", "MP3 仍在后台生成，请稍后重新点击下载", true);
  };
  for (;;) {
    const std::string& status = current->status;
    if (status == "ready") break;
    if (status == "failed") co_return co_await original();
    if (status == "superseded") {
      co_return failure("AUDIO_EXPORT_SOURCE_CHANGED", "会议音频版本已变化，请刷新后重试");
    }
    // Only queued and processing mean waiting. An unknown status ends the command at once instead
    // of being polled until the deadline.
    if (status != "queued" && status != "processing") {
      co_return native_failure(fmt::format("invalid Minutes MP3 export status: {}", status));
    }
    const auto now = clock.monotonic_now();
    if (now >= deadline) co_return timed_out();
    // The sleep never goes past the deadline: with a delay of 300 seconds and 120 seconds left, it
    // sleeps 120 seconds and then reports the timeout without another poll.
    auto sleeping = clock.sleep_for(std::min<base::Clock::Duration>(delay, deadline - now));
    co_await std::move(sleeping);
    if (clock.monotonic_now() >= deadline) co_return timed_out();
    // Uses the export_id of the latest good answer, since each successful poll replaces the whole
    // export record.
    auto polling = poll_export(context, meeting_id, current->export_id);
    auto polled = co_await std::move(polling);
    if (polled) {
      current = std::move(polled);
      delay = poll_delay(*current);
    } else if (polled.error().retryable) {
      delay = kDefaultPoll;
    } else {
      co_return std::unexpected(std::move(polled.error()));
    }
  }

  // The session is ensured once more here, since the export may have taken many minutes; both the
  // address and the token come from this new session.
  auto downloading = meeting_url(
      context,
      fmt::format("native/v1/meetings/{}/audio/exports/{}/download", meeting_id, current->export_id),
      session);
  auto download_url = co_await std::move(downloading);
  if (!download_url) co_return std::unexpected(std::move(download_url.error()));
  auto starting =
      start_stream(context, authorized(base::http::Request::get(*download_url), session), kDownloadMp3);
  auto stream = co_await std::move(starting);
  if (!stream) co_return std::unexpected(std::move(stream.error()));
  const int status = stream->response.status();
  if (status < 200 || status > 299) {
    auto reading = whole_refusal(std::move(*stream));
    auto checked = checked_minutes_response(co_await std::move(reading), kDownloadMp3);
    co_return std::unexpected(std::move(checked.error()));
  }
  // The extension is fixed, because this address serves the MP3 export whatever content type the
  // answer states.
  auto saving = save_meeting_audio_response(context, std::move(*stream), std::move(dialog_title),
                                            std::move(default_name), "mp3");
  co_return co_await std::move(saving);
}

}  // namespace minutes
