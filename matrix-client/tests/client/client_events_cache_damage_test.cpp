// Back-pagination over a gap where the event cache dropped events it could no longer read: the
// server's events before the next cached event fill it (/context); a failed request leaves it
// for the next try; a server that no longer shows that event has the gap closed by its newest
// events, so that paging back goes on.
#include "base/sqlite/sqlite.hpp"
#include "client_events_fixture.hpp"

namespace mxc {
namespace client_events_testing {

constexpr const char* kContext = "/_matrix/client/v3/rooms/.*/context/.*";

class CacheDamageTest : public ClientEventsTest {
 protected:
  // Six of alice's messages cached by bob, and bob's client again on the same stores with the
  // row of the third one damaged; what bob's cache then reads from the newest end.
  void damaged_restart() {
    for (int i = 0; i < 6; ++i) sent_.push_back(send(*alice_, text("m" + std::to_string(i))));
    sync(*bob_);
    auto session = *bob_->session();
    bob_.reset();
    {
      auto db = base::sqlite::Database::open(dir_ / "bob" / "matrix-sdk-event-cache.sqlite3");
      ASSERT_TRUE(db) << db.error().message;
      // The messages are the last rows stored.
      ASSERT_TRUE(db->exec(
          "UPDATE event SET value = randomblob(32) WHERE rowid = (SELECT MAX(rowid) - 3 FROM "
          "event)"));
      ASSERT_EQ(db->changes(), 1);
    }
    bob_ = build("bob");
    ASSERT_TRUE(run(bob_->restore_session(session)));
    auto cached = bob_->event_cache()->paginate_backwards(room_id_.str(), std::nullopt, 100);
    ASSERT_TRUE(cached) << cached.error().full_message();
    ASSERT_EQ(ids(cached->events), (Ids{sent_[3], sent_[4], sent_[5]}));
    ASSERT_TRUE(cached->gap);
    ASSERT_EQ(cached->gap->before_event, std::optional<std::string>(sent_[3]));
    newest_ = *cached;
  }

  std::vector<std::string> sent_;
  store::CachedPage newest_;
};

TEST_F(CacheDamageTest, TheGapIsFilledFromTheContextOfTheNextCachedEvent) {
  ASSERT_NO_FATAL_FAILURE(damaged_restart());
  hs_->clear_requests();
  hs_->fail_with_error("GET", kContext, 502, "M_UNKNOWN", "down");
  auto failed = run(bob_->paginate_backwards(room_id_, newest_.next, 10));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 502);
  auto unchanged = bob_->event_cache()->paginate_backwards(room_id_.str(), newest_.next, 10);
  ASSERT_TRUE(unchanged && unchanged->gap);
  EXPECT_EQ(*unchanged->gap, *newest_.gap);

  auto page = run(bob_->paginate_backwards(room_id_, newest_.next, 100));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_TRUE(page->reached_start);
  const Ids got = ids(page->events);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(Ids(got.end() - 3, got.end()), (Ids{sent_[0], sent_[1], sent_[2]}));
  EXPECT_EQ(hs_->requests_to("GET", kContext).size(), 2u);
  // Cached again, in its place.
  hs_->clear_requests();
  auto whole = run(bob_->paginate_backwards(room_id_, std::nullopt, 1000));
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->reached_start);
  const Ids all = ids(whole->events);
  EXPECT_EQ(Ids(all.end() - 6, all.end()), sent_);
  EXPECT_TRUE(hs_->requests_to("GET", kContext).empty());
}

TEST_F(CacheDamageTest, AGapWhoseNextEventTheServerNoLongerShowsIsClosedAndPagingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(damaged_restart());
  hs_->fail_with_error("GET", kContext, 404, "M_NOT_FOUND", "Event not found.");
  auto page = run(bob_->paginate_backwards(room_id_, newest_.next, 100));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_TRUE(page->reached_start);
  const Ids got = ids(page->events);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(Ids(got.end() - 2, got.end()), (Ids{sent_[0], sent_[1]}));
}

}  // namespace client_events_testing
}  // namespace mxc
