// Room summaries gathered from the client library's stores after syncs with the test homeserver.
#include "matrix_core/mapping/room_summary_from_room.hpp"

#include "base/json/codec.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "media_client/fixture.hpp"
#include "mxc/client/client.hpp"
#include "mxc/store/event_cache.hpp"

namespace matrix_core::mapping {
namespace {

using Value = base::json::Value;

// Bob is the account whose view gets summarised, while Alice plays the other side, sending
// messages, state and invitations. Each test gets its own policy and profile resolver, so nothing
// learnt about a sender carries over between tests.
class RoomSummaryFromRoomTest : public media::testing::MediaFixture {
 protected:
  void SetUp() override {
    // Must come first: bob_ and store_, which the resolver below is built from, are ready only
    // after the base set-up.
    MediaFixture::SetUp();
    policy_ = std::make_shared<trust::SenderTrustPolicy>(
        trust::SenderTrustPolicy::from_config("localhost", RawTamsiConfig{}));
    profiles_ = std::make_shared<media::SenderProfileResolver>(bob_, *store_,
                                                               base::SystemClock::instance());
  }
  // Each call syncs Bob before it asks, so whatever a test sent earlier is in his stores by then.
  // The default {} is an absent list, not an empty one: with it the avatar members have to be
  // worked out from the room.
  std::optional<RoomSummary> summary(const std::string& room,
                                     std::optional<std::vector<RoomAvatarMember>> cached = {}) {
    sync(bob_);
    return run(room_summary_from_room(bob_, testkit::room_id(room), std::move(cached), policy_,
                                      profiles_));
  }
  // Sends as Alice with an empty state key, so a second call with the same type replaces the first
  // state. The ASSERT leaves only this helper; the calling test runs on after a failure.
  void send_state(const std::string& room, std::string type, Value content) {
    auto r = run(
        alice_->send_state_event(testkit::room_id(room), std::move(type), std::move(content), ""));
    ASSERT_TRUE(r) << r.error().full_message();
  }

