// The contacts directory of the user's organisation and the organisations the user belongs to, as
// the sign-in service answers them. A directory entry is the data contracts' `ContactCandidate`
// (dto/contacts.hpp), whose reader also takes the snake_case spellings the directory may use.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/contacts.hpp"
#include "matrix_core/dto/service_read.hpp"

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
