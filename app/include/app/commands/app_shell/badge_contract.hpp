#pragma once
// The typed contract of the unread count outside the window: the tray badge with the connection
// state, and the launcher entry's count. Both answer null once shown.

#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace app::commands::badge_contract {

struct TrayBadgeRequest {
  std::uint32_t count = 0;
  // "disconnected" draws the badge disconnected; another text, null or none counts as connected.
  std::optional<std::string> sync_status;
};
struct DesktopUnreadRequest {
  std::uint32_t count = 0;
};

inline constexpr ipc::TypedCommand<DesktopUnreadRequest, void> kUpdateDesktopUnread{
    "update_desktop_unread"};
inline constexpr ipc::TypedCommand<TrayBadgeRequest, void> kUpdateTrayBadge{"update_tray_badge"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kUpdateDesktopUnread);
  visit(kUpdateTrayBadge);
}

}  // namespace app::commands::badge_contract

namespace base::json {

template <>
struct Codec<app::commands::badge_contract::TrayBadgeRequest>
    : Record<app::commands::badge_contract::TrayBadgeRequest> {
  using R = app::commands::badge_contract::TrayBadgeRequest;
  static constexpr std::string_view name = "TrayBadgeRequest";
  static constexpr auto fields =
      Fields{field("count", &R::count), field("syncStatus", &R::sync_status)};
};
extern template struct Record<app::commands::badge_contract::TrayBadgeRequest>;

template <>
struct Codec<app::commands::badge_contract::DesktopUnreadRequest>
    : Record<app::commands::badge_contract::DesktopUnreadRequest> {
  using R = app::commands::badge_contract::DesktopUnreadRequest;
  static constexpr std::string_view name = "DesktopUnreadRequest";
  static constexpr auto fields = Fields{field("count", &R::count)};
};
extern template struct Record<app::commands::badge_contract::DesktopUnreadRequest>;

}  // namespace base::json
