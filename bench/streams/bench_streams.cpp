// 200 rooms, 50 messages each, sent by bob through the test homeserver on loopback while alice's
// client syncs and her UI streams (the room list stream and one live main timeline stream per
// room) write the snapshots into the read model and tell the front end. A message's latency runs
// from the arrival of the whole sync answer carrying it at alice's client (seen by a relay between
// her client and the server) to the first timeline_updated after which the read model's snapshot
// of its room carries it; so it counts the client's reading and storing of the answer too. The
// latency from the sync listener (after the answer is stored) is printed beside it. total-ms runs
// from the send of the last message to the front-end event that carries it. The same run follows
// with 1,000 rooms, on a homeserver and client of its own, carrying the same traffic: the 10,000
// messages spread over all its rooms (10 each), sent the same way, so that the line shows how the
// latency grows with the room count of the account rather than with the size of the burst (its
// keys end in -1000, and p99-1000-per-200 is the ratio of the two p99 latencies).
//
// The smoke run (10 and 300 rooms, one message each in the second) fails when that ratio is above
// 3: a live path whose cost grows with the room count (each room's snapshot reading every room)
// shows there already. A p99 below 100 ms counts as 100 ms for the ratio, so that a few
// milliseconds at the small size, or a moment of a busy machine, cannot fail it.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/json/value.hpp"
#include "base/runtime/runtime.hpp"
#include "base/runtime/testing.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"
#include "streams_account.hpp"
#include "support/smoke.hpp"
#include "sync_relay.hpp"
#include "testkit/homeserver/homeserver.hpp"

namespace {

using base::json::Value;
using bench_streams::Clock;
using bench_streams::Latencies;

// TOVRA_BENCH_STREAMS_ROOMS overrides the room count of the first run, and
// TOVRA_BENCH_STREAMS_ROOMS_1000 that of the second (0 leaves it out), for a quick look in a
// debug build.
int room_count(const char* name, int fallback) {
  const char* env = std::getenv(name);
  if (!env) return fallback;
  int n = std::atoi(env);
  return n >= 0 ? n : fallback;
}
const int kMessages = bench::sized(50, 5);
// Both runs carry the traffic of the first: 200 rooms of 50 messages.
const int kTraffic = bench::sized(200, 10) * kMessages;
// The smoke run's bound on p99 at the larger room count, as a multiple of that at the smaller.
constexpr double kSmokeMaxGrowth = 3.0;
constexpr double kSmokeLatencyFloorMs = 100.0;

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What one run measured; `error` says why it stopped short.
struct Figures {
  int rooms = 0;
  std::size_t expected = 0;
  std::size_t delivered = 0;
  double total_ms = 0;
  double p99_ms = 0;
  // The process's peak so far, read as the run ends: the first run's alone is its own.
  double peak_mb = 0;
  const char* error = nullptr;
};

Figures failed(int rooms, const char* what) {
  std::fprintf(stderr, "bench_streams: %s (%d rooms)\n", what, rooms);
  return Figures{.rooms = rooms, .error = what};
}

Figures run(int room_count, int messages) {
  auto hs = testkit::Homeserver::start({});
  if (!hs) return failed(room_count, "the test homeserver did not start");
  auto& server = **hs;
  if (!server.register_user("alice", "pw-a", "Alice") ||
      !server.register_user("bob", "pw-b", "Bob")) {
    return failed(room_count, "users could not be registered");
  }
  std::vector<std::string> rooms;
  for (int i = 0; i < room_count; ++i) {
    auto room = server.create_room("@bob:localhost",
                                   Value::object({{"name", Value("Room " + std::to_string(i))}}));
    if (!room || !server.invite("@bob:localhost", *room, "@alice:localhost") ||
        !server.join_room("@alice:localhost", *room)) {
      return failed(room_count, "rooms could not be set up");
    }
    rooms.push_back(*room);
  }

  auto relay = bench_streams::SyncRelay::start(server.port());
  if (!relay) return failed(room_count, "the sync relay did not start");

  base::Runtime rt;
  auto data = std::filesystem::temp_directory_path() /
              ("bench-streams-" + std::to_string(::getpid()) + "-" + std::to_string(room_count));
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "account");
  auto client = bench_streams::sign_in_alice(
      rt, "http://127.0.0.1:" + std::to_string(relay->port()), data / "store");
  if (!client) return failed(room_count, "alice could not sign in");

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
  if (!services) return failed(room_count, error);

  std::atomic<bool> stop{false};
  std::thread syncer([&] {
    mxc::SyncSettings settings;
    settings.timeout = std::chrono::milliseconds(500);
    // Every message comes through a sync: no limited timelines to page back through.
    settings.filter = Value::object(
        {{"room",
          Value::object({{"timeline", Value::object({{"limit", Value(std::uint64_t{1000})}})}})}});
    while (!stop) (void)base::testing::block_on(rt, client->sync_once(settings));
  });

