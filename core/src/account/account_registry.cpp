/*
 * Turns the account registry into the JSON text of accounts.json and back, and checks a registry
 * against the rules that its JSON shape cannot express. Writing and reading go through separate
 * record types inside one shared envelope, because the auto-accept flag is left out on writing but
 * filled in on reading. The codecs tell the JSON layer how to map those types, and the functions
 * copy between them and the registry used in memory. Parsing does not validate: a parsed registry
 * has passed the rules only after validate_registry accepts it.
 */
#include "matrix_core/account/account_registry.hpp"

#include "base/crypto/uuid.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/json_file/json_file.hpp"

namespace matrix_core::account {
namespace {

// A record as accounts.json holds it: the auto-accept flag appears only when it is false.
struct AccountRecordFile {
  std::string id;
  std::string user_id;
  std::string homeserver;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  // Empty stands for true, so a record with the flag on has no such key in the file.
  std::optional<bool> auto_accept_contact_invites;
};

// A record as it is read: a missing flag means true, while null is no boolean and fails.
struct AccountRecordReadFile {
  std::string id;
  std::string user_id;
  std::string homeserver;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  bool auto_accept_contact_invites = true;
};

// Shared by both directions; only the record type differs between writing and reading.
template <class Record>
struct AccountRegistryFile {
  std::uint32_t version = 0;
  std::optional<std::string> active_account_id;
  std::vector<Record> accounts;
};

}  // namespace
}  // namespace matrix_core::account

// The specialisations stand outside matrix_core::account because they must be declared in a
// namespace enclosing base::json::Codec, and before the functions below first use them.
template <>
struct base::json::Codec<matrix_core::account::AccountRecordFile>
    : base::json::Record<matrix_core::account::AccountRecordFile> {
  using R = matrix_core::account::AccountRecordFile;
  static constexpr std::string_view name = "AccountRecord";
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("user_id", &R::user_id),
      field("homeserver", &R::homeserver),
      field("display_name", &R::display_name, omit_when_absent),
      field("avatar_url", &R::avatar_url, omit_when_absent),
      field("auto_accept_contact_invites", &R::auto_accept_contact_invites, omit_when_absent),
  };
};

template <>
struct base::json::Codec<matrix_core::account::AccountRecordReadFile>
    : base::json::Record<matrix_core::account::AccountRecordReadFile> {
  using R = matrix_core::account::AccountRecordReadFile;
  static constexpr std::string_view name = "AccountRecord";
  // Keys must match those of the writing codec, or a saved registry would not read back. Only the
  // flag's mark differs: `defaulted` keeps the member's initial true when the key is missing.
  static constexpr auto fields = Fields{
      field("id", &R::id),
      field("user_id", &R::user_id),
      field("homeserver", &R::homeserver),
      field("display_name", &R::display_name, omit_when_absent),
      field("avatar_url", &R::avatar_url, omit_when_absent),
      field("auto_accept_contact_invites", &R::auto_accept_contact_invites, defaulted),
  };
};

template <class Record>
struct base::json::Codec<matrix_core::account::AccountRegistryFile<Record>>
    : base::json::Record<matrix_core::account::AccountRegistryFile<Record>> {
  using R = matrix_core::account::AccountRegistryFile<Record>;
  static constexpr std::string_view name = "AccountRegistry";
  static constexpr auto fields = Fields{
      field("version", &R::version),
      field("active_account_id", &R::active_account_id, omit_when_absent),
      field("accounts", &R::accounts, defaulted),
  };
};

namespace matrix_core::account {

// Writes what it is given, without validating. A record with the flag true becomes nullopt and
// loses the key, one with false keeps it as false, and parse_registry turns both back into the
// same values.
std::string serialize_registry(const AccountRegistry& registry) {
  AccountRegistryFile<AccountRecordFile> file{
      .version = registry.version, .active_account_id = registry.active_account_id, .accounts = {}};
  file.accounts.reserve(registry.accounts.size());
  for (const auto& r : registry.accounts) {
    file.accounts.push_back({.id = r.id,
                             .user_id = r.user_id,
                             .homeserver = r.homeserver,
                             .display_name = r.display_name,
                             .avatar_url = r.avatar_url,
                             .auto_accept_contact_invites = r.auto_accept_contact_invites
                                                                ? std::nullopt
                                                                : std::optional<bool>(false)});
  }
  return json_file::to_pretty_json(file);
}

// Checks the JSON shape only; an unknown version or a malformed id still parses. On failure only
// the message of the JSON error is passed on.
std::expected<AccountRegistry, std::string> parse_registry(std::string_view text) {
  auto file = base::json::read<AccountRegistryFile<AccountRecordReadFile>>(text);
  if (!file) return std::unexpected(file.error().message);
  AccountRegistry registry{.version = file->version,
                           .active_account_id = std::move(file->active_account_id),
                           .accounts = {}};
  // The parsed file is local and not used again, so its strings are moved out.
  for (auto& r : file->accounts) {
    registry.accounts.push_back(
        {.id = std::move(r.id),
         .user_id = std::move(r.user_id),
         .homeserver = std::move(r.homeserver),
         .display_name = std::move(r.display_name),
         .avatar_url = std::move(r.avatar_url),
         .auto_accept_contact_invites = r.auto_accept_contact_invites});
  }
  return registry;
}

bool is_uuid(std::string_view text) {
  return base::crypto::Uuid::parse(text).has_value();
}

// Stops at the first broken rule. A registry with no accounts and no active id passes.
CoreResult<void> validate_registry(const AccountRegistry& registry) {
  // Checked first, so that a registry of another version is reported as such and not as one with
  // bad ids.
  if (registry.version != kAccountRegistryVersion) {
    return std::unexpected(CoreError::storage(
        fmt::format("unsupported account registry version {}", registry.version)));
  }
  for (const auto& record : registry.accounts) {
    // Ids serve as folder names under the account store, so nothing but a UUID may pass.
    if (!is_uuid(record.id)) return std::unexpected(CoreError::storage("invalid account id"));
  }
  // An active id is optional, but when set it must name a listed account: active B with only A
  // listed is refused.
  if (registry.active_account_id) {
    bool found = false;
    for (const auto& record : registry.accounts)
      found = found || record.id == *registry.active_account_id;
    if (!found) {
      return std::unexpected(CoreError::storage("active account is missing from account registry"));
    }
  }
  return {};
}

}  // namespace matrix_core::account
