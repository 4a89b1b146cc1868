// The pinned rooms of the signed-in account against the test homeserver: what a stored list reads
// back as, which reads write the list back in the current order (once), and what the stored list
// looks like after a write, a refused write or a content that does not read.
#include "matrix_core/client/pinned_rooms/pinned_rooms.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/pinned_rooms/room_muting.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;

// The account data type that phone_ writes and reads directly. It has to be the type the core
// uses, or the checks would look at a different content.
constexpr std::string_view kType = "tamsi.pinned_rooms";
// Used to count, hold and refuse the writes of the list. The leading .* covers the start of the
// path, which holds the user id.
constexpr std::string_view kPut = ".*/account_data/tamsi.pinned_rooms";

// Two sessions of alice share one account: the one given to start() is used by the core under
// test, while phone_ prepares and checks the stored content without going through the code under
// test.
class PinnedRoomsTest : public testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    start(login("alice", "pw-a"));
    // Another device of alice, which sees what is stored on the homeserver.
    phone_ = login("alice", "pw-a");
  }

  // Takes raw JSON rather than a PinnedRoomsContent, so that a test can store missing fields, a
  // negative version or a wrong type. A failed ASSERT here leaves only this helper, not the
  // calling test.
  void put_stored(std::string_view json) {
    auto content = base::json::parse(json);
    ASSERT_TRUE(content) << json;
    ASSERT_TRUE(run(phone_->set_global_account_data(std::string(kType), *content)));
  }
  // The stored content as text; "none" when there is none.
  std::string stored() {
    auto read = run(phone_->global_account_data(std::string(kType)));
    EXPECT_TRUE(read);
    // There are two layers to look through: the outer result is empty when the request failed, the
    // inner one when the account has no such content.
    if (!read || !*read) return "none";
    return (*read)->to_string();
  }
  // The stored content in its canonical form.
  std::string stored_canonical() {
    auto read = run(phone_->global_account_data(std::string(kType)));
    if (!read || !*read) return "none";
    // Reading into the struct and writing it out again fixes the layout of the text, so it can be
    // compared with an expected literal. Content that does not fit the struct gives "unreadable",
    // which matches no expected list.
    auto content = base::json::from_value<PinnedRoomsContent>(**read);
    return content ? base::json::to_json(*content) : "unreadable";
  }
  // Counts the requests since the last clear_requests(), refused ones included. The PUT of
  // put_stored matches too, so tests that count clear the requests after preparing the content.
  std::size_t writes() { return hs_->requests_to("PUT", std::string(kPut)).size(); }

  std::shared_ptr<mxc::Client> phone_;
};

// One stored content and what a read makes of it. answer is compared as exact text; written_back
// picks both the expected number of PUTs (1 or 0) and whether the stored content must become
// answer or stay as it was.
struct ReadCase {
  std::string what;
  std::string stored;
  std::string answer;
  bool written_back;
};

