/*
 * Keeps queued requests in a SQLite database, each as one JSON value, with attachment bytes in a
 * table of their own and both encrypted when the store has a cipher. Opening runs open_file() and
 * then prepare(), which settles the key, the tables and the schema version before a store object
 * exists. After that, a method takes mu_, gets the connection from db(), turns the ids into lookup
 * keys with key(), and passes contents through seal() or unseal(). insert() and remove() also
 * maintain a count of requests in kv, which read_back() compares with the rows it could read.
 */
#include "mxc/store/send_queue_store.hpp"

#include <fmt/format.h>

#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/damaged_store.hpp"
#include "store/cipher_secret.hpp"

namespace mxc::store {
namespace {

using Blob = std::vector<std::uint8_t>;

// Raising this number alone does not bring existing files up to date: prepare() writes it only
// into a file whose version is 0, and a file already at 1 keeps its 1.
constexpr int kSchemaVersion = 1;

// `seq` gives the queue order; a room's requests are found by the hashed room and transaction
// ids. Attachment bytes live apart so that reading the queue does not read every file.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB);
CREATE TABLE IF NOT EXISTS request (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, room BLOB NOT NULL, txn BLOB NOT NULL,
  value BLOB NOT NULL, UNIQUE (room, txn));
CREATE TABLE IF NOT EXISTS media (
  room BLOB NOT NULL, txn BLOB NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY (room, txn));
)sql";

Error store_error(std::string what, std::string cause) {
  return Error::wrap(ErrorKind::Store, std::move(what),
                     Error::make(ErrorKind::Store, std::move(cause)));
}
// SQLite failures go through sqlite_error() instead of being reduced to text as in the overload
// above, because open_recovering() asks is_damaged() about the error that open() returns.
Error store_error(std::string what, const base::sqlite::SqliteError& e) {
  return sqlite_error(std::move(what), e);
}

// Turns the error of a database call into a store error that says what was being done. For
// query_row the result has two layers: the outer one tells whether the query worked, the inner
// optional whether there was a row, which is why callers test both.
template <class T>
std::expected<T, Error> lift(std::expected<T, base::sqlite::SqliteError> r, std::string_view what) {
  if (!r) return std::unexpected(store_error(std::string(what), r.error()));
  // An expected of void holds no value to move out, so success is returned as an empty result.
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

std::expected<std::unique_ptr<base::sqlite::Database>, Error> open_file(
    const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  if (!db) return std::unexpected(store_error("open send queue store", db.error()));
  // FULL: a request the caller was told is queued must still be there after a power cut.
  if (auto r = db->exec("PRAGMA synchronous = FULL"); !r) {
    return std::unexpected(store_error("open send queue store", r.error()));
  }
  return std::make_unique<base::sqlite::Database>(std::move(*db));
}

// Brings an opened database to a usable state and returns its cipher, or an empty optional for a
// store kept in the clear. The order matters: version and key are checked before the tables are
// created, so a file that does not fit is turned away first.
std::expected<std::optional<StoreCipher>, Error> prepare(base::sqlite::Database& db,
                                                         const StoreSecret& secret) {
  auto version = lift(db.user_version(), "read send queue schema version");
  if (!version) return std::unexpected(version.error());
  if (*version > kSchemaVersion) {
    return std::unexpected(Error::make(
        ErrorKind::Store, fmt::format("send queue store schema {} is newer than this program's {}",
                                      *version, kSchemaVersion)));
  }
  // A new file has no kv table yet, and selecting from a missing table is an error, so the table
  // is looked up in sqlite_master before its cipher row is.
  auto has_cipher = lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE "
                                            "type = 'table' AND name = 'kv')"),
                         "inspect send queue store");
  if (!has_cipher) return std::unexpected(has_cipher.error());
  bool stored_cipher = false;
  if (*has_cipher && **has_cipher) {
    auto row = lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM kv WHERE key = 'cipher')"),
                    "inspect send queue store");
    if (!row) return std::unexpected(row.error());
    stored_cipher = *row && **row;
  }
  auto s = cipher_secret(secret);
  // Version 0 means that preparation never finished, so such a file may still be given a key. From
  // version 1 on, rows may already be stored in the clear, and a cipher added now could not
  // decrypt them.
  if (*version != 0 && s && !stored_cipher) {
    return std::unexpected(Error::make(
        ErrorKind::Store, "the send queue store is kept in the clear, not under a key"));
  }
  if (!s && stored_cipher) {
    return std::unexpected(
        Error::make(ErrorKind::Store, "the send queue store is encrypted and no key was given"));
  }
  std::optional<StoreCipher> cipher;
  if (s) {
    auto opened = open_store_cipher(db, *s);
    if (!opened)
      return std::unexpected(store_error("unlock send queue store", opened.error().message));
    cipher.emplace(std::move(*opened));
  }
  if (auto r = db.exec(kSchema); !r) {
    return std::unexpected(store_error("create send queue schema", r.error()));
  }
  // How many requests the file holds, kept beside them (older files get it now): a file damaged
  // later tells how many of its requests were lost.
  auto counted =
      lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM kv WHERE key = 'requests')"),
           "inspect send queue store");
  if (!counted) return std::unexpected(counted.error());
  if (!(*counted && **counted)) {
    if (auto r = db.exec("INSERT INTO kv (key, value) VALUES "
                         "('requests', (SELECT count(*) FROM request))");
        !r) {
      return std::unexpected(store_error("count send queue requests", r.error()));
    }
  }
  // Written last: if an earlier step fails, the file stays at version 0 and the next open goes
  // through the steps again, which the IF NOT EXISTS clauses and the check for the count row
  // allow.
  if (*version == 0) {
    if (auto r = db.set_user_version(kSchemaVersion); !r) {
      return std::unexpected(store_error("write send queue schema version", r.error()));
    }
  }
  return cipher;
}

}  // namespace

