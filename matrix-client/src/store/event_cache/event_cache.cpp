#include "mxc/store/event_cache.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "base/log/log.hpp"
#include "base/sqlite/sqlite.hpp"
#include "mxc/store/cipher/store_cipher.hpp"
#include "mxc/store/damaged_store.hpp"
#include "mxc/store/wal_checkpointer.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/types/redaction.hpp"
#include "store/cipher_secret.hpp"

namespace mxc::store {
namespace {

using base::json::Value;
using base::sqlite::Blob;

constexpr std::string_view kLog = "mxc::store::event_cache";

// 1: chunks, events and relations. 2: the index of events still encrypted.
constexpr int kSchemaVersion = 2;

// Chunks are rows linked both ways; a gap chunk carries its (sealed) token, an events chunk
// none. Chunk ids are unique across rooms, so that an event's position needs no room.
// `sealed` names the encrypted events a cached row holds (the row's own event, or a copy bundled
// in it: `part`), by the Megolm session that opens them, so that a key arriving in any later run
// finds them.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY NOT NULL, value BLOB);
CREATE TABLE IF NOT EXISTS chunk (
  id INTEGER PRIMARY KEY, room BLOB NOT NULL, prev INTEGER, next INTEGER, gap BLOB);
CREATE INDEX IF NOT EXISTS chunk_by_room ON chunk (room, next);
CREATE TABLE IF NOT EXISTS event (
  room BLOB NOT NULL, event_id BLOB NOT NULL, chunk INTEGER, idx INTEGER, value BLOB NOT NULL,
  PRIMARY KEY (room, event_id));
CREATE INDEX IF NOT EXISTS event_by_position ON event (chunk, idx);
CREATE TABLE IF NOT EXISTS relation (
  room BLOB NOT NULL, target BLOB NOT NULL, event_id BLOB NOT NULL, rel_type BLOB NOT NULL,
  PRIMARY KEY (room, target, event_id, rel_type));
CREATE INDEX IF NOT EXISTS relation_by_event ON relation (room, event_id);
CREATE TABLE IF NOT EXISTS sealed (
  room BLOB NOT NULL, holder BLOB NOT NULL, part INTEGER NOT NULL, session BLOB NOT NULL,
  PRIMARY KEY (room, holder, part));
CREATE INDEX IF NOT EXISTS sealed_by_session ON sealed (room, session);
)sql";

Error store_error(std::string what, const std::string& cause) {
  return Error::wrap(ErrorKind::Store, std::move(what), Error::make(ErrorKind::Store, cause));
}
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

#define TRY(var, expr) \
  auto var = (expr);   \
  if (!var) return std::unexpected(std::move(var.error()))

#define TRY_VOID(expr)                                                         \
  do {                                                                         \
    if (auto tried_ = (expr); !tried_) return std::unexpected(tried_.error()); \
  } while (false)

// Runs fn() in an immediate transaction, committed when it returns a value.
template <class F>
std::invoke_result_t<F&> in_transaction(base::sqlite::Database& db, F&& fn) {
  auto tx = db.begin_immediate();
  if (!tx) return std::unexpected(store_error("begin event cache write", tx.error()));
  auto result = fn();
  if (!result) return result;  // rolls back as tx goes out of scope
  if (auto c = tx->commit(); !c) {
    return std::unexpected(store_error("commit event cache write", c.error()));
  }
  return result;
}

struct ChunkRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> prev, next;
  std::optional<Blob> gap;
};

std::optional<std::string> event_id_of(const Value& event) {
  const Value* id = event.find("event_id");
  if (id == nullptr || !id->as_string() || !EventId::parse(*id->as_string())) return std::nullopt;
  return *id->as_string();
}

// The event a redaction names: in its content from room version 11, at the top level before.
std::optional<std::string> redacts_of(const Value& redaction) {
  for (const Value* holder : {redaction.find("content"), &redaction}) {
    if (holder == nullptr) continue;
    if (const Value* r = holder->find("redacts"); r != nullptr && r->as_string()) {
      if (EventId::parse(*r->as_string())) return *r->as_string();
    }
  }
  return std::nullopt;
}

bool is_redaction(const Value& event) {
  const Value* t = event.find("type");
  return t != nullptr && t->as_string() && *t->as_string() == "m.room.redaction";
}

// An event as it came encrypted, not opened yet.
bool is_sealed(const Value& event) {
  const Value* t = event.find("type");
  return t != nullptr && t->as_string() && *t->as_string() == "m.room.encrypted" &&
         event.find("state_key") == nullptr && !is_redacted(event);
}

// The cleartext in place of the sealed copy `old`: what the cache learnt of the event since it
// was stored (its unsigned data) stays.
Value opened_in_place(const Value& old, const Event& opened) {
  Value out = opened.json();
  if (const Value* u = old.find("unsigned")) out.set("unsigned", *u);
  return out;
}

// Where the server bundles a copy of an event in the event it relates to: a thread's latest
// reply in its root, the newest edit in the edited event.
std::vector<std::string_view> bundle_path(std::string_view rel_type) {
  if (rel_type == kRelThread) return {"unsigned", "m.relations", "m.thread", "latest_event"};
  if (rel_type == kRelReplace) return {"unsigned", "m.relations", "m.replace"};
  return {};
}

// The encrypted events a row may hold: the row's event itself, or the copy bundled in it.
enum SealedPart : std::int64_t { kSelf = 0, kThreadBundle = 1, kReplaceBundle = 2 };
constexpr SealedPart kSealedParts[] = {kSelf, kThreadBundle, kReplaceBundle};

// The event at `part` of a stored event, when it is there and an object.
const Value* part_of(const Value& event, SealedPart part) {
  if (part == kSelf) return &event;
  const Value* cur = &event;
  for (std::string_view step : bundle_path(part == kThreadBundle ? kRelThread : kRelReplace)) {
    cur = cur->find(step);
    if (cur == nullptr || !cur->is_object()) return nullptr;
  }
  return cur;
}

// The Megolm session of a sealed event; none for one that is not sealed or names none.
std::optional<std::string> sealed_session(const Value& event) {
  if (!is_sealed(event)) return std::nullopt;
  const Value* content = event.find("content");
  const Value* session = content != nullptr ? content->find("session_id") : nullptr;
  if (session == nullptr || !session->as_string() || session->as_string()->empty()) {
    return std::nullopt;
  }
  return std::string(*session->as_string());
}

// `event` with the sealed copy of `opened` at `path` opened; none when no such copy is there.
std::optional<Value> with_bundle_opened(const Value& event, std::span<const std::string_view> path,
                                        const Event& opened) {
  if (path.empty()) {
    const Value* id = event.find("event_id");
    if (!is_sealed(event) || !id || !id->as_string() || *id->as_string() != *opened.event_id()) {
      return std::nullopt;
    }
    return opened_in_place(event, opened);
  }
  const Value* inner = event.find(path.front());
  if (!inner || !inner->is_object()) return std::nullopt;
  auto changed = with_bundle_opened(*inner, path.subspan(1), opened);
  if (!changed) return std::nullopt;
  Value out = event;
  out.set(path.front(), std::move(*changed));
  return out;
}

}  // namespace

