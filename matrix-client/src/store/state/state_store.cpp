#include "mxc/store/state_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/log/log.hpp"
#include "base/runtime/futex.hpp"
#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/damaged_store.hpp"
#include "mxc/store/wal_checkpointer.hpp"
#include "store/cipher_secret.hpp"

namespace mxc::store {
namespace {

using Blob = std::vector<std::uint8_t>;

constexpr std::string_view kLog = "mxc::store::state";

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
  return sqlite_error(std::move(what), e);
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

// Lookup keys as stored: hashed under the cipher, as they are without one. A response speaks
// of the same room ids, event types and memberships many times over: within one write each
// (table, key) is hashed once, and a key asked for again right after (a room's rows come one
// after another) is not even looked up.
class KeyHasher {
 public:
  explicit KeyHasher(StoreCipherSession* session) : session_(session) {}

  // The bytes to bind: valid as long as the hasher (the memo's nodes stay in place), or for a
  // store in the clear as long as `key`.
  base::sqlite::BlobView operator()(std::string_view table, std::string_view key) {
    if (!session_) {
      return {std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size())};
    }
    Memo& memo = memo_for(table);
    if (memo.last != nullptr && memo.last_key == key) return {std::span(*memo.last)};
    auto it = memo.hashes.find(key);
    if (it == memo.hashes.end()) {
      it = memo.hashes.emplace(std::string(key), session_->hash_key(table, key)).first;
    }
    memo.last_key = it->first;
    memo.last = &it->second;
    return {std::span<const std::uint8_t>(it->second)};
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Memo {
    std::unordered_map<std::string, std::array<std::uint8_t, 32>, Hash, std::equal_to<>> hashes;
    // The key hashed or found last, in its node (which stays in place).
    std::string_view last_key;
    const std::array<std::uint8_t, 32>* last = nullptr;
  };

  Memo& memo_for(std::string_view table) {
    // The tables are named by literals: the same name is mostly the same bytes.
    for (auto& [name, memo] : memos_) {
      if (name.data() == table.data() && name.size() == table.size()) return memo;
    }
    for (auto& [name, memo] : memos_) {
      if (name == table) return memo;
    }
    return memos_.emplace_back(table, Memo{}).second;
  }

  StoreCipherSession* session_;
  // One memo per table, found by a short linear search (the tables are few). A deque keeps the
  // memos in place as more tables come.
  std::deque<std::pair<std::string_view, Memo>> memos_;
};

// A row to write with its lookup keys as stored. Stored keys are hashes, in an order that
// has nothing to do with the response's: rows written in the order of their keys fill the
// indexes' pages one after the other, where rows in the response's order would split pages all
// over the file and write each of them many times.
template <std::size_t N>
struct KeyedRow {
  std::array<base::sqlite::BlobView, N> keys;
  const std::string* value = nullptr;

  // The order SQLite keeps blobs in: bytes compared as unsigned, a prefix first; keys from
  // `first` on.
  static std::strong_ordering compare(const KeyedRow& a, const KeyedRow& b, std::size_t first) {
    for (std::size_t i = first; i < N; ++i) {
      if (auto c = compare_key(a.keys[i], b.keys[i]); c != 0) return c;
    }
    return std::strong_ordering::equal;
  }
  static std::strong_ordering compare_key(base::sqlite::BlobView a, base::sqlite::BlobView b) {
    auto x = a.bytes, y = b.bytes;
    if (x.data() == y.data() && x.size() == y.size()) return std::strong_ordering::equal;
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
  }
  friend bool operator<(const KeyedRow& a, const KeyedRow& b) { return compare(a, b, 0) < 0; }
};

// Puts rows in the order of their keys. The batch's maps hold a room's rows one after another,
// so the rows come in runs of one first key: the runs are sorted by that key and each run's rows
// by the others, which is the same order as sorting all the rows with far fewer comparisons.
// Rows whose first key comes in more than one run are sorted all together.
template <std::size_t N>
void sort_rows(std::vector<KeyedRow<N>>& rows) {
  struct Run {
    std::size_t begin, end;
  };
  std::vector<Run> runs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (runs.empty() ||
        KeyedRow<N>::compare_key(rows[runs.back().begin].keys[0], rows[i].keys[0]) != 0) {
      runs.push_back({i, i + 1});
    } else {
      runs.back().end = i + 1;
    }
  }
  auto first_key = [&](const Run& r) { return rows[r.begin].keys[0]; };
  std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    return KeyedRow<N>::compare_key(first_key(a), first_key(b)) < 0;
  });
  for (std::size_t k = 1; k < runs.size(); ++k) {
    if (KeyedRow<N>::compare_key(first_key(runs[k - 1]), first_key(runs[k])) == 0) {
      std::sort(rows.begin(), rows.end());
      return;
    }
  }
  std::vector<KeyedRow<N>> sorted;
  sorted.reserve(rows.size());
  for (const Run& r : runs) {
    const auto from =
        sorted.insert(sorted.end(), rows.begin() + static_cast<std::ptrdiff_t>(r.begin),
                      rows.begin() + static_cast<std::ptrdiff_t>(r.end));
    std::sort(from, sorted.end(), [](const KeyedRow<N>& a, const KeyedRow<N>& b) {
      return KeyedRow<N>::compare(a, b, 1) < 0;
    });
  }
  rows = std::move(sorted);
}

Error cipher_error(std::string what, const CipherError& e) {
  return Error::wrap(ErrorKind::Store, std::move(what), Error::make(ErrorKind::Store, e.message));
}

