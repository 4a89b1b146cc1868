// The thread list service over the test homeserver's /threads: pages, pagination states, replies
// that sync brings, reset, and a refused page.
#include "mxc/ui/thread_list.hpp"

#include <chrono>
#include <type_traits>

#include "base/runtime/testing.hpp"
#include "base/runtime/watch.hpp"
#include "mxc/client/client.hpp"
#include "two_users.hpp"

namespace mxc::ui {
namespace {

using base::json::Value;
using State = ThreadListPaginationState;

// Each test starts from three threads by Bob that alice has already synced. A has two replies, B
// and C one each, and the last event sent belongs to A, so by newest activity the order is A, C,
// B. Tests then page a list through service(), let sync change it, and compare the items with what
// a subscriber built from the diffs.
class ThreadListTest : public fixtures::TwoUsersInARoom {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the sends below need bob_ and the room.
    TwoUsersInARoom::SetUp();
    for (const char* name : {"A", "B", "C"}) {
      roots_.push_back(send_text(bob_, std::string("root ") + name));
      reply(roots_.back(), "first reply");
    }
    // Sent last, so the oldest root has the newest activity. A list sorted by the age of its roots
    // would give C, B, A and fail the order check.
    reply(roots_[0], "second reply to A");
    sync(alice_);
  }
  std::string reply(const std::string& root, const std::string& body) {
    return send_text(bob_, body, Value::object({{"rel_type", "m.thread"}, {"event_id", root}}));
  }
  // The check is EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that
  // returns a value. A failed create is recorded and gives null.
  std::shared_ptr<ThreadListService> service(std::uint32_t page_size) {
    auto s = ThreadListService::create(alice_, testkit::room_id(room_),
                                       {ThreadListInclude::All, page_size});
    EXPECT_TRUE(s);
    return s ? *s : nullptr;
  }
  // Root ids in list order, so one comparison checks both which threads are listed and where.
  static std::vector<std::string> roots(const std::vector<ThreadListItemPtr>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i->root.event_id);
    return out;
  }
  // In the order sent: index 0 is A, 1 is B, 2 is C. This is not the order of the list.
  std::vector<std::string> roots_;
};

// With a page size of 2 the three threads cannot fit in one page, so reaching the end also shows
// that a later page is added behind the first.
TEST_F(ThreadListTest, PagesFillTheListNewestActivityFirstUntilTheEnd) {
  auto threads = service(2);
  // Both subscriptions are taken before the first page, so everything from the empty list onwards
  // has to reach them as changes.
  auto sub = threads->subscribe_items();
  auto states = threads->subscribe_pagination_state();
  EXPECT_EQ(threads->pagination_state(), (State{State::Kind::Idle, false}));
  // Bounded, so a list that never reports its end fails the state check below instead of looping
  // for good.
  for (int i = 0; i < 5 && !threads->pagination_state().end_reached; ++i) {
    auto r = run(threads->paginate());
    ASSERT_TRUE(r) << r.error().full_message();
  }
  EXPECT_EQ(threads->pagination_state(), (State{State::Kind::Idle, true}));
  // The kind is Idle before and after, but end_reached went from false to true, and the watcher
  // must have been told of that.
  EXPECT_TRUE(states.has_changed());
  auto items = threads->items();
  EXPECT_EQ(roots(items), (std::vector<std::string>{roots_[0], roots_[2], roots_[1]}));
  // The root is not counted: A has its first and its second reply.
  EXPECT_EQ(items[0]->reply_count, 2u);
  ASSERT_TRUE(items[0]->latest_event);
  EXPECT_EQ(items[0]->latest_event->sender, *bob_->user_id());
  EXPECT_EQ(*items[0]->latest_event->raw->find("content")->find("body")->as_string(),
            "second reply to A");
  EXPECT_EQ(*items[1]->root.raw->find("content")->find("body")->as_string(), "root C");

  // A reply to B moves it to the front with one more reply.
  std::string latest = reply(roots_[1], "late reply to B");
  sync(alice_);
  items = threads->items();
  // B goes from last to first, while A and C keep their order relative to each other.
  EXPECT_EQ(roots(items), (std::vector<std::string>{roots_[1], roots_[0], roots_[2]}));
  // The first reply from SetUp and the late one. The count is brought up to date by sync, with no
  // page asked for in between.
  EXPECT_EQ(items[0]->reply_count, 2u);
  EXPECT_EQ(items[0]->latest_event->event_id, latest);
  // A thread started since joins at the front.
  std::string fresh = send_text(bob_, "root D");
  // Root and first reply arrive in the same sync here. The next test covers a root that came in an
  // earlier one.
  reply(fresh, "first reply to D");
  sync(alice_);
  items = threads->items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0]->root.event_id, fresh);
  EXPECT_EQ(items[0]->reply_count, 1u);
  // Applies the batches still waiting to the subscriber's copy, which must then equal the list
  // after the pages, the move and the insertion.
  drain(sub);
  expect_same(sub.initial, threads->items());

  // At the end nothing more is asked for.
  hs_->clear_requests();
  ASSERT_TRUE(run(threads->paginate()));
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads").empty());

  // Reset empties the list and takes back end_reached. Without the latter, the next paginate would
  // ask for nothing, as just shown.
  base::testing::block_on(rt_, threads->reset());
  EXPECT_TRUE(threads->items().empty());
  EXPECT_EQ(threads->pagination_state(), (State{State::Kind::Idle, false}));
  ASSERT_TRUE(run(threads->paginate()));
  // Four threads exist by now, but one page holds two.
  EXPECT_EQ(threads->items().size(), 2u);
  // The subscription from before the reset is still in use: the emptying and the new page both
  // have to reach it as diffs.
  drain(sub);
  expect_same(sub.initial, threads->items());
}