std::vector<Relation> relations_of(const Event& event) {
  std::vector<Relation> out;
  const Value* rel = event.content().find("m.relates_to");
  if (rel == nullptr || !rel->is_object()) return out;
  const Value* type = rel->find("rel_type");
  const Value* target = rel->find("event_id");
  bool thread = false;
  if (type != nullptr && type->as_string() && !type->as_string()->empty() && target != nullptr &&
      target->as_string() && EventId::parse(*target->as_string())) {
    out.push_back({*type->as_string(), *target->as_string()});
    thread = *type->as_string() == kRelThread;
  }
  // A thread reply's m.in_reply_to is a fallback for clients without threads unless
  // is_falling_back is false.
  bool fallback = false;
  if (thread) {
    const Value* f = rel->find("is_falling_back");
    fallback = f != nullptr && f->as_bool() && *f->as_bool();
  }
  if (const Value* reply = rel->find("m.in_reply_to"); reply != nullptr && !fallback) {
    const Value* id = reply->find("event_id");
    if (id != nullptr && id->as_string() && EventId::parse(*id->as_string())) {
      out.push_back({std::string(kRelReply), *id->as_string()});
    }
  }
  return out;
}

struct EventCache::Impl {
  std::optional<std::filesystem::path> file;
  // Copies the log of a file's large sync writes back outside their commits; outlives `db`.
  std::unique_ptr<WalCheckpointer> checkpointer;
  std::unique_ptr<base::sqlite::Database> db;
  std::unique_ptr<StoreCipher> cipher;
  std::unique_ptr<StoreCipherSession> session;
  // Prepared once per connection, keyed by their SQL literal; destroyed before the connection.
  std::map<const char*, base::sqlite::Statement> statements;

  void close() {
    if (checkpointer) checkpointer->quiesce();
    statements.clear();
    db.reset();
  }

  std::expected<base::sqlite::Statement*, Error> prepared(const char* sql) {
    auto it = statements.find(sql);
    if (it == statements.end()) {
      auto made = db->prepare(sql);
      if (!made) return std::unexpected(store_error("prepare event cache query", made.error()));
      it = statements.emplace(sql, std::move(*made)).first;
    }
    return &it->second;
  }

  // Runs a prepared statement with `params` bound; `each` sees every row.
  template <class... Ps, class F>
  std::expected<void, Error> run(const char* sql, F&& each, const Ps&... params) {
    TRY(st, prepared(sql));
    base::sqlite::Statement& stmt = **st;
    struct Reset {
      base::sqlite::Statement& s;
      ~Reset() { s.reset(); }
    } reset{stmt};
    if (auto b = stmt.bind_all(params...); !b) {
      return std::unexpected(store_error("event cache query", b.error()));
    }
    for (;;) {
      auto step = stmt.step();
      if (!step) return std::unexpected(store_error("event cache query", step.error()));
      if (*step == base::sqlite::Step::kDone) return {};
      TRY_VOID(each(stmt));
    }
  }
  template <class... Ps>
  std::expected<void, Error> execute(const char* sql, const Ps&... params) {
    return run(
        sql, [](base::sqlite::Statement&) -> std::expected<void, Error> { return {}; }, params...);
  }
  template <base::sqlite::Readable... Ts, class... Ps>
  std::expected<std::vector<base::sqlite::Row<Ts...>>, Error> query(const char* sql,
                                                                    const Ps&... params) {
    std::vector<base::sqlite::Row<Ts...>> out;
    auto r = run(
        sql,
        [&](base::sqlite::Statement& st) -> std::expected<void, Error> {
          auto row = st.template row<Ts...>();
          if (!row) return std::unexpected(store_error("read event cache", row.error()));
          out.push_back(std::move(*row));
          return {};
        },
        params...);
    if (!r) return std::unexpected(r.error());
    return out;
  }
  template <base::sqlite::Readable... Ts, class... Ps>
  std::expected<std::optional<base::sqlite::Row<Ts...>>, Error> query_one(const char* sql,
                                                                          const Ps&... params) {
    TRY(rows, query<Ts...>(sql, params...));
    if (rows->empty()) return std::optional<base::sqlite::Row<Ts...>>{};
    return std::optional<base::sqlite::Row<Ts...>>{std::move(rows->front())};
  }

  std::expected<base::sqlite::Database*, Error> conn() {
    if (!db) {
      auto opened = base::sqlite::Database::open(*file);
      if (!opened) return std::unexpected(store_error("open event cache", opened.error()));
      db = std::make_unique<base::sqlite::Database>(std::move(*opened));
      if (auto r = db->exec("PRAGMA synchronous = NORMAL"); !r) {
        db.reset();
        return std::unexpected(store_error("open event cache", r.error()));
      }
      if (!checkpointer) checkpointer = std::make_unique<WalCheckpointer>(*file);
      checkpointer->attach(*db);
    }
    return db.get();
  }

  // Lookup keys as stored: hashed under the cipher, as they are without one.
  Blob key(std::string_view table, std::string_view k) {
    if (!session) return Blob(k.begin(), k.end());
    auto h = session->hash_key(table, k);
    return Blob(h.begin(), h.end());
  }
  Blob room_key(std::string_view room) { return key("room", room); }
  Blob event_key(std::string_view id) { return key("event_id", id); }
  Blob rel_key(std::string_view t) { return key("rel_type", t); }
  Blob session_key(std::string_view s) { return key("session_id", s); }

