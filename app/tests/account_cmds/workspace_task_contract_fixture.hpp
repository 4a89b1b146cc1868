// The application against the test homeserver's bridge, agent and workspace host services and
// the work platform double, with one platform workspace ("ws1") holding a task, its comment and
// a conversation, and two bridge tasks: the ground of the workspace task and workspace commands'
// typed contract tests.
#pragma once

#include "platform_commands_fixture.hpp"

namespace app::testing {

// The platform task's id.
inline constexpr const char* kWorkspaceTaskUuid = "00000000-0000-4000-8000-000000000001";

class WorkspaceTaskTypedContractTest : public PlatformCommandsTest {
 protected:
  void SetUp() override;
};

}  // namespace app::testing
