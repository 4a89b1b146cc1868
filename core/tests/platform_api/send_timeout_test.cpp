// A custom request to the homeserver that runs out of time is told apart from one whose
// connection drops, so that a file transfer can report its time-out as such.
#include "matrix_core/authed_request/authed_request.hpp"
#include "platform_api/platform_fixture.hpp"

namespace matrix_core::testing {
namespace {

using SendTimeout = PlatformFixture;

TEST_F(SendTimeout, ATimedOutSendIsMarkedAndADroppedOneIsNot) {
  auto send = [&](testkit::Fault::Kind kind) {
    testkit::Fault fault;
    fault.kind = kind;
    fault.hold = std::chrono::milliseconds(3000);
    hs_->fail("GET", "/bridge/workspaces/w1/files/content", fault);
    auto request = AuthedCustomRequest::create("GET", {"bridge", "workspaces", "w1", "files", "content"});
    EXPECT_TRUE(request);
    return run(send_with_reauth(client_, std::move(*request), 1 << 20, std::chrono::milliseconds(300)));
  };
  auto late = send(testkit::Fault::Kind::Delay);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, AuthedSendError::Kind::Unreachable);
  EXPECT_TRUE(late.error().timed_out) << late.error().cause;
  auto dropped = send(testkit::Fault::Kind::Drop);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, AuthedSendError::Kind::Unreachable);
  EXPECT_FALSE(dropped.error().timed_out) << dropped.error().cause;
}

}  // namespace
}  // namespace matrix_core::testing
