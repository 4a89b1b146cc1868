// A member event that a moderator redacts stays in the room's timeline as the change it was, told
// with the member's user id (the redaction took the name it gave), whether the redaction comes
// while the event is shown or before the event ever reached the client.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class MemberRedactionStreamTest : public UiStreamsTest {
 protected:
  // The member row of the event in the room's main timeline snapshot.
  std::optional<TimelineStateEvent> member_row(const std::string& room,
                                               const std::string& event_id) {
    auto snapshot = core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_timeline_snapshot(room, std::nullopt); });
    for (const auto& item : snapshot.items) {
      const auto* state = std::get_if<timeline_item::StateEvent>(&item);
      if (state && state->event.kind == TimelineStateKind::Member &&
          state->event.event_id == event_id) {
        return state->event;
      }
    }
    return std::nullopt;
  }

  // The user's own client joins the room (invited by bob); the join's event id.
  std::string join_as(const std::string& name, const std::string& room) {
    const std::string user = "@" + name + ":localhost";
    EXPECT_TRUE(hs_->invite("@bob:localhost", room, user));
    auto client = login(name, "pw-" + name);
    EXPECT_TRUE(client);
    if (!client) return "";
    EXPECT_TRUE(run(client->join_room(room)));
    auto synced = run(client->sync_once({}));
    EXPECT_TRUE(synced) << synced.error().full_message();
    if (!synced) return "";
    auto joined = synced->response.rooms.join.find(room);
    if (joined == synced->response.rooms.join.end()) return "";
    for (const auto& e : joined->second.timeline.events) {
      if (e.type() == "m.room.member" && e.state_key() == user &&
          e.content_str("membership") == "join") {
        return std::string(e.event_id().value_or(""));
      }
    }
    return "";
  }

  void bob_redacts(const std::string& room, const std::string& event_id) {
    if (!bob_) bob_ = login("bob", "pw-b");
    ASSERT_TRUE(bob_);
    auto redacted = run(bob_->redact(*mxc::RoomId::parse(room), *mxc::EventId::parse(event_id)));
    ASSERT_TRUE(redacted) << redacted.error().full_message();
  }

  std::shared_ptr<mxc::Client> bob_;
};

TEST_F(MemberRedactionStreamTest, ARedactedJoinStaysAsTheUsersJoinWithoutTheNameItGave) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-carol", "Carol"));
  ASSERT_TRUE(hs_->register_user("dave", "pw-dave", "Dave"));
  const std::string room = shared_room();
  sync();
  ASSERT_TRUE(open_timeline(room));

  // Carol's join is shown with her name, then redacted while it is shown.
  const std::string carol_join = join_as("carol", room);
  ASSERT_FALSE(carol_join.empty());
  sync();
  ASSERT_TRUE(eventually([&] {
    auto row = member_row(room, carol_join);
    return row && row->body == "Carol joined the room";
  }));
  bob_redacts(room, carol_join);
  // Dave's join is redacted before alice's client hears of it: it comes pruned.
  const std::string dave_join = join_as("dave", room);
  ASSERT_FALSE(dave_join.empty());
  bob_redacts(room, dave_join);
  sync();

  struct Case {
    std::string user, event_id;
  };
  for (const Case& c : {Case{"@carol:localhost", carol_join}, Case{"@dave:localhost", dave_join}}) {
    SCOPED_TRACE(c.user);
    ASSERT_TRUE(eventually([&] {
      auto row = member_row(room, c.event_id);
      return row && row->body == c.user + " joined the room";
    }));
    auto row = member_row(room, c.event_id);
    EXPECT_EQ(row->event_type, "m.room.member");
    EXPECT_EQ(row->target, c.user);
    EXPECT_EQ(row->change, TimelineStateChange::Joined);
    EXPECT_EQ(row->state_key, c.user);
    EXPECT_EQ(row->target_display_name, std::nullopt);
  }
}

}  // namespace
}  // namespace matrix_core::ui_services
