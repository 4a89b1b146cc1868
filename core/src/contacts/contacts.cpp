// The codecs declared in matrix_core/contacts/contacts.hpp, generated once, here (see docs/json.md).
#include "matrix_core/contacts/contacts.hpp"

template struct base::json::Record<matrix_core::ContactsDirectoryResponse>;
template struct base::json::Record<matrix_core::OrganizationOption>;
template struct base::json::Record<matrix_core::OrganizationSummary>;
template struct base::json::Record<matrix_core::AvatarSourceResponse>;

namespace matrix_core {

CoreResult<AuthedCustomRequest> avatar_source_request() {
  return AuthedCustomRequest::create("GET", {"orvanet", "v1", "me", "avatar-source"});
}

CoreResult<AvatarSourceResponse> parse_avatar_source_response(std::string_view body) {
  auto parsed = read_service_body<AvatarSourceResponse>(body);
  if (!parsed) {
    return std::unexpected(CoreError::other("parse avatar source response: " + parsed.error().message));
  }
  return std::move(*parsed);
}

}  // namespace matrix_core
