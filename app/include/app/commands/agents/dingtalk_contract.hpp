#pragma once
// The typed contract of the DingTalk binding at a provider: its status, the device authorization
// that starts a binding, the poll that finishes it, and its removal.

#include <optional>
#include <string>

#include "app/ipc/ts_types.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/bridge_facade/bot_service.hpp"

namespace app::commands::dingtalk_contract {

struct DingtalkRequest {
  std::string provider;
};
struct DingtalkPollRequest {
  std::string provider;
  std::string session_id;
};

inline constexpr ipc::TypedCommand<DingtalkRequest, matrix_core::DingtalkStatusResponseDto>
    kDingtalkStatus{"dingtalk_status"};
inline constexpr ipc::TypedCommand<DingtalkRequest, matrix_core::DingtalkDeviceAuthorizationDto>
    kStartDingtalkBinding{"dingtalk_binding_start"};
inline constexpr ipc::TypedCommand<DingtalkPollRequest, matrix_core::DingtalkPollResponseDto>
    kPollDingtalkBinding{"dingtalk_binding_poll"};
inline constexpr ipc::TypedCommand<DingtalkRequest, void> kDeleteDingtalkBinding{
    "dingtalk_binding_delete"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kDingtalkStatus);
  visit(kStartDingtalkBinding);
  visit(kPollDingtalkBinding);
  visit(kDeleteDingtalkBinding);
}

}  // namespace app::commands::dingtalk_contract

namespace base::json {

template <>
struct Codec<app::commands::dingtalk_contract::DingtalkRequest>
    : Record<app::commands::dingtalk_contract::DingtalkRequest> {
  using R = app::commands::dingtalk_contract::DingtalkRequest;
  static constexpr std::string_view name = "DingtalkRequest";
  static constexpr auto fields = Fields{field("provider", &R::provider)};
};
extern template struct Record<app::commands::dingtalk_contract::DingtalkRequest>;

template <>
struct Codec<app::commands::dingtalk_contract::DingtalkPollRequest>
    : Record<app::commands::dingtalk_contract::DingtalkPollRequest> {
  using R = app::commands::dingtalk_contract::DingtalkPollRequest;
  static constexpr std::string_view name = "DingtalkPollRequest";
  static constexpr auto fields =
      Fields{field("provider", &R::provider), field("sessionId", &R::session_id)};
};
extern template struct Record<app::commands::dingtalk_contract::DingtalkPollRequest>;

}  // namespace base::json
