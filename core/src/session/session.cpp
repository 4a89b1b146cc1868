/*
 * Reads, writes and removes an account folder's session file, and splits the store passphrase off
 * into a secret store when one is given. Saving offers the passphrase to the secret store first
 * and leaves it in the file if that fails; loading fills an empty passphrase from the same key.
 * The JSON form goes through private file structs, whose codecs sit between two namespace blocks
 * because they specialize a template of base::json.
 */
#include "matrix_core/session/session.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "base/crypto/random.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/json_file/json_file.hpp"
#include "matrix_core/session/unread_state.hpp"

namespace matrix_core::session {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::session";

// session.json as it stands on disk; db_path is a text there.
struct ClientSessionFile {
  std::string homeserver;
  std::string db_path;
  std::string passphrase;
  std::optional<std::string> sso_logout_url;
};

struct StoredSessionFile {
  ClientSessionFile client_session;
  // Both session values are held as parsed JSON and passed through without a look inside.
  std::optional<base::json::Value> matrix_session_json;
  std::optional<base::json::Value> oauth_session_json;
};

}  // namespace
}  // namespace matrix_core::session

template <>
struct base::json::Codec<matrix_core::session::ClientSessionFile>
    : base::json::Record<matrix_core::session::ClientSessionFile> {
  using R = matrix_core::session::ClientSessionFile;
  static constexpr std::string_view name = "ClientSession";
  // The passphrase key is left out when empty and may be missing on reading, so a file saved while
  // the secret store holds the passphrase still parses.
  static constexpr auto fields = Fields{
      field("homeserver", &R::homeserver),
      field("db_path", &R::db_path),
      field("passphrase", &R::passphrase, omit_when_empty | defaulted),
      field("sso_logout_url", &R::sso_logout_url, omit_when_absent),
  };
};

template <>
struct base::json::Codec<matrix_core::session::StoredSessionFile>
    : base::json::Record<matrix_core::session::StoredSessionFile> {
  using R = matrix_core::session::StoredSessionFile;
  static constexpr std::string_view name = "StoredSession";
  static constexpr auto fields = Fields{
      field("client_session", &R::client_session),
      field("matrix_session_json", &R::matrix_session_json, omit_when_absent),
      field("oauth_session_json", &R::oauth_session_json, omit_when_absent),
  };
};

