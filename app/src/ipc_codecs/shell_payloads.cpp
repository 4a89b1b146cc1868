#include "app/ipc_codecs/shell_payloads.hpp"

namespace app::ipc {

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
