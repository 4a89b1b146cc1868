/*
 * Covers three JSON state files, for unread mentions, cleared mention counts and agent thread
 * turns, each with its own load and save function. A missing file loads as empty and saving an
 * empty value removes the file, so the two rules fit together. Bad content fails the whole load
 * instead of dropping one entry. Error texts start with the stage that failed: "read" for file
 * access and encoding, "parse" for the JSON and its fields, "write" for saving.
 */
#include "matrix_core/session/unread_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/fs/fs.hpp"

namespace matrix_core::session {
namespace {

// Each test works in its own folder, named after the process and the test, so the fixed file names
// cannot collide between parallel processes.
class UnreadStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("unread_state_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers matter here, since several tests depend on a file being absent at the start.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::fs::write_atomic(dir_ / name, text));
  }
  // The result is dereferenced unchecked, so the file must exist when this is called.
  std::string read(std::string_view name) { return *base::fs::read_file(dir_ / name); }
  std::filesystem::path dir_;
};

TEST_F(UnreadStateTest, MissingAndEmptyFilesReadAsEmpty) {
  EXPECT_TRUE(load_unread_mentions(dir_)->empty());
  EXPECT_TRUE(load_cleared_sdk_mention_counts(dir_)->empty());
  EXPECT_TRUE(load_agent_thread_turns(dir_)->empty());
  // An object without its main key is valid and reads as empty, just like a missing file.
  for (auto name : {"unread-mentions.json", "unread-state.json", "agent-thread-turns.json"}) {
    write(name, "{}");
  }
  EXPECT_TRUE(load_unread_mentions(dir_)->empty());
  EXPECT_TRUE(load_cleared_sdk_mention_counts(dir_)->empty());
  EXPECT_TRUE(load_agent_thread_turns(dir_)->empty());
}

TEST_F(UnreadStateTest, SavingEmptyRemovesTheFile) {
  // Saving an empty list when there is no file to remove must also succeed.
  ASSERT_TRUE(save_unread_mentions(dir_, {}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "unread-mentions.json"));
  ASSERT_TRUE(save_cleared_sdk_mention_counts(dir_, {{"!r:hs", 3}}));
  EXPECT_EQ(read("unread-state.json"),
            "{\n  \"cleared_sdk_mention_counts\": {\n    \"!r:hs\": 3\n  }\n}");
  // The file saved just above must vanish, not stay behind as an object with an empty map.
  ASSERT_TRUE(save_cleared_sdk_mention_counts(dir_, {}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "unread-state.json"));
}

TEST_F(UnreadStateTest, MentionsRoundTripWithNullThreadRoot) {
  // The entry leaves out threadRootEventId and carries an unknown key. Loading gives nullopt for
  // the first and skips the second; the time is signed, so -5 is kept.
  write(
      "unread-mentions.json",
      R"({"mentions":[{"roomId":"!r","eventId":"$e","originServerTs":-5,"kind":"room","extra":1}]})");
  auto loaded = load_unread_mentions(dir_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0],
            (UnreadMentionMarker{"!r", "$e", -5, std::nullopt, UnreadMentionKind::Room}));
  // Writing back is not a plain copy: the unset thread root appears as an explicit null, and the
  // unknown key is gone.
  ASSERT_TRUE(save_unread_mentions(dir_, *loaded));
  EXPECT_EQ(read("unread-mentions.json"),
            "{\n  \"mentions\": [\n    {\n      \"roomId\": \"!r\",\n      \"eventId\": \"$e\",\n"
            "      \"originServerTs\": -5,\n      \"threadRootEventId\": null,\n"
            "      \"kind\": \"room\"\n    }\n  ]\n}");
}

TEST_F(UnreadStateTest, BadContentFailsTheWholeFile) {
  // A missing kind is an error, although a missing threadRootEventId is not. Counts must be whole
  // and not negative, so -1 and 1.5 fail. The last unread-state.json row lacks its closing brace;
  // for the rows of that file only the prefix is pinned.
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
      {"unread-state.json", R"({"cleared_sdk_mention_counts":{"!r":1})", "parse unread state: "},
      {"agent-thread-turns.json",
       R"({"turns":[{"roomId":"!r","threadRootEventId":"$t","status":"done","statusOriginServerTs":1}]})",
       "parse Agent thread turns: unknown variant `done`"},
  };
  for (const auto& c : cases) {
    // The folder is rebuilt for each row, so a loader sees no file but the one written for that
    // row.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write(c.file, c.text);
    std::string error;
    // The file name selects the loader. The string_view is needed because comparing two const char
    // pointers would compare addresses. A row with a new file name needs its own branch, or error
    // stays empty and the prefix check fails.
    if (std::string_view(c.file) == "unread-mentions.json")
      error = load_unread_mentions(dir_).error().text();
    if (std::string_view(c.file) == "unread-state.json")
      error = load_cleared_sdk_mention_counts(dir_).error().text();
    if (std::string_view(c.file) == "agent-thread-turns.json")
      error = load_agent_thread_turns(dir_).error().text();
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.text << " -> " << error;
  }
}

