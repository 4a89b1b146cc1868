/*
 * Derives a store's raw key from the session's passphrase and changes a store file's cipher from
 * passphrase wrapping to wrapping with such a key. The caller passes the key in; the two functions
 * do not call each other. The change runs in one SQLite transaction, so the file keeps either the
 * old wrapped cipher or the new one.
 */
#include "matrix_core/desktop_store/desktop_store.hpp"

#include "base/crypto/sha256.hpp"
#include "base/sqlite/sqlite.hpp"

namespace matrix_core::desktop_store {

// Hashes the label, one zero byte and the passphrase, in this order. Changing any part yields
// another key, which no longer opens ciphers wrapped with the present one.
CoreResult<mxc::Key32> derive_desktop_store_key(std::string_view passphrase) {
  if (passphrase.empty()) {
    return std::unexpected(CoreError::storage("desktop store session is missing its passphrase"));
  }
  base::crypto::Sha256 hasher;
  const std::uint8_t zero = 0;
  hasher.update(kDomainLabel).update(base::crypto::ByteView(&zero, 1)).update(passphrase);
  return hasher.finish();
}

CoreResult<StoreFileState> rewrap_store_cipher(const std::filesystem::path& database,
                                               std::string_view passphrase, const mxc::Key32& key) {
  using Result = CoreResult<StoreFileState>;
  auto fail = [&](std::string_view stage, const base::sqlite::SqliteError& cause) -> Result {
    // A damaged file fails the same way at every start: the caller sets it aside.
    if (cause.is_corrupt()) return StoreFileState::Damaged;
    return std::unexpected(CoreError::storage_fmt("migrate desktop store key in {}: {}: {}",
                                                  database.string(), stage, cause.message));
  };
  // For failures that are not SQLite's: these are reported as errors and do not mark the file as
  // damaged.
  auto refuse = [&](std::string_view stage, std::string_view cause) -> Result {
    return std::unexpected(CoreError::storage_fmt("migrate desktop store key in {}: {}: {}",
                                                  database.string(), stage, cause));
  };
  base::sqlite::OpenOptions options;
  // A missing file must fail to open, not appear as a new empty store.
  options.create = false;
  options.wal = false;  // the store's own journal mode is left as it is
  options.busy_timeout_ms = 5000;
  options.foreign_keys = false;
  auto db = base::sqlite::Database::open(database, options);
  if (!db) return fail("open", db.error());
  // Takes the write lock before reading, so no other connection can change the cipher between the
  // query and the update.
  auto tx = db->begin_immediate();
  if (!tx) return fail("start transaction", tx.error());
  auto has_kv = db->query_row<bool>(
      "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kv')");
  if (!has_kv) return fail("inspect schema", has_kv.error());
  // Rolled back by the transaction's destructor.
  if (!*has_kv || !**has_kv) return StoreFileState::Usable;
  auto row = db->query_row<base::sqlite::Blob>("SELECT value FROM kv WHERE key = 'cipher'");
  if (!row) return fail("load StoreCipher", row.error());
  // A store without a cipher has nothing to rewrap.
  if (!*row) return StoreFileState::Usable;
  const auto& wrapped = **row;
  // The key already opens the cipher, so a repeated run ends here without writing.
  if (mxc::StoreCipher::import_with_key(wrapped, key)) return StoreFileState::Usable;
  auto cipher = mxc::StoreCipher::import_with_passphrase(wrapped, passphrase);
  if (!cipher) return refuse("decrypt legacy StoreCipher", cipher.error().message);
  auto exported = cipher->export_with_key(key);
  if (!exported) return refuse("encrypt StoreCipher with raw key", exported.error().message);
  if (auto r = db->execute("UPDATE kv SET value = ?1 WHERE key = 'cipher'", *exported); !r) {
    return fail("save StoreCipher", r.error());
  }
  if (db->changes() != 1) {
    return std::unexpected(CoreError::storage_fmt(
        "migrate desktop store key in {}: StoreCipher row disappeared", database.string()));
  }
  // Any return before this point leaves the file unchanged.
  if (auto r = tx->commit(); !r) return fail("commit", r.error());
  return StoreFileState::Usable;
}

}  // namespace matrix_core::desktop_store
