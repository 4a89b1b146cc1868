// The UI streams of an account against the test homeserver, continued: the thread list, and
// the end of a room's streams and of all of them with the session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/json/value.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/rooms_people/rooms_people.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/session/unread_state.hpp"
#include "matrix_core/ui_services/agent_turn_recovery.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/receipt_type.hpp"
#include "mxc/send_queue/send_queue.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"
#include "streams_fixture.hpp"
#include "testkit/fault_plan.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using streams_testing::UiStreamsTest;
using testing::eventually;
namespace fx = matrix_core::testing;

// Counts the supervisor's live tasks to see what following and refreshing start: one task before
// the list is followed, two while it is, and still two when the room is followed a second time.
TEST_F(UiStreamsTest, TheThreadListFollowsTheRoomsThreadsOncePerRoom) {
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "what about friday?");
  ASSERT_TRUE(root);
  ASSERT_FALSE(bob_thread_reply(room, *root, "friday works").empty());
  sync();
  // A refresh of a room whose list nobody follows yet starts nothing, so the count is still the
  // one task from before.
  fx::refresh_thread_list(*services_, room);
  EXPECT_EQ(fx::task_supervisor(*services_).live_tasks(), 1u)
      << "no refresh before the list exists";
  fx::follow_thread_list(*services_, room);
  auto threads = [&] {
    return core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_threads(room); });
  };
  // The reply has been synced before the list is followed, so the thread appears with a reply
  // count of 1: the root does not count as a reply.
  ASSERT_TRUE(eventually([&] { return threads().size() == 1; }));
  EXPECT_EQ(threads().front().thread_root_event_id, *root);
  EXPECT_EQ(threads().front().reply_count, 1u);
  EXPECT_TRUE(sink_->wait_for("threads_updated " + room));
  // Waits for the load to reach the end of the list before tasks are counted, since a load under
  // way could add to them.
  ASSERT_TRUE(eventually([&] {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      return m.thread_list_pagination_state(room).has_reached_end;
    });
  }));
  // The list's one stream, which follows its pagination state too, beside the one task from
  // before; the agent-turn look that follows each write of the list ends by itself.
  ASSERT_TRUE(eventually([&] { return fx::task_supervisor(*services_).live_tasks() == 2u; }))
      << fx::task_supervisor(*services_).live_tasks();
  // A second stream would make three tasks, and a second list would make two services.
  fx::follow_thread_list(*services_, room);
  EXPECT_EQ(fx::task_supervisor(*services_).live_tasks(), 2u) << "one stream per room";
  EXPECT_EQ(fx::thread_list_services(*services_), 1u);
  // A refresh loads the list again and ends.
  fx::refresh_thread_list(*services_, room);
  // The end of the refresh is awaited first; the list must then hold the thread once, not once per
  // load.
  EXPECT_TRUE(eventually([&] { return !fx::thread_list_refreshing(*services_); }));
  EXPECT_TRUE(eventually([&] { return threads().size() == 1; }));
}