// Defined where Database and StoreCipher are complete types, which destroying the unique_ptr
// members requires.
SendQueueStore::~SendQueueStore() = default;

// Decodes no queued request, so success here does not show that the rows are readable;
// open_recovering() calls read_back() afterwards to find that out.
std::expected<std::unique_ptr<SendQueueStore>, Error> SendQueueStore::open(
    const std::filesystem::path& file, const StoreSecret& secret) {
  auto db = open_file(file);
  if (!db) return std::unexpected(db.error());
  auto cipher = prepare(**db, secret);
  if (!cipher) return std::unexpected(cipher.error());
  std::unique_ptr<SendQueueStore> s(new SendQueueStore());
  s->file_ = file;
  s->db_ = std::move(*db);
  if (*cipher) s->cipher_ = std::make_unique<StoreCipher>(std::move(**cipher));
  return s;
}

// Leaves file_ unset, which marks the store as having nothing to reopen from; pause() and db()
// depend on that.
std::expected<std::unique_ptr<SendQueueStore>, Error> SendQueueStore::open_in_memory() {
  auto db = base::sqlite::Database::open_in_memory();
  if (!db) return std::unexpected(store_error("open send queue store", db.error()));
  auto owned = std::make_unique<base::sqlite::Database>(std::move(*db));
  auto cipher = prepare(*owned, NoSecret{});
  if (!cipher) return std::unexpected(cipher.error());
  std::unique_ptr<SendQueueStore> s(new SendQueueStore());
  s->db_ = std::move(owned);
  return s;
}

// Closes the connection until the next call to db(). An in-memory store keeps its connection,
// since closing it would discard the data. cipher_ stays in place, so reopening needs no secret.
void SendQueueStore::pause() {
  std::lock_guard lock(mu_);
  if (file_) db_.reset();
}

