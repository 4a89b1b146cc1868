// Personal meeting invitations against the test homeserver: alice invites bob, with whom she
// shares no room. The message goes to their direct chat once bob has joined it, waiting on the
// core's virtual clock; an invitee who never joins gets no message.

#include "matrix_core/client/meeting_invitation_facade/personal_invitations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/sqlite/database.hpp"
#include "base/runtime/spawn.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/recording_sink.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/api/events.hpp"
#include "mxc/base/room_info.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/store/state_store.hpp"
#include "mxc/types/event.hpp"
#include "mxc/types/ids.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::meeting_invitation {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;

constexpr const char* kCode = "ABCD-EFGH-JKMN-PQRS";
constexpr const char* kJoinUrl = "https://meet.example/j/ABCD-EFGH-JKMN-PQRS";
constexpr const char* kCall = "5b0e9a54-3a4f-4d65-9a8e-2c3c2f3f4d10";
constexpr const char* kCreatePath = "/_matrix/client/v3/createRoom";
// A direct chat is encrypted: its messages go out as m.room.encrypted.
constexpr const char* kSendPath = "/_matrix/client/v3/rooms/.*/send/m.room.(message|encrypted)/.*";
constexpr const char* kToDevicePath = "/_matrix/client/v3/sendToDevice/.*";

class PersonalInvitationsTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    bob_ = login("bob", "pw-b");
    ASSERT_TRUE(run(bob_->user_devices(*mxc::UserId::parse("@bob:localhost"))));
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    services_ = matrix_core::testing::make_ui_services(rt_, {.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account"});
    start(client_);
    matrix_core::testing::install_ui_services(rt_, *core_, services_);
    hs_->clear_requests();
  }

  void TearDown() override {
    matrix_core::testing::remove_ui_services(rt_, *core_, services_);
    client_.reset();
    bob_.reset();
    CoreFixture::TearDown();
  }

  // The direct chat alice's core created: her only room.
  std::string direct_room() {
    std::string id;
    EXPECT_TRUE(eventually([&] {
      auto rooms = client_->rooms();
      if (rooms.size() == 1) id = rooms.front().room_id;
      return !id.empty();
    }));
    return id;
  }

  // Whether alice's stored state of the room shows bob joined.
  bool alice_sees_bob_joined(const std::string& room) {
    return eventually([&] {
      auto read = run(client_->stored_state_event(*mxc::RoomId::parse(room), "m.room.member", "@bob:localhost"));
      if (!read || !*read) return false;
      const Value* membership = (*read)->content().find("membership");
      return membership && membership->as_string() && *membership->as_string() == "join";
    });
  }

  // The operation ends, without the clock moving further, and succeeds.
  void expect_success(base::JoinHandle<CoreResult<void>>& handle) {
    ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
    auto outcome = run(handle.join());
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(*outcome) << outcome->error().display();
  }

  std::vector<Value> sent_messages() const {
    std::vector<Value> out;
    for (const auto& request : hs_->requests_to("PUT", kSendPath)) {
      if (auto body = base::json::parse(request.body)) out.push_back(std::move(*body));
    }
    return out;
  }

  // Alice's messages in the room, newest first, as bob's device decrypts them.
  std::vector<Value> messages_bob_reads(const std::string& room) {
    std::vector<Value> out;
    auto id = *mxc::RoomId::parse(room);
    auto failed = matrix_core::testing::sync_now(rt_, *bob_);
    EXPECT_FALSE(failed) << *failed;
    auto page = run(bob_->messages(id));
    EXPECT_TRUE(page) << page.error().full_message();
    if (!page) return out;
    for (auto& event : page->chunk) {
      if (event.sender() != std::optional<std::string_view>("@alice:localhost")) continue;
      if (event.type() != "m.room.encrypted") continue;
      auto plain = run(bob_->decrypt_room_event(id, event));
      EXPECT_TRUE(plain) << plain.error().full_message();
      if (plain && plain->event.type() == "m.room.message") out.push_back(plain->event.content());
    }
    return out;
  }

  std::shared_ptr<mxc::Client> client_, bob_;
  std::shared_ptr<ui_services::UiServices> services_;
};

