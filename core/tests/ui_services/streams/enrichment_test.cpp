// What the timeline snapshot writer adds to the mapped items, against the test homeserver:
// sender avatars as files of the media store, agent acknowledgements, replied-to messages and
// the latest-reply previews of thread roots.
#include <gtest/gtest.h>

#include <thread>

#include "base/fs/fs.hpp"
#include "base/json/value.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/read_model/read_model.hpp"
#include "matrix_core/ui_services/snapshot_hydration.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class SnapshotEnrichmentTest : public UiStreamsTest {
 protected:
  std::shared_ptr<mxc::Client> bob() {
    if (!bob_) bob_ = login("bob", "pw-b");
    return bob_;
  }
  std::size_t event_loads() const {
    return hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size();
  }
  std::string reply_to(const std::string& room, const std::string& target,
                       const std::string& body) {
    auto id = hs_->send_event(
        "@bob:localhost", room, "m.room.message",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value(body)},
                       {"m.relates_to",
                        Value::object({{"m.in_reply_to",
                                        Value::object({{"event_id", Value(target)}})}})}}));
    EXPECT_TRUE(id) << id.error();
    return id.value_or("");
  }
  std::shared_ptr<mxc::Client> bob_;
};

TEST_F(SnapshotEnrichmentTest, SenderAvatarsBecomeFilesOfTheMediaStore) {
  auto room = shared_room();
  auto uploaded = run(bob()->upload("image/png", "bob face"));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  ASSERT_TRUE(run(bob()->set_avatar_url(uploaded->content_uri)));
  sync();
  open_timeline(room);
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "with a face"));
  sync();
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "with a face");
    return m && m->sender_avatar_url && !m->sender_avatar_url->starts_with("mxc://");
  }));
  auto m = *message_with_body(room, "with a face");
  EXPECT_EQ(m.sender_display_name, "Bob");
  auto path = std::filesystem::path(*m.sender_avatar_url);
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(base::fs::read_file(path).value_or(""), "bob face");
  EXPECT_TRUE(path.string().starts_with(services_->media_store.root().string()));
}

TEST_F(SnapshotEnrichmentTest, AnAgentsEyesReactionBecomesTheAcknowledgedFlag) {
  services_->sender_trust_policy->replace(
      trust::SenderTrustPolicy{.trusted_prefixes = {"@bob:localhost"}, .server_name = "localhost"});
  auto room = shared_room();
  sync();
  open_timeline(room);
  auto own = hs_->send_text("@alice:localhost", room, "please look");
  auto theirs = hs_->send_text("@bob:localhost", room, "my own note");
  auto plain = hs_->send_text("@alice:localhost", room, "just watched");
  ASSERT_TRUE(own && theirs && plain);
  auto react = [&](const std::string& target, bool ack) {
    auto content = Value::object(
        {{"m.relates_to", Value::object({{"rel_type", Value("m.annotation")},
                                         {"event_id", Value(target)},
                                         {"key", Value("\xF0\x9F\x91\x80")}})}});
    if (ack) content.set("tamsi.agent_ack", Value::object({}));
    ASSERT_TRUE(hs_->send_event("@bob:localhost", room, "m.reaction", content));
  };
  react(*own, true);
  react(*theirs, true);
  react(*plain, false);
  sync();
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "just watched");
    return m && !m->reactions.empty() && message_with_body(room, "please look")->agent_acknowledged;
  }));
  auto acknowledged = *message_with_body(room, "please look");
  EXPECT_TRUE(acknowledged.reactions.empty()) << "the acknowledgement is no reaction";
  auto note = *message_with_body(room, "my own note");
  EXPECT_TRUE(note.reactions.empty());
  EXPECT_FALSE(note.agent_acknowledged) << "only the user's own messages carry the flag";
  auto watched = *message_with_body(room, "just watched");
  ASSERT_EQ(watched.reactions.size(), 1u) << "an eyes reaction without the ack key stays";
  EXPECT_EQ(watched.reactions[0].sender_ids, std::vector<std::string>{"@bob:localhost"});
  EXPECT_FALSE(watched.agent_acknowledged);
}