// Called under mu_.
std::expected<base::sqlite::Database*, Error> SendQueueStore::db() {
  if (!db_) {
    // Only the file is opened again, without prepare(): open() has already created the tables and
    // set up the cipher. The pointer returned below is valid only while mu_ is held, as pause()
    // destroys the object behind it.
    auto db = open_file(*file_);
    if (!db) return std::unexpected(db.error());
    db_ = std::move(*db);
  }
  return db_.get();
}

// Rows are found by comparing these bytes for equality, so a given kind of id must be passed with
// the same label everywhere: "room" for room ids and "txn" for transaction ids. Changing a label
// would make the rows of encrypted stores unfindable.
Blob SendQueueStore::key(std::string_view table, std::string_view value) const {
  if (!cipher_) return Blob(value.begin(), value.end());
  auto hashed = cipher_->hash_key(table, value);
  return Blob(hashed.begin(), hashed.end());
}

std::expected<Blob, Error> SendQueueStore::seal(std::string_view value) const {
  if (!cipher_) return Blob(value.begin(), value.end());
  auto sealed = cipher_->encrypt_value(value);
  if (!sealed)
    return std::unexpected(store_error("encrypt send queue value", sealed.error().message));
  return std::move(*sealed);
}

std::expected<std::string, Error> SendQueueStore::unseal(const Blob& value) const {
  if (!cipher_) return std::string(value.begin(), value.end());
  auto opened = cipher_->decrypt_value(value);
  if (!opened)
    return std::unexpected(store_error("decrypt send queue value", opened.error().message));
  return std::string(opened->begin(), opened->end());
}

// Returns the requests in queue order, or an error as soon as one row cannot be decrypted or
// parsed. read_back() is the tolerant counterpart, which counts such rows and goes on.
std::expected<std::vector<QueuedRequest>, Error> SendQueueStore::load() {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  auto rows =
      lift((*d)->query_all<Blob>("SELECT value FROM request ORDER BY seq"), "read send queue");
  if (!rows) return std::unexpected(rows.error());
  std::vector<QueuedRequest> out;
  out.reserve(rows->size());
  for (const Blob& row : *rows) {
    auto text = unseal(row);
    if (!text) return std::unexpected(text.error());
    auto r = base::json::read<QueuedRequest>(*text);
    if (!r) return std::unexpected(store_error("read send queue request", r.error().message));
    out.push_back(std::move(*r));
  }
  return out;
}

// The limit belongs to the connection, so a reopening after pause() drops it. With a file of 12
// pages the cap becomes 12: a write that needs a 13th page fails, while one that fits into free
// space still succeeds.
std::expected<void, Error> SendQueueStore::simulate_full_disk(bool full) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  // A cap below the file's size is raised to its size; SQLite's own default lifts it.
  auto r = (*d)->exec(full ? "PRAGMA max_page_count = 1" : "PRAGMA max_page_count = 1073741823");
  return lift(std::move(r), "limit send queue store size");
}

// Appends a request at the end of the queue. A second request with the same room and transaction
// id breaks the UNIQUE constraint and yields an error; changing a queued request is the task of
// update().
std::expected<void, Error> SendQueueStore::insert(const QueuedRequest& request,
                                                  std::optional<std::string_view> media_bytes) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  // Encryption comes before the transaction, so a failure there leaves the database untouched.
  auto value = seal(base::json::to_json(request));
  if (!value) return std::unexpected(value.error());
  std::optional<Blob> bytes;
  if (media_bytes) {
    auto sealed = seal(*media_bytes);
    if (!sealed) return std::unexpected(sealed.error());
    bytes = std::move(*sealed);
  }
  Blob room = key("room", request.room_id);
  Blob txn = key("txn", request.transaction_id);
  auto written = (*d)->with_transaction([&]() -> std::expected<void, base::sqlite::SqliteError> {
    if (auto r = (*d)->execute("INSERT INTO request (room, txn, value) VALUES (?1, ?2, ?3)", room,
                               txn, *value);
        !r) {
      return r;
    }
    // The count has to change together with the rows. If it says 5 and a damaged file later yields
    // 3 requests, read_back() reports 2 as unreadable.
    if (auto r = (*d)->exec("UPDATE kv SET value = value + 1 WHERE key = 'requests'"); !r) {
      return r;
    }
    if (bytes) {
      return (*d)->execute("INSERT OR REPLACE INTO media (room, txn, bytes) VALUES (?1, ?2, ?3)",
                           room, txn, *bytes);
    }
    return {};
  });
  return lift(std::move(written), "write send queue request");
}

