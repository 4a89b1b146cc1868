// A room's bound workspaces in the room list: the room's synced "tamsi.workspaces" state, bound by
// any member, shown after a flush of the list, kept through later flushes, and gone once unbound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/mapping/room_summary.hpp"
#include "mxc/client/client.hpp"
#include "mxc/types/ids.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;

class RoomWorkspacesStreamTest : public UiStreamsTest {
 protected:
  // The names of the room's workspaces as the room list holds them, and the first one's.
  std::vector<std::string> shown(const std::string& room) {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    std::vector<std::string> out;
    if (!summary) return out;
    for (const auto& w : summary->workspaces) out.push_back(w.name);
    if (summary->workspace) out.push_back("first: " + summary->workspace->name);
    return out;
  }
};

TEST_F(RoomWorkspacesStreamTest, AWorkspaceAnotherMemberBoundShowsStaysAndGoesWithTheRoomsState) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = shared_room();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary.has_value();
  }));
  EXPECT_TRUE(shown(room).empty());

  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  auto bind = [&](Value workspaces) {
    auto sending = bob->send_state_event(*mxc::RoomId::parse(room), "tamsi.workspaces",
                                         Value::object({{"workspaces", std::move(workspaces)}}));
    ASSERT_TRUE(run(std::move(sending)));
    sync();
  };
  bind(Value::array({Value::object({{"id", "w1"}, {"name", "Design repo"},
                                    {"bridge_provider", "code-bridge"}}),
                     Value::object({{"id", "w2"}, {"name", "Website"}})}));
  const std::vector<std::string> both{"Design repo", "Website", "first: Design repo"};
  EXPECT_TRUE(eventually([&] { return shown(room) == both; }));

  // A flush for a message keeps them.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "news"));
  sync();
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary && summary->latest_body == "news";
  }));
  EXPECT_EQ(shown(room), both);

  bind(Value::array({}));
  EXPECT_TRUE(eventually([&] { return shown(room).empty(); }));
}

TEST_F(RoomWorkspacesStreamTest, AHugeWorkspacesEventReachesTheListBounded) {
  matrix_core::testing::follow_room_list(*services_);
  const std::string room = shared_room();
  sync();
  ASSERT_TRUE(eventually([&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary.has_value();
  }));
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  // An over-long entry, a duplicate, then many more than the list keeps.
  base::json::Array entries{
      Value::object(
          {{"id", "long"}, {"name", std::string(mapping::room_workspace::kMaxNameBytes + 1, 'n')}}),
      Value::object({{"id", "w0"}, {"name", "first"}}),
      Value::object({{"id", "w0"}, {"name", "again"}})};
  for (std::size_t i = 1; i < 1000; ++i) {
    entries.push_back(Value::object({{"id", "w" + std::to_string(i)}, {"name", "W"}}));
  }
  auto sending = bob->send_state_event(*mxc::RoomId::parse(room), "tamsi.workspaces",
                                       Value::object({{"workspaces", Value(std::move(entries))}}));
  ASSERT_TRUE(run(std::move(sending)));
  sync();
  auto listed = [&] {
    auto summary =
        core_->read_model()->read([&](const store::ReadModel& m) { return m.get_room(room); });
    return summary ? summary->workspaces : std::vector<RoomWorkspace>{};
  };
  ASSERT_TRUE(eventually([&] { return !listed().empty(); }));
  auto kept = listed();
  ASSERT_EQ(kept.size(), mapping::room_workspace::kMaxWorkspaces);
  EXPECT_EQ(kept.front().id, "w0");
  EXPECT_EQ(kept.front().name, "first");
  EXPECT_EQ(kept.back().id, "w" + std::to_string(mapping::room_workspace::kMaxWorkspaces - 1));
}

}  // namespace
}  // namespace matrix_core::ui_services
