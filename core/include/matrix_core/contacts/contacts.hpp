// The contacts directory of the user's organisation and the organisations the user belongs to, as
// the sign-in service answers them. A directory entry is the contact candidate the front end later
// receives; it is read here with the snake_case spellings the directory may use.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/service_read.hpp"

namespace matrix_core {

// Any kind this system does not know reads as Unknown and is written back as "unknown".
enum class ContactKind { Human, Agent, Unknown };

struct ContactCandidate {
  std::string user_id;
  std::string display_name;
  std::optional<std::string> avatar_url;
  ContactKind kind = ContactKind::Human;
  std::optional<std::string> organization_id;
  std::optional<std::string> organization_name;
  // "static", "wexel_assistant", "wexel_workspace", "tovra_assistant", "tovra_workspace" or any
  // other text of the service.
  std::optional<std::string> agent_source;
  std::optional<std::string> assistant_scope;
};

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
struct base::json::Codec<matrix_core::ContactKind>
    : base::json::UnitEnum<matrix_core::ContactKind> {
  using E = matrix_core::ContactKind;
  static constexpr std::string_view name = "ContactKind";
  static constexpr std::array texts = {text(E::Human, "human"), text(E::Agent, "agent"),
                                       text(E::Unknown, "unknown")};
  static constexpr E catch_all = E::Unknown;
};

template <>
struct base::json::Codec<matrix_core::ContactCandidate>
    : base::json::Record<matrix_core::ContactCandidate> {
  using R = matrix_core::ContactCandidate;
  static constexpr std::string_view name = "ContactCandidate";
  static constexpr auto fields = std::tuple{
      field("userId", &R::user_id, alias("user_id")),
      field("displayName", &R::display_name, alias("display_name")),
      field("avatarUrl", &R::avatar_url, alias("avatar_url")),
      field("kind", &R::kind, defaulted),
      field("organizationId", &R::organization_id, alias("organization_id") | defaulted),
      field("organizationName", &R::organization_name, alias("organization_name") | defaulted),
      field("agentSource", &R::agent_source, alias("agent_source") | defaulted),
      field("assistantScope", &R::assistant_scope, alias("assistant_scope") | defaulted),
  };
};

template <>
struct base::json::Codec<matrix_core::ContactsDirectoryResponse>
    : base::json::Record<matrix_core::ContactsDirectoryResponse> {
  using R = matrix_core::ContactsDirectoryResponse;
  static constexpr std::string_view name = "ContactsDirectoryResponse";
  static constexpr auto fields = std::tuple{
      field("contacts", &R::contacts),
      field("version", &R::version, defaulted),
  };
};

template <>
struct base::json::Codec<matrix_core::OrganizationOption>
    : base::json::Record<matrix_core::OrganizationOption> {
  using R = matrix_core::OrganizationOption;
  static constexpr std::string_view name = "OrganizationOption";
  static constexpr auto fields = std::tuple{
      field("id", &R::id),     field("name", &R::name),       field("status", &R::status),
      field("role", &R::role), field("current", &R::current),
  };
};

template <>
struct base::json::Codec<matrix_core::OrganizationSummary>
    : base::json::Record<matrix_core::OrganizationSummary> {
  using R = matrix_core::OrganizationSummary;
  static constexpr std::string_view name = "OrganizationSummary";
  static constexpr auto fields = std::tuple{
      field("id", &R::id),
      field("name", &R::name),
  };
};
