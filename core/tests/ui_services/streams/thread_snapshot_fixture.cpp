// The thread snapshot fixture's helpers that act through the homeserver and the client and read
// the read model; the set-up and the writer's runs are in thread_snapshot_fixture_setup.cpp.
#include "thread_snapshot_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "base/json/value.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/client/core/matrix_core.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services::thread_snapshot_testing {

using base::json::Value;

// The zero timeout asks the homeserver to answer at once with what it has, so a test doesn't wait
// when nothing is new. Tests call this to bring the events sent so far into the cache of alice's
// client. A failed ASSERT_TRUE leaves just this helper: the calling test is marked as failed but
// runs on.
void ThreadSnapshotTest::sync() {
  mxc::SyncSettings settings;
  settings.timeout = std::chrono::milliseconds(0);
  auto synced = run(client_->sync_once(settings));
  ASSERT_TRUE(synced) << synced.error().full_message();
}

// Sends as the given user straight through the test homeserver, so alice's client knows nothing of
// the event until it syncs or asks. A failed send is recorded without stopping the test, and the
// empty string stands in for the event id.
std::string ThreadSnapshotTest::send(const std::string& sender, const Value& content,
                                     const std::string& type) {
  auto sent = hs_->send_event(sender, room_, type, content);
  EXPECT_TRUE(sent) << sent.error();
  return sent ? *sent : std::string();
}

std::string ThreadSnapshotTest::reply(const std::string& sender, const std::string& root,
                                      const std::string& body, const std::string& msgtype) {
  return send(sender,
              Value::object({{"msgtype", Value(msgtype)},
                             {"body", Value(body)},
                             {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                             {"event_id", Value(root)}})}}));
}

// The topic hangs on the root by m.reference and not by m.thread, so it is an event about the
// thread and not one of its replies. Lookups for it can be failed apart from those for replies.
void ThreadSnapshotTest::topic(const std::string& sender, const std::string& root,
                               const std::string& text) {
  send(sender,
       Value::object({{"topic", Value(text)},
                      {"m.relates_to", Value::object({{"rel_type", Value("m.reference")},
                                                      {"event_id", Value(root)}})}}),
       "tamsi.thread_topic");
}

std::optional<RoomThreadSummary> ThreadSnapshotTest::thread(const std::string& root) {
  return core_->read_model()->read(
      [&](const store::ReadModel& m) { return m.get_thread(room_, root); });
}

std::optional<TimelineMessage> ThreadSnapshotTest::root_message(const std::string& root) {
  return core_->read_model()->read(
      [&](const store::ReadModel& m) -> std::optional<TimelineMessage> {
        // Roots are keyed by room and event id. The message is copied out, so the caller's value
        // stays valid after the read ends.
        auto it = m.thread_roots.find({room_, root});
        if (it == m.thread_roots.end()) return std::nullopt;
        return *it->second;
      });
}

std::size_t ThreadSnapshotTest::requests_matching(const std::string& fragment) const {
  std::size_t n = 0;
  // A comparison adds 1 or 0, so a request counts once even when the fragment occurs twice in its
  // path. The count runs from the last clear_requests(), which a test calls first to leave out its
  // set-up traffic.
  for (const auto& r : hs_->requests()) n += r.path.find(fragment) != std::string::npos;
  return n;
}

}  // namespace matrix_core::ui_services::thread_snapshot_testing
