// The user's saved phrases (texts kept for reuse in the composer), kept in global account data and
// returned to the front end as a list, newest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/mentions.hpp"

namespace matrix_core {

struct SavedPhraseDto {
  std::string body;
  // Milliseconds since the Unix epoch; 0 means not stamped yet.
  std::uint64_t created_at = 0;
  std::optional<std::string> formatted_body;
  bool markdown = false;
  std::optional<MessageMentionsDto> mentions;
};

struct SavedPhrasesContent {
  std::vector<SavedPhraseDto> phrases;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::SavedPhraseDto> : Record<matrix_core::SavedPhraseDto> {
  using R = matrix_core::SavedPhraseDto;
  static constexpr std::string_view name = "SavedPhraseDto";
  static constexpr auto fields = Fields{
      field("body", &R::body),
      field("createdAt", &R::created_at, defaulted),
      field("formattedBody", &R::formatted_body, defaulted),
      field("markdown", &R::markdown, omit_when_false | defaulted),
      field("mentions", &R::mentions, defaulted),
  };
};
extern template struct Record<matrix_core::SavedPhraseDto>;

template <>
struct Codec<matrix_core::SavedPhrasesContent> : Record<matrix_core::SavedPhrasesContent> {
  using R = matrix_core::SavedPhrasesContent;
  static constexpr std::string_view name = "SavedPhrasesContent";
  static constexpr auto fields = Fields{field("phrases", &R::phrases)};
};
extern template struct Record<matrix_core::SavedPhrasesContent>;

}  // namespace base::json
