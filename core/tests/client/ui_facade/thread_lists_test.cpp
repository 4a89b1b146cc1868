// A room's thread lists as the thread panel reads them, against the test homeserver: alice opens
// the room bob writes in, with her UI services in the core's client state.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/value.hpp"
#include "client/testing/core_fixture.hpp"
#include "client/testing/log_capture.hpp"
#include "client/testing/ui_services_fixture.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/client/ui_facade/thread_reads.hpp"
#include "matrix_core/client/ui_facade/ui_facade.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::client {
namespace {

using base::json::Value;
using matrix_core::testing::eventually;
using store::ThreadListFilter;

// Reads a room's thread lists through the core while alice and bob write at the test homeserver. A
// test posts its first events, calls sync_and_sign_in to bring them to alice's client and hand
// client and services to the core, in most cases opens the room's timeline, and then reads through
// listed(). Events posted later need another sync. The lists may fill after a call has returned,
// so the tests poll with eventually before they check exact values. Services and core share one
// read model, which some tests also read or write directly.
class ThreadListsTest : public matrix_core::testing::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    if (HasFatalFailure()) return;
    client_ = login("alice", "pw-a");
    ASSERT_TRUE(client_);
    services_ = matrix_core::testing::make_ui_services(rt_, {.client = client_,
                                                             .read_model = core_->read_model(),
                                                             .event_sink = sink_,
                                                             .account_dir = data_ / "account"});
    // As the account's start does: synced thread events keep the user's part in threads.
    services_->register_timeline_event_handler();
    auto room = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
    ASSERT_TRUE(room) << room.error();
    room_ = *room;
    ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
    // The join is made at the homeserver, not through alice's client, which learns of it in
    // sync_and_sign_in.
    ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
  }

  void TearDown() override {
    // The shutdown needs the runtime, so it comes before the base TearDown, and the client is let
    // go only once the services' tasks have stopped.
    matrix_core::testing::shut_down(rt_, services_);
    client_.reset();
    CoreFixture::TearDown();
  }

  // Called after a test's first messages, so that one sync brings the room together with them. A
  // failed assertion leaves only this function: the core then gets neither client nor services,
  // and the calling test still runs on.
  void sync_and_sign_in() {
    auto failed = matrix_core::testing::sync_now(rt_, *client_);
    ASSERT_FALSE(failed) << *failed;
    // Client and services are set under one hold of the lock, so no other holder of it sees one
    // without the other. The closure is a temporary that lives to the end of this statement, long
    // enough for its captures because run finishes the task before it returns.
    run([&]() -> base::Task<void> {
      auto inner = co_await core_->lock_inner();
      inner->client = client_;
      inner->ui_services = services_;
    }());
  }

  // Returns the new event's id, for use as a thread's root or as the latest event of a reply. A
  // failed send is recorded as a test failure and gives an empty string.
  std::string says(const std::string& user, const std::string& body) {
    auto sent = hs_->send_text(user, room_, body);
    EXPECT_TRUE(sent) << sent.error();
    return sent.value_or("");
  }

  // A reply in the thread as real clients send it: falling back to a reply to the latest event.
  std::string replies(const std::string& user, const std::string& root, const std::string& latest,
                      const std::string& body) {
    // The relation's event_id names the thread's root, while m.in_reply_to names the latest event
    // for clients that do not show threads. For the first reply in a thread both are the root.
    auto relates = Value::object({{"rel_type", Value("m.thread")},
                                  {"event_id", Value(root)},
                                  {"is_falling_back", Value(true)},
                                  {"m.in_reply_to", Value::object({{"event_id", Value(latest)}})}});
    auto sent = hs_->send_event(user, room_, "m.room.message",
                                Value::object({{"msgtype", Value("m.text")},
                                               {"body", Value(body)},
                                               {"m.relates_to", std::move(relates)}}));
    EXPECT_TRUE(sent) << sent.error();
    return sent.value_or("");
  }

  // Each call reads the list anew and picks the thread by its root. Nullopt means that the list
  // lacks the thread or that the read failed. A failed read is also recorded by EXPECT_TRUE, so
  // inside eventually it fails the test even if a later try succeeds.
  std::optional<RoomThreadSummary> listed(ThreadListFilter filter, const std::string& root) {
    auto read = run(get_room_threads(*core_, room_, filter));
    EXPECT_TRUE(read) << read.error().display();
    if (!read) return std::nullopt;
    for (const auto& s : read->threads) {
      if (s.thread_root_event_id == root) return s;
    }
    return std::nullopt;
  }

  std::shared_ptr<mxc::Client> client_;
  std::shared_ptr<ui_services::UiServices> services_;
  std::string room_;
};

