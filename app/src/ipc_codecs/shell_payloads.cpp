/*
 * Reads auxiliary window geometry from JSON, builds the message that reports chosen invitees, and
 * instantiates the codecs for shell payloads. The invitee message exists as a JSON value and as a
 * script that embeds that same value, so the two cannot differ in shape.
 */
#include "app/ipc_codecs/shell_payloads.hpp"

namespace app::ipc {

// There are three results: null succeeds with an empty optional, a readable value succeeds with
// the geometry, and anything else is an error. Callers have to check both layers.
std::expected<std::optional<AuxiliaryWindowGeometry>, base::json::Error> read_auxiliary_geometry(
    const base::json::Value& value) {
  if (value.is_null()) return std::optional<AuxiliaryWindowGeometry>();
  auto geometry = base::json::from_value<AuxiliaryWindowGeometry>(value);
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  return std::optional<AuxiliaryWindowGeometry>(*geometry);
}

// With no invitees the list is still written, as an empty array, next to the operation id.
base::json::Value invitee_selection_value(const std::vector<MeetingInviteeSelection>& invitees,
                                          std::string_view operation_id) {
  base::json::Array list;
  list.reserve(invitees.size());
  for (const MeetingInviteeSelection& i : invitees) {
    list.push_back(
        base::json::Value::object({{"userId", i.user_id}, {"displayName", i.display_name}}));
  }
  return base::json::Value::object(
      {{"invitees", base::json::Value(std::move(list))}, {"operationId", operation_id}});
}

std::string invitee_selection_script(const std::vector<MeetingInviteeSelection>& invitees,
                                     std::string_view operation_id) {
  // The JSON text is pasted in as a JavaScript expression. Nothing is escaped here, so quoting of
  // names and ids rests on to_string.
  return "window.dispatchEvent(new CustomEvent('messenger-meeting-invitees-selected', { detail: " +
         invitee_selection_value(invitees, operation_id).to_string() + " }));";
}

}  // namespace app::ipc

// The codecs declared in shell_payloads.hpp, generated once, here.
template struct base::json::Record<app::ipc::UpdateProgress>;
template struct base::json::Record<app::ipc::UpdateState>;
template struct base::json::Record<app::ipc::TestVersionInfo>;
template struct base::json::Record<app::ipc::TestVersionsResponse>;
template struct base::json::Record<app::ipc::DeepLinkNavigationRequest>;
template struct base::json::Record<app::ipc::CurrentOrganization>;
template struct base::json::Record<app::ipc::AuxiliaryWindowGeometry>;