  std::string last_event;
  for (int m = 0; m < messages; ++m) {
    for (const auto& room : rooms) {
      auto sent = server.send_text("@bob:localhost", room, "message " + std::to_string(m));
      if (!sent) {
        stop = true;
        syncer.join();
        bench_streams::shut_down(rt, services);
        return failed(room_count, "a message could not be sent");
      }
      last_event = *sent;
    }
  }
  const auto last_sent = Clock::now();
  const std::size_t expected = static_cast<std::size_t>(room_count) * messages;
  const auto guard = last_sent + std::chrono::seconds(120);
  // The front end's sink counts what it was first shown without this thread's lock; the maps are
  // read under the lock (which the sink takes too) only once that count says all may be there.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Clock::now() >= guard) break;
    if (latencies->shown_count.load() < expected) continue;
    std::lock_guard lock(latencies->mu);
    if (!latencies->shown.contains(last_event) || latencies->arrived.size() < expected) continue;
    std::size_t n = 0;
    for (const auto& [id, at] : latencies->arrived) n += latencies->shown.contains(id);
    if (n >= expected) break;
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
      lat.push_back(
          std::chrono::duration<double, std::milli>(std::max(it->second, arrived) - arrived)
              .count());
      auto stored = latencies->stored.at(id);
      after_store.push_back(
          std::chrono::duration<double, std::milli>(std::max(it->second, stored) - stored).count());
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
  std::fprintf(stderr,
               "%d rooms: delivered %zu of %zu messages; latency p50 %.1f ms, p90 %.1f ms\n",
               room_count, delivered, expected, percentile(lat, 50), percentile(lat, 90));
  std::fprintf(stderr,
               "%d rooms, from the sync listener (answer stored): p50 %.1f ms, p90 %.1f ms, "
               "p99 %.1f ms; sync answers the relay did not see: %zu\n",
               room_count, percentile(after_store, 50), percentile(after_store, 90),
               percentile(after_store, 99), latencies->unrelayed_syncs);
  client.reset();
  rt.shutdown();
  relay.reset();
  std::filesystem::remove_all(data);
  return Figures{.rooms = room_count,
                 .expected = expected,
                 .delivered = delivered,
                 .total_ms = total_ms,
                 .p99_ms = percentile(lat, 99),
                 .peak_mb = peak_mb(),
                 .error = delivered == expected ? nullptr : "not every message was shown"};
}

}  // namespace

int main() {
  const int rooms = room_count("TOVRA_BENCH_STREAMS_ROOMS", bench::sized(200, 10));
  const int rooms_1000 = room_count("TOVRA_BENCH_STREAMS_ROOMS_1000", bench::sized(1000, 300));
  const Figures small = run(rooms > 0 ? rooms : 200, kMessages);
  std::optional<Figures> large;
  if (!small.error && rooms_1000 > 0) large = run(rooms_1000, std::max(1, kTraffic / rooms_1000));

  std::string line = "SUMMARY streams: rooms=" + std::to_string(small.rooms);
  char buf[256];
  if (small.error) {
    line += " messages=0 total-ms=n/a p99-event-latency-ms=n/a peak-mb=n/a";
  } else {
    std::snprintf(buf, sizeof buf,
                  " messages=%zu total-ms=%.0f p99-event-latency-ms=%.1f peak-mb=%.0f",
                  small.delivered, small.total_ms, small.p99_ms, small.peak_mb);
    line += buf;
  }
  if (large) {
    if (large->error) {
      std::snprintf(buf, sizeof buf,
                    " rooms-1000=%d messages-1000=0 total-ms-1000=n/a "
                    "p99-event-latency-ms-1000=n/a peak-mb-1000=n/a p99-1000-per-200=n/a",
                    large->rooms);
    } else {
      std::snprintf(buf, sizeof buf,
                    " rooms-1000=%d messages-1000=%zu total-ms-1000=%.0f "
                    "p99-event-latency-ms-1000=%.1f peak-mb-1000=%.0f p99-1000-per-200=%.2f",
                    large->rooms, large->delivered, large->total_ms, large->p99_ms, large->peak_mb,
                    small.p99_ms > 0 ? large->p99_ms / small.p99_ms : 0.0);
    }
    line += buf;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  if (small.error || (large && large->error)) return 1;
  if (bench::smoke_run() && large) {
    const double growth = large->p99_ms / std::max(small.p99_ms, kSmokeLatencyFloorMs);
    if (growth > kSmokeMaxGrowth) {
      std::fprintf(stderr,
                   "bench_streams: the p99 event latency at %d rooms (%.1f ms) is %.1f times that "
                   "at %d rooms (%.1f ms, at least %.0f ms counted), more than %.0f: the live "
                   "path grows with the room count\n",
                   large->rooms, large->p99_ms, growth, small.rooms, small.p99_ms,
                   kSmokeLatencyFloorMs, kSmokeMaxGrowth);
      return 1;
    }
  }
  return 0;
}
