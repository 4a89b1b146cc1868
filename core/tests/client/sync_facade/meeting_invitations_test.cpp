#include "matrix_core/client/sync_facade/meeting_invitations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "client/testing/core_fixture.hpp"
#include "mxc/client/client.hpp"
#include "mxc/crypto/machine.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"

namespace matrix_core {
namespace {

using base::json::Value;
using testing::CoreFixture;
using testing::eventually;

constexpr const char* kCall = "5b0e9a54-3a4f-4d65-9a8e-2c3c2f3f4d10";

Value invitation(const std::string& join_url, const std::string& extra = "") {
  auto v = base::json::parse(R"({"version":1,"invitation_id":")" + std::string(kCall) +
                             R"(","sender_display_name":"Totally Bob","code":"abc-def",)" +
                             R"("join_url":")" + join_url + "\"" + extra + "}");
  EXPECT_TRUE(v);
  return *v;
}

TEST(MeetingInvitationContentTest, OnlyAnHttpsJoinAddressOfItsOwnCodeIsUsable) {
  struct Case {
    std::string join_url;
    bool usable;
  };
  for (const auto& c : std::vector<Case>{
           {"https://meet.example/j/abc-def", true},
           {"http://meet.example/j/abc-def", false},
           {"https://meet.example/j/other", false},
           {"https://meet.example/j/abc-def?pwd=1", false},
           {"https://meet.example/j/abc-def?", false},
           {"https://meet.example/j/abc-def#", false},
           {"https://user@meet.example/j/abc-def", false},
           {"https://meet.example/x/j/abc-def", false},
           {"javascript:alert(1)", false},
       }) {
    EXPECT_EQ(read_meeting_invitation(invitation(c.join_url)).has_value(), c.usable) << c.join_url;
  }
  auto ok = read_meeting_invitation(
      invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":120,"extra":1)"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->expires_in_seconds, 120u);
  EXPECT_EQ(read_meeting_invitation(
                invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":301)"))
                ->expires_in_seconds,
            std::nullopt);
  EXPECT_FALSE(read_meeting_invitation(
      invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":"soon")")));
  EXPECT_FALSE(read_meeting_invitation(
      *base::json::parse(R"({"version":2,"invitation_id":"x","sender_display_name":"B",
          "code":"c","join_url":"https://m.example/j/c"})")));
  EXPECT_FALSE(read_meeting_invitation(
      *base::json::parse(R"({"version":1,"invitation_id":" \u3000 ","sender_display_name":"B",
          "code":"c","join_url":"https://m.example/j/c"})")));
  // The positional form, with or without its expiry, reads as the object does.
  auto positional = read_meeting_invitation(*base::json::parse(
      R"([1,"call-1","B","abc-def","https://meet.example/j/abc-def",60])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->invitation_id, "call-1");
  EXPECT_EQ(positional->expires_in_seconds, 60u);
  auto short_form = read_meeting_invitation(
      *base::json::parse(R"([1,"call-1","B","abc-def","https://meet.example/j/abc-def"])"));
  ASSERT_TRUE(short_form);
  EXPECT_EQ(short_form->expires_in_seconds, std::nullopt);
  EXPECT_FALSE(read_meeting_invitation(*base::json::parse(R"([1,"call-1","B","abc-def"])")));
  EXPECT_FALSE(read_meeting_invitation(
      invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":-1)")));

  EXPECT_EQ(read_meeting_cancellation(
                *base::json::parse(R"({"version":1,"call_id":")" + std::string(kCall) + "\"}")),
            kCall);
  EXPECT_FALSE(read_meeting_cancellation(*base::json::parse(R"({"version":1,"call_id":"x"})")));
  EXPECT_FALSE(read_meeting_cancellation(
      *base::json::parse(R"({"version":"1","call_id":")" + std::string(kCall) + "\"}")));
}

class MeetingInvitationSyncTest : public CoreFixture {
 protected:
  using Clients = std::array<std::shared_ptr<mxc::Client>, 3>;
  // Alice, Bob and Carol signed in, each knowing everyone's devices.
  Clients sign_in_everyone() {
    EXPECT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
    Clients clients{login("alice", "pw-a"), login("bob", "pw-b"), login("carol", "pw-c")};
    for (const auto& c : clients) {
      for (auto user : {"@alice:localhost", "@bob:localhost", "@carol:localhost"}) {
        EXPECT_TRUE(run(c->user_devices(testkit::user_id(user))));
      }
    }
    return clients;
  }
};

TEST_F(MeetingInvitationSyncTest, EncryptedInvitationsAreAcceptedAndPlainOrForgedOnesRefused) {
  auto [alice, bob, carol] = sign_in_everyone();
  ASSERT_FALSE(HasFailure());
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto content = invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":60)");
  auto cancel = *base::json::parse(R"({"version":1,"call_id":")" + std::string(kCall) + "\"}");

  // A plain invitation, which the server or anyone could have made, is refused.
  ASSERT_TRUE(run(
      bob->send_to_device("tamsi.meeting.invitation", {{"@alice:localhost", {{"*", content}}}})));
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.invitation",
                                                {testkit::user_id("@alice:localhost")}, content)));
  ASSERT_TRUE(sink_->wait_for("meeting_invitation "));
  auto got = sink_->invitations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sender_id, "@bob:localhost");
  EXPECT_EQ(got[0].sender_display_name, "Bob") << "the profile's name, not the claimed one";
  EXPECT_EQ(got[0].event_id, kCall);
  EXPECT_EQ(got[0].code, "abc-def");
  EXPECT_EQ(got[0].expires_in_seconds, 60u);
  EXPECT_EQ(got[0].room_id, std::nullopt);

  // Carol cannot withdraw Bob's invitation, encrypted or not; Bob can.
  ASSERT_TRUE(run(carol->send_encrypted_to_device("tamsi.meeting.invitation.cancelled",
                                                  {testkit::user_id("@alice:localhost")}, cancel)));
  ASSERT_TRUE(run(bob->send_to_device("tamsi.meeting.invitation.cancelled",
                                      {{"@alice:localhost", {{"*", cancel}}}})));
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.invitation.cancelled",
                                                {testkit::user_id("@alice:localhost")}, cancel)));
  ASSERT_TRUE(sink_->wait_for("meeting_invitation_cancelled "));
  ASSERT_TRUE(eventually([&] { return sink_->lines().back() == "sync_state syncing"; }));
  EXPECT_EQ(sink_->count(std::string("meeting_invitation_cancelled ") + kCall), 1u);
  EXPECT_EQ(sink_->invitations().size(), 1u);
}

