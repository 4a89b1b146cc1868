/*
 * Brings the account registry up at start and returns it with a note of whether it had to be
 * repaired. load_account_registry is the entry point: it clears leftovers, restores an interrupted
 * write, and then either reads accounts.json, repairs it, or, when there is none, migrates the
 * single-account layout. Migration can be interrupted and run again, because a marker file fixes
 * the new account's id before anything moves and is removed only after the registry is written.
 * Account folders that the registry does not name are deleted only after a clean read, not after a
 * repair.
 */
#include "matrix_core/account/startup.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/account/atomic_json.hpp"
#include "matrix_core/json_file/json_file.hpp"

namespace matrix_core::account {
namespace {

// The id chosen for the migrated account, kept on disk so that a second run moves the remaining
// entries into the same folder as the first.
struct MigrationMarker {
  std::string account_id;
};

}  // namespace
}  // namespace matrix_core::account

// The specialization must stand in a namespace that encloses base::json and come before the first
// read or write of a marker, which is why matrix_core::account is closed and reopened around it.
template <>
struct base::json::Codec<matrix_core::account::MigrationMarker>
    : base::json::Record<matrix_core::account::MigrationMarker> {
  using R = matrix_core::account::MigrationMarker;
  static constexpr std::string_view name = "MigrationMarker";
  static constexpr auto fields = Fields{field("account_id", &R::account_id)};
};

namespace matrix_core::account {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::account";
constexpr std::array<std::string_view, 5> kLegacyEntries = {
    "session.json", "store", "unread-state.json", "agent-thread-turns.json", "media-store"};

// Links are not followed, so a dangling symlink counts as present, and an lstat error of whatever
// kind reads as absent.
bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Reading, parsing and validation fail alike with a CoreError, so a file that parses but breaks
// the registry's rules is treated as unusable too and leads to repair.
CoreResult<AccountRegistry> read_registry(const std::filesystem::path& path) {
  auto text = base::fs::read_file(path);
  if (!text) {
    return std::unexpected(CoreError::storage_fmt("read {}: {}", "account registry",
                                                  json_file::cause_of(text.error())));
  }
  auto registry = parse_registry(*text);
  if (!registry) {
    return std::unexpected(
        CoreError::storage_fmt("parse {}: {}", "account registry", registry.error()));
  }
  if (auto valid = validate_registry(*registry); !valid) return std::unexpected(valid.error());
  return std::move(*registry);
}

// Builds a registry from the account folders whose sessions still load, for when accounts.json
// and its backup are both unusable: every signed-in account stays known, the first one active.
AccountRegistry rebuild_registry_from_account_dirs(const std::filesystem::path& data_dir) {
  AccountRegistry registry;
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / kAccountsDirName, ec)) {
    auto name = entry.path().filename().string();
    // Folders that are not named by a uuid are no accounts. The UTF-8 check comes first because a
    // file name can hold arbitrary bytes.
    if (base::text::is_valid_utf8(name) && is_uuid(name)) names.push_back(std::move(name));
  }
  std::ranges::sort(names);  // a stable order; directory order is arbitrary
  for (auto& name : names) {
    auto loaded = session::load_session(data_dir / kAccountsDirName / name);
    // A folder whose session fails to load and one that has no session are both passed over, so
    // one bad account does not stop the others from being recovered.
    if (!loaded || !*loaded) continue;
    // Only what the session holds can be recovered. Display name and avatar start out unset, the
    // invite setting goes to true, and an unknown user id becomes an empty string.
    registry.accounts.push_back({.id = name,
                                 .user_id = session_user_id(**loaded).value_or(""),
                                 .homeserver = (*loaded)->client_session.homeserver,
                                 .display_name = std::nullopt,
                                 .avatar_url = std::nullopt,
                                 .auto_accept_contact_invites = true});
  }
  if (!registry.accounts.empty()) registry.active_account_id = registry.accounts.front().id;
  return registry;
}

