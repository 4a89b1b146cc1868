// Saved phrases through the commands: the list read from the local copy, cleaned; recording and
// removing against the homeserver's current list, written back only when it changed.

#include "account_cmds_fixture.hpp"

namespace app::testing {
namespace {

using base::json::Value;

// Used both as the path of direct requests and as the pattern for finding recorded ones.
const std::string kPath =
    "/_matrix/client/v3/user/@alice:localhost/account_data/tamsi.saved_phrases";

// Builds the argument of the record and remove commands. Without a time it sends 0, the value an
// undated phrase also reads as.
std::string phrase_arg(const std::string& body, std::uint64_t created_at = 0) {
  return Value::object({{"phrase", Value::object({{"body", body}, {"createdAt", created_at}})}})
      .to_string();
}

// Reduces a list to body and time, in its order. Anything but an array gives an empty list, so
// polling can go on until there is an answer. Each entry must hold both fields, as they are read
// without a check.
std::vector<std::pair<std::string, std::uint64_t>> bodies(const Value& list) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  if (!list.is_array()) return out;
  for (const auto& p : *list.as_array()) {
    out.emplace_back(*p.find("body")->as_string(), *p.find("createdAt")->as_u64());
  }
  return out;
}

using Bodies = std::vector<std::pair<std::string, std::uint64_t>>;

// Runs without a signed-in account, which the final `false` asks for. The blank phrase is still
// reported as such, so the argument is checked before the account.
TEST_F(AccountCommandsTest, RecordingABlankPhraseFailsBeforeTheSignInCheck) {
  with_app(
      [&](shell::FakeApp& app) {
        // U+3000 is the ideographic space: blank covers more than ASCII spaces.
        auto c = call(app, "matrix_record_saved_phrase", phrase_arg(" \u3000 "));
        EXPECT_EQ(failure(c), std::make_pair(std::string("InvalidArgument"),
                                             std::string("saved phrase is empty")));
        auto got = call(app, "matrix_get_saved_phrases");
        EXPECT_EQ(failure(got).first, "NotLoggedIn");
      },
      false);
}

// Cleaning drops blanks and repeats and keeps the first ten. Here "a", "b" and "p0" to "p8" are
// left, eleven phrases, so "p8" goes. Reading cleans only what is answered; the stored list
// changes when a command writes it.
TEST_F(AccountCommandsTest, AListStoredElsewhereIsReadCleanedAndWrittenBackCleanedOnAChange) {
  // Another device stored 12 phrases with a blank one, a repeat and two without a time.
  Value phrases = Value::array({});
  phrases.push_back(Value::object({{"body", "  "}, {"createdAt", 900}}));
  phrases.push_back(Value::object({{"body", "a"}}));
  // The earlier "a" wins and stays undated: the 800 of its repeat is dropped with it.
  phrases.push_back(Value::object({{"body", "a"}, {"createdAt", 800}}));
  phrases.push_back(Value::object({{"body", "b"}}));
  for (int i = 0; i < 9; ++i) {
    phrases.push_back(Value::object({{"body", "p" + std::to_string(i)}, {"createdAt", 500 - i}}));
  }
  // Stored before the application starts, so the list reaches it through sync as another device's
  // would.
  auto put = http("PUT", kPath, Value::object({{"phrases", phrases}}).to_string());
  ASSERT_TRUE(put && put->status == 200);
  with_app([&](shell::FakeApp& app) {
    Bodies seen;
    // The get command reads the local copy, which is empty until sync has brought the list.
    EXPECT_TRUE(pump_until(app, [&] {
      seen = bodies(answer_value(call(app, "matrix_get_saved_phrases")));
      return !seen.empty();
    }));
    // A missing time reads as 0, and the phrases stay in stored order. Sorting by time would have
    // put these two last.
    Bodies expected{{"a", 0}, {"b", 0}};
    for (int i = 0; i < 8; ++i) expected.emplace_back("p" + std::to_string(i), 500 - i);
    EXPECT_EQ(seen, expected);
    // Forgets the request that stored the list above, so that the count below covers only the
    // command's own write.
    hs_->clear_requests();

    // Removing "p7" also dates the undated ones below the earliest time (493): 491 and 492.
    auto removed = call(app, "matrix_remove_saved_phrase", phrase_arg("p7", 12345));
    ASSERT_TRUE(removed.ok()) << removed.json();
    // Dating comes after the cut to ten and before the removal. The earliest time is then that of
    // "p7", 500 - 7 = 493, and two undated phrases get 493 - 2 = 491 and 493 - 1 = 492. Had "p7"
    // been removed first, the earliest would be 494.
    Bodies after{{"a", 491}, {"b", 492}};
    for (int i = 0; i < 7; ++i) after.emplace_back("p" + std::to_string(i), 500 - i);
    EXPECT_EQ(bodies(answer_value(removed)), after);
    ASSERT_EQ(hs_->requests_to("PUT", kPath).size(), 1u);
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored);
    // The homeserver holds the same cleaned and dated list that the command answered.
    EXPECT_EQ(bodies(*base::json::read<Value>(stored->body)->find("phrases")), after);
    // The local copy has it at once.
    EXPECT_EQ(bodies(answer_value(call(app, "matrix_get_saved_phrases"))), after);
  });
}

