#include <gtest/gtest.h>

#include <filesystem>

#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc {
namespace {

using base::json::Value;
using Ids = std::vector<std::string>;

template <class T>
std::vector<std::string> ids(const std::vector<T>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if constexpr (std::is_same_v<T, Event>) {
      out.emplace_back(e.event_id().value_or("?"));
    } else {
      out.emplace_back(e.event.event_id().value_or("?"));
    }
  }
  return out;
}

Value rel(std::string_view type, std::string_view target) {
  return Value::object({{"rel_type", type}, {"event_id", target}});
}

Value text(const std::string& body, std::optional<Value> relates_to = {}) {
  Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  return content;
}

// Alice's room with Bob in it, both with stores on disk.
class ClientEventsTest : public ::testing::Test {
 protected:
  template <class T>
  auto run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }

  void SetUp() override {
    auto hs = testkit::Homeserver::start({});
    ASSERT_TRUE(hs) << hs.error();
    hs_ = std::move(*hs);
    ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
    ASSERT_TRUE(hs_->register_user("bob", "pw-b"));
    alice_ = login("alice", "pw-a");
    bob_ = login("bob", "pw-b");
    auto room = run(alice_->create_room(Value::object({{"name", "Events"}})));
    ASSERT_TRUE(room) << room.error().full_message();
    room_id_ = *RoomId::parse(*room);
    ASSERT_TRUE(run(alice_->invite_user(room_id_, testkit::user_id(*bob_->user_id()))));
    ASSERT_TRUE(run(bob_->join_room(*room)));
  }
  void TearDown() override {
    alice_.reset();
    bob_.reset();
  }

  std::shared_ptr<Client> build(const std::string& name) {
    return run([&]() -> base::Task<std::shared_ptr<Client>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      store::RawKey key;
      key.bytes.fill(name.size());
      builder.store_folder(dir_ / name, key);
      auto c = co_await builder.build();
      EXPECT_TRUE(c) << c.error().full_message();
      co_return c ? *c : nullptr;
    }());
  }
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw) {
    auto c = build(name);
    auto s = run(c->login_password(name, pw));
    EXPECT_TRUE(s) << s.error().full_message();
    return c;
  }
  std::string send(Client& who, Value content, const std::string& type = "m.room.message") {
    auto id = run(who.send_raw(room_id_, type, std::move(content)));
    EXPECT_TRUE(id) << id.error().full_message();
    return id ? *id : "";
  }
  void sync(Client& who, std::optional<Value> filter = {}) {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    s.filter = std::move(filter);
    auto r = run(who.sync_once(s));
    ASSERT_TRUE(r) << r.error().full_message();
  }
  EventId event_id(const std::string& id) { return *EventId::parse(id); }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-client-events"};
  std::shared_ptr<Client> alice_, bob_;
  RoomId room_id_;
};

TEST_F(ClientEventsTest, ReadsMessagesContextRelationsAndThreadsAndCachesThem) {
  std::string root = send(*alice_, text("root"));
  std::string reply = send(*bob_, text("in thread", rel("m.thread", root)));
  std::string edit = send(*alice_, [&] {
    Value c = text("* root v2", rel("m.replace", root));
    c.set("m.new_content", text("root v2"));
    return c;
  }());
  std::string later = send(*alice_, text("later"));

  MessagesOptions back;
  back.limit = 3;
  back.filter = Value::object({{"types", Value::array({"m.room.message"})}});
  auto page = run(bob_->messages(room_id_, back));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->chunk), (Ids{later, edit, reply}));
  ASSERT_TRUE(page->end);
  MessagesOptions forward;
  forward.dir = api::Direction::Forward;
  forward.from = page->end;
  auto ahead = run(bob_->messages(room_id_, forward));
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ids(ahead->chunk), (Ids{reply, edit, later}));

  auto ctx = run(bob_->context(room_id_, event_id(reply), 2));
  ASSERT_TRUE(ctx) << ctx.error().full_message();
  ASSERT_TRUE(ctx->event);
  EXPECT_EQ(ctx->event->event_id(), reply);
  EXPECT_EQ(ids(ctx->events_before), (Ids{root}));
  EXPECT_EQ(ids(ctx->events_after), (Ids{edit}));

  RelationsOptions edits;
  edits.rel_type = "m.replace";
  auto rels = run(bob_->relations(room_id_, event_id(root), edits));
  ASSERT_TRUE(rels) << rels.error().full_message();
  EXPECT_EQ(ids(rels->chunk), (Ids{edit}));
  RelationsOptions bad;
  bad.event_type = "m.room.message";
  auto refused = run(bob_->relations(room_id_, event_id(root), bad));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);

  auto threads = run(bob_->threads(room_id_));
  ASSERT_TRUE(threads) << threads.error().full_message();
  EXPECT_EQ(ids(threads->chunk), (Ids{root}));
  ThreadsOptions mine;
  mine.include = ThreadListInclude::Participated;
  auto alices = run(alice_->threads(room_id_, mine));
  ASSERT_TRUE(alices);
  EXPECT_EQ(ids(alices->chunk), (Ids{root}));
  // A server before version 1.4: the roots come from /messages.
  hs_->set_versions({"v1.1", "v1.2", "v1.3"});
  auto older = build("carol-view");
  ASSERT_TRUE(run(older->restore_session(*bob_->session())));
  hs_->clear_requests();
  auto scanned = run(older->threads(room_id_));
  ASSERT_TRUE(scanned) << scanned.error().full_message();
  EXPECT_EQ(ids(scanned->chunk), (Ids{root}));
  EXPECT_FALSE(scanned->next_batch);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads").empty());

  // Everything Bob read is in his cache, found by id with its relations.
  auto cached = bob_->event_cache()->find_event(room_id_.str(), later);
  ASSERT_TRUE(cached && *cached);
  auto loaded = run(bob_->load_event(room_id_, event_id(root), {"m.replace"}));
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  EXPECT_TRUE(loaded->from_cache);
  EXPECT_EQ(ids(loaded->related), (Ids{edit}));
}