// Does its best and reports failure only in the log, so that repair goes on even when the bad file
// cannot be moved.
void move_aside_logged(const std::filesystem::path& path) {
  if (!path_exists(path)) return;
  auto moved = base::fs::move_aside_named(path, "corrupt");
  if (!moved) {
    base::log::warn(kLogTarget, "failed to move unreadable account registry aside",
                    {{"error", moved.error().message}, {"path", path}});
  } else {
    base::log::warn(kLogTarget, "moved unreadable account registry aside",
                    {{"path", path}, {"moved_to", *moved}});
  }
}

// accounts.json exists but cannot be used: keep the bad file for inspection, take the backup
// when it reads, else rebuild from the account folders, and write the result back.
LoadedRegistry repair_registry(const std::filesystem::path& data_dir, CoreError failure) {
  auto path = data_dir / kRegistryFileName;
  base::log::error(kLogTarget, "account registry is unusable; repairing it",
                   {{"error", failure.text()}});
  // This has to happen before the write below: write_json_atomically would rename a bad file still
  // in place to the backup name and delete it after the commit.
  move_aside_logged(path);
  auto backup = backup_path_for(path);
  AccountRegistry registry;
  bool from_backup = false;
  if (path_exists(backup)) {
    if (auto restored = read_registry(backup)) {
      registry = std::move(*restored);
      from_backup = true;
    } else {
      base::log::warn(kLogTarget, "account registry backup is unusable too",
                      {{"error", restored.error().text()}});
    }
  }
  if (!from_backup) registry = rebuild_registry_from_account_dirs(data_dir);
  // A failed write does not fail the repair. The registry is still returned from memory, and this
  // run works with it.
  if (auto written = write_json_atomically(path, "account registry", serialize_registry(registry));
      !written) {
    base::log::warn(kLogTarget, "failed to write the repaired account registry",
                    {{"error", written.error().text()}});
  }
  // The original failure travels along in repaired, which tells load_account_registry to skip
  // pruning.
  return LoadedRegistry{.registry = std::move(registry), .repaired = std::move(failure)};
}

}  // namespace

// Looks in the matrix session first (user_id, then meta.user_id), then in the oauth session
// (user.user_id, then user.meta.user_id), and returns the first string found. The nested place is
// tried only when the outer key is absent: an outer user_id that is, say, a number hides
// meta.user_id, and the search moves on to the oauth session.
std::optional<std::string> session_user_id(const session::StoredSession& session) {
  auto string_at = [](const base::json::Value* v) -> std::optional<const base::json::Value*> {
    if (v == nullptr) return std::nullopt;
    return v;
  };
  auto pointer = [](const base::json::Value& root,
                    std::initializer_list<std::string_view> path) -> const base::json::Value* {
    const base::json::Value* at = &root;
    for (auto key : path) {
      at = at->find(key);
      if (at == nullptr) return nullptr;
    }
    return at;
  };
  if (session.matrix_session_json) {
    const auto& value = *session.matrix_session_json;
    const base::json::Value* taken = value.find("user_id");
    if (taken == nullptr) taken = pointer(value, {"meta", "user_id"});
    if (auto v = string_at(taken)) {
      if (const auto* s = (*v)->as_string()) return *s;
    }
  }
  if (session.oauth_session_json) {
    const auto& value = *session.oauth_session_json;
    const base::json::Value* taken = pointer(value, {"user", "user_id"});
    if (taken == nullptr) taken = pointer(value, {"user", "meta", "user_id"});
    if (auto v = string_at(taken)) {
      if (const auto* s = (*v)->as_string()) return *s;
    }
  }
  return std::nullopt;
}

