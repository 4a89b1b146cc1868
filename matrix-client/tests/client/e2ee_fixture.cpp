/*
 * Runs encryption tests against a homeserver started for the test, with clients that log in over
 * its API and keep their stores in folders of their own. A test usually opens devices, puts them
 * in an encrypted room, sends from one and syncs another, then looks up the event and its
 * decryption record in the sync result. Messages go out either encrypted and sent by hand, which
 * keeps the ciphertext, or through the send queue. Calls block on one shared runtime, so each step
 * has ended before the next begins.
 */
#include "e2ee_fixture.hpp"

#include "mxc/client/results.hpp"
#include "mxc/send_queue/send_queue.hpp"

namespace mxc::e2ee_testing {

// Each password is "pw-" plus the name, as in "pw-bob"; device() builds the same string to log in.
void E2eeTest::SetUp() {
  auto hs = testkit::Homeserver::start();
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  for (const char* name : {"alice", "bob", "carol", "dave"}) {
    ASSERT_TRUE(hs_->register_user(name, std::string("pw-") + name));
  }
}

// Every call is a new password login. Two devices of one user need different folders, or they
// would open the same store.
std::shared_ptr<Client> E2eeTest::device(const std::string& user, const std::string& folder) {
  auto c = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / folder);
  auto s = run(c->login_password(user, "pw-" + user));
  EXPECT_TRUE(s) << s.error().full_message();
  return c;
}

SyncResult E2eeTest::sync(const std::shared_ptr<Client>& c) {
  return e2ee_test::sync_now(rt_, c);
}

Value E2eeTest::encrypted_room_body(Value encryption) {
  // Encryption is part of the initial state, so the room has it before anyone can send.
  return Value::object(
      {{"name", "Secret"},
       {"initial_state", Value::array({Value::object({{"type", "m.room.encryption"},
                                                      {"state_key", ""},
                                                      {"content", std::move(encryption)}})})}});
}

std::string E2eeTest::encrypted_room(const std::shared_ptr<Client>& owner,
                                     const std::vector<std::shared_ptr<Client>>& others,
                                     Value encryption) {
  auto room = run(owner->create_room(encrypted_room_body(std::move(encryption))));
  EXPECT_TRUE(room) << room.error().full_message();
  for (const auto& o : others) {
    if (!run(owner->invite_user(testkit::room_id(*room), testkit::user_id(*o->user_id())))) {
      continue;  // another device of an invited user
    }
  }
  for (const auto& o : others) {
    sync(o);
    auto joined = run(o->join_room(*room));
    EXPECT_TRUE(joined) << joined.error().full_message();
  }
  // These syncs come after all the joins: with bob and carol as others, bob synced before carol
  // joined and learns of her only here.
  sync(owner);
  for (const auto& o : others) sync(o);
  return *room;
}

// Returns the ciphertext with the event id, so that raw() can rebuild the event later. The result
// is empty if encryption fails, and has an empty id if only the sending fails.
E2eeTest::Sent E2eeTest::send(const std::shared_ptr<Client>& c, const std::string& room,
                              const std::string& text) {
  auto enc = run(c->encrypt_room_event(testkit::room_id(room), "m.room.message",
                                       Value::object({{"msgtype", "m.text"}, {"body", text}})));
  EXPECT_TRUE(enc) << enc.error().full_message();
  if (!enc) return {};
  EXPECT_EQ(enc->type, "m.room.encrypted");
  auto id = run(c->send_raw(testkit::room_id(room), enc->type, enc->content));
  EXPECT_TRUE(id) << id.error().full_message();
  return {id ? *id : "", enc->content};
}

std::expected<std::string, std::string> E2eeTest::queue_send(const std::shared_ptr<Client>& c,
                                                             const std::string& room,
                                                             const std::string& text) {
  // Subscribing comes before queueing, so that an early update is not missed.
  auto updates = c->send_queue().subscribe();
  auto queued = run(c->send_queue().send(*RoomId::parse(room), "m.room.message",
                                         Value::object({{"msgtype", "m.text"}, {"body", text}})));
  if (!queued) return std::unexpected(queued.error().full_message());
  // The first sent or failed update decides, without a check of which message it is for, so no
  // other message should be pending. The limit counts updates, not time.
  for (int i = 0; i < 20; ++i) {
    auto u = run(updates.recv());
    if (!u) return std::unexpected("the send queue's updates ended");
    if (auto* sent = std::get_if<SentEvent>(&u->update)) return sent->event_id;
    if (auto* failed = std::get_if<SendErrorUpdate>(&u->update)) {
      return std::unexpected(failed->error.full_message());
    }
  }
  return std::unexpected("the send queue neither sent nor failed");
}

void E2eeTest::expect_only_ciphertext_sent(const std::vector<std::string>& secrets) const {
  auto sent = hs_->requests_to("PUT", "/_matrix/client/v3/rooms/.*/send/.*");
  // Without a request the loop below would pass having checked nothing.
  EXPECT_FALSE(sent.empty());
  for (const auto& req : sent) {
    EXPECT_NE(req.path.find("m.room.encrypted"), std::string::npos) << req.path;
    for (const auto& secret : secrets) EXPECT_EQ(req.body.find(secret), std::string::npos);
  }
}

// The pointer leads into r, so the sync result must be kept in a variable while it is used. Null
// means the room is not among the joined ones or its timeline lacks the event.
const Event* E2eeTest::find(const SyncResult& r, const std::string& room, const std::string& id) {
  auto it = r.response.rooms.join.find(room);
  if (it == r.response.rooms.join.end()) return nullptr;
  for (const auto& e : it->second.timeline.events) {
    if (e.event_id() == id) return &e;
  }
  return nullptr;
}

const RoomEventDecryption* E2eeTest::info(const SyncResult& r, const std::string& id) {
  for (const auto& d : r.decryption) {
    if (d.event_id == id) return &d;
  }
  return nullptr;
}

// Builds the event without a sync, for direct decryption. The sender is the caller's choice, and
// the timestamp is a fixed 1.
Event E2eeTest::raw(const Sent& s, const std::string& sender, const std::string& room) {
  return Event(Value::object({{"event_id", s.event_id},
                              {"sender", sender},
                              {"room_id", room},
                              {"type", "m.room.encrypted"},
                              {"origin_server_ts", 1},
                              {"content", s.content}}));
}

}  // namespace mxc::e2ee_testing
