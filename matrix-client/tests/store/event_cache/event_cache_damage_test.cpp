// Cached events whose rows can no longer be read (random bytes, an empty blob, text or a number
// where the encrypted value was): each costs that event only. Reads answer without it, drop it
// and leave a gap in its place that the server's events fill again; writes that meet it go on;
// a cache of the schema before the index of encrypted events opens with such rows in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "base/log/log.hpp"
#include "base/sqlite/sqlite.hpp"
#include "mxc/store/event_cache.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

using base::json::Value;
using Ids = std::vector<std::string>;

constexpr std::string_view kRoom = "!r:example.org";
constexpr std::string_view kOther = "!o:example.org";

Event message(const std::string& id, std::uint64_t ts, std::optional<Value> relates_to = {}) {
  Value content = Value::object({{"msgtype", "m.text"}, {"body", "body of " + id}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  return Event(Value::object({{"event_id", id},
                              {"type", "m.room.message"},
                              {"sender", "@a:example.org"},
                              {"origin_server_ts", ts},
                              {"content", std::move(content)}}));
}

Event redaction_of(const std::string& id, const std::string& target) {
  return Event(Value::object({{"event_id", id},
                              {"type", "m.room.redaction"},
                              {"sender", "@a:example.org"},
                              {"origin_server_ts", std::uint64_t{99}},
                              {"redacts", target},
                              {"content", Value::empty_object()}}));
}

Timeline timeline(std::vector<Event> events) {
  Timeline t;
  t.events = std::move(events);
  return t;
}

Ids ids(const std::vector<CachedEvent>& events) {
  Ids out;
  for (const auto& e : events) out.emplace_back(e.event.event_id().value_or("?"));
  return out;
}

// How a row's value is damaged: the SQL literal written in its place.
struct Damage {
  std::string_view name;
  std::string_view value;
  friend void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
};
constexpr Damage kDamages[] = {
    {"RandomBytes", "x'8f3ac1d97e02b4415a6c0e9dd2f7b3a1c4e5f60718293a4b5c6d7e8f90a1b2c3'"},
    {"EmptyBlob", "x''"},
    {"Text", "'not an event'"},
    {"Number", "42"},
};

class DamagedRowTest : public ::testing::TestWithParam<Damage> {
 protected:
  void SetUp() override { key_.bytes.fill(5); }

  std::filesystem::path file() const { return dir_ / "cache.sqlite3"; }
  std::unique_ptr<EventCache> open() {
    auto c = EventCache::open(file(), key_);
    EXPECT_TRUE(c) << c.error().full_message();
    return c ? std::move(*c) : nullptr;
  }

  // Room events $e1..$e5 in one chunk (the cache holds the room from its start), $out kept
  // outside the chunks relating to $e1, and another room.
  void fill() {
    auto cache = open();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->insert_sync_timeline(
        kRoom,
        timeline({message("$e1", 1), message("$e2", 2), message("$e3", 3), message("$e4", 4),
                  message("$e5", 5)}),
        "10"));
    ASSERT_TRUE(cache->insert_events(
        kRoom,
        {message("$out", 9, Value::object({{"rel_type", "m.reference"}, {"event_id", "$e1"}}))},
        "10"));
    ASSERT_TRUE(cache->insert_sync_timeline(kOther, timeline({message("$x1", 1)}), "10"));
  }

  // Writes the damage into the `n`-th row stored (from 0: $e1..$e5, $out, $x1).
  void damage_row(int n) {
    auto db = base::sqlite::Database::open(file());
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec("UPDATE event SET value = " + std::string(GetParam().value) +
                         " WHERE rowid = (SELECT rowid FROM event ORDER BY rowid LIMIT 1 OFFSET " +
                         std::to_string(n) + ")"));
    ASSERT_EQ(db->changes(), 1);
  }

  testkit::TempDir dir_{"mxc-event-cache-damage"};
  RawKey key_;
};

