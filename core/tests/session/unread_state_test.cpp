#include "matrix_core/session/unread_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/fs/fs.hpp"

namespace matrix_core::session {
namespace {

class UnreadStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("unread_state_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::fs::write_atomic(dir_ / name, text));
  }
  std::string read(std::string_view name) { return *base::fs::read_file(dir_ / name); }
  std::filesystem::path dir_;
};

TEST_F(UnreadStateTest, MissingAndEmptyFilesReadAsEmpty) {
  EXPECT_TRUE(load_unread_mentions(dir_)->empty());
  EXPECT_TRUE(load_unread_state(dir_)->empty());
  EXPECT_TRUE(load_agent_thread_turns(dir_)->empty());
  for (auto name : {"unread-mentions.json", "unread-state.json", "agent-thread-turns.json"}) {
    write(name, "{}");
  }
  EXPECT_TRUE(load_unread_mentions(dir_)->empty());
  EXPECT_TRUE(load_unread_state(dir_)->empty());
  EXPECT_TRUE(load_agent_thread_turns(dir_)->empty());
}

TEST_F(UnreadStateTest, SavingEmptyRemovesTheFile) {
  ASSERT_TRUE(save_unread_mentions(dir_, {}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "unread-mentions.json"));
  ASSERT_TRUE(save_unread_state(
      dir_, {.cleared_sdk_mention_counts = {{"!r:hs", 3}}, .thread_unread_counts = {}}));
  EXPECT_EQ(read("unread-state.json"),
            "{\n  \"cleared_sdk_mention_counts\": {\n    \"!r:hs\": 3\n  }\n}");
  ASSERT_TRUE(save_unread_state(dir_, {}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "unread-state.json"));
}

TEST_F(UnreadStateTest, MentionsRoundTripWithNullThreadRoot) {
  write(
      "unread-mentions.json",
      R"({"mentions":[{"roomId":"!r","eventId":"$e","originServerTs":-5,"kind":"room","extra":1}]})");
  auto loaded = load_unread_mentions(dir_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0],
            (UnreadMentionMarker{"!r", "$e", -5, std::nullopt, UnreadMentionKind::Room}));
  ASSERT_TRUE(save_unread_mentions(dir_, *loaded));
  EXPECT_EQ(read("unread-mentions.json"),
            "{\n  \"mentions\": [\n    {\n      \"roomId\": \"!r\",\n      \"eventId\": \"$e\",\n"
            "      \"originServerTs\": -5,\n      \"threadRootEventId\": null,\n"
            "      \"kind\": \"room\"\n    }\n  ]\n}");
}

