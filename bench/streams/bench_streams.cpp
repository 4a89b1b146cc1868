// 200 rooms, 50 messages each, sent by bob through the test homeserver on loopback while alice's
// client syncs and her UI streams (the room list stream and one live main timeline stream per
// room) write the snapshots into the read model and tell the front end. A message's latency runs
// from the arrival of the whole sync answer carrying it at alice's client (seen by a relay between
// her client and the server) to the first timeline_updated after which the read model's snapshot
// of its room carries it; so it counts the client's reading and storing of the answer too. The
// latency from the sync listener (after the answer is stored) is printed beside it. total-ms runs
// from the send of the last message to the front-end event that carries it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "streams_account.hpp"
#include "sync_relay.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace {

using base::json::Value;
using bench_streams::Clock;
using bench_streams::Latencies;

// TOVRA_BENCH_STREAMS_ROOMS overrides the room count, for a quick look in a debug build.
int room_count() {
  const char* env = std::getenv("TOVRA_BENCH_STREAMS_ROOMS");
  int n = env ? std::atoi(env) : 0;
  return n > 0 ? n : 200;
}
const int kRooms = room_count();
constexpr int kMessages = 50;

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
  auto client = bench_streams::sign_in_alice(
      rt, "http://127.0.0.1:" + std::to_string(relay->port()), data / "store");
  if (!client) return fail("alice could not sign in");

  auto latencies = std::make_shared<Latencies>();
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
  const char* error = nullptr;
  auto services =
      bench_streams::follow_rooms(rt, client, latencies, data / "account", rooms, error);
  if (!services) return fail(error);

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
  bench_streams::shut_down(rt, services);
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
