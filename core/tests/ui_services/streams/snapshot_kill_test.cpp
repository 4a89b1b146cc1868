// A process that follows a room's main timeline and thread list, writing snapshots as every sync
// brings messages, is killed (SIGKILL) at random moments, often in the middle of a write, and
// started again on the same stores. In the end a process that opens the stores without the
// network shows a main timeline without a hole or a double, with every message a snapshot showed
// once its sync had returned (a timeline shows a response while it is still being stored, so a
// kill may take the newest messages from the stores; their token was not stored either). With the
// network back, one sync brings the timeline up to the newest message, again without a hole or a
// double, and the thread list written again holds at least the replies a complete thread
// snapshot showed.
//
// The child is this test program itself, run with --gtest_filter on the disabled Child test
// (snapshot_kill_child_test.cpp) and its instructions in the environment (never a fork that
// keeps running: the parent has threads).
// It reports on a pipe: "T <n>" after every complete write of the main timeline's snapshot that
// shows the messages up to kill-<n-1> without a hole or a double, "S <n>" with the same count
// read once a sync has returned, and "H <replies>" with the thread's reply count after a thread
// snapshot.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/time.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/account_state/account_state.hpp"
#include "matrix_core/dto/thread_summary.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "snapshot_kill_support.hpp"
#include "testkit/child_process.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;
using namespace snapshot_kill;