  std::expected<Blob, Error> seal(std::string_view value) {
    if (!session) return Blob(value.begin(), value.end());
    Blob out;
    if (auto r = session->encrypt_value(value, out); !r) {
      return std::unexpected(store_error("encrypt event cache value", r.error().message));
    }
    return out;
  }
  std::expected<std::string, Error> unseal(const Blob& v) {
    if (!session) return std::string(v.begin(), v.end());
    std::string out;
    if (auto r = session->decrypt_value(base::crypto::ByteView(v.data(), v.size()), out); !r) {
      return std::unexpected(store_error("decrypt event cache value", r.error().message));
    }
    return out;
  }
  // A stored event, or none when its value cannot be read: it does not decrypt, or is no
  // JSON object (random bytes, a value written by a broken program, a value of another type).
  std::optional<Event> event_of(const std::optional<Blob>& v) {
    if (!v) return std::nullopt;
    auto text = unseal(*v);
    if (!text) return std::nullopt;
    auto parsed = base::json::parse(*text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return Event(std::move(*parsed));
  }
  // A gap's token; an unreadable one reads as none known (the empty token).
  std::string token_of(const Blob& v) {
    auto text = unseal(v);
    return text ? std::move(*text) : std::string();
  }

  // Rows that a read found unreadable, dropped once the read is over (see read_repairing).
  struct Unreadable {
    Blob room, id;
    std::optional<std::int64_t> chunk;
  };
  std::vector<Unreadable> unreadable;
  // Rows the current write dropped, told in the log once it is committed: a dropped row is gone,
  // so no later read meets it again.
  std::size_t dropped_rows = 0;

  // Runs a write in a transaction of its own.
  template <class F>
  std::invoke_result_t<F&> write(F&& fn) {
    dropped_rows = 0;
    auto result = in_transaction(*db, fn);
    if (result && dropped_rows > 0) {
      base::log::warn(kLog, "dropped cached events whose rows could not be read",
                      {{"events", dropped_rows}});
    }
    dropped_rows = 0;
    return result;
  }

  void found_unreadable(const Blob& room, const Blob& id, std::optional<std::int64_t> chunk) {
    unreadable.push_back({room, id, chunk});
  }

  // Drops one unreadable row, outside the chunks, or with the rest of its chunk mended.
  std::expected<void, Error> drop_unreadable(const Unreadable& u) {
    if (u.chunk) return mend_chunk(u.room, *u.chunk);
    return drop_event_row(u.room, u.id);
  }

  std::expected<void, Error> drop_event_row(const Blob& room, const Blob& id) {
    TRY_VOID(execute("DELETE FROM event WHERE room = ?1 AND event_id = ?2", room, id));
    // A row met twice by one read is dropped once.
    if (db->changes() > 0) ++dropped_rows;
    for (const char* sql : {"DELETE FROM relation WHERE room = ?1 AND event_id = ?2",
                            "DELETE FROM sealed WHERE room = ?1 AND holder = ?2"}) {
      TRY_VOID(execute(sql, room, id));
    }
    return {};
  }

  // Drops the unreadable rows of an events chunk. Each run of them becomes a gap with no token,
  // so that the server fills in what they held: the chunk keeps the events after the last run,
  // and each stretch of readable events before a run moves to a chunk of its own, in the
  // linked list's order.
  std::expected<void, Error> mend_chunk(const Blob& room, std::int64_t chunk) {
    TRY(rows, (query<std::optional<std::int64_t>, Blob, std::optional<Blob>>(
                  "SELECT idx, event_id, CAST(value AS BLOB) FROM event WHERE room = ?1 AND "
                  "chunk = ?2 ORDER BY idx",
                  room, chunk)));
    // Stretches of readable events, oldest first, with a run of unreadable rows between each
    // two; the first and the last may be empty.
    std::vector<std::vector<std::int64_t>> stretches(1);
    std::vector<Blob> dropped;
    bool in_run = false;
    for (auto& [idx, id, value] : *rows) {
      if (idx && event_of(value)) {
        stretches.back().push_back(*idx);
        in_run = false;
        continue;
      }
      dropped.push_back(std::move(id));
      if (!in_run) stretches.emplace_back();
      in_run = true;
    }
    if (dropped.empty()) return {};
    for (const Blob& id : dropped) TRY_VOID(drop_event_row(room, id));
    TRY(no_token, seal(""));
    std::int64_t after = chunk;
    for (std::size_t i = stretches.size() - 1; i-- > 0;) {
      TRY(row, chunk_row(room, after));
      if (!*row) return std::unexpected(store_error("mend event cache", "a chunk link is broken"));
      TRY(gap, new_chunk(room, (*row)->prev, after, *no_token));
      after = *gap;
      if (stretches[i].empty()) continue;
      TRY(gap_row, chunk_row(room, *gap));
      TRY(older, new_chunk(room, (*gap_row)->prev, *gap, std::nullopt));
      TRY_VOID(execute("UPDATE event SET chunk = ?1 WHERE chunk = ?2 AND idx BETWEEN ?3 AND ?4",
                       *older, chunk, stretches[i].front(), stretches[i].back()));
      after = *older;
    }
    return {};
  }

  // Runs a read in a read transaction; rows it found unreadable are dropped afterwards, in a
  // write of their own, and the read runs again on what is left (a read answers without the
  // rows it could not read, also when they could not be dropped).
  template <class F>
  std::invoke_result_t<F&> read_repairing(F&& read) {
    constexpr int kMaxMends = 8;
    for (int round = 0;; ++round) {
      unreadable.clear();
      auto result = [&]() -> std::invoke_result_t<F&> {
        auto tx = db->begin_deferred();
        if (!tx) return std::unexpected(store_error("read event cache", tx.error()));
        return read();
      }();
      if (unreadable.empty() || round == kMaxMends) return result;
      std::vector<Unreadable> found = std::move(unreadable);
      unreadable.clear();
      auto mended = write([&]() -> std::expected<void, Error> {
        for (const Unreadable& u : found) TRY_VOID(drop_unreadable(u));
        return {};
      });
      if (!mended) return result;
    }
  }

  // ---- chunks ----

  std::expected<std::optional<ChunkRow>, Error> chunk_row(const Blob& room, std::int64_t id) {
    TRY(r, (query_one<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                      std::optional<Blob>>(
               "SELECT id, prev, next, gap FROM chunk WHERE room = ?1 AND id = ?2", room, id)));
    if (!*r) return std::optional<ChunkRow>{};
    auto& [cid, prev, next, gap] = **r;
    return std::optional<ChunkRow>{ChunkRow{cid, prev, next, std::move(gap)}};
  }

  std::expected<std::optional<ChunkRow>, Error> last_chunk(const Blob& room) {
    TRY(r, query_one<std::int64_t>("SELECT id FROM chunk WHERE room = ?1 AND next IS NULL", room));
    if (!*r) return std::optional<ChunkRow>{};
    return chunk_row(room, **r);
  }

  // Inserts a chunk between `prev` and `next` (either may be none) and links them to it.
  std::expected<std::int64_t, Error> new_chunk(const Blob& room, std::optional<std::int64_t> prev,
                                               std::optional<std::int64_t> next,
                                               std::optional<Blob> gap) {
    TRY_VOID(execute("INSERT INTO chunk (room, prev, next, gap) VALUES (?1, ?2, ?3, ?4)", room,
                     prev, next, gap));
    std::int64_t id = db->last_insert_rowid();
    if (prev) {
      TRY_VOID(execute("UPDATE chunk SET next = ?1 WHERE id = ?2", id, *prev));
    }
    if (next) {
      TRY_VOID(execute("UPDATE chunk SET prev = ?1 WHERE id = ?2", id, *next));
    }
    return id;
  }

  // ---- events ----

  // A row as stored. Its value is read whatever SQLite type it holds (a damaged row may hold
  // text or a number), so that one damaged value fails no query.
  struct Stored {
    std::optional<std::int64_t> chunk, idx;
    std::optional<Blob> value;
  };

  std::expected<std::optional<Stored>, Error> stored(const Blob& room, const Blob& id) {
    TRY(r,
        (query_one<std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<Blob>>(
            "SELECT chunk, idx, CAST(value AS BLOB) FROM event WHERE room = ?1 AND "
            "event_id = ?2",
            room, id)));
    if (!*r) return std::optional<Stored>{};
    auto& [chunk, idx, value] = **r;
    return std::optional<Stored>{Stored{chunk, idx, std::move(value)}};
  }

  // The stored event of a row a write reads; an unreadable one is dropped there and then
  // (within the write's transaction) and reads as none.
  std::expected<std::optional<Event>, Error> event_for_write(const Blob& room, const Blob& id,
                                                             const Stored& row) {
    auto e = event_of(row.value);
    if (!e) TRY_VOID(drop_unreadable(Unreadable{room, id, row.chunk}));
    return e;
  }

  std::expected<void, Error> index_relations(const Blob& room, const Blob& id, const Event& e) {
    for (const Relation& rel : relations_of(e)) {
      TRY_VOID(
          execute("INSERT OR IGNORE INTO relation (room, target, event_id, rel_type) "
                  "VALUES (?1, ?2, ?3, ?4)",
                  room, event_key(rel.event_id), id, rel_key(rel.rel_type)));
    }
    return {};
  }

  // Records the sealed events the row `id` holds now, in place of what was recorded of it.
  std::expected<void, Error> index_sealed(const Blob& room, const Blob& id, const Value& event) {
    TRY_VOID(execute("DELETE FROM sealed WHERE room = ?1 AND holder = ?2", room, id));
    for (SealedPart part : kSealedParts) {
      const Value* inner = part_of(event, part);
      if (inner == nullptr) continue;
      auto session = sealed_session(*inner);
      if (!session) continue;
      TRY_VOID(execute("INSERT INTO sealed (room, holder, part, session) VALUES (?1, ?2, ?3, ?4)",
                       room, id, static_cast<std::int64_t>(part), session_key(*session)));
    }
    return {};
  }

  // Fills the index of sealed events from every cached event (a cache written before the
  // index existed), one row in memory at a time. A row that cannot be read (its room or id no
  // blob, its value unreadable) is left out of the index: the first read that meets it drops it.
  std::expected<void, Error> index_all_sealed() {
    return run("SELECT room, event_id, CAST(value AS BLOB) FROM event",
               [&](base::sqlite::Statement& st) -> std::expected<void, Error> {
                 auto row = st.row<Blob, Blob, std::optional<Blob>>();
                 if (!row) return {};
                 auto& [room, id, value] = *row;
                 auto e = event_of(value);
                 if (!e) return {};
                 return index_sealed(room, id, e->json());
               });
  }

  // Where a new event goes: the chunk, and its place there (none: outside the chunks).
  struct Place {
    std::int64_t chunk = 0;
    std::int64_t idx = 0;
  };
  enum class Outcome { kAdded, kMoved, kKept, kSkipped };

  // Caches one event. A copy already in the chunks stays; a copy outside them moves to `place`.
  std::expected<Outcome, Error> put(const Blob& room, const Event& e, std::optional<Place> place,
                                    std::string_view room_version,
                                    std::vector<std::string>* redacted) {
    auto id_text = event_id_of(e.json());
    if (!id_text) return Outcome::kSkipped;
    Blob id = event_key(*id_text);
    if (place) {
      // An event for the chunks is nearly always new (a sync's or a page's): it is written
      // first, and looked for only when a copy was there already.
      TRY(sealed, seal(e.to_string()));
      TRY_VOID(
          execute("INSERT INTO event (room, event_id, chunk, idx, value) VALUES "
                  "(?1, ?2, ?3, ?4, ?5) ON CONFLICT (room, event_id) DO NOTHING",
                  room, id, place->chunk, place->idx, *sealed));
      if (db->changes() > 0) return added(room, id, e, room_version, redacted);
    }
    TRY(existing, stored(room, id));
    Outcome outcome = Outcome::kAdded;
    if (*existing) {
      if ((*existing)->chunk || !place) return Outcome::kKept;
      TRY_VOID(
          execute("UPDATE event SET chunk = ?1, idx = ?2 WHERE room = ?3 AND "
                  "event_id = ?4",
                  place->chunk, place->idx, room, id));
      outcome = Outcome::kMoved;
    } else {
      TRY(sealed, seal(e.to_string()));
      std::optional<std::int64_t> chunk, idx;
      if (place) {
        chunk = place->chunk;
        idx = place->idx;
      }
      TRY_VOID(
          execute("INSERT INTO event (room, event_id, chunk, idx, value) VALUES "
                  "(?1, ?2, ?3, ?4, ?5)",
                  room, id, chunk, idx, *sealed));
      return added(room, id, e, room_version, redacted);
    }
    TRY_VOID(apply_if_redaction(room, e, room_version, redacted));
    return outcome;
  }

  // What follows a new event's row: its relations, and the redaction it may be.
  std::expected<Outcome, Error> added(const Blob& room, const Blob& id, const Event& e,
                                      std::string_view room_version,
                                      std::vector<std::string>* redacted) {
    if (!is_redacted(e.json())) TRY_VOID(index_relations(room, id, e));
    TRY_VOID(index_sealed(room, id, e.json()));
    TRY_VOID(apply_if_redaction(room, e, room_version, redacted));
    return Outcome::kAdded;
  }

  std::expected<void, Error> apply_if_redaction(const Blob& room, const Event& e,
                                                std::string_view room_version,
                                                std::vector<std::string>* redacted) {
    if (!is_redaction(e.json())) return {};
    TRY(done, redact(room, e, room_version));
    if (*done && redacted != nullptr) redacted->push_back(*redacts_of(e.json()));
    return {};
  }

  std::expected<bool, Error> redact(const Blob& room, const Event& redaction,
                                    std::string_view room_version) {
    auto target = redacts_of(redaction.json());
    if (!target) return false;
    Blob id = event_key(*target);
    TRY(existing, stored(room, id));
    if (!*existing) return false;
    TRY(event, event_for_write(room, id, **existing));
    if (!*event || is_redacted((*event)->json())) return false;
    const Event& target_event = **event;
    Value pruned = redact_event(target_event.json(), room_version, &redaction.json());
    TRY(sealed, seal(pruned.to_string()));
    TRY_VOID(execute("UPDATE event SET value = ?1 WHERE room = ?2 AND event_id = ?3", *sealed, room,
                     id));
    TRY_VOID(execute("DELETE FROM relation WHERE room = ?1 AND event_id = ?2", room, id));
    TRY_VOID(index_sealed(room, id, pruned));
    return true;
  }

  // Opens a sealed event the cache holds, and its sealed copy bundled in the event it relates
  // to. Whether anything changed.
  std::expected<bool, Error> open(const Blob& room, const Event& opened) {
    auto id_text = event_id_of(opened.json());
    if (!id_text || opened.type() == "m.room.encrypted") return false;
    bool changed = false;
    auto rewrite = [&](const Blob& id, const Value& json) -> std::expected<void, Error> {
      TRY(sealed, seal(json.to_string()));
      TRY_VOID(execute("UPDATE event SET value = ?1 WHERE room = ?2 AND event_id = ?3", *sealed,
                       room, id));
      TRY_VOID(index_sealed(room, id, json));
      changed = true;
      return {};
    };
    Blob id = event_key(*id_text);
    TRY(existing, stored(room, id));
    if (*existing) {
      TRY(event, event_for_write(room, id, **existing));
      if (*event && is_sealed((*event)->json())) {
        TRY_VOID(rewrite(id, opened_in_place((*event)->json(), opened)));
        TRY_VOID(index_relations(room, id, opened));
      }
    }
    for (const Relation& rel : relations_of(opened)) {
      auto path = bundle_path(rel.rel_type);
      if (path.empty()) continue;
      Blob target = event_key(rel.event_id);
      TRY(holder, stored(room, target));
      if (!*holder) continue;
      TRY(event, event_for_write(room, target, **holder));
      if (!*event) continue;
      if (auto updated = with_bundle_opened((*event)->json(), path, opened)) {
        TRY_VOID(rewrite(target, *updated));
      }
    }
    return changed;
  }

  // Appends one room's sync timeline, within the caller's transaction.
  std::expected<TimelineUpdate, Error> append_timeline(const Blob& room, const Timeline& timeline,
                                                       std::string_view room_version) {
    TimelineUpdate update;
    TRY(last, last_chunk(room));
    // A limited timeline starts behind a gap; so does the first timeline of a room, since a
    // cache that starts late (a store older than its cache) must not take it for the room's
    // start. Chunks are made with the first new event, so a batch of copies changes nothing.
    bool gap_first = timeline.prev_batch && (timeline.limited || !*last);
    std::optional<std::int64_t> chunk;
    std::int64_t idx = 0;
    if (!gap_first && *last && !(*last)->gap) {
      chunk = (*last)->id;
      TRY(n, next_idx(*chunk));
      idx = *n;
    }
    for (const Event& e : timeline.events) {
      if (!chunk) {
        auto id = event_id_of(e.json());
        if (!id) continue;
        TRY(existing, stored(room, event_key(*id)));
        if (*existing && (*existing)->chunk) continue;
        std::optional<std::int64_t> prev = *last ? std::optional((*last)->id) : std::nullopt;
        if (gap_first) {
          TRY(sealed, seal(*timeline.prev_batch));
          TRY(g, new_chunk(room, prev, std::nullopt, std::move(*sealed)));
          prev = *g;
          update.gapped = true;
        }
        TRY(c, new_chunk(room, prev, std::nullopt, std::nullopt));
        chunk = *c;
      }
      TRY(outcome, put(room, e, Place{*chunk, idx}, room_version, &update.redacted));
      if (*outcome == Outcome::kAdded || *outcome == Outcome::kMoved) {
        update.added.push_back({e, EventPosition{*chunk, idx}});
        ++idx;
      }
    }
    return update;
  }

  // The events of one chunk with idx < before, newest first, at most `limit`; unreadable ones
  // are left out (and noted, to be dropped after the read).
  std::expected<std::vector<CachedEvent>, Error> chunk_events_desc(const Blob& room,
                                                                   std::int64_t chunk,
                                                                   std::int64_t before,
                                                                   std::size_t limit) {
    TRY(r, (query<std::int64_t, Blob, std::optional<Blob>>(
               "SELECT idx, event_id, CAST(value AS BLOB) FROM event WHERE chunk = ?1 AND "
               "idx < ?2 ORDER BY idx DESC LIMIT ?3",
               chunk, before,
               static_cast<std::int64_t>(
                   std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max())))));
    std::vector<CachedEvent> out;
    out.reserve(r->size());
    for (auto& [idx, id, value] : *r) {
      auto e = event_of(value);
      if (!e) {
        found_unreadable(room, id, chunk);
        continue;
      }
      out.push_back({std::move(*e), EventPosition{chunk, idx}});
    }
    return out;
  }