TEST_F(PersonalInvitationsTest, TheMessageWaitsForTheInviteeToJoinTheDirectChatAndIsSentOnce) {
  auto handle = base::spawn(rt_, send_meeting_invitation_to_users(*core_, {"@bob:localhost"}, kCode, kJoinUrl));
  ASSERT_TRUE(hs_->wait_for_requests("POST", kCreatePath, 1, std::chrono::seconds(20)));
  const std::string room = direct_room();
  ASSERT_FALSE(room.empty());
  // Bob has only been invited: however long alice's core polls before he joins, nothing is sent.
  // The clock stood still since the wait began; after five polls the next one is due at six.
  const auto began = clock_.monotonic_now();
  for (int i = 0; i < 5; ++i) clock_.advance(std::chrono::seconds(1));
  ASSERT_TRUE(eventually([&] { return clock_.next_deadline() == began + std::chrono::seconds(6); }));
  ASSERT_TRUE(hs_->join_room("@bob:localhost", room));
  ASSERT_TRUE(alice_sees_bob_joined(room));
  EXPECT_TRUE(sent_messages().empty());
  // The next poll, a second later, sees him joined.
  clock_.advance(std::chrono::seconds(1));
  expect_success(handle);

  ASSERT_TRUE(hs_->wait_for_requests("PUT", kSendPath, 1, std::chrono::seconds(20)));
  ASSERT_EQ(sent_messages().size(), 1u);
  auto messages = messages_bob_reads(room);
  ASSERT_EQ(messages.size(), 1u);
  const Value& message = messages.front();
  EXPECT_EQ(*message.find("body")->as_string(), std::string("视频会议邀请\n会议号：") + kCode + "\n" + kJoinUrl);
  const Value* meeting = message.find("tamsi.meeting");
  ASSERT_NE(meeting, nullptr) << message.to_string();
  EXPECT_EQ(*meeting->find("code")->as_string(), kCode);
  EXPECT_EQ(*meeting->find("join_url")->as_string(), kJoinUrl);
  const Value* mentions = message.find("m.mentions");
  ASSERT_NE(mentions, nullptr);
  EXPECT_EQ(mentions->find("user_ids")->to_string(), R"(["@bob:localhost"])");
  EXPECT_NE(hs_->requests_to("PUT", kSendPath).front().path.find(room), std::string::npos);
  // Chat messages only: the to-device requests there are share the room key of the encrypted
  // chat; none is a meeting call sent in the clear.
  EXPECT_TRUE(hs_->requests_to("PUT", "/_matrix/client/v3/sendToDevice/tamsi[.].*").empty());

  // Bob is in the chat now: the next invitation reuses it and goes out without any wait.
  hs_->clear_requests();
  auto again = run(send_meeting_invitation_to_users(*core_, {"@bob:localhost"}, kCode, kJoinUrl));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_TRUE(hs_->requests_to("POST", kCreatePath).empty());
  EXPECT_TRUE(hs_->wait_for_requests("PUT", kSendPath, 1, std::chrono::seconds(20)));
}

TEST_F(PersonalInvitationsTest, AnInviteeWhoNeverJoinsGetsNoMessageButStillTheNotification) {
  auto handle = base::spawn(rt_, send_meeting_invitation_to_users_with_call_ids(
                                     *core_, 60, {{kCall, "@bob:localhost"}, {"c2", "not-a-user"}}, kCode, kJoinUrl));
  ASSERT_TRUE(hs_->wait_for_requests("POST", kCreatePath, 1, std::chrono::seconds(20)));
  ASSERT_FALSE(direct_room().empty());
  // The clock has not moved: once the first poll is due a second from now, the wait has begun.
  // Just before it is over the operation sleeps on towards its end; at its end it gives up on bob.
  const auto began = clock_.monotonic_now();
  const auto end = began + kDirectJoinWait;
  ASSERT_TRUE(eventually([&] { return clock_.next_deadline() == began + std::chrono::seconds(1); }));
  clock_.advance(kDirectJoinWait - std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return clock_.next_deadline() == end; }));
  EXPECT_FALSE(handle.is_finished());
  // Bob's devices ring only once every chat delivery has finished.
  EXPECT_TRUE(hs_->requests_to("PUT", kToDevicePath).empty()) << "the ring went before the chat";
  clock_.advance(std::chrono::seconds(1));
  expect_success(handle);
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
  EXPECT_EQ(hs_->requests_to("PUT", kToDevicePath).size(), 1u) << "one encrypted invitation, to bob";
  EXPECT_EQ(hs_->requests_to("POST", kCreatePath).size(), 1u) << "no direct chat for an invalid user id";
}

