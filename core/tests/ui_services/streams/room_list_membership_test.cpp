// The rooms the room list stream hands to the read model: the ones the user is in or invited to,
// never one the user has left.
#include <gtest/gtest.h>

#include <string>

#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using streams_testing::UiStreamsTest;
using testing::eventually;

TEST_F(UiStreamsTest, ARoomTheUserLeftNeverReachesTheReadModel) {
  const std::string left = shared_room();
  const std::string kept = shared_room();
  sync();
  ASSERT_TRUE(run(client_->leave_room(*mxc::RoomId::parse(left))));
  sync();
  services_->spawn_room_list_stream(services_->agent_turn_persistence.account_dir());
  auto listed = [&](const std::string& room) {
    return core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_room(room).has_value(); });
  };
  ASSERT_TRUE(eventually([&] { return listed(kept); }));
  // A message in the left room after the leave changes nothing for the list either.
  ASSERT_TRUE(hs_->send_text("@bob:localhost", left, "still here?"));
  auto hello = hs_->send_text("@bob:localhost", kept, "hello");
  ASSERT_TRUE(hello);
  sync();
  ASSERT_TRUE(eventually([&] {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      auto summary = m.get_room(kept);
      return summary && summary->latest_event_id == *hello;
    });
  })) << "the list was flushed after the sync";
  EXPECT_FALSE(listed(left));
}

}  // namespace
}  // namespace matrix_core::ui_services
