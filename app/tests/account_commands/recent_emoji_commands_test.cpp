// The account data commands against the test homeserver, continued: the recent emoji list and
// the raw account data, read back from the homeserver as another client would.

#include "app/commands/account_data/account_data_commands.hpp"

#include <cstdint>

#include <gtest/gtest.h>

#include "account_data_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::commands {
namespace {

using account_data_testing::AccountDataCommands;
using base::json::Value;

// put() plays another client's write and get() reads back what a command stored. An addition
// raises the emoji's count by one and moves it to the front, leaving the others in order.
TEST_F(AccountDataCommands, AnEmojiMovesToTheFrontWithItsCountRaised) {
  sign_in();
  // With nothing stored yet the list is empty, not an error.
  EXPECT_EQ(ok("matrix_get_recent_emojis"), "[]");
  // A blank emoji is neither trimmed nor refused: one space is stored with count 1.
  EXPECT_EQ(ok("matrix_add_recent_emoji", R"({"emoji":" "})"), "null");
  EXPECT_EQ(get("io.element.recent_emoji")->to_string(), R"({"recent_emoji":[[" ",1]]})");

  put("io.element.recent_emoji", R"({"recent_emoji":[["a",1],["b",4]]})");
  ok("matrix_add_recent_emoji", R"({"emoji":"b"})");
  EXPECT_EQ(get("io.element.recent_emoji")->to_string(), R"({"recent_emoji":[["b",5],["a",1]]})");

  // Reading sorts by count, highest first, and ties keep their stored order: b has 3, then a and c
  // with 1 each.
  put("io.element.recent_emoji", R"({"recent_emoji":[["a",1],["b",3],["c",1]]})");
  EXPECT_EQ(ok("matrix_get_recent_emojis"), R"(["b","a","c"])");

  // 9007199254740991 is 2^53 - 1, the end of the range in which a double holds whole numbers
  // exactly. An entry already there keeps its count when added again.
  put("io.element.recent_emoji", R"({"recent_emoji":[["a",9007199254740991]]})");
  ok("matrix_add_recent_emoji", R"({"emoji":"a"})");
  EXPECT_EQ(get("io.element.recent_emoji")->to_string(),
            R"({"recent_emoji":[["a",9007199254740991]]})");

  // A larger count another client stored is read; an addition stops it at the same bound.
  put("io.element.recent_emoji", R"({"recent_emoji":[["b",1],["a",18446744073709551615]]})");
  // 18446744073709551615 is 2^64 - 1, the top of an unsigned 64-bit count; it must sort above 1,
  // not wrap to a negative.
  EXPECT_EQ(ok("matrix_get_recent_emojis"), R"(["a","b"])");
  // Adding b writes the whole list back, and a's count passes through unchanged, as the bound
  // applies to the added emoji alone.
  ok("matrix_add_recent_emoji", R"({"emoji":"b"})");
  EXPECT_EQ(get("io.element.recent_emoji")->to_string(),
            R"({"recent_emoji":[["b",2],["a",18446744073709551615]]})");
  // Now a is the added one: its count drops to 2^53 - 1 rather than overflowing to 0.
  ok("matrix_add_recent_emoji", R"({"emoji":"a"})");
  EXPECT_EQ(get("io.element.recent_emoji")->to_string(),
            R"({"recent_emoji":[["a",9007199254740991],["b",2]]})");
}

TEST_F(AccountDataCommands, TheListKeepsAHundredEntries) {
  sign_in();
  put("io.element.recent_emoji", emoji_list(100));
  // The new entry goes in front and the last one, e99, falls off, so the list ends at e98.
  ok("matrix_add_recent_emoji", R"({"emoji":"new"})");
  auto stored = get("io.element.recent_emoji");
  const auto& list = *stored->find("recent_emoji")->as_array();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().to_string(), R"(["new",1])");
  EXPECT_EQ(list.back().to_string(), R"(["e98",1])");

