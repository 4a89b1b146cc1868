// What the snapshot writer and the room list add beside the items, against the test homeserver:
// room pictures as files of the media store, the latest-reply previews of thread roots, and a
// focused snapshot joining the live timeline.
#include <gtest/gtest.h>

#include <thread>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "enrichment_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::SnapshotEnrichmentTest;
using streams_testing::UiStreamsTest;
using testing::eventually;

// The body of a room bob makes named "Pictured" with the room picture at `uri`.
Value pictured_room(const std::string& uri) {
  // The picture goes in as initial state, so the room has it from its creation and no later state
  // event is needed.
  return Value::object(
      {{"name", Value("Pictured")},
       {"initial_state",
        Value::array({Value::object({{"type", Value("m.room.avatar")},
                                     {"state_key", Value("")},
                                     {"content", Value::object({{"url", Value(uri)}})}})})}});
}

TEST_F(SnapshotEnrichmentTest, TheRoomListStoresRoomPicturesAsFilesOfTheMediaStore) {
  auto uploaded = run(bob()->upload("image/png", "room picture"));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  auto room = hs_->create_room("@bob:localhost", pictured_room(uploaded->content_uri));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
  ASSERT_TRUE(hs_->join_room("@alice:localhost", *room));
  services_->spawn_room_list_stream(services_->agent_turn_persistence.account_dir());
  sync();
  // Reads the model anew at every call and gives nullopt until the room is listed, so it can be
  // polled while the stream is still working.
  auto avatar = [&]() -> std::optional<std::string> {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(*room); });
    return summary ? summary->avatar_url : std::nullopt;
  };
  // An mxc content URI is not an absolute path, so the wait ends once a file path has taken its
  // place.
  ASSERT_TRUE(eventually([&] {
    auto a = avatar();
    return a && std::filesystem::path(*a).is_absolute();
  })) << avatar().value_or("none");
  // The bytes are compared with the upload, which shows that the path leads to this picture and
  // not just to some file.
  EXPECT_EQ(base::fs::read_file(*avatar()).value_or(""), "room picture");
  EXPECT_TRUE(sink_->wait_for("rooms_updated [" + *room + "]", 2))
      << "the front end hears of the picture";
}