TEST_F(UnreadStateTest, BadContentFailsTheWholeFile) {
  struct Case {
    const char* file;
    const char* text;
    const char* error_start;
  } cases[] = {
      {"unread-mentions.json",
       R"({"mentions":[{"roomId":"!r","eventId":"$e","originServerTs":1}]})",
       "parse unread mentions: missing field `kind`"},
      {"unread-mentions.json",
       R"({"mentions":[{"roomId":"!r","eventId":"$e","originServerTs":1,"kind":"all"}]})",
       "parse unread mentions: unknown variant `all`, expected `personal` or `room`"},
      {"unread-mentions.json", R"({"mentions":[],"mentions":[]})",
       "parse unread mentions: duplicate field `mentions`"},
      {"unread-state.json", R"({"cleared_sdk_mention_counts":{"!r":-1}})", "parse unread state: "},
      {"unread-state.json", R"({"cleared_sdk_mention_counts":{"!r":1.5}})", "parse unread state: "},
      {"unread-state.json", R"({"thread_unread_counts":{"!r":{"$t":{"unread":-1}}}})",
       "parse unread state: "},
      {"unread-state.json", R"({"thread_unread_counts":{"!r":{"$t":{"participated":"yes"}}}})",
       "parse unread state: "},
      {"unread-state.json", R"({"thread_unread_counts":{"!r":[1]}})", "parse unread state: "},
      {"unread-state.json", R"({"thread_unread_counts":{"!r":{"$t":{"unread":1}})",
       "parse unread state: "},
      {"agent-thread-turns.json",
       R"({"turns":[{"roomId":"!r","threadRootEventId":"$t","status":"done","statusOriginServerTs":1}]})",
       "parse Agent thread turns: unknown variant `done`"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write(c.file, c.text);
    std::string error;
    if (std::string_view(c.file) == "unread-mentions.json")
      error = load_unread_mentions(dir_).error().text();
    if (std::string_view(c.file) == "unread-state.json")
      error = load_unread_state(dir_).error().text();
    if (std::string_view(c.file) == "agent-thread-turns.json")
      error = load_agent_thread_turns(dir_).error().text();
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.text << " -> " << error;
  }
}

TEST_F(UnreadStateTest, ClearedCountsLaterDuplicateWins) {
  write("unread-state.json", R"({"cleared_sdk_mention_counts":{"!r":1,"!r":7}})");
  EXPECT_EQ(load_unread_state(dir_)->cleared_sdk_mention_counts, (ClearedMentionCounts{{"!r", 7}}));
}

TEST_F(UnreadStateTest, ThreadUnreadCountsRoundTripBesideTheClearedCounts) {
  StoredThreadUnread in_thread{
      .unread = 2, .mentions = 1, .participated = true, .latest_ts = 1700000000000};
  StoredThreadUnread unknown{
      .unread = 1, .mentions = 0, .participated = std::nullopt, .latest_ts = 5};
  struct Case {
    const char* name;
    UnreadState state;
    const char* text;  // nullptr: no file
  } cases[] = {
      {"empty", {}, nullptr},
      {"one thread",
       {.cleared_sdk_mention_counts = {}, .thread_unread_counts = {{"!a:hs", {{"$t", in_thread}}}}},
       "{\n  \"cleared_sdk_mention_counts\": {},\n  \"thread_unread_counts\": {\n"
       "    \"!a:hs\": {\n      \"$t\": {\n        \"unread\": 2,\n        \"mentions\": 1,\n"
       "        \"participated\": true,\n        \"latest_ts\": 1700000000000\n      }\n"
       "    }\n  }\n}"},
      {"several rooms with cleared counts",
       {.cleared_sdk_mention_counts = {{"!a:hs", 3}},
        .thread_unread_counts = {{"!a:hs", {{"$t", in_thread}, {"$u", unknown}}},
                                 {"!b:hs", {{"$v", unknown}}}}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_unread_state(dir_, c.state));
    EXPECT_EQ(std::filesystem::exists(dir_ / "unread-state.json"), !c.state.empty());
    if (c.text) {
      EXPECT_EQ(read("unread-state.json"), c.text);
    }
    auto loaded = load_unread_state(dir_);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(*loaded, c.state);
  }
}

TEST_F(UnreadStateTest, AFileWithoutThreadCountsAndUnknownKeysStillReads) {
  write("unread-state.json",
        R"({"cleared_sdk_mention_counts":{"!r":2},"later_key":[1,2],
            "thread_unread_counts":{"!r":{"$t":{"unread":1,"future":"x"},"$read":{"unread":0}}}})");
  auto loaded = load_unread_state(dir_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->cleared_sdk_mention_counts, (ClearedMentionCounts{{"!r", 2}}));
  // A thread without unread replies is not kept; missing fields read as their defaults.
  EXPECT_EQ(loaded->thread_unread_counts,
            (StoredThreadUnreads{{"!r",
                                  {{"$t", StoredThreadUnread{.unread = 1,
                                                             .mentions = 0,
                                                             .participated = std::nullopt,
                                                             .latest_ts = 0}}}}}));
  write("unread-state.json", R"({"cleared_sdk_mention_counts":{"!r":2}})");
  EXPECT_TRUE(load_unread_state(dir_)->thread_unread_counts.empty());
}

TEST_F(UnreadStateTest, TheNewestThreadsAndRoomsAreKeptWithinTheBounds) {
  auto thread = [](std::uint64_t ts) {
    return StoredThreadUnread{.unread = 1, .mentions = 0, .participated = true, .latest_ts = ts};
  };
  auto root = [](std::size_t i) { return "$t" + std::to_string(i); };
  auto room = [](std::size_t i) { return "!r" + std::to_string(i) + ":hs"; };
  // One crowded room, and more rooms than are kept; the room of index i is as new as i.
  StoredThreadUnreads threads;
  for (std::size_t i = 0; i < kMaxStoredUnreadThreadsPerRoom + 50; ++i) {
    threads["!crowded:hs"][root(i)] = thread(1'000'000 + i);
  }
  for (std::size_t i = 0; i < kMaxStoredUnreadRooms + 20; ++i)
    threads[room(i)][root(0)] = thread(i);

  for (bool via_file : {false, true}) {
    SCOPED_TRACE(via_file ? "a hostile file" : "saving");
    if (via_file) {
      // Written unbounded, as by hand: loading bounds it.
      std::string text = R"({"thread_unread_counts":{)";
      for (const auto& [r, ts] : threads) {
        text += fmt::format(R"({}"{}":{{)", text.ends_with('{') ? "" : ",", r);
        for (const auto& [t, v] : ts) {
          text += fmt::format(R"({}"{}":{{"unread":1,"latest_ts":{}}})",
                              text.ends_with('{') ? "" : ",", t, v.latest_ts);
        }
        text += "}";
      }
      text += "}}";
      write("unread-state.json", text);
    } else {
      ASSERT_TRUE(save_unread_state(
          dir_, {.cleared_sdk_mention_counts = {}, .thread_unread_counts = threads}));
    }
    auto loaded = load_unread_state(dir_);
    ASSERT_TRUE(loaded) << loaded.error().display();
    const auto& kept = loaded->thread_unread_counts;
    ASSERT_EQ(kept.size(), kMaxStoredUnreadRooms);
    ASSERT_TRUE(kept.contains("!crowded:hs"));
    const auto& crowded = kept.at("!crowded:hs");
    EXPECT_EQ(crowded.size(), kMaxStoredUnreadThreadsPerRoom);
    EXPECT_FALSE(crowded.contains(root(49))) << "the oldest threads go";
    EXPECT_TRUE(crowded.contains(root(50)));
    EXPECT_TRUE(crowded.contains(root(kMaxStoredUnreadThreadsPerRoom + 49)));
    // The oldest rooms go: 20 of the small rooms and none of the newer ones.
    EXPECT_FALSE(kept.contains(room(20)));
    EXPECT_TRUE(kept.contains(room(21)));
    EXPECT_TRUE(kept.contains(room(kMaxStoredUnreadRooms + 19)));
  }
}

TEST_F(UnreadStateTest, TurnsOmitUnknownTimes) {
  PersistedAgentThreadTurn turn{.room_id = "!r",
                                .thread_root_event_id = "$t",
                                .status = AgentTurnStatus::WaitingForUser,
                                .status_origin_server_ts = 9,
                                .turn_started_origin_server_ts = std::nullopt,
                                .conclusion_event_id = std::nullopt,
                                .conclusion_origin_server_ts = std::nullopt};
  ASSERT_TRUE(save_agent_thread_turns(dir_, {turn}));
  EXPECT_EQ(
      read("agent-thread-turns.json"),
      "{\n  \"turns\": [\n    {\n      \"roomId\": \"!r\",\n      \"threadRootEventId\": \"$t\",\n"
      "      \"status\": \"waiting_for_user\",\n      \"statusOriginServerTs\": 9\n    }\n  ]\n}");
  EXPECT_EQ(*load_agent_thread_turns(dir_), std::vector{turn});
}

}  // namespace
}  // namespace matrix_core::session
