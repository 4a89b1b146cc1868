/*
 * Tests the rules for content kept in a user's account data: saved phrases, recent emoji, feature
 * hints, pinned rooms, starred threads and archived threads. Most tests hand in untidy content and
 * check what is left after trimming, dropping repeats, ordering and applying limits. Saved phrases
 * are also followed from a sync response or a stored text into records and back into JSON. Times
 * are passed in as plain numbers, so no result depends on the clock. The last test fixes the
 * filter for a sync without rooms.
 */
#include "matrix_core/client/account_data/account_data.hpp"

#include <gtest/gtest.h>

namespace matrix_core {
namespace {

using base::json::Value;

// A creation time of 0 stands for a phrase without a date, which is why it is the default.
SavedPhraseDto phrase(std::string body, std::uint64_t created_at = 0) {
  SavedPhraseDto p;
  p.body = std::move(body);
  p.created_at = created_at;
  return p;
}

std::vector<std::string> bodies(const std::vector<SavedPhraseDto>& phrases) {
  std::vector<std::string> out;
  for (const auto& p : phrases) out.push_back(p.body);
  return out;
}

std::vector<std::uint64_t> times(const std::vector<SavedPhraseDto>& phrases) {
  std::vector<std::uint64_t> out;
  for (const auto& p : phrases) out.push_back(p.created_at);
  return out;
}

// Thirteen phrases go in. One repeat and two blank ones are dropped, which leaves exactly ten in
// their old order.
TEST(SavedPhrases, NormalisingDropsBlankAndRepeatedPhrasesAndKeepsTen) {
  std::vector<SavedPhraseDto> list;
  for (int i = 0; i < 12; ++i) list.push_back(phrase("p" + std::to_string(i)));
  list[2] = phrase("p0", 5);  // the same phrase as the first; creation times take no part
  list[4] = phrase("  ");
  // An ideographic space: blank means any Unicode white space, not just ASCII.
  list[5] = phrase("\u3000");
  // Same body as the first phrase, but it stays because the mentions are compared too.
  auto mentioned = phrase("p0");
  mentioned.mentions = MessageMentionsDto{.user_ids = {"@a:x"}, .room = false};
  list.push_back(mentioned);
  normalize_saved_phrases(list);
  EXPECT_EQ(bodies(list), (std::vector<std::string>{"p0", "p1", "p3", "p6", "p7", "p8", "p9", "p10",
                                                    "p11", "p0"}));
  EXPECT_TRUE(list.back().mentions) << "other mentions make another phrase";
}

// Undated phrases get consecutive times in list order, ending just below the oldest dated one.
TEST(SavedPhrases, UndatedPhrasesBecomeOlderThanEveryDatedOne) {
  std::vector<SavedPhraseDto> list = {phrase("a"), phrase("b", 1000), phrase("c"), phrase("d")};
  fill_missing_created_at(list, 50'000);
  // The oldest date is 1000 and three are missing, so they start at 1000 - 3 = 997.
  EXPECT_EQ(times(list), (std::vector<std::uint64_t>{997, 1000, 998, 999}));
  // Four times do not fit below 3, so counting starts at 1, as 0 would mean undated again. The
  // four get 1, 2, 3 and 4 around the dated phrase, which keeps its 3.
  list = {phrase("a"), phrase("b"), phrase("c", 3), phrase("d"), phrase("e")};
  fill_missing_created_at(list, 50'000);
  EXPECT_EQ(times(list), (std::vector<std::uint64_t>{1, 2, 3, 3, 4}));
  // With no date in the list, the given time takes the place of the oldest date: 50,000 - 2 =
  // 49,998.
  list = {phrase("a"), phrase("b")};
  fill_missing_created_at(list, 50'000);
  EXPECT_EQ(times(list), (std::vector<std::uint64_t>{49'998, 49'999}));
}

// The return value tells whether the list changed. A phrase that is already known keeps its stored
// time, so the 99 handed in here is ignored.
TEST(SavedPhrases, RecordingMovesAPhraseToTheFrontWithItsFirstCreationTime) {
  std::vector<SavedPhraseDto> list = {phrase("a", 10), phrase("b", 20)};
  EXPECT_FALSE(record_saved_phrase(list, phrase("a", 99), 500)) << "already first, same time";
  EXPECT_TRUE(record_saved_phrase(list, phrase("b", 99), 500));
  EXPECT_EQ(bodies(list), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(times(list), (std::vector<std::uint64_t>{20, 10}));
  // A new phrase without a date takes the time given as the last argument.
  EXPECT_TRUE(record_saved_phrase(list, phrase("new"), 500));
  EXPECT_EQ(list.front().created_at, 500u);
  // Twelve more phrases go past the limit. The list stops at its maximum size with the latest
  // phrase in front.
  for (int i = 0; i < 12; ++i) record_saved_phrase(list, phrase(std::to_string(i)), 600);
  EXPECT_EQ(list.size(), kMaxSavedPhrases);
  EXPECT_EQ(list.front().body, "11");
  EXPECT_TRUE(remove_saved_phrase(list, phrase("11")));
  EXPECT_FALSE(remove_saved_phrase(list, phrase("11")));
}

// The result has two layers: an error if the content cannot be read, and inside it an optional
// that is empty when the response has no such event. An unrelated event comes first in each
// response, so the right one has to be found by its type.
TEST(SavedPhrases, AreReadFromTheResponsesAccountDataEvent) {
  auto response = [](std::string_view event) {
    mxc::SyncResponse r;
    r.account_data.events.push_back(mxc::Event(*base::json::parse(R"({"type":"other"})")));
    r.account_data.events.push_back(mxc::Event(*base::json::parse(event)));
    return r;
  };
  // The type must match as a whole. A longer type with the same beginning is another event, and
  // that is no error.
  auto none = saved_phrases_from_sync(response(R"({"type":"tamsi.saved_phrases.x"})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  auto empty = saved_phrases_from_sync(response(R"({"type":"tamsi.saved_phrases"})"));
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->empty()) << "no content reads as no phrases";
  auto read = saved_phrases_from_sync(response(
      R"({"type":"tamsi.saved_phrases","content":{"phrases":[{"body":"hi","createdAt":3,
          "markdown":true,"mentions":{"userIds":["@a:x"]}}],"extra":1}})"));
  ASSERT_TRUE(read && *read);
  ASSERT_EQ((*read)->size(), 1u);
  EXPECT_EQ((**read)[0].body, "hi");
  EXPECT_TRUE((**read)[0].markdown);
  // Content that is there but lacks `phrases` is an error, unlike an event with no content at all.
  auto broken = saved_phrases_from_sync(response(R"({"type":"tamsi.saved_phrases","content":{}})"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("matrix error: parse saved phrases: "))
      << broken.error().display();
  EXPECT_NE(broken.error().display().find("phrases"), std::string::npos);
}

// Only a repeated "phrases" fails as a duplicate; any other key given twice counts once, with its
// later value.
TEST(SavedPhrases, OnlyARepeatedPhrasesListInTheSyncTextFailsAsADuplicate) {
  struct Case {
    std::string_view event;
    std::string_view body;   // the one phrase read
    std::string_view error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"type":"tamsi.saved_phrases","content":{"phrases":[],"phrases":[{"body":"b"}]}})", "",
       "matrix error: parse saved phrases: duplicate field `phrases`"},
      {R"({"type":"tamsi.saved_phrases","content":{"phrases":[{"body":"a","body":"b"}]}})", "b",
       ""},
      {R"({"type":"tamsi.saved_phrases","content":{"phrases":[{"body":"a",)"
       R"("mentions":{"room":true,"room":false}}]}})",
       "a", ""},
      {R"({"type":"tamsi.saved_phrases","content":{"phrases":[{"body":"a"}],"x":1,"x":2}})", "a",
       ""},
      {R"({"type":"tamsi.saved_phrases","t":1,"t":2,"content":{"phrases":[{"body":"a"}]}})", "a",
       ""},
  };
  for (const auto& c : cases) {
    // The event goes in as part of a whole sync text, so that repeated keys pass through the sync
    // parser before the phrases are read.
    auto synced = mxc::parse_sync_response(R"({"next_batch":"s1","account_data":{"events":[)" +
                                           std::string(c.event) + "]}}");
    ASSERT_TRUE(synced) << synced.error().message;
    auto read = saved_phrases_from_sync(*synced);
    if (c.error.empty()) {
      ASSERT_TRUE(read && *read) << c.event << ": " << read.error().display();
      ASSERT_EQ((*read)->size(), 1u) << c.event;
      EXPECT_EQ((**read)[0].body, c.body) << c.event;
      continue;
    }
    ASSERT_FALSE(read) << c.event;
    EXPECT_EQ(read.error().display(), c.error);
  }
  // The same rule inside `mentions`: true followed by false reads as false, and the mentions
  // themselves stay set.
  auto room = saved_phrases_from_sync(*mxc::parse_sync_response(
      R"({"next_batch":"s1","account_data":{"events":[{"type":"tamsi.saved_phrases",)"
      R"("content":{"phrases":[{"body":"a","mentions":{"room":true,"room":false}}]}}]}})"));
  ASSERT_TRUE(room && *room && (**room)[0].mentions);
  EXPECT_FALSE((**room)[0].mentions->room) << "the later value";
}

// The stored text is the content alone, without an event around it. It follows the same rules and
// gives the same messages as content from a sync.
TEST(SavedPhrases, AStoredTextReadsWithTheLaterOfTwoValuesButNotWithTwoLists) {
  auto later = saved_phrases_from_text(R"({"phrases":[{"body":"a","body":"b"}]})");
  ASSERT_TRUE(later) << later.error().display();
  ASSERT_EQ(later->size(), 1u);
  EXPECT_EQ((*later)[0].body, "b");
  auto twice = saved_phrases_from_text(R"({"phrases":[],"phrases":[]})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(),
            "matrix error: parse saved phrases: duplicate field `phrases`");
  auto missing = saved_phrases_from_text("{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "matrix error: parse saved phrases: missing field `phrases`");
  // Text that is not complete JSON also comes back as an error.
  EXPECT_FALSE(saved_phrases_from_text("{"));
}

// Body, creation time, formatted body and mentions are written every time, the last two as null
// when unset. `markdown` and the mentions' `room` appear only when true, and `userIds` only when
// not empty. Mentions that are set but name nobody become `{}`, which stays distinct from null.
TEST(SavedPhrases, AreWrittenWithTheirKeysOnlyWhereTheyCarrySomething) {
  auto plain = phrase("hi", 7);
  auto marked = phrase("ho", 8);
  marked.markdown = true;
  marked.formatted_body = "<b>ho</b>";
  marked.mentions = MessageMentionsDto{.user_ids = {}, .room = true};
  auto named = phrase("hey", 9);
  named.mentions = MessageMentionsDto{.user_ids = {"@bob:localhost"}, .room = true};
  auto empty = phrase("yo", 10);
  empty.mentions = MessageMentionsDto{.user_ids = {}, .room = false};
  // The expected text is parsed and printed again, so its line breaks and spaces do not count.
  EXPECT_EQ(saved_phrases_content({plain, marked, named, empty}).to_string(),
            base::json::parse(R"({"phrases":[
                {"body":"hi","createdAt":7,"formattedBody":null,"mentions":null},
                {"body":"ho","createdAt":8,"formattedBody":"<b>ho</b>","markdown":true,
                 "mentions":{"room":true}},
                {"body":"hey","createdAt":9,"formattedBody":null,
                 "mentions":{"room":true,"userIds":["@bob:localhost"]}},
                {"body":"yo","createdAt":10,"formattedBody":null,"mentions":{}}]})")
                ->to_string());
}

// A recorded emoji goes to the front, and when the list is full the last one drops off: after e0
// to e100, e0 is gone.
TEST(RecentEmoji, KeepsAHundredMostRecentFirstAndSortsByUse) {
  RecentEmojis emojis;
  for (int i = 0; i < 101; ++i) record_recent_emoji(emojis, "e" + std::to_string(i));
  ASSERT_EQ(emojis.size(), kMaxRecentEmoji);
  EXPECT_EQ(emojis.front().first, "e100");
  EXPECT_EQ(emojis.back().first, "e1") << "the least recently used went";
  // At the highest count another use changes nothing, so the count cannot overflow.
  emojis = {{"a", kMaxRecentEmojiCount}};
  record_recent_emoji(emojis, "a");
  EXPECT_EQ(emojis, (RecentEmojis{{"a", kMaxRecentEmojiCount}}));
  // Emoji with equal counts keep their order in the list, so `a` stays before `c`.
  EXPECT_EQ(sorted_recent_emojis({{"a", 1}, {"b", 3}, {"c", 1}}),
            (std::vector<std::string>{"b", "a", "c"}));
  // A pair without a count or with a number for its name is skipped, and the good pairs around it
  // are kept.
  auto content = *base::json::parse(R"({"recent_emoji":[["a",2],["b"],[1,2],["c",1]]})");
  EXPECT_EQ(recent_emojis_from_content(content), (RecentEmojis{{"a", 2}, {"c", 1}}));
  EXPECT_EQ(recent_emojis_content({{"a", 2}}), *base::json::parse(R"({"recent_emoji":[["a",2]]})"));
}

// Hyphens become underscores in the event type. An underscore in the id itself is refused,
// otherwise `a_b` and `a-b` would lead to the same type.
TEST(FeatureHints, KeysOfLowercaseLettersDigitsAndHyphensNameTheirType) {
  EXPECT_EQ(feature_hint_event_type("a-b-c"), "tamsi.feature_hint.a_b_c");
  for (const char* bad : {"", "Room", "a_b", "a b"}) {
    auto type = feature_hint_event_type(bad);
    ASSERT_FALSE(type) << bad;
    EXPECT_EQ(type.error(), "feature id must contain lowercase letters, digits, and hyphens");
  }
}

// Content below order version 2 is sorted by pin time, latest first. The first entry of a room
// counts: `!c:x` keeps 20 and lands behind `!b:x` with 30, although its second entry has 40. The
// blank id is dropped, and positions are numbered anew from 0.
TEST(PinnedRooms, LegacyOrderBecomesPinTimeOrderOnceAndTheIdsAreTrimmed) {
  PinnedRoomsContent legacy{
      .order_version = 0,
      .rooms = {
          {"!a:x", 10, 0}, {"!b:x", 30, 0}, {" !c:x ", 20, 0}, {"!c:x", 40, 0}, {"  ", 50, 0}}};
  auto once = normalize_pinned_rooms(legacy);
  EXPECT_EQ(once.order_version, 2);
  ASSERT_EQ(once.rooms.size(), 3u);
  EXPECT_EQ(once.rooms[0].room_id, "!b:x");
  EXPECT_EQ(once.rooms[1].room_id, "!c:x");
  EXPECT_EQ(once.rooms[2].room_id, "!a:x");
  EXPECT_EQ(once.rooms[2].position, 2);
  // The raised version stops a second migration, so normalising can be repeated without changing
  // anything.
  auto twice = normalize_pinned_rooms(once);
  EXPECT_EQ(base::json::to_json(twice), base::json::to_json(once));
  // With version 2 the list order is the user's order. Neither the pin times 1 and 2 nor the
  // positions 5 and 1 cause a new sort, and the positions are not renumbered.
  PinnedRoomsContent ordered{.order_version = 2, .rooms = {{"!a:x", 1, 5}, {"!b:x", 2, 1}}};
  EXPECT_EQ(base::json::to_json(normalize_pinned_rooms(ordered)), base::json::to_json(ordered));
  EXPECT_EQ(normalize_pinned_rooms({}).order_version, 2);

  // A version that is missing, too low, negative or not a whole number counts as the old order.
  for (const char* legacy_text :
       {R"({})", R"({"orderVersion":1})", R"({"orderVersion":-2})", R"({"orderVersion":2.5})"}) {
    EXPECT_TRUE(pinned_rooms_need_order_migration(*base::json::parse(legacy_text))) << legacy_text;
  }
  EXPECT_FALSE(pinned_rooms_need_order_migration(*base::json::parse(R"({"orderVersion":2})")));
}

// Room and thread ids are trimmed before they are compared, so the first two entries are the same
// thread. The earlier one wins with its time 1, and its blank title becomes no title instead of
// being filled from the later entry. An entry with a blank thread id is dropped.
TEST(StarredThreads, KeepTheFirstOfEachThreadTrimmedAndReadMalformedContentAsNone) {
  auto content = *base::json::parse(R"({"threads":[
      {"roomId":" !r:x ","threadId":"$t","starredAt":1,"title":"  "},
      {"roomId":"!r:x","threadId":"$t","starredAt":2,"title":"other"},
      {"roomId":"!r:x","threadId":" ","starredAt":3},
      {"roomId":"!r:x","threadId":"$u","starredAt":4,"title":" T "}]})");
  auto threads = normalize_starred_threads_content(content);
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0].room_id, "!r:x");
  EXPECT_FALSE(threads[0].title);
  EXPECT_EQ(threads[0].starred_at, 1);
  EXPECT_EQ(threads[1].title, "T");
  // Neither content that is not an object nor an entry without a room id raises an error; both
  // give an empty list.
  EXPECT_TRUE(normalize_starred_threads_content(Value("threads")).empty());
  EXPECT_TRUE(
      normalize_starred_threads_content(*base::json::parse(R"({"threads":[{"threadId":"$t"}]})"))
          .empty());
}