// Repeated rooms have to go before the sort by pin time. With A at 5, B at 9 and A again at 7,
// dropping the second A first leaves B 9, A 5, numbered 0 and 1; sorting first would keep A with
// 7. A version 2 list is cleaned in the answer only: the first case returns two of five entries
// and writes nothing.
TEST_F(PinnedRoomsTest, AStoredListReadsBackNormalisedAndAnOldOrderIsWrittenBackOnce) {
  const ReadCase cases[] = {
      {"duplicates, also with white space around them, keep the first; blank ids go",
       R"({"orderVersion":2,"rooms":[{"roomId":" !a:x ","pinnedAt":1,"position":4},
           {"roomId":"!a:x","pinnedAt":9,"position":0},{"roomId":" \t","pinnedAt":3,"position":2},
           {"roomId":"","pinnedAt":3,"position":2},{"roomId":"!b:x","pinnedAt":4,"position":1}]})",
       R"({"orderVersion":2,"rooms":[{"roomId":"!a:x","pinnedAt":1,"position":4},{"roomId":"!b:x","pinnedAt":4,"position":1}]})",
       false},
      {"no version: newest pin first, numbered from 0",
       R"({"rooms":[{"roomId":"!old:x","pinnedAt":100,"position":7},
           {"roomId":"!new:x","pinnedAt":300,"position":8},{"roomId":"!mid:x","pinnedAt":200}]})",
       R"({"orderVersion":2,"rooms":[{"roomId":"!new:x","pinnedAt":300,"position":0},{"roomId":"!mid:x","pinnedAt":200,"position":1},{"roomId":"!old:x","pinnedAt":100,"position":2}]})",
       true},
      {"version 0",
       R"({"orderVersion":0,"rooms":[{"roomId":"!old:x","pinnedAt":100},
           {"roomId":"!new:x","pinnedAt":300},{"roomId":"!mid:x","pinnedAt":200}]})",
       R"({"orderVersion":2,"rooms":[{"roomId":"!new:x","pinnedAt":300,"position":0},{"roomId":"!mid:x","pinnedAt":200,"position":1},{"roomId":"!old:x","pinnedAt":100,"position":2}]})",
       true},
      {"version 1 with a repeated room: the first one stays, with its own pin time",
       R"({"orderVersion":1,"rooms":[{"roomId":"!A:x","pinnedAt":5,"position":0},
           {"roomId":"!B:x","pinnedAt":9,"position":1},{"roomId":"!A:x","pinnedAt":7,"position":2}]})",
       R"({"orderVersion":2,"rooms":[{"roomId":"!B:x","pinnedAt":9,"position":0},{"roomId":"!A:x","pinnedAt":5,"position":1}]})",
       true},
      {"equal pin times keep their stored order",
       R"({"orderVersion":1,"rooms":[{"roomId":"!t1:x","pinnedAt":5},{"roomId":"!t2:x","pinnedAt":5},
           {"roomId":"!top:x","pinnedAt":6},{"roomId":"!t3:x","pinnedAt":5}]})",
       R"({"orderVersion":2,"rooms":[{"roomId":"!top:x","pinnedAt":6,"position":0},{"roomId":"!t1:x","pinnedAt":5,"position":1},{"roomId":"!t2:x","pinnedAt":5,"position":2},{"roomId":"!t3:x","pinnedAt":5,"position":3}]})",
       true},
      {"an empty old list only gets the version", R"({})", R"({"orderVersion":2,"rooms":[]})",
       true},
      {"version 2 keeps its order and its positions, gaps included",
       R"({"orderVersion":2,"rooms":[{"roomId":"!a:x","pinnedAt":1,"position":4},
           {"roomId":"!b:x","pinnedAt":2,"position":1}]})",
       R"({"orderVersion":2,"rooms":[{"roomId":"!a:x","pinnedAt":1,"position":4},{"roomId":"!b:x","pinnedAt":2,"position":1}]})",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case replaces the content of the one before. No sync is awaited before the read, so the
    // read must see what the server holds now.
    put_stored(c.stored);
    const std::string before = stored();
    hs_->clear_requests();
    auto read = run(get_pinned_rooms(*core_));
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(base::json::to_json(*read), c.answer);
    EXPECT_EQ(writes(), c.written_back ? 1u : 0u);
    if (c.written_back) {
      EXPECT_EQ(stored_canonical(), c.answer);
    } else {
      // Compared as raw text, so even a cleaned-up rewrite of a version 2 list would show.
      EXPECT_EQ(stored(), before);
    }
    // Once migrated, the list is not written again.
    auto again = run(get_pinned_rooms(*core_));
    ASSERT_TRUE(again);
    EXPECT_EQ(base::json::to_json(*again), c.answer);
    // The requests were not cleared between the two reads, so an unchanged total means the second
    // read sent no PUT.
    EXPECT_EQ(writes(), c.written_back ? 1u : 0u);
  }
}

// No content at all differs from a stored {}: the latter is answered as version 2 and written
// back, while here the version stays 0 and nothing is created on the account.
TEST_F(PinnedRoomsTest, NoStoredListReadsAsVersionZeroAndIsNotWritten) {
  hs_->clear_requests();
  auto read = run(get_pinned_rooms(*core_));
  ASSERT_TRUE(read);
  EXPECT_EQ(base::json::to_json(*read), R"({"orderVersion":0,"rooms":[]})");
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(stored(), "none");
}