// Values as stored: sealed under the cipher into `buf`, as they are without one.
std::expected<base::sqlite::BlobView, Error> seal(StoreCipherSession* session,
                                                  std::string_view value, Blob& buf) {
  if (!session) {
    return base::sqlite::BlobView{
        std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size())};
  }
  buf.clear();
  if (auto sealed = session->encrypt_value(value, buf); !sealed) {
    return std::unexpected(cipher_error("encrypt state store value", sealed.error()));
  }
  return base::sqlite::BlobView{std::span<const std::uint8_t>(buf)};
}

std::expected<std::string, Error> unseal(StoreCipherSession* session,
                                         std::span<const std::uint8_t> v) {
  if (!session) return std::string(v.begin(), v.end());
  std::string out;
  if (auto opened = session->decrypt_value(base::crypto::ByteView(v.data(), v.size()), out);
      !opened) {
    return std::unexpected(cipher_error("decrypt state store value", opened.error()));
  }
  return out;
}

std::expected<std::unique_ptr<base::sqlite::Database>, Error> open_file(
    const std::filesystem::path& file) {
  auto db = base::sqlite::Database::open(file);
  if (!db) return std::unexpected(store_error("open state store", db.error()));
  // In WAL mode NORMAL syncs at checkpoints, not at every commit: a committed write survives a
  // crash of the program, and a power cut can only take back the latest writes whole, each with
  // the sync token it was stored with, so that the next sync starts from the older token.
  if (auto r = db->exec("PRAGMA synchronous = NORMAL"); !r) {
    return std::unexpected(store_error("open state store", r.error()));
  }
  // A write of several rows to a statement keeps a statement journal (the statement could fail
  // part way); its few pages stay in memory instead of going to a temporary file, some 12,000
  // writes to it for a first sync of 500 rooms.
  if (auto r = db->exec("PRAGMA temp_store = MEMORY"); !r) {
    return std::unexpected(store_error("open state store", r.error()));
  }
  return std::make_unique<base::sqlite::Database>(std::move(*db));
}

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

enum class StateStore::Sql : int {
  kGetKv,
  kGetRoomInfos,
  kGetStateEvent,
  kGetStateEvents,
  kGetStrippedEvent,
  kGetStrippedEvents,
  kGetMember,
  kGetMembers,
  kGetMembersByMembership,
  kGetGlobalAccountData,
  kGetRoomAccountData,
  kGetReceipt,
  kDeleteRoomInfo,
  kDeleteStateEvents,
  kDeleteStripped,
  kDeleteMembers,
  kDeleteRoomAccountData,
  kDeleteReceipts,
  kPutRoomInfo,
  kPutStateEvent,
  kPutMember,
  kPutStripped,
  kPutGlobalAccountData,
  kPutRoomAccountData,
  kPutReceipt,
  kPutKv,
  kCount,
};

namespace {

constexpr std::array<std::string_view, 26> kSql = {
    "SELECT value FROM kv WHERE key = ?1",
    "SELECT value FROM room_info",
    "SELECT value FROM state_event WHERE room = ?1 AND type = ?2 AND state_key = ?3",
    "SELECT value FROM state_event WHERE room = ?1 AND type = ?2",
    "SELECT value FROM stripped_state WHERE room = ?1 AND type = ?2 AND state_key = ?3",
    "SELECT value FROM stripped_state WHERE room = ?1 AND type = ?2",
    "SELECT value FROM member WHERE room = ?1 AND user = ?2",
    "SELECT value FROM member WHERE room = ?1",
    "SELECT value FROM member WHERE room = ?1 AND membership = ?2",
    "SELECT value FROM global_account_data WHERE type = ?1",
    "SELECT value FROM room_account_data WHERE room = ?1 AND type = ?2",
    "SELECT value FROM receipt WHERE room = ?1 AND receipt_type = ?2 AND thread = ?3 AND "
    "user = ?4",
    "DELETE FROM room_info WHERE room = ?1",
    "DELETE FROM state_event WHERE room = ?1",
    "DELETE FROM stripped_state WHERE room = ?1",
    "DELETE FROM member WHERE room = ?1",
    "DELETE FROM room_account_data WHERE room = ?1",
    "DELETE FROM receipt WHERE room = ?1",
    "INSERT OR REPLACE INTO room_info (room, value) VALUES (?1, ?2)",
    "INSERT OR REPLACE INTO state_event (room, type, state_key, value) VALUES (?1, ?2, ?3, ?4)",
    "INSERT OR REPLACE INTO member (room, user, membership, value) VALUES (?1, ?2, ?3, ?4)",
    "INSERT OR REPLACE INTO stripped_state (room, type, state_key, value) VALUES (?1, ?2, ?3, ?4)",
    "INSERT OR REPLACE INTO global_account_data (type, value) VALUES (?1, ?2)",
    "INSERT OR REPLACE INTO room_account_data (room, type, value) VALUES (?1, ?2, ?3)",
    "INSERT OR REPLACE INTO receipt (room, receipt_type, thread, user, value) VALUES (?1, ?2, "
    "?3, ?4, ?5)",
    "INSERT OR REPLACE INTO kv (key, value) VALUES (?1, ?2)",
};

// The statements of a batch that bind no value (deletes).
constexpr std::size_t kNoValue = std::numeric_limits<std::size_t>::max();
// Consecutive puts of one table are written this many rows to a statement. SQLite's work per
// statement (starting it, opening its cursors, ending it) is about a third of a one-row insert,
// and a statement of several rows keeps a statement journal: a copy of each page it changes that
// was there before it, mostly the same few pages at the ends of the tables' trees whatever the
// number of rows. For a first sync of 500 rooms, 64 rows took 12% fewer instructions in the
// write than 16; 128 and 256 took more again (larger statements touch more pages).
constexpr std::size_t kRowsPerStatement = 64;

// A put's SQL ("INSERT ... VALUES (?1, ..., ?N)") as the insert of kRowsPerStatement rows,
// their parameters numbered on: row r binds ?(r*N+1) to ?(r*N+N).
std::string many_rows_sql(std::string_view one_row) {
  const std::size_t values = one_row.find("VALUES (");
  const std::size_t columns = static_cast<std::size_t>(
      std::count(one_row.begin() + static_cast<std::ptrdiff_t>(values), one_row.end(), '?'));
  std::string sql(one_row.substr(0, values + 7));
  for (std::size_t r = 0; r < kRowsPerStatement; ++r) {
    sql += r == 0 ? "(" : ", (";
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0) sql += ", ";
      sql += "?" + std::to_string(r * columns + c + 1);
    }
    sql += ")";
  }
  return sql;
}
// From this many values in a batch, they are sealed on a thread of their own (see Sealer);
// fewer are sealed as their statements run, cheaper than starting a thread.
constexpr std::size_t kValuesSealedAside = 512;

