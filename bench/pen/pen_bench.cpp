// The recorder sync's transfer and conversion, measured against the pen simulator on loopback.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "minutes/recorder_sync/transfer.hpp"
#include "minutes/recorder_sync/wav.hpp"
#include "support/smoke.hpp"
#include "testkit/pen_hotspot.hpp"

namespace fs = std::filesystem;
using namespace minutes::recorder_sync;

namespace {

// Stands in for the link to the pen by handing each written frame straight to the simulator, in
// the same process. It holds only a reference, so the server must outlive it; run() declares the
// server first for that reason.
class Link final : public PenLink {
 public:
  explicit Link(testkit::PenHotspotServer& server) : server_(server) {}
  std::expected<void, std::string> write(std::span<const std::uint8_t> frame) override {
    server_.handle_frame(frame);
    return {};
  }
  // Reports an empty drain each time, so nothing the simulator does comes back to the transfer
  // this way.
  std::expected<minutes::recording_pen::PenDrain, std::string> drain() override { return minutes::recording_pen::PenDrain{}; }
  // The simulator's hotspot is up for the whole run: the transfer never opens or closes it.
  std::expected<void, std::string> open_hotspot(std::chrono::milliseconds) override { return {}; }
  std::expected<void, std::string> close_hotspot() override { return {}; }

 private:
  testkit::PenHotspotServer& server_;
};

// Xorshift generator with a fixed seed, so each run transfers the same bytes. The seed must not be
// zero: shifts and xors of zero stay zero, and the file would be all zeros.
std::vector<std::uint8_t> noise(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::uint64_t x = 88172645463325252ull;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(const fs::path& dir) {
  const std::size_t kFile = bench::sized<std::size_t>(64u << 20, 4u << 20);
  testkit::PenHotspotServer pen;
  Link link(pen);
  TransferEnv env;
  env.pen = &link;
  env.endpoint = pen.endpoint();
  pen.add_file("0:/REC/big.opus", noise(kFile));
  // Started only after the file's bytes are generated and added, so that work stays out of the
  // download time.
  auto start = std::chrono::steady_clock::now();
  auto whole = download_file(env, kFile, dir / "a/source.opus.part", dir / "a/source.opus", "0:/REC/big.opus", std::nullopt);
  const double download_s = seconds_since(start);
  if (!whole) {
    std::fprintf(stderr, "download failed: %s\n", whole.error().message.c_str());
    return 1;
  }

  // A connection cut in the middle of the file: what the second attempt fetches again.
  const std::size_t kResumed = bench::sized<std::size_t>(16u << 20, 1u << 20);
  pen.add_file("0:/REC/cut.opus", noise(kResumed));
  pen.set_fault("0:/REC/cut.opus", testkit::HotspotFault::cut(kResumed / 2));
  // Waits made through this hook return at once.
  env.sleep = [](std::chrono::milliseconds) {};
  // The counter already includes the first download, so only its growth from here on is used.
  const auto sent_before = pen.bytes_sent();
  auto resumed = download_file(env, kResumed, dir / "b/source.opus.part", dir / "b/source.opus", "0:/REC/cut.opus", std::nullopt);
  if (!resumed) {
    std::fprintf(stderr, "resumed download failed: %s\n", resumed.error().message.c_str());
    return 1;
  }
  // Bytes sent beyond one full copy of the file: 16.5 MiB sent for a 16 MiB file gives 512.
  const double extra_kb = static_cast<double>(pen.bytes_sent() - sent_before - kResumed) / 1024.0;

  // One minute of speech-like audio from the pen's Opus file to WAV.
  const double kAudioSeconds = bench::sized(60.0, 5.0);
  const auto records = testkit::encode_pen_opus(testkit::pen_test_signal(kAudioSeconds));
  {
    // The inner block closes the stream, which flushes the file before the decoder opens it.
    std::ofstream out(dir / "speech.opus", std::ios::binary);
    out.write(reinterpret_cast<const char*>(records.data()), static_cast<std::streamsize>(records.size()));
  }
  start = std::chrono::steady_clock::now();
  auto decoded = decode_opus_file(dir / "speech.opus", dir / "speech.wav", std::nullopt);
  const double convert_s = seconds_since(start);
  if (!decoded) {
    std::fprintf(stderr, "conversion failed: %s\n", decoded.error().message.c_str());
    return 1;
  }
  // Megabits are decimal: 64 MiB is about 537 megabits, so a download of 0.5 s prints 1074. Sixty
  // seconds of audio converted in 0.5 s print 120.
  std::fprintf(stderr, "SUMMARY pen: download-mbps=%.0f resume-extra-kb=%.1f convert-x-realtime=%.0f\n",
               static_cast<double>(kFile) * 8 / 1e6 / download_s, extra_kb, kAudioSeconds / convert_s);
  return 0;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tovra-pen-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the path must be a writable string, and it holds the
  // real directory name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const int rc = run(pattern);
  // run() returns its failures instead of exiting, so the directory is removed after a failed run
  // too.
  fs::remove_all(pattern);
  return rc;
}
