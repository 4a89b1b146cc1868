#pragma once
// The payload of "app:deep-link-navigation-requested": the room to open and the thread within it
// (null for the room's main timeline); `source` is written only for a click on a desktop
// notification ("notification"), a deep link leaves it out.

#include <optional>
#include <string>

#include "base/json/codec.hpp"

namespace app::events {

struct DeepLinkNavigationPayload {
  std::string room_id;
  std::optional<std::string> thread_root_event_id;
  std::optional<std::string> source;
};

}  // namespace app::events

namespace base::json {

template <>
struct Codec<app::events::DeepLinkNavigationPayload>
    : Record<app::events::DeepLinkNavigationPayload> {
  using R = app::events::DeepLinkNavigationPayload;
  static constexpr std::string_view name = "DeepLinkNavigationPayload";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("threadRootEventId", &R::thread_root_event_id),
      field("source", &R::source, omit_when_absent),
  };
};
extern template struct Record<app::events::DeepLinkNavigationPayload>;

}  // namespace base::json
