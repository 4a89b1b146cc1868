// An unread reply in a thread the user took part in: the room's unread-thread mark is the read
// model's, never written to the account's unread-state file, and a thread read stays read across
// a new start of the app.

#include <string>

#include "accounts/accounts_fixture.hpp"
#include "base/fs/fs.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::accounts::testing {
namespace {

using matrix_core::testing::eventually;

class ThreadUnreadRestartTest : public AccountsFixture {
 protected:
  std::shared_ptr<mxc::Client> client() {
    return run([](MatrixCore core) -> base::Task<std::shared_ptr<mxc::Client>> {
      auto inner = co_await core.lock_inner();
      co_return inner->ui_services ? inner->ui_services->client : nullptr;
    }(*core_));
  }
  // The room's summary in the room list, once it is listed.
  std::optional<RoomSummary> listed(const std::string& room) {
    for (const auto& summary : core_->read_model()->list_rooms()) {
      if (summary.room_id == room) return summary;
    }
    return std::nullopt;
  }
  bool unread_thread_shown(const std::string& room) {
    auto summary = listed(room);
    return summary && summary->has_unread_thread;
  }
  void restart() {
    open_core();
    auto restored = run(restore_session_with_mode(*core_, SessionRestoreMode::Full));
    ASSERT_TRUE(restored) << restored.error().display();
    ASSERT_TRUE(restored->has_session);
  }
  std::string reply_in_thread(const std::string& sender, const std::string& room,
                              const std::string& root) {
    auto content = *base::json::parse(R"({"msgtype":"m.text","body":"done on my side",
        "m.relates_to":{"rel_type":"m.thread","event_id":")" +
                                      root + R"("}})");
    auto id = hs_->send_event(sender, room, "m.room.message", content);
    EXPECT_TRUE(id) << id.error();
    return id.value_or("");
  }
  struct UnreadThread {
    std::string room;
    std::string root;
    std::string reply;
  };
  // Alice's question in a room of three, and Bob's reply in its thread, unread and saved with
  // Alice's part in the thread.
  UnreadThread unread_reply() {
    EXPECT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
    auto created =
        hs_->create_room("@alice:localhost", base::json::Value::object({{"name", "Plans"}}));
    EXPECT_TRUE(created) << created.error();
    const std::string room = created.value_or("");
    for (const char* user : {"@bob:localhost", "@carol:localhost"}) {
      EXPECT_TRUE(hs_->invite("@alice:localhost", room, user));
      EXPECT_TRUE(hs_->join_room(user, room));
    }
    auto question = hs_->send_text("@alice:localhost", room, "who takes the slides?");
    EXPECT_TRUE(question) << question.error();
    const std::string root = question.value_or("");
    EXPECT_TRUE(sign_in("alice", "pw-a", false));
    EXPECT_TRUE(eventually([&] { return listed(room).has_value(); }));
    EXPECT_FALSE(unread_thread_shown(room));

    auto reply = reply_in_thread("@bob:localhost", room, root);
    EXPECT_TRUE(eventually([&] { return unread_thread_shown(room); }));
    return {room, root, reply};
  }
  // The unread-state file's text, empty when there is none.
  std::string unread_state_text() {
    auto text = base::fs::read_file_if_exists(folder() / session::kUnreadStateFileName);
    return text && *text ? **text : std::string();
  }
  std::filesystem::path folder() { return account_dir(id_of("@alice:localhost")); }
};

TEST_F(ThreadUnreadRestartTest, TheUnreadStateFileHoldsNoThreadAndAReadThreadStaysRead) {
  auto [room, root, reply] = unread_reply();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(unread_state_text().find("thread_unread_counts"), std::string::npos)
      << unread_state_text();

  // Alice reads the thread; her receipt comes back through sync.
  auto alice = client();
  ASSERT_TRUE(alice);
  auto receipt = run(alice->api().json("POST",
                                       "/_matrix/client/v3/rooms/" + mxc::api::segment(room) +
                                           "/receipt/m.read/" + mxc::api::segment(reply),
                                       base::json::Value::object({{"thread_id", root}})));
  ASSERT_TRUE(receipt) << receipt.error().full_message();
  alice.reset();
  ASSERT_TRUE(eventually([&] { return !unread_thread_shown(room); }));

  hs_->clear_requests();
  restart();
  ASSERT_TRUE(eventually([&] { return listed(room).has_value() && synced(); }));
  EXPECT_FALSE(unread_thread_shown(room)) << "a read thread stays read after a restart";
}

}  // namespace
}  // namespace matrix_core::accounts::testing