// Moves the single-account files from data_dir into a folder of their own and writes a registry
// that names it. Each step tolerates having been done by an earlier, interrupted run, so after a
// failure the next start can simply call it again.
CoreResult<AccountRegistry> migrate_legacy_account(const std::filesystem::path& data_dir) {
  auto marker_path = data_dir / kMigrationMarkerFileName;
  auto registry_path = data_dir / kRegistryFileName;
  std::string id;
  // A marker means an earlier run did not finish. Its id must be reused, since some entries may
  // already be in that account's folder.
  if (path_exists(marker_path)) {
    auto text = base::fs::read_file(marker_path);
    if (!text) {
      return std::unexpected(
          CoreError::storage_fmt("read {}: {}", "account migration marker",
                                 json_file::cause_of(text.error())));
    }
    auto marker = base::json::read<MigrationMarker>(*text);
    if (!marker) {
      return std::unexpected(CoreError::storage_fmt("parse {}: {}", "account migration marker",
                                                    marker.error().message));
    }
    id = std::move(marker->account_id);
  } else {
    // Without a marker and without a session there is nothing to migrate: write an empty registry,
    // so that the next start finds one and does not come here again.
    if (!path_exists(data_dir / session::kSessionFileName)) {
      AccountRegistry empty;
      if (auto written =
              write_json_atomically(registry_path, "account registry", serialize_registry(empty));
          !written) {
        return std::unexpected(written.error());
      }
      return empty;
    }
    auto uuid = base::crypto::Uuid::generate();
    if (!uuid) {
      return std::unexpected(
          CoreError::storage_fmt("write {}: {}", "account migration marker", uuid.error().message));
    }
    id = uuid->to_string();
    // The marker has to be on disk before the first entry moves. Otherwise an interrupted run
    // would leave files in a folder whose id the next run does not know.
    if (auto written = write_json_atomically(marker_path, "account migration marker",
                                             json_file::to_pretty_json(MigrationMarker{id}));
        !written) {
      return std::unexpected(written.error());
    }
  }
  // The id becomes a folder name, and both the rebuild and the pruning recognise account folders
  // by their uuid names.
  if (!is_uuid(id)) return std::unexpected(CoreError::storage("invalid account id"));
  // The id is used as written in the marker, as every other account folder is.
  auto account_dir = data_dir / kAccountsDirName / id;
  if (auto created = base::fs::create_private_dirs(account_dir); !created) {
    return std::unexpected(
        CoreError::storage("create migrated account directory: " +
                           json_file::cause_of(created.error())));
  }
  for (auto entry : kLegacyEntries) {
    auto source = data_dir / entry;
    auto destination = account_dir / entry;
    // Either the account never had this entry or an earlier run has already moved it. For example,
    // if a crash came after session.json and store, the next run skips those two and goes on with
    // unread-state.json.
    if (!path_exists(source)) continue;
    // With both present there is no telling which one is current, and a rename could overwrite the
    // other, so migration stops here.
    if (path_exists(destination)) {
      return std::unexpected(
          CoreError::storage_fmt("cannot migrate {}: source and destination both exist", entry));
    }
    if (::rename(source.c_str(), destination.c_str()) != 0) {
      return std::unexpected(
          CoreError::storage_fmt("migrate {}: {}", entry, json_file::os_error_text(errno)));
    }
  }
  (void)base::fs::fsync_dir(account_dir);
  (void)base::fs::fsync_dir(data_dir);
  auto session_path = account_dir / session::kSessionFileName;
  // An earlier run may have been cut off while rewriting the session below, leaving only its
  // backup in the account folder.
  if (auto restored = restore_backup_if_needed(session_path); !restored) {
    return std::unexpected(restored.error());
  }
  auto loaded = session::load_session(account_dir);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) {
    return std::unexpected(CoreError::storage("migrated account is missing its session file"));
  }
  session::StoredSession stored = std::move(**loaded);
  // The store has moved with the other entries, so the session must name its new place before it
  // is saved again.
  stored.client_session.db_path = account_dir / session::kStoreDirName;
  auto session_text = session::serialize_session(stored);
  if (!session_text) return std::unexpected(session_text.error());
  if (auto written = write_json_atomically(session_path, "migrated account session", *session_text);
      !written) {
    return std::unexpected(written.error());
  }
  AccountRegistry registry{.version = kAccountRegistryVersion,
                           .active_account_id = id,
                           .accounts = {{.id = id,
                                         .user_id = session_user_id(stored).value_or(""),
                                         .homeserver = stored.client_session.homeserver,
                                         .display_name = std::nullopt,
                                         .avatar_url = std::nullopt,
                                         .auto_accept_contact_invites = true}}};
  // Once accounts.json exists, later starts no longer migrate, so it is written after the files
  // and the session are in place.
  if (auto written =
          write_json_atomically(registry_path, "account registry", serialize_registry(registry));
      !written) {
    return std::unexpected(written.error());
  }
  // Last of all: if the marker went before the registry was written, a crash in between would
  // leave neither marker nor old session in data_dir, and the next start would write an empty
  // registry.
  if (auto removed = remove_file_if_exists(marker_path); !removed) {
    return std::unexpected(removed.error());
  }
  return registry;
}