TEST_F(SnapshotEnrichmentTest, RepliesToMessagesOutsideTheSnapshotAreCompletedOnceAndCached) {
  auto room = shared_room();
  sync();
  auto original = hs_->send_text("@bob:localhost", room, "the original plan");
  ASSERT_TRUE(original);
  ASSERT_TRUE(hs_->send_event(
      "@bob:localhost", room, "m.room.message",
      Value::object({{"msgtype", Value("m.text")},
                     {"body", Value("* the final plan")},
                     {"m.new_content", Value::object({{"msgtype", Value("m.text")},
                                                      {"body", Value("the final plan")}})},
                     {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                     {"event_id", Value(*original)}})}})));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "filler"));
  reply_to(room, *original, "first answer");
  reply_to(room, *original, "second answer");
  auto bad = reply_to(room, "not-an-event-id", "odd answer");
  hs_->clear_requests();
  // Only the newest three events reach the timeline: the original stays outside it.
  sync(Value::object(
      {{"room", Value::object({{"timeline", Value::object({{"limit", Value(3)}})}})}}));
  auto timeline = open_timeline(room);
  ASSERT_TRUE(eventually([&] {
    auto m = message_with_body(room, "second answer");
    return m && m->reply_summary && m->reply_summary->sender;
  }));
  for (const char* body : {"first answer", "second answer"}) {
    auto m = *message_with_body(room, body);
    ASSERT_TRUE(m.reply_summary) << body;
    EXPECT_EQ(m.reply_summary->event_id, *original);
    EXPECT_EQ(m.reply_summary->sender, "@bob:localhost");
    EXPECT_EQ(m.reply_summary->sender_display_name, "Bob");
    EXPECT_EQ(m.reply_summary->body, "the final plan") << "the edit is applied";
  }
  auto odd = *message_with_body(room, "odd answer");
  ASSERT_TRUE(odd.reply_summary);
  EXPECT_FALSE(odd.reply_summary->sender) << "an invalid target stays unresolved";
  EXPECT_EQ(event_loads(), 1u) << "two replies to one message cost one load";

  // Counted before the refresh: its snapshot may be written before the call returns.
  const auto lines = sink_->count("timeline_updated " + room);
  services_->refresh_timeline_snapshot(TimelineKey::main(room));
  ASSERT_TRUE(eventually([&] { return sink_->count("timeline_updated " + room) > lines; }));
  EXPECT_EQ(event_loads(), 1u) << "the next snapshot takes the summary from the cache";
  (void)bad;
}

TEST_F(SnapshotEnrichmentTest, ARepliedToMessageInsideTheMainSnapshotIsNotLoaded) {
  auto room = shared_room();
  sync();
  auto original = hs_->send_text("@bob:localhost", room, "right here");
  ASSERT_TRUE(original);
  reply_to(room, *original, "answer below");
  sync();
  hs_->clear_requests();
  open_timeline(room);
  ASSERT_TRUE(eventually([&] { return message_with_body(room, "answer below").has_value(); }));
  auto m = *message_with_body(room, "answer below");
  ASSERT_TRUE(m.reply_summary);
  EXPECT_EQ(m.reply_summary->event_id, *original);
  EXPECT_EQ(event_loads(), 0u);
}

