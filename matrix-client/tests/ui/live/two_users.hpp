// Alice and Bob on a test homeserver, both joined to one room Alice created, each with a client
// on its own store folder; helpers to sync, send and inspect items.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "base/runtime/testing.hpp"
#include "mxc/ui/timeline.hpp"
#include "testkit/homeserver/homeserver.hpp"
#include "testkit/ids.hpp"
#include "testkit/temp_dir.hpp"

namespace mxc::ui::fixtures {

using base::json::Value;

class TwoUsersInARoom : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hs = testkit::Homeserver::start({});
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
    ASSERT_TRUE(
        run(alice_->invite_user(testkit::room_id(room_), testkit::user_id(*bob_->user_id()))));
    ASSERT_TRUE(run(bob_->join_room(room_)));
    sync(alice_);
    sync(bob_);
  }

  template <class T>
  T run(base::Task<T> t) {
    return base::testing::block_on(rt_, std::move(t));
  }
  // Applies batches to the subscriber's copy, waiting for each, until `done` holds for it.
  template <class F>
  void wait_for(TimelineSubscribed& sub, F done) {
    while (!done(sub.initial)) {
      auto batch = run(sub.batches.next());
      ASSERT_TRUE(batch);
      apply_diffs(sub.initial, *batch);
    }
  }
  static const EventItem* last_event(const std::vector<TimelineItemPtr>& items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (const EventItem* e = (*it)->as_event()) return e;
    }
    return nullptr;
  }
  // A client on the user's store folder, logged in, or restored from `session`.
  std::shared_ptr<Client> login(const std::string& name, const std::string& pw,
                                std::optional<Session> session = {}) {
    return run([&]() -> base::Task<std::shared_ptr<Client>> {
      ClientBuilder builder(rt_.executor());
      builder.homeserver_url(hs_->base_url());
      builder.store_folder(dir_ / name, store::Passphrase{"secret " + name});
      auto c = co_await builder.build();
      EXPECT_TRUE(c) << c.error().full_message();
      if (!c) co_return nullptr;
      if (session) {
        auto r = co_await (*c)->restore_session(*session);
        EXPECT_TRUE(r) << r.error().full_message();
      } else {
        auto s = co_await (*c)->login_password(name, pw);
        EXPECT_TRUE(s) << s.error().full_message();
      }
      co_return *c;
    }());
  }
  void sync(const std::shared_ptr<Client>& c, std::optional<std::uint64_t> limit = {}) {
    SyncSettings s;
    s.timeout = std::chrono::milliseconds(0);
    if (limit)
      s.filter = Value::object(
          {{"room", Value::object({{"timeline", Value::object({{"limit", *limit}})}})}});
    auto r = run(c->sync_once(s));
    ASSERT_TRUE(r) << r.error().full_message();
  }
  std::string send_text(const std::shared_ptr<Client>& c, const std::string& body,
                        std::optional<Value> relates_to = {}) {
    Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
    if (relates_to) content.set("m.relates_to", *relates_to);
    auto id = run(c->send_raw(testkit::room_id(room_), "m.room.message", content));
    EXPECT_TRUE(id) << id.error().full_message();
    return id ? *id : "";
  }
  std::shared_ptr<Timeline> open(const std::shared_ptr<Client>& c,
                                 TimelineFocus focus = TimelineFocus::live()) {
    auto t = run(Timeline::build(c, testkit::room_id(room_), focus));
    EXPECT_TRUE(t) << t.error().full_message();
    return t ? *t : nullptr;
  }
  // The subscriber's copy after applying every batch so far.
  template <class T>
  static void drain(Subscribed<T>& sub) {
    while (auto batch = sub.batches.try_next()) apply_diffs(sub.initial, *batch);
  }
  template <class T>
  static void expect_same(const std::vector<T>& copy, const std::vector<T>& items) {
    ASSERT_EQ(copy.size(), items.size());
    for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy[i], items[i]) << i;
  }
  static void expect_same(const std::vector<TimelineItemPtr>& copy, const TimelineItems& items) {
    expect_same(copy, *items);
  }
  static const EventItem* find(const TimelineItems& items, const std::string& event_id) {
    for (const auto& i : *items) {
      if (const EventItem* e = i->as_event(); e && e->known_event_id() == event_id) return e;
    }
    return nullptr;
  }
  static std::string body(const EventItem& e) {
    const Value* b = e.content().find("body");
    return b && b->as_string() ? *b->as_string() : "";
  }
  static std::vector<std::string> bodies(const TimelineItems& items) {
    std::vector<std::string> out;
    for (const auto& i : *items) {
      const EventItem* e = i->as_event();
      if (!e || e->kind != ContentKind::Message) continue;
      out.push_back(*e->content().find("body")->as_string());
    }
    return out;
  }

  base::Runtime rt_;
  std::unique_ptr<testkit::Homeserver> hs_;
  testkit::TempDir dir_{"mxc-ui"};
  std::shared_ptr<Client> alice_, bob_;
  std::string room_;
};

}  // namespace mxc::ui::fixtures