// Seals the values of a large batch on a thread of its own, with a cipher session of its own,
// in the order the statements bind them, so that the statements (the larger part of a write)
// seldom wait for the cipher. The sealed values lie one after another in blocks of about
// kBlockBytes, laid out up front (a sealed value's size is known), so that a value handed out
// stays in place; the statements free each block once two past it (a statement of several rows
// may bind values of two blocks), and the sealer stays at most kBlocksAhead blocks ahead of
// them, so that a large batch holds only a few blocks at a time.
class Sealer {
 public:
  // `values` must outlive the sealer.
  Sealer(StoreCipherSession& session, std::span<const std::string_view> values)
      : session_(session), values_(values), block_of_(values.size()), offset_(values.size()) {
    std::vector<std::size_t> sizes;
    std::size_t used = kBlockBytes;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const std::size_t n = values_[i].size() + kSealedOverhead;
      if (sizes.empty() || used + n > std::max(kBlockBytes, sizes.back())) {
        sizes.push_back(0);
        used = 0;
      }
      block_of_[i] = sizes.size() - 1;
      offset_[i] = used;
      used += n;
      sizes.back() = std::max(sizes.back(), used);
    }
    block_sizes_ = std::move(sizes);
    blocks_.resize(block_sizes_.size());
    bases_.assign(block_sizes_.size(), nullptr);
  }
  ~Sealer() {
    stop_.store(true, std::memory_order_relaxed);
    publish(past_, past_changes_, kFailed);
    if (thread_.joinable()) thread_.join();
  }
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  // False when no thread could be had (the caller seals the values itself).
  bool start() {
    try {
      thread_ = std::thread([this] {
        // What the sealing throws is thrown again to the statements (see get), not here,
        // where it would end the process.
        try {
          run();
        } catch (...) {
          thrown_ = std::current_exception();
          publish(ready_, ready_changes_, kFailed);
        }
      });
    } catch (...) {
      // No thread (std::system_error), or no memory for its state.
      return false;
    }
    return true;
  }

  // The block value `i` lies in.
  std::size_t block_of(std::size_t i) const { return block_of_[i]; }

  // Value `i` sealed, once it is; valid until a value of a block two later is asked for. Values
  // are asked for in order.
  std::expected<base::sqlite::BlobView, Error> get(std::size_t i) {
    const std::size_t block = block_of_[i];
    if (block != current_) {
      for (; freed_ + 1 < block; ++freed_) blocks_[freed_] = Blob{};
      current_ = block;
      publish(past_, past_changes_, block);
    }
    for (;;) {
      const std::uint32_t seen = ready_changes_.load(std::memory_order_acquire);
      std::size_t ready = ready_.load(std::memory_order_acquire);
      if (ready == kFailed) {
        if (thrown_) std::rethrow_exception(thrown_);
        return std::unexpected(cipher_error("encrypt state store value", error_));
      }
      if (ready > i) break;
      ready_changes_.wait(seen, std::memory_order_acquire);
    }
    return base::sqlite::BlobView{std::span<const std::uint8_t>(
        bases_[block] + offset_[i], values_[i].size() + kSealedOverhead)};
  }

 private:
  // The version byte, the nonce and the tag around a sealed value.
  static constexpr std::size_t kSealedOverhead = 1 + 12 + 16;
  static constexpr std::size_t kFailed = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kBlockBytes = 1 << 20;
  static constexpr std::size_t kBlocksAhead = 2;
  // The statements are told of sealed values in steps of this many (or at a block's end).
  static constexpr std::size_t kStep = 64;

  void fail(CipherError e) {
    error_ = std::move(e);
    publish(ready_, ready_changes_, kFailed);
  }

  // Stores `value` and wakes the other side if it waits for a change.
  static void publish(std::atomic<std::size_t>& at, base::WaitWord& changes, std::size_t value) {
    at.store(value, std::memory_order_release);
    changes.fetch_add(1, std::memory_order_release);
    changes.notify_all();
  }

  void run() {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      const std::size_t block = block_of_[i];
      if (i == 0 || block != block_of_[i - 1]) {
        // A new block: no further ahead of the statements than kBlocksAhead.
        for (;;) {
          const std::uint32_t seen = past_changes_.load(std::memory_order_acquire);
          std::size_t past = past_.load(std::memory_order_acquire);
          if (past == kFailed || stop_.load(std::memory_order_relaxed)) return;
          if (block <= past + kBlocksAhead) break;
          past_changes_.wait(seen, std::memory_order_acquire);
        }
        blocks_[block].reserve(block_sizes_[block]);
        bases_[block] = blocks_[block].data();
      }
      if (stop_.load(std::memory_order_relaxed)) return;
      std::string_view v = values_[i];
      Blob& out = blocks_[block];
      // Never past the layout: the block must not move under the values handed out.
      if (out.capacity() - out.size() < v.size() + kSealedOverhead) {
        return fail(CipherError{"a sealed value does not fit the place laid out for it"});
      }
      if (auto sealed = session_.encrypt_value(
              base::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(v.data()), v.size()),
              out);
          !sealed) {
        return fail(sealed.error());
      }
      if (out.size() != offset_[i] + v.size() + kSealedOverhead) {
        return fail(CipherError{"a sealed value is not of the size laid out for it"});
      }
      if ((i + 1) % kStep == 0 || i + 1 == values_.size() || block_of_[i + 1] != block) {
        publish(ready_, ready_changes_, i + 1);
      }
    }
  }

  StoreCipherSession& session_;
  std::span<const std::string_view> values_;
  // The layout: each value's block and place in it, each block's size.
  std::vector<std::size_t> block_of_, offset_, block_sizes_;
  // A block is filled by the sealing thread and freed by the statements once they are past it;
  // `bases_` is where each block's bytes lie, written before the block's first value is ready.
  std::vector<Blob> blocks_;
  std::vector<const std::uint8_t*> bases_;
  CipherError error_;
  std::exception_ptr thrown_;  // what the sealing threw, if it threw
  // How many values are sealed (kFailed once sealing failed).
  std::atomic<std::size_t> ready_{0};
  // The block the statements are at (kFailed once the sealer is going); theirs alone:
  // `current_`.
  std::atomic<std::size_t> past_{0};
  // Counts the changes of `ready_` and `past_`, for the other side to sleep on until the next
  // one (a waiter reads the count before the value, so a change made in between wakes it).
  base::WaitWord ready_changes_{0};
  base::WaitWord past_changes_{0};
  std::size_t current_ = 0;
  // The blocks before this one are freed.
  std::size_t freed_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: joined before the rest goes
};

