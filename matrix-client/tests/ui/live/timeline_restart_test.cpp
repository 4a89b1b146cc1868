// Timelines of two users in one room after a restart, with the send queue's local echoes, and
// requests refused before they reach the server.
#include "base/runtime/spawn.hpp"
#include "base/sqlite/sqlite.hpp"
#include "mxc/client/client.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/ui/timeline.hpp"
#include "mxc/ui/timeline_item.hpp"
#include "testkit/fault_plan.hpp"
#include "two_users.hpp"

namespace mxc::ui {
namespace {

using base::json::Value;

// One fixture type for the suite in both of its files.
using TimelineTest = fixtures::TwoUsersInARoom;

TEST_F(TimelineTest, AfterARestartTheTimelineOpensFromTheCacheAndPagesThroughTheGap) {
  std::vector<std::string> sent;
  for (int i = 0; i < 8; ++i) {
    sent.push_back("old " + std::to_string(i));
    send_text(bob_, sent.back());
  }
  sync(alice_);
  auto session = alice_->session();
  alice_.reset();
  alice_ = login("alice", "pw-a", session);
  ASSERT_TRUE(alice_);

  // Offline: what the cache holds, without asking the server.
  hs_->clear_requests();
  auto cached = open(alice_);
  ASSERT_TRUE(cached);
  EXPECT_EQ(bodies(cached->items()), sent);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/messages").empty());
  cached.reset();

  for (int i = 0; i < 20; ++i) {
    sent.push_back("new " + std::to_string(i));
    send_text(bob_, sent.back());
  }
  sync(alice_, 4);  // limited: a gap between the cached events and these
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  auto sub = timeline->subscribe();
  EXPECT_TRUE(page_to_start(*timeline, 6, 20));
  EXPECT_EQ(bodies(timeline->items()), sent);
  drain(sub);
  expect_same(sub.initial, timeline->items());
}

// Cached events whose rows were damaged between two runs (random bytes, an empty blob, text or
// a number where the encrypted value was; some rows left whole) cost a request to the server:
// the timeline opens with the newest events, the lost ones fetched again, and pages to the start;
// the next opening finds the cache whole.
TEST_F(TimelineTest, AfterARestartUnreadableCachedEventsComeBackFromTheServer) {
  std::vector<std::string> sent;
  for (int i = 0; i < 12; ++i) {
    sent.push_back("old " + std::to_string(i));
    send_text(bob_, sent.back());
  }
  sync(alice_);
  auto session = alice_->session();
  alice_.reset();
  {
    auto db = base::sqlite::Database::open(dir_ / "alice" / "matrix-sdk-event-cache.sqlite3");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->exec(
        "UPDATE event SET value = CASE rowid % 5 WHEN 0 THEN randomblob(40) WHEN 1 THEN x'' "
        "WHEN 2 THEN 'not an event' WHEN 3 THEN 42 ELSE value END"));
    ASSERT_GT(db->changes(), 8);
  }
  alice_ = login("alice", "pw-a", session);
  ASSERT_TRUE(alice_);
  hs_->clear_requests();
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  auto newest = bodies(timeline->items());
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ(newest.back(), sent.back());
  EXPECT_FALSE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/context/.*").empty());
  EXPECT_TRUE(page_to_start(*timeline, 6, 20));
  EXPECT_EQ(bodies(timeline->items()), sent);
  timeline.reset();