// The thread has three messages but a reply count of 2, as the root is not counted. Bob wrote both
// the root and the latest reply, so alice's part cannot be told from the sender of either.
TEST_F(ThreadListsTest, AThreadOfTheRenderedRoomIsListedInAllAndParticipated) {
  const std::string root = says("@bob:localhost", "the plan is ready");
  const std::string mine = replies("@alice:localhost", root, root, "on it");
  const std::string latest = replies("@bob:localhost", root, mine, "thanks, reviewing now");
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  // The successful return above is not taken to mean that the timeline is rendered already, hence
  // the polling.
  ASSERT_TRUE(eventually([&] { return has_rendered_main_timeline(*core_, room_); }));

  for (auto filter : {ThreadListFilter::All, ThreadListFilter::Participated}) {
    SCOPED_TRACE(static_cast<int>(filter));
    ASSERT_TRUE(eventually([&] { return listed(filter, root).has_value(); }));
    auto thread = listed(filter, root);
    EXPECT_EQ(thread->reply_count, 2u);
    EXPECT_EQ(thread->latest_event_id, std::optional<std::string>(latest));
  }
  EXPECT_EQ(listed(ThreadListFilter::Participated, root)->current_user_participated,
            std::optional<bool>(true));
}

// Both messages are in the room before it is opened, but their first replies come after, so the
// lists start empty and have to gain the threads later.
TEST_F(ThreadListsTest, ThreadsStartedOnOlderMessagesAfterTheRoomOpenedJoinTheirLists) {
  const std::string plan = says("@bob:localhost", "the plan is ready");
  const std::string menu = says("@bob:localhost", "lunch menu");
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(eventually([&] { return has_rendered_main_timeline(*core_, room_); }));
  // Waits until the empty list has reached its end, so that the replies sent below are not simply
  // picked up by a first load still under way.
  ASSERT_TRUE(eventually([&] {
    auto read = run(get_room_threads(*core_, room_, ThreadListFilter::All));
    return read && read->pagination.has_reached_end;
  }));
  EXPECT_TRUE(
      run(get_room_threads(*core_, room_, ThreadListFilter::Participated))->threads.empty());

  // Alice takes part in the plan's thread; the menu's is bob's alone.
  const std::string mine = replies("@alice:localhost", plan, plan, "on it");
  const std::string latest = replies("@bob:localhost", plan, mine, "thanks, reviewing now");
  const std::string soup = replies("@bob:localhost", menu, menu, "soup today");
  auto failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  struct Case {
    ThreadListFilter filter;
    std::string root, latest;
    std::uint32_t replies;
    bool listed;
  };
  // The plan has two replies, one of them alice's, and belongs in both lists. The menu has one, by
  // bob, and belongs only in the full list; the reply count in the last row is not compared.
  const Case cases[] = {
      {ThreadListFilter::All, plan, latest, 2, true},
      {ThreadListFilter::All, menu, soup, 1, true},
      {ThreadListFilter::Participated, plan, latest, 2, true},
      {ThreadListFilter::Participated, menu, soup, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    SCOPED_TRACE(c.latest);
    if (!c.listed) {
      // Read once without polling, since a list not yet filled would pass as well. The row before
      // this one has already waited for the plan in the participated list, which gives the absence
      // its meaning.
      EXPECT_FALSE(listed(c.filter, c.root));
      continue;
    }
    ASSERT_TRUE(eventually([&] {
      auto thread = listed(c.filter, c.root);
      // Waits for the latest event and not just for the thread: a summary that knew only the
      // plan's first reply would be listed too, with a count of 1.
      return thread && thread->latest_event_id == std::optional<std::string>(c.latest);
    }));
    EXPECT_EQ(listed(c.filter, c.root)->reply_count, c.replies);
  }

  // A reply while the list is shown: the list changes and says so.
  sink_->clear();
  const std::string again = replies("@bob:localhost", menu, soup, "and bread");
  failed = matrix_core::testing::sync_now(rt_, *client_);
  ASSERT_FALSE(failed) << *failed;
  // The sink was cleared before the reply was sent, so lines recorded earlier cannot satisfy this
  // wait.
  EXPECT_TRUE(sink_->wait_for("threads_updated " + room_));
  ASSERT_TRUE(eventually([&] {
    auto thread = listed(ThreadListFilter::All, menu);
    return thread && thread->latest_event_id == std::optional<std::string>(again);
  }));
  EXPECT_EQ(listed(ThreadListFilter::All, menu)->reply_count, 2u);
  // A second reply by bob does not make alice a participant.
  EXPECT_FALSE(listed(ThreadListFilter::Participated, menu));
}

// Alice replied under the plan and not under the menu, while the flags written into the model
// below say the reverse. A listing that relied on them would hold the menu and leave out the plan.
TEST_F(ThreadListsTest, TheParticipatedListingCorrectsWhatTheModelHeldOfTheUsersPart) {
  const std::string plan = says("@bob:localhost", "the plan is ready");
  const std::string menu = says("@bob:localhost", "lunch menu");
  replies("@alice:localhost", plan, plan, "on it");
  replies("@bob:localhost", menu, menu, "soup today");
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(eventually([&] {
    return listed(ThreadListFilter::All, plan).has_value() &&
           listed(ThreadListFilter::All, menu).has_value();
  }));
  // What the model learnt before is stale for both threads.
  core_->read_model()->set_thread_participation(room_, plan, false);
  core_->read_model()->set_thread_participation(room_, menu, true);

  // Read once and not polled: the participated read has to correct the stale flag before it
  // answers.
  auto mine = listed(ThreadListFilter::Participated, plan);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->current_user_participated, std::optional<bool>(true));
  EXPECT_FALSE(listed(ThreadListFilter::Participated, menu));
  // The complete listing is the word on every thread of the room, in the "all" list too.
  EXPECT_EQ(listed(ThreadListFilter::All, plan)->current_user_participated,
            std::optional<bool>(true));
  // An explicit false is wanted here; an unset flag would not compare equal to it.
  EXPECT_EQ(listed(ThreadListFilter::All, menu)->current_user_participated,
            std::optional<bool>(false));
}

