// Sender profiles: the room's member state first, then the other joined rooms, then the global
// profile, with the scan's and the profile's answers cached on a virtual clock.
#include "matrix_core/media/sender_profile.hpp"

#include <chrono>
#include <thread>

#include "base/fs/fs.hpp"
#include "base/runtime/spawn.hpp"
#include "fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::media {
namespace {

using Value = base::json::Value;
// The trailing ".*" matches the profile path of whichever user is asked for, so faults and counts
// that use this pattern cover all senders together.
constexpr const char* kProfiles = "/_matrix/client/v3/profile/.*";

// Everything is looked up through Bob's client, so a test sees the rooms as Bob's last sync left
// them. Lifetimes and the profile time-out run on clock_, which moves only when a test advances
// it.
class SenderProfileTest : public testing::MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    // Carol and Dave get accounts but do not join the fixture's room, so its member state cannot
    // answer for them and the later sources have to.
    ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
    ASSERT_TRUE(hs_->register_user("dave", "pw-d", "Dave"));
    resolver_ = std::make_shared<SenderProfileResolver>(bob_, *store_, clock_);
  }
  // Blocks until the lookup has ended, so a second call already finds what the first one cached.
  SenderIdentity identity(std::string sender) {
    return run(resolver_->resolve_sender_identity(room(), std::move(sender)));
  }
  // Counts requests that reached the homeserver, including those it holds, delays or answers with
  // an error.
  std::size_t profile_requests() const { return hs_->requests_to("GET", kProfiles).size(); }

  base::VirtualClock clock_;
  std::shared_ptr<SenderProfileResolver> resolver_;
};

TEST_F(SenderProfileTest, AMemberWithNameAndAvatarNeedsNoOtherSource) {
  std::string avatar = upload("alice face");
  ASSERT_TRUE(set_avatar(alice_, avatar));
  sync(bob_);
  auto profile = run(resolver_->resolve_sender_profile(room(), "@alice:localhost"));
  EXPECT_EQ(profile.display_name, "Alice");
  ASSERT_TRUE(profile.avatar_path);
  EXPECT_EQ(*base::fs::read_file(*profile.avatar_path), "alice face");
  // Both caches still empty show that the search ended at the member state and that neither later
  // source was tried.
  EXPECT_EQ(resolver_->cross_room_profiles().size(), 0u);
  EXPECT_EQ(resolver_->global_profiles().size(), 0u);
  EXPECT_EQ(profile_requests(), 0u);
}

TEST_F(SenderProfileTest, AMemberOfAnotherJoinedRoomIsFoundThere) {
  auto carol = login("carol", "pw-c");
  ASSERT_TRUE(set_avatar(carol, upload("carol face")));
  auto other = create_room(carol, "Other");
  ASSERT_TRUE(other);
  ASSERT_TRUE(invite(carol, *other, "@bob:localhost"));
  ASSERT_TRUE(join(bob_, *other));
  // Without this sync Bob's client would not know the new room's members, and the lookup would go
  // on to the global profile.
  sync(bob_);
  auto found = identity("@carol:localhost");
  EXPECT_EQ(found.display_name, "Carol") << "not a member of the item's room";
  EXPECT_TRUE(found.avatar_url && found.avatar_url->starts_with("mxc://"));
  EXPECT_EQ(profile_requests(), 0u);
  EXPECT_EQ(resolver_->cross_room_profiles().size(), 1u);
}

TEST_F(SenderProfileTest, SomeoneUnknownLocallyComesFromTheGlobalProfileWhichIsCached) {
  EXPECT_EQ(identity("@dave:localhost").display_name, "Dave");
  EXPECT_EQ(identity("@dave:localhost").display_name, "Dave");
  EXPECT_EQ(profile_requests(), 1u) << "within its lifetime";
  // One second short of the lifetime the entry still answers. The next step lands exactly on it,
  // and there the entry no longer counts.
  clock_.advance(kGlobalFoundLifetime - std::chrono::seconds(1));
  identity("@dave:localhost");
  EXPECT_EQ(profile_requests(), 1u);
  clock_.advance(std::chrono::seconds(1));
  identity("@dave:localhost");
  EXPECT_EQ(profile_requests(), 2u) << "an entry ends at its expiry";
}

