// The account registry, accounts.json in the application data folder: one record per saved
// account and the identity of the active one, with its on-disk form and its load-time checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "matrix_core/error/core_error.hpp"

namespace matrix_core::account {

inline constexpr std::uint32_t kAccountRegistryVersion = 1;
inline constexpr std::string_view kRegistryFileName = "accounts.json";
inline constexpr std::string_view kAccountsDirName = "accounts";
inline constexpr std::string_view kMigrationMarkerFileName = "account-migration.json";

struct AccountRecord {
  std::string id;  // a version-4 UUID, lowercase hyphenated; also the folder name
  std::string user_id;
  std::string homeserver;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  bool auto_accept_contact_invites = true;

  friend bool operator==(const AccountRecord&, const AccountRecord&) = default;
};

struct AccountRegistry {
  std::uint32_t version = kAccountRegistryVersion;
  std::optional<std::string> active_account_id;
  std::vector<AccountRecord> accounts;

  friend bool operator==(const AccountRegistry&, const AccountRegistry&) = default;
};

// The pretty JSON text of accounts.json.
std::string serialize_registry(const AccountRegistry& registry);
// Reads accounts.json text; the error is the reader's message.
std::expected<AccountRegistry, std::string> parse_registry(std::string_view text);

// Version 1, every id a UUID, the active id naming a record.
CoreResult<void> validate_registry(const AccountRegistry& registry);

// Whether a text parses as a UUID in any of its textual forms.
bool is_uuid(std::string_view text);

}  // namespace matrix_core::account
