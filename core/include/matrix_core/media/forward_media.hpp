// The pictures inside a forward bundle, at every nesting depth: the forwarded messages' sender
// avatars become paths of avatar files, and each forwarded image's content gets the key
// "tamsi.resolved_media_source" with the stored file's path (its own source stays). Targets are
// named by JSON pointers into the bundle as written, so tests and logs can tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/media/media_store.hpp"
#include "matrix_core/media/message_media.hpp"

namespace mxc {
class Client;
}

namespace matrix_core::media {

inline constexpr std::string_view kResolvedMediaSourceKey = "tamsi.resolved_media_source";
// Nested bundles deeper than this are not searched, whatever the JSON reader accepted.
inline constexpr std::size_t kMaxForwardDepth = 32;

// The steps from a top-level item to a nested one: the top-level item's index, then the index
// in each nested bundle's "items".
using ForwardItemPath = std::vector<std::size_t>;

struct ForwardAvatarTarget {
  std::string path;  // JSON pointer ending in "/senderAvatarUrl"
  ForwardItemPath item;
  std::string uri;
};

struct ForwardMediaTarget {
  std::string path;  // JSON pointer to the image's content object
  ForwardItemPath item;
  MediaSource source;
  std::optional<std::string> mime_type;
  std::optional<std::string> file_name;
  std::int64_t created_at_ms = 0;
};

// Sender avatars of the bundles nested in `content` (not of the item holding it).
void collect_forward_avatar_targets(const base::json::Value& content, std::string path,
                                    ForwardItemPath item, std::vector<ForwardAvatarTarget>& out,
                                    std::size_t depth = 0);
// `content` itself when it is an image, then the images of the bundles nested in it.
void collect_forward_media_targets(const base::json::Value& content, std::string path,
                                   ForwardItemPath item, std::int64_t created_at_ms,
                                   std::vector<ForwardMediaTarget>& out, std::size_t depth = 0);

base::Task<void> resolve_forward_bundle_media(media_store::MediaStore store,
                                              std::shared_ptr<mxc::Client> client,
                                              TimelineMessage& message);

}  // namespace matrix_core::media
