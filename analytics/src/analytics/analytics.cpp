/*
 * Turns product events into JSON rows in a SQLite queue and posts them in batches to the
 * configured collector. Recording stamps an event on the calling thread, then writes it either
 * inline or on a strand; a flush round loads the oldest rows, cuts them to a body that fits, sends
 * them, and deletes them once the collector has accepted or finally refused them. Copies of a
 * manager work on one shared state, in which separate mutexes guard the endpoint, the back-off,
 * the sync-failure window and the store. An endpoint must be configured before events are
 * recorded, and a row is sent only while the endpoint it was queued for is the current one.
 */
#include "analytics/analytics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <ctime>

#include "base/crypto/random.hpp"
#include "base/crypto/uuid.hpp"
#include "base/json/content.hpp"
#include "base/json/reader.hpp"
#include "base/json/write.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/url/url.hpp"

namespace analytics {
namespace {

constexpr std::string_view kTarget = "messenger_analytics_client";
// Indexed by the numeric value of AnalyticsPlatform, so the order here must follow the
// enumerators. The names are also in stored payloads: renaming one makes the rows already queued
// under it unreadable.
constexpr std::string_view kPlatformNames[] = {"desktop", "ios", "android"};

CoreError storage(std::string_view step, const base::sqlite::SqliteError& e) {
  return CoreError::storage(std::string(step) + ": " + e.message);
}

// The error for a manager without a store; enqueue, load_batch and remove_events on the manager
// side share it.
CoreError disabled() { return CoreError::storage("analytics collection is disabled"); }

std::int64_t wall_ms(base::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             clock.wall_now().time_since_epoch())
      .count();
}

std::string hyphenated_uuid() {
  auto id = base::crypto::Uuid::generate();
  return id ? id->to_string() : std::string(36, '0');
}

// Writes the comma before the key, so it may only be called after at least one member is already
// in the object.
void write_optional(std::string& out, std::string_view key, const std::optional<std::string>& v) {
  if (!v) return;
  out += ",";
  base::json::write_string(out, key);
  out += ":";
  base::json::write_string(out, *v);
}

// Null both for a missing key and for a value that is not a string; the caller treats the two
// alike.
const base::json::String* text(const base::json::Value& v, std::string_view key) {
  const base::json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

// A missing key is fine and gives none; a value of another type clears ok. The flag is never set
// back to true, so one flag can collect the outcome of several calls and be checked once at the
// end.
std::optional<std::string> optional_text(const base::json::Value& v, std::string_view key,
                                         bool& ok) {
  const base::json::Value* m = v.find(key);
  if (!m) return std::nullopt;
  if (!m->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return *m->as_string();
}

// Whole milliseconds, rounded down: 1,999,999 ns gives 1. Zero and negative spans give 0, since a
// negative count cast to unsigned would become a huge duration.
std::uint64_t millis(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return 0;
  return static_cast<std::uint64_t>(d.count()) / 1'000'000;
}

}  // namespace

std::string_view platform_name(AnalyticsPlatform platform) {
  return kPlatformNames[static_cast<std::size_t>(platform)];
}

// The index found is cast straight to the enumerator, which holds only while the name table and
// the enum keep the same order.
std::optional<AnalyticsPlatform> platform_from_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kPlatformNames); ++i) {
    if (kPlatformNames[i] == name) return static_cast<AnalyticsPlatform>(i);
  }
  return std::nullopt;
}

std::string rfc3339_millis(base::Clock::WallTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  int frac = static_cast<int>(ms % 1000);
  // Division truncates towards zero, so a time before 1970 leaves a negative remainder. For -1 ms,
  // secs is 0 and frac is -1; borrowing a second gives 999 and -1, printed as
  // 1969-12-31T23:59:59.999Z.
  if (frac < 0) {
    frac += 1000;
    --secs;
  }
  std::tm tm{};
  // Fills the caller's own struct in UTC, so concurrent callers share no buffer and the trailing Z
  // is true.
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

// The lower bound also turns away an empty id. The generated form, 32 hexadecimal digits, passes
// this check, so an id made by the store is kept at the next start.
bool is_valid_installation_id(std::string_view id) {
  if (id.size() < 16 || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
  });
}

