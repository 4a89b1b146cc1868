// Readable forms of message bodies written by the composer: mention links ("[@label](@target)")
// become "@label", the room mention "@room" becomes "@所有人", and a leading run of thread
// commands ("/plan", "/thread"), mentions and identifiers can be stripped for summaries. Pure text
// functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace matrix_core {

struct MentionLink {
  std::string_view label;
  std::string_view target;
  // From "[" to ")" inclusive.
  std::size_t length = 0;
};

// A mention link at the very start of `text`, or none.
std::optional<MentionLink> parse_mention_link(std::string_view text);

// The run of non-White_Space characters starting at byte `pos`.
std::string_view leading_token(std::string_view text, std::size_t pos);

namespace mention_preview {

std::string strip_leading_thread_topic_prefix(std::string_view body);
std::string render_matrix_mentions_for_preview(std::string_view body);

}  // namespace mention_preview

// One UTF-8 character at `pos`: its length in bytes (1 for a bad byte) and whether it has the
// White_Space property.
struct TextChar {
  std::size_t length = 1;
  bool white_space = false;
};
TextChar text_char_at(std::string_view text, std::size_t pos);

}  // namespace matrix_core