// Starts with a full list of ten, "p0" at time 100 down to "p9" at 91, already clean and dated. A
// write can then come only from the recording itself.
TEST_F(AccountCommandsTest, RecordingMovesAnEqualPhraseUpAndWritesOnlyAChange) {
  Value phrases = Value::array({});
  for (int i = 0; i < 10; ++i) {
    phrases.push_back(Value::object({{"body", "p" + std::to_string(i)}, {"createdAt", 100 - i}}));
  }
  auto put = http("PUT", kPath, Value::object({{"phrases", phrases}}).to_string());
  ASSERT_TRUE(put && put->status == 200);
  with_app([&](shell::FakeApp& app) {
    hs_->clear_requests();
    // The third moves to the front with its own time, whatever time the argument carries.
    auto moved = call(app, "matrix_record_saved_phrase", phrase_arg("p2", 7));
    ASSERT_TRUE(moved.ok()) << moved.json();
    auto list = bodies(answer_value(moved));
    ASSERT_EQ(list.size(), 10u);
    // The stored time 100 - 2 = 98 is kept and the argument's 7 is ignored. "p0" and "p1" each
    // move down one place.
    EXPECT_EQ(list[0], std::make_pair(std::string("p2"), std::uint64_t{98}));
    EXPECT_EQ(list[1].first, "p0");
    EXPECT_EQ(hs_->requests_to("PUT", kPath).size(), 1u);

    // Already at the front with every phrase dated: nothing is written.
    auto same = call(app, "matrix_record_saved_phrase", phrase_arg("p2"));
    ASSERT_TRUE(same.ok()) << same.json();
    EXPECT_EQ(bodies(answer_value(same)), list);
    // The count is still 1 from the move before, so the second recording sent no write.
    EXPECT_EQ(hs_->requests_to("PUT", kPath).size(), 1u);

    // A new phrase when ten are stored pushes the last one out.
    auto added = call(app, "matrix_record_saved_phrase", phrase_arg("new", 5000));
    ASSERT_TRUE(added.ok()) << added.json();
    auto now = bodies(answer_value(added));
    ASSERT_EQ(now.size(), 10u);
    EXPECT_EQ(now[0], std::make_pair(std::string("new"), std::uint64_t{5000}));
    // The list is now "new", "p2", "p0", "p1", then "p3" to "p8". Ten is the limit, so "p9" fell
    // off the end.
    EXPECT_EQ(now[9].first, "p8");

    // Phrases that differ only in their time are the same phrase.
    auto removed = call(app, "matrix_remove_saved_phrase", phrase_arg("new", 1));
    // The time 1 does not match the stored 5000, yet the phrase is found. Nine remain, as "p9"
    // does not come back.
    EXPECT_EQ(bodies(answer_value(removed)).size(), 9u);
  });
}

// Recording reads the current list, changes it and writes it whole. If two recordings overlapped
// between reading and writing, the later write would lose the other's phrase, so they have to take
// turns.
TEST_F(AccountCommandsTest, TwoRecordingsAtOnceBothKeepTheirPhrase) {
  with_app([&](shell::FakeApp& app) {
    // Both commands are started before the application is pumped for either, so that neither is
    // finished when the other begins.
    auto first = app.invoke("main", "tovra://localhost/index.html", "matrix_record_saved_phrase",
                            phrase_arg("first", 10));
    auto second = app.invoke("main", "tovra://localhost/index.html", "matrix_record_saved_phrase",
                             phrase_arg("second", 20));
    ASSERT_TRUE(pump_until(app, [&] { return first.answered() && second.answered(); }));
    ASSERT_TRUE(first.ok()) << first.json();
    ASSERT_TRUE(second.ok()) << second.json();
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored);
    // Whichever ran first, the list holds both.
    auto kept = bodies(*base::json::read<Value>(stored->body)->find("phrases"));
    // The order depends on which ran last, so the list is sorted by body before it is compared.
    std::ranges::sort(kept);
    EXPECT_EQ(kept, (Bodies{{"first", 10}, {"second", 20}}));
  });
}