  std::shared_ptr<trust::SenderTrustPolicy> policy_;
  std::shared_ptr<media::SenderProfileResolver> profiles_;
};

TEST_F(RoomSummaryFromRoomTest, AGroupRoomWithItsLatestMessageWorkspacesAndAvatarMembers) {
  ASSERT_TRUE(hs_->send_text("@alice:localhost", room_, "first"));
  // Bob speaks last, which is what makes the latest message his own in his summary.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room_, "the latest"));
  send_state(
      room_, "tamsi.workspaces",
      Value::object({{"workspaces",
                      Value::array({Value::object({{"id", Value(" w1 ")}, {"name", Value("One")}}),
                                    Value::object({{"id", Value("w2")}})})}}));
  auto s = summary(room_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "Plans");
  EXPECT_EQ(s->membership, "join");
  EXPECT_EQ(s->latest_body, "the latest");
  EXPECT_EQ(s->latest_sender, "@bob:localhost");
  EXPECT_EQ(s->latest_sender_display_name, "Bob");
  EXPECT_TRUE(s->latest_is_own);
  EXPECT_EQ(s->active_member_count, 2u);
  EXPECT_FALSE(s->is_direct);
  EXPECT_EQ(s->direct_user_id, std::nullopt);
  ASSERT_EQ(s->workspaces.size(), 1u) << "the entry without a name is skipped";
  // The id was sent as " w1 " and comes back without its surrounding spaces. The second entry has
  // an id but no name, so one workspace is left, and it is also the one offered on its own here.
  EXPECT_EQ(s->workspace->id, "w1");
  ASSERT_EQ(s->avatar_members.size(), 2u);
  EXPECT_EQ(s->avatar_members[0].user_id, "@alice:localhost") << "the creator's power first";

  // The room has two members and @c:x is neither of them, so a count of one can only come from the
  // list passed in.
  std::vector<RoomAvatarMember> cached = {{"@c:x", std::string("C"), std::nullopt}};
  EXPECT_EQ(summary(room_, cached)->avatar_members.size(), 1u) << "the stream's list is used";
}

// The preview looks through every event the cache holds, past a gap whose events the cache
// never had, and asks the server for nothing.
TEST_F(RoomSummaryFromRoomTest, ThePreviewLooksPastAGapInTheCache) {
  ASSERT_TRUE(hs_->send_text("@alice:localhost", room_, "before the gap"));
  // Puts the message into Bob's cache before the gap is laid over it; the preview has to find it
  // there.
  sync(bob_);
  mxc::Timeline limited;
  limited.limited = true;
  limited.prev_batch = "before-the-reaction";
  // The timestamp, 4,000,000,000,000 ms, lies in the year 2096, so the reaction is newer than the
  // message by its own date. A reaction has no text to preview, so the search must go on to older
  // events.
  limited.events.emplace_back(Value::object(
      {{"event_id", "$reaction"},
       {"type", "m.reaction"},
       {"sender", "@alice:localhost"},
       {"origin_server_ts", std::uint64_t{4'000'000'000'000}},
       {"content", Value::object({{"m.relates_to", Value::object({{"rel_type", "m.annotation"},
                                                                   {"event_id", "$x"},
                                                                   {"key", "+1"}})}})}}));
  auto cache = bob_->event_cache();
  ASSERT_TRUE(cache);
  // A limited timeline with a prev_batch token tells the cache that events are missing between
  // what it held and this reaction.
  ASSERT_TRUE(cache->insert_sync_timeline(room_, limited, "10"));
  // Something new for the summary's sync to bring at once: nothing to preview either.
  ASSERT_TRUE(hs_->send_event(
      "@alice:localhost", room_, "m.reaction",
      Value::object({{"m.relates_to", Value::object({{"rel_type", "m.annotation"},
                                                      {"event_id", "$y"},
                                                      {"key", "+1"}})}})));
  // Forgets the requests made while setting up, so that the check at the end covers only the
  // summary and the sync it starts with.
  hs_->clear_requests();
  auto s = summary(room_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->latest_body, "before the gap");
  EXPECT_EQ(s->latest_sender, "@alice:localhost");
  // A /messages request would mean the gap had been filled from the server instead of being
  // stepped over.
  EXPECT_TRUE(hs_->requests_to("GET", ".*/messages.*").empty());
}

TEST_F(RoomSummaryFromRoomTest, AnInvitationNamesItsInviterAndHasNoAvatarMembers) {
  auto room = run(alice_->create_room(Value::object({{"name", "Offer"}})));
  ASSERT_TRUE(room);
  ASSERT_TRUE(hs_->send_text("@alice:localhost", *room, "come in"));
  ASSERT_TRUE(
      run(alice_->invite_user(testkit::room_id(*room), testkit::user_id("@bob:localhost"))));
  // The list is passed in on purpose: the empty result below then shows that it was dropped, not
  // that there was none.
  auto s = summary(*room, std::vector<RoomAvatarMember>{{"@c:x", std::nullopt, std::nullopt}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->membership, "invite");
  ASSERT_TRUE(s->invitation);
  EXPECT_EQ(s->invitation->inviter_user_id, "@alice:localhost");
  EXPECT_EQ(s->invitation->inviter_display_name, "Alice");
  EXPECT_TRUE(s->avatar_members.empty()) << "a cached list is discarded for an invitation";
  EXPECT_FALSE(s->is_service_notification);
}

TEST_F(RoomSummaryFromRoomTest, ADirectRoomShowsItsCounterpart) {
  // m.direct maps a user to the rooms held with them, so this lists the room under Alice.
  auto set = run(bob_->set_global_account_data(
      "m.direct", Value::object({{"@alice:localhost", Value::array({Value(room_)})}})));
  ASSERT_TRUE(set) << set.error().full_message();
  auto s = summary(room_);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_direct);
  EXPECT_EQ(s->direct_user_id, "@alice:localhost");
  EXPECT_EQ(s->name, "Plans") << "a named room keeps its name";

  // Account data of one type is replaced as a whole, so Alice's entry is gone and the room is
  // listed only under someone who never joined.
  auto set_stranger = run(bob_->set_global_account_data(
      "m.direct", Value::object({{"@stranger:localhost", Value::array({Value(room_)})}})));
  ASSERT_TRUE(set_stranger);
  auto stranger = summary(room_);
  // Being listed is enough to make the room direct, even when the listed user cannot serve as its
  // counterpart.
  EXPECT_TRUE(stranger->is_direct);
  EXPECT_EQ(stranger->direct_user_id, std::nullopt)
      << "a direct target that is no member: no counterpart, members are not consulted";
}

TEST_F(RoomSummaryFromRoomTest, AServiceNotificationMarkerMakesTheRoomOne) {
  // No m.direct entry is set here, so both the direct flag and the counterpart must come from the
  // marker and the room's members.
  send_state(room_, "tamsi.service_notification", Value::object({{"version", Value(1u)}}));
  auto s = summary(room_);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->is_service_notification);
  EXPECT_TRUE(s->is_direct) << "two active members";
  EXPECT_EQ(s->direct_user_id, "@alice:localhost")
      << "without direct targets: the one other active member";
}

TEST_F(RoomSummaryFromRoomTest, AnUnknownRoomHasNoSummary) {
  // Calls the function without the helper, so no sync runs first; a room id that the client does
  // not know gives an empty result.
  EXPECT_FALSE(run(room_summary_from_room(bob_, testkit::room_id("!nowhere:localhost"),
                                          std::nullopt, policy_, profiles_)));
}

}  // namespace
}  // namespace matrix_core::mapping
