/*
 * Drives an EventCache over a SQLite file in a temporary directory and checks what it stores by
 * reading it back. Sync timelines go in as chunks, backward reads report the gaps between them,
 * and filling a gap puts older events in its place. Small builders make events and timelines from
 * JSON, and results are reduced to lists of event ids, so that one comparison checks both content
 * and order. Gaps and positions are handed back to the cache from earlier results, so the calls
 * within a test depend on their order. The batch test opens its caches without a key, because it
 * also reads and compares their rows with plain SQL.
 */
#include "mxc/store/event_cache.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/sqlite/sqlite.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::store {
namespace {

using base::json::Value;

constexpr std::string_view kRoom = "!r:example.org";

// The relation is set on the content before the content is moved into the event. Without one, the
// m.relates_to key is absent rather than null.
Event message(const std::string& id, std::uint64_t ts, const std::string& body,
              std::optional<Value> relates_to = {}) {
  Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  return Event(Value::object({{"event_id", id},
                              {"type", "m.room.message"},
                              {"sender", "@a:example.org"},
                              {"origin_server_ts", ts},
                              {"content", std::move(content)}}));
}

// The caller gives the whole content, with any m.relates_to already in it.
Event event_of_type(const std::string& id, std::uint64_t ts, const std::string& type,
                    Value content) {
  return Event(Value::object({{"event_id", id},
                              {"type", type},
                              {"sender", "@b:example.org"},
                              {"origin_server_ts", ts},
                              {"content", std::move(content)}}));
}

// Callers may add further keys to the result, such as "key" or "is_falling_back". The target is
// taken as it is, so a test can pass one that is not an event id.
Value rel(std::string_view type, std::string_view target) {
  return Value::object({{"rel_type", type}, {"event_id", target}});
}

// The defaults describe a sync that continues from the one before. The two arguments are
// independent: a room's first timeline with a prev_batch has a gap before it even when it is not
// limited.
Timeline timeline(std::vector<Event> events, bool limited = false,
                  std::optional<std::string> prev_batch = {}) {
  Timeline t;
  t.events = std::move(events);
  t.limited = limited;
  t.prev_batch = std::move(prev_batch);
  return t;
}

// Keeps the order of the input. An event without an id becomes "?" instead of being left out, so
// it still shows up in a comparison.
std::vector<std::string> ids(const std::vector<CachedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.emplace_back(e.event.event_id().value_or("?"));
  return out;
}
std::vector<std::string> ids(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.emplace_back(e.event_id().value_or("?"));
  return out;
}

using Ids = std::vector<std::string>;

class EventCacheTest : public ::testing::Test {
 protected:
  // Each open() of a test uses this same key, so a second one can read what the first one wrote.
  // The restart test uses a key of other bytes to see it refused.
  void SetUp() override { key_.bytes.fill(7); }

  // GoogleTest's ASSERT_ macros need a function returning void, so a failed open is recorded with
  // EXPECT_ and comes back as null. The path is fixed within a test: destroying the cache and
  // calling this again stands for a restart.
  std::unique_ptr<EventCache> open() {
    auto c = EventCache::open(dir_ / "cache.sqlite3", key_);
    EXPECT_TRUE(c) << c.error().full_message();
    return c ? std::move(*c) : nullptr;
  }

  // GoogleTest makes a new fixture object for each test, so no test sees another's cache file.
  testkit::TempDir dir_{"mxc-event-cache"};
  RawKey key_;
};

// A room's preview reads only the newest events, however long the chunk is, and never reaches
// across a gap into an older chunk.
TEST_F(EventCacheTest, LatestEventsReadsOnlyTheNewestOfTheNewestChunk) {
  auto cache = open();
  std::vector<Event> older, newer;
  for (int i = 1; i <= 5; ++i) older.push_back(message(fmt::format("$o{}", i), i, "old"));
  for (int i = 1; i <= 50; ++i) newer.push_back(message(fmt::format("$n{}", i), 100 + i, "new"));
  ASSERT_TRUE(cache->insert_sync_timeline(kRoom, timeline(older), "10"));
  // Limited, and sharing no event with what is cached, so these fifty start a new chunk behind the
  // gap "t1", with the five older ones on its far side.
  ASSERT_TRUE(cache->insert_sync_timeline(kRoom, timeline(newer, true, "t1"), "10"));

  struct Case {
    std::size_t limit;
    Ids want;
  };
  // The read runs from the newest event back, but the result is in timeline order: a limit of 3
  // out of fifty gives $n48, $n49, $n50. A limit of 0 is an empty success and not an error.
  for (const Case& c : std::vector<Case>{
           {0, {}},
           {1, {"$n50"}},
           {3, {"$n48", "$n49", "$n50"}},
           {50, ids(newer)},
           {80, ids(newer)},  // the gap ends the read: nothing of the older chunk
       }) {
    auto got = cache->latest_events(kRoom, c.limit);
    ASSERT_TRUE(got) << got.error().full_message();
    EXPECT_EQ(ids(got->events), c.want) << "limit " << c.limit;
  }
  // A room the cache has never seen also reads as an empty success.
  auto none = cache->latest_events("!other:example.org", 20);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->events.empty());
}

