#include "mxc/store/state_store.hpp"

#include <fmt/format.h>

#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"

namespace mxc::store {
namespace {

using Blob = std::vector<std::uint8_t>;

// Version 1 was written with an earlier cipher whose values this program cannot read.
constexpr int kSchemaVersion = 2;

// kv is laid out as the store cipher keeps its wrapped key there (row 'cipher'), so that every
// store file of the client has the same form and the key can be re-wrapped in place.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB);
CREATE TABLE IF NOT EXISTS room_info (room BLOB PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS state_event (
  room BLOB NOT NULL, type BLOB NOT NULL, state_key BLOB NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY (room, type, state_key));
CREATE TABLE IF NOT EXISTS stripped_state (
  room BLOB NOT NULL, type BLOB NOT NULL, state_key BLOB NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY (room, type, state_key));
CREATE TABLE IF NOT EXISTS member (
  room BLOB NOT NULL, user BLOB NOT NULL, membership BLOB NOT NULL, value BLOB NOT NULL,
  PRIMARY KEY (room, user));
CREATE INDEX IF NOT EXISTS member_by_membership ON member (room, membership);
CREATE TABLE IF NOT EXISTS global_account_data (type BLOB PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS room_account_data (
  room BLOB NOT NULL, type BLOB NOT NULL, value BLOB NOT NULL, PRIMARY KEY (room, type));
CREATE TABLE IF NOT EXISTS receipt (
  room BLOB NOT NULL, receipt_type BLOB NOT NULL, thread BLOB NOT NULL, user BLOB NOT NULL,
  value BLOB NOT NULL, PRIMARY KEY (room, receipt_type, thread, user));
)sql";

// The lookup key of the sync token in kv, next to the cipher's own row.
constexpr std::string_view kSyncTokenKey = "sync_token";

Error store_error(std::string what, const base::sqlite::SqliteError& e) {
  return Error::wrap(ErrorKind::Store, std::move(what), Error::make(ErrorKind::Store, e.message));
}

template <class T>
std::expected<T, Error> lift(std::expected<T, base::sqlite::SqliteError> r, std::string_view what) {
  if (!r) return std::unexpected(store_error(std::string(what), r.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

std::optional<mxc::StoreSecret> cipher_secret(const StoreSecret& secret) {
  if (auto* raw = std::get_if<RawKey>(&secret)) return mxc::StoreSecret::raw_key(raw->bytes);
  if (auto* pass = std::get_if<Passphrase>(&secret)) {
    return mxc::StoreSecret::from_passphrase(pass->text);
  }
  return std::nullopt;
}

// Checks the schema version, unlocks (or creates) the store cipher and prepares the tables.
std::expected<std::optional<StoreCipher>, Error> prepare(base::sqlite::Database& db,
                                                         const StoreSecret& secret) {
  auto version = lift(db.user_version(), "read schema version");
  if (!version) return std::unexpected(version.error());
  if (*version > kSchemaVersion) {
    return std::unexpected(Error::make(
        ErrorKind::Store, fmt::format("state store schema {} is newer than this program's {}",
                                      *version, kSchemaVersion)));
  }
  if (*version != 0 && *version < kSchemaVersion) {
    return std::unexpected(Error::make(
        ErrorKind::Store,
        fmt::format("state store schema {} is from an earlier format; remove the file to start "
                    "afresh",
                    *version)));
  }
  auto has_kv = lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE "
                                        "type = 'table' AND name = 'kv')"),
                     "inspect state store");
  if (!has_kv) return std::unexpected(has_kv.error());
  bool has_cipher = false;
  if (*has_kv && **has_kv) {
    auto row = lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM kv WHERE key = 'cipher')"),
                    "inspect state store");
    if (!row) return std::unexpected(row.error());
    has_cipher = *row && **row;
  }
  // A store kept in the clear is not taken for an encrypted one, nor the reverse.
  auto s = cipher_secret(secret);
  if (*version != 0 && s && !has_cipher) {
    return std::unexpected(
        Error::make(ErrorKind::Store, "the state store is kept in the clear, not under a key"));
  }
  if (!s && has_cipher) {
    return std::unexpected(
        Error::make(ErrorKind::Store, "the state store is encrypted and no key was given"));
  }
  std::optional<StoreCipher> cipher;
  if (s) {
    auto opened = open_store_cipher(db, *s);
    if (!opened) {
      return std::unexpected(Error::wrap(ErrorKind::Store, "unlock state store",
                                         Error::make(ErrorKind::Store, opened.error().message)));
    }
    cipher.emplace(std::move(*opened));
  }
  if (auto r = db.exec(kSchema); !r) {
    return std::unexpected(store_error("create schema", r.error()));
  }
  if (*version == 0) {
    if (auto r = db.set_user_version(kSchemaVersion); !r) {
      return std::unexpected(store_error("write schema version", r.error()));
    }
  }
  return cipher;
}

// Values and lookup keys as stored: sealed and hashed under the cipher, as they are without one.
Blob hash_key(const StoreCipher* c, std::string_view table, std::string_view key) {
  if (!c) return Blob(key.begin(), key.end());
  auto h = c->hash_key(table, key);
  return Blob(h.begin(), h.end());
}

std::expected<Blob, Error> seal(const StoreCipher* c, std::string_view value) {
  if (!c) return Blob(value.begin(), value.end());
  auto sealed = c->encrypt_value(value);
  if (!sealed) {
    return std::unexpected(Error::wrap(ErrorKind::Store, "encrypt state store value",
                                       Error::make(ErrorKind::Store, sealed.error().message)));
  }
  return std::move(*sealed);
}

std::expected<std::string, Error> unseal(const StoreCipher* c, std::span<const std::uint8_t> v) {
  if (!c) return std::string(v.begin(), v.end());
  auto opened = c->decrypt_value(base::crypto::ByteView(v.data(), v.size()));
  if (!opened) {
    return std::unexpected(Error::wrap(ErrorKind::Store, "decrypt state store value",
                                       Error::make(ErrorKind::Store, opened.error().message)));
  }
  return std::string(opened->begin(), opened->end());
}

std::expected<std::unique_ptr<base::sqlite::Database>, Error> open_file(
    const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  if (!db) return std::unexpected(store_error("open state store", db.error()));
  return std::make_unique<base::sqlite::Database>(std::move(*db));
}

}  // namespace

bool StateChanges::empty() const {
  return !sync_token && room_infos.empty() && state.empty() && clear_stripped_state.empty() &&
         stripped_state.empty() && global_account_data.empty() && room_account_data.empty() &&
         receipts.empty() && removed_rooms.empty();
}

StateStore::StateStore() = default;
StateStore::~StateStore() = default;

std::expected<std::unique_ptr<StateStore>, Error> StateStore::open(
    const std::filesystem::path& file, StoreSecret secret) {
  auto db = open_file(file);
  if (!db) return std::unexpected(db.error());
  auto cipher = prepare(**db, secret);
  if (!cipher) return std::unexpected(cipher.error());
  std::unique_ptr<StateStore> s(new StateStore());
  s->file_ = file;
  s->db_ = std::move(*db);
  if (*cipher) s->cipher_ = std::make_unique<StoreCipher>(std::move(**cipher));
  return s;
}

std::expected<std::unique_ptr<StateStore>, Error> StateStore::open_in_memory() {
  auto db = base::sqlite::Database::open_in_memory();
  if (!db) return std::unexpected(store_error("open state store", db.error()));
  auto owned = std::make_unique<base::sqlite::Database>(std::move(*db));
  auto cipher = prepare(*owned, NoSecret{});
  if (!cipher) return std::unexpected(cipher.error());
  std::unique_ptr<StateStore> s(new StateStore());
  s->db_ = std::move(owned);
  if (*cipher) s->cipher_ = std::make_unique<StoreCipher>(std::move(**cipher));
  return s;
}

void StateStore::pause() {
  std::lock_guard lock(mu_);
  if (file_) db_.reset();
}

bool StateStore::is_paused() const {
  std::lock_guard lock(mu_);
  return db_ == nullptr;
}

// Called under mu_.
std::expected<base::sqlite::Database*, Error> StateStore::db() {
  if (!db_) {
    auto db = open_file(*file_);
    if (!db) return std::unexpected(db.error());
    db_ = std::move(*db);
  }
  return db_.get();
}

std::expected<std::optional<std::string>, Error> StateStore::get_one(
    std::string_view sql, std::vector<std::vector<std::uint8_t>> keys) {
  auto all = get_all(sql, std::move(keys));
  if (!all) return std::unexpected(all.error());
  if (all->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(all->front())};
}

std::expected<std::vector<std::string>, Error> StateStore::get_all(
    std::string_view sql, std::vector<std::vector<std::uint8_t>> keys) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  auto stmt = (*d)->prepare(sql);
  if (!stmt) return std::unexpected(store_error("read state store", stmt.error()));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (auto b = stmt->bind(static_cast<int>(i + 1), keys[i]); !b) {
      return std::unexpected(store_error("read state store", b.error()));
    }
  }
  std::vector<std::string> out;
  for (;;) {
    auto step = stmt->step();
    if (!step) return std::unexpected(store_error("read state store", step.error()));
    if (*step == base::sqlite::Step::kDone) break;
    auto blob = stmt->column_blob(0);
    if (!blob) return std::unexpected(store_error("read state store", blob.error()));
    auto opened = unseal(cipher_.get(), *blob);
    if (!opened) return std::unexpected(opened.error());
    out.push_back(std::move(*opened));
  }
  return out;
}