// Bob and carol are rung by one to-device request, once both chat deliveries have given up on
// them; when that request fails, the operation fails with its error.
TEST_F(PersonalInvitationsTest, OneRequestRingsEveryInviteeAndItsFailureEndsTheOperation) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto carol = login("carol", "pw-c");
  ASSERT_TRUE(carol);
  ASSERT_TRUE(run(carol->user_devices(*mxc::UserId::parse("@carol:localhost"))));
  hs_->clear_requests();
  hs_->fail_with_error("PUT", kToDevicePath, 502, "M_UNKNOWN", "gateway down", 1);
  const std::size_t sleepers = clock_.sleepers();
  auto handle = base::spawn(
      rt_,
      send_meeting_invitation_to_users_with_call_ids(
          *core_, 60, {{kCall, "@bob:localhost"}, {"c2", "@carol:localhost"}}, kCode, kJoinUrl));
  ASSERT_TRUE(hs_->wait_for_requests("POST", kCreatePath, 2, std::chrono::seconds(20)));
  // Both deliveries wait for their invitee, each on its own timer.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() == sleepers + 2; }));
  EXPECT_TRUE(hs_->requests_to("PUT", kToDevicePath).empty()) << "the rings went before the chats";
  clock_.advance(kDirectJoinWait);
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  auto outcome = run(handle.join());
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().kind(), CoreError::Kind::Matrix);
  const std::string error = outcome->error().display();
  EXPECT_EQ(error.rfind("matrix error: send Meeting invitation: ", 0), 0u) << error;
  EXPECT_EQ(error.find("@bob:localhost"), std::string::npos) << error;
  const auto requests = hs_->requests_to("PUT", kToDevicePath);
  ASSERT_EQ(requests.size(), 1u);
  auto body = base::json::parse(requests[0].body);
  const Value* messages = body ? body->find("messages") : nullptr;
  ASSERT_TRUE(messages);
  EXPECT_TRUE(messages->find("@bob:localhost"));
  EXPECT_TRUE(messages->find("@carol:localhost"));
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
}

// Makes the room writes of alice's state store fail (as on a full disk), or lifts that.
bool fill_store(mxc::Client& client, bool full) {
  static constexpr std::string_view kFull =
      "CREATE TABLE IF NOT EXISTS test_disk_filler (b BLOB);"
      "CREATE TEMP TRIGGER IF NOT EXISTS test_disk_full BEFORE INSERT ON room_info"
      " BEGIN INSERT INTO test_disk_filler VALUES (zeroblob(1048576)); END;"
      "PRAGMA max_page_count = 1;";
  static constexpr std::string_view kRoom =
      "DROP TRIGGER IF EXISTS temp.test_disk_full; PRAGMA max_page_count = 1073741823;";
  auto store = client.state_store();
  if (!store) return false;
  auto done = store->with_connection(
      [full](base::sqlite::Database& db,
             mxc::StoreCipherSession*) -> std::expected<void, mxc::Error> {
        if (auto r = db.exec(full ? kFull : kRoom); !r) {
          return std::unexpected(mxc::Error::make(mxc::ErrorKind::Store, r.error().message));
        }
        return {};
      });
  return done.has_value();
}

// The direct chat the homeserver made could not be stored on this device, and no sync brings it
// (the sync loop is stopped): the invitee is not waited for in a room this device does not hold. The
// delivery gives up at once, and the operation ends without the clock moving.
TEST_F(PersonalInvitationsTest, ADirectChatThisDeviceDoesNotHoldIsNotWaitedFor) {
  matrix_core::testing::LogCapture logs("off,matrix_core::client::meeting_invitation_facade=warn");
  // No sync brings the direct chat while the invitation waits.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    if (inner->sync_task) inner->sync_task->abort();
  }());
  ASSERT_TRUE(sync_task_ended());
  ASSERT_TRUE(fill_store(*client_, true));
  auto handle = base::spawn(rt_, send_meeting_invitation_to_users(*core_, {"@bob:localhost"}, kCode, kJoinUrl));
  ASSERT_TRUE(hs_->wait_for_requests("POST", kCreatePath, 1, std::chrono::seconds(20)));
  ASSERT_TRUE(eventually([&] { return handle.is_finished(); }));
  ASSERT_TRUE(fill_store(*client_, false));
  EXPECT_TRUE(client_->rooms().empty()) << "the direct chat is not held here";
  auto outcome = run(handle.join());
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(*outcome) << outcome->error().display();
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());
  auto lines = logs.lines_with("Meeting invitation recipient did not join direct room before timeout");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find("@bob:localhost"), std::string::npos) << lines.front();
}

}  // namespace
}  // namespace matrix_core::meeting_invitation