TEST_F(ClientEventsTest, LoadsAnEventFromTheServerOnceThenFromTheCache) {
  std::string root = send(*alice_, text("root"));
  std::string like = send(*bob_,
                          Value::object({{"m.relates_to",
                                          [&] {
                                            Value r = rel("m.annotation", root);
                                            r.set("key", "👍");
                                            return r;
                                          }()}}),
                          "m.reaction");
  hs_->clear_requests();
  auto first = run(bob_->load_event(room_id_, event_id(root), {"m.annotation"}));
  ASSERT_TRUE(first) << first.error().full_message();
  EXPECT_FALSE(first->from_cache);
  EXPECT_EQ(ids(first->related), (Ids{like}));
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size(), 1u);
  auto second = run(bob_->load_event(room_id_, event_id(root), {"m.annotation"}));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(ids(second->related), (Ids{like}));
  EXPECT_EQ(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/event/.*").size(), 1u);

  auto missing = run(bob_->load_event(room_id_, event_id("$missing")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().errcode, "M_NOT_FOUND");
}

TEST_F(ClientEventsTest, BackPaginatesAcrossAGapFromTheCacheAfterARestart) {
  std::vector<std::string> sent;
  for (int i = 0; i < 8; ++i) sent.push_back(send(*alice_, text("m" + std::to_string(i))));
  // A small timeline limit leaves a gap before the newest three.
  Value filter =
      Value::object({{"room", Value::object({{"timeline", Value::object({{"limit", 3}})}})}});
  sync(*bob_, filter);
  auto session = *bob_->session();
  bob_.reset();

  auto bob = build("bob");
  ASSERT_TRUE(run(bob->restore_session(session)));
  // The timeline opens from the cache while the server is away.
  hs_->stop();
  auto latest = bob->event_cache()->latest_chunk(room_id_.str());
  ASSERT_TRUE(latest) << latest.error().full_message();
  EXPECT_EQ(ids(latest->events), (Ids{sent[5], sent[6], sent[7]}));
  ASSERT_TRUE(latest->gap);
  ASSERT_TRUE(hs_->restart());

  // A failed request leaves the gap as it was, for the next try.
  hs_->fail_with_error("GET", "/_matrix/client/v3/rooms/.*/messages", 502, "M_UNKNOWN", "down");
  auto failed = run(bob->paginate_backwards(room_id_, latest->next, 4));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().status, 502);
  auto unchanged = bob->event_cache()->paginate_backwards(room_id_.str(), latest->next, 4);
  ASSERT_TRUE(unchanged && unchanged->gap);
  EXPECT_EQ(*unchanged->gap, *latest->gap);

  auto page = run(bob->paginate_backwards(room_id_, latest->next, 4));
  ASSERT_TRUE(page) << page.error().full_message();
  EXPECT_EQ(ids(page->events), (Ids{sent[1], sent[2], sent[3], sent[4]}));
  // On to the start of the room; what was fetched stays cached.
  auto rest = run(bob->paginate_backwards(room_id_, page->next, 100));
  ASSERT_TRUE(rest) << rest.error().full_message();
  EXPECT_TRUE(rest->reached_start);
  EXPECT_FALSE(rest->gap);
  ASSERT_FALSE(rest->events.empty());
  EXPECT_EQ(rest->events.back().event.event_id(), sent[0]);
  EXPECT_EQ(rest->events.front().event.type(), "m.room.create");
  hs_->clear_requests();
  auto again = run(bob->paginate_backwards(room_id_, std::nullopt, 1000));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->reached_start);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/messages").empty());
}

