/*
 * Runs decode_opus_file on real files in a temporary folder and checks the returned counts, the
 * error and what is left on disk. The input comes from testkit, which makes a signal and encodes
 * it as the pen's Opus records, so the expected numbers follow from the signal's length at 16 kHz,
 * mono, 16 bit. One test compares the sound itself through snr_db, one surrounds good records with
 * junk, and one goes through the refusals. The fixture gives each test its own paths, so no test
 * depends on another's output.
 */
#include "minutes/recorder_sync/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "testkit/pen_hotspot.hpp"
#include "testkit/temp_dir.hpp"

namespace minutes::recorder_sync {
namespace {

using C = RecorderSyncErrorCode;

// The converted audio must match its source within this signal-to-noise ratio, measured at the
// decoder's delay.
constexpr double kSnrFloorDb = 25.0;  // 33 dB measured at 48 kbit/s

// The stream closes when the function returns, so the bytes are flushed before the decoder opens
// the same path.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// A file that cannot be opened gives an empty vector, which is why callers check the size before
// they index into it.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The best SNR over the lags an Opus decoder may add.
double snr_db(std::span<const std::int16_t> source, std::span<const std::int16_t> decoded) {
  double best = -1e9;
  // 480 samples are 30 ms at 16 kHz.
  for (std::size_t lag = 0; lag <= 480; ++lag) {
    double signal = 0, noise = 0;
    // The inner min keeps the unsigned subtraction from wrapping: 100 decoded samples at lag 480
    // give 100 - 100 = 0, so nothing is compared. With no overlap at any lag the result stays at
    // -1e9 and fails the floor.
    const std::size_t n = std::min(source.size(), decoded.size() - std::min(decoded.size(), lag));
    for (std::size_t i = 0; i < n; ++i) {
      const double s = source[i];
      const double d = decoded[i + lag];
      signal += s * s;
      noise += (s - d) * (s - d);
    }
    if (noise > 0) best = std::max(best, 10 * std::log10(signal / noise));
  }
  return best;
}

struct OpusToWav : ::testing::Test {
  // Must stay the first member, because the initialisers of both paths read it.
  testkit::TempDir dir{"pensync-wav"};
  std::filesystem::path opus = dir / "source.opus";
  std::filesystem::path wav = dir / "file/audio.wav";
};

TEST_F(OpusToWav, ConvertedAudioMatchesTheSource) {
  const auto source = testkit::pen_test_signal(10.0);
  write_bytes(dir / "source.wav", testkit::wav_image(source));
  write_bytes(opus, testkit::encode_pen_opus(source));
  auto decoded = decode_opus_file(opus, wav, 10'000);
  ASSERT_TRUE(decoded) << decoded.error().message;
  // 500 frames over 10 s are 20 ms each; 160,000 samples of two bytes make 320,000 bytes, and the
  // WAV header adds 44.
  EXPECT_EQ(decoded->decoded_frames, 500u);
  EXPECT_EQ(decoded->pcm_bytes, 320'000u);
  EXPECT_EQ(decoded->duration_ms, 10'000u);
  EXPECT_EQ(decoded->wav_bytes, 320'044u);
  const auto image = read_bytes(wav);
  ASSERT_EQ(image.size(), 320'044u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
  // The RIFF size field is little-endian and leaves out its own first 8 bytes: 320,044 - 8 =
  // 320,036.
  EXPECT_EQ(image[4] | image[5] << 8 | image[6] << 16 | image[7] << 24, 320'036);
  EXPECT_EQ(image[24] | image[25] << 8, 16'000);
  EXPECT_FALSE(std::filesystem::exists(dir / "file/audio.wav.tmp"));
  const double snr = snr_db(testkit::wav_samples(read_bytes(dir / "source.wav")), testkit::wav_samples(image));
  EXPECT_GT(snr, kSnrFloorDb);
  RecordProperty("snr_db", std::to_string(snr));
}

TEST_F(OpusToWav, GarbageAndTruncatedRecordsAreSkipped) {
  const auto source = testkit::pen_test_signal(3.0);
  auto records = testkit::encode_pen_opus(source);
  std::vector<std::uint8_t> file{0x00, 0x13, 0x37, 0x05, 0x00, 0x01};  // garbage first
  file.insert(file.end(), records.begin(), records.end());
  file.insert(file.end(), {200, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3});  // a record cut short
  write_bytes(opus, file);
  auto decoded = decode_opus_file(opus, wav, std::nullopt);
  ASSERT_TRUE(decoded) << decoded.error().message;
  // 3 s at 20 ms a frame is 150, so the junk at either end neither adds a frame nor costs one.
  EXPECT_EQ(decoded->decoded_frames, 150u);
  EXPECT_EQ(decoded->duration_ms, 3'000u);
}

TEST_F(OpusToWav, RefusedResultsLeaveNoFile) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> listed;
    std::string message;
  };
  const auto speech = testkit::encode_pen_opus(testkit::pen_test_signal(10.0));
  // One second of zeros, properly encoded, so it passes the check for decodable frames and is
  // refused for its content.
  const auto silence = testkit::encode_pen_opus(std::vector<std::int16_t>(16'000, 0));
  for (const auto& c : std::vector<Case>{
           {std::vector<std::uint8_t>(4'096, 0), std::nullopt, "recorder file contained no decodable Opus frames"},
           {silence, std::nullopt, "recorder file decoded to silence only"},
           {speech, 12'001, "decoded WAV duration 10000 ms differs from listed 12001 ms"}}) {
    write_bytes(opus, c.bytes);
    auto decoded = decode_opus_file(opus, wav, c.listed);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), sync_error(C::OpusDecodeFailed, c.message));
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_FALSE(std::filesystem::exists(dir / "file/audio.wav.tmp"));
  }
  write_bytes(opus, speech);
  // A gap of exactly 2,000 ms passes, while the 2,001 ms of the last case above does not. These
  // successful runs come after the loop because they leave audio.wav behind, which would upset its
  // checks for a missing file.
  EXPECT_TRUE(decode_opus_file(opus, wav, 12'000));  // within 2 s
  EXPECT_TRUE(decode_opus_file(opus, wav, 0));        // no listed duration: no check
  EXPECT_EQ(decode_opus_file(dir / "missing.opus", wav, std::nullopt).error().code, C::LocalStorageFailed);
}

}  // namespace
}  // namespace minutes::recorder_sync
