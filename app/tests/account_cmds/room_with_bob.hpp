#pragma once
// The account commands in a room alice made and bob joined, with bob reading the room from the
// homeserver on a device of his own.

#include <httplib.h>

#include <string>
#include <vector>

#include "account_cmds_fixture.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace app::testing {

class RoomWithBobTest : public AccountCommandsTest {
 protected:
  void SetUp() override {
    AccountCommandsTest::SetUp();
    if (HasFatalFailure()) return;
    auto room =
        hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Plans"}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@alice:localhost", room_, "@bob:localhost"));
    ASSERT_TRUE(hs_->join_room("@bob:localhost", room_));
    auto bob = hs_->login("@bob:localhost", "bob's reader");
    ASSERT_TRUE(bob) << bob.error();
    bob_token_ = bob->access_token;
  }

  // The room's events as bob reads them from the homeserver, oldest first.
  std::vector<base::json::Value> bobs_view() {
    httplib::Client http(hs_->base_url());
    auto answer = http.Get("/_matrix/client/v3/rooms/" + room_ + "/messages?dir=b&limit=100",
                           {{"Authorization", "Bearer " + bob_token_}});
    std::vector<base::json::Value> out;
    if (!answer || answer->status != 200) return out;
    auto body = base::json::parse(answer->body);
    const base::json::Value* chunk = body ? body->find("chunk") : nullptr;
    if (!chunk || !chunk->as_array()) return out;
    for (auto it = chunk->as_array()->rbegin(); it != chunk->as_array()->rend(); ++it) {
      out.push_back(*it);
    }
    return out;
  }

  std::string room_, bob_token_;
};

}  // namespace app::testing