// This text is both the stored payload and the element sent in a batch, and event_from_json must
// be able to read it back. A change of key or type here needs the same change there, with rows
// from earlier runs in mind.
std::string to_json(const AnalyticsEvent& e) {
  std::string out = "{\"event_id\":";
  base::json::write_string(out, e.event_id);
  out += ",\"event_name\":";
  base::json::write_string(out, e.event_name);
  out += ",\"schema_version\":";
  base::json::write_u64(out, e.schema_version);
  out += ",\"occurred_at\":";
  base::json::write_string(out, e.occurred_at);
  out += ",\"installation_id\":";
  base::json::write_string(out, e.installation_id);
  out += ",\"platform\":";
  base::json::write_string(out, platform_name(e.platform));
  out += ",\"app_version\":";
  base::json::write_string(out, e.app_version);
  write_optional(out, "device_brand", e.device.device_brand);
  write_optional(out, "device_model", e.device.device_model);
  write_optional(out, "os_name", e.device.os_name);
  write_optional(out, "os_version", e.device.os_version);
  out += ",\"properties\":{";
  bool first = true;
  for (const auto& [k, v] : e.properties) {
    if (!first) out += ",";
    first = false;
    base::json::write_string(out, k);
    out += ":";
    base::json::write_value(out, v);
  }
  out += "}}";
  return out;
}

std::optional<AnalyticsEvent> event_from_json(std::string_view body) {
  // A key given twice leaves it open which value was meant: such a payload is unreadable. The
  // parsed value keeps only the last of repeated keys, so they are looked for in the text as read.
  base::json::Reader reader(body);
  base::json::Content content;
  if (!base::json::Content::read(reader, content) || !reader.finish()) return std::nullopt;
  const auto* members = content.as_object();
  if (!members) return std::nullopt;
  // Sorting puts equal keys side by side, so one pass over neighbours finds a repeat. Only the
  // top-level keys are looked at, not those inside properties.
  std::vector<std::string_view> keys;
  for (const auto& m : *members) keys.push_back(m.key);
  std::ranges::sort(keys);
  if (std::ranges::adjacent_find(keys) != keys.end()) return std::nullopt;
  const base::json::Value parsed = content.to_value();
  const base::json::Value* v = &parsed;
  AnalyticsEvent e;
  // Pointers into parsed, which must outlive them. The positions matter: the assignments below
  // pick the fields by index 0 to 5.
  const base::json::String* fields[] = {text(*v, "event_id"), text(*v, "event_name"),
                                 text(*v, "occurred_at"), text(*v, "installation_id"),
                                 text(*v, "platform"), text(*v, "app_version")};
  for (const base::json::String* f : fields) {
    if (!f) return std::nullopt;
  }
  e.event_id = *fields[0];
  e.event_name = *fields[1];
  e.occurred_at = *fields[2];
  e.installation_id = *fields[3];
  auto platform = platform_from_name(*fields[4]);
  if (!platform) return std::nullopt;
  e.platform = *platform;
  e.app_version = *fields[5];
  const base::json::Value* schema = v->find("schema_version");
  // The version must fit the 8-bit field: 255 is taken, while 256 would wrap to 0 in the cast and
  // is refused instead.
  if (!schema || !schema->as_u64() || *schema->as_u64() > 255) return std::nullopt;
  e.schema_version = static_cast<std::uint8_t>(*schema->as_u64());
  bool ok = true;
  e.device.device_brand = optional_text(*v, "device_brand", ok);
  e.device.device_model = optional_text(*v, "device_model", ok);
  e.device.os_name = optional_text(*v, "os_name", ok);
  e.device.os_version = optional_text(*v, "os_version", ok);
  if (!ok) return std::nullopt;
  const base::json::Value* props = v->find("properties");
  if (!props || !props->as_object()) return std::nullopt;
  for (const auto& m : *props->as_object()) e.properties.emplace(m.key, m.value);
  return e;
}

// A count beyond the number of events is cut to it, and a count of 0 gives an empty events array.
std::string batch_body(std::string_view batch_id, const std::vector<AnalyticsEvent>& events,
                       std::size_t count) {
  std::string out = "{\"batch_id\":";
  base::json::write_string(out, batch_id);
  out += ",\"events\":[";
  for (std::size_t i = 0; i < count && i < events.size(); ++i) {
    if (i) out += ",";
    out += to_json(events[i]);
  }
  out += "]}";
  return out;
}

// Tries the full list first and drops one event from the end until the body fits, building the
// body each time to measure it exactly. With 100 events of 3,000 bytes, the 63 bytes of framing
// and the commas make 300,162 bytes, and the search stops at 87 events with 261,149. An empty list
// also ends in the error, so callers check for that first.
std::expected<BoundedBatch, CoreError> bounded_batch(const std::vector<AnalyticsEvent>& events) {
  for (std::size_t k = events.size(); k > 0; --k) {
    // The id is part of the measured body, so the one that was measured is returned for sending.
    // It has 36 characters on each try, so a new one does not change the size.
    std::string id = hyphenated_uuid();
    if (batch_body(id, events, k).size() <= kMaxBatchBody) return BoundedBatch{id, k};
  }
  return std::unexpected(CoreError::other("analytics event exceeds collector body limit"));
}