  // Cut to a hundred before the lookup: an emoji beyond them starts again at one.
  put("io.element.recent_emoji", emoji_list(150, 3));
  // Of the 150 entries e0 to e99 remain, so e120 is not found and starts at 1, where a lookup
  // before the cut would give 4. Putting it in front then pushes e99 out.
  ok("matrix_add_recent_emoji", R"({"emoji":"e120"})");
  stored = get("io.element.recent_emoji");
  const auto& cut = *stored->find("recent_emoji")->as_array();
  ASSERT_EQ(cut.size(), 100u);
  EXPECT_EQ(cut.front().to_string(), R"(["e120",1])");
  EXPECT_EQ(cut.back().to_string(), R"(["e98",3])");
}

TEST_F(AccountDataCommands, AnUnreadableListBlocksBothCommandsAndIsNotOverwritten) {
  sign_in();
  struct Case {
    std::string content, message;
  };
  // Each content breaks one rule of the format: the field is there, it is a list, and its entries
  // are pairs of a string and an unsigned integer.
  for (const Case& c : std::vector<Case>{
           {R"({"recent":[]})", "missing field `recent_emoji`"},
           {R"({"recent_emoji":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
           {R"({"recent_emoji":[["a",-1]]})", "invalid value: integer `-1`, expected u64"},
           {R"({"recent_emoji":[["a",1.5]]})", "invalid type: floating point"},
           {R"({"recent_emoji":[[1,1]]})", "invalid type: integer `1`, expected a string"},
           {R"({"recent_emoji":{"a":1}})", "invalid type: map, expected a sequence"},
       }) {
    put("io.element.recent_emoji", c.content);
    // Read back before the commands run, so that the comparison at the end shows whether the
    // addition wrote anything.
    auto before = get("io.element.recent_emoji")->to_string();
    for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"matrix_get_recent_emojis", "{}"}, {"matrix_add_recent_emoji", R"({"emoji":"a"})"}}) {
      auto e = error_of(command, args);
      EXPECT_EQ(e.first, "Matrix");
      EXPECT_TRUE(e.second.starts_with("parse recent emojis: " + c.message))
          << c.content << " gave " << e.second;
    }
    EXPECT_EQ(get("io.element.recent_emoji")->to_string(), before);
  }
}

// The list is read from the bytes the homeserver sent: its key given twice is refused.
TEST_F(AccountDataCommands, AListWhoseKeyComesTwiceIsRefused) {
  sign_in();
  // The scripted answer delivers the repeated key as raw text; a reader that kept either list
  // would succeed here.
  hs_->fail("GET", ".*/account_data/io.element.recent_emoji",
            testkit::Fault::respond(200, R"({"recent_emoji":[],"recent_emoji":[["a",1]]})"));
  auto e = error_of("matrix_get_recent_emojis", "{}");
  EXPECT_EQ(e.first, "Matrix");
  EXPECT_TRUE(e.second.starts_with("parse recent emojis: duplicate field `recent_emoji`"))
      << e.second;
}

// The record may also come as an array that holds its one field in place.
TEST(RecentEmojisContent, ReadsTheArrayFormAsTheObjectForm) {
  struct Case {
    std::string content, read;
  };
  // In the first case the outer array is the record, its one element the list, and the innermost
  // arrays the pairs; so [[]] is an empty list, while [] lacks the field.
  for (const Case& c : std::vector<Case>{
           {R"([[["a",2],["b",1]]])", "a:2 b:1 "},
           {R"({"recent_emoji":[["a",2]]})", "a:2 "},
           {"[[]]", ""},
           {"[]", "invalid length 0, expected struct RecentEmojisContent with 1 element"},
           {R"([[],[]])", "invalid length 2, expected fewer elements in array"},
           {R"([{"a":1}])", "invalid type: map, expected a sequence"},
           {R"("x")", R"(invalid type: string "x", expected struct RecentEmojisContent)"},
           // A count is any unsigned 64-bit number.
           {R"([[["a",9007199254740992]]])", "a:9007199254740992 "},
           {R"([[["a",18446744073709551615]]])", "a:18446744073709551615 "},
           {R"([[["a",-1]]])", "invalid value: integer `-1`, expected u64"},
       }) {
    auto content = base::json::parse(c.content);
    ASSERT_TRUE(content) << c.content;
    auto read = read_recent_emojis_content(*content);
    std::string got;
    if (read) {
      // Entries and errors end up in one string, so a single comparison covers both outcomes; an
      // empty list gives an empty string.
      for (const auto& [emoji, count] : *read) got += emoji + ":" + std::to_string(count) + " ";
    } else {
      got = read.error();
    }
    EXPECT_EQ(got, c.read) << c.content;
  }
}

