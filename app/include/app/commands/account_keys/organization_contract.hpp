#pragma once
// The typed contract of the user's organisations at the upstream: the list with the current one,
// the current one's context, and a switch, which every window hears of as
// "matrix:organization-changed" with the new selection.

#include <string>

#include "app/events/event_payload.hpp"
#include "app/events/events.hpp"
#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/upstream_session/upstream_session.hpp"

namespace app::commands::organization_contract {

struct OrganizationIdRequest {
  std::string organization_id;
};

inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::upstream::OrganizationSelection>
    kListOrganizations{"matrix_list_organizations"};
inline constexpr ipc::TypedCommand<ipc::NoArgs, matrix_core::upstream::OrganizationContext>
    kGetOrganizationContext{"matrix_get_organization_context"};
inline constexpr ipc::TypedCommand<OrganizationIdRequest,
                                   matrix_core::upstream::OrganizationSelection>
    kSwitchOrganization{"matrix_switch_organization"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kListOrganizations);
  visit(kGetOrganizationContext);
  visit(kSwitchOrganization);
}

// Calls `visit` with the events::EventPayload of the family's event.
template <class Visit>
void for_each_event_payload(Visit&& visit) {
  visit(events::EventPayload<matrix_core::upstream::OrganizationSelection>{
      events::kOrganizationChanged});
}

}  // namespace app::commands::organization_contract

namespace base::json {

template <>
struct Codec<app::commands::organization_contract::OrganizationIdRequest>
    : Record<app::commands::organization_contract::OrganizationIdRequest> {
  using R = app::commands::organization_contract::OrganizationIdRequest;
  static constexpr std::string_view name = "OrganizationIdRequest";
  static constexpr auto fields = Fields{field("organizationId", &R::organization_id)};
};
extern template struct Record<app::commands::organization_contract::OrganizationIdRequest>;

}  // namespace base::json