  // A gap as a read reports it: its token, or for one without (where unreadable events were
  // dropped) the oldest event cached after it, up to the next gap.
  std::expected<TimelineGap, Error> gap_of(const Blob& room, const ChunkRow& gap) {
    TimelineGap out{gap.id, gap.gap ? token_of(*gap.gap) : std::string(), std::nullopt};
    if (!out.prev_batch.empty()) return out;
    std::set<std::int64_t> visited{gap.id};
    std::optional<std::int64_t> next = gap.next;
    while (next && visited.insert(*next).second) {
      TRY(row, chunk_row(room, *next));
      if (!*row || (*row)->gap) break;
      TRY(first, (query<Blob, std::optional<Blob>>(
                     "SELECT event_id, CAST(value AS BLOB) FROM event WHERE chunk = ?1 ORDER BY "
                     "idx",
                     *next)));
      for (auto& [id, value] : *first) {
        auto e = event_of(value);
        if (!e) {
          found_unreadable(room, id, *next);
          continue;
        }
        if (auto event_id = event_id_of(e->json())) {
          out.before_event = std::move(*event_id);
          return out;
        }
      }
      next = (*row)->next;
    }
    return out;
  }

  std::expected<std::int64_t, Error> next_idx(std::int64_t chunk) {
    TRY(r, query_one<std::optional<std::int64_t>>("SELECT MAX(idx) FROM event WHERE chunk = ?1",
                                                  chunk));
    return *r && **r ? ***r + 1 : 0;
  }

