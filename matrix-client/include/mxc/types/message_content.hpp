// Reading a room message's content the way the message event schema types it: only a content
// that is whole by that schema reads, so a media source read from it is one a download can use.
#pragma once

#include <optional>
#include <string>

#include "base/json/value.hpp"

namespace mxc {

// Where an image's file is: its content URI, and for an encrypted one the `file` object with the
// URI and the key material.
struct ImageSource {
  std::string uri;
  std::optional<base::json::Value> encrypted_file;
};

struct ImageMessageContent {
  std::string body;
  ImageSource source;
  std::optional<std::string> mimetype;  // of `info`
  std::optional<std::string> filename;
};

// The reader's nesting limit, counting every object and array: a content nested this deep or
// deeper is not read at all.
inline constexpr std::size_t kMaxContentNesting = 128;

// The image of an "m.image" content; nothing for another message type or for a content that
// does not read as a room message: a missing or non-text `body`, a source that is neither a
// `url` text nor a whole encrypted `file` (which wins over `url` when both stand), a malformed
// `info`, `m.relates_to` or `m.mentions`, or a nesting that reaches kMaxContentNesting.
std::optional<ImageMessageContent> read_image_message_content(const base::json::Value& content);

}  // namespace mxc
