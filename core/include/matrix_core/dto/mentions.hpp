// Whom a message mentions: written in timeline items and stage conclusions, read from composed
// messages and saved phrases. Both keys may be missing on reading and are left out when empty.
#pragma once

#include <string>
#include <vector>

#include "base/json/codec.hpp"

namespace matrix_core {

struct MessageMentionsDto {
  std::vector<std::string> user_ids;
  bool room = false;
};

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::MessageMentionsDto> : Record<matrix_core::MessageMentionsDto> {
  using R = matrix_core::MessageMentionsDto;
  static constexpr std::string_view name = "MessageMentionsDto";
  static constexpr auto fields = Fields{
      field("userIds", &R::user_ids, omit_when_empty | defaulted),
      field("room", &R::room, omit_when_false | defaulted),
  };
};
extern template struct Record<matrix_core::MessageMentionsDto>;

}  // namespace base::json