TEST_F(SnapshotEnrichmentTest, AGroupRoomWithoutAPictureShowsItsMembersPicturesAsFiles) {
  auto uploaded = run(bob()->upload("image/png", "bob's picture"));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  auto room = shared_room();
  // Set once the room exists, and on bob's profile: the picture is his own, not a picture of the
  // room.
  auto pictured = run(bob()->set_avatar_url(uploaded->content_uri));
  ASSERT_TRUE(pictured) << pictured.error().full_message();
  services_->spawn_room_list_stream(services_->agent_turn_persistence.account_dir());
  sync();
  auto members = [&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary ? summary->avatar_members : std::vector<RoomAvatarMember>{};
  };
  // Gives nullopt both when bob is not listed and when he is listed without a picture; the wait
  // below ends on neither.
  auto bobs_picture = [&]() -> std::optional<std::string> {
    for (const auto& m : members()) {
      if (m.user_id == "@bob:localhost") return m.avatar_url;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(eventually([&] {
    auto a = bobs_picture();
    return a && std::filesystem::path(*a).is_absolute();
  })) << bobs_picture().value_or("none") << " among " << members().size() << " members";
  EXPECT_EQ(base::fs::read_file(*bobs_picture()).value_or(""), "bob's picture");
  auto listed = members();
  ASSERT_EQ(listed.size(), 2u) << "both joined members, the room's creator first";
  EXPECT_EQ(listed[0].user_id, "@bob:localhost");
  EXPECT_EQ(listed[0].display_name, std::optional<std::string>("Bob"));
  EXPECT_EQ(listed[1].user_id, "@alice:localhost");
  // Two people in a room that is no direct chat: no other person is named as its counterpart.
  auto summary =
      core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
  ASSERT_TRUE(summary);
  EXPECT_FALSE(summary->is_direct);
  EXPECT_EQ(summary->direct_user_id, std::nullopt);
}

// The inviter's picture is shown as soon as it is found: the room's own picture, still being
// fetched when the account's tasks are stopped, does not hold it back.
TEST_F(SnapshotEnrichmentTest, AnInvitersPictureIsKeptWhenTheRoomPictureNeverArrives) {
  // The two uploads hold different bytes, so the last check can tell which picture was stored.
  auto bobs = run(bob()->upload("image/png", "bob's picture"));
  ASSERT_TRUE(bobs) << bobs.error().full_message();
  ASSERT_TRUE(run(bob()->set_avatar_url(bobs->content_uri)));
  auto rooms = run(bob()->upload("image/png", "room picture"));
  ASSERT_TRUE(rooms) << rooms.error().full_message();
  auto room = hs_->create_room("@bob:localhost", pictured_room(rooms->content_uri));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
  // Takes what follows the last slash, so a URI ending in /abc gives abc, and the pattern below
  // matches GET paths that contain it.
  const std::string room_media = rooms->content_uri.substr(rooms->content_uri.rfind('/') + 1);
  const std::string held = ".*/" + room_media + ".*";
  // The ten minutes outlast the 60 seconds allowed for the wait below, so the room picture is
  // still on its way when the tasks are stopped.
  hs_->delay("GET", held, std::chrono::minutes(10), 100);
  services_->spawn_room_list_stream(services_->agent_turn_persistence.account_dir());
  sync();
  // Stopping before the request has arrived would test a fetch that had not begun.
  ASSERT_TRUE(hs_->wait_for_requests("GET", held, 1, std::chrono::seconds(60)));
  matrix_core::testing::shut_down(rt_, services_);
  // Read once without polling: the tasks have been stopped, so an inviter's picture that had
  // waited for the room's would be missing for good.
  auto summary =
      core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(*room); });
  ASSERT_TRUE(summary);
  ASSERT_TRUE(summary->invitation);
  ASSERT_TRUE(summary->invitation->inviter_avatar_url);
  EXPECT_EQ(base::fs::read_file(*summary->invitation->inviter_avatar_url).value_or(""),
            "bob's picture");
  hs_->clear_faults();
}

// A thread whose root the read model shows with replies but without a latest preview.
TEST_F(SnapshotEnrichmentTest, ThreadPreviewsAreBackFilledOncePerReplyCount) {
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "root of the thread");
  ASSERT_TRUE(root);
  ASSERT_FALSE(bob_thread_reply(room, *root, "early reply").empty());
  // Apart by their time stamps, which decide the latest reply.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(bob_thread_reply(room, *root, "latest reply").empty());
  // Built by hand: the summary claims two replies, as many as were sent, but is given no latest
  // body or sender, which leaves the back-fill something to add.
  TimelineMessage message;
  message.item_id = "event:" + *root;
  message.event_id = *root;
  message.room_id = room;
  message.sender = "@bob:localhost";
  message.body = "root of the thread";
  message.thread_summary = RoomThreadSummary{};
  message.thread_summary->room_id = room;
  message.thread_summary->thread_root_event_id = *root;
  message.thread_summary->reply_count = 2;
  TimelineMessage plain = message;
  plain.item_id = plain.event_id = "$plain";
  plain.thread_summary.reset();
  store::AccountStateTestAccess::write(*core_->read_model(), [&](store::ReadModel& m) {
    m.set_timeline_items(room, {timeline_item::Message{message}, timeline_item::Message{plain}});
  });
  // The in_flight set is the one the services hold, so the test can watch it run empty further
  // down.
  ThreadPreviewBackfillContext context{.supervisor = services_->task_supervisor,
                                       .read_model = services_->read_model,
                                       .event_sink = services_->event_sink,
                                       .client = client_,
                                       .resolver = services_->sender_profiles,
                                       .in_flight = services_->thread_preview_backfills,
                                       .policy = {}};
  // The slow answer keeps the first back-fill running while the second call is made; a quick one
  // might be finished by then, and the check for a running one would not be reached.
  hs_->delay("GET", "/_matrix/client/v1/rooms/.*/relations/.*", std::chrono::milliseconds(300));
  auto first = spawn_main_thread_preview_backfills(context, room, {*root, "$plain"});
  EXPECT_EQ(first, std::vector<std::string>{*root}) << "a message without a thread summary goes";
  EXPECT_TRUE(spawn_main_thread_preview_backfills(context, room, {*root}).empty())
      << "a back-fill in flight is not started twice";
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  auto summary = core_->read_model()->read(
      [&](const store::ReadModel& m) { return m.get_main_timeline_thread_summary(room, *root); });
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->latest_body, "latest reply");
  EXPECT_EQ(summary->latest_sender, "@bob:localhost");
  EXPECT_EQ(summary->latest_sender_display_name, "Bob");
  // The entry may leave the set after the announcement. Waiting for an empty set makes sure the
  // next refusal comes from the reply count and not from a running back-fill.
  ASSERT_TRUE(eventually([&] {
    return services_->thread_preview_backfills->with([](const auto& s) { return s.empty(); });
  }));
  EXPECT_TRUE(spawn_main_thread_preview_backfills(context, room, {*root}).empty())
      << "back-filled at this reply count";
  // Three calls for this root led to one request.
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/relations/.*").size(), 1u);
}

