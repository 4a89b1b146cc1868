// The pictures of a timeline message as local files of the media store, before its snapshot
// reaches the front end: the images and sender avatars inside its forward bundle, then its own
// image, whose content URI is replaced by the stored file's absolute path. Files, videos and
// audio keep their URI (they are downloaded when the user asks).
//
// Downloads have a time-out and a size cap, and may take a while: callers resolve the items they
// are about to write before they take the timeline's write turn, never while holding it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/media/media_store.hpp"

namespace mxc {
class Client;
}

namespace matrix_core::media {

inline constexpr std::chrono::seconds kMessageMediaDownloadTimeout{120};
// Larger images are left to the user's explicit download.
inline constexpr std::uint64_t kMaxTimelineImageBytes = 32ull << 20;

// Where a medium comes from: a plain content URI, or an encrypted file (its JSON object as the
// message carries it, with the URI and the key material).
struct MediaSource {
  std::string uri;
  std::optional<base::json::Value> encrypted_file;
};

// The stored file's absolute path, or nothing (logged) when it could not be produced.
base::Task<std::optional<std::string>> resolve_media_source(media_store::MediaStore store,
                                                            std::shared_ptr<mxc::Client> client,
                                                            MediaSource source,
                                                            std::int64_t created_at_ms,
                                                            std::optional<std::string> mime_type,
                                                            std::optional<std::string> file_name);

// Resolves the message's forward bundle and its own image in place; a store that is not enabled
// leaves the message as it is. The image is stored under the file name its record gives (none:
// the store's own name). An encrypted image is only read through its key material: the
// encrypted file of the image's record, else of `content`, the message's content as received
// when the caller has it.
base::Task<void> resolve_message_media(media_store::MediaStore store,
                                       std::shared_ptr<mxc::Client> client,
                                       TimelineMessage& message,
                                       const base::json::Value* content = nullptr);

}  // namespace matrix_core::media