// From this many state events in a batch of an encrypted store, the lookup keys of its state
// rows and of its member rows are hashed and put in order on two threads of their own while
// this one makes the other rows: hashing them took about a sixth of a first sync's write.
constexpr std::size_t kStateRowsHashedAside = 2048;

// Runs a task on a thread of its own, or right here when no thread can be had. wait() (or the
// destructor, on a path that leaves early) joins the thread; wait() throws again what the task
// threw.
class Aside {
 public:
  explicit Aside(std::function<void()> task) : task_(std::move(task)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      // No thread (std::system_error), or no memory for its state.
      run();
    }
  }
  ~Aside() {
    if (thread_.joinable()) thread_.join();
  }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;

  void wait() {
    if (thread_.joinable()) thread_.join();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }

 private:
  void run() {
    try {
      task_();
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  std::function<void()> task_;
  std::exception_ptr thrown_;
  std::thread thread_;  // last: joined before the rest goes
};

// Resets a cached statement when it goes out of scope, also on an error path, so that no
// statement is left half-run (holding a read or write lock) for the next user or a rollback.
// A statement whose bytes were borrowed has its bindings cleared too: the buffers go away.
class ResetOnExit {
 public:
  explicit ResetOnExit(base::sqlite::Statement& s, bool clear = false) : s_(s), clear_(clear) {}
  ~ResetOnExit() {
    s_.reset();
    if (clear_) s_.clear_bindings();
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  base::sqlite::Statement& s_;
  bool clear_;
};

}  // namespace

struct StateStore::Statements {
  std::array<std::optional<base::sqlite::Statement>, static_cast<std::size_t>(Sql::kCount)> cache;
  // The puts' forms that write kRowsPerStatement rows.
  std::array<std::optional<base::sqlite::Statement>, static_cast<std::size_t>(Sql::kCount)> many;
};

bool StateChanges::empty() const {
  return !also && !sync_token && room_infos.empty() && state.empty() &&
         clear_stripped_state.empty() && stripped_state.empty() && global_account_data.empty() &&
         room_account_data.empty() && receipts.empty() && removed_rooms.empty();
}

struct StateStore::Writer {
  std::mutex mu;
  // The thread sleeps on `work` until a batch comes or the store goes; callers sleep on
  // `written` until the batches handed over before them are written (or dropped).
  std::condition_variable work, written;
  std::deque<StateChanges> queue;
  // Batches handed over, and of those the ones written or dropped, since the store was opened.
  std::uint64_t handed = 0, settled = 0;
  bool stopping = false;
  std::optional<Error> failure;
  // Once a batch failed: it and the batches handed over behind it, in their order, kept to be
  // written again (the client holds their state and their crypto changes already; it sends the
  // server none of their tokens until they are written, and after a crash syncs them again).
  std::deque<StateChanges> held;
  std::function<void(const Error&)> on_failure;
  // Held by whoever writes the held-back batches again.
  std::mutex again_mu;
  std::thread thread;
};

StateStore::StateStore()
    : statements_(std::make_unique<Statements>()), writer_(std::make_unique<Writer>()) {}

StateStore::~StateStore() {
  // The batches handed over are written before the connection goes.
  {
    std::lock_guard lock(writer_->mu);
    writer_->stopping = true;
  }
  writer_->work.notify_all();
  if (writer_->thread.joinable()) writer_->thread.join();
  // Batches held back by a failure get a last try: the client's tokens stood for them.
  if (auto held = write_held(); !held) {
    base::log::warn(kLog,
                    "state store writes held back by a failure could not be written before "
                    "closing; the next start syncs again from the stored token: " +
                        held.error().full_message());
  }
  std::lock_guard lock(mu_);
  close_connection();
}

void StateStore::wait_written() {
  std::unique_lock lock(writer_->mu);
  const std::uint64_t before = writer_->handed;
  writer_->written.wait(lock, [&] { return writer_->settled >= before; });
}

void StateStore::write_handed_over() {
  Writer& w = *writer_;
  std::unique_lock lock(w.mu);
  for (;;) {
    w.work.wait(lock, [&] { return w.stopping || !w.queue.empty(); });
    if (w.queue.empty()) return;  // going, and every batch is written
    StateChanges batch = std::move(w.queue.front());
    w.queue.pop_front();
    lock.unlock();
    std::expected<void, Error> r;
    try {
      r = write(batch);
    } catch (const std::exception& e) {
      r = std::unexpected(
          Error::make(ErrorKind::Store, std::string("state store write failed: ") + e.what()));
    } catch (...) {
      r = std::unexpected(Error::make(ErrorKind::Store, "state store write failed"));
    }
    std::function<void(const Error&)> report;
    std::size_t behind = 0;
    lock.lock();
    if (!r) {
      // The batches after it would store sync tokens ahead of the data the store holds: they
      // wait behind it, to be written once it is (see write_held()).
      behind = w.queue.size();
      w.held.push_back(std::move(batch));
      std::move(w.queue.begin(), w.queue.end(), std::back_inserter(w.held));
      w.queue.clear();
      w.failure = r.error();
      report = w.on_failure;
    }
    if (report) {
      lock.unlock();
      Error e = r.error();
      if (behind > 0) {
        e = Error::wrap(ErrorKind::Store,
                        fmt::format("{} later state store writes wait behind it", behind),
                        std::move(e));
      }
      report(e);
      lock.lock();
    }
    w.settled += 1 + behind;
    w.written.notify_all();
    if (r) {
      // Freed here, off the path of whoever handed it over, and of whoever waits for it.
      lock.unlock();
      { StateChanges gone = std::move(batch); }
      lock.lock();
    }
  }
}

std::expected<void, Error> StateStore::write_held() {
  Writer& w = *writer_;
  // One caller at a time writes them; a second finds them written, or fails as the first did.
  std::lock_guard again(w.again_mu);
  return write_held_locked();
}

std::expected<void, Error> StateStore::write_held_locked() {
  Writer& w = *writer_;
  std::deque<StateChanges> held;
  {
    std::lock_guard lock(w.mu);
    if (!w.failure) return {};
    held = std::move(w.held);
    w.held.clear();
  }
  while (!held.empty()) {
    std::expected<void, Error> r;
    try {
      r = write(held.front());
    } catch (const std::exception& e) {
      r = std::unexpected(
          Error::make(ErrorKind::Store, std::string("state store write failed: ") + e.what()));
    } catch (...) {
      r = std::unexpected(Error::make(ErrorKind::Store, "state store write failed"));
    }
    if (!r) {
      // Still no room (or still failing): they wait on, in their order, and nothing is taken
      // behind them.
      std::lock_guard lock(w.mu);
      w.held = std::move(held);
      w.failure = r.error();
      return r;
    }
    held.pop_front();
  }
  std::lock_guard lock(w.mu);
  w.failure.reset();
  return {};
}

std::expected<void, Error> StateStore::save_in_order(StateChanges changes) {
  wait_written();
  Writer& w = *writer_;
  std::lock_guard again(w.again_mu);
  if (auto held = write_held_locked(); !held) {
    std::lock_guard lock(w.mu);
    w.held.push_back(std::move(changes));
    return {};
  }
  return write(changes);
}

std::expected<void, Error> StateStore::save_later(StateChanges changes) {
  Writer& w = *writer_;
  {
    std::unique_lock lock(w.mu);
    if (w.failure) return std::unexpected(*w.failure);
    if (!w.thread.joinable()) {
      try {
        w.thread = std::thread([this] { write_handed_over(); });
      } catch (...) {
        // No thread to be had: the batch is written here, as save() writes it.
        lock.unlock();
        return save(changes);
      }
    }
    w.queue.push_back(std::move(changes));
    ++w.handed;
  }
  w.work.notify_one();
  return {};
}

std::expected<void, Error> StateStore::flush() {
  wait_written();
  return write_held();
}

bool StateStore::writes_pending() const {
  std::lock_guard lock(writer_->mu);
  return writer_->handed != writer_->settled || writer_->failure.has_value();
}

void StateStore::set_write_failure_handler(std::function<void(const Error&)> handler) {
  std::lock_guard lock(writer_->mu);
  writer_->on_failure = std::move(handler);
}

std::expected<std::unique_ptr<StateStore>, Error> StateStore::open(
    const std::filesystem::path& file, StoreSecret secret) {
  auto db = open_file(file);
  if (!db) return std::unexpected(db.error());
  auto cipher = prepare(**db, secret);
  if (!cipher) return std::unexpected(cipher.error());
  std::unique_ptr<StateStore> s(new StateStore());
  s->file_ = file;
  s->db_ = std::move(*db);
  s->checkpointer_ = std::make_unique<WalCheckpointer>(file);
  s->checkpointer_->attach(*s->db_);
  if (*cipher) {
    s->cipher_ = std::make_unique<StoreCipher>(std::move(**cipher));
    auto session = StoreCipherSession::create(*s->cipher_);
    if (!session) return std::unexpected(cipher_error("unlock state store", session.error()));
    s->session_ = std::move(*session);
  }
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
  return s;
}

void StateStore::pause() {
  wait_written();
  std::lock_guard lock(mu_);
  if (file_) close_connection();
}

bool StateStore::is_paused() const {
  std::lock_guard lock(mu_);
  return db_ == nullptr;
}

// Called under mu_. The statements go first: the file is released once the last is finalised.
void StateStore::close_connection() {
  if (checkpointer_) checkpointer_->quiesce();
  for (auto& s : statements_->cache) s.reset();
  for (auto& s : statements_->many) s.reset();
  db_.reset();
}

// Called under mu_.
std::expected<base::sqlite::Database*, Error> StateStore::db() {
  if (!db_) {
    auto db = open_file(*file_);
    if (!db) return std::unexpected(db.error());
    db_ = std::move(*db);
    if (checkpointer_) checkpointer_->attach(*db_);
  }
  return db_.get();
}

// Called under mu_.
std::expected<base::sqlite::Statement*, Error> StateStore::statement(Sql sql, bool many_rows) {
  static_assert(kSql.size() == static_cast<std::size_t>(Sql::kCount));
  const auto i = static_cast<std::size_t>(sql);
  auto& slot = many_rows ? statements_->many[i] : statements_->cache[i];
  if (!slot) {
    auto d = db();
    if (!d) return std::unexpected(d.error());
    auto prepared = (*d)->prepare(many_rows ? many_rows_sql(kSql[i]) : std::string(kSql[i]));
    if (!prepared)
      return std::unexpected(store_error("prepare state store query", prepared.error()));
    slot.emplace(std::move(*prepared));
  }
  return &*slot;
}

std::expected<std::optional<std::string>, Error> StateStore::get_one(Sql sql, LookupKeys keys) {
  auto all = get_all(sql, keys);
  if (!all) return std::unexpected(all.error());
  if (all->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(all->front())};
}

std::expected<std::vector<std::string>, Error> StateStore::get_all(Sql sql, LookupKeys keys) {
  wait_written();
  std::lock_guard lock(mu_);
  auto stmt = statement(sql);
  if (!stmt) return std::unexpected(stmt.error());
  base::sqlite::Statement& st = **stmt;
  ResetOnExit reset(st);
  int index = 0;
  for (const auto& [table, key] : keys) {
    ++index;
    std::array<std::uint8_t, 32> hashed{};
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(key.data()),
                                        key.size());
    if (session_) {
      hashed = session_->hash_key(table, key);
      bytes = hashed;
    }
    if (auto b = st.bind(index, base::sqlite::BlobView{bytes}); !b) {
      return std::unexpected(store_error("read state store", b.error()));
    }
  }
  std::vector<std::string> out;
  for (;;) {
    auto step = st.step();
    if (!step) return std::unexpected(store_error("read state store", step.error()));
    if (*step == base::sqlite::Step::kDone) break;
    auto blob = st.column_blob(0);
    if (!blob) return std::unexpected(store_error("read state store", blob.error()));
    auto opened = unseal(session_.get(), *blob);
    if (!opened) return std::unexpected(opened.error());
    out.push_back(std::move(*opened));
  }
  return out;
}