TEST_F(UiStreamsTest, AFocusedSnapshotJoinsTheLiveTimelineAndExpiresWithItsOpening) {
  const std::string room = "!focus:localhost";
  // Body and event id are the same text and both time stamps are equal, so ts alone gives the
  // order.
  auto message = [&](const std::string& id, std::int64_t ts) {
    TimelineMessage m;
    m.item_id = "event:" + id;
    m.event_id = id;
    m.room_id = room;
    m.sender = "@bob:localhost";
    m.body = id;
    m.origin_server_ts = m.display_order_ts = ts;
    return TimelineItemDto(timeline_item::Message{std::move(m)});
  };
  // The live list starts at $3, where the focused one ends; this shared event is what joins them.
  store::AccountStateTestAccess::write(*core_->read_model(), [&](store::ReadModel& m) {
    m.set_timeline_items(room, {message("$3", 3), message("$4", 4)});
  });
  FocusedTimeline focused;
  focused.focus_id = 2;
  focused.target_event_id = "$2";
  focused.items = {message("$1", 1), message("$2", 2), message("$3", 3)};
  services_->focused_timelines[room] = focused;

  // The opening stored above has id 2, so asking with 1 is answered as expired even though the
  // room has a focused timeline.
  auto expired = services_->focused_timeline_snapshot(room, 1);
  ASSERT_FALSE(expired) << "an earlier opening";
  EXPECT_EQ(expired.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_EQ(expired.error().text(), "focused timeline expired");
  auto snapshot = services_->focused_timeline_snapshot(room, 2);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->bridge_state, TimelineBridgeState::Bridged);
  // Three focused and two live items with $3 in common: 3 + 2 - 1 = 4.
  EXPECT_EQ(snapshot->items.size(), 4u);
  // The newest live event comes from the live list; the focused one holds nothing after $3.
  EXPECT_EQ(snapshot->latest_live_event_id, "$4");

  // Closing names the opening too, so a late close for opening 1 leaves opening 2 in place.
  services_->close_focused_timeline(room, 1);
  EXPECT_TRUE(services_->focused_timeline_snapshot(room, 2)) << "a newer opening stays";
  services_->close_focused_timeline(room, 2);
  EXPECT_FALSE(services_->focused_timelines.contains(room));
  EXPECT_FALSE(services_->focused_timeline_snapshot(room, 2));
  // A room without any items yields an empty list, not an error.
  EXPECT_TRUE(services_->focused_live_snapshot("!unknown:localhost", std::nullopt).items.empty());
}

}  // namespace
}  // namespace matrix_core::ui_services
