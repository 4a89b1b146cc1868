#include "mxc/store/crypto_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <span>
#include <thread>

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

// The parts' writes, in order, in one transaction. Behind state store writes held back by a
// full disk (a sync response's, with its crypto items) they wait their turn: written now, they
// would be overwritten with those older items once there is room.
std::expected<void, Error> commit(StateStore& state,
                                  std::initializer_list<const crypto::StoreChanges*> parts) {
  auto merged = std::make_shared<crypto::StoreChanges>();
  for (const crypto::StoreChanges* part : parts) {
    for (const auto& [key, value] : part->items) merged->items.insert_or_assign(key, value);
  }
  StateChanges changes;
  changes.also = [merged](base::sqlite::Database& db, StoreCipherSession* session) {
    return write(db, session, *merged);
  };
  return state.save_in_order(std::move(changes));
}

bool replay_records_only(const crypto::StoreChanges& changes) {
  return std::all_of(changes.items.begin(), changes.items.end(), [](const auto& item) {
    return item.first.first == crypto::kReplayRecordKind && item.second.has_value();
  });
}

// Puts records that were not stored back among the waiting ones; a record handed over since
// (the same index recorded again) is the newer and stays.
void put_back(crypto::StoreChanges& waiting, crypto::StoreChanges&& unstored) {
  for (auto& [key, value] : unstored.items) waiting.items.try_emplace(key, std::move(value));
}

}  // namespace

struct CryptoStore::Records {
  explicit Records(std::shared_ptr<StateStore> s) : state(std::move(s)) {}
  ~Records() {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    cv.notify_all();
    if (thread.joinable()) thread.join();
  }

  // The thread: writes whatever waits, all of it in one transaction, until told to stop (and
  // then what still waits, once).
  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stop || (!waiting.empty() && !failed); });
      if (waiting.empty()) return;
      crypto::StoreChanges batch = std::exchange(waiting, {});
      writing = true;
      lock.unlock();
      auto written = commit(*state, {&batch});
      lock.lock();
      writing = false;
      if (!written) {
        // Kept for the next save, which writes them itself and reports what goes wrong.
        failed = true;
        put_back(waiting, std::move(batch));
      }
      cv.notify_all();
      if (stop && failed) return;
    }
  }

  std::shared_ptr<StateStore> state;
  std::mutex mu;
  std::condition_variable cv;
  // Replay records handed over and not yet being written.
  crypto::StoreChanges waiting;
  // The thread is writing what it took from `waiting`.
  bool writing = false;
  // The thread's last write failed; its records wait again, for a save to write.
  bool failed = false;
  bool stop = false;
  // Started with the first records handed over.
  std::thread thread;
};

CryptoStore::CryptoStore(std::shared_ptr<StateStore> state)
    : state_(std::move(state)), records_(std::make_unique<Records>(state_)) {}
CryptoStore::~CryptoStore() = default;
CryptoStore::CryptoStore(CryptoStore&&) noexcept = default;

std::expected<std::vector<crypto::StoredItem>, Error> CryptoStore::load_all() {
  // A store that takes no writes (a full disk) is still read: the machine is loaded again from
  // it after a failed save, and the records that could not be written are given with the rest.
  (void)flush();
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
  std::lock_guard lock(records_->mu);
  for (const auto& [key, value] : records_->waiting.items) {
    if (value) out.push_back({key.first, key.second, *value});
  }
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
  Records& r = *records_;
  crypto::StoreChanges waiting;
  {
    std::unique_lock lock(r.mu);
    if (replay_records_only(changes) && !r.failed &&
        r.waiting.items.size() + changes.items.size() <= kMaxWaitingRecords) {
      for (const auto& [key, value] : changes.items) r.waiting.items[key] = value;
      if (!r.thread.joinable()) r.thread = std::thread([&r] { r.run(); });
      r.cv.notify_all();
      return {};
    }
    // Written here, with whatever waits, once the thread's write under way is done: when this
    // save returns, every record handed over before it is stored.
    r.cv.wait(lock, [&] { return !r.writing; });
    waiting = std::exchange(r.waiting, {});
  }
  auto written = commit(*state_, {&waiting, &changes});
  std::lock_guard lock(r.mu);
  if (written) {
    r.failed = false;
  } else {
    put_back(r.waiting, std::move(waiting));
  }
  if (!r.waiting.empty()) r.cv.notify_all();
  return written;
}

std::expected<void, Error> CryptoStore::flush() {
  Records& r = *records_;
  crypto::StoreChanges waiting;
  {
    std::unique_lock lock(r.mu);
    r.cv.wait(lock, [&] { return !r.writing && (r.waiting.empty() || r.failed); });
    if (r.waiting.empty()) return {};
    // What a failed write of the thread left.
    waiting = std::exchange(r.waiting, {});
  }
  auto written = commit(*state_, {&waiting});
  std::lock_guard lock(r.mu);
  if (written) {
    r.failed = false;
  } else {
    put_back(r.waiting, std::move(waiting));
  }
  return written;
}

ConnectionAccess CryptoStore::writer(crypto::StoreChanges changes) {
  return [changes = std::move(changes)](base::sqlite::Database& db, StoreCipherSession* session) {
    return write(db, session, changes);
  };
}

}  // namespace mxc::store
