#pragma once
// The typed contract of the tool-call detail window's read of what it shows: the latest payload
// of the window's session, or null once the session is gone.

#include <optional>
#include <string>

#include "app/ipc/typed_command.hpp"
#include "app/ipc_codecs/requests.hpp"
#include "base/json/codec.hpp"

namespace app::commands::tool_call_detail_contract {

struct SessionRequest {
  std::string session_id;
};

inline constexpr ipc::TypedCommand<SessionRequest, std::optional<ipc::ToolCallDetailPayload>>
    kGetToolCallDetailSnapshot{"get_tool_call_detail_snapshot"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kGetToolCallDetailSnapshot);
}

}  // namespace app::commands::tool_call_detail_contract

namespace base::json {

template <>
struct Codec<app::commands::tool_call_detail_contract::SessionRequest>
    : Record<app::commands::tool_call_detail_contract::SessionRequest> {
  using R = app::commands::tool_call_detail_contract::SessionRequest;
  static constexpr std::string_view name = "ToolCallSessionRequest";
  static constexpr auto fields = Fields{field("sessionId", &R::session_id)};
};
extern template struct Record<app::commands::tool_call_detail_contract::SessionRequest>;

}  // namespace base::json
