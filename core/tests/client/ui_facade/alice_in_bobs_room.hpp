// Alice signed in with her UI services, joined to a room bob made and named "Plans": the setting
// of the read-side cases of the chat facade.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::testing {

// Logs alice in, builds her services on that client, and then has bob make the room and invite her
// before she joins. SetUp runs no sync of its own and does not put the services into the core's
// client state, so a test that needs either does it itself. TearDown shuts the services down while
// the runtime is still there, then lets the client go, and leaves the base fixture for last.
class AliceInBobsRoom : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so it is checked here before
    // the login.
    if (HasFatalFailure()) return;
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    services_ = make_ui_services(rt_, {.client = client_,
                                       .read_model = core_->read_model(),
                                       .event_sink = sink_,
                                       .account_dir = data_ / "account"});
    auto room = hs_->create_room("@bob:localhost",
                                 base::json::Value::object({{"name", base::json::Value("Plans")}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
  }

  void TearDown() override {
    shut_down(rt_, services_);
    client_.reset();
    CoreFixture::TearDown();
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  std::string room_;
};

}  // namespace matrix_core::testing
