#include "minutes/realtime/mixer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

namespace minutes::realtime {
namespace {

// The most read from one part file in one poll: two seconds of audio. A session started late
// catches up over several polls instead of reading a long file at once.
constexpr std::uint64_t kMaxReadPerPoll = 64000;
constexpr std::uint64_t kMaxQueuedSecondary = 32000;
constexpr double kQuietRms = 8.0;
constexpr double kHighPass = 0.965;
constexpr double kLimitKnee = 26213.6;   // 0.8 of full scale
constexpr double kLimitRange = 6553.4;   // 0.2 of full scale
constexpr double kAttack = 0.9937694906233947;
constexpr double kRelease = 0.999750031247396;
constexpr double kCompressorThreshold = 4125.120896825948;  // -18 dBFS
constexpr double kMixOutputGain = 1.5;
constexpr double kSystemUnderVoice = 0.7;
constexpr std::uint64_t kMicrophoneStallPolls = 12;
constexpr std::uint64_t kPenPausePolls = 49;

void bump(std::uint64_t& counter, std::uint64_t by = 1) {
  counter = counter > std::numeric_limits<std::uint64_t>::max() - by ? std::numeric_limits<std::uint64_t>::max()
                                                                      : counter + by;
}

std::vector<std::int16_t> samples_of(std::string_view pcm) { return audio::pcm_samples(pcm); }
std::string bytes_of(std::span<const std::int16_t> samples) { return audio::pcm_bytes(samples); }

}  // namespace

std::string_view mix_primary_name(MixPrimary primary) {
  switch (primary) {
    case MixPrimary::RecordingPen: return "recording_pen";
    case MixPrimary::Microphone: return "microphone";
    case MixPrimary::SystemAudio: return "system_audio";
  }
  return "microphone";
}

std::int16_t soft_limit(double v) {
  double a = std::fabs(v);
  if (a > kLimitKnee) a = std::min(kLimitKnee + kLimitRange * std::tanh((a - kLimitKnee) / kLimitRange), 32767.0);
  const double limited = std::round(std::copysign(a, v));
  return static_cast<std::int16_t>(std::clamp(limited, -32768.0, 32767.0));
}

PcmLevelNormalizer::PcmLevelNormalizer(double target_rms, double max_gain, bool high_pass)
    : target_rms_(target_rms), max_gain_(std::max(1.0, max_gain)), high_pass_(high_pass) {}

std::vector<std::int16_t> PcmLevelNormalizer::process(std::span<const std::int16_t> samples) {
  if (samples.empty()) return {};
  std::vector<double> filtered(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i];
    if (high_pass_) {
      const double y = kHighPass * (previous_output_ + x - previous_input_);
      previous_input_ = x;
      previous_output_ = y;
      filtered[i] = std::trunc(std::clamp(y, -32768.0, 32767.0));
    } else {
      filtered[i] = x;
    }
  }
  double sum = 0.0;
  for (double v : filtered) sum += v * v;
  const double rms = std::sqrt(sum / static_cast<double>(filtered.size()));
  if (rms < kQuietRms) return std::vector<std::int16_t>(samples.begin(), samples.end());
  const double desired = std::clamp(target_rms_ / rms, 1.0 / max_gain_, max_gain_);
  gain_ = 0.5 * desired + 0.5 * gain_;
  std::vector<std::int16_t> out(filtered.size());
  for (std::size_t i = 0; i < filtered.size(); ++i) out[i] = soft_limit(filtered[i] * gain_);
  return out;
}

std::string PcmLevelNormalizer::process_bytes(std::string_view pcm) {
  if (pcm.size() < 2) return {};
  return bytes_of(process(samples_of(pcm)));
}

std::expected<std::string, std::string> PcmPartCursor::read_new() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  // A source that has not started yet has produced nothing.
  if (ec) return std::string();
  if (size <= offset_) return std::string();
  std::uint64_t want = std::min<std::uint64_t>(size - offset_, kMaxReadPerPoll);
  want -= want % 2;
  if (want == 0) return std::string();
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::unexpected(std::string("open ") + path_.filename().string() + ": " + std::strerror(errno));
  in.seekg(static_cast<std::streamoff>(offset_));
  if (!in) return std::unexpected(std::string("seek ") + path_.filename().string());
  std::string out(want, '\0');
  in.read(out.data(), static_cast<std::streamsize>(want));
  if (in.bad()) return std::unexpected(std::string("read ") + path_.filename().string());
  const auto got = static_cast<std::size_t>(in.gcount());
  out.resize(got - got % 2);
  offset_ += out.size();
  return out;
}

std::expected<std::string, std::string> RealtimePcmSource::Feed::read() {
  if (sink) return sink->take();
  return cursor.read_new();
}

