// The services' room lookup: only an empty id, one without its "!" and one holding NUL are
// refused; any other id that names no room the client knows is not found. An invitation to such
// a room is accepted by a join, which the homeserver refuses.
#include <gtest/gtest.h>

#include <string>

#include "base/json/value.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/dto/room_summary.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "mxc/ui/timeline.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using streams_testing::UiStreamsTest;
using K = CoreError::Kind;

struct LookupCase {
  std::string room_id;
  K kind;
  std::string text;
};

const LookupCase kCases[] = {
    {"", K::InvalidArgument, "invalid argument: room id: leading sigil is incorrect or missing"},
    {"room:localhost", K::InvalidArgument,
     "invalid argument: room id: leading sigil is incorrect or missing"},
    {std::string("!a\0b:localhost", 14), K::InvalidArgument,
     "invalid argument: room id: identifier contains invalid characters"},
    {"!", K::RoomNotFound, ""},
    {"!\x01x:localhost", K::RoomNotFound, ""},
    {"!a:bad server", K::RoomNotFound, ""},
    {"!" + std::string(300, 'a') + ":localhost", K::RoomNotFound, ""},
    {"!unknown:localhost", K::RoomNotFound, ""},
};

TEST_F(UiStreamsTest, OnlyAnEmptyIdOneWithoutItsSigilOrOneWithNulIsRefused) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.room_id);
    auto room = services_->room(c.room_id);
    ASSERT_FALSE(room);
    EXPECT_EQ(room.error().kind(), c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(room.error().display(), c.text);
    }
  }
}

// Accepting always asks to join. The homeserver's refusal of a room it does not have makes the
// invitation unavailable; an id the client cannot send is the client's own failure.
struct AcceptCase {
  std::string room_id;
  K kind;
  std::string text;  // the whole display text; empty: not checked
  bool joins;
};

const AcceptCase kAcceptCases[] = {
    {"", K::InvalidArgument, "invalid argument: room id: leading sigil is incorrect or missing",
     false},
    {std::string("!a\0b:localhost", 14), K::InvalidArgument,
     "invalid argument: room id: identifier contains invalid characters", false},
    {"!", K::Matrix,
     "matrix error: accept invitation: invalid room id or alias: opaque identifier part is empty "
     "or not printable",
     false},
    {"!a:bad server", K::Matrix,
     "matrix error: accept invitation: invalid room id or alias: invalid server name", false},
    {"!unknown:localhost", K::RoomInvitationUnavailable, "", true},
};

TEST_F(UiStreamsTest, AnInvitationIsAcceptedByJoiningAndARefusedJoinIsUnavailable) {
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
  for (const auto& c : kAcceptCases) {
    SCOPED_TRACE(c.room_id);
    hs_->clear_requests();
    testing::LogCapture logs("off,matrix_core=info");
    auto accepted = run(rooms_people::accept_room_invitation(*core_, c.room_id));
    ASSERT_FALSE(accepted);
    EXPECT_EQ(accepted.error().kind(), c.kind) << accepted.error().display();
    if (!c.text.empty()) {
      EXPECT_EQ(accepted.error().display(), c.text);
    }
    const std::size_t joins = c.joins ? 1 : 0;
    EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/join/.*").size(), joins);
    EXPECT_EQ(
        logs.lines_with("room invitation cannot be used: no server can process the join").size(),
        joins);
  }
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

// An invitation whose join the homeserver refuses is marked unavailable, with the facade's log.
TEST_F(UiStreamsTest, AnInvitationTheHomeserverRefusesToJoinIsLoggedByTheFacade) {
  auto created = hs_->create_room("@bob:localhost", base::json::Value::object({}));
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(hs_->invite("@bob:localhost", *created, "@alice:localhost"));
  sync();
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
  hs_->fail_with_error("POST", "/_matrix/client/v3/(join|rooms)/.*", 403, "M_FORBIDDEN",
                       "no server can process the join");
  testing::LogCapture logs("off,matrix_core=info");
  auto accepted = run(rooms_people::accept_room_invitation(*core_, *created));
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().kind(), K::RoomInvitationUnavailable);
  auto lines = logs.lines_with("room invitation cannot be used: no server can process the join");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" INFO matrix_core::ui_services::room_timeline_facade: "),
            std::string::npos)
      << lines[0];
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