// A room's thread list whose item stream ends is followed again after a back-off that doubles
// with each end in a row; a thread started meanwhile shows once it is. The restart itself is not
// logged.
TEST_F(UiStreamsTest, AThreadListStreamThatEndsIsFollowedAgainAfterABackOff) {
  // The fixture's services are replaced by ones that sleep on the test's clock, so that the
  // back-off passes when the test advances it. The old ones are shut down first, as the new ones
  // take the same client and sink.
  fx::shut_down(rt_, services_);
  services_ = fx::make_ui_services(rt_, fx::UiServicesInputs{.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account",
                                                             .clock = &clock_});
  auto room = shared_room();
  auto first = hs_->send_text("@bob:localhost", room, "first plan");
  ASSERT_TRUE(first);
  ASSERT_FALSE(bob_thread_reply(room, *first, "first reply").empty());
  sync();
  fx::follow_thread_list(*services_, room);
  auto threads = [&] {
    return core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.get_threads(room).size(); });
  };
  ASSERT_TRUE(eventually([&] { return threads() == 1; }));
  // Debug level lets the last check cover a restart logged below a warning too. The capture starts
  // after the first load, so it counts just what follows.
  fx::LogCapture logs("off,matrix_core::ui_services=debug");
  // Other streams' timers come and go on the same clock: the back-off is the one sleeper whose
  // deadline is a second away.
  auto restart_at = clock_.monotonic_now() + std::chrono::seconds(1);

  // The deadline is worked out before the stream is ended, and the clock stands still in between,
  // so the back-off's sleeper falls exactly on it.
  fx::end_thread_list_items(*services_, room);
  ASSERT_TRUE(
      eventually([&] { return logs.count("thread list item stream ended unexpectedly") == 1; }));
  // The sleeper must be there before the clock moves. Had the advance come first, the wait would
  // start from the later time and its second would not have passed.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 1; }));
  // The second thread is sent and synced while the stream waits, so the restarted list has
  // something to show that it lacked before.
  auto second = hs_->send_text("@bob:localhost", room, "second plan");
  ASSERT_TRUE(second);
  ASSERT_FALSE(bob_thread_reply(room, *second, "second reply").empty());
  sync();
  clock_.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return threads() == 2; }));

  // An end right after the restart waits twice as long.
  fx::end_thread_list_items(*services_, room);
  ASSERT_TRUE(
      eventually([&] { return logs.count("thread list item stream ended unexpectedly") == 2; }));
  // The first end came at 0 and its restart at 1. This end comes at 1, so a doubled wait falls on
  // 3. That the second thread appeared after the restart does not set the wait back to one second.
  restart_at = clock_.monotonic_now() + std::chrono::seconds(2);
  ASSERT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 1; }));
  clock_.advance(std::chrono::seconds(1));
  // The clock stands at 2 and the deadline is 3, so the sleeper must still be there; the next
  // advance reaches it.
  EXPECT_EQ(clock_.sleepers_until(restart_at), 1u) << "still waiting after one second";
  clock_.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 0; }));
  EXPECT_EQ(logs.count("restarting thread list"), 0u);
}

// The same for its pagination state: followed again after the back-off, the list shows itself
// loading while a refresh loads its first page.
TEST_F(UiStreamsTest, AThreadListPaginationStreamThatEndsIsFollowedAgainAfterABackOff) {
  // Services on the test's clock again, with the old ones shut down before they are replaced.
  fx::shut_down(rt_, services_);
  services_ = fx::make_ui_services(rt_, fx::UiServicesInputs{.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account",
                                                             .clock = &clock_});
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "first plan");
  ASSERT_TRUE(root);
  ASSERT_FALSE(bob_thread_reply(room, *root, "first reply").empty());
  sync();
  fx::follow_thread_list(*services_, room);
  auto record = [&] {
    return core_->read_model()->read(
        [&](const store::ReadModel& m) { return m.thread_list_pagination_state(room); });
  };
  // The first load has to be over, so that the loading seen further down can only be the
  // refresh's.
  ASSERT_TRUE(eventually([&] { return record().has_reached_end; }));
  fx::LogCapture logs("off,matrix_core::ui_services=debug");
  const auto restart_at = clock_.monotonic_now() + std::chrono::seconds(1);

  fx::end_thread_list_pagination(*services_, room);
  const std::string ended = "thread list pagination stream ended unexpectedly";
  ASSERT_TRUE(eventually([&] { return logs.count(ended) == 1; }));
  // The count has just been seen to be 1, so there is a first line. Level, target and message are
  // checked as one piece, the room id apart from them as a field.
  auto warned = logs.lines_with(ended).front();
  EXPECT_NE(warned.find(" WARN matrix_core::ui_services::room_timeline_facade: " + ended),
            std::string::npos)
      << warned;
  EXPECT_NE(warned.find("room_id=\"" + room + "\""), std::string::npos) << warned;
  ASSERT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 1; }));
  clock_.advance(std::chrono::seconds(1));
  // The sleeper must be gone before the refresh starts: the loading state reaches the room's
  // record through this stream, so it has to be on its way back first.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 0; }));

  // Holds one request for the threads until the signal is raised. Without it the answer could
  // arrive between two looks at the record, and the loading state would be missed.
  auto release = std::make_shared<testkit::StopSignal>();
  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/threads", testkit::Fault::hold_until(release), 1);
  fx::refresh_thread_list(*services_, room);
  EXPECT_TRUE(eventually([&] { return record().is_loading_more; }));
  // Raised only after the loading state was seen; the held refresh cannot end before that.
  release->raise();
  EXPECT_TRUE(eventually([&] { return !fx::thread_list_refreshing(*services_); }));
  // Both flags come from one read of the record, so they belong to the same moment.
  EXPECT_TRUE(eventually([&] {
    auto now = record();
    return now.has_reached_end && !now.is_loading_more;
  }));
  EXPECT_EQ(logs.count("restarting thread list"), 0u);
}

