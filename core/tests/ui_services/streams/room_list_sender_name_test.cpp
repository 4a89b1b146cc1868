// The room list's preview names the sender of a room's latest message as the timeline does: by
// the display name of their member event, for a message in the room or a reply in a thread, with
// no timeline of the room open; and it shows the new name once the sender is renamed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

// Gives the homeserver a second local user, lets it speak in a room shared with Alice and Bob, and
// reads the room's preview back from the core's read model. Each test follows the room list first,
// then acts on the homeserver, and calls sync() to bring the result to Alice's client. The list is
// updated some time after a sync, so expectations poll with eventually().
class RoomListSenderNameTest : public UiStreamsTest {
 protected:
  void SetUp() override {
    UiStreamsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(hs_->register_user("_agent_helper", "pw-h", "Helper"));
  }

  // "<sender> | <name> | <body>" of the room's preview, for a readable failure.
  std::string preview(const std::string& room) {
    auto s = core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    if (!s) return "<no room>";
    return s->latest_sender.value_or("<none>") + " | " +
           s->latest_sender_display_name.value_or("<none>") + " | " +
           s->latest_body.value_or("<none>");
  }

  // The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value and
  // do not compile in a function that returns a string.
  std::string agent_room() {
    std::string room = shared_room();
    EXPECT_TRUE(hs_->invite("@bob:localhost", room, "@_agent_helper:localhost"));
    EXPECT_TRUE(hs_->join_room("@_agent_helper:localhost", room));
    return room;
  }

  void agent_says(const std::string& room, const std::string& body,
                  const std::optional<std::string>& thread_root) {
    // With a thread root the message becomes a thread reply through its m.thread relation; with
    // nullopt it stays a plain room message.
    Value content = Value::object({{"msgtype", Value("m.text")}, {"body", Value(body)}});
    if (thread_root) {
      content.set("m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                 {"event_id", Value(*thread_root)}}));
    }
    auto sent = hs_->send_event("@_agent_helper:localhost", room, "m.room.message", content);
    ASSERT_TRUE(sent) << sent.error();
  }
};

TEST_F(RoomListSenderNameTest, TheLatestSenderIsNamedByTheirMemberEvent) {
  matrix_core::testing::follow_room_list(*services_);
  struct Case {
    const char* name;
    bool in_thread;
  };
  for (const Case& c : {Case{"a message in the room", false}, Case{"a reply in a thread", true}}) {
    SCOPED_TRACE(c.name);
    // A new room for each case, so the first case's preview cannot satisfy the second.
    const std::string room = agent_room();
    auto root = hs_->send_text("@alice:localhost", room, "ship it?");
    ASSERT_TRUE(root);
    sync();
    agent_says(room, "Done: ship.", c.in_thread ? std::optional<std::string>(*root) : std::nullopt);
    sync();
    EXPECT_TRUE(eventually([&] {
      return preview(room) == "@_agent_helper:localhost | Helper | Done: ship.";
    })) << preview(room);
  }
}

TEST_F(RoomListSenderNameTest, ARenamedSenderIsShownByTheNewName) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = agent_room();
  auto root = hs_->send_text("@alice:localhost", room, "ship it?");
  ASSERT_TRUE(root);
  agent_says(room, "Done: ship.", *root);
  sync();
  ASSERT_TRUE(eventually([&] {
    return preview(room) == "@_agent_helper:localhost | Helper | Done: ship.";
  })) << preview(room);

  // The agent renames itself through its own client. It sends no further message, so the sender
  // and body must stay while the name alone changes.
  auto agent = login("_agent_helper", "pw-h");
  ASSERT_TRUE(agent);
  auto renamed = run(agent->set_display_name(std::string("Release Helper")));
  ASSERT_TRUE(renamed) << renamed.error().full_message();
  sync();
  EXPECT_TRUE(eventually([&] {
    return preview(room) == "@_agent_helper:localhost | Release Helper | Done: ship.";
  })) << preview(room);
}

}  // namespace
}  // namespace matrix_core::ui_services
