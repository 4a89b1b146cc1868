// The preferences round-tripped through the homeserver between two devices of one user.
#include "matrix_core/client/account_data/account_data_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/account_data/account_data.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core {
namespace {

using testing::CoreFixture;

// Milliseconds in one day, 24 × 60 × 60 × 1000. The archive counts in whole days, so `200 * kDay`
// is a clock reading at the very start of day 200.
constexpr std::uint64_t kDay = 86'400'000;

// Logs one user in twice. The tests write through one client and read through the other, so a
// value that comes back has been through the homeserver and not just through the memory of the
// client that wrote it.
class AccountDataStoreTest : public CoreFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first: the logins below need the homeserver it sets up.
    CoreFixture::SetUp();
    laptop_ = login("alice", "pw-a");
    phone_ = login("alice", "pw-a");
  }
  std::shared_ptr<mxc::Client> laptop_, phone_;
};

TEST_F(AccountDataStoreTest, StarredAndArchivedThreadsAndSavedPhrasesCrossDevices) {
  // Both entries name the same room and thread and differ only in title and time, so they are
  // duplicates of one star.
  std::vector<StarredThreadEntry> starred = {
      {.room_id = "!r:localhost", .thread_id = "$t", .title = " Plans ", .starred_at = 3},
      {.room_id = "!r:localhost", .thread_id = "$t", .title = "again", .starred_at = 4}};
  ASSERT_TRUE(run(store_starred_threads(laptop_, starred)));
  auto read = run(load_starred_threads(phone_));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  // The first duplicate is kept, although the second has the later `starred_at`, and its title
  // loses the spaces around it: " Plans " becomes "Plans".
  EXPECT_EQ((*read)[0].title, "Plans");

  const std::uint64_t now = 200 * kDay;
  // `thread_ids` and `archived_days` run in parallel: "$old" was archived on day 150 and "$new" on
  // day 199. At day 200 their ages are 50 days and 1 day, and only the younger one comes back. The
  // test does not fix the exact age limit, just that it lies between the two.
  ASSERT_TRUE(run(store_archived_threads(
      phone_,
      {{.room_id = "!r:localhost", .thread_ids = {"$old", "$new"}, .archived_days = {150, 199}}},
      now)));
  // The load gets the same `now` as the store, so the result does not show which of the two
  // dropped the old thread.
  auto archived = run(load_archived_threads(laptop_, now));
  ASSERT_TRUE(archived);
  ASSERT_EQ(archived->size(), 1u);
  EXPECT_EQ((*archived)[0].thread_ids, std::vector<std::string>{"$new"});

  SavedPhraseDto hello;
  hello.body = "hello team";
  auto saved = run(save_phrase(laptop_, hello, 1000));
  ASSERT_TRUE(saved) << saved.error().display();
  SavedPhraseDto bye;
  bye.body = "bye";
  // The phone has not loaded the list before this save. That the laptop's phrase is still there
  // afterwards shows that a save adds to what the server holds and does not replace it with the
  // client's own view.
  ASSERT_TRUE(run(save_phrase(phone_, bye, 2000)));
  auto phrases = run(load_saved_phrases(laptop_));
  ASSERT_TRUE(phrases) << phrases.error().display();
  ASSERT_EQ(phrases->size(), 2u);
  // The newest phrase comes first: "bye" was saved at 2000, "hello team" at 1000. The time passed
  // to `save_phrase` is what becomes `created_at`.
  EXPECT_EQ((*phrases)[0].body, "bye");
  EXPECT_EQ((*phrases)[1].body, "hello team");
  EXPECT_EQ((*phrases)[1].created_at, 1000u);

  // A stored list that does not read is an error, never an empty list to overwrite.
  ASSERT_TRUE(run(
      phone_->set_global_account_data("tamsi.saved_phrases", base::json::Value::empty_object())));
  // A save has to read the stored list before adding to it, so the `{}` written above already
  // stops it there, although the phrase itself is valid and was accepted earlier.
  auto broken = run(save_phrase(laptop_, hello, 3000));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with("matrix error: parse saved phrases: "));
}

