#pragma once
// Saving a recorded meeting's audio to a file the user picks: the original recording, or an MP3
// rendition that the minutes service makes on request (asked for once, polled until it is ready,
// failed or superseded; a source the service cannot export falls back to the original). The
// answer is streamed into the file chunk by chunk; a transfer that fails leaves no file behind.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "minutes/service/minutes_errors.hpp"
#include "minutes/service/minutes_session.hpp"
#include "base/http/client.hpp"
#include "base/runtime/task.hpp"

namespace minutes {

enum class AudioDownloadMode { Original, Mp3 };
// "original" or "mp3", byte for byte.
std::optional<AudioDownloadMode> audio_download_mode(std::string_view word);
// The file extension of a recording's content type (its media type before any ";", trimmed,
// matched exactly); "wav" for anything unknown, an empty type included.
std::string audio_extension_for(std::string_view content_type);
// 1 to 256 characters, each an ASCII letter or digit, "-", ":" or "_".
bool is_minutes_identifier(std::string_view text);
// `default_name` without its trailing full stops, a full stop and `extension`.
std::string audio_file_name(std::string_view default_name, std::string_view extension);

// An answer whose body is still coming, with the client that carries it.
struct AudioStream {
  std::shared_ptr<base::http::Client> client;
  base::http::StreamingResponse response;
};
base::Task<std::expected<AudioStream, base::http::HttpError>> stream_on_fresh_client(
    asio::any_io_executor executor, base::http::Request request);

struct AudioSaveDialog {
  std::string title;
  std::string file_name;
  std::string extension;
};

struct AudioDownloadContext {
  MinutesSessionContext sessions;
  // Sends a request; done once the answer's status and headers are in.
  std::function<base::Task<std::expected<AudioStream, base::http::HttpError>>(base::http::Request)>
      send_streaming;
  // The native save dialog: the chosen location (a path, or a file URL), nothing when cancelled.
  std::function<base::Task<std::optional<std::string>>(AudioSaveDialog)> choose_save_location;
};

using AudioDownloadResult = std::expected<std::optional<std::string>, MinutesCommandError>;

// The saved file's path (invalid UTF-8 replaced), nothing when the user cancelled the dialog.
base::Task<AudioDownloadResult> download_meeting_audio(AudioDownloadContext context,
                                                       std::string meeting_id,
                                                       std::string dialog_title,
                                                       std::string default_name,
                                                       std::string download_mode);
base::Task<AudioDownloadResult> download_original_minutes_audio(AudioDownloadContext context,
                                                                std::string meeting_id,
                                                                std::string dialog_title,
                                                                std::string default_name);
// Asks for the file and streams the accepted answer into it.
base::Task<AudioDownloadResult> save_meeting_audio_response(AudioDownloadContext context,
                                                            AudioStream stream,
                                                            std::string dialog_title,
                                                            std::string default_name,
                                                            std::string extension);

}  // namespace minutes
