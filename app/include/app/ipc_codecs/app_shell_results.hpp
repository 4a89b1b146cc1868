#pragma once
// Results of the application-wide commands that the core does not define: the application's
// name and version for the about section, and the notification section's state.

#include <string>
#include <string_view>

#include "base/json/codec.hpp"

namespace app::ipc {

// The product name, its version and whether the update feed is a test channel.
struct AppInfo {
  std::string name;
  std::string version;
  bool test_channel = false;
};

// The two stored notification switches and whether the desktop can show notifications at all.
struct MessageNotificationState {
  bool enabled = false;
  bool agent_enabled = false;
  bool system_permission_granted = false;
};

}  // namespace app::ipc

namespace base::json {

template <>
struct Codec<app::ipc::AppInfo> : Record<app::ipc::AppInfo> {
  using R = app::ipc::AppInfo;
  static constexpr std::string_view name = "AppInfo";
  static constexpr auto fields = Fields{
      field("name", &R::name),
      field("version", &R::version),
      field("testChannel", &R::test_channel),
  };
};
extern template struct Record<app::ipc::AppInfo>;

template <>
struct Codec<app::ipc::MessageNotificationState> : Record<app::ipc::MessageNotificationState> {
  using R = app::ipc::MessageNotificationState;
  static constexpr std::string_view name = "MessageNotificationState";
  static constexpr auto fields = Fields{
      field("enabled", &R::enabled),
      field("agentEnabled", &R::agent_enabled),
      field("systemPermissionGranted", &R::system_permission_granted),
  };
};
extern template struct Record<app::ipc::MessageNotificationState>;

}  // namespace base::json