// A room joined with history: its first timeline is the join alone, behind a gap. Once the
// timeline has read back through the gap, the messages before the join are the room's latest
// too, though they are in a chunk of their own.
TEST_F(EventCacheTest, LatestEventsReadOnThroughAFilledGapAndStopAtTheNextOne) {
  auto cache = open();
  ASSERT_TRUE(cache->insert_sync_timeline(
      kRoom, timeline({message("$join", 10, "joined")}, false, "t1"), "10"));
  auto before = cache->latest_events(kRoom, 20);
  ASSERT_TRUE(before);
  EXPECT_EQ(ids(before->events), (Ids{"$join"}));

  // The limit is above the single cached event, so the read gets to the front of the chunk and
  // hands out the gap that fill_gap needs.
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 20);
  ASSERT_TRUE(page && page->gap);
  // The answer is given newest first, as a backward read from the server has it, while reads of
  // the cache return it oldest first. The token "t0" leaves a new gap before $8.
  ASSERT_TRUE(cache->fill_gap(kRoom, *page->gap,
                              {message("$hello", 9, "hello"), message("$8", 8, "eight")},
                              std::string("t0"), "10"));
  struct Case {
    std::size_t limit;
    Ids want;
  };
  // With a limit of 2 the read takes $join from the newest chunk and goes on for $hello in the
  // chunk behind it, so the limit counts across chunks.
  for (const Case& c : std::vector<Case>{
           {1, {"$join"}},
           {2, {"$hello", "$join"}},
           {20, {"$8", "$hello", "$join"}},  // the gap left before $8 ends the read
       }) {
    auto got = cache->latest_events(kRoom, c.limit);
    ASSERT_TRUE(got) << got.error().full_message();
    EXPECT_EQ(ids(got->events), c.want) << "limit " << c.limit;
  }
}

// A read through the gaps gives every event the cache holds, newest end first, page by page;
// the gaps stay for the timeline to fill.
TEST_F(EventCacheTest, AReadThroughTheGapsGivesEveryCachedEvent) {
  auto cache = open();
  // The three syncs build this timeline: $o1 $o2, gap t1, $m1, gap t2, $n1 $n2. The first one has
  // no token, so nothing is known to be missing before $o1 and a read that gets there has reached
  // the start.
  ASSERT_TRUE(cache->insert_sync_timeline(
      kRoom, timeline({message("$o1", 1, "a"), message("$o2", 2, "b")}), "10"));
  ASSERT_TRUE(
      cache->insert_sync_timeline(kRoom, timeline({message("$m1", 11, "c")}, true, "t1"), "10"));
  ASSERT_TRUE(cache->insert_sync_timeline(
      kRoom, timeline({message("$n1", 21, "d"), message("$n2", 22, "e")}, true, "t2"), "10"));

  // Ten is more than the five cached events, so one page crosses both gaps to the start and
  // reports neither of them.
  auto all = cache->paginate_backwards(kRoom, std::nullopt, 10, DroppedGaps::kReadThrough);
  ASSERT_TRUE(all) << all.error().full_message();
  EXPECT_EQ(ids(all->events), (Ids{"$o1", "$o2", "$m1", "$n1", "$n2"}));
  EXPECT_FALSE(all->gap);
  EXPECT_TRUE(all->reached_start);

  // A page of three takes $n2 and $n1, then $m1 from behind t2. The next page starts from that
  // position and has to cross t1.
  auto newest = cache->paginate_backwards(kRoom, std::nullopt, 3, DroppedGaps::kReadThrough);
  ASSERT_TRUE(newest && newest->next);
  EXPECT_EQ(ids(newest->events), (Ids{"$m1", "$n1", "$n2"}));
  EXPECT_FALSE(newest->reached_start);
  auto older = cache->paginate_backwards(kRoom, newest->next, 3, DroppedGaps::kReadThrough);
  ASSERT_TRUE(older);
  EXPECT_EQ(ids(older->events), (Ids{"$o1", "$o2"}));
  EXPECT_TRUE(older->reached_start);

  // These two modes end the page at t2, the first gap met, so a limit of 10 still gives only two
  // events. That t2 is still reported also shows that reading through the gaps did not close them.
  for (auto dropped : {DroppedGaps::kStop, DroppedGaps::kReadPast}) {
    auto stopped = cache->paginate_backwards(kRoom, std::nullopt, 10, dropped);
    ASSERT_TRUE(stopped && stopped->gap);
    EXPECT_EQ(ids(stopped->events), (Ids{"$n1", "$n2"}));
    EXPECT_EQ(stopped->gap->prev_batch, "t2");
  }
}