TEST_F(PinnedRoomsTest, AStoredListIsNormalisedAndAnOldOrderRenumbered) {
  struct Case {
    PinnedRoomsContent content;
    std::string stored;
  };
  // Rooms are given as id, pin time, position. In the second case the blank id goes although its
  // pin time 4 is the newest, and the second !a:x goes with its 2; !b:x at 3 then comes before
  // !a:x at 1. Version 2 keeps the positions 9 and 2 untouched.
  const Case cases[] = {
      {{}, R"({"orderVersion":2,"rooms":[]})"},
      {{.order_version = 0,
        .rooms = {{" !a:x", 1, 0}, {"!b:x", 3, 0}, {"!a:x ", 2, 0}, {" ", 4, 0}}},
       R"({"orderVersion":2,"rooms":[{"roomId":"!b:x","pinnedAt":3,"position":0},{"roomId":"!a:x","pinnedAt":1,"position":1}]})"},
      {{.order_version = 2, .rooms = {{"!a:x", 1, 9}, {"!b:x", 3, 2}}},
       R"({"orderVersion":2,"rooms":[{"roomId":"!a:x","pinnedAt":1,"position":9},{"roomId":"!b:x","pinnedAt":3,"position":2}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(run(store_pinned_rooms(*core_, c.content)));
    EXPECT_EQ(stored_canonical(), c.stored);
  }
}

// A list stored while a read writes the old list back in the new order waits for that write, so
// the stored list is the new one, not the migrated old one.
TEST_F(PinnedRoomsTest, AListStoredDuringAMigrationIsNotOverwrittenByIt) {
  put_stored(R"({"orderVersion":1,"rooms":[{"roomId":"!a:x","pinnedAt":1}]})");
  hs_->clear_requests();
  auto release = std::make_shared<testkit::StopSignal>();
  // Set only after put_stored, whose own PUT matches the same pattern and would be held as well.
  hs_->fail("PUT", std::string(kPut), testkit::Fault::hold_until(release));
  // Spawned instead of passed to run(), which would wait for a read that cannot end until release
  // is raised further down.
  auto reading = base::spawn(rt_.executor(), get_pinned_rooms(*core_));
  // Once this PUT has arrived, the read has taken the old list and is in the middle of its write.
  // Without the wait the store could go first, and the read would find version 2 and migrate
  // nothing.
  ASSERT_TRUE(hs_->wait_for_requests("PUT", std::string(kPut), 1, std::chrono::seconds(10)));
  PinnedRoomsContent newer{.order_version = 2, .rooms = {{"!b:x", 5, 0}}};
  auto storing = base::spawn(rt_.executor(), store_pinned_rooms(*core_, newer));
  // The new list's write waits for the migration's: it does not reach the server meanwhile.
  EXPECT_FALSE(hs_->wait_for_requests("PUT", std::string(kPut), 2, std::chrono::seconds(1)))
      << "the new list was sent while the migration's write was on its way";
  release->raise();
  bool stored_first = false;
  ASSERT_TRUE(testing::eventually([&] {
    // storing is looked at before reading, so the flag is set only if the store had ended while
    // the read was still running.
    if (storing.is_finished() && !reading.is_finished()) stored_first = true;
    return storing.is_finished() && reading.is_finished();
  }));
  EXPECT_FALSE(stored_first) << "the new list was written while the migration was on its way";
  auto read = run(reading.join());
  ASSERT_TRUE(read);
  // The outer result tells whether the task could be joined, the inner one whether the call itself
  // succeeded.
  ASSERT_TRUE(*read) << read->error().display();
  auto written = run(storing.join());
  ASSERT_TRUE(written);
  ASSERT_TRUE(*written) << written->error().display();
  EXPECT_EQ(stored_canonical(),
            R"({"orderVersion":2,"rooms":[{"roomId":"!b:x","pinnedAt":5,"position":0}]})");
  // Both writes were sent, the migration's and then the new list's, so the final content comes
  // from their order and not from a skipped migration.
  EXPECT_EQ(writes(), 2u);
}

// The write-back is a side effect of reading: when it fails, the caller still gets the migrated
// list and no error. The stored list keeps its old version, which is what makes the next read try
// again.
TEST_F(PinnedRoomsTest, ARefusedMigrationWriteStillAnswersTheListAndIsTriedAgainOnTheNextRead) {
  put_stored(
      R"({"orderVersion":1,"rooms":[{"roomId":"!a:x","pinnedAt":1},{"roomId":"!b:x","pinnedAt":2}]})");
  const std::string before = stored();
  const std::string migrated =
      R"({"orderVersion":2,"rooms":[{"roomId":"!b:x","pinnedAt":2,"position":0},{"roomId":"!a:x","pinnedAt":1,"position":1}]})";
  hs_->clear_requests();
  // The refusal covers a single request, so the PUT of the second read below goes through.
  hs_->fail_with_error("PUT", std::string(kPut), 403, "M_FORBIDDEN", "not now");
  auto read = run(get_pinned_rooms(*core_));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(base::json::to_json(*read), migrated);
  EXPECT_EQ(writes(), 1u);
  EXPECT_EQ(stored(), before);

  auto again = run(get_pinned_rooms(*core_));
  ASSERT_TRUE(again);
  EXPECT_EQ(base::json::to_json(*again), migrated);
  // The total since the clear: one refused write and one that succeeded.
  EXPECT_EQ(writes(), 2u);
  EXPECT_EQ(stored_canonical(), migrated);
}

// Unlike a migration during a read, a store was asked for by the caller, so its refusal must be
// reported.
TEST_F(PinnedRoomsTest, ARefusedStoreIsAMatrixErrorAndLeavesTheStoredListAsItWas) {
  put_stored(R"({"orderVersion":2,"rooms":[{"roomId":"!a:x","pinnedAt":1,"position":0}]})");
  const std::string before = stored();
  hs_->fail_with_error("PUT", std::string(kPut), 403, "M_FORBIDDEN", "not now");
  auto written = run(store_pinned_rooms(*core_, {.order_version = 2, .rooms = {{"!b:x", 5, 0}}}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), CoreError::Kind::Matrix);
  EXPECT_TRUE(written.error().text().starts_with("set pinned rooms: ")) << written.error().text();
  EXPECT_EQ(stored(), before);
}

// The three contents have a negative version, a room without pinnedAt, and rooms that is not an
// array. A missing orderVersion or position is accepted, as the cases of the first test show, but
// a missing pinnedAt fails the whole read instead of dropping that room.
TEST_F(PinnedRoomsTest, AStoredContentThatDoesNotReadIsAnErrorAndIsNotOverwritten) {
  // A negative version is no version, so the list would be due for migration; writing back what
  // could be read of it would lose the user's list.
  for (std::string_view bad : {R"({"orderVersion":-1,"rooms":[{"roomId":"!a:x","pinnedAt":1}]})",
                               R"({"rooms":[{"roomId":"!a:x"}]})", R"({"rooms":"!a:x"})"}) {
    SCOPED_TRACE(bad);
    put_stored(bad);
    const std::string before = stored();
    hs_->clear_requests();
    auto read = run(get_pinned_rooms(*core_));
    ASSERT_FALSE(read);
    // The kind is Matrix although the server answered normally; only the prefix of the text tells
    // a parse failure from a refused request.
    EXPECT_EQ(read.error().kind(), CoreError::Kind::Matrix);
    EXPECT_TRUE(read.error().text().starts_with("parse pinned rooms content: "))
        << read.error().text();
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(stored(), before);
  }
}

// The room's cached notification mode, which room summaries and desktop notifications read, follows
// a mute or unmute at once, not only with the push rules of a later sync (held here).
TEST_F(PinnedRoomsTest, MutingAndUnmutingUpdateTheRoomsCachedNotificationMode) {
  auto active = run(core_->active_client());
  ASSERT_TRUE(active);
  auto client = active->client;
  auto created = hs_->create_room("@alice:localhost", Value::object({{"name", Value("Plans")}}));
  ASSERT_TRUE(created) << created.error();
  auto room = mxc::RoomId::parse(*created);
  ASSERT_TRUE(room);
  // The room must have come in through a sync before syncs are held below, or the client would not
  // know it.
  ASSERT_TRUE(testing::eventually([&] { return client->room(*room).has_value(); }));

  const std::string sync_path = "/_matrix/client/v3/sync";
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->clear_requests();
  // SIZE_MAX holds every later sync, not just the next one, so no push rules can arrive while the
  // cases run.
  hs_->fail("GET", sync_path, testkit::Fault::hold_until(release), SIZE_MAX);
  // A sync already waiting at the server was sent before the fault was set. The message makes it
  // return, and the request awaited next is the client's following sync, which is held.
  ASSERT_TRUE(hs_->send_text("@alice:localhost", *created, "to end the waiting sync"));
  ASSERT_TRUE(hs_->wait_for_requests("GET", sync_path, 1, std::chrono::seconds(20)));

  struct MuteCase {
    bool muted;
    std::optional<mxc::RoomNotificationMode> cached;
  };
  // Unmuted is expected as no mode at all rather than some other mode. Muting again at the end
  // checks that the cached value also changes from the unmuted state.
  const MuteCase cases[] = {
      {.muted = true, .cached = mxc::RoomNotificationMode::Mute},
      {.muted = false, .cached = std::nullopt},
      {.muted = true, .cached = mxc::RoomNotificationMode::Mute},
  };
  for (const auto& c : cases) {
    auto changed = run(set_room_muted(*core_, *created, c.muted));
    ASSERT_TRUE(changed) << changed.error().display();
    // Read once, without eventually(): the cached mode must be up to date by the time
    // set_room_muted returns.
    auto info = client->room(*room);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->notification_mode, c.cached) << "muted " << c.muted;
  }
  // Released only after the last check, since a sync finishing earlier could update the mode
  // through the push rules and hide a missing direct update.
  release->raise();
}

}  // namespace
}  // namespace matrix_core::client