  std::expected<CachedPage, Error> walk_back(const Blob& room, std::optional<EventPosition> before,
                                             std::size_t limit, bool one_chunk,
                                             DroppedGaps dropped = DroppedGaps::kStop) {
    CachedPage page;
    std::optional<ChunkRow> cur;
    std::int64_t bound = std::numeric_limits<std::int64_t>::max();
    if (before) {
      TRY(c, chunk_row(room, before->chunk));
      if (!*c) {
        return std::unexpected(
            Error::make(ErrorKind::InvalidInput, "the position is not in the room's event cache"));
      }
      cur = std::move(*c);
      bound = before->index;
      page.next = before;
    } else {
      TRY(c, last_chunk(room));
      if (!*c) return page;
      cur = std::move(*c);
    }
    std::vector<CachedEvent> newest_first;
    // A file whose links run in a circle (damaged) ends the walk instead of looping.
    std::set<std::int64_t> visited;
    for (;;) {
      if (!visited.insert(cur->id).second) {
        return std::unexpected(store_error("read event cache", "the chunk links form a loop"));
      }
      if (!cur->gap && newest_first.size() < limit) {
        TRY(got, chunk_events_desc(room, cur->id, bound, limit - newest_first.size()));
        for (auto& e : *got) newest_first.push_back(std::move(e));
      }
      if (newest_first.size() >= limit || one_chunk) break;
      // A read past the gaps of dropped events goes on to the events cached behind them; a gap
      // with a token (what the cache never had) ends every walk but one that reads through.
      if (cur->gap && dropped != DroppedGaps::kReadThrough &&
          (dropped == DroppedGaps::kStop || !token_of(*cur->gap).empty())) {
        TRY(gap, gap_of(room, *cur));
        page.gap = std::move(*gap);
        break;
      }
      if (!cur->prev) {
        page.reached_start = true;
        break;
      }
      TRY(p, chunk_row(room, *cur->prev));
      if (!*p) return std::unexpected(store_error("read event cache", "a chunk link is broken"));
      cur = std::move(*p);
      bound = std::numeric_limits<std::int64_t>::max();
    }
    // What lies before one chunk that was read whole.
    if (one_chunk && cur->prev) {
      TRY(p, chunk_row(room, *cur->prev));
      if (*p && (*p)->gap) {
        TRY(gap, gap_of(room, **p));
        page.gap = std::move(*gap);
      }
    } else if (one_chunk) {
      page.reached_start = true;
    }
    if (!newest_first.empty()) page.next = newest_first.back().position;
    page.events.assign(std::make_move_iterator(newest_first.rbegin()),
                       std::make_move_iterator(newest_first.rend()));
    return page;
  }
};

