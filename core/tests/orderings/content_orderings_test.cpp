// The orders of the client, workspace and content lists as tables, with ties, names that differ
// only in case and texts that differ only in Unicode normalisation.

#include "matrix_core/orderings/content_orderings.hpp"

#include <gtest/gtest.h>

namespace matrix_core::orderings {
namespace {

TEST(CategoryFacets, CountThenName) {
  std::vector<BridgeWorkspaceCategoryDto> c = {
      {"beta", 2}, {"Beta", 2}, {"alpha", 1}, {"zeta", 9}, {"b\xC3\xA9ta", 2}, {"be\xCC\x81ta", 2}};
  sort_category_facets(c);
  std::vector<std::string> names;
  for (const auto& x : c) names.push_back(x.name);
  // Bytes decide: 't' < 0xCC (combining acute) and 'e' < 0xC3 (precomposed é).
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Beta", "beta", "be\xCC\x81ta", "b\xC3\xA9ta",
                                             "alpha"}));
}

TEST(ContactCandidates, LowerCasedNameThenUserId) {
  auto c = [](std::string user, std::string name) {
    ContactCandidate x;
    x.user_id = std::move(user);
    x.display_name = std::move(name);
    return x;
  };
  std::vector<ContactCandidate> list = {
      c("@z:x", "bob"),
      c("@a:x", "Bob"),
      c("@e:x", "\xC3\x89mile"),  // É
      c("@y:x", "Zed"),
      c("@s:x", "\xCE\xA3\xCE\x91\xCE\xA3"),  // ΣΑΣ, final sigma
      c("@t:x", "\xCF\x83\xCE\xB1\xCF\x82"),  // σας
      c("@n:x", "e\xCC\x81mile"),  // e + combining acute: not the same text as É lowered
      c("@bad:x",
        "\xFF"
        "abc"),  // not UTF-8: compared by its own bytes
      c("@empty:x", ""),
  };
  sort_contact_candidates(list);
  std::vector<std::string> users;
  for (const auto& x : list) users.push_back(x.user_id);
  EXPECT_EQ(users, (std::vector<std::string>{"@empty:x", "@a:x", "@z:x", "@n:x", "@y:x", "@e:x",
                                             "@s:x", "@t:x", "@bad:x"}));
}

TEST(Reactions, CountThenKey) {
  std::vector<TimelineReaction> r = {{"\xF0\x9F\x91\x8D", 2, {}, false},
                                     {"ok", 2, {}, false},
                                     {"zz", 3, {}, false},
                                     {"OK", 2, {}, false}};
  sort_reactions(r);
  std::vector<std::string> keys;
  for (const auto& x : r) keys.push_back(x.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zz", "OK", "ok", "\xF0\x9F\x91\x8D"}));
}

TEST(ArchivedThreads, WindowRepeatsLimitsAndGrouping) {
  const std::int64_t day = 86'400'000;
  const std::int64_t now = 20'000 * day + 5;  // today is day 20000
  std::vector<ArchivedRoomThreads> in = {
      {" !a ", {"$1", " $2", "$1", "", "$old", "$short"}, {19990, 19986, 19999, 19999, 19985}},
      {"  ", {"$x"}, {20000}},
      {"!b", {"$1", "$b"}, {19990, 20000}},
      {"!a", {"$3"}, {19995}},
  };
  auto out = normalize_archived_threads(in, now);
  ASSERT_EQ(out.size(), 2u);
  // !b's "$b" is the most recent, so !b comes first; "$1" of both rooms ties on day 19990 and
  // keeps the given order (!a first), but they are in different rooms.
  EXPECT_EQ(out[0].room_id, "!b");
  EXPECT_EQ(out[0].thread_ids, (std::vector<std::string>{"$b", "$1"}));
  EXPECT_EQ(out[0].archived_days, (std::vector<std::uint32_t>{20000, 19990}));
  EXPECT_EQ(out[1].room_id, "!a");
  // "$old" (day 19985) is 15 days old and goes; a thread without a day gets 0 and goes too.
  EXPECT_EQ(out[1].thread_ids, (std::vector<std::string>{"$3", "$1", "$2"}));
  EXPECT_EQ(out[1].archived_days, (std::vector<std::uint32_t>{19995, 19990, 19986}));
}

TEST(ArchivedThreads, AtMostTwoHundredPerRoomAndSixHundredInAll) {
  std::vector<ArchivedRoomThreads> in;
  for (int r = 0; r < 4; ++r) {
    ArchivedRoomThreads room{"!r" + std::to_string(r), {}, {}};
    for (int t = 0; t < 250; ++t) {
      room.thread_ids.push_back("$" + std::to_string(1000 + t));
      room.archived_days.push_back(static_cast<std::uint32_t>(t));
    }
    in.push_back(room);
  }
  auto out = normalize_archived_threads(in, 0);
  std::size_t total = 0;
  for (const auto& room : out) {
    EXPECT_LE(room.thread_ids.size(), 200u);
    total += room.thread_ids.size();
  }
  // The rooms' days interleave, so the 600 most recent are 150 of each room.
  EXPECT_EQ(total, 600u);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3].archived_days.front(), 249u);
  EXPECT_EQ(out[3].archived_days.back(), 100u);

  // One room alone keeps its 200 most recent.
  auto one = normalize_archived_threads({in[0]}, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].thread_ids.size(), 200u);
  EXPECT_EQ(one[0].archived_days.back(), 50u);
}

