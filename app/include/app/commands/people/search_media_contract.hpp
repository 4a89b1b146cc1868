#pragma once
// The typed contract of the message search's media lookup: the local files of the results'
// attachments that are already cached.

#include <optional>
#include <string>
#include <vector>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/message_search/search_records.hpp"

namespace app::commands::search_media_contract {

struct ResolveCachedSearchMediaCall {
  matrix_core::message_search::CachedSearchMediaRequest request;
};

// One entry per item, in the items' order: the cached file's path, null when none is cached.
inline constexpr ipc::TypedCommand<ResolveCachedSearchMediaCall,
                                   std::vector<std::optional<std::string>>>
    kResolveCachedSearchMedia{"matrix_resolve_cached_search_media"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kResolveCachedSearchMedia);
}

}  // namespace app::commands::search_media_contract

template <>
struct base::json::Codec<app::commands::search_media_contract::ResolveCachedSearchMediaCall>
    : base::json::Record<app::commands::search_media_contract::ResolveCachedSearchMediaCall> {
  using R = app::commands::search_media_contract::ResolveCachedSearchMediaCall;
  static constexpr std::string_view name = "ResolveCachedSearchMediaCall";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::search_media_contract::ResolveCachedSearchMediaCall>;
