/*
 * Checks how meeting invitations and their cancellations, sent as to-device messages, are read,
 * admitted and reported. The content test hands JSON straight to the two readers. The other tests
 * either run Alice's sync loop while Bob and Carol send to her, or pass hand-built events to the
 * handler, and both kinds judge the outcome by what the sink recorded. A message counts when it
 * arrived encrypted and its content is readable, and a cancellation must also come from the
 * invitation's sender. The tests that call the handler directly pass in the record of senders,
 * which carries over from one call to the next.
 */
#include "matrix_core/client/sync_facade/meeting_invitations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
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

// One id serves as invitation_id in the invitation and as call_id in the cancellation, which is
// what ties the two together. The cancellation reader is strict about its form and refuses "x".
constexpr const char* kCall = "5b0e9a54-3a4f-4d65-9a8e-2c3c2f3f4d10";

// The extra text is pasted in after the join address, so it has to begin with a comma, as in
// ,"expires_in_seconds":120. The claimed name "Totally Bob" differs from Bob's profile name on
// purpose: a test can then tell which of the two was used.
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
  // The code is "abc-def" throughout. Apart from the last, each refused address changes one thing
  // in the first: the scheme, the code, a query, an empty query, an empty fragment, a user name or
  // an additional path segment. A bare "?" or "#" at the end is enough for refusal.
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
  // An unknown key beside the known ones does no harm, and an expiry of 120 is taken over as it
  // is.
  auto ok = read_meeting_invitation(
      invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":120,"extra":1)"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->expires_in_seconds, 120u);
  // An expiry of 301 is too long, yet the invitation itself is still read: the expiry is dropped
  // and the rest stays. Wrong types and negative numbers, further down, refuse the whole
  // invitation instead.
  EXPECT_EQ(read_meeting_invitation(
                invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":301)"))
                ->expires_in_seconds,
            std::nullopt);
  EXPECT_FALSE(read_meeting_invitation(
      invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":"soon")")));
  // The address fits the code "c" here, so that the version 2 is the reason for the refusal and
  // not the address.
  EXPECT_FALSE(read_meeting_invitation(
      *base::json::parse(R"({"version":2,"invitation_id":"x","sender_display_name":"B",
          "code":"c","join_url":"https://m.example/j/c"})")));
  // An id made of blanks counts as missing. The ideographic space U+3000 is a blank too, so a
  // check for ASCII spaces would not be enough.
  EXPECT_FALSE(read_meeting_invitation(
      *base::json::parse(R"({"version":1,"invitation_id":" \u3000 ","sender_display_name":"B",
          "code":"c","join_url":"https://m.example/j/c"})")));
  // The content is an object: the same values as a list, with or without the expiry, are none.
  EXPECT_FALSE(read_meeting_invitation(
      *base::json::parse(R"([1,"call-1","B","abc-def","https://meet.example/j/abc-def",60])")));
  EXPECT_FALSE(read_meeting_invitation(
      *base::json::parse(R"([1,"call-1","B","abc-def","https://meet.example/j/abc-def"])")));
  EXPECT_FALSE(read_meeting_invitation(*base::json::parse(R"([1,"call-1","B","abc-def"])")));
  // A negative expiry is of the wrong kind for an unsigned number of seconds and refuses the
  // invitation, unlike the value 301 above, which is just left out.
  EXPECT_FALSE(read_meeting_invitation(
      invitation("https://meet.example/j/abc-def", R"(,"expires_in_seconds":-1)")));

  // A readable cancellation yields the call id itself, which is then looked up among the known
  // invitations.
  EXPECT_EQ(read_meeting_cancellation(
                *base::json::parse(R"({"version":1,"call_id":")" + std::string(kCall) + "\"}")),
            kCall);
  EXPECT_FALSE(read_meeting_cancellation(*base::json::parse(R"({"version":1,"call_id":"x"})")));
  // The version has to be the number 1; the text "1" is refused although the call id is fine.
  EXPECT_FALSE(read_meeting_cancellation(
      *base::json::parse(R"({"version":"1","call_id":")" + std::string(kCall) + "\"}")));
}

class MeetingInvitationSyncTest : public CoreFixture {
 protected:
  using Clients = std::array<std::shared_ptr<mxc::Client>, 3>;
  // Alice, Bob and Carol signed in, each knowing everyone's devices.
  Clients sign_in_everyone() {
    EXPECT_TRUE(hs_->register_user("carol", "pw-c", "Carol"));
    // The order Alice, Bob, Carol is the order in which the tests unpack the array.
    Clients clients{login("alice", "pw-a"), login("bob", "pw-b"), login("carol", "pw-c")};
    for (const auto& c : clients) {
      for (auto user : {"@alice:localhost", "@bob:localhost", "@carol:localhost"}) {
        // Devices are asked for after all three have signed in, nine lookups in total. Asked for
        // earlier, a list would lack the devices of those who sign in later, and an encrypted
        // message could not reach them.
        EXPECT_TRUE(run(c->user_devices(testkit::user_id(user))));
      }
    }
    return clients;
  }
};

TEST_F(MeetingInvitationSyncTest, EncryptedInvitationsAreAcceptedAndPlainOrForgedOnesRefused) {
  auto [alice, bob, carol] = sign_in_everyone();
  // The sign-in helper returns a value and so records failures without stopping. This check ends
  // the test here if any of its steps failed.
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
  // The space at the end keeps the lines for cancellations, which begin with the same words, from
  // matching.
  ASSERT_TRUE(sink_->wait_for("meeting_invitation "));
  auto got = sink_->invitations();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sender_id, "@bob:localhost");
  EXPECT_EQ(got[0].sender_display_name, "Bob") << "the profile's name, not the claimed one";
  // A to-device message has no event id of its own in a room. The field carries the invitation_id
  // from the content, and the room stays empty.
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
  // The cancellation is reported while a response is still being handled. Waiting for "syncing" as
  // the last line lets that response finish, so a second cancellation from it would be counted.
  ASSERT_TRUE(eventually([&] { return sink_->lines().back() == "sync_state syncing"; }));
  EXPECT_EQ(sink_->count(std::string("meeting_invitation_cancelled ") + kCall), 1u);
  EXPECT_EQ(sink_->invitations().size(), 1u);
}

// The server relays what it was given as text: Bob's invitation comes with "sender" given twice
// in the envelope. Only a key of the content given twice makes it unreadable, so both his and
// Carol's are accepted.
TEST_F(MeetingInvitationSyncTest, AnInvitationWhoseEnvelopeGivesAKeyTwiceIsRead) {
  auto [alice, bob, carol] = sign_in_everyone();
  ASSERT_FALSE(HasFailure());
  // The edit applies to every sync answer from here on, because it is not known which one will
  // carry the invitation.
  hs_->fail("GET", "/_matrix/client/v3/sync", testkit::Fault::edit_body([](std::string body) {
              const std::string from_bob = R"("sender":"@bob:localhost","type":"m.room.encrypted")";
              // The inserted text moves the match along by 26 characters, and the match itself is
              // 51 long. The next search starts 102 characters on, behind the moved match. A start
              // just after the old position would find the same event again and never end.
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
  // Carol's envelope does not match the edited pattern and arrives unchanged. Her own
  // invitation_id keeps the two invitations apart in the sink.
  content.set("invitation_id", "call-from-carol");
  ASSERT_TRUE(run(carol->send_encrypted_to_device(
      "tamsi.meeting.invitation", {testkit::user_id("@alice:localhost")}, content)));
  ASSERT_TRUE(eventually([&] { return sink_->invitations().size() == 2; }));
  auto got = sink_->invitations();
  EXPECT_EQ(got[0].sender_id, "@bob:localhost");
  EXPECT_EQ(got[1].sender_id, "@carol:localhost");
  EXPECT_EQ(got[1].event_id, "call-from-carol");
}

// What a decrypted to-device event's plaintext gave twice: a key of the content's record makes
// it unreadable; an unknown key, a nested one, or one outside the content does not.
TEST_F(MeetingInvitationSyncTest, OnlyAKnownContentKeyGivenTwiceRefusesTheEvent) {
  auto alice = login("alice", "pw-a");
  // Builds the event as it would look after decryption, with the sender's device filled in. It is
  // read from text because that is where a key can be given twice.
  auto decrypted = [](const std::string& plaintext) {
    mxc::crypto::ToDeviceEvent e;
    e.kind = mxc::crypto::ToDeviceKind::Decrypted;
    e.sender_device = "BOBDEVICE";
    auto read = base::json::read<mxc::Event>(plaintext);
    EXPECT_TRUE(read) << plaintext;
    if (read) e.event = std::move(*read);
    return e;
  };
  const std::string head = R"({"sender":"@bob:localhost","type":"tamsi.meeting.invitation",)";
  const std::string fields = R"("version":1,"sender_display_name":"B","code":"abc-def",)"
                             R"("join_url":"https://meet.example/j/abc-def")";
  // Two places take additional JSON: extra goes to the end of the content and begins with a comma,
  // outer goes beside the content and ends with one. The ids differ from case to case, so no
  // invitation repeats an earlier one.
  auto invite = [&](const std::string& id, const std::string& extra, const std::string& outer) {
    return decrypted(head + outer + R"("content":{"invitation_id":")" + id + "\"," + fields +
                     extra + "}}");
  };
  auto cancel = [&](const std::string& extra) {
    return decrypted(R"({"sender":"@bob:localhost","type":"tamsi.meeting.invitation.cancelled",)"
                     R"("content":{"version":1,"call_id":")" +
                     std::string(kCall) + "\"" + extra + "}}");
  };
  struct Case {
    mxc::crypto::ToDeviceEvent event;
    bool read;
  };
  // The order of the cases matters. The invitation with kCall has to be accepted before the
  // cancellations, because a cancellation needs a known invitation from the same sender. The
  // broken cancellation comes before the good one, while the invitation still stands, so the
  // repeated key is what refuses it.
  std::vector<Case> cases;
  cases.push_back({invite("code-twice", R"(,"code":"abc-def")", ""), false});
  cases.push_back({invite("version-twice", R"(,"version":1)", ""), false});
  cases.push_back(
      {invite("expiry-twice", R"(,"expires_in_seconds":5,"expires_in_seconds":6)", ""), false});
  cases.push_back({invite("unknown-twice", R"(,"note":1,"note":2)", ""), true});
  cases.push_back({invite("nested-twice", R"(,"extra":{"a":1,"a":2})", ""), true});
  cases.push_back({invite("outer-twice", "", R"("sender":"@bob:localhost",)"), true});
  cases.push_back({invite(kCall, "", ""), true});
  cases.push_back({cancel(R"(,"call_id":")" + std::string(kCall) + "\""), false});
  cases.push_back({cancel(R"(,"note":1,"note":2)"), true});
  // One record of senders serves all the cases; with a fresh one for each, the last cancellation
  // would find no invitation to withdraw.
  auto senders = std::make_shared<Locked<MeetingInvitationSenders>>();
  for (const auto& c : cases) {
    const std::size_t invitations = sink_->invitations().size();
    const std::size_t cancelled =
        sink_->count(std::string("meeting_invitation_cancelled ") + kCall);
    // The call runs to its end before the counts are compared, so no waiting is needed. A case was
    // read if the invitations or the cancellations have grown by then.
    run(handle_to_device_meeting_events({c.event}, alice, senders, sink_));
    const bool was_read =
        sink_->invitations().size() > invitations ||
        sink_->count(std::string("meeting_invitation_cancelled ") + kCall) > cancelled;
    EXPECT_EQ(was_read, c.read) << c.event.event.to_string();
  }
}

// A refused invitation or cancellation is dropped without a word in the log.
TEST_F(MeetingInvitationSyncTest, RefusedMessagesAreDroppedSilently) {
  auto alice = login("alice", "pw-a");
  // Plain events get no sender device, as nothing was decrypted that could name one.
  auto to_device = [](mxc::crypto::ToDeviceKind kind, const std::string& text) {
    mxc::crypto::ToDeviceEvent e;
    e.kind = kind;
    if (kind == mxc::crypto::ToDeviceKind::Decrypted) e.sender_device = "BOBDEVICE";
    auto read = base::json::read<mxc::Event>(text);
    EXPECT_TRUE(read) << text;
    if (read) e.event = std::move(*read);
    return e;
  };
  const std::string invite =
      R"({"sender":"@bob:localhost","type":"tamsi.meeting.invitation","content":)" +
      invitation("https://meet.example/j/abc-def").to_string() + "}";
  // The cancellation is decrypted and readable, but Carol never sent an invitation with this id.
  // The sender check is what refuses it.
  const std::string cancel =
      R"({"sender":"@carol:localhost","type":"tamsi.meeting.invitation.cancelled",)"
      R"("content":{"version":1,"call_id":")" +
      std::string(kCall) + "\"}}";
  // The capture starts after the login and takes even trace lines, so a quiet remark about a
  // refused message would be found as well.
  testing::LogCapture log("off,matrix_core=trace");
  auto senders = std::make_shared<Locked<MeetingInvitationSenders>>();
  run(handle_to_device_meeting_events(
      {to_device(mxc::crypto::ToDeviceKind::Plain, invite),
       to_device(mxc::crypto::ToDeviceKind::Decrypted, cancel)},
      alice, senders, sink_));
  EXPECT_TRUE(sink_->invitations().empty());
  EXPECT_EQ(sink_->count(std::string("meeting_invitation_cancelled ") + kCall), 0u);
  EXPECT_EQ(log.count("meeting"), 0u);
}

// A cancellation whose envelope gives a key twice is read like such an invitation: Bob's
// withdrawal relayed with "sender" given twice withdraws his invitation.
TEST_F(MeetingInvitationSyncTest, ACancellationWhoseEnvelopeGivesAKeyTwiceIsRead) {
  auto [alice, bob, carol] = sign_in_everyone();
  ASSERT_FALSE(HasFailure());
  start(alice, false);
  ASSERT_TRUE(sink_->wait_for("rooms_updated []"));
  auto content = invitation("https://meet.example/j/abc-def");
  ASSERT_TRUE(run(bob->send_encrypted_to_device("tamsi.meeting.invitation",
                                                {testkit::user_id("@alice:localhost")}, content)));
  // The invitation must be accepted before the edit is put in place. That way the doubled key
  // affects the cancellation alone, and there is an invitation for it to withdraw.
  ASSERT_TRUE(sink_->wait_for("meeting_invitation "));
  // The same edit as in the invitation test: a second "sender" goes in front of each encrypted
  // event of Bob's, and the search goes on behind the moved match.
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
  // Bob's invitation from before and Carol's new one make two. The cancellation is not in this
  // count; it has its own line in the sink.
  ASSERT_TRUE(eventually([&] { return sink_->invitations().size() == 2; }));
  ASSERT_TRUE(eventually([&] { return sink_->lines().back() == "sync_state syncing"; }));
  // Exactly one line: the cancellation with the doubled key was read, and it was reported once.
  EXPECT_EQ(sink_->count(std::string("meeting_invitation_cancelled ") + kCall), 1u);
}

}  // namespace
}  // namespace matrix_core
