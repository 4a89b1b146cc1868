// A process that follows a room's main timeline and thread list, writing snapshots as every sync
// brings messages, is killed (SIGKILL) at random moments, often in the middle of a write, and
// started again on the same stores. In the end a process that opens the stores without the
// network shows a main timeline with every message the last complete snapshot of any run showed,
// without a hole or a double; and the thread list written again holds at least the replies a
// complete thread snapshot showed.
//
// The child is this test program itself, run with --gtest_filter on the disabled Child test and
// its instructions in the environment (never a fork that keeps running: the parent has threads).
// It reports on a pipe after every complete write: "T <n>" when the main timeline's snapshot
// shows the messages up to kill-<n-1>, without a hole or a double, "H <replies>" with
// the thread's reply count after a thread snapshot.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/testing.hpp"
#include "base/runtime/time.hpp"
#include "client/testing/recording_sink.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/client/client.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"
#include "testkit/child_process.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace matrix_core::ui_services {
namespace {

using base::json::Value;

constexpr int kRounds = 6;
constexpr int kMessagesPerRound = 4;
constexpr int kChildSyncs = 150;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

mxc::store::RawKey child_key() {
  mxc::store::RawKey k;
  for (std::size_t i = 0; i < k.bytes.size(); ++i) k.bytes[i] = static_cast<std::uint8_t>(7 * i);
  return k;
}

// The kill-* messages of the list form one run kill-<first> .. kill-<last>, each once; answers
// last, or -1 without any. (Messages sent within one millisecond may be listed in either order.)
std::optional<int> kill_message_run(const std::vector<TimelineMessage>& messages) {
  std::set<int> seen;
  for (const auto& m : messages) {
    if (!m.body.starts_with("kill-")) continue;
    if (!seen.insert(std::stoi(m.body.substr(5))).second) return std::nullopt;
  }
  if (seen.empty()) return -1;
  if (*seen.rbegin() - *seen.begin() + 1 != static_cast<int>(seen.size())) return std::nullopt;
  return *seen.rbegin();
}

// Reports what each complete write left in the read model.
class ReportingSink final : public EventSink {
 public:
  ReportingSink(int fd, SharedReadModel model, std::string room, std::string root)
      : fd_(fd), model_(std::move(model)), room_(std::move(room)), root_(std::move(root)) {}
  void timeline_updated(std::string room_id, std::optional<std::string> thread_root) override {
    if (room_id != room_ || thread_root) return;
    auto messages = model_->with(
        [&](const store::ReadModel& m) { return m.get_timeline(room_, std::nullopt); });
    if (auto last = kill_message_run(messages); last && *last >= 0) {
      testkit::report_to_parent(fd_, "T " + std::to_string(*last + 1) + "\n");
    }
  }
  void threads_updated(std::string room_id) override {
    if (room_id != room_) return;
    auto thread =
        model_->with([&](const store::ReadModel& m) { return m.get_thread(room_, root_); });
    if (thread) testkit::report_to_parent(fd_, "H " + std::to_string(thread->reply_count) + "\n");
  }
  void sync_state(SyncStatus, std::optional<std::string>) override {}
  void rooms_updated(std::vector<std::string>) override {}
  void members_updated(std::string) override {}
  void room_capabilities_updated(std::string) override {}
  void saved_phrases_updated(std::string) override {}
  void feature_hints_updated(std::string) override {}
  void upstream_session_reauth_required() override {}
  void desktop_notification(DesktopNotification) override {}
  void meeting_invitation(IncomingMeetingInvitation) override {}
  void meeting_invitation_cancelled(std::string) override {}
  void session_cleared(std::string) override {}
  bool desktop_notifications_enabled() override { return false; }
  bool agent_desktop_notifications_enabled() override { return false; }