// Lookups of one sender made together each take their own way: none waits for another's.
TEST_F(SenderProfileTest, LookupsOfOneSenderMadeTogetherAreNotMerged) {
  // Every answer is held until all ten requests are there.
  auto release = std::make_shared<testkit::StopSignal>();
  // The hold covers ten requests. Were lookups merged, fewer would arrive and the wait below would
  // run out.
  hs_->fail("GET", kProfiles, testkit::Fault::hold_until(release), 10);
  // The destructor raises the signal even if an assertion leaves the test early, so no request
  // stays held. In a full run the signal is raised twice.
  struct Release {
    std::shared_ptr<testkit::StopSignal> signal;
    ~Release() { signal->raise(); }
  } released{release};
  std::vector<base::JoinHandle<SenderIdentity>> runs;
  for (int i = 0; i < 10; ++i) {
    runs.push_back(
        base::spawn(rt_.executor(), resolver_->resolve_sender_identity(room(), "@dave:localhost")));
  }
  EXPECT_TRUE(hs_->wait_for_requests("GET", kProfiles, 10, std::chrono::seconds(30)));
  release->raise();
  for (auto& r : runs) {
    auto done = run(r.join());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->display_name, "Dave");
  }
  EXPECT_EQ(profile_requests(), 10u);
}

// A lookup still waiting for its own answer takes the one another lookup of the sender stored.
TEST_F(SenderProfileTest, ALookupTakesTheProfileAnotherLookupOfTheSenderGotWhileItsOwnIsHeld) {
  // Only the first request is held.
  auto release = std::make_shared<testkit::StopSignal>();
  // With a count of 1 the second request is answered at once, while the first stays held until the
  // guard goes out of scope.
  hs_->fail("GET", kProfiles, testkit::Fault::hold_until(release), 1);
  struct Release {
    std::shared_ptr<testkit::StopSignal> signal;
    ~Release() { signal->raise(); }
  } released{release};
  auto held =
      base::spawn(rt_.executor(), resolver_->resolve_sender_identity(room(), "@dave:localhost"));
  // The spawned lookup's request must arrive first. Otherwise the hold could fall on the direct
  // lookup below, which would then block with nobody to release it.
  ASSERT_TRUE(hs_->wait_for_requests("GET", kProfiles, 1, std::chrono::seconds(30)));
  EXPECT_EQ(identity("@dave:localhost").display_name, "Dave");
  EXPECT_EQ(profile_requests(), 2u) << "each lookup asks for itself";
  // The signal is still not raised here, so the held lookup can finish only with the stored
  // profile. The deadline uses real time because the virtual clock stands still.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!held.is_finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // This has to come before the join: joining an unfinished lookup would block, since the signal
  // is raised only on leaving the test.
  ASSERT_TRUE(held.is_finished()) << "the held lookup waits for its own answer";
  auto done = run(held.join());
  ASSERT_TRUE(done);
  EXPECT_EQ(done->display_name, "Dave");
}

TEST_F(SenderProfileTest, AFailedProfileRequestIsNotRepeatedForAMinute) {
  hs_->fail_with_error("GET", kProfiles, 500, "M_UNKNOWN", "boom");
  // A failed request gives an empty identity, not an error, and that outcome is cached too: the
  // next lookup sends nothing.
  EXPECT_EQ(identity("@dave:localhost"), SenderIdentity{});
  identity("@dave:localhost");
  EXPECT_EQ(profile_requests(), 1u);
  clock_.advance(kGlobalFailedLifetime);
  EXPECT_EQ(identity("@dave:localhost").display_name, "Dave");
  EXPECT_EQ(profile_requests(), 2u);
}

TEST_F(SenderProfileTest, AProfileThatDoesNotAnswerInTwoSecondsIsAbandonedAndAskedAgain) {
  hs_->delay("GET", kProfiles, std::chrono::seconds(30));
  auto pending =
      base::spawn(rt_.executor(), resolver_->resolve_sender_identity(room(), "@dave:localhost"));
  // The clock may move only once the lookup is under way, which its request at the server proves.
  ASSERT_TRUE(hs_->wait_for_requests("GET", kProfiles, 1, std::chrono::seconds(10)));
  clock_.advance(kGlobalProfileTimeout);
  auto joined = run(pending.join());
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, SenderIdentity{});
  // Unlike the failed request in the test above, a time-out leaves no entry, so the next lookup
  // asks again without the clock moving.
  EXPECT_EQ(resolver_->global_profiles().size(), 0u) << "nothing is cached for a time-out";
  hs_->clear_faults();
  EXPECT_EQ(identity("@dave:localhost").display_name, "Dave");
  EXPECT_EQ(profile_requests(), 2u);
}

