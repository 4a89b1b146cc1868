#include "mxc/store/crypto_store.hpp"

#include <fmt/format.h>

#include <charconv>
#include <span>

#include "base/crypto/bytes.hpp"
#include "base/crypto/random.hpp"
#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/damaged_store.hpp"

namespace mxc::store {
namespace {

using Blob = std::vector<std::uint8_t>;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS crypto_item (
  kind TEXT NOT NULL, key BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (kind, key));
)sql";

constexpr std::string_view kPickleKind = "pickle_key";

Error store_error(std::string what, std::string cause) {
  return Error::wrap(ErrorKind::Store, std::move(what),
                     Error::make(ErrorKind::Store, std::move(cause)));
}
Error store_error(std::string what, const base::sqlite::SqliteError& e) {
  return sqlite_error(std::move(what), e);
}

// The lookup key: hashed under the cipher, as it is without one.
Blob lookup_key(StoreCipherSession* session, std::string_view kind, std::string_view key) {
  std::string joined = fmt::format("{}|{}", kind, key);
  if (!session) return Blob(joined.begin(), joined.end());
  auto h = session->hash_key("crypto_item", joined);
  return Blob(h.begin(), h.end());
}

// The item's own key travels inside the sealed value, as the lookup key cannot be read back.
std::expected<Blob, Error> seal(StoreCipherSession* session, std::string_view key,
                                std::string_view value) {
  std::string plain = fmt::format("{}:{}{}", key.size(), key, value);
  if (!session) return Blob(plain.begin(), plain.end());
  Blob out;
  if (auto r = session->encrypt_value(plain, out); !r) {
    return std::unexpected(store_error("encrypt crypto store value", r.error().message));
  }
  return out;
}

std::expected<std::pair<std::string, std::string>, Error> unseal(StoreCipherSession* session,
                                                                 std::span<const std::uint8_t> v) {
  std::string plain;
  if (!session) {
    plain.assign(v.begin(), v.end());
  } else if (auto r = session->decrypt_value(base::crypto::ByteView(v.data(), v.size()), plain);
             !r) {
    return std::unexpected(store_error("decrypt crypto store value", r.error().message));
  }
  auto colon = plain.find(':');
  std::size_t len = 0;
  if (colon == std::string::npos ||
      std::from_chars(plain.data(), plain.data() + colon, len).ec != std::errc{} ||
      colon + 1 + len > plain.size()) {
    return std::unexpected(store_error("read crypto store", "a stored item is malformed"));
  }
  return std::pair{plain.substr(colon + 1, len), plain.substr(colon + 1 + len)};
}

// The statements of the writes run from the connection's cache: the store writes on every
// decryption, and preparing a statement cost as much as running it. The schema is one
// statement, so making sure of it is a cached no-op once the table is there.
std::expected<void, Error> ensure_schema(base::sqlite::Database& db) {
  auto stmt = db.cached(kSchema);
  if (!stmt) return std::unexpected(store_error("create crypto store", stmt.error()));
  if (auto r = stmt->execute(); !r)
    return std::unexpected(store_error("create crypto store", r.error()));
  return {};
}

template <base::sqlite::Bindable... Ps>
std::expected<void, Error> run(base::sqlite::Database& db, std::string_view sql,
                               const Ps&... params) {
  auto stmt = db.cached(sql);
  if (!stmt) return std::unexpected(store_error("write crypto store", stmt.error()));
  if (auto r = stmt->execute(params...); !r) {
    return std::unexpected(store_error("write crypto store", r.error()));
  }
  return {};
}

std::expected<void, Error> write(base::sqlite::Database& db, StoreCipherSession* session,
                                 const crypto::StoreChanges& changes) {
  if (auto r = ensure_schema(db); !r) return r;
  for (const auto& [k, v] : changes.items) {
    Blob key = lookup_key(session, k.first, k.second);
    base::sqlite::BlobView key_view{std::span<const std::uint8_t>(key)};
    if (!v) {
      if (auto r =
              run(db, "DELETE FROM crypto_item WHERE kind = ?1 AND key = ?2", k.first, key_view);
          !r) {
        return r;
      }
      continue;
    }
    auto sealed = seal(session, k.second, *v);
    if (!sealed) return std::unexpected(sealed.error());
    base::sqlite::BlobView value_view{std::span<const std::uint8_t>(*sealed)};
    if (auto r =
            run(db, "INSERT OR REPLACE INTO crypto_item (kind, key, value) VALUES (?1, ?2, ?3)",
                k.first, key_view, value_view);
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace

std::expected<std::vector<crypto::StoredItem>, Error> CryptoStore::load_all() {
  std::vector<crypto::StoredItem> out;
  auto r = state_->with_connection(
      [&](base::sqlite::Database& db, StoreCipherSession* session) -> std::expected<void, Error> {
        if (auto s = ensure_schema(db); !s) return s;
        auto stmt = db.prepare("SELECT kind, value FROM crypto_item WHERE kind != ?1");
        if (!stmt) return std::unexpected(store_error("read crypto store", stmt.error()));
        if (auto b = stmt->bind(1, kPickleKind); !b) {
          return std::unexpected(store_error("read crypto store", b.error()));
        }
        for (;;) {
          auto step = stmt->step();
          if (!step) return std::unexpected(store_error("read crypto store", step.error()));
          if (*step == base::sqlite::Step::kDone) break;
          auto kind = stmt->column_text(0);
          auto blob = stmt->column_blob(1);
          if (!kind || !blob) return std::unexpected(store_error("read crypto store", "bad row"));
          auto item = unseal(session, *blob);
          if (!item) return std::unexpected(item.error());
          out.push_back({std::string(*kind), std::move(item->first), std::move(item->second)});
        }
        return {};
      });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<std::string, Error> CryptoStore::pickle_key() {
  std::string key;
  auto r = state_->with_connection(
      [&](base::sqlite::Database& db, StoreCipherSession* session) -> std::expected<void, Error> {
        if (auto s = ensure_schema(db); !s) return s;
        Blob lookup = lookup_key(session, kPickleKind, "");
        auto row = db.query_row<std::vector<std::uint8_t>>(
            "SELECT value FROM crypto_item WHERE kind = ?1 AND key = ?2", kPickleKind,
            base::sqlite::BlobView{std::span<const std::uint8_t>(lookup)});
        if (!row) return std::unexpected(store_error("read crypto store", row.error()));
        if (*row) {
          auto item = unseal(session, **row);
          if (!item) return std::unexpected(item.error());
          key = std::move(item->second);
          return {};
        }
        auto fresh = base::crypto::random_bytes(32);
        if (!fresh)
          return std::unexpected(store_error("create crypto store", fresh.error().message));
        key = base::crypto::to_hex(*fresh);
        crypto::StoreChanges ch;
        ch.items[{std::string(kPickleKind), ""}] = key;
        return write(db, session, ch);
      });
  if (!r) return std::unexpected(r.error());
  return key;
}

std::expected<std::optional<std::string>, Error> CryptoStore::account_owner() {
  std::optional<std::string> owner;
  bool has_account = false;
  auto r = state_->with_connection(
      [&](base::sqlite::Database& db, StoreCipherSession* session) -> std::expected<void, Error> {
        if (auto s = ensure_schema(db); !s) return s;
        // The kind is compared in SQL: reading it as text here made GCC 12's optimiser warn
        // about freeing the expected string at the `continue` (a false free-nonheap-object).
        auto stmt = db.prepare(
            "SELECT kind = 'account', value FROM crypto_item WHERE kind IN ('identity', 'account')");
        if (!stmt) return std::unexpected(store_error("read crypto store", stmt.error()));
        for (;;) {
          auto step = stmt->step();
          if (!step) return std::unexpected(store_error("read crypto store", step.error()));
          if (*step == base::sqlite::Step::kDone) break;
          auto is_account = stmt->column_int64(0);
          if (!is_account) return std::unexpected(store_error("read crypto store", "bad row"));
          if (*is_account != 0) {
            has_account = true;
            continue;
          }
          auto blob = stmt->column_blob(1);
          if (!blob) return std::unexpected(store_error("read crypto store", "bad row"));
          auto item = unseal(session, *blob);
          if (!item) return std::unexpected(item.error());
          owner = std::move(item->second);
        }
        return {};
      });
  if (!r) return std::unexpected(r.error());
  if (!has_account) return std::optional<std::string>{};
  return owner;
}

std::expected<void, Error> CryptoStore::save(const crypto::StoreChanges& changes) {
  if (changes.empty()) return {};
  return state_->with_connection(
      [&](base::sqlite::Database& db, StoreCipherSession* session) -> std::expected<void, Error> {
        auto tx = db.begin_immediate();
        if (!tx) return std::unexpected(store_error("begin crypto store write", tx.error()));
        if (auto w = write(db, session, changes); !w) return w;
        if (auto c = tx->commit(); !c) {
          return std::unexpected(store_error("commit crypto store write", c.error()));
        }
        return {};
      });
}

ConnectionAccess CryptoStore::writer(crypto::StoreChanges changes) {
  return [changes = std::move(changes)](base::sqlite::Database& db, StoreCipherSession* session) {
    return write(db, session, changes);
  };
}

}  // namespace mxc::store