EventCache::EventCache(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EventCache::~EventCache() = default;

namespace {

struct PreparedCache {
  std::optional<StoreCipher> cipher;
  // The schema version the file had; older ones are brought up to date once the cipher is open.
  int found_version = 0;
};

// Checks the schema version, unlocks (or creates) the cipher and prepares the tables.
std::expected<PreparedCache, Error> prepare_cache(base::sqlite::Database& db,
                                                  const StoreSecret& secret) {
  TRY(version, lift(db.user_version(), "read event cache schema version"));
  if (*version > kSchemaVersion) {
    return std::unexpected(Error::make(
        ErrorKind::Store, fmt::format("event cache schema {} is newer than this program's {}",
                                      *version, kSchemaVersion)));
  }
  TRY(has_kv, lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE "
                                      "type = 'table' AND name = 'kv')"),
                   "inspect event cache"));
  bool encrypted = false;
  if (*has_kv && **has_kv) {
    TRY(row, lift(db.query_row<bool>("SELECT EXISTS(SELECT 1 FROM kv WHERE key = 'cipher')"),
                  "inspect event cache"));
    encrypted = *row && **row;
  }
  auto s = cipher_secret(secret);
  if (*version != 0 && s && !encrypted) {
    return std::unexpected(
        Error::make(ErrorKind::Store, "the event cache is kept in the clear, not under a key"));
  }
  if (!s && encrypted) {
    return std::unexpected(
        Error::make(ErrorKind::Store, "the event cache is encrypted and no key was given"));
  }
  std::optional<StoreCipher> cipher;
  if (s) {
    auto opened = open_store_cipher(db, *s);
    if (!opened) return std::unexpected(store_error("unlock event cache", opened.error().message));
    cipher.emplace(std::move(*opened));
  }
  // In one transaction, so that a file whose tables cannot take the schema is left as it was.
  TRY_VOID(in_transaction(db, [&]() -> std::expected<void, Error> {
    if (*version != 0 && *version < kSchemaVersion) {
      // The index of sealed events is built anew from the events on the way up: a table of
      // that name in a file of an earlier version (of whatever shape) holds nothing to keep.
      TRY_VOID(lift(db.exec("DROP TABLE IF EXISTS sealed"), "upgrade event cache schema"));
    }
    return lift(db.exec(kSchema), "create event cache schema");
  }));
  if (*version == 0) {
    TRY_VOID(lift(db.set_user_version(kSchemaVersion), "write event cache schema version"));
  }
  return PreparedCache{std::move(cipher), *version};
}

}  // namespace

std::expected<std::unique_ptr<EventCache>, Error> EventCache::open(
    const std::filesystem::path& file, StoreSecret secret) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  TRY(db, impl->conn());
  auto prepared = prepare_cache(**db, secret);
  if (!prepared) return std::unexpected(prepared.error());
  if (prepared->cipher) {
    impl->cipher = std::make_unique<StoreCipher>(std::move(*prepared->cipher));
    auto session = StoreCipherSession::create(*impl->cipher);
    if (!session)
      return std::unexpected(store_error("unlock event cache", session.error().message));
    impl->session = std::move(*session);
  }
  if (prepared->found_version != 0 && prepared->found_version < kSchemaVersion) {
    // A cache of an earlier version: the events it holds encrypted are indexed, so that keys
    // arriving from now on open them too; the version moves on with the index, in one commit.
    Impl& m = *impl;
    TRY_VOID(in_transaction(**db, [&]() -> std::expected<void, Error> {
      TRY_VOID(m.index_all_sealed());
      return lift((*db)->set_user_version(kSchemaVersion), "write event cache schema version");
    }));
  }
  return std::unique_ptr<EventCache>(new EventCache(std::move(impl)));
}

std::expected<std::unique_ptr<EventCache>, Error> EventCache::open_in_memory() {
  auto db = base::sqlite::Database::open_in_memory();
  if (!db) return std::unexpected(store_error("open event cache", db.error()));
  auto impl = std::make_unique<Impl>();
  impl->db = std::make_unique<base::sqlite::Database>(std::move(*db));
  auto prepared = prepare_cache(*impl->db, NoSecret{});
  if (!prepared) return std::unexpected(prepared.error());
  return std::unique_ptr<EventCache>(new EventCache(std::move(impl)));
}

void EventCache::pause() {
  std::lock_guard lock(mu_);
  if (impl_->file) impl_->close();
}

std::expected<CachedPage, Error> EventCache::paginate_backwards(std::string_view room_id,
                                                                std::optional<EventPosition> before,
                                                                std::size_t limit,
                                                                DroppedGaps dropped) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  return impl_->read_repairing(
      [&] { return impl_->walk_back(impl_->room_key(room_id), before, limit, false, dropped); });
}

std::expected<CachedPage, Error> EventCache::latest_chunk(std::string_view room_id) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  return impl_->read_repairing([&] {
    return impl_->walk_back(impl_->room_key(room_id), std::nullopt,
                            std::numeric_limits<std::size_t>::max(), true);
  });
}