std::expected<std::optional<std::string>, Error> StateStore::sync_token() {
  return get_one(Sql::kGetKv, {{"kv", kSyncTokenKey}});
}

std::expected<std::vector<std::string>, Error> StateStore::room_infos() {
  return get_all(Sql::kGetRoomInfos, {});
}

std::expected<std::optional<std::string>, Error> StateStore::state_event(
    std::string_view room, std::string_view type, std::string_view state_key) {
  return get_one(Sql::kGetStateEvent, {{"room", room}, {"type", type}, {"state_key", state_key}});
}

std::expected<std::vector<std::string>, Error> StateStore::state_events(std::string_view room,
                                                                        std::string_view type) {
  return get_all(Sql::kGetStateEvents, {{"room", room}, {"type", type}});
}

std::expected<std::optional<std::string>, Error> StateStore::stripped_state_event(
    std::string_view room, std::string_view type, std::string_view state_key) {
  return get_one(Sql::kGetStrippedEvent,
                 {{"room", room}, {"type", type}, {"state_key", state_key}});
}

std::expected<std::vector<std::string>, Error> StateStore::stripped_state_events(
    std::string_view room, std::string_view type) {
  return get_all(Sql::kGetStrippedEvents, {{"room", room}, {"type", type}});
}

std::expected<std::optional<std::string>, Error> StateStore::member(std::string_view room,
                                                                    std::string_view user) {
  return get_one(Sql::kGetMember, {{"room", room}, {"user", user}});
}