TEST_P(DamagedRowTest, AnUnreadableEventInTheTimelineIsDroppedAndFilledAgainFromTheServer) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_NO_FATAL_FAILURE(damage_row(2));  // $e3
  auto cache = open();
  ASSERT_TRUE(cache);

  // The newest events read as ever, up to a gap where $e3 was: its server copy lies before $e4.
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->events), (Ids{"$e4", "$e5"}));
  ASSERT_TRUE(page->gap);
  EXPECT_EQ(page->gap->prev_batch, "");
  EXPECT_EQ(page->gap->before_event, std::optional<std::string>("$e4"));
  EXPECT_FALSE(page->reached_start);
  // The rest of the cache reads on: the events before the gap, the other room, look-ups.
  auto other = cache->paginate_backwards(kOther, std::nullopt, 10);
  ASSERT_TRUE(other);
  EXPECT_EQ(ids(other->events), Ids{"$x1"});
  auto gone = cache->find_event(kRoom, "$e3");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
  auto all = cache->events(kRoom);
  ASSERT_TRUE(all);
  EXPECT_EQ(ids(*all), (Ids{"$e1", "$e2", "$e4", "$e5", "$out"}));

  // The server's events before $e4 (newest first, as /context gives them) fill the gap up to
  // what is cached.
  auto filled =
      cache->fill_gap(kRoom, *page->gap, {message("$e3", 3), message("$e2", 2), message("$e1", 1)},
                      std::string("before-e1"), "10");
  ASSERT_TRUE(filled) << filled.error().full_message();
  EXPECT_EQ(ids(filled->events), Ids{"$e3"});
  EXPECT_FALSE(filled->gap);
  auto whole = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(whole);
  EXPECT_EQ(ids(whole->events), (Ids{"$e1", "$e2", "$e3", "$e4", "$e5"}));
  EXPECT_TRUE(whole->reached_start);

  // A later run finds the cache mended.
  cache.reset();
  cache = open();
  ASSERT_TRUE(cache);
  auto again = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(again);
  EXPECT_EQ(ids(again->events), (Ids{"$e1", "$e2", "$e3", "$e4", "$e5"}));
}

TEST_P(DamagedRowTest, TheNewestEventUnreadableLeavesAGapAtTheNewestEnd) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_NO_FATAL_FAILURE(damage_row(4));  // $e5
  auto cache = open();
  ASSERT_TRUE(cache);
  auto latest = cache->latest_events(kRoom, 3);
  ASSERT_TRUE(latest) << latest.error().full_message();
  EXPECT_TRUE(latest->events.empty());
  ASSERT_TRUE(latest->gap);
  // Nothing is cached after it: the room's newest events fill it.
  EXPECT_EQ(latest->gap->prev_batch, "");
  EXPECT_EQ(latest->gap->before_event, std::nullopt);
  auto filled = cache->fill_gap(kRoom, *latest->gap, {message("$e5", 5), message("$e4", 4)},
                                std::string("t"), "10");
  ASSERT_TRUE(filled) << filled.error().full_message();
  EXPECT_EQ(ids(filled->events), Ids{"$e5"});
  // A sync goes on appending at the newest end.
  ASSERT_TRUE(cache->insert_sync_timeline(kRoom, timeline({message("$e6", 6)}), "10"));
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->events), (Ids{"$e1", "$e2", "$e3", "$e4", "$e5", "$e6"}));
}

TEST_P(DamagedRowTest, AnUnreadableEventOutsideTheTimelineIsNotFoundAndFetchedAgain) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_NO_FATAL_FAILURE(damage_row(5));  // $out
  auto cache = open();
  ASSERT_TRUE(cache);
  auto related = cache->relations(kRoom, "$e1");
  ASSERT_TRUE(related) << related.error().full_message();
  EXPECT_TRUE(related->empty());
  auto found = cache->find_event(kRoom, "$out");
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->has_value());
  // Its copy from the server takes the dropped one's place.
  ASSERT_TRUE(cache->insert_events(
      kRoom,
      {message("$out", 9, Value::object({{"rel_type", "m.reference"}, {"event_id", "$e1"}}))},
      "10"));
  found = cache->find_event(kRoom, "$out");
  ASSERT_TRUE(found && found->has_value());
  related = cache->relations(kRoom, "$e1");
  ASSERT_TRUE(related);
  EXPECT_EQ(related->size(), 1u);
}

