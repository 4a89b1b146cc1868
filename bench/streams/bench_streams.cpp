// 200 rooms, 50 messages each, sent by bob through the test homeserver on loopback while alice's
// client syncs and her UI streams (the room list stream and one live main timeline stream per
// room) write the snapshots into the read model and tell the front end. A message's latency runs
// from the arrival of the whole sync answer carrying it at alice's client (seen by a relay between
// her client and the server) to the first timeline_updated after which the read model's snapshot
// of its room carries it; so it counts the client's reading and storing of the answer too. The
// latency from the sync listener (after the answer is stored) is printed beside it. total-ms runs
// from the send of the last message to the front-end event that carries it.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "matrix_core/ui_services/ui_services.hpp"
#include "mxc/ui/room_list.hpp"
#include "mxc/ui/timeline.hpp"
#include "sync_relay.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace {

using namespace matrix_core;
using base::json::Value;
using Clock = std::chrono::steady_clock;

// TOVRA_BENCH_STREAMS_ROOMS overrides the room count, for a quick look in a debug build.
int room_count() {
  const char* env = std::getenv("TOVRA_BENCH_STREAMS_ROOMS");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 200;
}
const int kRooms = room_count();
constexpr int kMessages = 50;

// Times when each event reached a sync and when a front-end event first carried it.
struct Latencies {
  std::mutex mu;
  std::unordered_map<std::string, Clock::time_point> arrived;
  // When the sync listener saw it, the answer read and stored.
  std::unordered_map<std::string, Clock::time_point> stored;
  std::size_t unrelayed_syncs = 0;
  std::unordered_map<std::string, Clock::time_point> shown;
  std::atomic<std::size_t> shown_count{0};
};

class BenchSink final : public EventSink {
 public:
  BenchSink(std::shared_ptr<Latencies> l, std::shared_ptr<Locked<store::ReadModel>> model)
      : latencies_(std::move(l)), model_(std::move(model)) {}
  void timeline_updated(std::string room, std::optional<std::string>) override {
    auto now = Clock::now();
    auto items = model_->with(
        [&](const store::ReadModel& m) { return m.get_timeline(room, std::nullopt); });
    std::lock_guard lock(latencies_->mu);
    for (const auto& m : items) {
      if (m.event_id.empty()) continue;
      if (latencies_->shown.emplace(m.event_id, now).second) ++latencies_->shown_count;
    }
  }
  void sync_state(SyncStatus, std::optional<std::string>) override {}
  void rooms_updated(std::vector<std::string>) override {}
  void threads_updated(std::string) override {}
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
  std::shared_ptr<Latencies> latencies_;
  std::shared_ptr<Locked<store::ReadModel>> model_;
};

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

int fail(const char* what) {
  std::fprintf(stderr, "bench_streams: %s\n", what);
  std::fprintf(stderr, "SUMMARY streams: rooms=%d messages=0 total-ms=n/a p99-event-latency-ms=n/a peak-mb=n/a\n",
               kRooms);
  return 1;
}

}  // namespace