// Walks one room from its newest event back to its start, closing the gaps on the way: t2 is
// replaced by t3, t3 closes on reaching $3, and t1 ends at the start of the room. Each step uses
// the gap or position of an earlier result, so the steps cannot be reordered.
TEST_F(EventCacheTest, OpensAfterRestartAndPaginatesBackAcrossGaps) {
  {
    // This cache is destroyed at the end of the block, so that the next open() has only the file
    // to read from.
    auto cache = open();
    auto first = cache->insert_sync_timeline(
        kRoom,
        timeline({message("$1", 1, "one"), message("$2", 2, "two"), message("$3", 3, "three")},
                 true, "t1"),
        "10");
    ASSERT_TRUE(first) << first.error().full_message();
    // The room's very first timeline counts as gapped too: nothing older is cached, but its token
    // says that there is more.
    EXPECT_TRUE(first->gapped);
    auto second = cache->insert_sync_timeline(
        kRoom, timeline({message("$7", 7, "seven"), message("$8", 8, "eight")}, true, "t2"), "10");
    ASSERT_TRUE(second);
    EXPECT_EQ(ids(second->added), (Ids{"$7", "$8"}));
    // Not limited: appended to the newest chunk.
    ASSERT_TRUE(cache->insert_sync_timeline(kRoom, timeline({message("$9", 9, "nine")}), "10"));
  }

  // A restart: the timeline opens from the file alone, also after a pause.
  auto cache = open();
  // Reads once before the pause so that the cache is already in use when pause() comes. The read
  // after it has to work without another open().
  ASSERT_TRUE(cache->latest_chunk(kRoom));
  cache->pause();
  auto latest = cache->latest_chunk(kRoom);
  ASSERT_TRUE(latest) << latest.error().full_message();
  EXPECT_EQ(ids(latest->events), (Ids{"$7", "$8", "$9"}));
  ASSERT_TRUE(latest->gap);
  EXPECT_EQ(latest->gap->prev_batch, "t2");
  EXPECT_FALSE(latest->reached_start);

  // The chunk holds $7, $8 and $9. A page of two leaves $7 unread, so the gap before $7 must not
  // be reported yet: filling it now would pass over a cached event.
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->events), (Ids{"$8", "$9"}));
  EXPECT_FALSE(page->gap);
  // Only $7 is left, fewer than the two asked for, so this read gets to the front of the chunk and
  // reports the gap.
  page = cache->paginate_backwards(kRoom, page->next, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->events), (Ids{"$7"}));
  ASSERT_TRUE(page->gap);
  // Kept because page is overwritten below, while the read after the fill has to go on from just
  // before $7.
  auto oldest_seen = page->next;

  // The server's answer for t2, newest first, leaves a smaller gap behind it.
  auto filled =
      cache->fill_gap(kRoom, *page->gap, {message("$6", 6, "six"), message("$5", 5, "five")},
                      std::string("t3"), "10");
  ASSERT_TRUE(filled) << filled.error().full_message();
  EXPECT_EQ(ids(filled->events), (Ids{"$5", "$6"}));
  ASSERT_TRUE(filled->gap);
  EXPECT_EQ(filled->gap->prev_batch, "t3");
  // The same gap cannot be filled twice.
  auto again = cache->fill_gap(kRoom, *page->gap, {message("$6", 6, "six")}, {}, "10");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::InvalidInput);

  // A position taken before the gap was filled stays usable after it: the events now lying before
  // $7 are the ones just stored, with the smaller gap t3 in front of them.
  page = cache->paginate_backwards(kRoom, oldest_seen, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->events), (Ids{"$5", "$6"}));
  ASSERT_TRUE(page->gap);
  // Reaching $3, which the cache holds, closes the gap; what the answer has beyond it is the
  // cache's already.
  filled = cache->fill_gap(
      kRoom, *page->gap,
      {message("$4", 4, "four"), message("$3", 3, "three"), message("$2b", 2, "beyond")},
      std::string("t4"), "10");
  ASSERT_TRUE(filled);
  EXPECT_EQ(ids(filled->events), (Ids{"$4"}));
  // The token "t4" is dropped together with the gap. Keeping it would leave a gap between $3 and
  // $4, where nothing is missing.
  EXPECT_FALSE(filled->gap);

  // The result of fill_gap carries a position to read on from, just as a page does.
  page = cache->paginate_backwards(kRoom, filled->next, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->events), (Ids{"$1", "$2", "$3"}));
  // The room's first timeline came behind a gap of its own; an empty answer without `end` is
  // the start of the room.
  ASSERT_TRUE(page->gap);
  EXPECT_EQ(page->gap->prev_batch, "t1");
  filled = cache->fill_gap(kRoom, *page->gap, {}, std::nullopt, "10");
  ASSERT_TRUE(filled);
  EXPECT_TRUE(filled->reached_start);
  page = cache->paginate_backwards(kRoom, page->next, 10);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->events.empty());
  EXPECT_TRUE(page->reached_start);

  auto all = cache->events(kRoom);
  ASSERT_TRUE(all);
  // Everything is in one unbroken order, though it was stored in the order 1-3, 7-8, 9, 5-6, 4.
  // $2b was not stored, since the answer had already met $3.
  EXPECT_EQ(ids(*all), (Ids{"$1", "$2", "$3", "$4", "$5", "$6", "$7", "$8", "$9"}));

  // The file holds no event text, event id or room id in the clear, and the key is checked. The
  // ids looked for are long: a two-byte id such as "$7" turns up by chance in the file's
  // kilobytes of sealed bytes now and then.
  constexpr std::string_view kProbeRoom = "!clear-text-probe-room:example.org";
  ASSERT_TRUE(cache->insert_sync_timeline(
      kProbeRoom, timeline({message("$clear-text-probe-event", 10, "clear-text-probe-body")}),
      "10"));
  // The cache is closed first, so that the bytes read are those it leaves on disk, and so that the
  // opens below start from the file.
  cache.reset();
  std::ifstream in(dir_ / "cache.sqlite3", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("seven"), std::string::npos);
  const std::string_view clear_texts[] = {"clear-text-probe-room", "clear-text-probe-event",
                                          "clear-text-probe-body", kRoom};
  for (std::string_view clear : clear_texts) {
    EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  }
  // Another key and no key at all must both fail at the open itself, not at some later read.
  RawKey wrong;
  wrong.bytes.fill(8);
  EXPECT_FALSE(EventCache::open(dir_ / "cache.sqlite3", wrong));
  EXPECT_FALSE(EventCache::open(dir_ / "cache.sqlite3", NoSecret{}));
}