// An account that has never stored phrases has no such account data. This reads as an empty list,
// and removing a phrase from it changes nothing, so nothing is written.
TEST_F(AccountCommandsTest, WithoutSavedPhrasesGettingAndRemovingAnswerEmptyAndWriteNothing) {
  with_app([&](shell::FakeApp& app) {
    hs_->clear_requests();
    EXPECT_EQ(call(app, "matrix_get_saved_phrases").json(), "[]");
    EXPECT_EQ(call(app, "matrix_remove_saved_phrase", phrase_arg("x")).json(), "[]");
    EXPECT_TRUE(hs_->requests_to("PUT", kPath).empty());
    // A failed write is the command's failure, with its step.
    hs_->fail_with_error("PUT", kPath, 500, "M_UNKNOWN", "broken");
    // Recording a new phrase does change the list, so it reaches the failing write. The message
    // begins with the step that failed.
    auto c = call(app, "matrix_record_saved_phrase", phrase_arg("x"));
    auto [code, arg] = failure(c);
    EXPECT_EQ(code, "Matrix");
    EXPECT_TRUE(arg.starts_with("set saved phrases: ")) << arg;
  });
}

TEST_F(AccountCommandsTest, ASavedPhrasesEventWithoutContentReadsAsNoPhrases) {
  with_app([&](shell::FakeApp& app) {
    // Another client's event carries no content at all.
    const std::string synced =
        R"({"next_batch":"s1","account_data":{"events":[{"type":"tamsi.saved_phrases"}]}})";
    // Answers the command's read of the current list, which goes through sync. The event names its
    // type but has no `content`, and the recording starts from an empty list instead of failing.
    hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::respond(200, synced));
    auto added = call(app, "matrix_record_saved_phrase", phrase_arg("hello", 7));
    ASSERT_TRUE(added.ok()) << added.json();
    EXPECT_EQ(bodies(answer_value(added)), (Bodies{{"hello", 7}}));
  });
}

// Fixes the stored form that other clients read. `formattedBody` and `mentions` are written as
// null when absent, while `markdown` is left out unless given.
TEST_F(AccountCommandsTest, AStoredPhraseCarriesItsFormattedBodyAndMentionsAsNullWhenItHasNone) {
  with_app([&](shell::FakeApp& app) {
    auto plain = call(app, "matrix_record_saved_phrase", phrase_arg("plain", 10));
    ASSERT_TRUE(plain.ok()) << plain.json();
    // An empty `mentions` object is stored as an empty object, distinct from the null of a phrase
    // that has none.
    auto marked = call(
        app, "matrix_record_saved_phrase",
        Value::object({{"phrase", Value::object({{"body", "marked"},
                                                 {"createdAt", 20},
                                                 {"markdown", true},
                                                 {"mentions", Value::empty_object()}})}})
            .to_string());
    ASSERT_TRUE(marked.ok()) << marked.json();
    auto stored = http("GET", kPath);
    ASSERT_TRUE(stored);
    // Parsed values are compared, so the spacing of the stored text does not matter. The phrase
    // recorded last comes first.
    EXPECT_EQ(*base::json::parse(stored->body), *base::json::parse(R"({"phrases":[
        {"body":"marked","createdAt":20,"formattedBody":null,"markdown":true,"mentions":{}},
        {"body":"plain","createdAt":10,"formattedBody":null,"mentions":null}]})"));
  });
}

// `rooms` is a number here, so the answer is valid JSON but no sync response. The command fails at
// its read, and the message names that step, where a failed write says "set saved phrases".
TEST_F(AccountCommandsTest, AnAnswerThatIsNoSyncResponseFailsAsTheRequestForThePhrases) {
  with_app([&](shell::FakeApp& app) {
    // Every sync meets it, the app's own loop's as well, so the command's read surely does.
    hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::respond(200, R"({"rooms":1})"), 1000);
    auto c = call(app, "matrix_record_saved_phrase", phrase_arg("hello", 7));
    auto [code, arg] = failure(c);
    EXPECT_EQ(code, "Matrix");
    EXPECT_TRUE(arg.starts_with("get saved phrases: ")) << arg;
  });
}

}  // namespace
}  // namespace app::testing
