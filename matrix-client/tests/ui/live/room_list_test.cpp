// The room list service over the test homeserver: rooms by recency, invites included, left rooms
// only on request, paging, a filter, and subscribers that stay equal to entries().
#include "mxc/ui/room_list.hpp"

#include <chrono>
#include <thread>

#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "two_users.hpp"

namespace mxc::ui {
namespace {

using base::json::Value;

class RoomListTest : public fixtures::TwoUsersInARoom {
 protected:
  std::string create(const std::shared_ptr<Client>& c, const std::string& name) {
    auto id = run(c->create_room(Value::object({{"name", name}})));
    EXPECT_TRUE(id) << id.error().full_message();
    return id ? *id : "";
  }
  static std::vector<std::string> names(const std::vector<RoomListEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e->display_name.text);
    return out;
  }
};

TEST_F(RoomListTest, RoomsComeNewestFirstAndMoveUpWithNewEvents) {
  auto list = RoomListService::create(alice_);
  auto sub = list->subscribe();
  EXPECT_EQ(names(list->entries()), std::vector<std::string>{"Plans"});
  std::string a = create(alice_, "A");
  // A millisecond apart at least: rooms of the same millisecond come by name, and B must be the
  // newer one.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string b = create(alice_, "B");
  std::string invite = create(bob_, "From Bob");
  ASSERT_TRUE(
      run(bob_->invite_user(testkit::room_id(invite), testkit::user_id(*alice_->user_id()))));
  sync(alice_);
  EXPECT_TRUE(list->synced());
  EXPECT_EQ(names(list->entries()), (std::vector<std::string>{"From Bob", "B", "A", "Plans"}));
  EXPECT_EQ(list->entries().front()->state, RoomState::Invited);

  // An invite carries no time of its own and stays on top.
  send_text(bob_, "news");  // into Plans
  sync(alice_);
  EXPECT_EQ(names(list->entries()), (std::vector<std::string>{"From Bob", "Plans", "B", "A"}));

  ASSERT_TRUE(run(alice_->leave_room(testkit::room_id(a))));
  sync(alice_);
  EXPECT_EQ(names(list->entries()), (std::vector<std::string>{"From Bob", "Plans", "B"}));
  list->set_filter(all_rooms);
  EXPECT_EQ(list->entries().size(), 4u);
  list->set_filter([](const RoomInfo& r) { return r.state == RoomState::Invited; });
  EXPECT_EQ(names(list->entries()), std::vector<std::string>{"From Bob"});

  drain(sub);
  expect_same(sub.initial, list->entries());
}

// The client's own m.direct write changes its room at once; the sync that brings the write back
// then changes no room of its own, and the list takes the room as it is.
TEST_F(RoomListTest, ARoomMarkedDirectHereIsListedAsDirectOnceTheWriteIsSynced) {
  auto list = RoomListService::create(alice_);
  sync(alice_);
  ASSERT_FALSE(list->entries().front()->is_direct());
  ASSERT_TRUE(run(alice_->mark_direct(testkit::room_id(room_),
                                      testkit::user_id(*bob_->user_id()))));
  EXPECT_FALSE(list->entries().front()->is_direct()) << "the list follows the sync";
  sync(alice_);
  ASSERT_EQ(list->entries().size(), 1u);
  EXPECT_EQ(list->entries().front()->direct_targets, std::vector<std::string>{*bob_->user_id()});
}

TEST_F(RoomListTest, OnlyThePagesAskedForAreShown) {
  // A millisecond apart at least: rooms of the same millisecond would come by name.
  for (int i = 0; i < 4; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    create(alice_, "R" + std::to_string(i));
  }
  sync(alice_);
  auto list = RoomListService::create(alice_, 2);
  auto sub = list->subscribe();
  EXPECT_EQ(list->entries().size(), 2u);
  EXPECT_EQ(list->total(), 5u);
  EXPECT_EQ(names(list->entries()), (std::vector<std::string>{"R3", "R2"}));
  list->add_one_page();
  EXPECT_EQ(list->entries().size(), 4u);
  list->add_one_page();
  EXPECT_EQ(list->entries().size(), 5u);
  list->reset_to_one_page();
  EXPECT_EQ(list->entries().size(), 2u);
  drain(sub);
  expect_same(sub.initial, list->entries());
}

}  // namespace
}  // namespace mxc::ui