TEST_F(EventCacheTest, KeepsEachEventOnce) {
  auto cache = open();
  auto t = timeline({message("$1", 1, "one"), message("$2", 2, "two")}, true, "t1");
  ASSERT_TRUE(cache->insert_sync_timeline(kRoom, t, "10"));
  // The same response applied again (its token was not stored before a crash): nothing changes,
  // not even a new gap.
  auto again = cache->insert_sync_timeline(kRoom, t, "10");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->added.empty());
  EXPECT_FALSE(again->gapped);

  // An event fetched on its own first and then brought by sync moves into the timeline.
  ASSERT_TRUE(cache->insert_events(kRoom, {message("$3", 3, "three")}, "10"));
  auto loose = cache->find_event(kRoom, "$3");
  ASSERT_TRUE(loose && *loose);
  EXPECT_FALSE((*loose)->position);
  // The three events take three paths: $2 is already in the timeline and is skipped, $3 is held
  // outside it and gets a position, and $4 is new. Both $3 and $4 count as added, because both are
  // new to the timeline.
  auto next = cache->insert_sync_timeline(
      kRoom, timeline({message("$2", 2, "two"), message("$3", 3, "three"), message("$4", 4, "f")}),
      "10");
  ASSERT_TRUE(next);
  EXPECT_EQ(ids(next->added), (Ids{"$3", "$4"}));
  auto placed = cache->find_event(kRoom, "$3");
  ASSERT_TRUE(placed && *placed && (*placed)->position);

  // A gap answer that repeats cached events adds none of them.
  auto latest = cache->latest_chunk(kRoom);
  // This is the gap "t1" before $1, left by the first sync.
  ASSERT_TRUE(latest && latest->gap);
  auto filled =
      cache->fill_gap(kRoom, *latest->gap, {message("$2", 2, "two")}, std::string("t0"), "10");
  // Meeting the cached $2 closes the gap, although the answer brought nothing new and had a token
  // "t0" for more.
  ASSERT_TRUE(filled);
  EXPECT_TRUE(filled->events.empty());
  EXPECT_FALSE(filled->gap);

  auto all = cache->events(kRoom);
  ASSERT_TRUE(all);
  EXPECT_EQ(ids(*all), (Ids{"$1", "$2", "$3", "$4"}));
  // Rooms are apart: the same id in another room is another event.
  auto other = cache->find_event("!other:example.org", "$1");
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST_F(EventCacheTest, IndexesRelationsByTarget) {
  auto cache = open();
  // Carries two targets: the thread's root, and in m.in_reply_to the event "$latest". With
  // is_falling_back set, only the first may be indexed.
  Value thread_reply = rel("m.thread", "$root");
  thread_reply.set("is_falling_back", true);
  thread_reply.set("m.in_reply_to", Value::object({{"event_id", "$latest"}}));
  // A plain reply has no rel_type. The index files it under "m.in_reply_to", the name used to ask
  // for it below.
  Value answer = Value::object({{"m.in_reply_to", Value::object({{"event_id", "$root"}})}});
  // The target is not an event id. The insert of the whole timeline must still succeed.
  Value bad = rel("m.replace", "not an id");
  ASSERT_TRUE(cache->insert_sync_timeline(
      kRoom,
      timeline({message("$root", 1, "root"),
                message("$edit", 5, "* root!", rel("m.replace", "$root")),
                event_of_type("$like", 3, "m.reaction",
                              Value::object({{"m.relates_to",
                                              [] {
                                                Value r = rel("m.annotation", "$root");
                                                r.set("key", "👍");
                                                return r;
                                              }()}})),
                message("$in-thread", 2, "in thread", thread_reply),
                message("$reply", 4, "answer", answer),
                event_of_type("$ref", 6, "tamsi.thread_topic",
                              Value::object({{"m.relates_to", rel("m.reference", "$root")}})),
                message("$broken", 7, "broken", bad)}),
      "10"));

  struct Case {
    std::vector<std::string> types;
    Ids expected;
  };
  // Results come by timestamp and not in the order stored: the edit goes in before the reaction,
  // but has timestamp 5 against 3 and so is listed after it. An empty list of types means no
  // filter, and several types give one merged list in the same order.
  for (const Case& c : std::vector<Case>{
           {{}, {"$in-thread", "$like", "$reply", "$edit", "$ref"}},
           {{"m.thread"}, {"$in-thread"}},
           {{"m.replace", "m.annotation"}, {"$like", "$edit"}},
           {{"m.in_reply_to"}, {"$reply"}},
           {{"m.reference"}, {"$ref"}},
       }) {
    auto got = cache->relations(kRoom, "$root", c.types);
    ASSERT_TRUE(got) << got.error().full_message();
    EXPECT_EQ(ids(*got), c.expected) << (c.types.empty() ? "all" : c.types.front());
  }
  // A thread reply's fallback reply is not a reply to the event it names.
  auto fallback = cache->relations(kRoom, "$latest");
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->empty());
}