// Leaving a room ends its thread list's stream for good: the room's list is gone, and nothing
// follows it again.
TEST_F(UiStreamsTest, LeavingARoomEndsItsThreadListStream) {
  // The clock is not advanced in this test: a stream that waited to follow the room again would
  // sleep on and keep the task count one too high, and the last check would fail.
  fx::shut_down(rt_, services_);
  services_ = fx::make_ui_services(rt_, fx::UiServicesInputs{.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account",
                                                             .clock = &clock_});
  auto created = hs_->create_room("@alice:localhost", Value::object({}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  auto root = hs_->send_text("@alice:localhost", room, "the plan");
  ASSERT_TRUE(root);
  sync();
  // Leaving goes through the core, so the core is given the fixture's client and services, under
  // its lock.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
  // Measured before the list is followed, so the test depends on the one task the list adds and
  // not on how many others there are.
  const std::size_t tasks = fx::task_supervisor(*services_).live_tasks();
  fx::follow_thread_list(*services_, room);
  // Once the load has reached the end, the list's stream is the one task left over from following
  // it.
  ASSERT_TRUE(eventually([&] {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      return m.thread_list_pagination_state(room).has_reached_end;
    });
  }));
  ASSERT_TRUE(eventually([&] { return fx::task_supervisor(*services_).live_tasks() == tasks + 1; }))
      << fx::task_supervisor(*services_).live_tasks();
  fx::LogCapture logs("off,matrix_core::ui_services=warn");

  auto left = run(rooms_people::leave_room(*core_, room));
  ASSERT_TRUE(left) << left.error().display();
  // Read without waiting: the list is gone from the services' map by the time the leave returns.
  // The end of its stream is awaited, as the task may finish a little later.
  EXPECT_EQ(fx::thread_list_services(*services_), 0u);
  EXPECT_TRUE(
      eventually([&] { return logs.count("thread list item stream ended unexpectedly") == 1; }));
  // A stream waiting out a back-off would still be there.
  EXPECT_TRUE(eventually([&] { return fx::task_supervisor(*services_).live_tasks() == tasks; }))
      << fx::task_supervisor(*services_).live_tasks();
  // Takes back the references given to the core above; the fixture keeps its own.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

// The handler of synced timeline events holds the services' maps, and the thread list in them
// holds the client: the handler leaves the client with the services, so that a stopped
// account's client, with its stores, is freed.
TEST_F(UiStreamsTest, TheTimelineEventHandlerLeavesTheClientWithTheServices) {
  // A client of its own, since the fixture holds client_ for the whole test and that one could not
  // be freed here. The weak pointer watches it without keeping it alive.
  auto client = login("alice", "pw-a");
  ASSERT_TRUE(client);
  std::weak_ptr<mxc::Client> weak = client;
  // These services run beside the fixture's, so they get an account folder of their own.
  auto services = fx::make_ui_services(rt_, fx::UiServicesInputs{.client = client,
                                                                 .read_model = core_->read_model(),
                                                                 .event_sink = sink_,
                                                                 .account_dir = data_ / "other"});
  // The handler and the followed list are both needed for the ring described above: client,
  // handler, maps, list and back to the client.
  services->register_timeline_event_handler();
  auto room = shared_room();
  fx::follow_thread_list(*services, room);
  ASSERT_EQ(fx::thread_list_services(*services), 1u);
  // Lets the load finish first, so that the shutdown meets a list at rest.
  ASSERT_TRUE(eventually([&] {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      return m.thread_list_pagination_state(room).has_reached_end;
    });
  }));
  fx::shut_down(rt_, services);
  // The test's own reference goes after the shutdown. If the handler were still registered, the
  // ring would keep the client alive and the weak pointer would not expire. The wait leaves time
  // for tasks that let go a little later.
  client.reset();
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

