// Opening a room's main timeline against the test homeserver: a second opening of a timeline
// that is open already finds it and starts nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/timeline.hpp"
#include "streams_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using streams_testing::UiStreamsTest;
using testing::eventually;
namespace fx = matrix_core::testing;

TEST_F(UiStreamsTest, OpeningAnOpenMainTimelineAgainStartsNothing) {
  auto room = shared_room();
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "hello"));
  sync();
  const std::size_t before = fx::task_supervisor(*services_).live_tasks();
  auto opened = run(services_->spawn_timeline_stream(room));
  ASSERT_TRUE(opened) << opened.error().display();
  auto first = fx::room_timeline(*services_, room);
  ASSERT_TRUE(first);
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  // The first opening starts the timeline's stream and the room's thread list stream; short
  // tasks (a snapshot's hydration) come and go beside them, so the counts are awaited rather
  // than read once.
  ASSERT_TRUE(eventually([&] {
    return fx::task_supervisor(*services_).live_tasks() == before + 2;
  })) << fx::task_supervisor(*services_).live_tasks();

  auto again = run(services_->spawn_timeline_stream(room));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(fx::room_timeline(*services_, room), first)
      << "the open timeline is kept, not built again";
  EXPECT_TRUE(eventually([&] {
    return fx::task_supervisor(*services_).live_tasks() == before + 2;
  })) << fx::task_supervisor(*services_).live_tasks();
}

}  // namespace
}  // namespace matrix_core::ui_services
