// Events the event cache kept encrypted in an earlier run open when their room key arrives after
// a restart, with nothing of them read into memory again first.
#include <mutex>
#include <set>

#include "e2ee_fixture.hpp"
#include "mxc/api/api.hpp"
#include "mxc/api/events.hpp"
#include "mxc/client/results.hpp"
#include "mxc/crypto/machine.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/ids.hpp"

namespace mxc {
namespace e2ee_testing {
namespace {

// Another client of Alice's, driven straight through the crypto machine and raw requests: it
// sends its messages first and the room key for them later, as a slow client may.
class SlowSender {
 public:
  SlowSender(base::Runtime& rt, testkit::Homeserver& hs)
      : rt_(rt), api_(rt.executor(), hs.base_url(), {}) {
    auto login = hs.login("@alice:localhost", "slow client");
    EXPECT_TRUE(login);
    if (!login) return;
    user_ = login->user_id;
    api_.set_session(Session{login->user_id, login->device_id, login->access_token, std::nullopt});
    machine_ = std::move(*crypto::OlmMachine::create(login->user_id, login->device_id, "k"));
    Value upload = **machine_->keys_for_upload();
    machine_->mark_keys_uploaded(upload, call("POST", "/keys/upload", upload));
  }

  // Sends a text encrypted with the room's session (made before the first message); its id.
  std::string send(const std::string& room, const std::string& text,
                   const std::string& thread_root = "") {
    if (!room_key_) {
      EXPECT_TRUE(machine_->devices_to_share_with(room, {}, 0));
      room_key_ = *machine_->room_key_content(room);
    }
    Value body = Value::object({{"msgtype", "m.text"}, {"body", text}});
    if (!thread_root.empty()) {
      body.set("m.relates_to",
               Value::object({{"rel_type", "m.thread"}, {"event_id", thread_root}}));
    }
    Value content = *machine_->encrypt_room_event(room, "m.room.message", body);
    Value answer = call(
        "PUT", "/rooms/" + api::segment(room) + "/send/m.room.encrypted/t" + std::to_string(++txn_),
        content);
    const Value* id = answer.find("event_id");
    return id && id->as_string() ? std::string(*id->as_string()) : "";
  }

  // The room key, over Olm, to every device of `user`.
  void share_key(const std::string& user) {
    machine_->track_users({user});
    Value query = Value::object({{"device_keys", Value::object({{user, Value::array({})}})}});
    machine_->receive_keys_query({user}, call("POST", "/keys/query", query));
    auto targets = machine_->devices_of(user);
    ASSERT_FALSE(targets.empty());
    machine_->receive_keys_claim(call("POST", "/keys/claim", *machine_->keys_claim_body(targets)));
    Value messages = Value::empty_object();
    Value devices = Value::empty_object();
    for (const auto& t : targets) {
      devices.set(t.device_id, *machine_->encrypt_to_device(t, "m.room_key", *room_key_));
    }
    messages.set(user, std::move(devices));
    call("PUT", "/sendToDevice/m.room.encrypted/k" + std::to_string(++txn_),
         Value::object({{"messages", std::move(messages)}}));
  }

 private:
  Value call(std::string method, std::string path, Value body) {
    auto r = base::testing::block_on(
        rt_, api_.json(std::move(method), "/_matrix/client/v3" + path, std::move(body)));
    EXPECT_TRUE(r) << path << ": " << r.error().full_message();
    return r ? *r : Value();
  }