 private:
  int fd_;
  SharedReadModel model_;
  std::string room_;
  std::string root_;
};

struct Account {
  std::shared_ptr<mxc::Client> client;
  std::shared_ptr<UiServices> services;
};

// The client on the stored session and the account's UI services around it.
Account open_account(base::Runtime& rt, const std::filesystem::path& dir,
                     std::shared_ptr<EventSink> sink, SharedReadModel model) {
  Account out;
  auto opened = base::testing::block_on(rt, [&]() -> base::Task<std::expected<void, mxc::Error>> {
    mxc::ClientBuilder builder(rt.executor());
    builder.homeserver_url(env("TOVRA_SK_URL"));
    builder.store_folder(dir / "store", child_key());
    auto building = builder.build();
    auto c = co_await std::move(building);
    if (!c) co_return std::unexpected(std::move(c.error()));
    out.client = *c;
    mxc::Session session{env("TOVRA_SK_USER"), env("TOVRA_SK_DEVICE"), env("TOVRA_SK_TOKEN"),
                         std::nullopt};
    auto restoring = out.client->restore_session(session);
    co_return co_await std::move(restoring);
  }());
  EXPECT_TRUE(opened) << opened.error().full_message();
  if (!opened) return {};
  model->with([](store::ReadModel& m) { m.set_own_user_id(env("TOVRA_SK_USER")); });
  std::filesystem::create_directories(dir / "account");
  out.services = std::make_shared<UiServices>(
      UiServicesParts{.client = out.client,
                      .room_list_service = mxc::ui::RoomListService::create(out.client),
                      .read_model = model,
                      .event_sink = std::move(sink),
                      .media_store = media_store::MediaStore::for_account_dir(dir / "account"),
                      .task_supervisor = AccountTaskSupervisor(rt.executor()),
                      .avatar_member_refresh = AvatarMemberRefreshState(),
                      .account_dir = dir / "account",
                      .clock = &base::SystemClock::instance(),
                      .sender_trust_policy = {}});
  return out;
}

std::shared_ptr<mxc::ui::Timeline> open_main_timeline(base::Runtime& rt, const Account& account,
                                                      const std::string& room) {
  auto built = base::testing::block_on(
      rt, mxc::ui::Timeline::build(account.client, *mxc::RoomId::parse(room)));
  if (!built) return nullptr;
  account.services->room_timelines[room] = *built;
  account.services->spawn_main_timeline_stream(*built);
  return *built;
}

// The child: follows the room's timeline and thread list while it syncs, until it is killed or
// has synced long enough.
TEST(SnapshotKill, DISABLED_Child) {
  if (env("TOVRA_SK_URL").empty()) GTEST_SKIP() << "run by SnapshotKill.SnapshotsReload...";
  const int fd = std::stoi(env("TOVRA_SK_FD"));
  const std::string room = env("TOVRA_SK_ROOM");
  base::Runtime rt;
  auto model = std::make_shared<Locked<store::ReadModel>>();
  auto sink = std::make_shared<ReportingSink>(fd, model, room, env("TOVRA_SK_ROOT"));
  auto account = open_account(rt, env("TOVRA_SK_DIR"), sink, model);
  ASSERT_TRUE(account.client);
  std::shared_ptr<mxc::ui::Timeline> timeline;
  for (int i = 0; i < kChildSyncs; ++i) {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(0);
    auto synced = base::testing::block_on(rt, account.client->sync_once(settings));
    ASSERT_TRUE(synced) << synced.error().full_message();
    if (!timeline && account.client->room(*mxc::RoomId::parse(room))) {
      timeline = open_main_timeline(rt, account, room);
      ASSERT_TRUE(timeline);
      account.services->spawn_thread_list_stream(room);
    }
    ::usleep(20'000);
  }
  base::testing::block_on(rt, account.services->task_supervisor.shutdown());
}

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
  EXPECT_GT(replies, 0) << "some run completed a thread snapshot";

  // Reload without the network: the main timeline comes from the stores alone.
  (*hs)->fail("GET", ".*/(rooms|sync).*",
              testkit::Fault::respond(503, R"({"errcode":"M_UNKNOWN"})"), SIZE_MAX);
  base::Runtime rt;
  auto sink = std::make_shared<testing::RecordingSink>();
  auto model = std::make_shared<Locked<store::ReadModel>>();
  {
    setenv("TOVRA_SK_URL", (*hs)->base_url().c_str(), 1);
    setenv("TOVRA_SK_USER", device->user_id.c_str(), 1);
    setenv("TOVRA_SK_DEVICE", device->device_id.c_str(), 1);
    setenv("TOVRA_SK_TOKEN", device->access_token.c_str(), 1);
    auto account = open_account(rt, dir, sink, model);
    ASSERT_TRUE(account.client);
    ASSERT_TRUE(account.client->room(*mxc::RoomId::parse(*room))) << "the room is in the store";
    auto timeline = open_main_timeline(rt, account, *room);
    ASSERT_TRUE(timeline);
    ASSERT_TRUE(sink->wait_for("timeline_updated " + *room));
    auto messages =
        model->with([&](const store::ReadModel& m) { return m.get_timeline(*room, std::nullopt); });
    auto last = kill_message_run(messages);
    ASSERT_TRUE(last) << "the reloaded snapshot holds no double and no hole";
    EXPECT_GE(*last + 1, shown) << "at least what the last complete snapshot showed";

    // The thread list written again, with the homeserver back, holds what was shown.
    (*hs)->clear_faults();
    account.services->spawn_thread_list_stream(*room);
    EXPECT_TRUE(testing::eventually([&] {
      auto thread =
          model->with([&](const store::ReadModel& m) { return m.get_thread(*room, *root); });
      return thread && thread->reply_count >= static_cast<std::uint32_t>(replies) &&
             thread->root_sender == std::optional<std::string>("@bob:localhost");
    }));
    base::testing::block_on(rt, account.services->task_supervisor.shutdown());
    account.services.reset();
  }
  unsetenv("TOVRA_SK_URL");
  rt.shutdown();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace matrix_core::ui_services
