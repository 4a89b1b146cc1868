#include "minutes/archive/recording_assembly.hpp"

#include <algorithm>
#include <cmath>

#include "minutes/archive/recording_archive.hpp"
#include "minutes/recording_pen/mixer.hpp"
#include "minutes/ledger/archive_files.hpp"
#include "base/fs/fs.hpp"
#include "base/json/codec.hpp"
#include "base/log/log.hpp"

// The part of "audio-manifest.json" the assembly reads: its "sourceGains", an object of the three
// gains or an array of them (microphone, recording pen, system audio). Read as a record, so that
// a gain given twice, missing or not a number gives none of them.
namespace minutes::archive {
struct ManifestGains {
  AudioSourceGains source_gains;
};
}  // namespace minutes::archive

namespace base::json {

template <>
struct Codec<minutes::archive::AudioSourceGains> : Record<minutes::archive::AudioSourceGains> {
  using R = minutes::archive::AudioSourceGains;
  static constexpr std::string_view name = "AudioSourceGains";
  static constexpr auto fields = Fields{
      field("microphone", &R::microphone),
      field("recordingPen", &R::recording_pen),
      field("systemAudio", &R::system_audio),
  };
};

template <>
struct Codec<minutes::archive::ManifestGains> : Record<minutes::archive::ManifestGains> {
  using R = minutes::archive::ManifestGains;
  static constexpr std::string_view name = "ManifestGains";
  static constexpr auto fields = Fields{field("sourceGains", &R::source_gains)};
};

}  // namespace base::json

namespace minutes::archive {
namespace {

namespace fs = std::filesystem;

constexpr double kKnee = 26213.6;         // 0.8 of full scale
constexpr double kKneeWidth = 6553.4;     // 0.2 of full scale

bool usable_leading_gain(double gain) {
  return std::isfinite(gain) && gain >= 0.0;
}

using Track = std::optional<std::vector<std::int16_t>>;

}  // namespace

std::int16_t soft_limit(double value) { return recording_pen::mixer::soft_limit_at(value, kKnee, kKneeWidth); }

std::vector<std::int16_t> PcmLevelNormalizer::process(std::span<const std::int16_t> chunk) {
  if (chunk.empty()) return {};
  std::vector<double> filtered(chunk.size());
  double squares = 0.0;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    double x = chunk[i];
    if (high_pass_) {
      const double y = 0.965 * (previous_output_ + x - previous_input_);
      previous_input_ = x;
      previous_output_ = y;
      x = std::trunc(std::clamp(y, -32768.0, 32767.0));
    }
    filtered[i] = x;
    squares += x * x;
  }
  const double rms = std::sqrt(squares / static_cast<double>(chunk.size()));
  if (rms < 8.0) return {chunk.begin(), chunk.end()};
  const double desired = std::clamp(target_rms_ / rms, 1.0 / max_gain_, max_gain_);
  gain_ = 0.5 * desired + 0.5 * gain_;
  std::vector<std::int16_t> out(chunk.size());
  for (std::size_t i = 0; i < chunk.size(); ++i) out[i] = soft_limit(filtered[i] * gain_);
  return out;
}

AudioSourceGains read_source_gains(const fs::path& folder) {
  auto text = base::fs::read_file(folder / coordinator::kAudioManifest);
  if (!text) return {};
  auto manifest = base::json::read<ManifestGains>(*text);
  if (!manifest) return {};
  return manifest->source_gains;
}

// One track of the recording. A part file cut inside a sample (a write the process did not
// finish) keeps every whole sample: the half sample at its end is dropped and logged, not taken
// for a reason to lose the recording.
static std::expected<std::optional<std::vector<std::int16_t>>, std::string> read_track(const fs::path& path) {
  auto track = read_pcm16_track(path);
  if (track) return track;
  auto bytes = base::fs::read_file(path);
  if (!bytes || bytes->size() % 2 == 0) return track;
  base::log::warn("minutes::archive", "Minutes track has a truncated PCM16 sample; the half sample is dropped",
                  {{"path", path.string()}, {"bytes", static_cast<std::uint64_t>(bytes->size())}});
  std::vector<std::int16_t> samples(bytes->size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>((*bytes)[2 * i]);
    const auto hi = static_cast<std::uint8_t>((*bytes)[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
  }
  return std::optional<std::vector<std::int16_t>>(std::move(samples));
}

}  // namespace minutes::archive

namespace minutes::coordinator {

using archive::AudioSourceGains;
using archive::PcmLevelNormalizer;
namespace fs = std::filesystem;

std::expected<std::vector<std::int16_t>, std::string> assemble_recording(
    const ArchiveRecording& recording, const archive::OfflineEchoCanceller& echo_canceller) {
  const fs::path& folder = recording.folder;
  AudioSourceGains gains = archive::read_source_gains(folder);

  auto pen = archive::read_track(folder / coordinator::kRecordingPenPart);
  if (!pen) return std::unexpected(pen.error());
  if (*pen) **pen = PcmLevelNormalizer::recording_pen().process(**pen);
  auto mic_track = archive::read_track(folder / coordinator::kMicrophonePart);
  if (!mic_track) return std::unexpected(mic_track.error());
  auto system_track = archive::read_track(folder / coordinator::kSystemAudioPart);
  if (!system_track) return std::unexpected(system_track.error());
  std::vector<std::int16_t> mic = mic_track->value_or(std::vector<std::int16_t>{});
  std::vector<std::int16_t> system = system_track->value_or(std::vector<std::int16_t>{});

  if (!mic.empty() && echo_canceller) {
    if (auto cleaned = echo_canceller(system, mic)) {
      // As long as the capture: the canceller's whole frames, then the samples it did not take.
      if (cleaned->size() > mic.size()) cleaned->resize(mic.size());
      cleaned->insert(cleaned->end(), mic.begin() + static_cast<std::ptrdiff_t>(cleaned->size()),
                      mic.end());
      mic = std::move(*cleaned);
    }
  }
  mic = PcmLevelNormalizer::microphone().process(mic);
  system = PcmLevelNormalizer::system_audio().process(system);

  const bool pen_leads = mic.empty() && *pen && !(*pen)->empty();
  if (mic.empty() && system.empty() && !pen_leads) {
    return std::unexpected("Minutes recording produced no audio");
  }
  const std::vector<std::int16_t>& leading = pen_leads ? **pen : mic;
  double leading_gain = pen_leads ? gains.recording_pen : gains.microphone;
  if (!archive::usable_leading_gain(leading_gain)) {
    // A manifest whose leading gain cannot be mixed gives none of its gains.
    gains = AudioSourceGains{};
    leading_gain = pen_leads ? gains.recording_pen : gains.microphone;
  }
  return recording_pen::mixer::mix_with_gains(leading, {system, gains.system_audio}, leading_gain);
}

}  // namespace minutes::coordinator
