#include "mxc/store/state_store.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include "base/sqlite/sqlite.hpp"
#include "store/state/value_cipher.hpp"

namespace mxc::store {
namespace {

using detail::Blob;
using detail::ValueCipher;

constexpr int kSchemaVersion = 1;
constexpr unsigned kKdfIterations = 200'000;
// Sealed with the store's key when it is made; opening it proves the key is the right one.
constexpr std::string_view kKeyCheck = "mxc state store key check";

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS kv (key BLOB PRIMARY KEY, value BLOB NOT NULL);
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

// Prepares the schema and finds the cipher for this file and secret.
std::expected<ValueCipher, Error> prepare(base::sqlite::Database& db, const StoreSecret& secret) {
  if (auto r = db.exec(kSchema); !r)
    return std::unexpected(store_error("create schema", r.error()));
  auto version = lift(db.user_version(), "read schema version");
  if (!version) return std::unexpected(version.error());
  if (*version > kSchemaVersion) {
    return std::unexpected(Error::make(
        ErrorKind::Store, fmt::format("state store schema {} is newer than this program's {}",
                                      *version, kSchemaVersion)));
  }
  if (*version == 0) {
    if (auto r = db.set_user_version(kSchemaVersion); !r) {
      return std::unexpected(store_error("write schema version", r.error()));
    }
  }

  auto meta = [&](std::string_view name) -> std::expected<std::optional<Blob>, Error> {
    return lift(db.query_row<Blob>("SELECT value FROM meta WHERE name = ?1", name), "read meta");
  };
  auto put_meta = [&](std::string_view name, const Blob& v) -> std::expected<void, Error> {
    return lift(db.execute("INSERT OR REPLACE INTO meta (name, value) VALUES (?1, ?2)", name, v),
                "write meta");
  };

  ValueCipher cipher = ValueCipher::plain();
  if (auto* raw = std::get_if<RawKey>(&secret)) {
    cipher = ValueCipher::from_key(raw->bytes);
  } else if (auto* pass = std::get_if<Passphrase>(&secret)) {
    auto salt = meta("kdf_salt");
    if (!salt) return std::unexpected(salt.error());
    Blob s;
    if (*salt) {
      s = **salt;
    } else {
      s.resize(16);
      RAND_bytes(s.data(), static_cast<int>(s.size()));
      if (auto r = put_meta("kdf_salt", s); !r) return std::unexpected(r.error());
    }
    auto key = ValueCipher::derive_key(pass->text, s, kKdfIterations);
    cipher = ValueCipher::from_key(key);
  }

  auto check = meta("key_check");
  if (!check) return std::unexpected(check.error());
  if (!*check) {
    if (auto r = put_meta("key_check", cipher.seal(kKeyCheck)); !r) {
      return std::unexpected(r.error());
    }
  } else {
    auto opened = cipher.open(**check);
    if (!opened || *opened != kKeyCheck) {
      return std::unexpected(Error::make(
          ErrorKind::Store, "the store key does not match the one the store was made with"));
    }
  }
  return cipher;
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
  s->cipher_ = std::make_unique<ValueCipher>(*cipher);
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
  s->cipher_ = std::make_unique<ValueCipher>(*cipher);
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
    auto opened = cipher_->open(*blob);
    if (!opened) return std::unexpected(Error::make(ErrorKind::Store, opened.error()));
    out.push_back(std::move(*opened));
  }
  return out;
}

std::expected<std::optional<std::string>, Error> StateStore::sync_token() {
  return get_one("SELECT value FROM kv WHERE key = ?1", {cipher_->hash_key("kv", "sync_token")});
}

std::expected<std::vector<std::string>, Error> StateStore::room_infos() {
  return get_all("SELECT value FROM room_info", {});
}

std::expected<std::optional<std::string>, Error> StateStore::state_event(
    std::string_view room, std::string_view type, std::string_view state_key) {
  return get_one("SELECT value FROM state_event WHERE room = ?1 AND type = ?2 AND state_key = ?3",
                 {cipher_->hash_key("room", room), cipher_->hash_key("type", type),
                  cipher_->hash_key("state_key", state_key)});
}

std::expected<std::vector<std::string>, Error> StateStore::state_events(std::string_view room,
                                                                        std::string_view type) {
  return get_all("SELECT value FROM state_event WHERE room = ?1 AND type = ?2",
                 {cipher_->hash_key("room", room), cipher_->hash_key("type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::stripped_state_event(
    std::string_view room, std::string_view type, std::string_view state_key) {
  return get_one(
      "SELECT value FROM stripped_state WHERE room = ?1 AND type = ?2 AND state_key = ?3",
      {cipher_->hash_key("room", room), cipher_->hash_key("type", type),
       cipher_->hash_key("state_key", state_key)});
}

std::expected<std::vector<std::string>, Error> StateStore::stripped_state_events(
    std::string_view room, std::string_view type) {
  return get_all("SELECT value FROM stripped_state WHERE room = ?1 AND type = ?2",
                 {cipher_->hash_key("room", room), cipher_->hash_key("type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::member(std::string_view room,
                                                                    std::string_view user) {
  return get_one("SELECT value FROM member WHERE room = ?1 AND user = ?2",
                 {cipher_->hash_key("room", room), cipher_->hash_key("user", user)});
}

std::expected<std::vector<std::string>, Error> StateStore::members(
    std::string_view room, const std::vector<std::string>& memberships) {
  if (memberships.empty()) {
    return get_all("SELECT value FROM member WHERE room = ?1", {cipher_->hash_key("room", room)});
  }
  std::vector<std::string> out;
  for (const auto& m : memberships) {
    auto part = get_all("SELECT value FROM member WHERE room = ?1 AND membership = ?2",
                        {cipher_->hash_key("room", room), cipher_->hash_key("membership", m)});
    if (!part) return std::unexpected(part.error());
    for (auto& v : *part) out.push_back(std::move(v));
  }
  return out;
}

std::expected<std::optional<std::string>, Error> StateStore::global_account_data(
    std::string_view type) {
  return get_one("SELECT value FROM global_account_data WHERE type = ?1",
                 {cipher_->hash_key("type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::room_account_data(
    std::string_view room, std::string_view type) {
  return get_one("SELECT value FROM room_account_data WHERE room = ?1 AND type = ?2",
                 {cipher_->hash_key("room", room), cipher_->hash_key("type", type)});
}

std::expected<std::optional<std::string>, Error> StateStore::receipt(const ReceiptKey& key) {
  return get_one(
      "SELECT value FROM receipt WHERE room = ?1 AND receipt_type = ?2 AND thread = ?3 AND "
      "user = ?4",
      {cipher_->hash_key("room", key.room_id), cipher_->hash_key("receipt_type", key.receipt_type),
       cipher_->hash_key("thread", key.thread), cipher_->hash_key("user", key.user_id)});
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
  const ValueCipher& c = *cipher_;
  auto tx = db.begin_immediate();
  if (!tx) return std::unexpected(store_error("begin state store write", tx.error()));
  auto body = [&]() -> std::expected<void, Error> {
    auto run = [&](std::string_view sql, auto&&... params) -> std::expected<void, Error> {
      return lift(db.execute(sql, params...), "write state store");
    };
    auto room = [&](std::string_view r) { return c.hash_key("room", r); };
    for (const auto& r : ch.removed_rooms) {
      for (std::string_view table : {"room_info", "state_event", "stripped_state", "member",
                                     "room_account_data", "receipt"}) {
        auto sql = fmt::format("DELETE FROM {} WHERE room = ?1", table);
        if (auto x = run(sql, room(r)); !x) return x;
      }
    }
    for (const auto& [id, info] : ch.room_infos) {
      if (auto x = run("INSERT OR REPLACE INTO room_info (room, value) VALUES (?1, ?2)", room(id),
                       c.seal(info));
          !x) {
        return x;
      }
    }
    for (const auto& [k, ev] : ch.state) {
      if (auto x = run("INSERT OR REPLACE INTO state_event (room, type, state_key, value) VALUES "
                       "(?1, ?2, ?3, ?4)",
                       room(k.room_id), c.hash_key("type", k.event_type),
                       c.hash_key("state_key", k.state_key), c.seal(ev));
          !x) {
        return x;
      }
      if (k.event_type == "m.room.member") {
        if (auto x = run("INSERT OR REPLACE INTO member (room, user, membership, value) VALUES "
                         "(?1, ?2, ?3, ?4)",
                         room(k.room_id), c.hash_key("user", k.state_key),
                         c.hash_key("membership", membership_of(ev)), c.seal(ev));
            !x) {
          return x;
        }
      }
    }
    for (const auto& r : ch.clear_stripped_state) {
      if (auto x = run("DELETE FROM stripped_state WHERE room = ?1", room(r)); !x) return x;
    }
    for (const auto& [k, ev] : ch.stripped_state) {
      if (auto x = run("INSERT OR REPLACE INTO stripped_state (room, type, state_key, value) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       room(k.room_id), c.hash_key("type", k.event_type),
                       c.hash_key("state_key", k.state_key), c.seal(ev));
          !x) {
        return x;
      }
    }
    for (const auto& [type, v] : ch.global_account_data) {
      if (auto x = run("INSERT OR REPLACE INTO global_account_data (type, value) VALUES (?1, ?2)",
                       c.hash_key("type", type), c.seal(v));
          !x) {
        return x;
      }
    }
    for (const auto& [k, v] : ch.room_account_data) {
      if (auto x = run("INSERT OR REPLACE INTO room_account_data (room, type, value) VALUES "
                       "(?1, ?2, ?3)",
                       room(k.first), c.hash_key("type", k.second), c.seal(v));
          !x) {
        return x;
      }
    }
    for (const auto& [k, v] : ch.receipts) {
      if (auto x = run("INSERT OR REPLACE INTO receipt (room, receipt_type, thread, user, value) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)",
                       room(k.room_id), c.hash_key("receipt_type", k.receipt_type),
                       c.hash_key("thread", k.thread), c.hash_key("user", k.user_id), c.seal(v));
          !x) {
        return x;
      }
    }
    // Last, in the same transaction: the token only stands once its response is stored.
    if (ch.sync_token) {
      if (auto x = run("INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)",
                       c.hash_key("kv", "sync_token"), c.seal(*ch.sync_token));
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
