/*
 * Starts a homeserver, logs in two registered users and puts both in one room, then offers tests
 * blocking helpers over the clients' asynchronous calls. SetUp fills the shared members in the
 * order they depend on each other: login needs hs_, sending and opening a timeline need room_, and
 * both clients sync last, once both have joined. Helpers that call a client run the task to its
 * end on rt_ and report a failure to the running test.
 */
#include "two_users.hpp"
#include "mxc/client/results.hpp"

namespace mxc::ui::fixtures {

void TwoUsersInARoom::SetUp() {
  auto hs = testkit::Homeserver::start(server_options());
  ASSERT_TRUE(hs) << hs.error();
  hs_ = std::move(*hs);
  ASSERT_TRUE(hs_->register_user("alice", "pw-a"));
  ASSERT_TRUE(hs_->register_user("bob", "pw-b"));
  alice_ = login("alice", "pw-a");
  bob_ = login("bob", "pw-b");
  ASSERT_TRUE(alice_ && bob_);
  auto room = run(alice_->create_room(Value::object({{"name", "Plans"}})));
  ASSERT_TRUE(room) << room.error().full_message();
  room_ = *room;
  // The room is created with just a name, so it is private by default and Bob can join only after
  // this invite.
  ASSERT_TRUE(
      run(alice_->invite_user(testkit::room_id(room_), testkit::user_id(*bob_->user_id()))));
  ASSERT_TRUE(run(bob_->join_room(room_)));
  sync(alice_);
  sync(bob_);
}

// Walks from the back and skips items that are not events; null means there was no event at all.
// The pointer is borrowed from an item, so keep the items while using it.
const EventItem* TwoUsersInARoom::last_event(const std::vector<TimelineItemPtr>& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (const EventItem* e = (*it)->as_event()) return e;
  }
  return nullptr;
}

std::shared_ptr<Client> TwoUsersInARoom::login(const std::string& name, const std::string& pw,
                                               std::optional<Session> session, std::string folder) {
  if (folder.empty()) folder = name;
  // The lambda is a temporary that captures by reference; this works because run() blocks until
  // the coroutine has finished.
  return run([&]() -> base::Task<std::shared_ptr<Client>> {
    ClientBuilder builder(rt_.executor());
    builder.homeserver_url(hs_->base_url());
    builder.store_folder(dir_ / folder, store::Passphrase{"secret " + folder});
    auto c = co_await builder.build();
    // EXPECT, because the plain return in ASSERT is not allowed in a coroutine. A failed build
    // gives null, while a failed restore or login is recorded and the client still returned.
    EXPECT_TRUE(c) << c.error().full_message();
    if (!c) co_return nullptr;
    if (session) {
      auto restoring = (*c)->restore_session(*session);
      auto r = co_await std::move(restoring);
      EXPECT_TRUE(r) << r.error().full_message();
    } else {
      auto logging_in = (*c)->login_password(name, pw);
      auto s = co_await std::move(logging_in);
      EXPECT_TRUE(s) << s.error().full_message();
    }
    co_return *c;
  }());
}

void TwoUsersInARoom::sync(const std::shared_ptr<Client>& c, std::optional<std::uint64_t> limit) {
  SyncSettings s;
  // With a zero timeout the server answers at once instead of holding the request until something
  // happens.
  s.timeout = std::chrono::milliseconds(0);
  if (limit)
    s.filter = Value::object(
        {{"room", Value::object({{"timeline", Value::object({{"limit", *limit}})}})}});
  auto r = run(c->sync_once(s));
  ASSERT_TRUE(r) << r.error().full_message();
}

std::string TwoUsersInARoom::send_text(const std::shared_ptr<Client>& c, const std::string& body,
                                       std::optional<Value> relates_to) {
  Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
  if (relates_to) content.set("m.relates_to", *relates_to);
  auto id = run(c->send_raw(testkit::room_id(room_), "m.room.message", content));
  EXPECT_TRUE(id) << id.error().full_message();
  return id ? *id : "";
}

std::shared_ptr<Timeline> TwoUsersInARoom::open(const std::shared_ptr<Client>& c,
                                                TimelineFocus focus) {
  auto t = run(Timeline::build(c, testkit::room_id(room_), focus));
  EXPECT_TRUE(t) << t.error().full_message();
  return t ? *t : nullptr;
}

bool TwoUsersInARoom::page_to_start(Timeline& timeline, std::uint16_t count, int pages) {
  // A timeline already at its start sends no request. With count 20 and pages 3, at most 60 events
  // are asked for; running out of pages returns false without a test failure.
  bool start = timeline.start_reached();
  for (int i = 0; i < pages && !start; ++i) {
    auto r = run(timeline.paginate_backwards(count));
    if (!r) {
      ADD_FAILURE() << r.error().full_message();
      return false;
    }
    start = *r;
  }
  return start;
}

const EventItem* TwoUsersInARoom::find(const TimelineItems& items, const std::string& event_id) {
  for (const auto& i : *items) {
    if (const EventItem* e = i->as_event(); e && e->known_event_id() == event_id) return e;
  }
  return nullptr;
}

std::string TwoUsersInARoom::body(const EventItem& e) {
  const Value* b = e.content().find("body");
  return b && b->as_string() ? *b->as_string() : "";
}

std::vector<std::string> TwoUsersInARoom::bodies(const TimelineItems& items) {
  std::vector<std::string> out;
  for (const auto& i : *items) {
    const EventItem* e = i->as_event();
    if (!e || e->kind != ContentKind::Message) continue;
    out.push_back(*e->content().find("body")->as_string());
  }
  return out;
}

}  // namespace mxc::ui::fixtures