  base::Runtime& rt_;
  api::Api api_;
  std::string user_;
  std::unique_ptr<crypto::OlmMachine> machine_;
  std::optional<Value> room_key_;
  int txn_ = 0;
};

using Shown = std::pair<std::string, std::string>;

Shown shown(const Value* event) {
  const Value* type = event ? event->find("type") : nullptr;
  const Value* content = event ? event->find("content") : nullptr;
  const Value* text = content ? content->find("body") : nullptr;
  return {type && type->as_string() ? type->as_string()->str() : "",
          text && text->as_string() ? text->as_string()->str() : ""};
}

// The cached event, and the thread reply bundled in it.
Shown cached(Client& c, const std::string& room, const std::string& id) {
  auto found = c.event_cache()->find_event(room, id);
  EXPECT_TRUE(found && *found) << id;
  if (!found || !*found) return {};
  return shown(&(*found)->event.json());
}
Shown cached_bundle(Client& c, const std::string& room, const std::string& id) {
  auto found = c.event_cache()->find_event(room, id);
  if (!found || !*found) return {"<not cached>", ""};
  const Value* u = (*found)->event.json().find("unsigned");
  const Value* rel = u ? u->find("m.relations") : nullptr;
  const Value* thread = rel ? rel->find("m.thread") : nullptr;
  return thread ? shown(thread->find("latest_event")) : Shown{"<no bundle>", ""};
}

TEST_F(E2eeTest, ARoomKeyArrivingAfterARestartOpensWhatTheCacheKeptEncrypted) {
  auto alice = device("alice", "alice");
  auto bob = device("bob", "bob");
  std::string room = encrypted_room(alice, {bob});
  SlowSender slow(rt_, *hs_);
  std::string root = slow.send(room, "the root");
  std::string reply = slow.send(room, "the reply", root);
  std::string plain = slow.send(room, "after the thread");
  ASSERT_FALSE(root.empty() || reply.empty() || plain.empty());

  // Bob reads the root first on its own (its reply bundled with it), then syncs: everything is
  // cached still encrypted. Then he quits.
  auto around = run(bob->context(testkit::room_id(room), testkit::event_id(root), 0));
  ASSERT_TRUE(around) << around.error().full_message();
  SyncResult before = sync(bob);
  for (const auto& id : {root, reply, plain}) {
    const RoomEventDecryption* d = info(before, id);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->decrypted);
  }
  EXPECT_EQ(cached(*bob, room, root).first, "m.room.encrypted");
  EXPECT_EQ(cached_bundle(*bob, room, root).first, "m.room.encrypted");
  auto session = bob->session();
  ASSERT_TRUE(session);
  bob.reset();

  // Started again on the same store; the key comes with the next sync.
  bob = e2ee_test::open_client(rt_, hs_->base_url(), dir_ / "bob");
  ASSERT_TRUE(bob);
  ASSERT_TRUE(run(bob->restore_session(*session)));
  std::mutex mu;
  std::set<std::string> heard;
  bob->add_late_decryption_listener([&](const std::vector<LateDecryption>& late) {
    std::lock_guard lock(mu);
    for (const auto& l : late) {
      if (l.room_id == room) heard.insert(std::string(l.event.event.event_id().value_or("")));
    }
  });
  slow.share_key(*bob->user_id());
  SyncResult after = sync(bob);

  std::set<std::string> opened;
  for (const auto& l : after.late_decryptions) {
    EXPECT_EQ(l.room_id, room);
    opened.insert(std::string(l.event.event.event_id().value_or("")));
  }
  const std::set<std::string> all{root, reply, plain};
  EXPECT_EQ(opened, all);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(heard, all);
  }
  EXPECT_EQ(cached(*bob, room, root), (Shown{"m.room.message", "the root"}));
  EXPECT_EQ(cached(*bob, room, reply), (Shown{"m.room.message", "the reply"}));
  EXPECT_EQ(cached(*bob, room, plain), (Shown{"m.room.message", "after the thread"}));
  EXPECT_EQ(cached_bundle(*bob, room, root), (Shown{"m.room.message", "the reply"}));

  // What was opened stays opened: the next sync has nothing more to open.
  EXPECT_TRUE(sync(bob).late_decryptions.empty());
}

}  // namespace
}  // namespace e2ee_testing
}  // namespace mxc