TEST_F(SnapshotEnrichmentTest, TheRoomListStoresRoomPicturesAsFilesOfTheMediaStore) {
  auto uploaded = run(bob()->upload("image/png", "room picture"));
  ASSERT_TRUE(uploaded) << uploaded.error().full_message();
  auto room = hs_->create_room(
      "@bob:localhost",
      Value::object({{"name", Value("Pictured")},
                     {"initial_state",
                      Value::array({Value::object(
                          {{"type", Value("m.room.avatar")},
                           {"state_key", Value("")},
                           {"content", Value::object({{"url", Value(uploaded->content_uri)}})}})})}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));
  ASSERT_TRUE(hs_->join_room("@alice:localhost", *room));
  services_->spawn_room_list_stream();
  sync();
  auto avatar = [&]() -> std::optional<std::string> {
    auto summary = core_->read_model()->with(
        [&](const store::ReadModel& m) { return m.get_room(*room); });
    return summary ? summary->avatar_url : std::nullopt;
  };
  ASSERT_TRUE(eventually([&] {
    auto a = avatar();
    return a && std::filesystem::path(*a).is_absolute();
  })) << avatar().value_or("none");
  EXPECT_EQ(base::fs::read_file(*avatar()).value_or(""), "room picture");
  EXPECT_TRUE(sink_->wait_for("rooms_updated [" + *room + "]", 2))
      << "the front end hears of the picture";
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
  core_->read_model()->with([&](store::ReadModel& m) {
    m.set_timeline_items(room, {timeline_item::Message{message}, timeline_item::Message{plain}});
  });
  ThreadPreviewBackfillContext context{.supervisor = services_->task_supervisor,
                                       .read_model = services_->read_model,
                                       .event_sink = services_->event_sink,
                                       .client = client_,
                                       .resolver = services_->sender_profiles,
                                       .in_flight = services_->thread_preview_backfills,
                                       .policy = {}};
  hs_->delay("GET", "/_matrix/client/v1/rooms/.*/relations/.*", std::chrono::milliseconds(300));
  auto first = spawn_main_thread_preview_backfills(context, room, {*root, "$plain"});
  EXPECT_EQ(first, std::vector<std::string>{*root}) << "a message without a thread summary goes";
  EXPECT_TRUE(spawn_main_thread_preview_backfills(context, room, {*root}).empty())
      << "a back-fill in flight is not started twice";
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  auto summary = core_->read_model()->with([&](const store::ReadModel& m) {
    return m.get_main_timeline_thread_summary(room, *root);
  });
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->latest_body, "latest reply");
  EXPECT_EQ(summary->latest_sender, "@bob:localhost");
  EXPECT_EQ(summary->latest_sender_display_name, "Bob");
  ASSERT_TRUE(eventually([&] {
    return services_->thread_preview_backfills->with([](const auto& s) { return s.empty(); });
  }));
  EXPECT_TRUE(spawn_main_thread_preview_backfills(context, room, {*root}).empty())
      << "back-filled at this reply count";
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/relations/.*").size(), 1u);
}

}  // namespace
}  // namespace matrix_core::ui_services

namespace matrix_core::ui_services {
namespace {

TEST_F(UiStreamsTest, AFocusedSnapshotJoinsTheLiveTimelineAndExpiresWithItsOpening) {
  const std::string room = "!focus:localhost";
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
  core_->read_model()->with([&](store::ReadModel& m) {
    m.set_timeline_items(room, {message("$3", 3), message("$4", 4)});
  });
  FocusedTimeline focused;
  focused.focus_id = 2;
  focused.target_event_id = "$2";
  focused.items = {message("$1", 1), message("$2", 2), message("$3", 3)};
  services_->focused_timelines[room] = focused;

  auto expired = services_->focused_timeline_snapshot(room, 1);
  ASSERT_FALSE(expired) << "an earlier opening";
  EXPECT_EQ(expired.error().kind(), CoreError::Kind::InvalidArgument);
  EXPECT_EQ(expired.error().text(), "focused timeline expired");
  auto snapshot = services_->focused_timeline_snapshot(room, 2);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->bridge_state, TimelineBridgeState::Bridged);
  EXPECT_EQ(snapshot->items.size(), 4u);
  EXPECT_EQ(snapshot->latest_live_event_id, "$4");

  services_->close_focused_timeline(room, 1);
  EXPECT_TRUE(services_->focused_timeline_snapshot(room, 2)) << "a newer opening stays";
  services_->close_focused_timeline(room, 2);
  EXPECT_FALSE(services_->focused_timelines.contains(room));
  EXPECT_FALSE(services_->focused_timeline_snapshot(room, 2));
  EXPECT_TRUE(services_->focused_live_snapshot("!unknown:localhost", std::nullopt).items.empty());
}

}  // namespace
}  // namespace matrix_core::ui_services