TEST(RecentEmojis, CountThenStoredOrderAtMostAHundred) {
  std::vector<RecentEmojiEntry> entries = {{"a", 1}, {"b", 3}, {"c", 1}, {"d", 3}};
  EXPECT_EQ(sorted_recent_emojis(entries), (std::vector<std::string>{"b", "d", "a", "c"}));
  std::vector<RecentEmojiEntry> many(130, RecentEmojiEntry{"x", 1});
  EXPECT_EQ(sorted_recent_emojis(many).size(), 100u);
}

TEST(ForwardedContent, LatestEditByTheSenderWins) {
  auto parse = [](const char* t) { return *base::json::parse(t); };
  const auto source = parse(R"({"sender":"@a:x","content":{"body":"orig"}})");
  auto edit = [&](const char* sender, const char* ts, const char* body) {
    return parse(
        (std::string(R"({"sender":")") + sender + R"(")" + ts +
         R"(,"content":{"m.relates_to":{"rel_type":"m.replace"},"m.new_content":{"body":")" + body +
         R"("}}})")
            .c_str());
  };
  struct Case {
    std::vector<base::json::Value> related;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{}, "orig"},
      {{edit("@a:x", R"(,"origin_server_ts":5)", "five"),
        edit("@a:x", R"(,"origin_server_ts":3)", "three")},
       "five"},
      {{edit("@a:x", R"(,"origin_server_ts":5)", "first"),
        edit("@a:x", R"(,"origin_server_ts":5)", "second")},
       "second"},
      {{edit("@a:x", "", "no-ts"), edit("@a:x", R"(,"origin_server_ts":-1)", "negative")}, "no-ts"},
      {{edit("@a:x", R"(,"origin_server_ts":1)", "one"), edit("@a:x", "", "no-ts")}, "one"},
      {{edit("@b:x", R"(,"origin_server_ts":9)", "other sender")}, "orig"},
      {{parse(
           R"({"sender":"@a:x","origin_server_ts":9,"content":{"m.new_content":{"body":"no relation"}}})")},
       "orig"},
      {{edit("@a:x", R"(,"origin_server_ts":1.5)", "fraction"),
        edit("@a:x", R"(,"origin_server_ts":1)", "one")},
       "one"},
  };
  for (const Case& c : cases) {
    auto content = latest_message_content(source, c.related);
    ASSERT_TRUE(content.find("body")) << c.body;
    EXPECT_EQ(*content.find("body")->as_string(), c.body);
  }
}

}  // namespace
}  // namespace matrix_core::orderings
