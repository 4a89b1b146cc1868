// The contacts directory of the user's organisation and the organisations the user belongs to, as
// the sign-in service answers them. A directory entry is the data contracts' `ContactCandidate`
// (dto/contacts.hpp), whose reader also takes the snake_case spellings the directory may use.
// Also where the user's avatar lives on the upstream platform, as the service tells it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/authed_request/authed_request.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/service_read.hpp"
#include "matrix_core/error/core_error.hpp"

namespace matrix_core {

struct ContactsDirectoryResponse {
  std::vector<ContactCandidate> contacts;
  // Opaque; passed back as `since` in the next long poll.
  std::optional<std::string> version;
};

struct OrganizationOption {
  std::string id;
  std::string name;
  std::string status;
  std::string role;
  bool current = false;
};

struct OrganizationSummary {
  std::string id;
  std::optional<std::string> name;
};

inline std::expected<ContactsDirectoryResponse, base::json::Error> read_contacts_directory(
    std::string_view body) {
  return read_service_body<ContactsDirectoryResponse>(body);
}

// GET orvanet/v1/contacts with include_wexel_assistants=true.
CoreResult<AuthedCustomRequest> contacts_directory_request();
// The long poll of the directory: include_wexel_assistants=true, timeout (milliseconds, in
// decimal), then since when a token is given (an empty one included). Neither is limited here.
CoreResult<AuthedCustomRequest> contacts_directory_long_poll_request(
    const std::optional<std::string>& since, std::uint64_t timeout_ms);
// The directory's contacts, or Other "parse contacts directory response: {}" with the reader's
// text.
CoreResult<std::vector<ContactCandidate>> parse_contacts_directory_response(std::string_view body);
// The whole answer, contacts and version; the same error.
CoreResult<ContactsDirectoryResponse> parse_contacts_directory_snapshot(std::string_view body);

// Where the user's avatar comes from upstream. Every value is passed on unchecked: the avatar URL
// is untrusted and checked by whoever fetches it.
struct AvatarSourceResponse {
  std::optional<std::string> source;
  std::optional<std::string> source_id;
  std::optional<std::string> avatar_url;
  std::string fetched_at;

  friend bool operator==(const AvatarSourceResponse&, const AvatarSourceResponse&) = default;
};

// GET orvanet/v1/me/avatar-source, without query or body.
CoreResult<AuthedCustomRequest> avatar_source_request();
// Other "parse avatar source response: {}" when the body is not such a record.
CoreResult<AvatarSourceResponse> parse_avatar_source_response(std::string_view body);

}  // namespace matrix_core

template <>
struct base::json::Codec<matrix_core::ContactsDirectoryResponse>
    : base::json::Record<matrix_core::ContactsDirectoryResponse> {
  using R = matrix_core::ContactsDirectoryResponse;
  static constexpr std::string_view name = "ContactsDirectoryResponse";
  static constexpr auto fields = Fields{
      field("contacts", &R::contacts),
      field("version", &R::version, defaulted),
  };
};
extern template struct base::json::Record<matrix_core::ContactsDirectoryResponse>;

template <>
struct base::json::Codec<matrix_core::OrganizationOption>
    : base::json::Record<matrix_core::OrganizationOption> {
  using R = matrix_core::OrganizationOption;
  static constexpr std::string_view name = "OrganizationOption";
  static constexpr auto fields = Fields{
      field("id", &R::id),     field("name", &R::name),       field("status", &R::status),
      field("role", &R::role), field("current", &R::current),
  };
};
extern template struct base::json::Record<matrix_core::OrganizationOption>;

template <>
struct base::json::Codec<matrix_core::OrganizationSummary>
    : base::json::Record<matrix_core::OrganizationSummary> {
  using R = matrix_core::OrganizationSummary;
  static constexpr std::string_view name = "OrganizationSummary";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("name", &R::name),
  };
};
extern template struct base::json::Record<matrix_core::OrganizationSummary>;

template <>
struct base::json::Codec<matrix_core::AvatarSourceResponse>
    : base::json::Record<matrix_core::AvatarSourceResponse> {
  using R = matrix_core::AvatarSourceResponse;
  static constexpr std::string_view name = "AvatarSourceResponse";
  static constexpr auto fields = Fields{
      field("source", &R::source, defaulted),
      field("source_id", &R::source_id, defaulted),
      field("avatar_url", &R::avatar_url, defaulted),
      field("fetched_at", &R::fetched_at),
  };
};
extern template struct base::json::Record<matrix_core::AvatarSourceResponse>;
