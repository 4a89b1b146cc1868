// Forwarding against the test homeserver, continued: messages of an encrypted room are forwarded
// decrypted, and a request that cannot be served sends nothing.
#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "forward_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/forward_facade/forward_facade.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using forward_testing::ForwardFacadeTest;
using forward_testing::kSendPath;

// The order of the syncs carries this test: alice learns of the invitation, joins, and bob learns
// of her join before he encrypts. Otherwise his client would not know to share the room key with
// her, and there would be nothing for her to decrypt.
TEST_F(ForwardFacadeTest, MessagesOfAnEncryptedRoomAreForwardedDecrypted) {
  auto bob = login("bob", "pw-b");
  ASSERT_TRUE(bob);
  mxc::SyncSettings settings;
  // A zero timeout makes the homeserver answer a sync at once instead of holding the request open
  // until something happens.
  settings.timeout = std::chrono::milliseconds(0);
  auto room = run(bob->create_room(Value::object(
      {{"name", Value("Secret")},
       {"initial_state",
        Value::array({Value::object(
            {{"type", Value("m.room.encryption")},
             {"state_key", Value("")},
             {"content", Value::object({{"algorithm", Value("m.megolm.v1.aes-sha2")}})}})})}})));
  ASSERT_TRUE(room) << room.error().full_message();
  auto room_id = *mxc::RoomId::parse(*room);
  ASSERT_TRUE(run(bob->invite_user(room_id, *mxc::UserId::parse("@alice:localhost"))));
  ASSERT_TRUE(run(client_->sync_once(settings)));
  ASSERT_TRUE(run(client_->join_room(*room)));
  ASSERT_TRUE(run(bob->sync_once(settings)));
  auto encrypted = run(bob->encrypt_room_event(
      room_id, "m.room.message",
      Value::object({{"msgtype", Value("m.text")}, {"body", Value("for your eyes")}})));
  ASSERT_TRUE(encrypted) << encrypted.error().full_message();
  // The event goes out under its encrypted type, which kSendPath does not match. The one request
  // counted below is therefore alice's forward, sent as a plain m.room.message because her own
  // room was created without encryption.
  auto sent_id = run(bob->send_raw(room_id, encrypted->type, encrypted->content));
  ASSERT_TRUE(sent_id) << sent_id.error().full_message();
  // The room key reaches alice with her next sync.
  ASSERT_TRUE(run(client_->sync_once(settings)));

  auto results = forward({{own_, std::nullopt}}, {*sent_id}, ForwardMode::Individually, *room);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_FALSE((*results)[0].error) << *(*results)[0].error;
  auto contents = sent(1);
  ASSERT_EQ(contents.size(), 1u);
  EXPECT_EQ(text(contents[0], "body"), "for your eyes");
}

TEST_F(ForwardFacadeTest, ARequestThatCannotBeServedSendsNothing) {
  // One refused request and the exact text of its refusal. Without a source, the request names the
  // fixture's shared room.
  struct Case {
    std::vector<ForwardTarget> targets;
    std::vector<std::string> events;
    std::optional<std::string> source;
    std::string error;
  };
  const std::string invalid = "invalid argument: ";
  // The first case lacks both messages and targets and expects the complaint about messages, so
  // that check comes first. Targets count as duplicates when room and thread root both agree; a
  // room and a thread in it may be named together.
  const std::vector<Case> cases = {
      {{}, {}, {}, invalid + "select at least one message to forward"},
      {{}, {first_}, {}, invalid + "select at least one forwarding target"},
      {{{own_, std::nullopt}, {own_, std::nullopt}}, {first_}, {},
       invalid + "forwarding targets must be unique"},
      {{{own_, std::nullopt}}, {first_}, "not-a-room",
       invalid + "source room id: leading sigil is incorrect or missing"},
      {{{own_, std::nullopt}}, {first_}, "!missing:localhost", "room not found: !missing:localhost"},
      {{{own_, std::nullopt}}, {first_, "bad"}, {},
       invalid + "event id bad: leading sigil is incorrect or missing"},
      // A reaction after a message: the message before it is not sent either.
      {{{own_, std::nullopt}}, {first_, reaction_}, {}, invalid + "only room messages can be forwarded"},
  };
  for (const auto& c : cases) {
    // Both modes must refuse with the same text, so the seven cases make fourteen requests.
    for (auto mode : {ForwardMode::Individually, ForwardMode::Bundle}) {
      auto results = forward(c.targets, c.events, mode, c.source);
      ASSERT_FALSE(results) << c.error;
      EXPECT_EQ(results.error().display(), c.error);
    }
  }
  // The log was last cleared at the end of SetUp, so this one check covers all the requests above.
  EXPECT_TRUE(hs_->requests_to("PUT", kSendPath).empty());

  // Signed out, the source room is not even read.
  run([&]() -> base::Task<void> {
    // Only the core's references are dropped. The fixture keeps its own to the client and the
    // services, which TearDown still needs.
    auto inner = co_await core_->lock_inner();
    inner->client.reset();
    inner->ui_services.reset();
  }());
  // While signed in, "bad" would be refused as an invalid room id. Getting NotLoggedIn instead
  // shows that the sign-in check comes before the source is parsed.
  auto results = forward({{own_, std::nullopt}}, {first_}, ForwardMode::Individually, "bad");
  ASSERT_FALSE(results);
  EXPECT_EQ(results.error().kind(), CoreError::Kind::NotLoggedIn);
}

}  // namespace
}  // namespace matrix_core::client
