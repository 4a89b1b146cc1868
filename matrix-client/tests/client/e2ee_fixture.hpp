#pragma once
// The fixture and helpers shared by the test files of e2ee_test; the members are defined once,
// in e2ee_fixture.cpp.

#include <gtest/gtest.h>

#include <filesystem>

#include "base/runtime/testing.hpp"
#include "e2ee_helpers.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace e2ee_testing {

using base::json::Value;

class E2eeTest : public ::testing::Test {
 protected:
  void SetUp() override;

  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  // A device of `user` with its own store folder.
  std::shared_ptr<Client> device(const std::string& user, const std::string& folder);

  SyncResult sync(const std::shared_ptr<Client>& c);

  // The createRoom body of an encrypted room.
  static Value encrypted_room_body(Value encryption = Value::object({{"algorithm",
                                                                      "m.megolm.v1.aes-sha2"}}));
  // Alice's encrypted room with the others joined; everyone has synced once.
  std::string encrypted_room(
      const std::shared_ptr<Client>& owner, const std::vector<std::shared_ptr<Client>>& others,
      Value encryption = Value::object({{"algorithm", "m.megolm.v1.aes-sha2"}}));

  struct Sent {
    std::string event_id;
    Value content;  // as encrypted
  };
  Sent send(const std::shared_ptr<Client>& c, const std::string& room, const std::string& text);
  // Sends a text message through the client's send queue: its event id, or the error it met.
  std::expected<std::string, std::string> queue_send(const std::shared_ptr<Client>& c,
                                                     const std::string& room,
                                                     const std::string& text);
  // That the server got every message sent so far as ciphertext, none of `secrets` in the clear.
  void expect_only_ciphertext_sent(const std::vector<std::string>& secrets) const;

  static const Event* find(const SyncResult& r, const std::string& room, const std::string& id);
  static const RoomEventDecryption* info(const SyncResult& r, const std::string& id);
  static Event raw(const Sent& s, const std::string& sender, const std::string& room);

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-e2ee"};
};

}  // namespace e2ee_testing
}  // namespace mxc