// Deletes the uuid-named folders that no registry entry names, and leaves everything else under
// the accounts folder alone. A folder that cannot be removed is logged and met again on a later
// start.
void prune_orphan_account_dirs(const std::filesystem::path& data_dir,
                               const AccountRegistry& registry) {
  std::error_code ec;
  std::filesystem::directory_iterator it(data_dir / kAccountsDirName, ec);
  if (ec) return;
  for (auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    auto name = it->path().filename().string();
    if (!base::text::is_valid_utf8(name) || !is_uuid(name)) continue;
    bool named =
        std::ranges::any_of(registry.accounts, [&](const auto& r) { return r.id == name; });
    if (named) continue;
    if (auto removed = remove_dir_if_exists(data_dir / kAccountsDirName / name,
                                            "remove orphan account directory");
        !removed) {
      base::log::warn(kLogTarget, "failed to remove orphan account directory",
                      {{"error", removed.error().text()}, {"account_id", name}});
    }
  }
}

// Temporary files of registry and marker writes that a crash interrupted; nothing reads them.
void remove_stale_temporaries(const std::filesystem::path& data_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir, ec)) {
    auto name = entry.path().filename().string();
    // write_json_atomically swaps the extension for tmp- and a uuid, so accounts.json yields names
    // that start with accounts.tmp-. No other write of these files may be under way while this
    // runs, or its temporary file would vanish.
    if (name.starts_with("accounts.tmp-") || name.starts_with("account-migration.tmp-")) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

CoreResult<LoadedRegistry> load_account_registry(const std::filesystem::path& data_dir) {
  remove_stale_temporaries(data_dir);
  if (auto created = base::fs::create_private_dirs(data_dir / kAccountsDirName); !created) {
    return std::unexpected(
        CoreError::storage("create accounts directory: " + json_file::cause_of(created.error())));
  }
  auto path = data_dir / kRegistryFileName;
  // Must come before the existence check. With only the backup left, the missing accounts.json
  // would otherwise be taken for an installation that was never migrated.
  if (auto restored = restore_backup_if_needed(path); !restored) {
    return std::unexpected(restored.error());
  }
  if (!path_exists(path)) {
    auto migrated = migrate_legacy_account(data_dir);
    if (!migrated) return std::unexpected(migrated.error());
    return LoadedRegistry{.registry = std::move(*migrated), .repaired = std::nullopt};
  }
  LoadedRegistry loaded;
  if (auto registry = read_registry(path)) {
    loaded.registry = std::move(*registry);
  } else {
    loaded = repair_registry(data_dir, std::move(registry.error()));
  }
  // Migration may have been cut off between writing the registry and removing its marker. With a
  // registry in place the marker has no more use.
  if (auto removed = remove_file_if_exists(data_dir / kMigrationMarkerFileName); !removed) {
    return std::unexpected(removed.error());
  }
  // After a repair, a folder might belong to an account the backup did not know yet; keep it.
  if (!loaded.repaired) prune_orphan_account_dirs(data_dir, loaded.registry);
  return loaded;
}

}  // namespace matrix_core::account
