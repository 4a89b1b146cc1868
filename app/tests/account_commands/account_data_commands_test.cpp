// The account data commands against the test homeserver: the commands without an account, and
// feature hint records, read back from the homeserver as another client would. The recent emoji
// list and the raw account data are in recent_emoji_commands_test.cpp.

#include "app/commands/account_data/account_data_commands.hpp"

#include <gtest/gtest.h>

#include "account_data_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::commands {
namespace {

using account_data_testing::AccountDataCommands;
using account_data_testing::Error;
using base::json::Value;

TEST_F(AccountDataCommands, WithoutASignedInAccountEveryCommandIsNotLoggedIn) {
  // An Error is the code and the text, in the order in which error_of returns them.
  const Error not_logged_in{"NotLoggedIn", "not logged in"};
  EXPECT_EQ(error_of("matrix_get_account_data"), not_logged_in);
  EXPECT_EQ(error_of("matrix_mark_feature_hint_read", R"({"featureId":"new-composer"})"),
            not_logged_in);
  // The identifier is checked only once someone is signed in.
  EXPECT_EQ(error_of("matrix_get_feature_hint_read_state", R"({"featureId":"New_Composer"})"),
            not_logged_in);
  EXPECT_EQ(error_of("matrix_get_recent_emojis"), not_logged_in);
  EXPECT_EQ(error_of("matrix_add_recent_emoji", R"({"emoji":"x"})"), not_logged_in);
  // The empty emoji is refused before the sign-in is looked at.
  EXPECT_EQ(error_of("matrix_add_recent_emoji", R"({"emoji":""})"),
            (Error{"InvalidArgument", "emoji is empty"}));
  // A missing emoji key has to fail as well, but which error it gives is left open.
  EXPECT_FALSE(call("matrix_add_recent_emoji", "{}").ok());
}

TEST_F(AccountDataCommands, AFeatureHintIsMarkedReadOnceAndReadBack) {
  sign_in();
  // Drops the requests made by signing in, so that the count of PUTs below starts at zero.
  hs_->clear_requests();
  EXPECT_EQ(ok("matrix_get_feature_hint_read_state", R"({"featureId":"new-composer"})"), "null");
  // A lower bound for readAt, in milliseconds since the Unix epoch. It is taken before marking and
  // compared with "greater or equal", as both may fall in the same millisecond.
  auto before = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
  auto first = ok("matrix_mark_feature_hint_read", R"({"featureId":"new-composer"})");
  auto record = base::json::parse(first);
  ASSERT_TRUE(record) << first;
  // Compared as a prefix because the time is not known beforehand; this also fixes the order of
  // the keys.
  EXPECT_TRUE(first.starts_with(R"({"version":1,"featureId":"new-composer","readAt":)")) << first;
  EXPECT_GE(*record->find("readAt")->as_u64(), before);
  // The second mark returns the first record byte for byte, old readAt included, and the count of
  // one PUT shows that nothing was written again.
  EXPECT_EQ(ok("matrix_mark_feature_hint_read", R"({"featureId":"new-composer"})"), first);
  // The type is derived from the identifier by turning hyphens into underscores: "new-composer" is
  // stored under "tamsi.feature_hint.new_composer".
  EXPECT_EQ(puts_of("tamsi.feature_hint.new_composer"), 1u);
  EXPECT_EQ(ok("matrix_get_feature_hint_read_state", R"({"featureId":"new-composer"})"), first);
  EXPECT_EQ(get("tamsi.feature_hint.new_composer")->to_string(), record->to_string());

  hs_->clear_requests();
  // Upper case, underscore, empty, space and a non-ASCII letter. Were "new_composer" let through,
  // it would share its account data type with "new-composer".
  for (const char* id : {"New-Composer", "new_composer", "", "new composer", "ne\u00e9"}) {
    for (const char* command :
         {"matrix_mark_feature_hint_read", "matrix_get_feature_hint_read_state"}) {
      EXPECT_EQ(error_of(command, std::string(R"({"featureId":")") + id + R"("})"),
                (Error{"InvalidArgument",
                       "feature id must contain lowercase letters, digits, and hyphens"}))
          << command << " " << id;
    }
  }
  // The identifier is refused before the homeserver is asked, by both commands.
  EXPECT_TRUE(hs_->requests_to("GET", ".*/account_data/.*").empty());
  EXPECT_TRUE(hs_->requests_to("PUT", ".*/account_data/.*").empty());
}

// The record is read from the bytes the homeserver sent: one of its keys given twice is refused.
TEST_F(AccountDataCommands, AFeatureHintRecordWithAKeyGivenTwiceIsRefused) {
  sign_in();
  // The body is given as a raw response because put parses its text into a Value first, and this
  // test is about the bytes as sent.
  hs_->fail("GET", ".*/account_data/tamsi.feature_hint.tips",
            testkit::Fault::respond(
                200, R"({"version":1,"featureId":"tips","readAt":7,"readAt":8})"));
  auto e = error_of("matrix_get_feature_hint_read_state", R"({"featureId":"tips"})");
  EXPECT_EQ(e.first, "Matrix");
  EXPECT_TRUE(e.second.starts_with("parse feature hint read state: duplicate field `readAt`"))
      << e.second;
}

TEST_F(AccountDataCommands, ARecordOfAnotherIdentifierIsReplacedWhenMarkedAndRefusedWhenRead) {
  sign_in();
  // The type is the one that "new-composer" maps to, but the featureId inside is spelled with an
  // underscore. Reading compares the two and refuses.
  put("tamsi.feature_hint.new_composer", R"({"version":1,"featureId":"new_composer","readAt":5})");
  EXPECT_EQ(error_of("matrix_get_feature_hint_read_state", R"({"featureId":"new-composer"})"),
            (Error{"Matrix", "feature hint read state does not match new-composer"}));
  // Marking takes such a record as not its own and overwrites it, where a matching one would have
  // been returned unchanged.
  auto marked = ok("matrix_mark_feature_hint_read", R"({"featureId":"new-composer"})");
  EXPECT_TRUE(marked.starts_with(R"({"version":1,"featureId":"new-composer","readAt":)"));
  EXPECT_EQ(ok("matrix_get_feature_hint_read_state", R"({"featureId":"new-composer"})"), marked);

  // Unknown keys are ignored; a record missing one of its keys cannot be read.
  put("tamsi.feature_hint.tips", R"({"version":2,"featureId":"tips","readAt":7,"by":"web"})");
  // "by" is dropped from the answer, while version 2 is passed on as stored.
  EXPECT_EQ(ok("matrix_get_feature_hint_read_state", R"({"featureId":"tips"})"),
            R"({"version":2,"featureId":"tips","readAt":7})");
  put("tamsi.feature_hint.tips", R"({"version":1,"featureId":"tips"})");
  // Marking fails here too: a record that cannot be parsed is not overwritten, unlike one with
  // another identifier.
  for (const char* command :
       {"matrix_mark_feature_hint_read", "matrix_get_feature_hint_read_state"}) {
    auto e = error_of(command, R"({"featureId":"tips"})");
    EXPECT_EQ(e.first, "Matrix");
    EXPECT_TRUE(e.second.starts_with("parse feature hint read state: missing field `readAt`"))
        << e.second;
  }
  // Version 2 was accepted above, so this shows that the number has an upper limit below 300.
  put("tamsi.feature_hint.tips", R"({"version":300,"featureId":"tips","readAt":7})");
  EXPECT_TRUE(error_of("matrix_get_feature_hint_read_state", R"({"featureId":"tips"})")
                  .second.starts_with("parse feature hint read state: "));
}


}  // namespace
}  // namespace app::commands
