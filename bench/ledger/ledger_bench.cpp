// The minutes runtime ledger under the load of a recording: each part of a stream is registered
// and queued for upload, while an upload on a connection of its own lists the due parts and
// settles them. Reported: parts recorded per second, and the time of one ledger transaction of
// the recording (register or enqueue) at the median and the 99th percentile while the upload runs.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "minutes/ledger/runtime_ledger.hpp"
#include "support/smoke.hpp"

namespace {

namespace fs = std::filesystem;
using minutes::ledger::CaptureSessionRecord;
using minutes::ledger::PartRecord;
using minutes::ledger::RuntimeLedger;
using Clock = std::chrono::steady_clock;

const int kParts = bench::sized(1500, 50);

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

int run(const fs::path& root) {
  auto recorder = RuntimeLedger::open(root);
  auto uploader = RuntimeLedger::open(root);
  if (!recorder || !uploader) {
    std::fprintf(stderr, "ledger bench: %s\n",
                 (recorder ? uploader.error() : recorder.error()).display().c_str());
    return 1;
  }
  CaptureSessionRecord session;
  session.meeting_id = "m-bench";
  session.stream_id = "mixed";
  session.workspace_id = "ws";
  session.workspace_platform = "tovra";
  session.organization_id = "org";
  session.subject_key = "0123456789abcdef0123456789abcdef";
  session.started_at = "2025-01-01T00:00:00+00:00";
  session.status = "recording";
  if (!recorder->upsert_capture_session(session)) return 1;

  std::atomic<bool> done{false};
  std::atomic<int> uploaded{0};
  std::thread upload([&] {
    while (!done.load()) {
      auto due = uploader->pending_uploads();
      if (!due) continue;  // busy past the timeout: try again
      for (const auto& part : *due) {
        if (uploader->mark_part_uploaded(part.meeting_id, part.stream_id, part.part_number)) {
          uploaded.fetch_add(1);
        }
      }
      if (due->empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::vector<double> txn_ms;
  txn_ms.reserve(2 * kParts);
  const auto started = Clock::now();
  for (int n = 1; n <= kParts; ++n) {
    PartRecord part{"m-bench", "mixed", n, (n - 1) * 32000LL, n * 32000LL, 32000,
                    std::string(64, 'a'), 1000, "pending"};
    auto t0 = Clock::now();
    if (!recorder->register_part(part)) return 1;
    auto t1 = Clock::now();
    if (!recorder->enqueue_upload("m-bench", "mixed", n, std::nullopt)) return 1;
    auto t2 = Clock::now();
    txn_ms.push_back(ms(t1 - t0));
    txn_ms.push_back(ms(t2 - t1));
  }
  const auto elapsed = Clock::now() - started;
  // Let the upload catch up before it stops, so its count says what it settled meanwhile.
  for (int i = 0; i < 5000 && uploaded.load() < kParts; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  done = true;
  upload.join();
  const double parts_per_s = kParts / std::chrono::duration<double>(elapsed).count();
  std::fprintf(stderr,
               "SUMMARY ledger: parts-per-s=%.0f txn-p50-ms=%.3f txn-p99-ms=%.3f parts=%d "
               "uploaded=%d\n",
               parts_per_s, percentile(txn_ms, 0.5), percentile(txn_ms, 0.99), kParts,
               uploaded.load());
  return 0;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tovra-ledger-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const int rc = run(pattern);
  fs::remove_all(pattern);
  return rc;
}