// The first load and a later refresh fail with the same answer, but warn under different targets:
// room_timeline_facade for the load and thread_facade for the refresh. The refresh's warning wraps
// the client's error text in a prefix of its own, while the room's record keeps the plain text.
TEST_F(UiStreamsTest, AFailedThreadListLoadAndRefreshWarnUnderTheirFacadesAndKeepTheError) {
  auto room = shared_room();
  sync();
  fx::LogCapture logs("off,matrix_core::ui_services=warn");
  // The fault covers far more requests than the test makes, so the load and the refresh both meet
  // it.
  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/threads",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"boom"})"), 1000);
  fx::follow_thread_list(*services_, room);
  const std::string load = "failed to load Matrix thread list";
  ASSERT_TRUE(eventually([&] { return logs.count(load) == 1; }));
  auto loaded = logs.lines_with(load).front();
  EXPECT_NE(loaded.find(" WARN matrix_core::ui_services::room_timeline_facade: " + load),
            std::string::npos)
      << loaded;
  EXPECT_NE(loaded.find("room_id=\"" + room + "\""), std::string::npos) << loaded;
  auto error = [&] {
    return core_->read_model()->read([&](const store::ReadModel& m) {
      return m.thread_list_pagination_state(room).load_more_error;
    });
  };
  ASSERT_TRUE(eventually([&] { return error().has_value(); }));
  // Kept as the measure for the two checks below: the refresh's log line must contain this text,
  // and the record must still equal it.
  const std::string first_error = *error();

  fx::refresh_thread_list(*services_, room);
  const std::string refresh = "failed to refresh Matrix thread list";
  ASSERT_TRUE(eventually([&] { return logs.count(refresh) == 1; }));
  EXPECT_TRUE(eventually([&] { return !fx::thread_list_refreshing(*services_); }));
  auto refreshed = logs.lines_with(refresh).front();
  EXPECT_NE(refreshed.find(" WARN matrix_core::ui_services::thread_facade: " + refresh +
                           " error=\"matrix error: thread list refresh: " + first_error + "\""),
            std::string::npos)
      << refreshed;
  // The record must not take over the refresh's prefix, nor lose the error because a refresh was
  // tried.
  EXPECT_EQ(error(), std::optional<std::string>(first_error));
}

// The failed load's error is in the room's record by the time its warning is written.
TEST_F(UiStreamsTest, AFailedThreadListLoadIsRecordedBeforeItsWarning) {
  auto room = shared_room();
  sync();
  // The log output may run on another thread than the test, so what it saw is kept under a mutex.
  struct Seen {
    std::mutex mu;
    bool warned = false;
    std::optional<std::string> recorded;
  };
  // Shared with the output function, so that the record lives as long as the logger that writes to
  // it.
  auto seen = std::make_shared<Seen>();
  base::log::LoggerOptions options;
  options.filter = *base::log::Filter::parse("off,matrix_core::ui_services=warn");
  options.color = false;
  // The check runs inside the logger's output, at the moment the warning is written. If the error
  // were recorded only afterwards, the read here would find none, whereas a look from the test's
  // thread could come late enough to miss the difference.
  options.output = [seen, core = core_.get(), room](std::string&& line) {
    if (line.find("failed to load Matrix thread list") == std::string::npos) return;
    // Read before the mutex is taken, so that the lock is not held during a read of the model.
    auto recorded = core->read_model()->read([&](const store::ReadModel& m) {
      return m.thread_list_pagination_state(room).load_more_error;
    });
    std::lock_guard lock(seen->mu);
    seen->warned = true;
    seen->recorded = std::move(recorded);
  };
  auto logger = std::make_shared<base::log::Logger>(options);
  base::log::install_logger(logger);
  // The fault is in place before the list is followed, so the very first load fails.
  hs_->fail("GET", "/_matrix/client/v1/rooms/.*/threads",
            testkit::Fault::respond(500, R"({"errcode":"M_UNKNOWN","error":"boom"})"), 1000);
  fx::follow_thread_list(*services_, room);
  bool warned = eventually([&] {
    std::lock_guard lock(seen->mu);
    return seen->warned;
  });
  // Uninstalled before the first ASSERT, which would leave the function and the logger with it.
  // The logger's output also uses the core through a plain pointer, so it must not stay behind
  // when the fixture goes.
  base::log::uninstall_logger(logger.get());
  ASSERT_TRUE(warned);
  std::lock_guard lock(seen->mu);
  ASSERT_TRUE(seen->recorded.has_value());
  EXPECT_FALSE(seen->recorded->empty());
}