// Bytes that are not UTF-8 fail the reading of the text, not the parsing of the JSON.
TEST_F(UnreadStateTest, BytesThatAreNotUtf8FailTheRead) {
  // The bad byte sits in the value of a key that the loader would skip, so the check must cover
  // the whole text.
  write("unread-mentions.json", "{\"mentions\":[],\"x\":\"\xff\"}");
  // 0xc3 opens a two-byte sequence, but a quote follows in place of the continuation byte.
  write("unread-state.json", "{\"cleared_sdk_mention_counts\":{\"!\xc3\":1}}");
  write("agent-thread-turns.json", "\xfe{\"turns\":[]}");
  EXPECT_EQ(load_unread_mentions(dir_).error().text(),
            "read unread mentions: stream did not contain valid UTF-8");
  EXPECT_EQ(load_cleared_sdk_mention_counts(dir_).error().text(),
            "read unread state: stream did not contain valid UTF-8");
  EXPECT_EQ(load_agent_thread_turns(dir_).error().text(),
            "read Agent thread turns: stream did not contain valid UTF-8");
}

// The text of a Storage failure; anything else reads as no such text.
template <class T>
std::string storage_text(const CoreResult<T>& result) {
  // The placeholder matches no expected text, so a success or an error of another kind shows up as
  // a failed comparison.
  if (result || result.error().kind() != CoreError::Kind::Storage) return "(no Storage failure)";
  return std::string(result.error().text());
}

// A failed read or write names the file's state and the system's reason, not the path or the
// failed call.
TEST_F(UnreadStateTest, ReadAndWriteFailuresCarryTheSystemReasonAlone) {
  // A directory under the file's name makes the read itself fail. It also shows that only absence,
  // and not every failed read, is treated as empty.
  for (auto name : {"unread-mentions.json", "unread-state.json", "agent-thread-turns.json"}) {
    std::filesystem::create_directories(dir_ / name);
  }
  EXPECT_EQ(storage_text(load_unread_mentions(dir_)), "read unread mentions: Is a directory");
  EXPECT_EQ(storage_text(load_cleared_sdk_mention_counts(dir_)),
            "read unread state: Is a directory");
  EXPECT_EQ(storage_text(load_agent_thread_turns(dir_)), "read Agent thread turns: Is a directory");

  // Saving does not create the missing folder, so the write fails with the system's reason.
  auto missing = dir_ / "no-such-folder";
  // The list must not be empty, because saving an empty one removes the file instead of writing
  // it.
  UnreadMentionMarker marker;
  marker.room_id = "!r";
  marker.event_id = "$e";
  EXPECT_EQ(storage_text(save_unread_mentions(missing, {marker})),
            "write unread mentions: No such file or directory");
  EXPECT_EQ(storage_text(save_cleared_sdk_mention_counts(missing, {{"!r", 1}})),
            "write unread state: No such file or directory");
  PersistedAgentThreadTurn turn;
  turn.room_id = "!r";
  turn.thread_root_event_id = "$root";
  EXPECT_EQ(storage_text(save_agent_thread_turns(missing, {turn})),
            "write Agent thread turns: No such file or directory");
}

TEST_F(UnreadStateTest, ClearedCountsLaterDuplicateWins) {
  // Room ids are map keys, where a repeated key overwrites: 1 is replaced by 7. This differs from
  // a repeated mentions key, which is reported as a duplicate field.
  write("unread-state.json", R"({"cleared_sdk_mention_counts":{"!r":1,"!r":7}})");
  EXPECT_EQ(*load_cleared_sdk_mention_counts(dir_), (ClearedMentionCounts{{"!r", 7}}));
}

TEST_F(UnreadStateTest, TheFileHoldsTheClearedCountsOnly) {
  ASSERT_TRUE(save_cleared_sdk_mention_counts(dir_, {{"!a:hs", 3}}));
  // Comparing the whole text means that any further key written to the file would fail the test.
  EXPECT_EQ(read("unread-state.json"),
            "{\n  \"cleared_sdk_mention_counts\": {\n    \"!a:hs\": 3\n  }\n}");
  auto loaded = load_cleared_sdk_mention_counts(dir_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(*loaded, (ClearedMentionCounts{{"!a:hs", 3}}));
  // A key the file does not have is ignored, whatever it holds.
  write("unread-state.json",
        R"({"cleared_sdk_mention_counts":{"!r":2},"later_key":[1,2],
            "thread_unread_counts":{"!r":{"$t":{"unread":-1,"participated":"yes"}}}})");
  loaded = load_cleared_sdk_mention_counts(dir_);
  ASSERT_TRUE(loaded) << loaded.error().display();
  // The negative count and the text "yes" under the unknown key would be wrong types for a count
  // and a flag, yet they do not disturb the load.
  EXPECT_EQ(*loaded, (ClearedMentionCounts{{"!r", 2}}));
}

// Unset optional fields are left out of a turn, whereas a mention writes its unset thread root as
// null. Changing either form changes the file text.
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
  // Loading must turn the three omitted keys back into nullopt for the turns to compare equal.
  EXPECT_EQ(*load_agent_thread_turns(dir_), std::vector{turn});
}

}  // namespace
}  // namespace matrix_core::session
