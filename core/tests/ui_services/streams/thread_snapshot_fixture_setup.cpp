// The thread snapshot fixture's set-up and tear-down, the account's snapshot state around alice's
// client, and the runs of the library's thread list and of the writer. The helpers that read the
// read model (thread_snapshot_fixture.cpp) are compiled apart, each half with its own headers.
#include "thread_snapshot_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "base/json/value.hpp"
#include "base/runtime/clock.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/media/sender_profile.hpp"
#include "matrix_core/ui_services/thread_snapshot.hpp"
#include "mxc/ui/thread_list.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services::thread_snapshot_testing {

using base::json::Value;

ThreadSnapshotTest::ThreadSnapshotTest() = default;
ThreadSnapshotTest::~ThreadSnapshotTest() = default;

// The state is built in the last step of SetUp, so this must not be called before then: held_ is
// still null.
ThreadSnapshotState& ThreadSnapshotTest::state() { return *held_; }

void ThreadSnapshotTest::SetUp() {
  CoreFixture::SetUp();
  // A fatal failure in the base set-up returns from that function alone. Without this check the
  // login below would run on a half-built fixture.
  if (HasFatalFailure()) return;
  client_ = login("alice", "pw-a");
  ASSERT_TRUE(client_);
  auto room = hs_->create_room("@bob:localhost", Value::object({{"name", Value("Plans")}}));
  ASSERT_TRUE(room) << room.error();
  room_ = *room;
  // The invite has to come before the join, since a Matrix room that is open by invitation alone
  // turns away a user who was not invited.
  ASSERT_TRUE(hs_->invite("@bob:localhost", room_, "@alice:localhost"));
  ASSERT_TRUE(hs_->join_room("@alice:localhost", room_));
  auto store = media_store::MediaStore::for_account_dir(data_ / "account");
  // The state shares the core's read model and the fixture's sink, so tests see there what the
  // writer did. The caches start empty for each test. In the two maps with optional values an
  // empty value records a lookup that found nothing, which differs from a missing key: nothing is
  // known yet.
  held_ = std::make_unique<ThreadSnapshotState>(ThreadSnapshotState{
      .read_model = core_->read_model(),
      .event_sink = sink_,
      .media_store = store,
      .sender_profiles = std::make_shared<media::SenderProfileResolver>(
          client_, store, base::SystemClock::instance()),
      .thread_topics = make_shared_locked<std::map<ThreadKey, std::optional<ThreadTopic>>>(),
      .thread_first_replies = make_shared_locked<std::map<ThreadKey, ThreadFirstReply>>(),
      .reply_summaries = make_shared_locked<std::map<ThreadKey, TimelineReplySummary>>(),
      .reply_summary_lookups =
          make_shared_locked<std::map<ThreadKey, std::optional<TimelineReplySummary>>>(),
      .policy = {},
      .task_supervisor = std::nullopt,
      .thread_hydration_marks = nullptr,
      .schedule_agent_turn_persistence = nullptr});
}

void ThreadSnapshotTest::TearDown() {
  // The service was created from the client, so it goes first, then the client, and both before
  // the base fixture takes down what it set up.
  service_.reset();
  client_.reset();
  CoreFixture::TearDown();
}

std::vector<mxc::ui::ThreadListItemPtr> ThreadSnapshotTest::thread_items() {
  // The service is created and its first page loaded on the first call; later calls read the items
  // of the same service without paging again. A test that needs a list loaded afresh resets
  // service_ first.
  if (!service_) {
    auto created = mxc::ui::ThreadListService::create(client_, *mxc::RoomId::parse(room_));
    EXPECT_TRUE(created);
    service_ = *created;
    auto paged = run(service_->paginate());
    EXPECT_TRUE(paged) << paged.error().full_message();
  }
  return service_->items();
}

void ThreadSnapshotTest::write() {
  ThreadRoom room{client_, *mxc::RoomId::parse(room_), "@alice:localhost"};
  // thread_items() runs as an argument, so the first write of a test also creates the service and
  // loads its page before the writer starts.
  run(write_thread_snapshot(state(), room, thread_items()));
}

}  // namespace matrix_core::ui_services::thread_snapshot_testing