namespace matrix_core::session {
namespace {

std::filesystem::path session_path(const std::filesystem::path& account_dir) {
  return account_dir / kSessionFileName;
}

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A missing file gives an empty optional, while one that is there but cannot be read or parsed
// gives a storage error.
CoreResult<std::optional<StoredSession>> load_session_file(
    const std::filesystem::path& account_dir) {
  auto path = session_path(account_dir);
  // Any failure to look at the file (mostly: there is none) means "no session".
  if (!path_exists(path)) return std::optional<StoredSession>{};
  auto text = base::fs::read_file(path);
  if (!text) return std::unexpected(CoreError::storage("read session: " + text.error().message));
  auto parsed = parse_session(*text);
  if (!parsed) return std::unexpected(CoreError::storage("parse session: " + parsed.error()));
  // A moved account folder keeps finding its store.
  parsed->client_session.db_path = account_dir / kStoreDirName;
  return std::optional<StoredSession>{std::move(*parsed)};
}

}  // namespace

// The key is the folder's own name without its parents, so it survives moving the folder elsewhere
// but not renaming it.
std::string secret_key_for(const std::filesystem::path& account_dir) {
  auto name = account_dir.filename();
  // A trailing slash makes filename() empty: "/data/acc1/" falls back to its parent path
  // "/data/acc1" and gives "acc1", the same key as without the slash.
  if (name.empty()) name = account_dir.parent_path().filename();
  return name.string();
}

// The error is plain text here; load_session_file wraps it into a storage error.
std::expected<StoredSession, std::string> parse_session(std::string_view text) {
  auto file = base::json::read<StoredSessionFile>(text);
  if (!file) return std::unexpected(file.error().message);
  StoredSession session;
  session.client_session.homeserver = std::move(file->client_session.homeserver);
  session.client_session.db_path = std::move(file->client_session.db_path);
  session.client_session.passphrase = std::move(file->client_session.passphrase);
  session.client_session.sso_logout_url = std::move(file->client_session.sso_logout_url);
  session.matrix_session_json = std::move(file->matrix_session_json);
  session.oauth_session_json = std::move(file->oauth_session_json);
  return session;
}

CoreResult<std::string> serialize_session(const StoredSession& session) {
  const std::string& db_path = session.client_session.db_path.native();
  // A path on disk can hold arbitrary bytes while JSON text has to be UTF-8, so such a path is
  // refused before anything is written.
  if (!base::text::is_valid_utf8(db_path)) {
    return std::unexpected(
        CoreError::storage("serialize session: path contains invalid UTF-8 characters"));
  }
  StoredSessionFile file{
      .client_session = {.homeserver = session.client_session.homeserver,
                         .db_path = db_path,
                         .passphrase = session.client_session.passphrase,
                         .sso_logout_url = session.client_session.sso_logout_url},
      .matrix_session_json = session.matrix_session_json,
      .oauth_session_json = session.oauth_session_json,
  };
  return json_file::to_pretty_json(file);
}

CoreResult<std::optional<StoredSession>> load_session(const std::filesystem::path& account_dir) {
  return load_session(account_dir, nullptr);
}

CoreResult<std::optional<StoredSession>> load_session(const std::filesystem::path& account_dir,
                                                      SecretStore* secrets) {
  auto loaded = load_session_file(account_dir);
  // Errors, a missing session and a call without a secret store all return what the file gave.
  if (!loaded || !*loaded || secrets == nullptr) return loaded;
  auto& client = (*loaded)->client_session;
  // A passphrase in the file wins and the secret store is not asked. This covers files written
  // without a secret store or while it was failing.
  if (!client.passphrase.empty()) return loaded;
  auto secret = secrets->lookup(secret_key_for(account_dir));
  // A failed lookup is only logged. The session is still returned, with its passphrase left empty,
  // just as when the secret store has no entry for the key; the caller has to be ready for that.
  if (!secret) {
    base::log::warn(kLogTarget, "failed to read the store passphrase from the secret service",
                    {{"error", secret.error()}});
  } else if (*secret) {
    client.passphrase = std::move(**secret);
  }
  return loaded;
}

CoreResult<void> save_session(const std::filesystem::path& account_dir,
                              const StoredSession& session) {
  // Without a secret store the passphrase is written into the file along with the rest.
  return save_session(account_dir, session, nullptr);
}

CoreResult<void> save_session(const std::filesystem::path& account_dir,
                              const StoredSession& session, SecretStore* secrets) {
  // Points at the caller's session unless the secret store takes the passphrase. The stripped copy
  // is declared at this level so that the pointer is still valid when the session is serialized
  // below.
  const StoredSession* to_write = &session;
  StoredSession without_passphrase;
  if (secrets != nullptr && !session.client_session.passphrase.empty()) {
    auto stored = secrets->store(secret_key_for(account_dir), session.client_session.passphrase);
    if (stored) {
      // The passphrase is blanked only after the secret store has accepted it, and only in a copy:
      // blanking it earlier could leave it in neither place, and the caller's session stays as it
      // was.
      without_passphrase = session;
      without_passphrase.client_session.passphrase.clear();
      to_write = &without_passphrase;
    } else {
      // Without a secret service the private file is the only place left for it.
      base::log::warn(
          kLogTarget,
          "secret service unavailable; keeping the store passphrase in the session file",
          {{"error", stored.error()}});
    }
  }
  auto text = serialize_session(*to_write);
  if (!text) return std::unexpected(text.error());
  // If this write fails, a passphrase accepted above stays in the secret store; nothing is rolled
  // back.
  if (auto written = json_file::write_private(session_path(account_dir), *text); !written) {
    return std::unexpected(CoreError::storage("write session: " + written.error().message));
  }
  return {};
}

// The description opens the error text, as in "remove session: " followed by the cause.
CoreResult<void> remove_file_if_exists(const std::filesystem::path& path,
                                       std::string_view description) {
  auto removed = base::fs::remove_file_if_exists(path);
  if (!removed) {
    return std::unexpected(CoreError::storage(
        fmt::format("{}: {}", description, json_file::cause_of(removed.error()))));
  }
  return {};
}

CoreResult<void> clear_store(const std::filesystem::path& account_dir) {
  std::error_code ec;
  // remove_all removes a symbolic link itself and never follows it.
  std::filesystem::remove_all(account_dir / kStoreDirName, ec);
  // A store that is not there counts as cleared.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(CoreError::storage("remove store: " + ec.message()));
  }
  return {};
}