std::expected<std::vector<std::string>, Error> StateStore::members(
    std::string_view room, const std::vector<std::string>& memberships) {
  if (memberships.empty()) return get_all(Sql::kGetMembers, {{"room", room}});
  std::vector<std::string> out;
  for (const auto& m : memberships) {
    auto part = get_all(Sql::kGetMembersByMembership, {{"room", room}, {"membership", m}});
    if (!part) return std::unexpected(part.error());
    for (auto& v : *part) out.push_back(std::move(v));
  }
  return out;
}

std::expected<std::optional<std::string>, Error> StateStore::global_account_data(
    std::string_view type) {
  return get_one(Sql::kGetGlobalAccountData, {{"type", type}});
}

std::expected<std::optional<std::string>, Error> StateStore::room_account_data(
    std::string_view room, std::string_view type) {
  return get_one(Sql::kGetRoomAccountData, {{"room", room}, {"type", type}});
}

std::expected<std::optional<std::string>, Error> StateStore::receipt(const ReceiptKey& key) {
  return get_one(Sql::kGetReceipt, {{"room", key.room_id},
                                    {"receipt_type", key.receipt_type},
                                    {"thread", key.thread},
                                    {"user", key.user_id}});
}

std::expected<void, Error> StateStore::save(const StateChanges& ch) {
  wait_written();
  if (auto held = write_held(); !held) return held;
  return write(ch);
}

