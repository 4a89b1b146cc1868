#pragma once
// The typed contract of the Minutes Native session: its creation for a workspace and the
// identity it is for.

#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "minutes/records/minutes_sessions.hpp"

namespace app::commands::minutes_session_contract {

// `workspacePlatform` is "wexel" or "tovra".
struct CreateSessionRequest {
  std::string workspace_id;
  std::string workspace_platform;
};

namespace r = minutes::records;

inline constexpr ipc::TypedCommand<CreateSessionRequest, r::MinutesNativeSessionInfo> kCreateSession{
    "minutes_create_native_session"};
// The identity as the service confirms it now.
inline constexpr ipc::TypedCommand<ipc::NoArgs, r::MinutesNativeIdentity> kGetSession{
    "minutes_get_native_session"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kCreateSession);
  visit(kGetSession);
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
