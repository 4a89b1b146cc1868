// A workspace's group chat that another member made, met by alice's Collaborate while her own
// client is still catching up with it: the invitation accepted on its own, the room's state not
// yet brought by a sync.

#include <chrono>
#include <memory>
#include <string>

#include "account_cmds_fixture.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/client/room_rules/room_rules.hpp"
#include "synced_rooms.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {
namespace {

using base::json::Value;

std::string room_of(const shell::FakeCall& c) {
  auto v = base::json::read<Value>(c.json());
  return c.ok() && v && v->as_string() ? v->as_string()->str() : std::string();
}

class WorkspaceGroupAcceptTest : public AccountCommandsTest {};

// Bob makes the workspace's group and invites alice, whose client accepts the invitation from a
// colleague on its own; the sync that would bring the room's state to her device waits. Her
// Collaborate then finds bob's room by the binding the homeserver holds, under either policy
// that looks under the alias: nothing is made and the alias stays bob's.
TEST_F(WorkspaceGroupAcceptTest, AGroupAcceptedBeforeItsStateArrivedIsReused) {
  struct Case {
    const char* policy;
    const char* workspace;
  };
  const Case cases[] = {{"reuse", "w1"}, {"reclaim", "w2"}};
  with_app([&](shell::FakeApp& app) {
    const std::string sync = "/_matrix/client/v3/sync";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.policy);
      auto first = std::make_shared<testkit::StopSignal>();
      auto later = std::make_shared<testkit::StopSignal>();
      struct Release {
        std::shared_ptr<testkit::StopSignal> signal;
        ~Release() { signal->raise(); }
      } first_released{first}, later_released{later};
      // A sync held before bob's room exists, so that the invitation is what it answers with.
      hs_->fail("GET", sync, testkit::Fault::hold_until(first), 1000);
      hs_->clear_requests();
      ASSERT_TRUE(http("PUT", "/_matrix/client/v3/user/@alice:localhost/account_data/test.wake",
                       Value::object({{"n", c.workspace}}).to_string()));
      ASSERT_TRUE(hs_->wait_for_requests("GET", sync, 1, std::chrono::seconds(30)));

      matrix_core::RoomWorkspace w;
      w.id = c.workspace;
      w.bridge_provider = "acme";
      Value binding =
          Value::object({{"id", c.workspace}, {"name", "Docs"}, {"bridgeProvider", "acme"}});
      Value state =
          Value::object({{"type", "tamsi.workspaces"},
                         {"state_key", ""},
                         {"content", Value::object({{"workspaces", Value::array({binding})}})}});
      auto room = hs_->create_room(
          "@bob:localhost",
          Value::object({{"preset", "private_chat"},
                         {"name", "Docs"},
                         {"room_alias_name", matrix_core::workspace_group_alias_localpart(w)},
                         {"initial_state", Value::array({state})}}));
      ASSERT_TRUE(room) << room.error();
      ASSERT_TRUE(hs_->invite("@bob:localhost", *room, "@alice:localhost"));

      // The syncs after the one that brings the invitation wait.
      hs_->fail("GET", sync, testkit::Fault::hold_until(later), 1000);
      first->raise();
      ASSERT_TRUE(pump_until(app, [&] { return client_room_is_joined(app, *room); }));
      EXPECT_EQ(stored_state_content(app, *room, "tamsi.workspaces"), "null");

      auto joined =
          call(app, "matrix_create_group_room",
               Value::object({{"request", Value::object({{"name", "Docs"},
                                                         {"invitees", Value::array({})},
                                                         {"encrypted", false},
                                                         {"workspace", binding},
                                                         {"workspaceAliasPolicy", c.policy}})}})
                   .to_string());
      later->raise();
      hs_->clear_faults();
      ASSERT_TRUE(joined.ok()) << joined.json();
      EXPECT_EQ(room_of(joined), *room);
      EXPECT_EQ(hs_->requests_to("POST", "/_matrix/client/v3/createRoom").size(), 0u);
      EXPECT_EQ(hs_->requests_to("DELETE", "/_matrix/client/v3/directory/room/.*").size(), 0u);
    }
  });
}

}  // namespace
}  // namespace app::testing
