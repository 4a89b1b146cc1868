// A room renamed here against the room list stream: the new name stays through flushes of the
// list that run before the rename is synced, and a later rename by another member wins.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/accounts/room_profile.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class RoomNameStreamTest : public UiStreamsTest {
 protected:
  std::optional<std::string> shown_name(const std::string& room) {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary ? summary->name : std::nullopt;
  }

  // Alice's client as the account's commands find it: the core's active client.
  ActiveClient activate() {
    std::uint64_t generation = run([&]() -> base::Task<std::uint64_t> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      co_return ++inner->sync_generation;
    }());
    return ActiveClient{.client = client_,
                        .data_dir = data_ / "account",
                        .account_id = std::nullopt,
                        .generation = generation};
  }
};

TEST_F(RoomNameStreamTest, ANameSetHereStandsThroughAFlushBeforeItsSyncAndALaterRenameWins) {
  matrix_core::testing::follow_room_list(*services_);
  auto created = hs_->create_room(
      "@alice:localhost",
      Value::object({{"name", "Old"},
                     {"invite", Value::array({"@bob:localhost"})},
                     {"power_level_content_override",
                      Value::object({{"users", Value::object({{"@alice:localhost", 100},
                                                              {"@bob:localhost", 100}})}})}}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  const std::string other = shared_room();
  sync();
  ASSERT_TRUE(eventually([&] { return shown_name(room) == "Old" && shown_name(other); }));

  auto renaming = accounts::set_room_name(*core_, activate(), room, "  Team room  ");
  auto renamed = run(std::move(renaming));
  ASSERT_TRUE(renamed) << renamed.error().display();
  EXPECT_EQ(shown_name(room), "Team room") << "shown at once";

  // A flush of the list while the rename is not synced yet: only the other room has news.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", other, "news"));
  sync(Value::object({{"room", Value::object({{"rooms", Value::array({other})}})}}));
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(other); });
    return summary && summary->latest_body == "news";
  }));
  EXPECT_EQ(shown_name(room), "Team room") << "the synced state does not know the rename yet";

  // Bob renames the room after; the sync brings his name, which wins.
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  auto sending = bob->send_state_event(*mxc::RoomId::parse(room), "m.room.name",
                                       Value::object({{"name", "Bob's room"}}));
  ASSERT_TRUE(run(std::move(sending)));
  sync();
  EXPECT_TRUE(eventually([&] { return shown_name(room) == "Bob's room"; }))
      << shown_name(room).value_or("<none>");
}

// The name is listed as it was given, trimmed, also one the room list would not take from the
// synced state (a room's fallback name).
TEST_F(RoomNameStreamTest, ANameSetHereIsListedTrimmedAsGiven) {
  matrix_core::testing::follow_room_list(*services_);
  auto created = hs_->create_room("@alice:localhost", Value::object({{"name", "Old"}}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  sync();
  ASSERT_TRUE(eventually([&] { return shown_name(room) == "Old"; }));
  auto renaming = accounts::set_room_name(*core_, activate(), room, "  Empty Room \n");
  auto renamed = run(std::move(renaming));
  ASSERT_TRUE(renamed) << renamed.error().display();
  EXPECT_EQ(shown_name(room), "Empty Room");
}

}  // namespace
}  // namespace matrix_core::ui_services