// A thread started on a message that an earlier sync brought: its first reply names a root the
// response does not hold, and the server's list brings the thread in where it belongs.
TEST_F(ThreadListTest, AThreadStartedOnAnEarlierMessageJoinsTheListsItBelongsTo) {
  // Synced on its own as a plain message, so no thread exists for it when the lists load their
  // pages.
  const std::string earlier = send_text(bob_, "root E");
  sync(alice_);
  // Ten is more than the three threads there are, so one page loads them all, and a fourth item
  // later can only be the new thread.
  auto all = service(10);
  auto mine = ThreadListService::create(alice_, testkit::room_id(room_),
                                        {ThreadListInclude::Participated, 10});
  ASSERT_TRUE(mine);
  auto participated = *mine;
  for (const auto& list : {all, participated}) ASSERT_TRUE(run(list->paginate()));
  auto all_sub = all->subscribe_items();
  auto mine_sub = participated->subscribe_items();
  // Applies batches until the thread on `earlier` is at the front, and gives false if the batches
  // end first. It waits because the thread comes from a request that follows the sync, so it need
  // not be listed when sync returns.
  const auto joined = [&](Subscribed<ThreadListItemPtr>& sub) {
    // The empty test must come first: the participated list starts with no items, and front() on
    // an empty vector is undefined.
    while (sub.initial.empty() || sub.initial.front()->root.event_id != earlier) {
      auto batch = run(sub.batches.next());
      if (!batch) return false;
      apply_diffs(sub.initial, *batch);
    }
    return true;
  };

  // Drops the requests of the first pages, so those counted below were caused by the reply.
  hs_->clear_requests();
  const std::string bobs = reply(earlier, "first reply to E");
  sync(alice_);
  ASSERT_TRUE(joined(all_sub));
  EXPECT_EQ(all_sub.initial.front()->reply_count, 1u);
  EXPECT_EQ(all_sub.initial.front()->latest_event->event_id, bobs);
  EXPECT_EQ(all_sub.initial.size(), 4u);
  // The participated list asked too, and alice has no part in this thread yet.
  ASSERT_TRUE(hs_->wait_for_requests("GET", "/_matrix/client/v1/rooms/.*/threads", 2,
                                     std::chrono::seconds(10)));
  std::size_t participated_pages = 0;
  for (const auto& r : hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads")) {
    // The comparison adds 1 or 0. Both lists use the same path, and only the query tells whose
    // request it was.
    participated_pages += r.query.find("include=participated") != std::string::npos;
  }
  EXPECT_EQ(participated_pages, 1u);
  EXPECT_TRUE(participated->items().empty());

  // With this reply alice takes part in the thread, so it now belongs in the second list as well.
  const std::string alices =
      send_text(alice_, "mine", Value::object({{"rel_type", "m.thread"}, {"event_id", earlier}}));
  sync(alice_);
  ASSERT_TRUE(joined(mine_sub));
  ASSERT_EQ(mine_sub.initial.size(), 1u);
  // Bob's reply and alice's, although this list first sees the thread only now.
  EXPECT_EQ(mine_sub.initial.front()->reply_count, 2u);
  EXPECT_EQ(mine_sub.initial.front()->latest_event->event_id, alices);
  // The listed thread counts the reply once.
  drain(all_sub);
  EXPECT_EQ(all_sub.initial.front()->reply_count, 2u);
  expect_same(all_sub.initial, all->items());
}