// Rewrites the value in place, so seq and with it the position in the queue stay the same. The
// result is false when no such request is queued, and then nothing is inserted or deleted.
std::expected<bool, Error> SendQueueStore::replace(const QueuedRequest& request, bool drop_media) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  auto value = seal(base::json::to_json(request));
  if (!value) return std::unexpected(value.error());
  Blob room = key("room", request.room_id);
  Blob txn = key("txn", request.transaction_id);
  auto written = (*d)->with_transaction([&]() -> std::expected<bool, base::sqlite::SqliteError> {
    if (auto r = (*d)->execute("UPDATE request SET value = ?3 WHERE room = ?1 AND txn = ?2", room,
                               txn, *value);
        !r) {
      return std::unexpected(r.error());
    }
    // changes() reports on the latest statement only, so it is read before the DELETE below can
    // overwrite it.
    bool found = (*d)->changes() > 0;
    if (found && drop_media) {
      if (auto r = (*d)->execute("DELETE FROM media WHERE room = ?1 AND txn = ?2", room, txn); !r) {
        return std::unexpected(r.error());
      }
    }
    return found;
  });
  return lift(std::move(written), "update send queue request");
}

std::expected<bool, Error> SendQueueStore::update(const QueuedRequest& request) {
  return replace(request, false);
}

// The request passed in should already carry its media source: recover() looks for stored bytes
// when the source is missing, and counts the request as lost if there are none.
std::expected<bool, Error> SendQueueStore::finish_upload(const QueuedRequest& request) {
  return replace(request, true);
}

std::expected<bool, Error> SendQueueStore::remove(std::string_view room_id,
                                                  std::string_view transaction_id) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  Blob room = key("room", room_id);
  Blob txn = key("txn", transaction_id);
  auto removed = (*d)->with_transaction([&]() -> std::expected<bool, base::sqlite::SqliteError> {
    if (auto r = (*d)->execute("DELETE FROM request WHERE room = ?1 AND txn = ?2", room, txn); !r) {
      return std::unexpected(r.error());
    }
    bool found = (*d)->changes() > 0;
    // Removing an id that is not queued must not lower the count, or it would drift below the
    // number of rows.
    if (found) {
      if (auto r = (*d)->exec("UPDATE kv SET value = value - 1 WHERE key = 'requests'"); !r) {
        return std::unexpected(r.error());
      }
    }
    // Runs even if no request was found, so that no attachment bytes stay behind for these ids.
    if (auto r = (*d)->execute("DELETE FROM media WHERE room = ?1 AND txn = ?2", room, txn); !r) {
      return std::unexpected(r.error());
    }
    return found;
  });
  return lift(std::move(removed), "remove send queue request");
}

// An empty optional means that no bytes are stored for the request, while an error means that they
// could not be read or decrypted.
std::expected<std::optional<std::string>, Error> SendQueueStore::media_bytes(
    std::string_view room_id, std::string_view transaction_id) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  auto row = lift((*d)->query_row<Blob>("SELECT bytes FROM media WHERE room = ?1 AND txn = ?2",
                                        key("room", room_id), key("txn", transaction_id)),
                  "read send queue attachment");
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>{};
  auto text = unseal(**row);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>{std::move(*text)};
}

}  // namespace mxc::store