TEST_F(SenderProfileTest, ABlankNameIsNoName) {
  ASSERT_TRUE(set_display_name(alice_, "   "));
  sync(bob_);
  // The blank name does not count in the member state, and the global profile asked next yields no
  // usable name either.
  EXPECT_EQ(identity("@alice:localhost").display_name, std::nullopt);
  EXPECT_EQ(profile_requests(), 1u) << "the blank member name sent the search further";
}

// The first sender lacks the "@", the second the server part. Not even a negative answer may be
// stored for them.
TEST_F(SenderProfileTest, AnInvalidSenderIsNeitherLookedUpNorCached) {
  EXPECT_EQ(identity("alice"), SenderIdentity{});
  EXPECT_EQ(identity("@alice"), SenderIdentity{});
  EXPECT_EQ(resolver_->cross_room_profiles().size(), 0u);
  EXPECT_EQ(resolver_->global_profiles().size(), 0u);
}

TEST_F(SenderProfileTest, EachDistinctSenderIsResolvedOnce) {
  auto profiles = run(resolver_->resolve_sender_profiles(
      room(), {"@alice:localhost", "@bob:localhost", "@alice:localhost", "not a user"}));
  // Four inputs give three keys: the repeated Alice falls together, and the malformed sender keeps
  // a key with an empty profile.
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles["@alice:localhost"].display_name, "Alice");
  EXPECT_EQ(profiles["@bob:localhost"].display_name, "Bob");
  EXPECT_EQ(profiles["not a user"], SenderProfile{});
}

TEST_F(SenderProfileTest, TheRoomsMemberStateIsTakenAsItStandsNow) {
  EXPECT_EQ(identity("@alice:localhost").display_name, "Alice");
  ASSERT_TRUE(set_display_name(alice_, "Alicia"));
  sync(bob_);
  // The clock was not advanced between the lookups, so the new name shows without any lifetime
  // having ended.
  EXPECT_EQ(identity("@alice:localhost").display_name, "Alicia");
}

TEST(ProfileCacheTest, AFullCacheDropsExpiredEntriesFirstAndEverythingWhenNoneExpired) {
  base::VirtualClock clock;
  ProfileCache cache(clock);
  // Fills the cache to its limit. Entries k0 to k9 live one second, the others a hundred.
  for (std::size_t i = 0; i < ProfileCache::kMaxEntries; ++i) {
    cache.put("k" + std::to_string(i), std::nullopt,
              i < 10 ? std::chrono::seconds(1) : std::chrono::seconds(100));
  }
  clock.advance(std::chrono::seconds(1));
  cache.put("new", SenderIdentity{"N", std::nullopt}, std::chrono::seconds(100));
  // Adding to the full cache removes the ten expired entries and then stores the new one, hence
  // the limit minus 10 plus 1.
  EXPECT_EQ(cache.size(), ProfileCache::kMaxEntries - 10 + 1);
  // A stored nullopt comes back as Negative, a known "nothing found", which differs from Miss,
  // where no entry exists.
  EXPECT_TRUE(std::holds_alternative<ProfileCache::Negative>(cache.get("k10")));
  // Nine more entries, more0 to more8, bring the cache back to its limit.
  for (std::size_t i = 0; cache.size() < ProfileCache::kMaxEntries; ++i) {
    cache.put("more" + std::to_string(i), std::nullopt, std::chrono::seconds(100));
  }
  // Only one second of the hundred has passed, so nothing can be dropped as expired. The whole
  // cache is emptied, and "new" goes although it was still valid.
  cache.put("last", std::nullopt, std::chrono::seconds(100));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ProfileCache::Miss>(cache.get("new")));
}

}  // namespace
}  // namespace matrix_core::media