TEST(SnapshotKill, SnapshotsReloadToTheLastCompleteGenerationAfterASigkillDuringAWrite) {
  auto hs = testkit::Homeserver::start({});
  ASSERT_TRUE(hs) << hs.error();
  ASSERT_TRUE((*hs)->register_user("alice", "pw-a"));
  ASSERT_TRUE((*hs)->register_user("bob", "pw-b"));
  auto device = (*hs)->login("@alice:localhost", "killed device");
  ASSERT_TRUE(device) << device.error();
  auto room = (*hs)->create_room("@bob:localhost", Value::object({{"name", Value("Kills")}}));
  ASSERT_TRUE(room) << room.error();
  ASSERT_TRUE((*hs)->invite("@bob:localhost", *room, "@alice:localhost"));
  ASSERT_TRUE((*hs)->join_room("@alice:localhost", *room));
  auto root = (*hs)->send_text("@bob:localhost", *room, "the thread");
  ASSERT_TRUE(root);
  auto dir = std::filesystem::temp_directory_path() /
             ("tovra-snapshot-kill-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  std::random_device seed_source;
  const unsigned seed = seed_source();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::map<std::string, std::string> settings = {
      {"TOVRA_SK_URL", (*hs)->base_url()},
      {"TOVRA_SK_DIR", dir.string()},
      {"TOVRA_SK_ROOM", *room},
      {"TOVRA_SK_ROOT", *root},
      {"TOVRA_SK_USER", device->user_id},
      {"TOVRA_SK_DEVICE", device->device_id},
      {"TOVRA_SK_TOKEN", device->access_token},
  };

  int shown = 0;    // messages the last complete main snapshot of any run showed
  int stored = 0;   // of those, the ones shown once their sync had returned
  int replies = 0;  // replies a complete thread snapshot showed
  int kills = 0;
  int sent = 0;
  auto send_more = [&] {
    for (int i = 0; i < kMessagesPerRound; ++i) {
      ASSERT_TRUE((*hs)->send_text("@bob:localhost", *room, "kill-" + std::to_string(sent++)));
    }
    ASSERT_TRUE((*hs)->send_event(
        "@bob:localhost", *room, "m.room.message",
        Value::object({{"msgtype", Value("m.text")},
                       {"body", Value("reply " + std::to_string(sent))},
                       {"m.relates_to", Value::object({{"rel_type", Value("m.thread")},
                                                       {"event_id", Value(*root)}})}})));
  };
  for (int round = 0; round < kRounds; ++round) {
    send_more();
    testkit::ChildProcess child("SnapshotKill.DISABLED_Child", settings, "TOVRA_SK_FD",
                                dir / ("child-" + std::to_string(round) + ".log"));
    ASSERT_TRUE(child.started());
    const int kill_after = std::uniform_int_distribution<int>(1, 6)(rng);
    int lines = 0;
    bool killed = false;
    while (auto l = child.line()) {
      std::istringstream in(*l);
      std::string kind;
      int value = 0;
      in >> kind >> value;
      if (kind == "T") shown = std::max(shown, value);
      if (kind == "S") stored = std::max(stored, value);
      if (kind == "H") replies = std::max(replies, value);
      if (killed) continue;
      // Every report brings the next messages, so that the child keeps writing.
      if (++lines < kill_after) {
        send_more();
      } else {
        // New messages, and the kill a little later: mostly inside the write they bring.
        send_more();
        ::usleep(std::uniform_int_distribution<int>(0, 60'000)(rng));
        child.kill();
        killed = true;
      }
    }
    int status = child.wait();
    if (killed) {
      ++kills;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << " ended with status " << status;
    }
  }
  EXPECT_GT(kills, 0);
  EXPECT_GT(shown, 0) << "some run completed a snapshot";
  EXPECT_GT(stored, 0) << "some run returned from a sync with a snapshot";
  EXPECT_GT(replies, 0) << "some run completed a thread snapshot";

  // Reload without the network: the main timeline comes from the stores alone.
  (*hs)->fail("GET", ".*/(rooms|sync).*",
              testkit::Fault::respond(503, R"({"errcode":"M_UNKNOWN"})"), SIZE_MAX);
  base::Runtime rt;
  auto sink = std::make_shared<testing::RecordingSink>();
  auto model = std::make_shared<store::AccountState>();
  {
    setenv("TOVRA_SK_URL", (*hs)->base_url().c_str(), 1);
    setenv("TOVRA_SK_USER", device->user_id.c_str(), 1);
    setenv("TOVRA_SK_DEVICE", device->device_id.c_str(), 1);
    setenv("TOVRA_SK_TOKEN", device->access_token.c_str(), 1);
    auto account = open_account(rt, dir, sink, model);
    ASSERT_TRUE(account.client);
    ASSERT_TRUE(knows_room(account, *room)) << "the room is in the store";
    auto timeline = open_main_timeline(rt, account, *room);
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(sink->wait_for("timeline_updated " + *room));
    auto messages =
        model->read([&](const store::ReadModel& m) { return m.get_timeline(*room, std::nullopt); });
    auto last = kill_message_run(messages);
    ASSERT_TRUE(last) << "the reloaded snapshot holds no double and no hole";
    EXPECT_GE(*last + 1, stored) << "at least what a snapshot showed once its sync had returned";

    // With the homeserver back, one sync brings what the kills kept from the stores, up to the
    // newest message, without a double.
    (*hs)->clear_faults();
    auto failed = sync_once_now(rt, account);
    ASSERT_FALSE(failed) << *failed;
    std::optional<int> caught_up;
    EXPECT_TRUE(testing::eventually([&] {
      caught_up = kill_message_run(model->read(
          [&](const store::ReadModel& m) { return m.get_timeline(*room, std::nullopt); }));
      return caught_up == sent - 1;
    })) << "the timeline's run ends at "
        << (caught_up ? std::to_string(*caught_up) : std::string("a hole or a double"))
        << ", not at kill-" << sent - 1 << " (shown before: " << shown << ")";

    // The thread list written again holds what was shown.
    follow_thread_list(account, *room);
    EXPECT_TRUE(testing::eventually([&] {
      auto thread =
          model->read([&](const store::ReadModel& m) { return m.get_thread(*room, *root); });
      return thread && thread->reply_count >= static_cast<std::uint32_t>(replies) &&
             thread->root_sender == std::optional<std::string>("@bob:localhost");
    }));
    shut_down(rt, account);
    account.services.reset();
  }
  unsetenv("TOVRA_SK_URL");
  rt.shutdown();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace matrix_core::ui_services
