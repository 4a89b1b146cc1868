// Maps the newest 500 items of a room timeline into the front end's records and writes them as
// the snapshot JSON a view receives, the way the snapshot writers do on every change. The room's
// events are of mixed kinds: chat text with mentions, edits, reactions, replies, thread roots,
// images and files, agent tool calls, process streams and cards, service notifications,
// membership and name changes, redactions. The floor is serde_json writing the same records.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/json/codec.hpp"
#include "matrix_core/dto/timeline.hpp"
#include "matrix_core/mapping/item_mapping.hpp"
#include "matrix_core/dto/config_sections.hpp"
#include "matrix_core/tamsi_config/raw_tamsi_config.hpp"
#include "matrix_core/trust/sender_trust.hpp"
#include "mxc/ui/timeline_state.hpp"
#include "support/smoke.hpp"
#include "timeline_events.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kItems = 500;
const int kRuns = bench::sized(25, 2);

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Maps the items and writes the snapshot JSON, as a snapshot writer does.
std::string map_and_write(const std::vector<mxc::ui::TimelineItemPtr>& items,
                          const matrix_core::mapping::MappingContext& ctx, std::size_t& mapped) {
  matrix_core::TimelineSnapshotDto snapshot;
  snapshot.items.reserve(items.size());
  for (const auto& item : items) {
    if (auto dto = matrix_core::mapping::timeline_item_to_dto_with_local_content(ctx, *item)) {
      snapshot.items.push_back(std::move(*dto));
    }
  }
  mapped = snapshot.items.size();
  return base::json::to_json(snapshot);
}

std::optional<double> floor_ms(const fs::path& file) {
  const char* peer = TOVRA_MAPPING_SERDE_PEER;
  if (!fs::exists(peer)) {
    std::printf("serde_json floor: %s is not built\n", peer);
    return std::nullopt;
  }
  std::string cmd = std::string("'") + peer + "' '" + file.string() + "' " + std::to_string(kRuns);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  double ms = 0;
  std::size_t bytes = 0;
  int got = std::fscanf(p, "write-ms %lf bytes %zu", &ms, &bytes);
  int rc = pclose(p);
  if (got != 2 || rc != 0) {
    std::printf("serde_json floor: the peer failed (exit %d)\n", rc);
    return std::nullopt;
  }
  std::printf("serde_json floor: %.3f ms median of %d writes (%zu bytes)\n", ms, kRuns, bytes);
  return ms;
}

}  // namespace

int main() {
  mxc::ui::TimelineState state(mxc::ui::TimelineFocus::live(), "@user0:example.org");
  state.push_back_events(bench_mapping::generate());
  state.take_diffs();
  const auto& all = state.items();
  std::vector<mxc::ui::TimelineItemPtr> items;
  for (auto it = all.rbegin(); it != all.rend() && items.size() < kItems; ++it) {
    if ((*it)->as_event()) items.push_back(*it);
  }
  std::reverse(items.begin(), items.end());

  auto policy = matrix_core::trust::SenderTrustPolicy::from_config("example.org",
                                                                   matrix_core::RawTamsiConfig{});
  matrix_core::mapping::MappingContext ctx{bench_mapping::kRoom, "@user0:example.org", nullptr, nullptr, &policy};
  std::vector<double> runs;
  std::string json;
  std::size_t mapped = 0;
  for (int k = 0; k < kRuns; ++k) {
    auto t0 = Clock::now();
    json = map_and_write(items, ctx, mapped);
    runs.push_back(ms_since(t0));
  }
  std::printf("mapping: %zu items -> %zu records, %zu bytes of JSON, %.3f ms median of %d\n",
              items.size(), mapped, json.size(), median(runs), kRuns);

  std::string tmpl = (fs::temp_directory_path() / "tovra_bench_mapping.XXXXXX").string();
  std::optional<double> floor;
  if (mkdtemp(tmpl.data())) {
    fs::path file = fs::path(tmpl) / "snapshot.json";
    std::ofstream(file, std::ios::binary) << json;
    floor = floor_ms(file);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
  }
  char line[160];
  if (floor) {
    std::snprintf(line, sizeof line,
                  "SUMMARY mapping: map-ms=%.3f items=%zu floor-ms=%.3f ratio=%.2f", median(runs),
                  items.size(), *floor, median(runs) / *floor);
  } else {
    std::snprintf(line, sizeof line, "SUMMARY mapping: map-ms=%.3f items=%zu floor-ms=n/a",
                  median(runs), items.size());
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line);
  return 0;
}