// For these two lists reading is lenient and writing is strict. A load turns an unreadable value
// into an empty list, so a caller that loads, changes and stores would wipe the other client's
// data if the store did not check the stored value for itself.
TEST_F(AccountDataStoreTest, AnUnreadableStarredOrArchivedListReadsAsNoneAndIsNotWrittenOver) {
  using base::json::Value;
  struct Case {
    std::string_view type;
    const char* stored;
  };
  // Another client's form of each list: a starred entry without its time, days as text.
  const Case cases[] = {
      {kStarredThreadsType, R"({"threads":[{"roomId":"!r:localhost","threadId":"$t"}]})"},
      {kArchivedThreadsType, R"({"rooms":[{"roomId":"!r:localhost","archivedDays":["1"]}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    // The raw setter bypasses the store functions, which would not produce such a value.
    ASSERT_TRUE(run(phone_->set_global_account_data(std::string(c.type),
                                                    *base::json::parse(c.stored))));
    // The lists have different entry types and functions, and the archive also needs the current
    // time, so each has its own branch with the same three checks: the load gives none, the store
    // fails, the value stays.
    const bool starred = c.type == kStarredThreadsType;
    if (starred) {
      auto read = run(load_starred_threads(laptop_));
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_TRUE(read->empty()) << "an unreadable list reads as none";
      // The new entry is well formed, so the failure can only come from what is already stored.
      auto write = run(store_starred_threads(
          laptop_, {{.room_id = "!r:localhost", .thread_id = "$u", .title = {}, .starred_at = 1}}));
      ASSERT_FALSE(write);
      EXPECT_TRUE(write.error().display().starts_with(
          "matrix error: the stored starred threads could not be read: "))
          << write.error().display();
    } else {
      auto read = run(load_archived_threads(laptop_, 200 * kDay));
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_TRUE(read->empty()) << "an unreadable list reads as none";
      // Day 199 is one day old at day 200, recent enough to be kept, so age is not why this write
      // fails.
      auto write = run(store_archived_threads(
          laptop_, {{.room_id = "!r:localhost", .thread_ids = {"$u"}, .archived_days = {199}}},
          200 * kDay));
      ASSERT_FALSE(write);
      EXPECT_TRUE(write.error().display().starts_with(
          "matrix error: the stored archived threads could not be read: "))
          << write.error().display();
    }
    // The outer check is for the request, the inner one for a value being there at all.
    auto kept = run(phone_->global_account_data(std::string(c.type)));
    ASSERT_TRUE(kept && *kept);
    // Both sides go through the same parser and serialiser, so the spacing of the literal does not
    // matter.
    EXPECT_EQ((*kept)->to_string(), base::json::parse(c.stored)->to_string());
  }
}

TEST_F(AccountDataStoreTest, TheOneOffSyncCarriesTheAccountDataButNoRoom) {
  using base::json::Value;
  // The room and the online status below exist to give the sync something to carry: without them,
  // an answer with no room or no presence would prove nothing about the filter.
  auto room = run(laptop_->create_room(Value::object({{"name", "Plans"}})));
  ASSERT_TRUE(room) << room.error().full_message();
  SavedPhraseDto hello;
  hello.body = "hello team";
  ASSERT_TRUE(run(save_phrase(laptop_, hello, 1000)));
  auto online = run(laptop_->api().json(
      "PUT", "/_matrix/client/v3/presence/" + mxc::api::segment(*laptop_->user_id()) + "/status",
      Value::object({{"presence", "online"}})));
  ASSERT_TRUE(online) << online.error().full_message();

  // Forgets the requests made by the logins and the setup, so the single sync counted below
  // belongs to this load.
  hs_->clear_requests();
  auto phrases = run(load_saved_phrases(phone_));
  ASSERT_TRUE(phrases) << phrases.error().display();
  EXPECT_EQ(phrases->size(), 1u);
  auto syncs = hs_->requests_to("GET", "/_matrix/client/v3/sync");
  ASSERT_EQ(syncs.size(), 1u);

  // The same request again, to read its answer; beside it one without the filter, which shows
  // what the filter leaves out.
  auto answer_to = [&](const std::string& query) {
    auto sent = run(phone_->api().send("GET", "/_matrix/client/v3/sync?" + query, std::nullopt));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda has
    // to return one.
    EXPECT_TRUE(sent) << sent.error().full_message();
    return sent ? *base::json::parse(sent->body) : Value();
  };
  // The `member` of each event of a section of an answer.
  auto events = [](const Value& answer, std::string_view section, std::string_view member) {
    const Value* part = answer.find(section);
    const Value* list = part != nullptr ? part->find("events") : nullptr;
    std::vector<std::string> out;
    // A missing section reads as no events, so the comparisons below fail with a readable list and
    // do not dereference null.
    if (list == nullptr || !list->as_array()) return out;
    for (const Value& e : *list->as_array()) {
      const Value* v = e.find(member);
      // An event without the member still adds an entry, "?", so it shows up in the comparison and
      // is not silently skipped.
      out.push_back(v != nullptr && v->as_string() ? *v->as_string() : "?");
    }
    return out;
  };
  // The control: it proves that the phone can see the room and the presence when nothing is
  // filtered.
  Value unfiltered = answer_to("timeout=0");
  ASSERT_NE(unfiltered.find("rooms")->find("join")->find(*room), nullptr) << unfiltered.to_string();
  EXPECT_EQ(events(unfiltered, "presence", "sender"),
            std::vector<std::string>{*laptop_->user_id()});

  Value one_off = answer_to(syncs[0].query);
  // The section is still present but has no joined room in it.
  EXPECT_EQ(one_off.find("rooms")->find("join")->to_string(), "{}");
  // Only the rooms are filtered: presence comes as the server gives it by default.
  EXPECT_EQ(events(one_off, "presence", "sender"), std::vector<std::string>{*laptop_->user_id()})
      << one_off.to_string();
  // Looks for one type and does not compare the whole list, since the account may hold other data
  // too.
  auto data = events(one_off, "account_data", "type");
  EXPECT_NE(std::find(data.begin(), data.end(), kSavedPhrasesType), data.end())
      << one_off.to_string();
}

}  // namespace
}  // namespace matrix_core
