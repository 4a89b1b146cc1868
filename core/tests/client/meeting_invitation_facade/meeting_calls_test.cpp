// Meeting calls from the signed-in account: encrypted to-device messages to each callee's
// devices, the caller's name, and a batch refused whole for one bad user id.

#include "matrix_core/client/meeting_invitation_facade/meeting_calls.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "client/testing/core_fixture.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::meeting_invitation {
namespace {

using testing::CoreFixture;

constexpr const char* kCall = "5b0e9a54-3a4f-4d65-9a8e-2c3c2f3f4d10";
constexpr const char* kEncryptedPath = "/_matrix/client/v3/sendToDevice/m.room.encrypted/.*";

// The profile name wins unless it is missing or blank: two spaces count as no name. Next comes the
// part of the user id between "@" and ":", so "@alice:x.org" gives "alice", and a fixed name
// stands in when there is no user id either.
TEST(MeetingCallerName, ProfileNameElseLocalpartElseTheProduct) {
  EXPECT_EQ(caller_display_name("Alice", "@alice:x.org"), "Alice");
  EXPECT_EQ(caller_display_name("  ", "@alice:x.org"), "alice");
  EXPECT_EQ(caller_display_name(std::nullopt, "@alice:x.org"), "alice");
  EXPECT_EQ(caller_display_name(std::nullopt, std::nullopt), "Tovra Meeting");
}

class MeetingCallsTest : public CoreFixture {};

TEST_F(MeetingCallsTest, CallsAndCancellationsGoEncryptedToTheCallees) {
  ASSERT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
  auto bob = login("bob", "pw-b");
  auto carol = login("carol", "pw-c");
  ASSERT_TRUE(run(bob->user_devices(*mxc::UserId::parse("@bob:localhost"))));
  ASSERT_TRUE(run(carol->user_devices(*mxc::UserId::parse("@carol:localhost"))));
  start(login("alice", "pw-a"), false);

  hs_->clear_requests();
  // The first callee is valid and the second lacks the "@" and the server name. Bob must not ring
  // either, so all the ids have to be checked before anything is sent.
  auto refused = run(send_meeting_calls(*core_, {{kCall, "@bob:localhost"}, {"c2", "carol"}},
                                        "ABCD-EFGH-JKMN-PQRS", "https://meet.example/j/ABCD-EFGH-JKMN-PQRS"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("invalid Meeting invitee: ")) << refused.error().display();
  EXPECT_TRUE(hs_->requests_to("PUT", kEncryptedPath).empty());
  // The caller's name was asked for before the batch was checked.
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/profile/.*").size(), 1u);

  // "c2" is accepted as a call id, so an id need not have the form of a UUID.
  auto sent = run(send_meeting_calls(*core_, {{kCall, "@bob:localhost"}, {"c2", "@carol:localhost"}},
                                     "ABCD-EFGH-JKMN-PQRS", "https://meet.example/j/ABCD-EFGH-JKMN-PQRS"));
  ASSERT_TRUE(sent) << sent.error().display();
  // One request rings both callees.
  auto requests = hs_->requests_to("PUT", kEncryptedPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("@bob:localhost"), std::string::npos);
  EXPECT_NE(requests[0].body.find("@carol:localhost"), std::string::npos);
  // Only ciphertext crosses the server.
  EXPECT_EQ(requests[0].body.find("ABCD-EFGH"), std::string::npos);
  // The transaction id is a random version-4 UUID as 32 lower-case hex digits.
  auto txn_of = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  // Twelve digits, the version digit 4, three digits, a variant digit from 8 to b, and fifteen
  // more: 12 + 1 + 3 + 1 + 15 = 32.
  const std::regex uuid_hex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  // Copied out before the log is cleared, for the comparison with the cancellation's id further
  // down.
  const std::string first_txn = txn_of(requests[0].path);
  EXPECT_TRUE(std::regex_match(first_txn, uuid_hex)) << first_txn;

  // A request the homeserver refuses fails the whole batch with its one error.
  hs_->clear_requests();
  hs_->fail_with_error("PUT", kEncryptedPath, 403, "M_FORBIDDEN", "no", 10);
  auto failed = run(send_meeting_calls(*core_, {{kCall, "@bob:localhost"}, {"c2", "@carol:localhost"}},
                                       "ABCD-EFGH-JKMN-PQRS", "https://meet.example/j/ABCD-EFGH-JKMN-PQRS"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), CoreError::Kind::Matrix);
  EXPECT_TRUE(failed.error().text().starts_with("send Meeting call: ")) << failed.error().display();
  // One request served both callees, so its error must not put the blame on one of them.
  EXPECT_EQ(failed.error().text().find("@bob:localhost"), std::string::npos) << failed.error().display();
  // Exactly one request also shows that the refusal was not retried.
  EXPECT_EQ(hs_->requests_to("PUT", kEncryptedPath).size(), 1u);
  // Cancellations use the same path, so the fault has to be lifted before the next step.
  hs_->clear_faults();

  hs_->clear_requests();
  ASSERT_TRUE(run(cancel_meeting_call(*core_, kCall, "@bob:localhost")));
  ASSERT_EQ(hs_->requests_to("PUT", kEncryptedPath).size(), 1u);
  const std::string cancel_txn = txn_of(hs_->requests_to("PUT", kEncryptedPath)[0].path);
  EXPECT_TRUE(std::regex_match(cancel_txn, uuid_hex)) << cancel_txn;
  // A homeserver takes a repeated transaction id from the same device for a resend and does not
  // deliver it again, so a cancellation that reused the call's id could get lost.
  EXPECT_NE(cancel_txn, first_txn);
  // A cancellation checks its user id too: a bare localpart is refused.
  EXPECT_FALSE(run(cancel_meeting_call(*core_, kCall, "bob")));
}

}  // namespace
}  // namespace matrix_core::meeting_invitation