// A page of the user's own threads tells the thread panel twice: once loading, once done; its
// threads and their flags are stored in between without a word of their own to the panel.
TEST_F(ThreadListsTest, APageOfTheUsersThreadsIsAnnouncedLoadingAndThenDone) {
  const std::string plan = says("@bob:localhost", "the plan is ready");
  replies("@alice:localhost", plan, plan, "on it");
  sync_and_sign_in();
  auto opened = run(ensure_room_timeline_rendered(*core_, room_));
  ASSERT_TRUE(opened) << opened.error().display();
  ASSERT_TRUE(eventually([&] { return listed(ThreadListFilter::All, plan).has_value(); }));
  // The listing is announced after the model holds it: awaited, so that it is not counted below.
  ASSERT_TRUE(sink_->wait_for("threads_updated " + room_));
  sink_->clear();
  auto more = run(load_more_room_threads(*core_, room_, ThreadListFilter::Participated));
  ASSERT_TRUE(more) << more.error().display();
  std::size_t panel = 0;
  // The comparison adds 0 or 1, so other lines in the sink do not count. An announcement from
  // storing the threads or their flags would make the total 3 or more.
  for (const auto& line : sink_->lines()) panel += line == "threads_updated " + room_;
  EXPECT_EQ(panel, 2u);
  // Taken straight from the model, so that the check sees what the page load stored and not the
  // result of a further read through the core.
  auto page =
      core_->read_model()->get_filtered_thread_list_snapshot(room_, ThreadListFilter::Participated);
  ASSERT_EQ(page.threads.size(), 1u);
  EXPECT_EQ(page.threads[0].thread_root_event_id, plan);
  EXPECT_TRUE(page.pagination.has_reached_end);
}

// One bad root does not fail the whole load: of two roots asked for, one summary comes back and
// one warning is logged. The valid root has no replies and is still answered, without the room's
// timeline having been opened by the test.
TEST_F(ThreadListsTest, AThreadRootThatIsNoEventIdIsLoggedWithTheRoomAndLeftOut) {
  auto root = says("@bob:localhost", "the plan");
  sync_and_sign_in();
  // Capturing starts after the sync, and the filter lets through only warnings and above from this
  // one target.
  matrix_core::testing::LogCapture logs("off,matrix_core::client::threads=warn");
  auto loaded = run(load_thread_summaries(*core_, room_, {"not-an-event-id", root}));
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ(loaded->front().thread_root_event_id, root);
  auto lines = logs.lines_with("failed to load thread summary");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(
      lines[0].find(" WARN matrix_core::client::threads: failed to load thread summary error="),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("room_id=\"" + room_ + "\""), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("thread_root_event_id"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace matrix_core::client
