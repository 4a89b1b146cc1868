// Opens a room of 5,000 cached events the way a live timeline does: reads them back from a
// passphrase-encrypted event cache in a temporary folder and builds the timeline's items (edits,
// reactions and thread replies applied, day dividers placed). Then builds the snapshot a view
// shows first, the newest 500 items, as JSON. The floor is the same work's least part: the raw
// JSON of the same 5,000 events the open reads, parsed by serde_json and nothing more.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "mxc/store/event_cache.hpp"
#include "mxc/types/sync.hpp"
#include "mxc/ui/timeline_state.hpp"
#include "support/smoke.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

const std::size_t kEvents = bench::sized<std::size_t>(5000, 300);
const std::size_t kItems = bench::sized<std::size_t>(500, 100);
const int kOpenRuns = bench::sized(7, 1);
const int kSnapshotRuns = bench::sized(25, 2);
const int kFloorIterations = bench::sized(25, 1);
constexpr const char* kRoom = "!bench:example.org";

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string sender(std::size_t i) {
  return "@user" + std::to_string(i % 12) + ":example.org";
}

// Messages with now and then a reaction, an edit or a thread reply to an earlier one; one event
// every 10 minutes, so that the room spans a month of days.
std::vector<mxc::Event> generate() {
  std::vector<mxc::Event> out;
  std::vector<std::string> messages;
  std::uint64_t ts = 1'700'000'000'000;
  for (std::size_t i = 0; i < kEvents; ++i, ts += 600'000) {
    std::string id = "$event" + std::to_string(i) + "abcdefghijklmnopqrstuvwxyz012";
    Value content;
    std::string type = "m.room.message";
    std::string who = sender(i);
    if (!messages.empty() && i % 20 == 7) {
      type = "m.reaction";
      content = Value::object({{"m.relates_to", Value::object({{"rel_type", "m.annotation"},
                                                               {"event_id", messages.back()},
                                                               {"key", "👍"}})}});
    } else if (messages.size() > 3 && i % 25 == 3) {
      who = sender(i - 3);
      content = Value::object(
          {{"msgtype", "m.text"},
           {"body", "* corrected text of message " + std::to_string(i)},
           {"m.new_content",
            Value::object({{"msgtype", "m.text"},
                           {"body", "corrected text of message " + std::to_string(i)}})},
           {"m.relates_to", Value::object({{"rel_type", "m.replace"},
                                           {"event_id", messages[messages.size() - 3]}})}});
    } else if (!messages.empty() && i % 40 == 5) {
      content = Value::object(
          {{"msgtype", "m.text"},
           {"body", "a reply in a thread"},
           {"m.relates_to",
            Value::object({{"rel_type", "m.thread"},
                           {"event_id", messages.back()},
                           {"is_falling_back", true},
                           {"m.in_reply_to", Value::object({{"event_id", messages.back()}})}})}});
    } else {
      content = Value::object(
          {{"msgtype", "m.text"},
           {"body", "Message " + std::to_string(i) +
                        ": a line of ordinary chat text, long enough to look like one."},
           {"m.mentions", Value::object({{"user_ids", Value::array({sender(i + 1)})}})}});
      messages.push_back(id);
    }
    out.emplace_back(Value::object({{"event_id", id},
                                    {"type", type},
                                    {"sender", who},
                                    {"origin_server_ts", ts},
                                    {"room_id", kRoom},
                                    {"content", std::move(content)},
                                    {"unsigned", Value::object({{"age", 1234}})}}));
  }
  return out;
}

struct Opened {
  mxc::ui::TimelineState state;
  double ms;
  double read_ms;  // the cache read alone
};

std::optional<Opened> open(mxc::store::EventCache& cache) {
  auto t0 = Clock::now();
  auto page = cache.paginate_backwards(kRoom, std::nullopt, kEvents);
  if (!page) {
    std::fprintf(stderr, "bench_timeline: reading the cache failed: %s\n",
                 page.error().full_message().c_str());
    return std::nullopt;
  }
  double read_ms = ms_since(t0);
  std::vector<mxc::Event> events;
  events.reserve(page->events.size());
  for (auto& c : page->events) events.push_back(std::move(c.event));
  mxc::ui::TimelineState state(mxc::ui::TimelineFocus::live(), "@user0:example.org");
  state.push_front_events(std::move(events));
  state.take_diffs();
  return Opened{std::move(state), ms_since(t0), read_ms};
}

std::string snapshot_json(const mxc::ui::TimelineState& state) {
  const auto& items = state.items();
  std::size_t first = items.size() > kItems ? items.size() - kItems : 0;
  std::string out = "[";
  for (std::size_t i = first; i < items.size(); ++i) {
    if (i != first) out += ',';
    mxc::ui::write_item_json(out, *items[i]);
  }
  out += ']';
  return out;
}