TEST_P(DamagedRowTest, WritesThatMeetAnUnreadableEventGoOn) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_NO_FATAL_FAILURE(damage_row(2));  // $e3
  auto cache = open();
  ASSERT_TRUE(cache);
  // A sync redacting it, and a late decryption naming it, are stored with the rest.
  auto update = cache->insert_sync_timeline(
      kRoom, timeline({redaction_of("$red", "$e3"), message("$e6", 6)}), "10");
  ASSERT_TRUE(update) << update.error().full_message();
  EXPECT_EQ(update->added.size(), 2u);
  ASSERT_TRUE(cache->open_sealed(kRoom, std::vector{message("$e3", 3)}));
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->events), (Ids{"$e4", "$e5", "$red", "$e6"}));
  ASSERT_TRUE(page->gap);
  EXPECT_EQ(page->gap->before_event, std::optional<std::string>("$e4"));
}

// While the server cannot fill the gaps of dropped events, a read may go on past them: the events
// cached behind them are the room's newest it can show. A gap with a token still stops it.
TEST_P(DamagedRowTest, AReadPastTheGapsOfDroppedEventsShowsTheEventsBehindThem) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_NO_FATAL_FAILURE(damage_row(4));  // $e5, the newest
  {
    auto db = base::sqlite::Database::open(file());
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("UPDATE event SET value = " + std::string(GetParam().value) +
                         " WHERE rowid = 2"));  // $e2
  }
  auto cache = open();
  ASSERT_TRUE(cache);
  auto past = cache->paginate_backwards(kRoom, std::nullopt, 10, DroppedGaps::kReadPast);
  ASSERT_TRUE(past) << past.error().full_message();
  EXPECT_EQ(ids(past->events), (Ids{"$e1", "$e3", "$e4"}));
  EXPECT_FALSE(past->gap);
  EXPECT_TRUE(past->reached_start);
  // Page by page, from where the last one ended.
  auto newest = cache->paginate_backwards(kRoom, std::nullopt, 2, DroppedGaps::kReadPast);
  ASSERT_TRUE(newest && newest->next);
  EXPECT_EQ(ids(newest->events), (Ids{"$e3", "$e4"}));
  EXPECT_FALSE(newest->reached_start);
  auto older = cache->paginate_backwards(kRoom, newest->next, 2, DroppedGaps::kReadPast);
  ASSERT_TRUE(older);
  EXPECT_EQ(ids(older->events), Ids{"$e1"});
  EXPECT_TRUE(older->reached_start);

  // The gaps stay for the server to fill: a read that stops at them still finds the newest one.
  auto stopped = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->events.empty());
  ASSERT_TRUE(stopped->gap);
  EXPECT_EQ(stopped->gap->prev_batch, "");
  auto filled = cache->fill_gap(kRoom, *stopped->gap, {message("$e5", 5), message("$e4", 4)},
                                std::string("t"), "10");
  ASSERT_TRUE(filled) << filled.error().full_message();
  EXPECT_EQ(ids(filled->events), Ids{"$e5"});
  past = cache->paginate_backwards(kRoom, std::nullopt, 10, DroppedGaps::kReadPast);
  ASSERT_TRUE(past);
  EXPECT_EQ(ids(past->events), (Ids{"$e1", "$e3", "$e4", "$e5"}));

  // A gap with a token (events the cache never had) is not read past.
  ASSERT_TRUE(cache->insert_sync_timeline(kOther, timeline({message("$x2", 2)}), "10"));
  Timeline limited = timeline({message("$x9", 9)});
  limited.limited = true;
  limited.prev_batch = "before-x9";
  ASSERT_TRUE(cache->insert_sync_timeline(kOther, limited, "10"));
  auto other = cache->paginate_backwards(kOther, std::nullopt, 10, DroppedGaps::kReadPast);
  ASSERT_TRUE(other);
  EXPECT_EQ(ids(other->events), Ids{"$x9"});
  ASSERT_TRUE(other->gap);
  EXPECT_EQ(other->gap->prev_batch, "before-x9");
}

