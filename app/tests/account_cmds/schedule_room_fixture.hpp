#pragma once
// The room schedule commands in the real application: alice signed in with a room of her own,
// the schedule service of the test homeserver behind the configured bridge, and its schedule
// bot registered.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "account_cmds_fixture.hpp"
#include "testkit/homeserver/schedule_service.hpp"

namespace app::testing {

class ScheduleRoomTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    // The provider comes from the bridges list here.
    homeserver_options_.app_config = R"({"bridges":[{"id":"bridge-y","name":"Bridge Y"}]})";
    AccountCommandsTest::SetUp();
    auto room = hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room);
    room_ = *room;
    ASSERT_TRUE(hs_->register_user("schedulebot", "pw-bot"));
  }
  void TearDown() override {
    if (hs_) service().release_held();
    AccountCommandsTest::TearDown();
  }
  testkit::ScheduleService& service() { return hs_->schedule_service(); }
  // A command's arguments: its request under the id, in the room, with `rest` appended.
  std::string request(std::string_view id, std::string_view rest = "") {
    return R"({"request":{"requestId":")" + std::string(id) + R"(","roomId":")" + room_ + "\"" +
           std::string(rest) + "}}";
  }
  std::string room_;
};

}  // namespace app::testing