std::expected<CachedPage, Error> EventCache::latest_events(std::string_view room_id,
                                                           std::size_t limit) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  if (limit == 0) return CachedPage{};
  // Through the chunks that follow one another with nothing missing between them (a filled gap
  // is one), never across a gap: what lies before one is older than the events the gap hides.
  return impl_->read_repairing(
      [&] { return impl_->walk_back(impl_->room_key(room_id), std::nullopt, limit, false); });
}

std::expected<TimelineUpdate, Error> EventCache::insert_sync_timeline(
    std::string_view room_id, const Timeline& timeline, std::string_view room_version) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Blob room = impl_->room_key(room_id);
  return impl_->write([&] { return impl_->append_timeline(room, timeline, room_version); });
}

std::expected<std::vector<TimelineUpdate>, Error> EventCache::insert_sync_timelines(
    std::span<const SyncTimeline> rooms) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  return impl_->write([&]() -> std::expected<std::vector<TimelineUpdate>, Error> {
    std::vector<TimelineUpdate> updates;
    updates.reserve(rooms.size());
    for (const SyncTimeline& r : rooms) {
      TRY(update, impl_->append_timeline(impl_->room_key(r.room_id), *r.timeline, r.room_version));
      updates.push_back(std::move(*update));
    }
    return updates;
  });
}

std::expected<CachedPage, Error> EventCache::fill_gap(std::string_view room_id,
                                                      const TimelineGap& gap,
                                                      const std::vector<Event>& chunk,
                                                      const std::optional<std::string>& end,
                                                      std::string_view room_version) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  Blob room = m.room_key(room_id);
  return impl_->write([&]() -> std::expected<CachedPage, Error> {
    TRY(row, m.chunk_row(room, gap.chunk));
    const bool same = *row && (*row)->gap && m.token_of(*(*row)->gap) == gap.prev_batch;
    if (!same) {
      return std::unexpected(
          Error::make(ErrorKind::InvalidInput, "the gap is no longer in the event cache"));
    }
    ChunkRow g = std::move(**row);
    // Reaching an event already in the chunks closes the gap: what is older than it is the
    // cache's already, so the rest of the answer is left out.
    bool overlap = false;
    std::vector<const Event*> fresh;
    for (const Event& e : chunk) {
      auto id = event_id_of(e.json());
      if (!id) continue;
      TRY(existing, m.stored(room, m.event_key(*id)));
      if (*existing && (*existing)->chunk) {
        overlap = true;
        break;
      }
      fresh.push_back(&e);
    }
    std::reverse(fresh.begin(), fresh.end());  // oldest first
    bool keep_gap = end && !overlap;
    CachedPage page;
    if (fresh.empty()) {
      if (keep_gap) {
        // Nothing new (a filtered page): the gap stays with the newer token.
        TRY(sealed, m.seal(*end));
        TRY_VOID(m.execute("UPDATE chunk SET gap = ?1 WHERE id = ?2", *sealed, g.id));
        page.gap = TimelineGap{g.id, *end, std::nullopt};
        return page;
      }
      TRY_VOID(m.execute("DELETE FROM chunk WHERE id = ?1", g.id));
      TRY_VOID(m.execute("UPDATE chunk SET next = ?1 WHERE id = ?2", g.next, g.prev));
      TRY_VOID(m.execute("UPDATE chunk SET prev = ?1 WHERE id = ?2", g.prev, g.next));
      page.reached_start = !g.prev;
      return page;
    }
    // The gap chunk becomes the events chunk, with the smaller gap (if any) before it.
    TRY_VOID(m.execute("UPDATE chunk SET gap = NULL WHERE id = ?1", g.id));
    if (keep_gap) {
      TRY(sealed, m.seal(*end));
      TRY(ng, m.new_chunk(room, g.prev, g.id, std::move(*sealed)));
      page.gap = TimelineGap{*ng, *end, std::nullopt};
    } else {
      page.reached_start = !g.prev;
    }
    std::int64_t idx = 0;
    for (const Event* e : fresh) {
      TRY(outcome, m.put(room, *e, Impl::Place{g.id, idx}, room_version, nullptr));
      if (*outcome == Impl::Outcome::kAdded || *outcome == Impl::Outcome::kMoved) {
        page.events.push_back({*e, EventPosition{g.id, idx}});
        ++idx;
      }
    }
    if (!page.events.empty()) page.next = page.events.front().position;
    return page;
  });
}

std::expected<void, Error> EventCache::insert_events(std::string_view room_id,
                                                     const std::vector<Event>& events,
                                                     std::string_view room_version) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  Blob room = m.room_key(room_id);
  return impl_->write([&]() -> std::expected<void, Error> {
    for (const Event& e : events) TRY_VOID(m.put(room, e, std::nullopt, room_version, nullptr));
    return {};
  });
}

std::expected<bool, Error> EventCache::apply_redaction(std::string_view room_id,
                                                       const Event& redaction,
                                                       std::string_view room_version) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  Blob room = m.room_key(room_id);
  return impl_->write(
      [&]() -> std::expected<bool, Error> { return m.redact(room, redaction, room_version); });
}

std::expected<bool, Error> EventCache::open_sealed(std::string_view room_id,
                                                   std::span<const Event> opened) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  Blob room = m.room_key(room_id);
  return impl_->write([&]() -> std::expected<bool, Error> {
    bool changed = false;
    for (const Event& e : opened) {
      TRY(one, m.open(room, e));
      changed = changed || *one;
    }
    return changed;
  });
}