TEST_F(ClientEventsTest, RedactionsReachTheCacheThroughSync) {
  std::string secret = send(*alice_, text("secret"));
  sync(*bob_);
  auto before = bob_->event_cache()->find_event(room_id_.str(), secret);
  ASSERT_TRUE(before && *before);
  EXPECT_EQ((*before)->event.content_str("body"), "secret");
  ASSERT_TRUE(run(alice_->redact(room_id_, testkit::event_id(secret), "oops")));
  sync(*bob_);
  auto after = bob_->event_cache()->find_event(room_id_.str(), secret);
  ASSERT_TRUE(after && *after);
  EXPECT_FALSE((*after)->event.content_str("body"));
  EXPECT_NE((*after)->event.unsigned_data()->find("redacted_because"), nullptr);
}

TEST_F(ClientEventsTest, ReceiptsReadMarkersAndAliases) {
  std::string root = send(*alice_, text("root"));
  std::string reply = send(*alice_, text("reply", rel("m.thread", root)));
  ASSERT_TRUE(run(bob_->send_receipt(room_id_, ReceiptType::Read, event_id(reply), root)));
  ASSERT_TRUE(run(bob_->send_receipt(room_id_, ReceiptType::Read, event_id(root), "main")));
  ReadMarkers markers;
  markers.fully_read = event_id(root);
  markers.read_private = event_id(root);
  ASSERT_TRUE(run(bob_->set_read_markers(room_id_, markers)));
  sync(*bob_);
  auto info = bob_->room(room_id_);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->own_receipt("m.read", root));
  EXPECT_EQ(info->own_receipt("m.read", root)->event_id, reply);
  ASSERT_TRUE(info->own_receipt("m.read", "main"));
  EXPECT_EQ(info->own_receipt("m.read", "main")->event_id, root);
  auto fully = run(bob_->room_account_data(room_id_, "m.fully_read"));
  ASSERT_TRUE(fully && *fully);
  EXPECT_EQ(*(*fully)->find("event_id")->as_string(), root);

  // Wrong threads are refused before they reach the server.
  struct Case {
    ReceiptType type;
    std::string thread;
  };
  for (const Case& c : {Case{ReceiptType::FullyRead, "main"}, Case{ReceiptType::Read, "nope"}}) {
    auto r = run(bob_->send_receipt(room_id_, c.type, event_id(root), c.thread));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput) << c.thread;
  }
  // The server refuses a receipt for an event outside the thread.
  auto outside = run(bob_->send_receipt(room_id_, ReceiptType::Read, event_id(root), reply));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().status, 400);
  EXPECT_FALSE(run(bob_->set_read_markers(room_id_, {})));

  auto alias = *RoomAliasId::parse("#events:" + hs_->server_name());
  ASSERT_TRUE(run(alice_->create_alias(alias, room_id_)));
  auto resolved = run(bob_->resolve_alias(alias.str()));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, room_id_.str());
  auto taken = run(bob_->create_alias(alias, room_id_));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().status, 409);
}

TEST_F(ClientEventsTest, AForgottenRoomsEventsLeaveTheCacheAndLogoutEmptiesIt) {
  std::string hello = send(*alice_, text("hello"));
  sync(*bob_);
  auto cached = [&](const RoomId& room) {
    auto events = bob_->event_cache()->events(room.str());
    EXPECT_TRUE(events) << events.error().full_message();
    return events ? events->size() : 0u;
  };
  ASSERT_GT(cached(room_id_), 0u);

  // A room the user is still in is not forgotten, and its events stay.
  auto refused = run(bob_->forget_room(room_id_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 400);
  EXPECT_GT(cached(room_id_), 0u);

  auto other = run(alice_->create_room(Value::object({{"name", "Other"}})));
  ASSERT_TRUE(other);
  RoomId other_id = testkit::room_id(*other);
  ASSERT_TRUE(run(alice_->invite_user(other_id, testkit::user_id(*bob_->user_id()))));
  ASSERT_TRUE(run(bob_->join_room(*other)));
  sync(*bob_);
  ASSERT_GT(cached(other_id), 0u);

  ASSERT_TRUE(run(bob_->leave_room(room_id_)));
  sync(*bob_);
  ASSERT_TRUE(run(bob_->forget_room(room_id_)));
  EXPECT_EQ(cached(room_id_), 0u);
  EXPECT_FALSE(*bob_->event_cache()->find_event(room_id_.str(), hello));
  EXPECT_GT(cached(other_id), 0u) << "only the forgotten room's events go";

  ASSERT_TRUE(run(bob_->logout()));
  EXPECT_EQ(cached(other_id), 0u);
}

}  // namespace
}  // namespace mxc