// A failed page must not look like the end of the list: the caller gets the server's error, and
// the state returns to Idle with end_reached false, so paging can be tried again.
TEST_F(ThreadListTest, ARefusedPageLeavesTheListIdleWithMoreToLoad) {
  auto threads = service(10);
  hs_->fail_with_error("GET", "/_matrix/client/v1/rooms/.*/threads", 403, "M_FORBIDDEN", "no");
  auto r = run(threads->paginate());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is("M_FORBIDDEN"));
  EXPECT_EQ(threads->pagination_state(), (State{State::Kind::Idle, false}));
  EXPECT_TRUE(threads->items().empty());
  // A thread list is made for a parsed room id only.
  static_assert(!std::is_convertible_v<std::string, RoomId>);
  // Matrix room ids begin with "!", so this text gives no RoomId and no list could be made from
  // it.
  EXPECT_FALSE(RoomId::parse("not a room"));
}

TEST_F(ThreadListTest, ItemsCarryTheProfilesOfTheirRootAndLatestReplySenders) {
  // The server writes Bob's new profile into his member event of the room.
  auto name_bob = [&](const std::string& name) {
    // A fatal assertion inside a lambda leaves only the lambda, so after a failure here the test
    // itself goes on.
    ASSERT_TRUE(run(bob_->set_display_name(name)));
    ASSERT_TRUE(run(bob_->set_avatar_url("mxc://localhost/" + name)));
    sync(alice_);
  };
  auto expect_bob = [&](const std::vector<ThreadListItemPtr>& items, const std::string& name) {
    ASSERT_EQ(items.size(), 3u);
    for (const auto& i : items) {
      // Bob sent every root and every reply of the fixture, so both events of an item must show
      // the same profile. Each thread has a reply, which makes the dereference of latest_event
      // valid.
      for (const auto* d : {&i->root, &*i->latest_event}) {
        ASSERT_TRUE(d->sender_profile) << d->event_id;
        EXPECT_EQ(d->sender_profile->display_name, name);
        EXPECT_EQ(d->sender_profile->avatar_url, "mxc://localhost/" + name);
      }
    }
  };
  name_bob("Bee");
  auto threads = service(10);
  auto sub = threads->subscribe_items();
  ASSERT_TRUE(run(threads->paginate()));
  expect_bob(threads->items(), "Bee");

  // A new name that sync brings reaches the listed items.
  name_bob("Robin");
  // No page was loaded since the change, so the items already listed must have been updated.
  expect_bob(threads->items(), "Robin");
  drain(sub);
  expect_same(sub.initial, threads->items());
}