RealtimePcmSource::RealtimePcmSource(const std::filesystem::path& archive_dir, bool pen_enabled,
                                     std::shared_ptr<PcmFrameTap> tap, std::uint64_t start_bytes)
    // The pen's live capture writes only its part file: the pen is always read from there.
    : pen_{PcmPartCursor(archive_dir / "recording-pen.part.pcm", start_bytes), nullptr},
      microphone_{PcmPartCursor(archive_dir / "microphone.part.pcm", start_bytes),
                  tap ? tap->attach(FrameSource::Microphone) : nullptr},
      system_audio_{PcmPartCursor(archive_dir / "system-audio.part.pcm", start_bytes),
                    tap ? tap->attach(FrameSource::SystemAudio) : nullptr},
      pen_enabled_(pen_enabled) {}

std::unique_ptr<RealtimePcmSource> RealtimePcmSource::start_with_echo_cancellation(
    const std::filesystem::path& archive_dir, bool pen_enabled, bool echo_requested,
    std::shared_ptr<PcmFrameTap> tap, std::uint64_t start_bytes) {
  auto source = std::make_unique<RealtimePcmSource>(archive_dir, pen_enabled, std::move(tap), start_bytes);
  if (echo_requested) {
    if (audio::echo_cancellation_enabled()) source->echo_ = audio::StreamingEchoCanceller::start();
    source->echo_bypassed_ = source->echo_ == nullptr;
  }
  return source;
}

void RealtimePcmSource::set_system_audio_enabled(bool enabled) {
  if (enabled == system_audio_enabled_) return;
  system_audio_enabled_ = enabled;
  mix_ = MixState{};
}

audio::EchoCancelStats RealtimePcmSource::echo_stats() const {
  return echo_ ? echo_->stats() : audio::EchoCancelStats{};
}

std::expected<std::vector<SourceFrame>, std::string> RealtimePcmSource::poll_frames() {
  bump(counters_.poll_count);
  auto system_raw = system_audio_.read();
  if (!system_raw) return std::unexpected(system_raw.error());
  std::string system_chunk = system_audio_enabled_ ? system_audio_level_.process_bytes(*system_raw) : std::string();

  auto microphone_raw = microphone_.read();
  if (!microphone_raw) return std::unexpected(microphone_raw.error());
  std::string microphone_in;
  if (!echo_) {
    microphone_in = std::move(*microphone_raw);
  } else if (!microphone_raw->empty() || !system_raw->empty()) {
    // The system audio is the loudspeakers' sound: the reference the canceller removes.
    if (echo_->offer(*microphone_raw, *system_raw)) {
      auto cleaned = echo_->receive();
      microphone_in = cleaned ? std::move(*cleaned) : std::move(*microphone_raw);
    } else {
      microphone_in = std::move(*microphone_raw);
    }
  }
  std::string microphone_chunk = microphone_level_.process_bytes(microphone_in);

  auto pen_raw = pen_.read();
  if (!pen_raw) return std::unexpected(pen_raw.error());
  std::string pen_chunk = recording_pen_level_.process_bytes(*pen_raw);

  std::vector<SourceFrame> frames;
  auto add = [&](std::string chunk, std::uint64_t& counter, FrameSource source) {
    bump(counter, chunk.size());
    if (chunk.empty()) return;
    const std::uint64_t end = counter;
    const std::uint64_t start = end > chunk.size() ? end - chunk.size() : 0;
    frames.push_back(SourceFrame{std::move(chunk), start, end, source});
  };
  add(std::move(microphone_chunk), counters_.microphone_bytes, FrameSource::Microphone);
  add(std::move(system_chunk), counters_.system_audio_bytes, FrameSource::SystemAudio);
  add(std::move(pen_chunk), counters_.recording_pen_bytes, FrameSource::RecordingPen);
  return frames;
}

void RealtimePcmSource::queue_secondary(std::vector<std::int16_t> chunk, double gain) {
  if (chunk.empty()) return;
  mix_.queued_samples += chunk.size();
  mix_.secondary_chunks.push_back(std::move(chunk));
  mix_.secondary_gains.push_back(gain);
  // Only the newest two seconds wait for the leading source.
  while (mix_.queued_samples > kMaxQueuedSecondary) {
    const std::uint64_t excess = mix_.queued_samples - kMaxQueuedSecondary;
    const std::uint64_t left_in_front = mix_.secondary_chunks.front().size() - mix_.front_offset;
    if (excess >= left_in_front) {
      mix_.queued_samples -= left_in_front;
      mix_.secondary_chunks.pop_front();
      mix_.secondary_gains.pop_front();
      mix_.front_offset = 0;
    } else {
      mix_.front_offset += excess;
      mix_.queued_samples -= excess;
    }
  }
}