// Follows the task count through a timeline's life: two tasks before, three while the timeline is
// open, two again once the room is dropped.
TEST_F(UiStreamsTest, DroppingARoomsTimelineStopsItsStreamAndTheTaskCountReturns) {
  auto room = shared_room();
  sync();
  fx::follow_room_list(*services_);
  ASSERT_TRUE(eventually([&] { return fx::task_supervisor(*services_).live_tasks() == 2; }))
      << "the agent turn writer and the room list stream";
  // Short tasks (a room avatar, a snapshot's hydration) come and go beside the streams, so the
  // counts are awaited rather than read once.
  const std::size_t before = 2;
  {
    // The block ends the test's own hold on the timeline, so that dropping the room can let go of
    // it.
    auto timeline = open_timeline(room);
    ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
    EXPECT_TRUE(eventually([&] {
      return fx::task_supervisor(*services_).live_tasks() == before + 1;
    })) << fx::task_supervisor(*services_).live_tasks();
  }
  // Leaving the room drops its timeline and its local state.
  fx::LogCapture logs("off,matrix_core::ui_services=warn");
  // The leave on the client tells the homeserver; the services learn of it through drop_room,
  // which a leave through the core would not need from the test.
  ASSERT_TRUE(run(client_->leave_room(*mxc::RoomId::parse(room))));
  fx::drop_room(*services_, room);
  EXPECT_TRUE(eventually([&] { return fx::task_supervisor(*services_).live_tasks() == before; }));
  // Read once, as the stream's task is already gone. One line means one end: a stream followed
  // again and ended again would have written a second.
  auto ended = logs.lines_with("main timeline stream ended unexpectedly");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_NE(ended[0].find(room), std::string::npos) << ended[0];
}