TEST_F(EventCacheTest, AppliesRedactionsToCachedEvents) {
  auto cache = open();
  Value annotation = rel("m.annotation", "$1");
  annotation.set("key", "👍");
  ASSERT_TRUE(cache->insert_sync_timeline(
      kRoom,
      timeline(
          {message("$1", 1, "secret plans"),
           event_of_type("$like", 2, "m.reaction", Value::object({{"m.relates_to", annotation}})),
           message("$edit", 3, "* more plans", rel("m.replace", "$1"))}),
      "11"));

  // Redacting the edit drops it from the target's relations; redacting the message strips it.
  Value redaction = Value::object({{"event_id", "$red"},
                                   {"type", "m.room.redaction"},
                                   {"sender", "@a:example.org"},
                                   {"origin_server_ts", 4},
                                   {"content", Value::object({{"redacts", "$edit"}})}});
  // Names its target at the top level, while the redaction above names it inside content. Both
  // forms are accepted in the same room.
  Value old_style = Value::object({{"event_id", "$red2"},
                                   {"type", "m.room.redaction"},
                                   {"sender", "@a:example.org"},
                                   {"origin_server_ts", 5},
                                   {"redacts", "$1"},
                                   {"content", Value::object({{"reason", "oops"}})}});
  auto update =
      cache->insert_sync_timeline(kRoom, timeline({Event(redaction), Event(old_style)}), "11");
  ASSERT_TRUE(update);
  // These are the ids of the events redacted, in the order the redactions came, not the ids of the
  // redactions.
  EXPECT_EQ(update->redacted, (Ids{"$edit", "$1"}));

  auto got = cache->find_event(kRoom, "$1");
  ASSERT_TRUE(got && *got);
  const Value& json = (*got)->event.json();
  // The redacted event stays in the cache with its id and type. Its content is emptied, and the
  // redaction is kept under unsigned.redacted_because.
  EXPECT_EQ(json.find("content")->to_string(), "{}");
  ASSERT_NE(json.find("unsigned")->find("redacted_because"), nullptr);
  EXPECT_EQ(*json.find("unsigned")->find("redacted_because")->find("event_id")->as_string(),
            "$red2");
  EXPECT_EQ(*json.find("type")->as_string(), "m.room.message");

  auto relations = cache->relations(kRoom, "$1");
  ASSERT_TRUE(relations);
  // Only the edit is gone. Redacting $1 does not remove the relations that other events have to
  // it, so the reaction is still found.
  EXPECT_EQ(ids(*relations), (Ids{"$like"}));
  // The redaction of the reaction, fetched by itself later, applies as well.
  auto applied = cache->apply_redaction(
      kRoom,
      Event(Value::object({{"event_id", "$red3"},
                           {"type", "m.room.redaction"},
                           {"content", Value::object({{"redacts", "$like"}})}})),
      "11");
  ASSERT_TRUE(applied);
  // Two answers in one: the outer says that the call worked, the inner whether a cached event was
  // redacted. An unknown target, further down, gives success with false.
  EXPECT_TRUE(*applied);
  relations = cache->relations(kRoom, "$1");
  ASSERT_TRUE(relations);
  EXPECT_TRUE(relations->empty());
  // A redaction of an event the cache does not hold does nothing.
  applied = cache->apply_redaction(
      kRoom,
      Event(Value::object({{"event_id", "$red4"},
                           {"type", "m.room.redaction"},
                           {"content", Value::object({{"redacts", "$unknown"}})}})),
      "11");
  ASSERT_TRUE(applied);
  EXPECT_FALSE(*applied);
}