  // Offline now: the cache holds every event again.
  hs_->clear_requests();
  auto cached = open(alice_);
  ASSERT_TRUE(cached);
  EXPECT_EQ(bodies(cached->items()), sent);
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/context/.*").empty());
  EXPECT_TRUE(hs_->requests_to("GET", "/_matrix/client/v3/rooms/.*/messages").empty());
}

// A cached event's row damaged between two runs (random bytes, an empty blob, text or a number
// where the encrypted value was), and a server that cannot give the event again: it answers 404
// or 502 where the client asks, or is not there. The timeline shows the events cached around
// the dropped one, which costs itself only; once the server answers, the next opening has it
// back in its place.
struct RowDamage {
  std::string_view name;
  std::string_view value;  // the SQL written in place of the row's value
  friend void PrintTo(const RowDamage& d, std::ostream* os) { *os << d.name; }
};
struct Outage {
  std::string_view name;
  int status;  // 0: the server is not there
  friend void PrintTo(const Outage& o, std::ostream* os) { *os << o.name; }
};
constexpr RowDamage kRowDamages[] = {{"RandomBytes", "randomblob(32)"},
                                     {"EmptyBlob", "x''"},
                                     {"Text", "'not an event'"},
                                     {"Number", "42"}};
constexpr Outage kOutages[] = {{"NotFound", 404}, {"BadGateway", 502}, {"NoNetwork", 0}};

class UnreadableRowTest : public fixtures::TwoUsersInARoom,
                          public ::testing::WithParamInterface<std::tuple<RowDamage, Outage>> {
 protected:
  // Bob's `count` messages, cached by alice; alice's client again on the same stores with the
  // row of the message `back` places from the newest damaged, and the server's outage begun.
  void restart_with_damage(int count, int back) {
    const auto& [damage, outage] = GetParam();
    for (int i = 0; i < count; ++i) {
      sent_.push_back("m" + std::to_string(i));
      ids_.push_back(send_text(bob_, sent_.back()));
      // A few at a time, so that no response is limited: the cache holds every message.
      if (i % 4 == 3 || i == count - 1) sync(alice_);
    }
    auto session = alice_->session();
    alice_.reset();
    {
      auto db = base::sqlite::Database::open(dir_ / "alice" / "matrix-sdk-event-cache.sqlite3");
      ASSERT_TRUE(db) << db.error().message;
      // The messages are the last rows stored.
      ASSERT_TRUE(db->exec("UPDATE event SET value = " + std::string(damage.value) +
                           " WHERE rowid = (SELECT MAX(rowid) - " + std::to_string(back) +
                           " FROM event)"));
      ASSERT_EQ(db->changes(), 1);
    }
    alice_ = login("alice", "pw-a", session);
    ASSERT_TRUE(alice_);
    if (outage.status == 0) {
      hs_->stop();
    } else {
      for (const char* path :
           {"/_matrix/client/v3/rooms/.*/context/.*", "/_matrix/client/v3/rooms/.*/messages"}) {
        hs_->fail_with_error("GET", path, outage.status, "M_UNKNOWN", "no", 100);
      }
    }
  }
  void end_outage() {
    if (std::get<1>(GetParam()).status == 0) {
      ASSERT_TRUE(hs_->restart());
    } else {
      hs_->clear_faults();
    }
  }
  // What was sent but the message `back` places from the newest.
  std::vector<std::string> sent_but(int back) const {
    auto out = sent_;
    out.erase(out.end() - 1 - back);
    return out;
  }

  std::vector<std::string> sent_, ids_;
};

TEST_P(UnreadableRowTest, TheNewestLostLeavesTheOlderEventsShownWhileTheServerCannotFillTheGap) {
  ASSERT_NO_FATAL_FAILURE(restart_with_damage(6, 0));
  // Every opening alike, while the server cannot help.
  for (int opening = 0; opening < 2; ++opening) {
    auto timeline = open(alice_);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(bodies(timeline->items()), sent_but(0)) << "opening " << opening;
    EXPECT_EQ(timeline->latest_event_id(), std::optional<std::string>(ids_[4]));
  }
  ASSERT_NO_FATAL_FAILURE(end_outage());
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  EXPECT_EQ(bodies(timeline->items()), sent_);
  EXPECT_EQ(timeline->latest_event_id(), std::optional<std::string>(ids_[5]));
}

TEST_P(UnreadableRowTest, PagingBackGoesOnPastALostEventWhileTheServerCannotFillTheGap) {
  ASSERT_NO_FATAL_FAILURE(restart_with_damage(12, 8));  // m3
  TimelineOptions few;
  few.initial_events = 4;
  auto timeline = run(Timeline::build(alice_, testkit::room_id(room_), TimelineFocus::live(), few));
  ASSERT_TRUE(timeline) << timeline.error().full_message();
  EXPECT_EQ(bodies((*timeline)->items()), (std::vector<std::string>{"m8", "m9", "m10", "m11"}));
  // Paging back shows every cached message; it ends where only the server has what is older
  // (the room's first events, from before alice's first sync).
  for (int page = 0; page < 10; ++page) {
    auto paged = run((*timeline)->paginate_backwards(3));
    if (!paged || *paged) break;
  }
  EXPECT_EQ(bodies((*timeline)->items()), sent_but(8));
  timeline->reset();

  ASSERT_NO_FATAL_FAILURE(end_outage());
  auto again = open(alice_);
  ASSERT_TRUE(again);
  EXPECT_TRUE(page_to_start(*again, 20));
  EXPECT_EQ(bodies(again->items()), sent_);
}

INSTANTIATE_TEST_SUITE_P(Damages, UnreadableRowTest,
                         ::testing::Combine(::testing::ValuesIn(kRowDamages),
                                            ::testing::ValuesIn(kOutages)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::string(std::get<1>(info.param).name);
                         });

// A gap in sync starts the thread again from its newest replies; paging back then goes through
// every reply, not on from where the first opening stopped.
TEST_F(TimelineTest, AThreadStartedAgainAfterAGapInSyncPagesBackThroughEveryReply) {
  const std::string root = send_text(bob_, "root");
  const Value in_thread = Value::object({{"rel_type", "m.thread"}, {"event_id", root}});
  std::vector<std::string> sent{"root"};
  auto reply = [&] {
    sent.push_back("reply " + std::to_string(sent.size()));
    send_text(bob_, sent.back(), in_thread);
  };
  for (int i = 0; i < 55; ++i) reply();
  sync(alice_);
  auto thread = open(alice_, TimelineFocus::thread(root));
  ASSERT_TRUE(thread);
  ASSERT_FALSE(thread->start_reached());  // the newest 50, and more to page

  for (int i = 0; i < 10; ++i) reply();
  sync(alice_, 4);  // limited: a gap between the thread's replies and these
  EXPECT_TRUE(page_to_start(*thread, 20));
  EXPECT_EQ(bodies(thread->items()), sent);
}

// A subscriber learns that the timeline started again, not that a few items went: the batch of
// the limited sync clears the list before it brings the items held now, and nothing older stays.
TEST_F(TimelineTest, AStartAgainAfterAGapInSyncIsReportedAsAClear) {
  for (int i = 0; i < 6; ++i) send_text(bob_, "old " + std::to_string(i));
  sync(alice_);
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  auto sub = timeline->subscribe();
  for (int i = 0; i < 20; ++i) send_text(bob_, "new " + std::to_string(i));
  sync(alice_, 4);  // limited: a gap between the held events and these
  auto batch = sub.batches.try_next();
  ASSERT_TRUE(batch);
  ASSERT_GE(batch->size(), 2u);
  EXPECT_EQ(batch->front().kind, DiffKind::Clear);
  EXPECT_EQ((*batch)[1].kind, DiffKind::Append);
  apply_diffs(sub.initial, *batch);
  drain(sub);
  expect_same(sub.initial, timeline->items());
  EXPECT_EQ(bodies(timeline->items()),
            (std::vector<std::string>{"new 16", "new 17", "new 18", "new 19"}));

  // Later batches are changes again.
  send_text(bob_, "newer");
  sync(alice_);
  auto later = sub.batches.try_next();
  ASSERT_TRUE(later);
  for (const auto& d : *later) EXPECT_NE(d.kind, DiffKind::Clear);
}

// A thread opened while the sync is behind pages its replies from the server; the limited
// response that catches up carries replies it holds already. That is no gap in the thread: what
// was paged, and the start, stay, and later replies follow.
TEST_F(TimelineTest, ALimitedSyncOfRepliesTheThreadHoldsKeepsItsPagesAndItsStart) {
  const std::string root = send_text(bob_, "root");
  sync(alice_);
  const Value in_thread = Value::object({{"rel_type", "m.thread"}, {"event_id", root}});
  std::vector<std::string> sent{"root"};
  auto reply = [&] {
    sent.push_back("reply " + std::to_string(sent.size()));
    send_text(bob_, sent.back(), in_thread);
  };
  for (int i = 0; i < 30; ++i) reply();
  auto thread = open(alice_, TimelineFocus::thread(root));
  ASSERT_TRUE(thread);
  ASSERT_TRUE(page_to_start(*thread, 20));
  ASSERT_EQ(bodies(thread->items()), sent);
  auto sub = thread->subscribe();

  sync(alice_, 4);  // limited: the newest 4 replies, which the thread holds
  EXPECT_TRUE(thread->start_reached());
  EXPECT_EQ(bodies(thread->items()), sent);

  reply();
  sync(alice_);
  EXPECT_EQ(bodies(thread->items()), sent);
  drain(sub);
  expect_same(sub.initial, thread->items());
}

// A limited sync that arrives while a page back is on its way starts the timeline again from its
// events. The page belongs in front of the events it was asked for, not of these: put there, it
// would hide every event between them behind a start of the room.
TEST_F(TimelineTest, APageOvertakenByALimitedSyncIsDroppedAndTheGapPagedThrough) {
  std::vector<std::string> sent;
  auto send = [&](int count) {
    for (int i = 0; i < count; ++i) {
      sent.push_back("message " + std::to_string(sent.size()));
      send_text(bob_, sent.back());
    }
  };
  send(30);
  sync(alice_, 16);  // limited: the newest 16 behind a gap
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  ASSERT_EQ(bodies(timeline->items()), std::vector(sent.begin() + 14, sent.end()));
  auto sub = timeline->subscribe();

  // The page through the gap waits at the server until a limited sync has been applied.
  const std::string messages = "/_matrix/client/v3/rooms/.*/messages";
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", messages, testkit::Fault::hold_until(release));
  hs_->clear_requests();
  auto paging = base::spawn(rt_.executor(), timeline->paginate_backwards(50));
  ASSERT_TRUE(hs_->wait_for_requests("GET", messages, 1, std::chrono::seconds(10)));
  send(12);
  sync(alice_, 4);
  release->raise();
  auto overtaken = run(paging.join());
  ASSERT_TRUE(overtaken);
  ASSERT_TRUE(*overtaken) << overtaken->error().full_message();
  EXPECT_FALSE(**overtaken);
  EXPECT_FALSE(timeline->start_reached());
  EXPECT_EQ(bodies(timeline->items()), std::vector(sent.end() - 4, sent.end()));

  EXPECT_TRUE(page_to_start(*timeline, 50));
  EXPECT_EQ(bodies(timeline->items()), sent);
  drain(sub);
  expect_same(sub.initial, timeline->items());
}

TEST_F(TimelineTest, QueuedMessagesShowAsLocalEchoesThatTheirRemoteEchoReplaces) {
  auto timeline = open(alice_);
  ASSERT_TRUE(timeline);
  auto sub = timeline->subscribe();
  auto handle =
      run(alice_->send_queue().send(*RoomId::parse(room_), "m.room.message",
                                    Value::object({{"msgtype", "m.text"}, {"body", "queued"}})));
  ASSERT_TRUE(handle) << handle.error().full_message();
  wait_for(sub, [](const std::vector<TimelineItemPtr>& items) {
    const EventItem* e = last_event(items);
    return e && e->is_local_echo() && e->send_state->kind == SendState::Kind::Sent;
  });
  const EventItem* echo = last_event(sub.initial);
  EXPECT_EQ(echo->transaction_id, handle->transaction_id());
  EXPECT_EQ(echo->send_handle, *handle);
  EXPECT_EQ(body(*echo), "queued");
  std::string uid = sub.initial.back()->unique_id;
  std::string event_id = echo->send_state->event_id;

  sync(alice_);
  drain(sub);
  expect_same(sub.initial, timeline->items());
  const EventItem* remote = last_event(sub.initial);
  EXPECT_FALSE(remote->is_local_echo());
  EXPECT_EQ(remote->event_id, event_id);
  EXPECT_EQ(sub.initial.back()->unique_id, uid);

  // A request the server refuses stays as a failed echo.
  hs_->fail_with_error("PUT", "/_matrix/client/v3/rooms/.*/send/.*", 403, "M_FORBIDDEN", "no");
  auto refused =
      run(alice_->send_queue().send(*RoomId::parse(room_), "m.room.message",
                                    Value::object({{"msgtype", "m.text"}, {"body", "refused"}})));
  ASSERT_TRUE(refused);
  wait_for(sub, [](const std::vector<TimelineItemPtr>& items) {
    const EventItem* e = last_event(items);
    return e && e->is_local_echo() && e->send_state->kind == SendState::Kind::Failed;
  });
  EXPECT_FALSE(last_event(sub.initial)->send_state->recoverable);
  ASSERT_TRUE(run(refused->abort()));
  wait_for(sub, [](const std::vector<TimelineItemPtr>& items) {
    return !last_event(items)->is_local_echo();
  });
  expect_same(sub.initial, timeline->items());
}

TEST_F(TimelineTest, BadRequestsAreRefusedBeforeTheServer) {
  auto unknown = run(Timeline::build(alice_, testkit::room_id("!unknown:localhost")));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ErrorKind::InvalidInput);
  auto bad_focus =
      run(Timeline::build(alice_, testkit::room_id(room_), TimelineFocus::event("nope")));
  ASSERT_FALSE(bad_focus);
  EXPECT_EQ(bad_focus.error().kind, ErrorKind::InvalidInput);
  auto live = open(alice_);
  auto forwards = run(live->paginate_forwards(10));
  ASSERT_FALSE(forwards);
  EXPECT_EQ(forwards.error().kind, ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace mxc::ui
