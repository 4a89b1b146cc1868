// The cache's index of events it holds still encrypted: found by their room and Megolm session
// (as events of their own and as copies bundled in others), in this run or a later one, until
// they are opened, redacted or removed; and a cache written before the index existed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/sqlite/sqlite.hpp"
#include "mxc/store/event_cache.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

using base::json::Value;

constexpr std::string_view kRoom = "!r:example.org";
constexpr std::string_view kOther = "!o:example.org";

Value relation(std::string_view type, std::string_view target) {
  return Value::object({{"rel_type", type}, {"event_id", target}});
}

// An event as it comes before its key: encrypted with `session`, its relation in the clear.
Value sealed_json(const std::string& id, std::uint64_t ts, const std::string& session,
                  std::optional<Value> relates_to = {}) {
  Value content = Value::object({{"algorithm", "m.megolm.v1.aes-sha2"},
                                 {"ciphertext", "AwgAEn..." + id},
                                 {"sender_key", "curve"},
                                 {"device_id", "DEV"},
                                 {"session_id", session}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  return Value::object({{"event_id", id},
                        {"type", "m.room.encrypted"},
                        {"sender", "@a:example.org"},
                        {"origin_server_ts", ts},
                        {"content", std::move(content)}});
}
Event sealed(const std::string& id, std::uint64_t ts, const std::string& session,
             std::optional<Value> relates_to = {}) {
  return Event(sealed_json(id, ts, session, std::move(relates_to)));
}

// The cleartext of a sealed event, as decryption gives it.
Event opened(const std::string& id, std::uint64_t ts, const std::string& body,
             std::optional<Value> relates_to = {}) {
  Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  return Event(Value::object({{"event_id", id},
                              {"type", "m.room.message"},
                              {"sender", "@a:example.org"},
                              {"origin_server_ts", ts},
                              {"content", std::move(content)}}));
}

// A plain thread root with its thread's latest reply bundled, as /context or /threads give it.
Event root_with_bundle(const std::string& id, std::uint64_t ts, Value latest) {
  Value thread = Value::object({{"latest_event", std::move(latest)}, {"count", std::uint64_t{1}}});
  return Event(Value::object(
      {{"event_id", id},
       {"type", "m.room.message"},
       {"sender", "@b:example.org"},
       {"origin_server_ts", ts},
       {"content", Value::object({{"msgtype", "m.text"}, {"body", "root"}})},
       {"unsigned", Value::object({{"m.relations", Value::object({{"m.thread", thread}})}})}}));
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

using Ids = std::vector<std::string>;

class SealedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { key_.bytes.fill(3); }

  std::unique_ptr<EventCache> open() {
    auto c = EventCache::open(file(), key_);
    EXPECT_TRUE(c) << c.error().full_message();
    return c ? std::move(*c) : nullptr;
  }
  std::filesystem::path file() const { return dir_ / "cache.sqlite3"; }

  // Every page of the session's sealed events, read `page` at a time: their ids, newest first.
  static Ids sealed_ids(EventCache& cache, std::string_view room, const std::string& session,
                        std::size_t page = 100) {
    Ids out;
    decltype(SealedPage::next) before;
    for (int guard = 0; guard < 100; ++guard) {
      auto got = cache.sealed_events(room, session, before, page);
      EXPECT_TRUE(got) << got.error().full_message();
      if (!got) break;
      for (const auto& e : got->events) {
        EXPECT_EQ(e.type(), "m.room.encrypted");
        EXPECT_EQ(e.content_str("session_id"), session);
        out.emplace_back(e.event_id().value_or("?"));
      }
      if (!got->next) break;
      before = got->next;
    }
    return out;
  }

  // The cache of one room: sealed events of two sessions, one kept outside the chunks, a plain
  // root holding its sealed reply bundled (the reply not cached itself), and a sealed state
  // event (never opened by a room key).
  void fill(EventCache& cache) {
    Event state = sealed("$state", 1, "A");
    Value with_state = state.json();
    with_state.set("state_key", "");
    ASSERT_TRUE(cache.insert_sync_timeline(
        kRoom,
        timeline({Event(with_state), sealed("$a1", 2, "A"), sealed("$b1", 3, "B"),
                  root_with_bundle("$root", 4,
                                   sealed_json("$reply", 5, "A", relation("m.thread", "$root"))),
                  sealed("$a2", 6, "A")}),
        "10"));
    ASSERT_TRUE(cache.insert_events(kRoom, {sealed("$a3", 7, "A")}, "10"));
    // The same session id in another room is another session.
    ASSERT_TRUE(cache.insert_sync_timeline(kOther, timeline({sealed("$x1", 1, "A")}), "10"));
  }

  testkit::TempDir dir_{"mxc-event-cache-sealed"};
  RawKey key_;
};

TEST_F(SealedIndexTest, FindsTheSealedEventsOfASessionInPagesAndAfterARestart) {
  auto cache = open();
  ASSERT_TRUE(cache);
  fill(*cache);
  // The timeline's events from the newest back (the bundled reply where its root stands), then
  // the one kept outside the chunks.
  const Ids all_a{"$a2", "$reply", "$a1", "$a3"};
  for (std::size_t page : {1u, 2u, 3u, 100u}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(sealed_ids(*cache, kRoom, "A", page), all_a);
  }
  EXPECT_EQ(sealed_ids(*cache, kRoom, "B"), Ids{"$b1"});
  EXPECT_EQ(sealed_ids(*cache, kOther, "A"), Ids{"$x1"});
  EXPECT_EQ(sealed_ids(*cache, kRoom, "C"), Ids{});
  auto none = cache->sealed_events(kRoom, "A", std::nullopt, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->events.empty());
  EXPECT_FALSE(none->next);

  // A later run finds them without anything read into memory first.
  cache.reset();
  cache = open();
  ASSERT_TRUE(cache);
  EXPECT_EQ(sealed_ids(*cache, kRoom, "A"), all_a);
}

TEST_F(SealedIndexTest, OpenedRedactedAndRemovedEventsLeaveTheIndex) {
  struct Case {
    std::string name;
    std::function<void(EventCache&)> change;
    Ids room_a, room_b, other_a;
  };
  const Ids all_a{"$a2", "$reply", "$a1", "$a3"};
  const std::vector<Case> cases{
      {"an event opened in place",
       [](EventCache& c) { ASSERT_TRUE(c.open_sealed(kRoom, std::vector{opened("$a2", 6, "x")})); },
       {"$reply", "$a1", "$a3"},
       {"$b1"},
       {"$x1"}},
      {"the reply opened where it is bundled",
       [](EventCache& c) {
         ASSERT_TRUE(c.open_sealed(
             kRoom, std::vector{opened("$reply", 5, "r", relation("m.thread", "$root"))}));
       },
       {"$a2", "$a1", "$a3"},
       {"$b1"},
       {"$x1"}},
      {"a copy outside the chunks opened",
       [](EventCache& c) { ASSERT_TRUE(c.open_sealed(kRoom, std::vector{opened("$a3", 7, "x")})); },
       {"$a2", "$reply", "$a1"},
       {"$b1"},
       {"$x1"}},
      {"an event still encrypted given to open stays",
       [](EventCache& c) { ASSERT_TRUE(c.open_sealed(kRoom, std::vector{sealed("$a2", 6, "A")})); },
       all_a,
       {"$b1"},
       {"$x1"}},
      {"an event redacted",
       [](EventCache& c) {
         ASSERT_TRUE(c.insert_sync_timeline(kRoom, timeline({redaction_of("$red", "$a1")}), "10"));
       },
       {"$a2", "$reply", "$a3"},
       {"$b1"},
       {"$x1"}},
      {"the room removed",
       [](EventCache& c) { ASSERT_TRUE(c.remove_room(kRoom)); },
       {},
       {},
       {"$x1"}},
      {"the cache cleared", [](EventCache& c) { ASSERT_TRUE(c.clear()); }, {}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testkit::TempDir dir("mxc-event-cache-sealed-case");
    auto made = EventCache::open(dir / "c.sqlite3", key_);
    ASSERT_TRUE(made) << made.error().full_message();
    auto& cache = **made;
    fill(cache);
    k.change(cache);
    EXPECT_EQ(sealed_ids(cache, kRoom, "A"), k.room_a);
    EXPECT_EQ(sealed_ids(cache, kRoom, "B"), k.room_b);
    EXPECT_EQ(sealed_ids(cache, kOther, "A"), k.other_a);
  }
}

// History filled in behind a limited sync is older than that sync's events, though stored
// after them: pages run newest first through the timeline, so that the first page a sync opens
// holds the events the user sees first.
TEST_F(SealedIndexTest, PagesRunFromTheNewestEventOfTheTimelineBack) {
  auto cache = open();
  ASSERT_TRUE(cache);
  ASSERT_TRUE(cache->insert_sync_timeline(
      kRoom, timeline({sealed("$s1", 1, "A"), sealed("$s2", 2, "A")}), "10"));
  Timeline limited = timeline({sealed("$s5", 5, "A"), sealed("$s6", 6, "A")});
  limited.limited = true;
  limited.prev_batch = "before-5";
  auto update = cache->insert_sync_timeline(kRoom, limited, "10");
  ASSERT_TRUE(update && update->gapped);
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(page && page->gap);
  // The gap's answer, newest first, reaching the events cached before it.
  ASSERT_TRUE(cache->fill_gap(kRoom, *page->gap,
                              {sealed("$s4", 4, "A"), sealed("$s3", 3, "A"), sealed("$s2", 2, "A")},
                              std::string("older"), "10"));
  // A plain event between them changes nothing of the order.
  ASSERT_TRUE(cache->insert_sync_timeline(kRoom, timeline({opened("$p7", 7, "plain")}), "10"));

  const Ids newest_first{"$s6", "$s5", "$s4", "$s3", "$s2", "$s1"};
  for (std::size_t size : {1u, 2u, 4u, 100u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(sealed_ids(*cache, kRoom, "A", size), newest_first);
  }
  auto first = cache->sealed_events(kRoom, "A", std::nullopt, 2);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->events.size(), 2u);
  EXPECT_EQ(first->events[0].event_id(), "$s6");
  EXPECT_EQ(first->events[1].event_id(), "$s5");

  // Pages read on from where the last one ended while the events of each are opened (as a key
  // arriving does): none is skipped.
  Ids read;
  decltype(SealedPage::next) before;
  for (int guard = 0; guard < 10; ++guard) {
    auto got = cache->sealed_events(kRoom, "A", before, 2);
    ASSERT_TRUE(got) << got.error().full_message();
    std::vector<Event> opened_now;
    for (const Event& e : got->events) {
      read.emplace_back(e.event_id().value_or("?"));
      opened_now.push_back(opened(std::string(*e.event_id()), 0, "open"));
    }
    ASSERT_TRUE(cache->open_sealed(kRoom, opened_now));
    if (!got->next) break;
    before = got->next;
  }
  EXPECT_EQ(read, newest_first);
  EXPECT_EQ(sealed_ids(*cache, kRoom, "A"), Ids{});
}

// A cache of the schema before the index: the same tables and rows without it, at version 1.
TEST_F(SealedIndexTest, ACacheWrittenBeforeTheIndexIsIndexedWhenOpened) {
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "under a key" : "in the clear");
    testkit::TempDir dir("mxc-event-cache-sealed-migration");
    const auto path = dir / "c.sqlite3";
    auto open_it = [&]() {
      return encrypted ? EventCache::open(path, key_) : EventCache::open(path, NoSecret{});
    };
    {
      auto made = open_it();
      ASSERT_TRUE(made) << made.error().full_message();
      fill(**made);
      // A row a broken program wrote costs that row only.
      ASSERT_TRUE((*made)->insert_events(kRoom, {sealed("$broken", 8, "A")}, "10"));
    }
    {
      auto db = base::sqlite::Database::open(path);
      ASSERT_TRUE(db);
      ASSERT_TRUE(
          db->exec("DROP TABLE sealed; UPDATE event SET value = x'00ff' WHERE "
                   "rowid = (SELECT MAX(rowid) FROM event)"));
      ASSERT_TRUE(db->set_user_version(1));
    }
    auto migrated = open_it();
    ASSERT_TRUE(migrated) << migrated.error().full_message();
    EXPECT_EQ(sealed_ids(**migrated, kRoom, "A").size(), 4u);
    std::vector<std::string> a = sealed_ids(**migrated, kRoom, "A");
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (Ids{"$a1", "$a2", "$a3", "$reply"}));
    EXPECT_EQ(sealed_ids(**migrated, kRoom, "B"), Ids{"$b1"});
    EXPECT_EQ(sealed_ids(**migrated, kOther, "A"), Ids{"$x1"});
    // The rest of the cache reads as before.
    for (const char* id : {"$a1", "$root", "$a3"}) {
      auto found = (*migrated)->find_event(kRoom, id);
      ASSERT_TRUE(found) << found.error().full_message();
      EXPECT_TRUE(found->has_value()) << id;
    }
    ASSERT_TRUE((*migrated)->open_sealed(kRoom, std::vector{opened("$a1", 2, "one")}));
    a = sealed_ids(**migrated, kRoom, "A");
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (Ids{"$a2", "$a3", "$reply"}));
    migrated->reset();

    {
      auto db = base::sqlite::Database::open(path);
      ASSERT_TRUE(db);
      EXPECT_EQ(db->user_version().value_or(-1), 2);
    }
    // Opened again: nothing to migrate, what was opened stays out.
    auto again = open_it();
    ASSERT_TRUE(again) << again.error().full_message();
    a = sealed_ids(**again, kRoom, "A");
    std::sort(a.begin(), a.end());
    EXPECT_EQ(a, (Ids{"$a2", "$a3", "$reply"}));
  }
}

}  // namespace
}  // namespace mxc::store