// A dropped row is told in the log once, when it is dropped, not by every read after.
TEST_P(DamagedRowTest, ADroppedRowIsLoggedOnce) {
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_NO_FATAL_FAILURE(damage_row(4));  // $e5
  std::mutex mu;
  std::vector<std::string> lines;
  base::log::LoggerOptions options;
  options.filter = *base::log::Filter::parse("warn");
  options.output = [&](std::string&& line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  };
  auto logger = std::make_shared<const base::log::Logger>(std::move(options));
  ASSERT_TRUE(base::log::install_logger(logger));
  for (int run = 0; run < 2; ++run) {
    auto cache = open();
    ASSERT_TRUE(cache);
    for (int read = 0; read < 3; ++read) {
      ASSERT_TRUE(cache->paginate_backwards(kRoom, std::nullopt, 10));
      ASSERT_TRUE(cache->paginate_backwards(kRoom, std::nullopt, 10, DroppedGaps::kReadPast));
      ASSERT_TRUE(cache->latest_events(kRoom, 3));
    }
  }
  base::log::uninstall_logger(logger.get());
  std::lock_guard lock(mu);
  const auto dropped = std::ranges::count_if(lines, [](const std::string& line) {
    return line.find("dropped cached events whose rows could not be read") != std::string::npos;
  });
  EXPECT_EQ(dropped, 1) << ::testing::PrintToString(lines);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedRowTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A cache written before the index of encrypted events, damaged: a row the upgrade cannot read
// is left out, and the cache opens with everything else in it.
struct OldCacheDamage {
  std::string_view name;
  std::string_view sql;
  friend void PrintTo(const OldCacheDamage& d, std::ostream* os) { *os << d.name; }
};
constexpr OldCacheDamage kOldCacheDamages[] = {
    {"ValueText", "UPDATE event SET value = 'not a blob' WHERE rowid = 3"},
    {"ValueNumber", "UPDATE event SET value = 7 WHERE rowid = 3"},
    {"ValueRandomBytes", "UPDATE event SET value = x'00ff13' WHERE rowid = 3"},
    {"SealedTableOfAnotherShape", "CREATE TABLE sealed (id INTEGER PRIMARY KEY, note TEXT)"},
};

class OldCacheDamageTest : public ::testing::TestWithParam<OldCacheDamage> {};

TEST_P(OldCacheDamageTest, TheUpgradeSkipsWhatItCannotReadAndTheCacheOpens) {
  testkit::TempDir dir("mxc-event-cache-old-damage");
  RawKey key;
  key.bytes.fill(9);
  const auto path = dir / "c.sqlite3";
  {
    auto made = EventCache::open(path, key);
    ASSERT_TRUE(made) << made.error().full_message();
    ASSERT_TRUE((*made)->insert_sync_timeline(
        kRoom, timeline({message("$e1", 1), message("$e2", 2), message("$e3", 3)}), "10"));
  }
  {
    auto db = base::sqlite::Database::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DROP TABLE sealed"));
    ASSERT_TRUE(db->exec(std::string(GetParam().sql)));
    ASSERT_TRUE(db->set_user_version(1));
  }
  auto cache = EventCache::open(path, key);
  ASSERT_TRUE(cache) << cache.error().full_message();
  auto page = (*cache)->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(page) << page.error().full_message();
  const bool row_damaged = GetParam().name != std::string_view("SealedTableOfAnotherShape");
  EXPECT_EQ(ids(page->events), row_damaged ? Ids{} : (Ids{"$e1", "$e2", "$e3"}));
  // The newest event unreadable: it is dropped, the older ones wait behind its gap.
  EXPECT_EQ(page->gap.has_value(), row_damaged);
  auto all = (*cache)->events(kRoom);
  ASSERT_TRUE(all) << all.error().full_message();
  EXPECT_EQ(ids(*all), row_damaged ? (Ids{"$e1", "$e2"}) : (Ids{"$e1", "$e2", "$e3"}));
  auto sealed = (*cache)->sealed_events(kRoom, "S", std::nullopt, 10);
  ASSERT_TRUE(sealed) << sealed.error().full_message();
  // Brought up to date: the next open has nothing to upgrade.
  cache->reset();
  auto db = base::sqlite::Database::open(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->user_version().value_or(-1), 2);
}

INSTANTIATE_TEST_SUITE_P(Damages, OldCacheDamageTest, ::testing::ValuesIn(kOldCacheDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mxc::store
