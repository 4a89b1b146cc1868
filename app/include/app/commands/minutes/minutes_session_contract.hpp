#pragma once
// The typed contract of the Minutes Native session: its creation for a workspace and the
// identity it is for; and the meeting detail window, signed in on the service's web side.

#include <string>

#include "app/commands/minutes/minutes_detail_window.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "minutes/records/minutes_sessions.hpp"

namespace app::commands::minutes_session_contract {

// `workspacePlatform` is "wexel" or "tovra".
struct CreateSessionRequest {
  std::string workspace_id;
  std::string workspace_platform;
};

struct OpenDetailWindowRequest {
  OpenMinutesDetailRequest request;
};

namespace r = minutes::records;

inline constexpr ipc::TypedCommand<CreateSessionRequest, r::MinutesNativeSessionInfo> kCreateSession{
    "minutes_create_native_session"};
// The identity as the service confirms it now.
inline constexpr ipc::TypedCommand<ipc::NoArgs, r::MinutesNativeIdentity> kGetSession{
    "minutes_get_native_session"};

inline constexpr ipc::TypedCommand<OpenDetailWindowRequest, void> kOpenDetailWindow{
    "open_minutes_detail_window"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kCreateSession);
  visit(kGetSession);
  visit(kOpenDetailWindow);
}

}  // namespace app::commands::minutes_session_contract

template <>
struct base::json::Codec<app::commands::minutes_session_contract::CreateSessionRequest>
    : base::json::Record<app::commands::minutes_session_contract::CreateSessionRequest> {
  using R = app::commands::minutes_session_contract::CreateSessionRequest;
  static constexpr std::string_view name = "CreateMinutesNativeSessionRequest";
  static constexpr auto fields =
      Fields{field("workspaceId", &R::workspace_id), field("workspacePlatform", &R::workspace_platform)};
};
extern template struct base::json::Record<app::commands::minutes_session_contract::CreateSessionRequest>;

template <>
struct base::json::Codec<app::commands::minutes_session_contract::OpenDetailWindowRequest>
    : base::json::Record<app::commands::minutes_session_contract::OpenDetailWindowRequest> {
  using R = app::commands::minutes_session_contract::OpenDetailWindowRequest;
  static constexpr std::string_view name = "OpenMinutesDetailWindowRequest";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct base::json::Record<app::commands::minutes_session_contract::OpenDetailWindowRequest>;