std::expected<void, Error> StateStore::write(const StateChanges& ch) {
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  base::sqlite::Database& db = **d;
  auto tx = db.begin_immediate();
  if (!tx) return std::unexpected(store_error("begin state store write", tx.error()));
  KeyHasher key(session_.get());
  // The statements of the batch in the order they run: each with its lookup keys and, for a
  // put, the index of its value in `values` (bound last, sealed).
  struct Write {
    Sql sql;
    std::array<base::sqlite::BlobView, 4> keys{};
    std::size_t key_count = 0;
    std::size_t value = kNoValue;
  };
  std::vector<Write> writes;
  std::vector<std::string_view> values;
  const std::size_t puts = ch.room_infos.size() + 2 * ch.state.size() + ch.stripped_state.size() +
                           ch.global_account_data.size() + ch.room_account_data.size() +
                           ch.receipts.size();
  writes.reserve(puts + 6 * ch.removed_rooms.size() + ch.clear_stripped_state.size());
  values.reserve(puts + 1);
  auto remove = [&](Sql sql, base::sqlite::BlobView k) {
    writes.push_back({.sql = sql, .keys = {k}, .key_count = 1});
  };
  auto put = [&](Sql sql, std::string_view value, auto... keys) {
    writes.push_back(
        {.sql = sql, .keys = {keys...}, .key_count = sizeof...(keys), .value = values.size()});
    values.push_back(value);
  };
  for (const auto& r : ch.removed_rooms) {
    for (Sql sql : {Sql::kDeleteRoomInfo, Sql::kDeleteStateEvents, Sql::kDeleteStripped,
                    Sql::kDeleteMembers, Sql::kDeleteRoomAccountData, Sql::kDeleteReceipts}) {
      remove(sql, key("room", r));
    }
  }
  // The state and member rows in the order of their stored keys (see KeyedRow), made by
  // hashers of their own (whose memos hold the keys' bytes until the write is done).
  std::vector<KeyedRow<3>> state_rows, member_rows;
  // What the member rows' keys point into, for those whose membership is read here.
  std::deque<std::string> memberships;
  auto make_state_rows = [&](KeyHasher& hash) {
    state_rows.reserve(ch.state.size());
    for (const auto& [k, ev] : ch.state) {
      state_rows.push_back(
          {{hash("room", k.room_id), hash("type", k.event_type), hash("state_key", k.state_key)},
           &ev.json});
    }
    sort_rows(state_rows);
  };
  auto make_member_rows = [&](KeyHasher& hash) {
    for (const auto& [k, ev] : ch.state) {
      if (k.event_type != "m.room.member") continue;
      const std::string& membership =
          ev.membership ? *ev.membership : memberships.emplace_back(membership_of(ev.json));
      member_rows.push_back(
          {{hash("room", k.room_id), hash("user", k.state_key), hash("membership", membership)},
           &ev.json});
    }
    sort_rows(member_rows);
  };
  bool rows_aside = session_ && ch.state.size() >= kStateRowsHashedAside;
  for (auto& s : hasher_sessions_) {
    if (!rows_aside || s) continue;
    if (auto made = StoreCipherSession::create(*cipher_); made) {
      s = std::move(*made);
    } else {
      rows_aside = false;
    }
  }
  std::optional<KeyHasher> state_hash, member_hash;
  std::optional<Aside> state_aside, member_aside;  // after what they write to: joined first
  if (rows_aside) {
    state_hash.emplace(hasher_sessions_[0].get());
    member_hash.emplace(hasher_sessions_[1].get());
    state_aside.emplace([&] { make_state_rows(*state_hash); });
    member_aside.emplace([&] { make_member_rows(*member_hash); });
  }
  std::vector<KeyedRow<1>> info_rows;
  info_rows.reserve(ch.room_infos.size());
  for (const auto& [id, info] : ch.room_infos) info_rows.push_back({{key("room", id)}, &info});
  sort_rows(info_rows);
  for (const KeyedRow<1>& r : info_rows) put(Sql::kPutRoomInfo, *r.value, r.keys[0]);
  // Made (not put) here, while the state rows may be made aside.
  std::vector<KeyedRow<4>> receipt_rows;
  receipt_rows.reserve(ch.receipts.size());
  for (const auto& [k, v] : ch.receipts) {
    receipt_rows.push_back({{key("room", k.room_id), key("receipt_type", k.receipt_type),
                             key("thread", k.thread), key("user", k.user_id)},
                            &v});
  }
  sort_rows(receipt_rows);
  if (rows_aside) {
    state_aside->wait();
    member_aside->wait();
  } else {
    make_state_rows(key);
    make_member_rows(key);
  }
  for (auto* rows : {&state_rows, &member_rows}) {
    Sql sql = rows == &state_rows ? Sql::kPutStateEvent : Sql::kPutMember;
    for (const KeyedRow<3>& r : *rows) put(sql, *r.value, r.keys[0], r.keys[1], r.keys[2]);
  }
  for (const auto& r : ch.clear_stripped_state) remove(Sql::kDeleteStripped, key("room", r));
  for (const auto& [k, ev] : ch.stripped_state) {
    put(Sql::kPutStripped, ev.json, key("room", k.room_id), key("type", k.event_type),
        key("state_key", k.state_key));
  }
  for (const auto& [type, v] : ch.global_account_data) {
    put(Sql::kPutGlobalAccountData, v, key("type", type));
  }
  for (const auto& [k, v] : ch.room_account_data) {
    put(Sql::kPutRoomAccountData, v, key("room", k.first), key("type", k.second));
  }
  for (const KeyedRow<4>& r : receipt_rows) {
    put(Sql::kPutReceipt, *r.value, r.keys[0], r.keys[1], r.keys[2], r.keys[3]);
  }

  // The token's value is sealed last, after all the others.
  std::optional<Write> token;
  if (ch.sync_token) {
    token = Write{.sql = Sql::kPutKv,
                  .keys = {key("kv", kSyncTokenKey)},
                  .key_count = 1,
                  .value = values.size()};
    values.push_back(*ch.sync_token);
  }

  // A large batch is sealed on a thread of its own while the statements run.
  std::optional<Sealer> sealer;
  if (session_ && values.size() >= kValuesSealedAside) {
    if (!sealer_session_) {
      if (auto s = StoreCipherSession::create(*cipher_); s) sealer_session_ = std::move(*s);
    }
    if (sealer_session_) {
      sealer.emplace(*sealer_session_, values);
      if (!sealer->start()) sealer.reset();
    }
  }
  // One buffer per row of a statement, for the values sealed as their statements run.
  std::array<Blob, kRowsPerStatement> sealed_bufs;
  auto sealed_value = [&](std::size_t i,
                          std::size_t row) -> std::expected<base::sqlite::BlobView, Error> {
    if (sealer) return sealer->get(i);
    return seal(session_.get(), values[i], sealed_bufs[row]);
  };
  // Runs a cached statement with the bytes of its rows bound as ?1, ?2, ...: each write's
  // lookup keys and then its value, if any. The bytes are borrowed, not copied: keys lie in the
  // hasher's memo or in `ch`, values in `ch`, `sealed_bufs` or the sealer's last two blocks, all
  // in place until the statement has run.
  auto run_rows = [&](std::span<const Write> rows) -> std::expected<void, Error> {
    auto stmt = statement(rows.front().sql, rows.size() > 1);
    if (!stmt) return std::unexpected(stmt.error());
    base::sqlite::Statement& st = **stmt;
    ResetOnExit reset(st, true);
    int index = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Write& w = rows[r];
      for (std::size_t k = 0; k < w.key_count; ++k) {
        if (auto b = st.bind_borrowed(++index, w.keys[k]); !b) {
          return std::unexpected(store_error("write state store", b.error()));
        }
      }
      if (w.value != kNoValue) {
        auto sealed = sealed_value(w.value, r);
        if (!sealed) return std::unexpected(sealed.error());
        if (auto b = st.bind_borrowed(++index, *sealed); !b) {
          return std::unexpected(store_error("write state store", b.error()));
        }
      }
    }
    for (;;) {
      auto step = st.step();
      if (!step) return std::unexpected(store_error("write state store", step.error()));
      if (*step == base::sqlite::Step::kDone) return {};
    }
  };
  // The rows of one statement: kRowsPerStatement consecutive puts of one table whose values lie
  // in at most two of the sealer's blocks, else one write.
  auto rows_at = [&](std::size_t w) -> std::size_t {
    const Write& first = writes[w];
    if (first.value == kNoValue || writes.size() - w < kRowsPerStatement) return 1;
    for (std::size_t n = 1; n < kRowsPerStatement; ++n) {
      const Write& next = writes[w + n];
      if (next.sql != first.sql || next.value == kNoValue) return 1;
      if (sealer && sealer->block_of(next.value) > sealer->block_of(first.value) + 1) return 1;
    }
    return kRowsPerStatement;
  };
  auto body = [&]() -> std::expected<void, Error> {
    for (std::size_t w = 0; w < writes.size();) {
      const std::size_t n = rows_at(w);
      if (auto x = run_rows(std::span(writes).subspan(w, n)); !x) return x;
      w += n;
    }
    if (ch.also) {
      if (auto x = ch.also(db, session_.get()); !x) return x;
    }
    // Last, in the same transaction: the token only stands once its response is stored.
    if (token) return run_rows(std::span(&*token, 1));
    return {};
  };
  if (auto r = body(); !r) return r;  // rolls back as tx goes out of scope
  return lift(tx->commit(), "commit state store write");
}

std::expected<void, Error> StateStore::with_connection(const ConnectionAccess& fn) {
  wait_written();
  // What `fn` writes comes after the batches held back by a failure. Should they still fail,
  // `fn` runs all the same: it may only read (or lift what made them fail).
  (void)write_held();
  std::lock_guard lock(mu_);
  auto d = db();
  if (!d) return std::unexpected(d.error());
  return fn(**d, session_.get());
}

}  // namespace mxc::store
