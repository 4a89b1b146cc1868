// Readers of the per-user lists kept in global account data: saved phrases
// ("tamsi.saved_phrases"), starred threads ("tamsi.starred_threads") and archived threads
// ("tamsi.archived_threads"), from the parsed account-data content. A content that does not read
// is an error for every list: a caller that treated it as empty would overwrite the stored list
// with its own change.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/mentions.hpp"
#include "matrix_core/dto/pinned.hpp"
#include "matrix_core/dto/saved_phrases.hpp"

namespace matrix_core {

// The list readers take the value of the content's list member.
inline std::expected<std::vector<SavedPhraseDto>, base::json::Error> read_saved_phrases(
    const base::json::Value& list) {
  return base::json::from_value<std::vector<SavedPhraseDto>>(list);
}
inline std::expected<std::vector<StarredThreadEntry>, base::json::Error> read_starred_threads(
    const base::json::Value& list) {
  return base::json::from_value<std::vector<StarredThreadEntry>>(list);
}
inline std::expected<std::vector<ArchivedRoomThreads>, base::json::Error>
read_archived_room_threads(const base::json::Value& list) {
  return base::json::from_value<std::vector<ArchivedRoomThreads>>(list);
}

// Null gives none.
inline std::expected<std::optional<MessageMentionsDto>, base::json::Error> read_optional_mentions(
    const base::json::Value& value) {
  return base::json::from_value<std::optional<MessageMentionsDto>>(value);
}

// The whole content of each account-data type. A missing "threads" or "rooms" member is an empty
// list; a missing "phrases" member is an error.
inline std::expected<SavedPhrasesContent, base::json::Error> read_saved_phrases_content(
    const base::json::Value& content) {
  return base::json::from_value<SavedPhrasesContent>(content);
}
inline std::expected<StarredThreadsContent, base::json::Error> read_starred_threads_content(
    const base::json::Value& content) {
  return base::json::from_value<StarredThreadsContent>(content);
}
inline std::expected<ArchivedThreadsContent, base::json::Error> read_archived_threads_content(
    const base::json::Value& content) {
  return base::json::from_value<ArchivedThreadsContent>(content);
}

}  // namespace matrix_core