// The endpoint serves as the base of a relative URL, so its last path segment is replaced unless
// the path ends in a slash.
std::expected<std::string, CoreError> collector_url(std::string_view endpoint) {
  auto base = base::url::Url::parse(endpoint);
  if (!base) {
    return std::unexpected(CoreError::other("build analytics collector URL: " +
                                            std::string(base.error().message())));
  }
  auto url = base::url::Url::parse("v1/events", &*base);
  if (!url) {
    return std::unexpected(CoreError::other("build analytics collector URL: " +
                                            std::string(url.error().message())));
  }
  return url->href();
}

// -- the queue -----------------------------------------------------------------------------

std::expected<std::unique_ptr<AnalyticsStore>, CoreError> AnalyticsStore::open(
    const std::filesystem::path& file, base::Clock& clock) {
  // The queue is the user's: a new file is readable by its owner only (SQLite gives its journal
  // files the same mode).
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The mode applies only when this call creates the file; an existing one keeps its own. A
  // failure is not reported here, as the database open that follows meets the same path. The
  // descriptor is closed before SQLite opens the file, because closing one later would drop the
  // POSIX locks this process holds on it.
  if (fd >= 0) ::close(fd);
  // The journal mode is set by the initialisation batch below, with the tables: a file system on
  // which it stays another mode keeps the queue working.
  base::sqlite::OpenOptions options;
  options.wal = false;
  auto db = base::sqlite::Database::open(file, options);
  if (!db) return std::unexpected(storage("open analytics database", db.error()));
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<AnalyticsStore> store(new AnalyticsStore(std::move(*db), clock));
  // Each statement can be repeated on an existing file, so every start runs the same batch. The
  // index matches load_batch, which filters by endpoint and orders by creation time.
  auto init = store->db_.exec(R"sql(
    PRAGMA journal_mode = WAL;
    CREATE TABLE IF NOT EXISTS analytics_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE IF NOT EXISTS analytics_events (
      event_id TEXT PRIMARY KEY,
      endpoint TEXT NOT NULL,
      created_at_ms INTEGER NOT NULL,
      payload TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS analytics_events_endpoint_created
      ON analytics_events (endpoint, created_at_ms);
  )sql");
  if (!init) return std::unexpected(storage("initialize analytics database", init.error()));
  if (auto r = store->prune(); !r) return std::unexpected(r.error());
  auto stored = store->read_metadata("installation_id");
  if (!stored) return std::unexpected(stored.error());
  // A stored id that is missing or breaks the format rule is replaced by a new one, which from
  // then on identifies the installation.
  if (*stored && is_valid_installation_id(**stored)) {
    store->installation_id_ = **stored;
  } else {
    auto id = base::crypto::Uuid::generate();
    if (!id) return std::unexpected(CoreError::storage("write analytics metadata: no randomness"));
    store->installation_id_ = id->to_simple();
  }
  // Written back even when it was read unchanged, so opening also requires that the queue accepts
  // writes.
  if (auto r = store->write_metadata("installation_id", store->installation_id_); !r) {
    return std::unexpected(r.error());
  }
  return store;
}

// The limit is seven days on the wall clock, counted from when the row was written rather than
// from occurred_at. The comparison is strict: a row exactly seven days old stays. With now at
// 1,000,000,000 ms, rows created before 395,200,000 go.
std::expected<void, CoreError> AnalyticsStore::prune() {
  auto r = db_.execute("DELETE FROM analytics_events WHERE created_at_ms < ?1",
                       wall_ms(clock_) - kMaxAgeMs);
  if (!r) return std::unexpected(storage("prune expired analytics events", r.error()));
  return {};
}

// A key without a row gives an empty optional, not an error; configure relies on this to recognise
// a first run.
std::expected<std::optional<std::string>, CoreError> AnalyticsStore::read_metadata(
    std::string_view key) {
  auto row = db_.query_row<std::string>("SELECT value FROM analytics_metadata WHERE key = ?1",
                                        std::string(key));
  if (!row) return std::unexpected(storage("read analytics metadata", row.error()));
  return *row;
}

std::expected<void, CoreError> AnalyticsStore::write_metadata(std::string_view key,
                                                              std::string_view value) {
  auto r = db_.execute(
      "INSERT INTO analytics_metadata (key, value) VALUES (?1, ?2) "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      std::string(key), std::string(value));
  if (!r) return std::unexpected(storage("write analytics metadata", r.error()));
  return {};
}

// Expired rows go first so that they do not count towards the limit. The payload is passed in
// ready-made, so the caller can serialise it before taking the store lock.
std::expected<void, CoreError> AnalyticsStore::enqueue(std::string_view endpoint,
                                                       const AnalyticsEvent& event,
                                                       std::string_view payload) {
  if (auto r = prune(); !r) return r;
  // An event id that is already queued leaves the existing row untouched and still counts as
  // success.
  auto inserted = db_.execute(
      "INSERT OR IGNORE INTO analytics_events (event_id, endpoint, created_at_ms, payload) "
      "VALUES (?1, ?2, ?3, ?4)",
      event.event_id, std::string(endpoint), wall_ms(clock_), std::string(payload));
  if (!inserted) return std::unexpected(storage("enqueue analytics event", inserted.error()));
  auto n = count();
  if (!n) return std::unexpected(n.error());
  // The limit covers the whole table, across endpoints. The oldest rows go first, so the new event
  // normally survives: with 1,003 rows, the three oldest are deleted. The rowid settles the order
  // of rows written in the same millisecond.
  if (*n > kMaxQueuedEvents) {
    auto trimmed = db_.execute(
        "DELETE FROM analytics_events WHERE rowid IN (SELECT rowid FROM analytics_events "
        "ORDER BY created_at_ms ASC, rowid ASC LIMIT ?1)",
        *n - kMaxQueuedEvents);
    if (!trimmed) return std::unexpected(storage("trim analytics queue", trimmed.error()));
  }
  return {};
}

std::expected<std::int64_t, CoreError> AnalyticsStore::count() {
  auto row = db_.query_row<std::int64_t>("SELECT COUNT(*) FROM analytics_events");
  if (!row) return std::unexpected(storage("count analytics queue", row.error()));
  return row->value_or(0);
}

// Returns at most 100 events, oldest first. Fewer, even none, does not prove that the queue is
// empty: with 3 unreadable payloads among 100 rows the caller gets 97 events, and later rows wait
// for the next call.
std::expected<std::vector<AnalyticsEvent>, CoreError> AnalyticsStore::load_batch(
    std::string_view endpoint) {
  if (auto r = prune(); !r) return std::unexpected(r.error());
  auto stmt = db_.query(
      "SELECT event_id, payload FROM analytics_events WHERE endpoint = ?1 "
      "ORDER BY created_at_ms ASC, rowid ASC LIMIT ?2",
      std::string(endpoint), static_cast<std::int64_t>(kBatchRows));
  if (!stmt) return std::unexpected(storage("prepare analytics batch", stmt.error()));
  std::vector<AnalyticsEvent> out;
  std::vector<std::string> unreadable;
  while (true) {
    auto step = stmt->step();
    if (!step) return std::unexpected(storage("load analytics batch", step.error()));
    if (*step == base::sqlite::Step::kDone) break;
    auto row = stmt->row<std::string, std::string>();
    if (!row) return std::unexpected(storage("read analytics batch", row.error()));
    auto& [id, payload] = *row;
    if (auto event = event_from_json(payload)) {
      out.push_back(std::move(*event));
    } else {
      // Noted by the id column, since the payload cannot supply one. Left in place, such rows
      // would be selected again on each load and take up room at the front of the batch.
      unreadable.push_back(id);
    }
  }
  // Deleted only after the select has run to its end, so the table is not changed under the open
  // cursor.
  if (auto r = remove_events(unreadable); !r) return std::unexpected(r.error());
  return out;
}

// Ids that are not in the table are no error, so removing the same list twice is harmless. The
// first failing id ends the loop, and the ids before it have already been handled.
std::expected<void, CoreError> AnalyticsStore::remove_events(const std::vector<std::string>& ids) {
  if (ids.empty()) return {};
  auto stmt = db_.prepare("DELETE FROM analytics_events WHERE event_id = ?1");
  if (!stmt) return std::unexpected(storage("prepare analytics event removal", stmt.error()));
  for (const auto& id : ids) {
    // One prepared statement serves all ids. SQLite refuses new bindings on a statement that has
    // been stepped until it is reset.
    stmt->reset();
    stmt->clear_bindings();
    if (auto b = stmt->bind(1, id); !b) {
      return std::unexpected(storage("remove analytics event", b.error()));
    }
    if (auto s = stmt->step(); !s) return std::unexpected(storage("remove analytics event", s.error()));
  }
  return {};
}

// -- the manager -----------------------------------------------------------------------------

struct AnalyticsManager::Shared {
  // Not owned; from_parts always sets it, and the clock must outlive this state and any work still
  // queued on it.
  base::Clock* clock = nullptr;
  // Guards endpoint. Readers take it shared and copy the text out; configure and
  // clear_configuration take it exclusively.
  mutable std::shared_mutex endpoint_mutex;
  std::optional<std::string> endpoint;
  std::string installation_id;
  std::string app_version;
  AnalyticsDeviceMetadata device;
  // Set by the first configuration that yields an endpoint, so later changes of the collector do
  // not report another launch.
  std::atomic<bool> launch_recorded{false};
  std::mutex sync_failure_mutex;
  std::optional<base::Clock::MonotonicTime> last_sync_failure;
  mutable std::mutex retry_mutex;
  RetryState retry;
  // Held across the awaits of a whole upload round, which a std::mutex could not safely be: a
  // coroutine may resume on another thread.
  base::AsyncMutex flush_lock;
  // Serialises use of the single connection between recording and the flush jobs on the blocking
  // pool. It is not recursive. The store pointer itself is set once in from_parts, so enabled
  // reads it without the lock.
  std::mutex store_mutex;
  std::unique_ptr<AnalyticsStore> store;
  std::shared_ptr<base::http::Client> client;
  std::uint64_t startup_ms = 0;
  // Queue writes of recording, in order; none: on the caller's thread.
  std::optional<asio::strand<asio::any_io_executor>> store_strand;

  // Must not be called with store_mutex held: without a strand the job runs right here, and the
  // jobs take that mutex themselves.
  template <class F>
  void store_work(F&& job) {
    if (store_strand) {
      asio::post(*store_strand, std::forward<F>(job));
    } else {
      job();
    }
  }
  void enqueue(const std::string& endpoint, const AnalyticsEvent& event, const std::string& name);
};

void AnalyticsManager::Shared::enqueue(const std::string& endpoint, const AnalyticsEvent& event,
                                       const std::string& name) {
  // Serialised before the lock, so the store is held only for the database work.
  std::string payload = to_json(event);
  // Starts out as the disabled error, which stands if there is no store.
  std::expected<void, CoreError> queued = std::unexpected(disabled());
  {
    std::lock_guard lock(store_mutex);
    if (store) queued = store->enqueue(endpoint, event, payload);
  }
  // The end of the line for a failed write: the event is logged by name and dropped, and the code
  // that tracked it is not told.
  if (!queued) {
    base::log::warn(kTarget, "failed to persist analytics event",
                    {{"error", queued.error().display()}, {"event_name", name}});
    return;
  }
  base::log::debug(kTarget, "analytics event queued", {{"event_name", name}});
}

AnalyticsManager AnalyticsManager::from_parts(std::unique_ptr<AnalyticsStore> store,
                                              std::shared_ptr<base::http::Client> client,
                                              std::string installation_id, Options options) {
  auto shared = std::make_shared<Shared>();
  // The fallback must be the same as in try_new, so that the store's creation times and the
  // manager's timestamps come from one clock.
  shared->clock = options.clock ? options.clock : &base::SystemClock::instance();
  shared->installation_id = std::move(installation_id);
  shared->store = std::move(store);
  shared->client = std::move(client);
  shared->app_version = std::move(options.app_version);
  shared->device = std::move(options.device);
  shared->startup_ms = options.startup_ms;
  // A strand runs its jobs one at a time in the order posted, even on a pool of several threads.
  // Without a store there is nothing to write, so none is made.
  if (shared->store && options.store_executor) {
    shared->store_strand.emplace(asio::make_strand(*options.store_executor));
  }
  return AnalyticsManager(std::move(shared));
}

std::expected<AnalyticsManager, CoreError> AnalyticsManager::try_new(Options options) {
  base::Clock& clock = options.clock ? *options.clock : base::SystemClock::instance();
  auto store = AnalyticsStore::open(options.data_dir / std::string(kDatabaseFile), clock);
  if (!store) return std::unexpected(store.error());
  // Copied out before the store is moved into from_parts.
  std::string id = (*store)->installation_id();
  base::http::ClientOptions client_options;
  client_options.timeout = std::chrono::seconds(10);
  auto client = std::make_shared<base::http::Client>(options.executor, client_options);
  return from_parts(std::move(*store), std::move(client), std::move(id), std::move(options));
}

AnalyticsManager AnalyticsManager::new_with_device_metadata(Options options) {
  // try_new consumes its argument, and the disabled fallback still needs the version, device and
  // clock.
  Options kept = options;
  auto made = try_new(std::move(options));
  if (made) return std::move(*made);
  base::log::warn(kTarget, "analytics initialization failed; collection is disabled",
                  {{"error", made.error().display()}});
  auto id = base::crypto::Uuid::generate();
  return from_parts(nullptr, nullptr, id ? id->to_simple() : std::string(32, '0'), std::move(kept));
}

bool AnalyticsManager::enabled() const { return shared_->store && shared_->client; }

// A missing URL and one that does not parse both lead to no endpoint, so a bad address switches
// recording off rather than keeping the old collector. Comparison uses the parsed form: two
// spellings with the same href are no change and leave the back-off alone.
void AnalyticsManager::configure(std::optional<std::string> base_url) {
  if (!enabled()) {
    base::log::debug(kTarget, "analytics configuration ignored because collection is disabled");
    return;
  }
  std::optional<std::string> next;
  if (base_url) {
    if (auto url = base::url::Url::parse(*base_url)) next = url->href();
  }
  bool changed = false;
  {
    std::unique_lock lock(shared_->endpoint_mutex);
    changed = shared_->endpoint != next;
    // Back-off and the sync-failure window belong to the previous collector. Without the reset, a
    // new one could wait out delays that the old one caused.
    if (changed) {
      {
        std::lock_guard retry(shared_->retry_mutex);
        shared_->retry = {};
      }
      std::lock_guard sync(shared_->sync_failure_mutex);
      shared_->last_sync_failure.reset();
    }
    shared_->endpoint = next;
  }
  if (changed && !next) base::log::info(kTarget, "analytics collector configuration cleared");
  if (changed && next) base::log::info(kTarget, "analytics collector configured", {{"endpoint", *next}});
  if (!changed && !next) base::log::debug(kTarget, "analytics collector is not configured");
  // The order of the tests matters: the flag is exchanged only when an endpoint is set, so
  // clearing the configuration first does not use up the launch event.
  if (!next || shared_->launch_recorded.exchange(true)) return;
  // Comes after the endpoint is stored, because track drops events without one, and before the
  // version job, so that the launch is queued ahead of a possible app_updated.
  track("app_launched", {{"startup_ms", base::json::Value(shared_->startup_ms)}});
  // A handle of its own keeps the shared state alive until the posted job has run.
  AnalyticsManager self(shared_);
  shared_->store_work([self]() mutable {
    auto& shared = *self.shared_;
    std::expected<std::optional<std::string>, CoreError> previous;
    {
      // Read and overwrite happen under one lock. The store is there, as enabled was checked on
      // entry and it is not replaced afterwards.
      std::lock_guard lock(shared.store_mutex);
      previous = shared.store->read_metadata("last_version");
      if (previous) {
        if (auto w = shared.store->write_metadata("last_version", shared.app_version); !w) {
          previous = std::unexpected(w.error());
        }
      }
    }
    if (!previous) {
      base::log::warn(kTarget, "failed to record analytics app version",
                      {{"error", previous.error().display()}});
      return;
    }
    // A first run has no previous version and reports nothing. Going from 1.4 to 1.5 reports once,
    // since 1.5 is stored by now; a downgrade counts as well, because only inequality is tested.
    // The lock above must be released by this point: track enqueues directly here and takes
    // store_mutex itself.
    if (*previous && **previous != shared.app_version) {
      self.track("app_updated", {{"from_version", base::json::Value(**previous)},
                                 {"to_version", base::json::Value(shared.app_version)}});
    }
  });
}

// Stops recording and sending but leaves queued rows in place; they go out if the same endpoint
// returns before they expire. The back-off needs no reset here, as the next configure with a URL
// sees a change from none and clears it.
void AnalyticsManager::clear_configuration() {
  bool was = false;
  {
    std::unique_lock lock(shared_->endpoint_mutex);
    was = shared_->endpoint.has_value();
    shared_->endpoint.reset();
  }
  if (was) base::log::info(kTarget, "analytics collector configuration cleared");
}

// Returns a copy, so no caller keeps the lock while it works with the endpoint.
std::optional<std::string> AnalyticsManager::current_endpoint() const {
  std::shared_lock lock(shared_->endpoint_mutex);
  return shared_->endpoint;
}

void AnalyticsManager::track(std::string_view name,
                             std::map<std::string, base::json::Value> properties) {
  // Taken once at the start: the event stays bound to this endpoint even if the configuration
  // changes before the row is written.
  auto endpoint = current_endpoint();
  if (!endpoint) return;
  AnalyticsEvent event;
  event.event_id = hyphenated_uuid();
  event.event_name = std::string(name);
  // Stamped on the calling thread, so a busy strand does not shift the time of the event; only the
  // row's creation time is taken at the write.
  event.occurred_at = rfc3339_millis(shared_->clock->wall_now());
  event.installation_id = shared_->installation_id;
  event.platform = AnalyticsPlatform::Desktop;
  event.app_version = shared_->app_version;
  event.device = shared_->device;
  event.properties = std::move(properties);
  std::string event_name(name);
  // A call from a job already on the strand writes at once instead of posting, so its event keeps
  // its place ahead of jobs queued behind it.
  if (!shared_->store_strand || shared_->store_strand->running_in_this_thread()) {
    shared_->enqueue(*endpoint, event, event_name);
    return;
  }
  auto shared = shared_;
  shared_->store_work([shared, endpoint = *endpoint, event = std::move(event), event_name] {
    shared->enqueue(endpoint, event, event_name);
  });
}

void AnalyticsManager::track_login_failed(const CoreError& error) {
  // A login the user called off is not a failure and is not counted.
  if (error.kind() == CoreError::Kind::LoginCancelled) return;
  track("login_failed", {{"error_code", base::json::Value(std::string(error.code()))}});
}

void AnalyticsManager::track_message_failed(const CoreError& error) {
  // Only these two kinds are reported as worth another try; a new error kind is reported as not
  // retryable until it is added here.
  bool retryable =
      error.kind() == CoreError::Kind::Matrix || error.kind() == CoreError::Kind::Other;
  track("message_failed", {{"error_code", base::json::Value(std::string(error.code()))},
                           {"retryable", base::json::Value(retryable)}});
}

void AnalyticsManager::track_message_succeeded(std::string_view message_type,
                                               std::chrono::nanoseconds elapsed) {
  track("message_sent", {{"duration_ms", base::json::Value(millis(elapsed))},
                         {"message_type", base::json::Value(std::string(message_type))},
                         {"result", base::json::Value("accepted")}});
}

void AnalyticsManager::track_sync_failed(bool offline) {
  // Checked before the window is claimed; otherwise a failure without a collector would silence
  // the first one that could be recorded.
  if (!enabled() || !current_endpoint()) return;
  {
    std::lock_guard lock(shared_->sync_failure_mutex);
    auto now = shared_->clock->monotonic_now();
    auto& last = shared_->last_sync_failure;
    // At most one event per 300 seconds, whatever the reason. After one at 0 s, a failure at 299 s
    // is dropped and one at 300 s is recorded. Dropped failures do not move last, so a steady run
    // of them still reports once per window.
    if (last && (now < *last || now - *last < kSyncFailureWindow)) return;
    last = now;
  }
  track("sync_failed", {{"error_code", base::json::Value(offline ? "offline" : "sync_error")},
                        {"retryable", base::json::Value(true)}});
}

// Works on the file in the calling thread; the flush therefore calls it through the blocking pool.
std::expected<std::vector<AnalyticsEvent>, CoreError> AnalyticsManager::load_batch(
    std::string_view endpoint) {
  std::lock_guard lock(shared_->store_mutex);
  if (!shared_->store) return std::unexpected(disabled());
  return shared_->store->load_batch(endpoint);
}

std::expected<void, CoreError> AnalyticsManager::remove_events(
    const std::vector<std::string>& ids) {
  std::lock_guard lock(shared_->store_mutex);
  if (!shared_->store) return std::unexpected(disabled());
  return shared_->store->remove_events(ids);
}

// Doubles the wait with each failure in a row: 5, 10, 20, 40, 80, then 160 seconds.
void AnalyticsManager::defer_retry() {
  std::uint8_t jitter = 0;
  (void)base::crypto::fill_random(std::span<std::uint8_t>(&jitter, 1));
  std::lock_guard lock(shared_->retry_mutex);
  auto& r = shared_->retry;
  // The cap at 6 keeps the delay at 160 seconds and the shift below within a small range.
  r.attempts = std::min<std::uint32_t>(r.attempts + 1, 6);
  // The jitter byte adds 0 to 1,020 ms, which spreads out clients that failed together. A third
  // failure with a jitter of 100 waits 20 s + 400 ms = 20.4 s.
  auto delay = std::chrono::seconds(5) * (1u << (r.attempts - 1)) +
               std::chrono::milliseconds(4 * static_cast<int>(jitter));
  r.next_attempt = shared_->clock->monotonic_now() + delay;
}

void AnalyticsManager::reset_retry() {
  std::lock_guard lock(shared_->retry_mutex);
  shared_->retry = {};
}

RetryState AnalyticsManager::retry_state() const {
  std::lock_guard lock(shared_->retry_mutex);
  return shared_->retry;
}

// One round, on the shared state alone: the round keeps it alive, whatever happens to the
// handle that started it.
base::Task<std::expected<void, CoreError>> flush_round(
    std::shared_ptr<AnalyticsManager::Shared> shared) {
  AnalyticsManager self(shared);
  // Rounds run one after another, and waiting suspends the coroutine instead of blocking a thread.
  // The back-off is read only after the lock is held, so a caller that waited sees the delay set
  // by the round before it.
  auto guard = co_await shared->flush_lock.lock();
  {
    std::lock_guard lock(shared->retry_mutex);
    if (shared->retry.next_attempt && shared->clock->monotonic_now() < *shared->retry.next_attempt) {
      // Being inside the back-off is a success for the caller, as are having no endpoint and an
      // empty queue; errors are kept for the queue and the URL.
      co_return std::expected<void, CoreError>();
    }
  }
  auto endpoint = self.current_endpoint();
  if (!endpoint || !shared->client) co_return std::expected<void, CoreError>();
  // The queue is a file: its work runs on the blocking pool.
  // Named jobs (see "Coroutines and GCC 12" in docs/conventions.md).
  std::string endpoint_text = *endpoint;
  auto load = [self, endpoint_text]() mutable { return self.load_batch(endpoint_text); };
  auto events = co_await base::blocking(std::move(load));
  if (!events) co_return std::unexpected(events.error());
  // Needed before batching: bounded_batch fails on an empty list, and the branch for that failure
  // reads the first event.
  if (events->empty()) co_return std::expected<void, CoreError>();
  auto batch = bounded_batch(*events);
  // Means that the oldest event alone is too large. It would head each later batch and hold up the
  // whole queue, so just that one is deleted and the rest wait for the next round.
  if (!batch) {
    base::log::warn(kTarget, "discarding oversized analytics event",
                    {{"error", batch.error().display()}});
    std::vector<std::string> oldest = {events->front().event_id};
    auto remove_oldest = [self, oldest]() mutable { return self.remove_events(oldest); };
    auto removed = co_await base::blocking(std::move(remove_oldest));
    if (!removed) co_return std::unexpected(removed.error());
    self.reset_retry();
    co_return std::expected<void, CoreError>();
  }
  auto url = collector_url(*endpoint);
  if (!url) co_return std::unexpected(url.error());
  std::vector<std::string> ids;
  // Only the prefix that fitted is sent and later removed; other loaded events stay queued. The
  // ids come from the payloads and match the rows, because enqueue stores both from the same
  // event.
  for (std::size_t i = 0; i < batch->count; ++i) ids.push_back((*events)[i].event_id);
  auto request = base::http::Request::post(*url, batch_body(batch->batch_id, *events, batch->count),
                                           "application/json");
  // A redirect is thus seen as a plain 3xx status and falls under the rejected answers below.
  request.follow_redirects = false;
  request.timeout = std::chrono::seconds(10);
  // Only the status counts: the answer is let go once its head is in, its body never read.
  int status = 0;
  {
    auto response = co_await shared->client->send_streaming(std::move(request));
    if (!response) {
      base::log::debug(kTarget, "analytics collector is unavailable",
                       {{"error", response.error().message()}});
      // No answer at all: the rows stay queued and the round ends without an error, as being
      // offline is expected.
      self.defer_retry();
      co_return std::expected<void, CoreError>();
    }
    status = response->status();
  }
  // Timeout, too many requests and server errors may pass, so the rows are kept for a later round.
  if (status == 408 || status == 429 || (status >= 500 && status <= 599)) {
    base::log::debug(kTarget, "analytics collector requested a retry",
                     {{"status", static_cast<std::int64_t>(status)}});
    self.defer_retry();
    co_return std::expected<void, CoreError>();
  }
  bool delivered = status >= 200 && status <= 299;
  // Any other status, such as 302 or 400, is final. The batch is removed all the same, since
  // repeating it would block the events behind it.
  if (!delivered) {
    base::log::warn(kTarget, "analytics batch was permanently rejected",
                    {{"status", static_cast<std::int64_t>(status)}});
  }
  // Rows go only after the answer is in. If the process stops in between, or the removal fails,
  // the same events are sent again with unchanged event ids, so delivery is at least once.
  auto remove_batch = [self, ids]() mutable { return self.remove_events(ids); };
  auto removed = co_await base::blocking(std::move(remove_batch));
  if (!removed) co_return std::unexpected(removed.error());
  self.reset_retry();
  if (delivered) {
    base::log::info(kTarget, "analytics batch delivered",
                    {{"event_count", static_cast<std::uint64_t>(batch->count)}});
  }
  co_return std::expected<void, CoreError>();
}

// Takes the shared state by value, so the loop keeps it alive after the handles are gone. A failed
// round is logged and does not end the loop.
base::Task<void> flush_loop(std::shared_ptr<AnalyticsManager::Shared> shared) {
  while (true) {
    auto started = shared->clock->monotonic_now();
    if (auto r = co_await flush_round(shared); !r) {
      base::log::warn(kTarget, "analytics flush failed", {{"error", r.error().display()}});
    }
    // The next tick 30 seconds after this one started; ticks missed meanwhile are skipped.
    auto next = started + kFlushPeriod;
    // Ticks stay on the grid of the start time. After a round that began at 0 s and took 70 s,
    // next moves from 30 to 60 to 90, and the sleep lasts until 90. A tick falling exactly on now
    // is skipped too.
    auto now = shared->clock->monotonic_now();
    while (next <= now) next += kFlushPeriod;
    co_await shared->clock->sleep_until(next);
  }
}

// A plain function that hands the shared pointer to the coroutine: a member coroutine would hold
// this, and the handle may be gone before the task finishes.
base::Task<std::expected<void, CoreError>> AnalyticsManager::flush() { return flush_round(shared_); }

base::Task<void> AnalyticsManager::run_background_flush() { return flush_loop(shared_); }

}  // namespace analytics