std::expected<std::optional<std::string>, Error> StateStore::sync_token() {
  return get_one("SELECT value FROM kv WHERE key = ?1",
                 {hash_key(cipher_.get(), "kv", kSyncTokenKey)});
}

std::expected<std::vector<std::string>, Error> StateStore::room_infos() {
  return get_all("SELECT value FROM room_info", {});
}

std::expected<std::optional<std::string>, Error> StateStore::state_event(
    std::string_view room, std::string_view type, std::string_view state_key) {
  return get_one("SELECT value FROM state_event WHERE room = ?1 AND type = ?2 AND state_key = ?3",
                 {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "type", type),
                  hash_key(cipher_.get(), "state_key", state_key)});
}

std::expected<std::vector<std::string>, Error> StateStore::state_events(std::string_view room,
                                                                        std::string_view type) {
  return get_all("SELECT value FROM state_event WHERE room = ?1 AND type = ?2",
                 {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::stripped_state_event(
    std::string_view room, std::string_view type, std::string_view state_key) {
  return get_one(
      "SELECT value FROM stripped_state WHERE room = ?1 AND type = ?2 AND state_key = ?3",
      {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "type", type),
       hash_key(cipher_.get(), "state_key", state_key)});
}

std::expected<std::vector<std::string>, Error> StateStore::stripped_state_events(
    std::string_view room, std::string_view type) {
  return get_all("SELECT value FROM stripped_state WHERE room = ?1 AND type = ?2",
                 {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::member(std::string_view room,
                                                                    std::string_view user) {
  return get_one("SELECT value FROM member WHERE room = ?1 AND user = ?2",
                 {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "user", user)});
}

std::expected<std::vector<std::string>, Error> StateStore::members(
    std::string_view room, const std::vector<std::string>& memberships) {
  if (memberships.empty()) {
    return get_all("SELECT value FROM member WHERE room = ?1",
                   {hash_key(cipher_.get(), "room", room)});
  }
  std::vector<std::string> out;
  for (const auto& m : memberships) {
    auto part =
        get_all("SELECT value FROM member WHERE room = ?1 AND membership = ?2",
                {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "membership", m)});
    if (!part) return std::unexpected(part.error());
    for (auto& v : *part) out.push_back(std::move(v));
  }
  return out;
}

std::expected<std::optional<std::string>, Error> StateStore::global_account_data(
    std::string_view type) {
  return get_one("SELECT value FROM global_account_data WHERE type = ?1",
                 {hash_key(cipher_.get(), "type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::room_account_data(
    std::string_view room, std::string_view type) {
  return get_one("SELECT value FROM room_account_data WHERE room = ?1 AND type = ?2",
                 {hash_key(cipher_.get(), "room", room), hash_key(cipher_.get(), "type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::receipt(const ReceiptKey& key) {
  return get_one(
      "SELECT value FROM receipt WHERE room = ?1 AND receipt_type = ?2 AND thread = ?3 AND "
      "user = ?4",
      {hash_key(cipher_.get(), "room", key.room_id),
       hash_key(cipher_.get(), "receipt_type", key.receipt_type),
       hash_key(cipher_.get(), "thread", key.thread),
       hash_key(cipher_.get(), "user", key.user_id)});
}

namespace {
// The membership of an m.room.member event's JSON text; "" when it has none.
std::string membership_of(std::string_view event_json) {
  auto v = base::json::parse(event_json);
  if (!v) return {};
  if (auto* c = v->find("content")) {
    if (auto* m = c->find("membership"); m && m->as_string()) return *m->as_string();
  }
  return {};
}
}  // namespace

std::expected<void, Error> StateStore::save(const StateChanges& ch) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  base::sqlite::Database& db = **d;
  const StoreCipher* c = cipher_.get();
  auto tx = db.begin_immediate();
  if (!tx) return std::unexpected(store_error("begin state store write", tx.error()));
  auto body = [&]() -> std::expected<void, Error> {
    // Runs `sql` with the lookup keys and, last, the sealed value.
    auto put = [&](std::string_view sql, std::string_view value,
                   auto&&... keys) -> std::expected<void, Error> {
      auto sealed = seal(c, value);
      if (!sealed) return std::unexpected(sealed.error());
      return lift(db.execute(sql, keys..., *sealed), "write state store");
    };
    auto room = [&](std::string_view r) { return hash_key(c, "room", r); };
    for (const auto& r : ch.removed_rooms) {
      for (std::string_view table : {"room_info", "state_event", "stripped_state", "member",
                                     "room_account_data", "receipt"}) {
        auto sql = fmt::format("DELETE FROM {} WHERE room = ?1", table);
        if (auto x = lift(db.execute(sql, room(r)), "write state store"); !x) return x;
      }
    }
    for (const auto& [id, info] : ch.room_infos) {
      if (auto x =
              put("INSERT OR REPLACE INTO room_info (room, value) VALUES (?1, ?2)", info, room(id));
          !x) {
        return x;
      }
    }
    for (const auto& [k, ev] : ch.state) {
      if (auto x = put("INSERT OR REPLACE INTO state_event (room, type, state_key, value) VALUES "
                       "(?1, ?2, ?3, ?4)",
                       ev, room(k.room_id), hash_key(c, "type", k.event_type),
                       hash_key(c, "state_key", k.state_key));
          !x) {
        return x;
      }
      if (k.event_type == "m.room.member") {
        if (auto x = put("INSERT OR REPLACE INTO member (room, user, membership, value) VALUES "
                         "(?1, ?2, ?3, ?4)",
                         ev, room(k.room_id), hash_key(c, "user", k.state_key),
                         hash_key(c, "membership", membership_of(ev)));
            !x) {
          return x;
        }
      }
    }
    for (const auto& r : ch.clear_stripped_state) {
      if (auto x = lift(db.execute("DELETE FROM stripped_state WHERE room = ?1", room(r)),
                        "write state store");
          !x) {
        return x;
      }
    }
    for (const auto& [k, ev] : ch.stripped_state) {
      if (auto x = put("INSERT OR REPLACE INTO stripped_state (room, type, state_key, value) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       ev, room(k.room_id), hash_key(c, "type", k.event_type),
                       hash_key(c, "state_key", k.state_key));
          !x) {
        return x;
      }
    }
    for (const auto& [type, v] : ch.global_account_data) {
      if (auto x = put("INSERT OR REPLACE INTO global_account_data (type, value) VALUES (?1, ?2)",
                       v, hash_key(c, "type", type));
          !x) {
        return x;
      }
    }
    for (const auto& [k, v] : ch.room_account_data) {
      if (auto x = put("INSERT OR REPLACE INTO room_account_data (room, type, value) VALUES "
                       "(?1, ?2, ?3)",
                       v, room(k.first), hash_key(c, "type", k.second));
          !x) {
        return x;
      }
    }
    for (const auto& [k, v] : ch.receipts) {
      if (auto x = put("INSERT OR REPLACE INTO receipt (room, receipt_type, thread, user, value) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       v, room(k.room_id), hash_key(c, "receipt_type", k.receipt_type),
                       hash_key(c, "thread", k.thread), hash_key(c, "user", k.user_id));
          !x) {
        return x;
      }
    }
    // Last, in the same transaction: the token only stands once its response is stored.
    if (ch.sync_token) {
      if (auto x = put("INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)", *ch.sync_token,
                       hash_key(c, "kv", kSyncTokenKey));
          !x) {
        return x;
      }
    }
    return {};
  };
  if (auto r = body(); !r) return r;  // rolls back as tx goes out of scope
  return lift(tx->commit(), "commit state store write");
}

}  // namespace mxc::store