CoreResult<void> clear_orphan_store(const std::filesystem::path& account_dir) {
  struct stat st {};
  // Only ENOENT proves that there is no session file. Another failure, such as EACCES, leaves the
  // store alone, since a session may still need it. path_exists would not do here because it turns
  // every failure into false.
  if (::stat(session_path(account_dir).c_str(), &st) != 0 && errno == ENOENT) {
    return clear_store(account_dir);
  }
  return {};
}

CoreResult<void> clear_session_state(const std::filesystem::path& account_dir,
                                     SecretStore* secrets) {
  // The session file goes first: if a later step fails, the next load finds no session instead of
  // one whose store is partly removed. Each failing step up to the store returns at once and
  // leaves the remaining ones undone.
  if (auto r = remove_file_if_exists(session_path(account_dir), "remove session"); !r) return r;
  if (auto r = save_cleared_sdk_mention_counts(account_dir, {}); !r) return r;
  if (auto r = remove_file_if_exists(account_dir / kAgentThreadTurnsFileName,
                                     "remove Agent thread turns");
      !r) {
    return r;
  }
  if (auto r =
          remove_file_if_exists(account_dir / kUnreadMentionsFileName, "remove unread mentions");
      !r) {
    return r;
  }
  if (auto r = clear_store(account_dir); !r) return r;
  if (secrets != nullptr) {
    // By now the files and the store are gone, so a secret that cannot be removed is logged and
    // the call still succeeds.
    if (auto cleared = secrets->clear(secret_key_for(account_dir)); !cleared) {
      base::log::warn(kLogTarget, "failed to remove the store passphrase from the secret service",
                      {{"error", cleared.error()}});
    }
  }
  return {};
}

// Builds 32 characters by drawing a 32-bit word for each try and dropping the draws that fall
// outside the 62-character alphabet.
CoreResult<std::string> random_passphrase() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  out.reserve(32);
  std::array<std::uint8_t, 64> pool{};
  // Starting at the end of the pool forces a fill on the first pass. One fill of 64 bytes serves
  // 16 draws, so 32 characters take at least two fills, and a third as soon as one draw is
  // rejected.
  std::size_t used = pool.size();
  while (out.size() < 32) {
    if (used + 4 > pool.size()) {
      // Without random bytes the call fails; a partly built passphrase is not returned.
      if (auto filled = base::crypto::fill_random(pool); !filled) {
        return std::unexpected(
            CoreError::storage("generate passphrase: " + filled.error().message));
      }
      used = 0;
    }
    std::uint32_t word = (std::uint32_t{pool[used]} << 24) | (std::uint32_t{pool[used + 1]} << 16) |
                         (std::uint32_t{pool[used + 2]} << 8) | std::uint32_t{pool[used + 3]};
    used += 4;
    // The top six bits give 0..63; rejecting 62 and 63 keeps the choice uniform.
    std::uint32_t index = word >> 26;
    // A first byte of 0x68 gives index 26, which is 'a'. A first byte of 0xF8 gives 62, which is
    // past the alphabet, so nothing is added and the loop draws again.
    if (index < kAlphabet.size()) out.push_back(kAlphabet[index]);
  }
  return out;
}

}  // namespace matrix_core::session