std::string RealtimePcmSource::mix(std::span<const std::int16_t> primary) {
  std::vector<std::int16_t> out(primary.size());
  for (std::size_t i = 0; i < primary.size(); ++i) {
    double s = 0.0;
    double g = 0.0;
    if (!mix_.secondary_chunks.empty()) {
      const auto& front = mix_.secondary_chunks.front();
      s = front[mix_.front_offset];
      g = mix_.secondary_gains.front();
      ++mix_.front_offset;
      --mix_.queued_samples;
      if (mix_.front_offset >= front.size()) {
        mix_.secondary_chunks.pop_front();
        mix_.secondary_gains.pop_front();
        mix_.front_offset = 0;
      }
    }
    double x = 2.0 * (static_cast<double>(primary[i]) + s * g);
    const double level = std::fabs(x);
    const double c = level > mix_.envelope ? kAttack : kRelease;
    mix_.envelope = (1.0 - c) * level + c * mix_.envelope;
    if (mix_.envelope > kCompressorThreshold) {
      x = x * std::cbrt(mix_.envelope / kCompressorThreshold) * kCompressorThreshold / mix_.envelope;
    }
    out[i] = soft_limit(x * kMixOutputGain);
  }
  return bytes_of(out);
}

std::expected<std::string, std::string> RealtimePcmSource::poll() {
  auto frames = poll_frames();
  if (!frames) return std::unexpected(frames.error());
  std::string microphone, system, pen;
  for (SourceFrame& f : *frames) {
    switch (f.source) {
      case FrameSource::Microphone: microphone = std::move(f.pcm); break;
      case FrameSource::SystemAudio: system = std::move(f.pcm); break;
      case FrameSource::RecordingPen: pen = std::move(f.pcm); break;
    }
  }

  MixPrimary next = MixPrimary::Microphone;
  const auto system_or_microphone = [&] {
    return !system.empty() && counters_.microphone_stall_polls >= kMicrophoneStallPolls ? MixPrimary::SystemAudio
                                                                                         : MixPrimary::Microphone;
  };
  if (!pen.empty()) {
    counters_.recording_pen_stall_polls = 0;
    if (!microphone.empty()) {
      counters_.microphone_stall_polls = 0;
      next = MixPrimary::Microphone;
    } else {
      bump(counters_.microphone_stall_polls);
      next = pen_enabled_ ? MixPrimary::RecordingPen : system_or_microphone();
    }
  } else {
    bump(counters_.recording_pen_stall_polls);
    if (!microphone.empty()) {
      counters_.microphone_stall_polls = 0;
      next = MixPrimary::Microphone;
    } else {
      bump(counters_.microphone_stall_polls);
      // A pen that pauses keeps the lead for a while: its audio resumes where it stopped.
      if (counters_.recording_pen_stall_polls <= kPenPausePolls && pen_enabled_ &&
          primary_ == MixPrimary::RecordingPen) {
        next = MixPrimary::RecordingPen;
      } else {
        next = system_or_microphone();
      }
    }
  }
  if (next != primary_) {
    mix_ = MixState{};
    primary_ = next;
  }

  std::string* lead = &microphone;
  switch (primary_) {
    case MixPrimary::RecordingPen:
      lead = &pen;
      queue_secondary(samples_of(microphone), 1.0);
      queue_secondary(samples_of(system), kSystemUnderVoice);
      break;
    case MixPrimary::Microphone:
      lead = &microphone;
      queue_secondary(samples_of(system), kSystemUnderVoice);
      break;
    case MixPrimary::SystemAudio:
      lead = &system;
      queue_secondary(samples_of(pen), 1.0);
      queue_secondary(samples_of(microphone), 1.0);
      break;
  }
  if (lead->empty()) return std::string();
  return mix(samples_of(*lead));
}

std::expected<std::string, std::string> poll_source_pcm(RealtimePcmSource& reader, TranscriptSource source) {
  if (source == TranscriptSource::Mixed) return reader.poll();
  FrameSource wanted = FrameSource::Microphone;
  if (source == TranscriptSource::SystemAudio) wanted = FrameSource::SystemAudio;
  if (source == TranscriptSource::RecordingPen) wanted = FrameSource::RecordingPen;
  auto frames = reader.poll_frames();
  if (!frames) return std::unexpected(frames.error());
  for (SourceFrame& f : *frames) {
    if (f.source == wanted) return std::move(f.pcm);
  }
  return std::string();
}

bool mixed_source_fallback_enabled() {
  return audio::audio_switch_enabled("TAMSI_MINUTES_REALTIME_MIXED_SOURCE_FALLBACK");
}

}  // namespace minutes::realtime