// Every cached event's raw JSON as one room's sync timeline, the peer's input shape.
std::string floor_input(const std::vector<mxc::Event>& cached) {
  std::string events = "[";
  for (const mxc::Event& e : cached) {
    if (events.size() > 1) events += ',';
    events += e.json().to_string();
  }
  events += ']';
  return std::string(R"({"next_batch":"s1","rooms":{"join":{")") + kRoom +
         R"(":{"timeline":{"events":)" + events + "}}}}}";
}

std::optional<double> floor_ms(const fs::path& file) {
  const char* peer = TOVRA_SYNC_SERDE_PEER;
  if (!fs::exists(peer)) {
    std::printf("serde_json floor: %s is not built\n", peer);
    return std::nullopt;
  }
  std::string cmd =
      std::string("'") + peer + "' '" + file.string() + "' " + std::to_string(kFloorIterations);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  double ms = 0;
  std::size_t rooms = 0, events = 0, bytes = 0;
  int got =
      std::fscanf(p, "parse-ms %lf rooms %zu events %zu bytes %zu", &ms, &rooms, &events, &bytes);
  int rc = pclose(p);
  if (got != 4 || rc != 0 || events != kEvents) {
    std::printf("serde_json floor: the peer failed (exit %d, %zu events)\n", rc, events);
    return std::nullopt;
  }
  std::printf("serde_json floor: %.3f ms median of %d parses of %zu events (%zu bytes)\n", ms,
              kFloorIterations, events, bytes);
  return ms;
}

std::string figure(const char* key, std::optional<double> v) {
  char buf[64];
  if (v) {
    std::snprintf(buf, sizeof buf, " %s=%.2f", key, *v);
  } else {
    std::snprintf(buf, sizeof buf, " %s=n/a", key);
  }
  return buf;
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "tovra_bench_timeline.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "SUMMARY timeline: open-ms=n/a snapshot-ms=n/a floor-ms=n/a items=0\n");
    return 1;
  }
  fs::path dir = tmpl;
  auto cache = mxc::store::EventCache::open(dir / "events.sqlite3",
                                            mxc::store::Passphrase{"bench-timeline cache"});
  if (!cache) {
    std::fprintf(stderr, "bench_timeline: opening the cache failed: %s\n",
                 cache.error().full_message().c_str());
    return 1;
  }
  // Filled as syncs of 50 events would fill it.
  auto events = generate();
  for (std::size_t i = 0; i < events.size(); i += 50) {
    mxc::Timeline t;
    t.events.assign(events.begin() + static_cast<std::ptrdiff_t>(i),
                    events.begin() + static_cast<std::ptrdiff_t>(std::min(i + 50, events.size())));
    if (auto r = (*cache)->insert_sync_timeline(kRoom, t, "11"); !r) {
      std::fprintf(stderr, "bench_timeline: filling the cache failed: %s\n",
                   r.error().full_message().c_str());
      return 1;
    }
  }

  std::vector<double> opens, reads, snapshots;
  std::optional<Opened> last;
  std::size_t json_bytes = 0, items = 0;
  for (int k = 0; k < kOpenRuns; ++k) {
    last = open(**cache);
    if (!last) return 1;
    opens.push_back(last->ms);
    reads.push_back(last->read_ms);
  }
  for (int k = 0; k < kSnapshotRuns; ++k) {
    auto t0 = Clock::now();
    std::string json = snapshot_json(last->state);
    snapshots.push_back(ms_since(t0));
    json_bytes = json.size();
  }
  items = std::min(last->state.items().size(), kItems);
  std::printf(
      "timeline: %zu cached events -> %zu items; open %.2f ms median of %d (cache read %.2f ms)\n",
      last->state.event_count(), last->state.items().size(), median(opens), kOpenRuns,
      median(reads));
  std::printf("snapshot: %zu items, %zu bytes of JSON, %.3f ms median of %d\n", items, json_bytes,
              median(snapshots), kSnapshotRuns);

  fs::path floor_file = dir / "floor.json";
  std::ofstream(floor_file, std::ios::binary) << floor_input(events);
  auto floor = floor_ms(floor_file);
  std::error_code ec;
  fs::remove_all(dir, ec);

  std::string summary = "SUMMARY timeline:" + figure("open-ms", median(opens)) +
                        figure("snapshot-ms", median(snapshots)) + figure("floor-ms", floor) +
                        " items=" + std::to_string(items);
  if (floor && *floor > 0) summary += figure("open-per-floor", median(opens) / *floor);
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", summary.c_str());
  return 0;
}