TEST_F(AccountDataCommands, ConcurrentAdditionsFromThisDeviceBothLand) {
  sign_in();
  std::vector<shell::FakeCall> calls;
  for (const char* e : {"a", "b", "c", "d"}) {
    // invoke() returns without waiting, so the additions can overlap. Each rewrites the whole
    // list, and two starting from the same one would lose an emoji.
    calls.push_back(app_->invoke("main", "tovra://localhost/index.html", "matrix_add_recent_emoji",
                                 std::string(R"({"emoji":")") + e + R"("})"));
  }
  for (auto& c : calls) {
    ASSERT_TRUE(c.wait(std::chrono::seconds(30)));
    EXPECT_TRUE(c.ok()) << c.json();
  }
  auto stored = get("io.element.recent_emoji");
  // Just the number is checked, since the order in which the four land is not fixed.
  EXPECT_EQ(stored->find("recent_emoji")->as_array()->size(), 4u) << stored->to_string();
}

TEST_F(AccountDataCommands, TheRawAccountDataComesBackUnchanged) {
  sign_in();
  put("tamsi.pinned_rooms", R"({"orderVersion":2,"rooms":[]})");
  put("m.direct", R"({"@bob:localhost":["!r:localhost"]})");
  hs_->clear_requests();
  auto text = ok("matrix_get_account_data");
  auto events = base::json::parse(text);
  ASSERT_TRUE(events && events->is_array()) << text;
  std::map<std::string, std::string> by_type;
  for (const auto& e : *events->as_array()) {
    by_type[*e.find("type")->as_string()] = e.find("content")->to_string();
  }
  EXPECT_EQ(by_type["tamsi.pinned_rooms"], R"({"orderVersion":2,"rooms":[]})");
  EXPECT_EQ(by_type["m.direct"], R"({"@bob:localhost":["!r:localhost"]})");
  // One sync that admits no room, without a since token (the account's own sync loop runs too).
  std::vector<testkit::RecordedRequest> syncs;
  for (auto& r : hs_->requests_to("GET", "/_matrix/client/v3/sync")) {
    auto filter = r.params.find("filter");
    if (filter != r.params.end() && filter->second.find(R"("rooms":[])") != std::string::npos) {
      syncs.push_back(r);
    }
  }
  ASSERT_EQ(syncs.size(), 1u);
  // A sync with a since token would bring just the changes after it, not the whole account data;
  // the zero timeout asks for an answer without waiting.
  EXPECT_EQ(syncs[0].params.count("since"), 0u);
  EXPECT_EQ(syncs[0].params.find("timeout")->second, "0");

  // Every sync fails from here on: the account's own loop must not use up the fault meant for
  // the command's sync.
  hs_->fail_with_error("GET", "/_matrix/client/v3/sync", 500, "M_UNKNOWN", "down", SIZE_MAX);
  auto e = error_of("matrix_get_account_data");
  EXPECT_EQ(e.first, "Matrix");
  EXPECT_TRUE(e.second.starts_with("get account data: ")) << e.second;
}

}  // namespace
}  // namespace app::commands
