// A room's (or a thread's) unread notification counts, as a sync response gives them; on its own
// so that the room infos that keep them need not include the whole sync response.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json/codec.hpp"

namespace mxc {

struct UnreadCounts {
  std::uint64_t notification_count = 0;
  std::uint64_t highlight_count = 0;
  friend bool operator==(const UnreadCounts&, const UnreadCounts&) = default;
};

}  // namespace mxc

namespace base::json {

template <>
struct Codec<mxc::UnreadCounts> : Record<mxc::UnreadCounts> {
  using R = mxc::UnreadCounts;
  static constexpr std::string_view name = "UnreadNotificationCounts";
  static constexpr auto fields = base::json::Fields{
      field("notification_count", &R::notification_count, defaulted | lenient),
      field("highlight_count", &R::highlight_count, defaulted | lenient),
  };
};
extern template struct Record<mxc::UnreadCounts>;

}  // namespace base::json
