#pragma once
// The fixture shared by the sync loop's test files: a signed-in core whose loop runs against
// the test homeserver on a virtual clock. The members are defined in sync_loop_test.cpp.

#include <gtest/gtest.h>

#include "client/testing/core_fixture.hpp"
#include "mxc/client/client.hpp"
#include "testkit/ids.hpp"

namespace matrix_core {
namespace sync_loop_testing {

using testing::CoreFixture;
using testing::eventually;

constexpr const char* kSync = "/_matrix/client/v3/sync";

class SyncLoopTest : public CoreFixture {
 protected:
  // A room of alice's that bob is invited to.
  std::string shared_room(const std::shared_ptr<mxc::Client>& alice);
  // Alice's room with Bob and Carol, where Bob may mention the whole room and Carol may not
  // (the room-notification level stays at its default of 50).
  std::string room_of_three(const std::shared_ptr<mxc::Client>& alice);
  // Waits until the loop is parked in its back-off and answers the wait in whole seconds.
  std::optional<std::int64_t> backoff_secs(std::size_t failures);
  std::uint64_t generation();
};

}  // namespace sync_loop_testing
}  // namespace matrix_core