std::expected<SealedPage, Error> EventCache::sealed_events(std::string_view room_id,
                                                           std::string_view session_id,
                                                           std::optional<SealedCursor> before,
                                                           std::size_t limit) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  if (limit == 0) return SealedPage{};
  Blob room = m.room_key(room_id);
  return m.read_repairing([&]() -> std::expected<SealedPage, Error> {
    // Chunks are ordered by their links, not by id: each one's rank from the newest end.
    std::map<std::int64_t, std::int64_t> rank;
    TRY(last, m.last_chunk(room));
    for (std::optional<ChunkRow> cur = std::move(*last); cur && !rank.contains(cur->id);) {
      rank.emplace(cur->id, static_cast<std::int64_t>(rank.size()));
      if (!cur->prev) break;
      TRY(p, m.chunk_row(room, *cur->prev));
      cur = std::move(*p);
    }
    // Where an entry stands, newest first: in the chunks by rank and place, then outside them
    // (or in a chunk the links do not reach) by row, the last stored first.
    using Order = std::tuple<int, std::int64_t, std::int64_t, std::int64_t>;
    auto order = [&](const SealedCursor& c) -> Order {
      if (c.position) {
        if (auto it = rank.find(c.position->chunk); it != rank.end()) {
          return {0, it->second, -c.position->index, c.part};
        }
      }
      return {1, -c.row, 0, c.part};
    };
    struct Entry {
      Order order;
      SealedCursor cursor;
      Blob holder;
    };
    // The index rows alone (no values), so that the page's values are all that is decrypted.
    TRY(rows, (m.query<Blob, std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>,
                       std::int64_t>(
                  "SELECT s.holder, s.part, e.chunk, e.idx, e.rowid FROM sealed s JOIN event e "
                  "ON e.room = s.room AND e.event_id = s.holder WHERE s.room = ?1 AND "
                  "s.session = ?2",
                  room, m.session_key(session_id))));
    const std::optional<Order> from = before ? std::optional<Order>(order(*before)) : std::nullopt;
    std::vector<Entry> entries;
    for (auto& [holder, part, chunk, idx, row] : *rows) {
      SealedCursor c;
      if (chunk && idx) c.position = EventPosition{*chunk, *idx};
      c.row = row;
      c.part = part;
      Order o = order(c);
      if (from && o <= *from) continue;
      entries.push_back({o, c, std::move(holder)});
    }
    const std::size_t take = std::min(limit, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(take),
                      entries.end(),
                      [](const Entry& a, const Entry& b) { return a.order < b.order; });
    SealedPage page;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < take; ++i) {
      const Entry& en = entries[i];
      // A row that cannot be read, or no longer holds what the index says, costs itself only.
      TRY(stored, m.stored(room, en.holder));
      if (!*stored) continue;
      auto e = m.event_of((*stored)->value);
      if (!e) {
        m.found_unreadable(room, en.holder, (*stored)->chunk);
        continue;
      }
      const std::int64_t part = en.cursor.part;
      if (part < kSelf || part > kReplaceBundle) continue;
      const Value* inner = part_of(e->json(), static_cast<SealedPart>(part));
      if (inner == nullptr || sealed_session(*inner) != session_id) continue;
      auto id = event_id_of(*inner);
      if (!id || !seen.insert(*id).second) continue;
      page.events.emplace_back(*inner);
    }
    if (take < entries.size()) page.next = entries[take - 1].cursor;
    return page;
  });
}

std::expected<std::optional<CachedEvent>, Error> EventCache::find_event(std::string_view room_id,
                                                                        std::string_view event_id) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  // An unreadable copy is none: the caller fetches the event from the server again.
  return m.read_repairing([&]() -> std::expected<std::optional<CachedEvent>, Error> {
    Blob room = m.room_key(room_id), id = m.event_key(event_id);
    TRY(row, m.stored(room, id));
    if (!*row) return std::optional<CachedEvent>{};
    auto e = m.event_of((*row)->value);
    if (!e) {
      m.found_unreadable(room, id, (*row)->chunk);
      return std::optional<CachedEvent>{};
    }
    std::optional<EventPosition> pos;
    if ((*row)->chunk && (*row)->idx) pos = EventPosition{*(*row)->chunk, *(*row)->idx};
    return std::optional<CachedEvent>{CachedEvent{std::move(*e), pos}};
  });
}

std::expected<std::vector<Event>, Error> EventCache::relations(
    std::string_view room_id, std::string_view event_id,
    const std::vector<std::string>& rel_types) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  std::set<Blob> wanted;
  for (const auto& t : rel_types) wanted.insert(m.rel_key(t));
  Blob room = m.room_key(room_id);
  return m.read_repairing([&]() -> std::expected<std::vector<Event>, Error> {
    TRY(r, (m.query<Blob, Blob, std::optional<std::int64_t>, std::optional<Blob>>(
               "SELECT r.event_id, r.rel_type, e.chunk, CAST(e.value AS BLOB) FROM relation r "
               "JOIN event e ON e.room = r.room AND e.event_id = r.event_id WHERE r.room = ?1 "
               "AND r.target = ?2",
               room, m.event_key(event_id))));
    std::set<Blob> seen;
    std::vector<Event> out;
    for (auto& [id, type, chunk, value] : *r) {
      if (!wanted.empty() && !wanted.contains(type)) continue;
      if (!seen.insert(id).second) continue;
      auto e = m.event_of(value);
      if (!e) {
        m.found_unreadable(room, id, chunk);
        continue;
      }
      out.push_back(std::move(*e));
    }
    std::stable_sort(out.begin(), out.end(), [](const Event& a, const Event& b) {
      return a.origin_server_ts().value_or(0) < b.origin_server_ts().value_or(0);
    });
    return out;
  });
}

std::expected<std::vector<CachedEvent>, Error> EventCache::events(std::string_view room_id) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Impl& m = *impl_;
  Blob room = m.room_key(room_id);
  return m.read_repairing([&]() -> std::expected<std::vector<CachedEvent>, Error> {
    std::vector<CachedEvent> out;
    // Newest chunk first, then reversed: the walk follows the links back from the newest end.
    TRY(last, m.last_chunk(room));
    std::optional<ChunkRow> cur = std::move(*last);
    std::vector<std::vector<CachedEvent>> chunks;
    std::set<std::int64_t> visited;
    while (cur && visited.insert(cur->id).second) {
      if (!cur->gap) {
        TRY(got, m.chunk_events_desc(room, cur->id, std::numeric_limits<std::int64_t>::max(),
                                     std::numeric_limits<std::size_t>::max()));
        chunks.push_back(std::move(*got));
      }
      if (!cur->prev) break;
      TRY(p, m.chunk_row(room, *cur->prev));
      cur = std::move(*p);
    }
    for (auto c = chunks.rbegin(); c != chunks.rend(); ++c) {
      for (auto e = c->rbegin(); e != c->rend(); ++e) out.push_back(std::move(*e));
    }
    TRY(r, (m.query<Blob, std::optional<Blob>>(
               "SELECT event_id, CAST(value AS BLOB) FROM event WHERE room = ?1 AND chunk IS "
               "NULL ORDER BY rowid",
               room)));
    for (auto& [id, value] : *r) {
      auto e = m.event_of(value);
      if (!e) {
        m.found_unreadable(room, id, std::nullopt);
        continue;
      }
      out.push_back({std::move(*e), std::nullopt});
    }
    return out;
  });
}

std::expected<void, Error> EventCache::remove_room(std::string_view room_id) {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  Blob room = impl_->room_key(room_id);
  return impl_->write([&]() -> std::expected<void, Error> {
    for (const char* sql :
         {"DELETE FROM chunk WHERE room = ?1", "DELETE FROM event WHERE room = ?1",
          "DELETE FROM relation WHERE room = ?1", "DELETE FROM sealed WHERE room = ?1"}) {
      TRY_VOID(impl_->execute(sql, room));
    }
    return {};
  });
}

std::expected<void, Error> EventCache::clear() {
  std::lock_guard lock(mu_);
  TRY(db, impl_->conn());
  return lift(
      (*db)->exec(
          "DELETE FROM chunk; DELETE FROM event; DELETE FROM relation; DELETE FROM sealed;"),
      "clear event cache");
}

}  // namespace mxc::store
