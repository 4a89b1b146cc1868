// The account's key backup across a sign-out: Alice writes in an encrypted room, sets up a key
// backup and signs out (her device and its keys are gone); signed in again as a new device she
// cannot read her old message until she gives the recovery key, and then she can.

#include <thread>

#include "accounts/accounts_fixture.hpp"
#include "base/json/value.hpp"
#include "matrix_core/accounts/key_backup.hpp"
#include "mxc/api/api.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/types/event.hpp"
#include "testkit/ids.hpp"

namespace matrix_core::accounts::testing {
namespace {

using base::json::Value;

class KeyBackupTest : public AccountsFixture {
 protected:
  std::shared_ptr<mxc::Client> client() {
    auto active = run(core_->active_client());
    EXPECT_TRUE(active) << active.error().display();
    return active ? active->client : nullptr;
  }

  // The state once `ready` holds for it, as the sync loop brings the account's rooms in.
  KeyBackupState state_when(bool (*ready)(const KeyBackupState&)) {
    KeyBackupState s;
    for (int i = 0; i < 200; ++i) {
      auto read = run(key_backup_state(*core_));
      EXPECT_TRUE(read) << read.error().display();
      if (!read) break;
      s = *read;
      if (ready(s)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return s;
  }

  // The event as the homeserver holds it, decrypted by the active client.
  std::expected<std::string, mxc::Error> read_body(const std::string& room, const std::string& id) {
    auto c = client();
    auto raw = run(c->api().json("GET", "/_matrix/client/v3/rooms/" + mxc::api::segment(room) +
                                            "/event/" + mxc::api::segment(id)));
    if (!raw) return std::unexpected(raw.error());
    auto decrypted = run(c->decrypt_room_event(testkit::room_id(room), mxc::Event(*raw)));
    if (!decrypted) return std::unexpected(decrypted.error());
    const Value* body = decrypted->event.content().find("body");
    return body && body->as_string() ? std::string(*body->as_string()) : std::string();
  }
};

TEST_F(KeyBackupTest, AfterSigningOutWithABackupTheRecoveryKeyReadsTheOldMessagesAgain) {
  ASSERT_TRUE(sign_in("alice", "pw-a", false));
  auto first = client();
  ASSERT_TRUE(first);
  auto room = run(first->create_room(Value::object(
      {{"name", "Secrets"},
       {"initial_state",
        Value::array({Value::object({{"type", "m.room.encryption"},
                                     {"state_key", ""},
                                     {"content", Value::object({{"algorithm",
                                                                 "m.megolm.v1.aes-sha2"}})}})})}})));
  ASSERT_TRUE(room) << room.error().full_message();
  auto before = state_when([](const KeyBackupState& s) { return s.has_encrypted_rooms; });
  ASSERT_TRUE(before.has_encrypted_rooms);
  EXPECT_FALSE(before.backup_enabled);
  EXPECT_FALSE(before.server_backup);

  auto sealed = run(first->encrypt_room_event(
      testkit::room_id(*room), "m.room.message",
      Value::object({{"msgtype", "m.text"}, {"body", "the plan before signing out"}})));
  ASSERT_TRUE(sealed) << sealed.error().full_message();
  auto sent = run(first->send_raw(testkit::room_id(*room), sealed->type, sealed->content));
  ASSERT_TRUE(sent) << sent.error().full_message();

  auto recovery = run(create_key_backup(*core_));
  ASSERT_TRUE(recovery) << recovery.error().display();
  auto backed_up = run(key_backup_state(*core_));
  ASSERT_TRUE(backed_up);
  EXPECT_TRUE(backed_up->backup_enabled);
  EXPECT_TRUE(backed_up->server_backup);
  first.reset();

  // Signed out: the device is gone at the homeserver and its keys with its store.
  ASSERT_TRUE(run(discard_active_account(*core_, /*logout=*/true)));
  auto again = sign_in("alice", "pw-a", false);
  ASSERT_TRUE(again && again->has_session);
  auto fresh = state_when([](const KeyBackupState& s) { return s.has_encrypted_rooms; });
  EXPECT_FALSE(fresh.backup_enabled);
  EXPECT_TRUE(fresh.server_backup);
  auto unreadable = read_body(*room, *sent);
  ASSERT_FALSE(unreadable) << *unreadable;

  // A key that is not one, or not this backup's, is the user's to correct.
  for (std::string wrong : {std::string("not a recovery key"), std::string(" \n ")}) {
    auto refused = run(restore_key_backup(*core_, wrong));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CoreError::Kind::InvalidArgument) << refused.error().display();
  }
  auto restored = run(restore_key_backup(*core_, *recovery));
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_GE(*restored, 1u);
  auto readable = read_body(*room, *sent);
  ASSERT_TRUE(readable) << readable.error().full_message();
  EXPECT_EQ(*readable, "the plan before signing out");
  // This device goes on backing its keys up.
  auto after = run(key_backup_state(*core_));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->backup_enabled);
}

}  // namespace
}  // namespace matrix_core::accounts::testing
