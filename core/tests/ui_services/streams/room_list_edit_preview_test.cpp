// The room list's preview of a room whose latest message is edited: the edit arrives by sync and
// the preview shows the newest text of the message; an edit by someone other than the message's
// sender, or of an older message, leaves the preview as it is.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class RoomListEditPreviewTest : public UiStreamsTest {
 protected:
  void SetUp() override {
    UiStreamsTest::SetUp();
    ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  }

  std::string latest_body(const std::string& room) {
    auto s = core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return s && s->latest_body ? *s->latest_body : std::string("<no preview>");
  }

  std::string edit(const std::string& user, const std::string& room, const std::string& event_id,
                   const std::string& body) {
    Value text = Value::object({{"msgtype", Value("m.text")}, {"body", Value(body)}});
    auto sent = hs_->send_event(
        user, room, "m.room.message",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value("* " + body)},
                       {"m.new_content", text},
                       {"m.relates_to", Value::object({{"rel_type", Value("m.replace")},
                                                       {"event_id", Value(event_id)}})}}));
    EXPECT_TRUE(sent) << sent.error();
    return sent.value_or("");
  }
};

TEST_F(RoomListEditPreviewTest, TheLatestMessageShowsItsNewestEditOnlyFromItsSender) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = shared_room();
  ASSERT_TRUE(hs_->invite("@bob:localhost", room, "@carol:localhost"));
  ASSERT_TRUE(hs_->join_room("@carol:localhost", room));
  auto older = hs_->send_text("@bob:localhost", room, "older words");
  auto latest = hs_->send_text("@bob:localhost", room, "meet at 3");
  ASSERT_TRUE(older && latest);
  sync();
  ASSERT_TRUE(eventually([&] { return latest_body(room) == "meet at 3"; })) << latest_body(room);

  edit("@bob:localhost", room, *latest, "meet at 4");
  sync();
  EXPECT_TRUE(eventually([&] { return latest_body(room) == "meet at 4"; })) << latest_body(room);

  // Only the sender's own edits count, and an edit of an older message changes nothing shown.
  edit("@bob:localhost", room, *older, "older words, edited");
  edit("@bob:localhost", room, *latest, "meet at 5");
  edit("@carol:localhost", room, *latest, "carol rewrote it");
  sync();
  EXPECT_TRUE(eventually([&] { return latest_body(room) == "meet at 5"; })) << latest_body(room);
}

}  // namespace
}  // namespace matrix_core::ui_services
