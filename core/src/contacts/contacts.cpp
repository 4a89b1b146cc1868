// The codecs declared in matrix_core/contacts/contacts.hpp, generated once, here (see docs/json.md).
#include "matrix_core/contacts/contacts.hpp"

#include <string>

// Explicit instantiation definitions, so the code of these codecs is compiled in this translation
// unit.
template struct base::json::Record<matrix_core::ContactsDirectoryResponse>;
template struct base::json::Record<matrix_core::OrganizationOption>;
template struct base::json::Record<matrix_core::OrganizationSummary>;
template struct base::json::Record<matrix_core::AvatarSourceResponse>;

namespace matrix_core {

// Asks for the directory with neither a starting point nor a timeout, unlike the long poll below.
CoreResult<AuthedCustomRequest> contacts_directory_request() {
  return AuthedCustomRequest::create("GET", {"orvanet", "v1", "contacts"},
                                     {{"include_wexel_assistants", "true"}});
}

// Uses the same path as the plain request and differs only in the query. A `timeout_ms` of 30000
// is sent as `timeout=30000`.
CoreResult<AuthedCustomRequest> contacts_directory_long_poll_request(
    const std::optional<std::string>& since, std::uint64_t timeout_ms) {
  QueryPairs query{{"include_wexel_assistants", "true"}, {"timeout", std::to_string(timeout_ms)}};
  // Left out altogether when absent, so a first poll sends no empty `since`.
  if (since) query.emplace_back("since", *since);
  return AuthedCustomRequest::create("GET", {"orvanet", "v1", "contacts"}, std::move(query));
}

// Returns the whole response record, for callers that need more than the contacts.
CoreResult<ContactsDirectoryResponse> parse_contacts_directory_snapshot(std::string_view body) {
  auto parsed = read_contacts_directory(body);
  if (!parsed) {
    return std::unexpected(
        CoreError::other("parse contacts directory response: " + parsed.error().message));
  }
  return std::move(*parsed);
}

// Goes through the snapshot parser, so both report the same errors, and then keeps only the
// contacts.
CoreResult<std::vector<ContactCandidate>> parse_contacts_directory_response(std::string_view body) {
  auto snapshot = parse_contacts_directory_snapshot(body);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  return std::move(snapshot->contacts);
}

CoreResult<AuthedCustomRequest> avatar_source_request() {
  return AuthedCustomRequest::create("GET", {"orvanet", "v1", "me", "avatar-source"});
}

// The prefix tells this failure apart from one in the contacts answer.
CoreResult<AvatarSourceResponse> parse_avatar_source_response(std::string_view body) {
  auto parsed = read_service_body<AvatarSourceResponse>(body);
  if (!parsed) {
    return std::unexpected(CoreError::other("parse avatar source response: " + parsed.error().message));
  }
  return std::move(*parsed);
}

}  // namespace matrix_core