// Leaving a room ends its streams: its main and thread timelines go with it, and nothing
// follows them again.
TEST_F(UiStreamsTest, LeavingARoomEndsItsTimelineStreams) {
  auto created = hs_->create_room("@alice:localhost", Value::object({}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  auto root = hs_->send_text("@alice:localhost", room, "the plan");
  ASSERT_TRUE(root);
  sync();
  // The core leaves the room with its own client and services, so it is given the fixture's.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
  // The timelines are only checked, not kept: a pointer held here would keep them alive beyond the
  // leave.
  ASSERT_TRUE(open_timeline(room));
  ASSERT_TRUE(open_thread_timeline(room, *root));
  ASSERT_TRUE(sink_->wait_for("timeline_updated " + room));
  fx::LogCapture logs("off,matrix_core::ui_services=debug");

  auto left = run(rooms_people::leave_room(*core_, room));
  ASSERT_TRUE(left) << left.error().display();
  // Neither timeline is found any more as soon as the leave returns; the ends of their streams are
  // awaited, since those tasks finish on their own.
  EXPECT_FALSE(fx::room_timeline(*services_, room));
  EXPECT_FALSE(fx::thread_timeline(*services_, room, *root));
  EXPECT_TRUE(
      eventually([&] { return logs.count("main timeline stream ended unexpectedly") == 1; }));
  EXPECT_TRUE(
      eventually([&] { return logs.count("thread timeline stream ended unexpectedly") == 1; }));
  EXPECT_EQ(logs.count("restarting main timeline stream"), 0u);
  EXPECT_EQ(logs.count("restarting thread timeline stream"), 0u);
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

// A leave announces the room once, when it is finished, and the event cache keeps the room's
// events.
TEST_F(UiStreamsTest, LeavingARoomAnnouncesItOnceAndKeepsItsCachedEvents) {
  auto created = hs_->create_room("@alice:localhost", Value::object({}));
  ASSERT_TRUE(created) << created.error();
  const std::string room = *created;
  auto hello = hs_->send_text("@alice:localhost", room, "hello");
  ASSERT_TRUE(hello);
  sync();
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = services_;
  }());
  // Looks for the one message by its event id; an event cache that fails to answer counts as not
  // holding it.
  auto cached = [&] {
    auto events = client_->event_cache()->events(room);
    if (!events) return false;
    return std::ranges::any_of(*events,
                               [&](const auto& e) { return e.event.event_id() == *hello; });
  };
  // Without this check the same look after the leave would say little.
  ASSERT_TRUE(cached());
  // Drops what the sync announced, so that the counts below belong to the leave alone.
  sink_->clear();

  auto left = run(rooms_people::leave_room(*core_, room));
  ASSERT_TRUE(left) << left.error().display();
  EXPECT_FALSE(core_->read_model()->get_room(room));
  // Exact counts, read without waiting: the announcements are out by the time the leave returns. A
  // second one, say at the start of the leave, would make it 2.
  EXPECT_EQ(sink_->count("rooms_updated [" + room + "]"), 1u)
      << ::testing::PrintToString(sink_->lines());
  EXPECT_EQ(sink_->count("members_updated " + room), 1u);
  EXPECT_TRUE(cached());
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->ui_services.reset();
    inner->client.reset();
  }());
}

// A thread's stream that ends while its timeline still lives is followed again after a back-off
// that doubles with each end in a row; what the thread received meanwhile shows once it is.
TEST_F(UiStreamsTest, AThreadStreamThatEndsWhileItsTimelineLivesIsFollowedAgainAfterABackOff) {
  fx::shut_down(rt_, services_);
  services_ = fx::make_ui_services(rt_, fx::UiServicesInputs{.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account",
                                                             .clock = &clock_});
  auto room = shared_room();
  auto root = hs_->send_text("@bob:localhost", room, "the plan");
  ASSERT_TRUE(root);
  ASSERT_FALSE(bob_thread_reply(room, *root, "first reply").empty());
  sync();
  // The pointer is held to the end of the test, so the timeline outlives its stream, and that is
  // the case in which the stream is followed again.
  auto timeline = open_thread_timeline(room, *root);
  ASSERT_TRUE(timeline);
  // A set is enough, since the test asks only whether a body is there, not where or how often.
  auto bodies = [&] {
    std::set<std::string> out;
    for (const auto& m : core_->read_model()->read([&](const store::ReadModel& m) {
           return m.get_thread_timeline(room, *root, std::nullopt);
         })) {
      out.insert(m.body);
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return bodies().contains("first reply"); }));
  fx::LogCapture logs("off,matrix_core::ui_services=debug");
  // The back-off is the one sleeper whose deadline is a second away.
  const auto restart_at = clock_.monotonic_now() + std::chrono::seconds(1);

  // Ends the subscriptions and leaves the timeline itself alive.
  timeline->end_subscriptions();
  ASSERT_TRUE(
      eventually([&] { return logs.count("thread timeline stream ended unexpectedly") == 1; }));
  ASSERT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 1; }));
  EXPECT_EQ(logs.count("restarting thread timeline stream"), 0u) << "the restart is not logged";
  ASSERT_FALSE(bob_thread_reply(room, *root, "second reply").empty());
  sync();
  // The clock has not moved since the stream ended, so the restart cannot have come yet although
  // the reply is synced.
  EXPECT_FALSE(bodies().contains("second reply")) << "nobody follows the thread during the wait";
  clock_.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return bodies().contains("second reply"); }));

  // Followed again, a batch reaches the thread as before.
  ASSERT_FALSE(bob_thread_reply(room, *root, "third reply").empty());
  sync();
  EXPECT_TRUE(eventually([&] { return bodies().contains("third reply"); }));

  // A batch in between starts the back-off afresh.
  timeline->end_subscriptions();
  ASSERT_TRUE(
      eventually([&] { return logs.count("thread timeline stream ended unexpectedly") == 2; }));
  // With the first end at 0, restart_at is 1 and the clock now stands at 1. A fresh back-off ends
  // at 2, which is restart_at plus one second; a doubled one would end at 3 and not be found here.
  EXPECT_TRUE(eventually([&] {
    return clock_.sleepers_until(restart_at + std::chrono::seconds(1)) == 1;
  }));
}