// The server relays what it was given as text: Bob's invitation comes with "sender" given twice
// and is refused; Carol's, in the same or a later sync, is accepted.
TEST_F(MeetingInvitationSyncTest, AnInvitationWhoseTextGivesAKeyTwiceIsRefused) {
  auto [alice, bob, carol] = sign_in_everyone();
  ASSERT_FALSE(HasFailure());
  hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::edit_body([](std::string body) {
              const std::string from_bob = R"("sender":"@bob:localhost","type":"m.room.encrypted")";
              for (auto at = body.find(from_bob); at != std::string::npos;
                   at = body.find(from_bob, at + 2 * from_bob.size())) {
                body.insert(at, R"("sender":"@bob:localhost",)");
              }
              return body;
            }),
            SIZE_MAX);
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto content = invitation("https://meet.example/j/abc-def");
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.invitation",
                                                {testkit::user_id("@alice:localhost")}, content)));
  content.set("invitation_id", "call-from-carol");
  ASSERT_TRUE(run(carol->send_encrypted_to_device(
      "tamsi.meeting.invitation", {testkit::user_id("@alice:localhost")}, content)));
  ASSERT_TRUE(sink_->wait_for("meeting_invitation "));
  ASSERT_TRUE(eventually([&] { return sink_->lines().back() == "sync_state syncing"; }));
  auto got = sink_->invitations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sender_id, "@carol:localhost");
  EXPECT_EQ(got[0].event_id, "call-from-carol");
}

// A cancellation whose text gives a key twice is unreadable like such an invitation: Bob's
// withdrawal relayed with "sender" given twice leaves his invitation standing.
TEST_F(MeetingInvitationSyncTest, ACancellationWhoseTextGivesAKeyTwiceIsRefused) {
  auto [alice, bob, carol] = sign_in_everyone();
  ASSERT_FALSE(HasFailure());
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto content = invitation("https://meet.example/j/abc-def");
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.invitation",
                                                {testkit::user_id("@alice:localhost")}, content)));
  ASSERT_TRUE(sink_->wait_for("meeting_invitation "));
  hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::edit_body([](std::string body) {
              const std::string from_bob = R"("sender":"@bob:localhost","type":"m.room.encrypted")";
              for (auto at = body.find(from_bob); at != std::string::npos;
                   at = body.find(from_bob, at + 2 * from_bob.size())) {
                body.insert(at, R"("sender":"@bob:localhost",)");
              }
              return body;
            }),
            SIZE_MAX);
  // The sync already waiting at the server was asked for before the edit: a message of no
  // meaning ends it, and the withdrawal goes out once a sync asked for since is waiting.
  hs_->clear_requests();
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.ignored",
                                                {testkit::user_id("@alice:localhost")},
                                                *base::json::parse(R"({"version":1})"))));
  ASSERT_TRUE(hs_->wait_for_requests("GET", "/_matrix/client/v3/sync", 1, std::chrono::seconds(60)));
  auto cancel = *base::json::parse(R"({"version":1,"call_id":")" + std::string(kCall) + "\"}");
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.invitation.cancelled",
                                                {testkit::user_id("@alice:localhost")}, cancel)));
  // Carol's invitation, sent after the withdrawal, shows that the withdrawal's sync was handled.
  content.set("invitation_id", "call-from-carol");
  ASSERT_TRUE(run(carol->send_encrypted_to_device(
      "tamsi.meeting.invitation", {testkit::user_id("@alice:localhost")}, content)));
  ASSERT_TRUE(eventually([&] { return sink_->invitations().size() == 2; }));
  ASSERT_TRUE(eventually([&] { return sink_->lines().back() == "sync_state syncing"; }));
  EXPECT_EQ(sink_->count(std::string("meeting_invitation_cancelled ") + kCall), 0u);
}

}  // namespace
}  // namespace matrix_core