// An edit of a listed root by its sender, or its redaction, that sync brings reaches the item's
// root: the edit bundled as the server bundles the newest one, an older or foreign edit ignored.
TEST_F(ThreadListTest, ASyncedEditOrRedactionOfAListedRootReachesItsItem) {
  auto threads = service(10);
  auto sub = threads->subscribe_items();
  ASSERT_TRUE(run(threads->paginate()));
  // The event is put into the homeserver under the given sender, which lets the test send an edit
  // of Bob's message in alice's name.
  auto edit = [&](const std::string& sender, const std::string& root, const std::string& body) {
    auto sent = hs_->send_event(
        sender, room_, "m.room.message",
        Value::object({{"msgtype", "m.text"},
                       {"body", "* " + body},
                       {"m.new_content", Value::object({{"msgtype", "m.text"}, {"body", body}})},
                       {"m.relates_to",
                        Value::object({{"rel_type", "m.replace"}, {"event_id", root}})}}));
    EXPECT_TRUE(sent) << sent.error();
  };
  // The two markers keep apart a root that is listed without an edit and one that is not listed at
  // all.
  auto bundled_body = [&](const std::string& root) -> std::string {
    for (const auto& i : threads->items()) {
      if (i->root.event_id != root) continue;
      const Value* u = i->root.raw->find("unsigned");
      const Value* rel = u ? u->find("m.relations") : nullptr;
      const Value* replace = rel ? rel->find("m.replace") : nullptr;
      if (!replace) return "<none>";
      return replace->find("content")->find("m.new_content")->find("body")->as_string()->str();
    }
    return "<not listed>";
  };
  const std::string bob = *bob_->user_id();
  const std::string alice = *alice_->user_id();
  edit(bob, roots_[1], "root B, edited");
  // Newer than Bob's edit and in the same sync, so choosing merely the newest edit would show
  // alice's words.
  edit(alice, roots_[1], "alice's words");
  sync(alice_);
  EXPECT_EQ(bundled_body(roots_[1]), "root B, edited");
  edit(bob, roots_[1], "root B, edited again");
  sync(alice_);
  EXPECT_EQ(bundled_body(roots_[1]), "root B, edited again");
  EXPECT_EQ(bundled_body(roots_[2]), "<none>");

  ASSERT_TRUE(run(bob_->redact(testkit::room_id(room_), *EventId::parse(roots_[2]), "gone")));
  sync(alice_);
  // Without this flag the checks in the loop would pass unrun if the redacted root had dropped out
  // of the list.
  bool listed = false;
  for (const auto& i : threads->items()) {
    if (i->root.event_id != roots_[2]) continue;
    listed = true;
    EXPECT_TRUE(i->root.raw->find("unsigned")->find("redacted_because"));
    // The redacted root keeps its place as an item but loses its text.
    EXPECT_FALSE(i->root.raw->find("content")->find("body"));
  }
  EXPECT_TRUE(listed);
  drain(sub);
  expect_same(sub.initial, threads->items());
}

// A server that predates the thread list: the threads come from a scan of the room's history.
class ScannedThreadListTest : public fixtures::TwoUsersInARoom {
 protected:
  testkit::HomeserverOptions server_options() const override {
    testkit::HomeserverOptions o;
    // The /threads endpoint entered the specification after v1.2, so the client has to find the
    // threads another way.
    o.versions = testkit::matrix_versions_through("v1.2");
    return o;
  }
  std::string post(const std::string& body, const std::string& root = {}) {
    Value content = Value::object({{"msgtype", "m.text"}, {"body", body}});
    // With no root given the message carries no relation and stays in the main timeline.
    if (!root.empty()) {
      content.set("m.relates_to", Value::object({{"rel_type", "m.thread"}, {"event_id", root}}));
    }
    auto id = hs_->send_event(*bob_->user_id(), room_, "m.room.message", content);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : "";
  }
};

TEST_F(ScannedThreadListTest, ThreadsComeNewestActivityFirstAcrossThePagesOfTheScan) {
  // X is the oldest root with the newest reply; Z was started after Y, Y replied to after Z.
  std::string x = post("root X");
  post("first reply to X", x);
  // Puts sixty messages between X's first reply and its second, so the parts of one thread lie far
  // apart in the history.
  for (int i = 0; i < 60; ++i) post("filler " + std::to_string(i));
  std::string y = post("root Y");
  std::string z = post("root Z");
  post("reply to Z", z);
  post("reply to Y", y);
  std::string latest = post("second reply to X", x);
  sync(alice_);

  auto threads =
      ThreadListService::create(alice_, testkit::room_id(room_), {ThreadListInclude::All, 1});
  ASSERT_TRUE(threads);
  auto sub = (*threads)->subscribe_items();
  // The same bound as above, here with one thread to a page.
  for (int i = 0; i < 5 && !(*threads)->pagination_state().end_reached; ++i) {
    auto r = run((*threads)->paginate());
    ASSERT_TRUE(r) << r.error().full_message();
  }
  EXPECT_TRUE((*threads)->pagination_state().end_reached);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v1/rooms/.*/threads").empty());
  auto items = (*threads)->items();
  std::vector<std::string> order;
  for (const auto& i : items) order.push_back(i->root.event_id);
  // The newest replies were sent in the order Z, Y, X, so the list is the reverse, although Z has
  // the newest root.
  EXPECT_EQ(order, (std::vector<std::string>{x, y, z}));
  ASSERT_FALSE(items.empty());
  ASSERT_TRUE(items[0]->latest_event);
  EXPECT_EQ(items[0]->latest_event->event_id, latest);
  // The replies on either side of the filler are counted together.
  EXPECT_EQ(items[0]->reply_count, 2u);
  drain(sub);
  expect_same(sub.initial, (*threads)->items());
}

}  // namespace
}  // namespace mxc::ui