// Days are counted as whole numbers of 86,400,000 milliseconds. `now` falls on day 100, so day 100
// - 14 = 86 is the oldest that stays.
TEST(ArchivedThreads, KeepFourteenDaysNewestFirstWithinTheLimits) {
  const std::uint64_t day = 86'400'000;
  const std::uint64_t now = 100 * day + 5;
  // `archived_days` runs parallel to `thread_ids` and may be shorter. `$nodate` has no day of its
  // own and falls out of the window here, and `!old:x` at day 85 loses its only thread and so goes
  // as a whole.
  std::vector<ArchivedRoomThreads> rooms = {
      {.room_id = "!old:x", .thread_ids = {"$gone"}, .archived_days = {85}},
      {.room_id = " !r:x ",
       .thread_ids = {"$b", "$a", "$edge", "$nodate"},
       .archived_days = {90, 90, 86}},
      {.room_id = "!s:x", .thread_ids = {"$new"}, .archived_days = {99}}};
  auto kept = normalize_archived_threads(rooms, now);
  ASSERT_EQ(kept.size(), 2u);
  // Rooms are ordered by their newest archived day: 99 comes before 90.
  EXPECT_EQ(kept[0].room_id, "!s:x");
  EXPECT_EQ(kept[1].room_id, "!r:x");
  // Within a room the newest day comes first, and threads of the same day are ordered by id, so
  // `$a` moves ahead of `$b`. The days are moved along with their threads.
  EXPECT_EQ(kept[1].thread_ids, (std::vector<std::string>{"$a", "$b", "$edge"}));
  EXPECT_EQ(kept[1].archived_days, (std::vector<std::uint32_t>{90, 90, 86}));
  // Before day 14 a thread without a day is still within the window.
  EXPECT_EQ(normalize_archived_threads(
                {{.room_id = "!r:x", .thread_ids = {"$t"}, .archived_days = {}}}, 3 * day)
                .size(),
            1u);

  // Four rooms bring 250 + 3 × 175 = 775 threads, all of day 99, so none is dropped for its age
  // and only the limits decide.
  std::vector<ArchivedRoomThreads> many;
  for (int r = 0; r < 4; ++r) {
    ArchivedRoomThreads room{
        .room_id = "!r" + std::to_string(r) + ":x", .thread_ids = {}, .archived_days = {}};
    for (int t = 0; t < (r == 0 ? 250 : 175); ++t) {
      room.thread_ids.push_back("$t" + std::to_string(t));
      room.archived_days.push_back(99);
    }
    many.push_back(std::move(room));
  }
  auto limited = normalize_archived_threads(many, now);
  std::size_t total = 0;
  for (const auto& room : limited) {
    EXPECT_LE(room.thread_ids.size(), kMaxArchivedThreadsPerRoom);
    total += room.thread_ids.size();
  }
  // The total has to reach the overall limit exactly, so the cut must not take away more than
  // needed.
  EXPECT_EQ(total, kMaxArchivedThreads);
  // Content of the wrong kind, or a room without an id, gives an empty list and no error.
  EXPECT_TRUE(normalize_archived_threads_content(Value("rooms"), now).empty());
  EXPECT_TRUE(normalize_archived_threads_content(
                  *base::json::parse(R"({"rooms":[{"threadIds":["$t"]}]})"), now)
                  .empty());
}

// The empty list must be written out: in a Matrix filter an empty `rooms` admits no room, while a
// missing one admits all of them.
TEST(AccountDataOnlySync, TheFilterAdmitsNoRoomAndLeavesEverythingElseAtItsDefault) {
  EXPECT_EQ(account_data_only_sync_settings().to_string(), R"({"room":{"rooms":[]}})");
}

}  // namespace
}  // namespace matrix_core