// A thread whose room its services' client cannot find again gets neither its first snapshot
// nor a stream; the services' own client finds it and shows the thread.
TEST_F(UiStreamsTest, AThreadWhoseRoomCannotBeFoundAgainGetsNoSnapshot) {
  const std::string room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "a thread root");
  ASSERT_TRUE(root) << root.error();
  ASSERT_FALSE(bob_thread_reply(room, *root, "in the thread").empty());
  sync();
  auto room_id = mxc::RoomId::parse(room);
  ASSERT_TRUE(room_id);
  auto built = run(mxc::ui::Timeline::build(client_, *room_id,
                                            mxc::ui::TimelineFocus::thread(*root)));
  ASSERT_TRUE(built) << built.error().full_message();

  // Another sign-in of alice that has not synced knows no room.
  auto unsynced = login("alice", "pw-a");
  ASSERT_TRUE(unsynced);
  auto elsewhere = matrix_core::testing::make_ui_services(
      rt_, matrix_core::testing::UiServicesInputs{.client = unsynced,
                                                  .read_model = core_->read_model(),
                                                  .event_sink = sink_,
                                                  .account_dir = data_ / "unsynced"});
  {
    testing::LogCapture logs("off,matrix_core=warn");
    run(elsewhere->follow_thread_timeline(*built));
    auto lines = logs.lines_with("failed to resolve room for thread timeline avatars");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(room), std::string::npos) << lines[0];
  }
  EXPECT_FALSE(core_->read_model()->has_thread_timeline(room, *root));
  matrix_core::testing::shut_down(rt_, elsewhere);

  testing::LogCapture logs("off,matrix_core=warn");
  run(services_->follow_thread_timeline(*built));
  EXPECT_TRUE(logs.lines_with("failed to resolve room for thread timeline avatars").empty());
  EXPECT_TRUE(core_->read_model()->has_thread_timeline(room, *root));
}

// Accepting a room already joined that the account still holds as a direct chat with three
// people: the join is asked for all the same, the marker goes, and the room is announced once,
// by the clean-up.
TEST_F(UiStreamsTest, ADirectChatThatBecameAGroupIsAnnouncedOnceByItsCleanUp) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto created = hs_->create_room(
      "@alice:localhost",
      base::json::Value::object({{"invite", base::json::Value::array({"@bob:localhost"})}}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  ASSERT_TRUE(hs_->invite("@bob:localhost", room, "@carol:localhost"));
  ASSERT_TRUE(hs_->join_room("@carol:localhost", room));
  ASSERT_TRUE(
      run(client_->mark_direct(*mxc::RoomId::parse(room), *mxc::UserId::parse("@bob:localhost"))));
  sync();
  RoomSummary summary;
  summary.room_id = room;
  summary.is_direct = true;
  core_->read_model()->apply_room_summaries({summary});
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
  sink_->clear();
  hs_->clear_requests();
  auto accepted = run(rooms_people::accept_room_invitation(*core_, room));
  ASSERT_TRUE(accepted) << accepted.error().display();
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/join/.*").size(), 1u);
  EXPECT_FALSE(core_->read_model()->get_room(room)->is_direct);
  EXPECT_EQ(sink_->count("rooms_updated [" + room + "]"), 1u)
      << ::testing::PrintToString(sink_->lines());
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

// The room is joined, but the account is gone by the time the clean-up would run: the acceptance
// fails with that, not with success.
TEST_F(UiStreamsTest, AnAcceptanceWithoutAnActiveAccountAfterTheJoinFails) {
  auto created = hs_->create_room("@bob:localhost", base::json::Value::object({}));
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(hs_->invite("@bob:localhost", *created, "@alice:localhost"));
  sync();
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services = services_;
  }());
  auto accepted = run(rooms_people::accept_room_invitation(*core_, *created));
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().kind(), K::NotLoggedIn) << accepted.error().display();
  EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/join/.*").size(), 1u);
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
  }());
}

}  // namespace
}  // namespace matrix_core::ui_services