// A room's stream that ends while its timeline still lives is followed again in the same way.
TEST_F(UiStreamsTest, ARoomStreamThatEndsWhileItsTimelineLivesIsFollowedAgainAfterABackOff) {
  fx::shut_down(rt_, services_);
  services_ = fx::make_ui_services(rt_, fx::UiServicesInputs{.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account",
                                                             .clock = &clock_});
  auto room = shared_room();
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "first"));
  sync();
  // Held for the whole test, so that only the stream ends and not the timeline.
  auto timeline = open_timeline(room);
  ASSERT_TRUE(timeline);
  auto bodies = [&] {
    std::set<std::string> out;
    for (const auto& m : core_->read_model()->read(
             [&](const store::ReadModel& m) { return m.get_timeline(room, std::nullopt); })) {
      out.insert(m.body);
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return bodies().contains("first"); }));
  fx::LogCapture logs("off,matrix_core::ui_services=debug");
  // The back-off is the one sleeper whose deadline is a second away.
  const auto restart_at = clock_.monotonic_now() + std::chrono::seconds(1);

  timeline->end_subscriptions();
  ASSERT_TRUE(
      eventually([&] { return logs.count("main timeline stream ended unexpectedly") == 1; }));
  // The sleeper is awaited before the clock moves, since a wait that began after the advance would
  // end a second too late.
  ASSERT_TRUE(eventually([&] { return clock_.sleepers_until(restart_at) == 1; }));
  EXPECT_EQ(logs.count("restarting main timeline stream"), 0u) << "the restart is not logged";
  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "second"));
  sync();
  // The message is synced, but the clock stands still and the stream sleeps, so the read model
  // must not have it yet.
  EXPECT_FALSE(bodies().contains("second")) << "nobody follows the room during the wait";
  clock_.advance(std::chrono::seconds(1));
  EXPECT_TRUE(eventually([&] { return bodies().contains("second"); }));

  ASSERT_TRUE(hs_->send_text("@bob:localhost", room, "third"));
  sync();
  // The third message has to show before the stream is ended again: it is the batch that resets
  // the back-off.
  EXPECT_TRUE(eventually([&] { return bodies().contains("third"); }));

  // A batch in between starts the back-off afresh.
  const auto second_restart_at = clock_.monotonic_now() + std::chrono::seconds(1);
  timeline->end_subscriptions();
  ASSERT_TRUE(
      eventually([&] { return logs.count("main timeline stream ended unexpectedly") == 2; }));
  EXPECT_TRUE(eventually([&] { return clock_.sleepers_until(second_restart_at) == 1; }));
}