int main() {
  auto hs = testkit::Homeserver::start({});
  if (!hs) return fail("the test homeserver did not start");
  auto& server = **hs;
  if (!server.register_user("alice", "pw-a", "Alice") || !server.register_user("bob", "pw-b", "Bob")) {
    return fail("users could not be registered");
  }
  std::vector<std::string> rooms;
  for (int i = 0; i < kRooms; ++i) {
    auto room = server.create_room("@bob:localhost",
                                   Value::object({{"name", Value("Room " + std::to_string(i))}}));
    if (!room || !server.invite("@bob:localhost", *room, "@alice:localhost") ||
        !server.join_room("@alice:localhost", *room)) {
      return fail("rooms could not be set up");
    }
    rooms.push_back(*room);
  }

  auto relay = bench_streams::SyncRelay::start(server.port());
  if (!relay) return fail("the sync relay did not start");

  base::Runtime rt;
  auto data = std::filesystem::temp_directory_path() / ("bench-streams-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "account");
  auto client = base::testing::block_on(rt, [&]() -> base::Task<std::shared_ptr<mxc::Client>> {
    mxc::ClientBuilder builder(rt.executor());
    builder.homeserver_url("http://127.0.0.1:" + std::to_string(relay->port()));
    builder.store_folder(data / "store", mxc::store::Passphrase{"bench"});
    auto built = co_await builder.build();
    if (!built) co_return nullptr;
    auto login = (*built)->login_password("alice", "pw-a", {});
    auto session = co_await std::move(login);
    if (!session) co_return nullptr;
    co_return *built;
  }());
  if (!client) return fail("alice could not sign in");

  auto latencies = std::make_shared<Latencies>();
  auto read_model = std::make_shared<Locked<store::ReadModel>>();
  auto sink = std::make_shared<BenchSink>(latencies, read_model);
  client->add_sync_listener([latencies, &relay](const mxc::SyncResult& result) {
    auto now = Clock::now();
    auto relayed = relay->arrival(result.response.next_batch);
    std::lock_guard lock(latencies->mu);
    if (!relayed) ++latencies->unrelayed_syncs;
    for (const auto& [room, joined] : result.response.rooms.join) {
      for (const auto& event : joined.timeline.events) {
        if (auto id = event.event_id()) {
          latencies->arrived.emplace(std::string(*id), relayed.value_or(now));
          latencies->stored.emplace(std::string(*id), now);
        }
      }
    }
  });
  auto services = std::make_shared<ui_services::UiServices>(ui_services::UiServicesParts{
      .client = client,
      .room_list_service = mxc::ui::RoomListService::create(client),
      .read_model = read_model,
      .event_sink = sink,
      .media_store = media_store::MediaStore::for_account_dir(data / "account"),
      .task_supervisor = AccountTaskSupervisor(rt.executor()),
      .avatar_member_refresh = AvatarMemberRefreshState(),
      .account_dir = data / "account",
      .clock = &base::SystemClock::instance(),
      .sender_trust_policy = {}});
  mxc::SyncSettings first;
  first.timeout = std::chrono::milliseconds(0);
  if (!base::testing::block_on(rt, client->sync_once(first))) return fail("the first sync failed");
  services->spawn_room_list_stream();
  for (const auto& room : rooms) {
    auto timeline = base::testing::block_on(
        rt, mxc::ui::Timeline::build(client, *mxc::RoomId::parse(room)));
    if (!timeline) return fail("a timeline could not be opened");
    services->room_timelines[room] = *timeline;
    services->spawn_main_timeline_stream(*timeline);
  }

  std::atomic<bool> stop{false};
  std::thread syncer([&] {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(500);
    // Every message comes through a sync: no limited timelines to page back through.
    settings.filter = Value::object(
        {{"room", Value::object({{"timeline", Value::object({{"limit", Value(std::uint64_t{1000})}})}})}});
    while (!stop) (void)base::testing::block_on(rt, client->sync_once(settings));
  });

  std::string last_event;
  for (int m = 0; m < kMessages; ++m) {
    for (const auto& room : rooms) {
      auto sent = server.send_text("@bob:localhost", room, "message " + std::to_string(m));
      if (!sent) return fail("a message could not be sent");
      last_event = *sent;
    }
  }
  const auto last_sent = Clock::now();
  const std::size_t expected = static_cast<std::size_t>(kRooms) * kMessages;
  const auto guard = last_sent + std::chrono::seconds(120);
  auto carried = [&] {
    std::lock_guard lock(latencies->mu);
    std::size_t n = 0;
    for (const auto& [id, at] : latencies->arrived) n += latencies->shown.contains(id);
    return n;
  };
  while (carried() < expected && Clock::now() < guard) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard lock(latencies->mu);

    if (latencies->shown.contains(last_event) && latencies->arrived.size() >= expected) {
      std::size_t n = 0;
      for (const auto& [id, at] : latencies->arrived) n += latencies->shown.contains(id);
      if (n >= expected) break;
    }
  }
  stop = true;
  syncer.join();

  std::vector<double> lat, after_store;
  double total_ms = 0;
  std::size_t delivered = 0;
  {
    std::lock_guard lock(latencies->mu);
    for (const auto& [id, arrived] : latencies->arrived) {
      auto it = latencies->shown.find(id);
      if (it == latencies->shown.end()) continue;
      ++delivered;
      lat.push_back(std::chrono::duration<double, std::milli>(
                        std::max(it->second, arrived) - arrived).count());
      auto stored = latencies->stored.at(id);
      after_store.push_back(std::chrono::duration<double, std::milli>(
                                std::max(it->second, stored) - stored).count());
    }
    if (auto it = latencies->shown.find(last_event); it != latencies->shown.end()) {
      total_ms = std::chrono::duration<double, std::milli>(it->second - last_sent).count();
    }
  }
  std::sort(lat.begin(), lat.end());
  std::sort(after_store.begin(), after_store.end());
  base::testing::block_on(rt, services->task_supervisor.shutdown());
  services.reset();
  auto percentile = [](const std::vector<double>& v, std::size_t pct) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * pct / 100)];
  };
  std::fprintf(stderr, "delivered %zu of %zu messages; latency p50 %.1f ms, p90 %.1f ms\n",
               delivered, expected, percentile(lat, 50), percentile(lat, 90));
  std::fprintf(stderr,
               "from the sync listener (answer stored): p50 %.1f ms, p90 %.1f ms, p99 %.1f ms; "
               "sync answers the relay did not see: %zu\n",
               percentile(after_store, 50), percentile(after_store, 90),
               percentile(after_store, 99), latencies->unrelayed_syncs);
  std::fprintf(stderr,
               "SUMMARY streams: rooms=%d messages=%zu total-ms=%.0f p99-event-latency-ms=%.1f "
               "peak-mb=%.0f\n",
               kRooms, delivered, total_ms, percentile(lat, 99), peak_mb());
  client.reset();
  rt.shutdown();
  relay.reset();
  std::filesystem::remove_all(data);
  return delivered == expected ? 0 : 1;
}
