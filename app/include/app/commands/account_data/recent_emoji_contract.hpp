#pragma once
// The typed contract of the emoji picker's recent emojis, kept in the account data: one use
// recorded, and the list read back most used first.

#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"

namespace app::commands::recent_emoji_contract {

struct EmojiRequest {
  std::string emoji;
};

inline constexpr ipc::TypedCommand<EmojiRequest, void> kAddRecentEmoji{"matrix_add_recent_emoji"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, std::vector<std::string>> kGetRecentEmojis{
    "matrix_get_recent_emojis"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kAddRecentEmoji);
  visit(kGetRecentEmojis);
}

}  // namespace app::commands::recent_emoji_contract

namespace base::json {

template <>
struct Codec<app::commands::recent_emoji_contract::EmojiRequest>
    : Record<app::commands::recent_emoji_contract::EmojiRequest> {
  using R = app::commands::recent_emoji_contract::EmojiRequest;
  static constexpr std::string_view name = "EmojiRequest";
  static constexpr auto fields = Fields{field("emoji", &R::emoji)};
};
extern template struct Record<app::commands::recent_emoji_contract::EmojiRequest>;

}  // namespace base::json
