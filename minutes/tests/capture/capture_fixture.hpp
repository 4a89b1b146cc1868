#pragma once
// A sound server of the test's own for the capture tests, the speech they feed it, and how the
// part files are read and compared with what was fed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "minutes/capture/platform_capture.hpp"
#include "eventually.hpp"
#include "testkit/sound_server.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::capture::testing {

using minutes::testing::eventually;

inline std::vector<std::int16_t> read_part(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  // A part file read before its first block holds nothing (memcpy takes no null pointer).
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

inline double energy(std::span<const std::int16_t> s) {
  double e = 0;
  for (auto v : s) e += static_cast<double>(v) * v;
  return e;
}

// Where `needle` sits in `hay` (searched from `from`) with its normalised correlation there; the
// search steps one sample at a time around the coarse best match.
struct Match {
  std::size_t offset = 0;
  double correlation = 0;
};
inline Match find_speech(std::span<const std::int16_t> hay, std::span<const std::int16_t> needle,
                         std::size_t from = 0) {
  Match best;
  if (hay.size() < needle.size() || needle.empty()) return best;
  const double ne = energy(needle);
  auto corr = [&](std::size_t off) {
    double dot = 0;
    double he = 0;
    for (std::size_t i = 0; i < needle.size(); i += 4) {
      dot += static_cast<double>(hay[off + i]) * needle[i];
      he += static_cast<double>(hay[off + i]) * hay[off + i];
    }
    return he > 0 ? dot / std::sqrt(he * ne / 4) : 0.0;
  };
  for (std::size_t off = from; off + needle.size() <= hay.size(); off += 8)
    if (double c = corr(off); c > best.correlation) best = {off, c};
  const std::size_t lo = best.offset >= 8 ? best.offset - 8 : 0;
  for (std::size_t off = lo; off <= best.offset + 8 && off + needle.size() <= hay.size(); ++off)
    if (double c = corr(off); c > best.correlation) best = {off, c};
  return best;
}

// Where `needle` stands sample for sample in `hay` at or after `from`.
inline std::optional<std::size_t> find_exact(std::span<const std::int16_t> hay,
                                             std::span<const std::int16_t> needle,
                                             std::size_t from = 0) {
  if (from > hay.size()) return std::nullopt;
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(), needle.begin(),
                        needle.end());
  if (it == hay.end()) return std::nullopt;
  return static_cast<std::size_t>(it - hay.begin());
}

class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::SoundServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
    server_ = std::make_unique<testkit::SoundServer>(dir_ / "server");
    ASSERT_TRUE(server_->running()) << server_->error();
    ::setenv("PULSE_SERVER", server_->address().c_str(), 1);
    archive_ = dir_ / "archive";
    std::filesystem::create_directories(archive_);
    speech_ = testkit::SoundServer::speech("the quarterly numbers are ready for review", dir_);
    other_speech_ = testkit::SoundServer::speech("please send the minutes to everyone today", dir_);
    ASSERT_GT(speech_.size(), 16000u) << "espeak-ng and sox make the fed speech";
    ASSERT_GT(other_speech_.size(), 16000u);
  }
  void TearDown() override { ::unsetenv("PULSE_SERVER"); }

  minutes::records::PlatformCaptureReport status(PlatformCapture& capture) {
    auto report = capture.status();
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().display());
    return report.value_or(minutes::records::PlatformCaptureReport{});
  }
  // A started capture whose microphone has written the fed speech; none after a failure.
  std::optional<PlatformCapture::Started> start_speaking() {
    auto started = PlatformCapture::start(archive_, false);
    EXPECT_TRUE(started) << (started ? "" : started.error().display());
    if (!started) return std::nullopt;
    EXPECT_TRUE(server_->feed_microphone(speech_));
    if (!eventually([&] { return mic_frames(started->capture) >= speech_.size(); })) {
      ADD_FAILURE() << "the fed speech was not written";
      return std::nullopt;
    }
    return std::move(*started);
  }
  std::uint64_t mic_frames(PlatformCapture& c) { return status(c).microphone.frames; }
  std::uint64_t system_frames(PlatformCapture& c) { return status(c).system_audio.frames; }
  std::filesystem::path mic_part() const { return archive_ / "microphone.part.pcm"; }
  std::filesystem::path system_part() const { return archive_ / "system-audio.part.pcm"; }

  testkit::TempDir dir_{"tovra-capture"};
  std::unique_ptr<testkit::SoundServer> server_;
  std::filesystem::path archive_;
  std::vector<std::int16_t> speech_;
  std::vector<std::int16_t> other_speech_;
};

}  // namespace minutes::capture::testing