TEST_F(EventCacheTest, EmptyRoomIsNeitherGapNorStart) {
  auto cache = open();
  // A room with no chunk has no gap to fill, but its history is not known to be complete either. A
  // caller that saw reached_start here would stop asking for older events.
  auto page = cache->paginate_backwards(kRoom, std::nullopt, 10);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->events.empty());
  EXPECT_FALSE(page->gap);
  EXPECT_FALSE(page->reached_start);
  // A position from elsewhere is refused.
  auto bad = cache->paginate_backwards(kRoom, EventPosition{12345, 0}, 10);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidInput);
  // An event without a usable id costs that event only.
  auto update = cache->insert_sync_timeline(
      kRoom, timeline({Event(Value::object({{"type", "m.room.message"}})), message("$1", 1, "x")}),
      "10");
  ASSERT_TRUE(update);
  EXPECT_EQ(ids(update->added), (Ids{"$1"}));
  ASSERT_TRUE(cache->remove_room(kRoom));
  auto all = cache->events(kRoom);
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
}

// One sync response's timelines go in one transaction; what they store is what storing them
// room by room stores.
TEST(EventCacheBatch, StoresTheTimelinesOfOneResponseTogether) {
  // Owns the timeline. The batch entries built below only point to it.
  struct Room {
    std::string id;
    Timeline timeline;
  };
  // Limited goes with every third room and a token with every second, so the rooms cover all four
  // combinations: room 0 has both, 1 neither, 2 only a token, 3 is only limited.
  auto many = [] {
    std::vector<Room> rooms;
    for (int r = 0; r < 250; ++r) {
      std::string n = std::to_string(r);
      rooms.push_back({"!m" + n + ":example.org",
                       timeline({message("$" + n + "a", 1, "a"), message("$" + n + "b", 2, "b")},
                                r % 3 == 0, r % 2 == 0 ? std::optional("p" + n) : std::nullopt)});
    }
    return rooms;
  };
  struct Case {
    std::string name;
    std::vector<Room> rooms;
    // A trigger refusing some rows; the batch then fails and leaves the cache as it was.
    std::string refuse;
    // Only the rooms named here are compared by their ids. In a batch that succeeds, the others
    // are covered by the comparison of all rows.
    std::map<std::string, Ids> expected;
  };
  const std::string a = "!a:example.org", b = "!b:example.org", c = "!c:example.org";
  // Each cache starts with $a1 in room a, which is why the expected lists of that room begin with
  // it. The triggers cast their literals to BLOB because SQLite never finds a text value equal to
  // a blob, and without the cast they would refuse nothing.
  const std::vector<Case> cases{
      {"many rooms",
       many(),
       "",
       {{"!m0:example.org", {"$0a", "$0b"}}, {"!m249:example.org", {"$249a", "$249b"}}}},
      {"a room appended to its earlier events, another opened behind a gap",
       {{a, timeline({message("$a2", 2, "two"), message("$a3", 3, "three")})},
        {b, timeline({message("$b1", 1, "one")}, true, "pb")}},
       "",
       {{a, {"$a1", "$a2", "$a3"}}, {b, {"$b1"}}}},
      {"one room twice (joined and left in one response), in order",
       {{b, timeline({message("$b1", 1, "one")})}, {b, timeline({message("$b2", 2, "two")})}},
       "",
       {{b, {"$b1", "$b2"}}}},
      {"an event without an id costs that event only",
       {{b, timeline({Event(Value::object({{"type", "m.room.message"}})), message("$b1", 1, "x")})},
        {c, timeline({message("$c1", 1, "one")})}},
       "",
       {{b, {"$b1"}}, {c, {"$c1"}}}},
      {"a room that cannot be stored rolls back the rooms before and after it",
       {{a, timeline({message("$a2", 2, "two")})},
        {b, timeline({message("$b1", 1, "one"), message("$bad", 2, "refused")})},
        {c, timeline({message("$c1", 1, "one")})}},
       "CREATE TRIGGER refuse BEFORE INSERT ON event WHEN NEW.event_id = CAST('$bad' AS BLOB) "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {{a, {"$a1"}}, {b, {}}, {c, {}}}},
      {"a chunk that cannot be made rolls back the events already written",
       {{a, timeline({message("$a2", 2, "two")})}, {b, timeline({message("$b1", 1, "one")})}},
       "CREATE TRIGGER refuse BEFORE INSERT ON chunk WHEN NEW.room = CAST('!b:example.org' AS "
       "BLOB) BEGIN SELECT RAISE(ABORT, 'refused'); END",
       {{a, {"$a1"}}, {b, {}}}},
  };

  // Every row of the cache file, in a stable order (chunk ids are allocated in insert order).
  auto rows = [](const std::filesystem::path& file) {
    auto db = base::sqlite::Database::open(file);
    EXPECT_TRUE(db);
    std::vector<std::string> out;
    // Joining with || gives NULL as soon as one part is NULL, which would hide the rest of the
    // row. quote() turns a NULL into the word NULL and a blob into a hex literal, so each column
    // stays visible in the comparison.
    for (const char* sql :
         {"SELECT quote(room)||quote(event_id)||quote(chunk)||quote(idx)||quote(value) FROM event "
          "ORDER BY room, event_id",
          "SELECT id||quote(room)||quote(prev)||quote(next)||quote(gap) FROM chunk ORDER BY id",
          "SELECT quote(room)||quote(target)||quote(event_id)||quote(rel_type) FROM relation "
          "ORDER BY 1"}) {
      auto got = db->query_all<std::string>(sql);
      EXPECT_TRUE(got);
      if (got) {
        for (auto& row : *got) out.push_back(std::move(row));
      }
    }
    return out;
  };
  auto seeded = [&](const std::filesystem::path& file) {
    // Opened without a key, so that the ids in the rows can match the literals in the triggers.
    auto cache = EventCache::open(file, NoSecret{});
    EXPECT_TRUE(cache);
    EXPECT_TRUE((*cache)->insert_sync_timeline(a, timeline({message("$a1", 1, "one")}), "10"));
    return std::move(*cache);
  };

  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testkit::TempDir dir("mxc-event-cache-batch");
    auto batched = seeded(dir / "batched.sqlite3");
    auto one_by_one = seeded(dir / "one-by-one.sqlite3");
    std::vector<SyncTimeline> batch;
    // Each entry holds a pointer to the timeline in k.rooms, so the cases must stay alive and
    // unmoved while the batch is in use, including its second run after a failure.
    for (const Room& r : k.rooms) batch.push_back({r.id, &r.timeline, "10"});
    // The trigger is added after the seeding, so that $a1 is already in, and only to the batched
    // file.
    if (!k.refuse.empty()) {
      auto db = base::sqlite::Database::open(dir / "batched.sqlite3");
      ASSERT_TRUE(db && db->exec(k.refuse));
    }
    auto before = rows(dir / "batched.sqlite3");
    auto updates = batched->insert_sync_timelines(batch);
    if (!k.refuse.empty()) {
      ASSERT_FALSE(updates);
      EXPECT_EQ(updates.error().kind, ErrorKind::Store);
      // Comparing all rows also finds an empty chunk or a changed link that a failed batch left
      // behind, which reading the rooms' events would not show.
      EXPECT_EQ(rows(dir / "batched.sqlite3"), before);
    } else {
      ASSERT_TRUE(updates) << updates.error().full_message();
      // There is one update for each timeline and at the same index, also when a room comes twice,
      // so the results are matched by index and not by room.
      ASSERT_EQ(updates->size(), k.rooms.size());
      for (std::size_t i = 0; i < k.rooms.size(); ++i) {
        auto single = one_by_one->insert_sync_timeline(k.rooms[i].id, k.rooms[i].timeline, "10");
        ASSERT_TRUE(single);
        EXPECT_EQ(ids((*updates)[i].added), ids(single->added)) << k.rooms[i].id;
        EXPECT_EQ((*updates)[i].gapped, single->gapped) << k.rooms[i].id;
      }
      // Goes further than the ids: the links between chunks, their gaps and the relations must be
      // the same as when the rooms are stored one at a time.
      EXPECT_EQ(rows(dir / "batched.sqlite3"), rows(dir / "one-by-one.sqlite3"));
    }
    // Runs for the refused batches as well: room a must still read as $a1 alone, and the rooms
    // that were new must read as empty.
    for (const auto& [room, expected] : k.expected) {
      auto all = batched->events(room);
      ASSERT_TRUE(all);
      EXPECT_EQ(ids(*all), expected) << room;
    }
    // After a failed batch the cache takes the same batch once the fault is gone.
    if (!k.refuse.empty()) {
      auto db = base::sqlite::Database::open(dir / "batched.sqlite3");
      ASSERT_TRUE(db && db->exec("DROP TRIGGER refuse"));
      ASSERT_TRUE(batched->insert_sync_timelines(batch));
      // Both refusing cases have room b in their batch and left it empty, so finding events there
      // shows that the second run stored them.
      auto all = batched->events(b);
      ASSERT_TRUE(all);
      EXPECT_FALSE(all->empty());
    }
  }

  // An empty batch writes nothing.
  testkit::TempDir dir("mxc-event-cache-batch");
  auto cache = seeded(dir / "c.sqlite3");
  auto before = rows(dir / "c.sqlite3");
  auto none = cache->insert_sync_timelines({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(rows(dir / "c.sqlite3"), before);
}

}  // namespace
}  // namespace mxc::store