// Marks are kept per thread under a key that includes the room. Dropping a room must take out its
// marks, so that its threads start without used-up attempts, and leave those of other rooms.
TEST_F(UiStreamsTest, LeavingARoomLetsItsThreadsRecoverTheirAgentTurnsAgain) {
  auto room = shared_room();
  sync();
  // Both threads used up their recovery attempts (whatever the turn's other parts).
  const AgentTurnRecoveryKey left{room, "$root", 1000, std::nullopt};
  // The same root and number as the key above, so that a removal that went by these and not by the
  // room would take this one too.
  const AgentTurnRecoveryKey kept{"!other:localhost", "$root", 1000, std::string("$end")};
  services_->thread_hydration_marks->with([&](auto& map) {
    // Both start at the limit, the state in which no attempt is left.
    map[left] = kAgentTurnRecoveryAttempts;
    map[kept] = kAgentTurnRecoveryAttempts;
  });
  ASSERT_TRUE(run(client_->leave_room(*mxc::RoomId::parse(room))));
  fx::drop_room(*services_, room);
  services_->thread_hydration_marks->with([&](const auto& map) {
    EXPECT_FALSE(map.contains(left));
    EXPECT_TRUE(map.contains(kept));
  });
}

// Stopping the services stops the room list's sync: a list someone still holds no longer changes.
TEST_F(UiStreamsTest, StoppingTheServicesStopsTheRoomListsSync) {
  shared_room();
  sync();
  // A copy of the shared pointer, so the list can still be asked after the services are gone.
  auto list = services_->room_list_service;
  ASSERT_TRUE(list);
  const auto before = list->total();
  // A total above zero shows that the list did follow the sync before the stop; otherwise an
  // unchanged total would prove nothing.
  ASSERT_GT(before, 0u);
  // Hands the fixture's reference over and leaves services_ null, so the fixture no longer holds
  // services that have been stopped.
  run(stop_ui_services(std::exchange(services_, nullptr)));
  // Another room is joined and synced by the client, which still runs: a list that still followed
  // it would grow by one.
  shared_room();
  sync();
  EXPECT_EQ(list->total(), before);
}

// Sets up a core with a running room list stream and an unfinished agent turn, ends the session as
// invalid, and then checks three things: no task is left, the turn is on disk, and the read model
// is empty.
TEST_F(UiStreamsTest, EndingAnInvalidSessionStopsTheStreamsSavesAgentTurnsAndEmptiesTheModel) {
  auto room = shared_room();
  fx::follow_room_list(*services_);
  sync();
  ASSERT_TRUE(sink_->wait_for("rooms_updated [" + room + "]"));
  // Puts a turn in progress into the model directly, without a thread or an agent behind it.
  store::AccountStateTestAccess::write(*core_->read_model(), [&](store::ReadModel& m) {
    m.update_current_agent_turn(TimelineKey::thread(room, "$root"), AgentTurnStatus::InProgress,
                                std::nullopt, 1);
  });
  // The save is asked for right before the session ends, so the end has to see the write through
  // before the model is emptied. In the other order there would be no turn left to save.
  fx::save_agent_thread_turns(*services_);
  // Taken out before the services are handed over, so that it can still be asked once they are
  // gone.
  auto supervisor = fx::task_supervisor(*services_);
  core_->task_supervisor()->with([&](auto& slot) { slot = supervisor; });
  // The core becomes the holder of the services: the exchange leaves services_ null, so the
  // fixture keeps no reference of its own.
  run([&]() -> base::Task<void> {
    auto inner = co_await core_->lock_inner();
    inner->client = client_;
    inner->ui_services = std::exchange(services_, nullptr);
  }());
  run(core_->end_invalid_session());
  // Read without waiting: the tasks must have ended by the time the call returns, not some time
  // later.
  EXPECT_EQ(supervisor.live_tasks(), 0u);
  EXPECT_TRUE(supervisor.is_shut_down());
  // Loaded from the account's folder and not from the model, which is empty by now.
  auto saved = session::load_agent_thread_turns(data_ / "account");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 1u) << "the turn changed moments before is on disk";
  core_->read_model()->read([](const store::ReadModel& m) {
    EXPECT_TRUE(m.rooms.empty());
    EXPECT_TRUE(m.agent_turns.empty());
  });
  // The core has let go of the services too, looked up under its lock.
  EXPECT_FALSE(run([&]() -> base::Task<bool> {
    auto inner = co_await core_->lock_inner();
    co_return inner->ui_services != nullptr;
  }()));
}

}  // namespace
}  // namespace matrix_core::ui_services
