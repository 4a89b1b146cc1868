/*
 * Turns the growing PCM files of a recording into audio for transcription. PcmPartCursor reads the
 * new bytes of each file, the microphone may pass an echo canceller, and PcmLevelNormalizer evens
 * out loudness. poll_frames returns the sources separately; poll builds on it, picks a leading
 * source, queues the others and mixes them under it. Both advance the same file cursors, so audio
 * taken through one is not seen again by the other. Gains, filter state, stall counts and the mix
 * queue carry over between polls.
 */
#include "minutes/realtime/mixer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace minutes::realtime {
namespace {

// Counted in samples, not bytes.
constexpr std::uint64_t kMaxQueuedSecondary = 32000;
// Chunks with a lower RMS are passed on without gain, so that near silence is not amplified.
constexpr double kQuietRms = 8.0;
// The closer to 1, the lower the frequencies that still pass.
constexpr double kHighPass = 0.965;
constexpr double kLimitKnee = 26213.6;   // 0.8 of full scale
constexpr double kLimitRange = 6553.4;   // 0.2 of full scale
// Share of the old envelope kept per sample while the level rises, so about 0.6 percent of the gap
// closes each time.
constexpr double kAttack = 0.9937694906233947;
// The same share while the level falls; being closer to 1, it lets go far more slowly than the
// attack.
constexpr double kRelease = 0.999750031247396;
constexpr double kCompressorThreshold = 4125.120896825948;  // -18 dBFS
constexpr double kMixOutputGain = 1.5;
constexpr double kSystemUnderVoice = 0.7;
constexpr std::uint64_t kMicrophoneStallPolls = 12;
constexpr std::uint64_t kPenPausePolls = 49;

void bump(std::uint64_t& counter, std::uint64_t by = 1) {
  // Compares with max minus the step because the sum itself could wrap.
  counter = counter > std::numeric_limits<std::uint64_t>::max() - by ? std::numeric_limits<std::uint64_t>::max()
                                                                      : counter + by;
}

std::vector<std::int16_t> samples_of(std::string_view pcm) { return echo_canceller::pcm_samples(pcm); }
std::string bytes_of(std::span<const std::int16_t> samples) { return echo_canceller::pcm_bytes(samples); }

}  // namespace

std::string_view mix_primary_name(MixPrimary primary) {
  switch (primary) {
    case MixPrimary::RecordingPen: return "recording_pen";
    case MixPrimary::Microphone: return "microphone";
    case MixPrimary::SystemAudio: return "system_audio";
  }
  return "microphone";
}

// Leaves levels up to the knee unchanged and bends higher ones towards full scale. An input of
// 32767 is one range above the knee, so it becomes 26213.6 + 6553.4 * tanh(1), about 31205.
std::int16_t soft_limit(double v) {
  double a = std::fabs(v);
  if (a > kLimitKnee) a = std::min(kLimitKnee + kLimitRange * std::tanh((a - kLimitKnee) / kLimitRange), 32767.0);
  // The curve works on the absolute value; the sign returns here, so both half-waves are treated
  // alike.
  const double limited = std::round(std::copysign(a, v));
  return static_cast<std::int16_t>(std::clamp(limited, -32768.0, 32767.0));
}

// A maximum gain of at least 1 keeps the lower bound 1 / max_gain_ from exceeding the upper one in
// the clamp in process.
PcmLevelNormalizer::PcmLevelNormalizer(double target_rms, double max_gain, bool high_pass)
    : target_rms_(target_rms), max_gain_(std::max(1.0, max_gain)), high_pass_(high_pass) {}

std::vector<std::int16_t> PcmLevelNormalizer::process(std::span<const std::int16_t> samples) {
  if (samples.empty()) return {};
  std::vector<double> filtered(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = samples[i];
    if (high_pass_) {
      // The previous input and output are members, so the filter runs on smoothly from one chunk
      // to the next. A constant offset in the input fades out.
      const double y = kHighPass * (previous_output_ + x - previous_input_);
      previous_input_ = x;
      // Stores the value before clamping and truncation, which keeps rounding errors out of the
      // filter's memory.
      previous_output_ = y;
      filtered[i] = std::trunc(std::clamp(y, -32768.0, 32767.0));
    } else {
      filtered[i] = x;
    }
  }
  double sum = 0.0;
  for (double v : filtered) sum += v * v;
  const double rms = std::sqrt(sum / static_cast<double>(filtered.size()));
  // Returns the samples as they came, without the high-pass, and leaves gain_ alone. It also keeps
  // an RMS of zero out of the division below.
  if (rms < kQuietRms) return std::vector<std::int16_t>(samples.begin(), samples.end());
  const double desired = std::clamp(target_rms_ / rms, 1.0 / max_gain_, max_gain_);
  // Moves halfway to the wanted gain per chunk: from 1 with 3 wanted it goes to 2, then 2.5, which
  // avoids jumps in loudness.
  gain_ = 0.5 * desired + 0.5 * gain_;
  std::vector<std::int16_t> out(filtered.size());
  for (std::size_t i = 0; i < filtered.size(); ++i) out[i] = soft_limit(filtered[i] * gain_);
  return out;
}

std::string PcmLevelNormalizer::process_bytes(std::string_view pcm) {
  // Less than one sample gives nothing.
  if (pcm.size() < 2) return {};
  return bytes_of(process(samples_of(pcm)));
}

// Reads what was appended since the last call, up to a bound per poll. An empty string means no
// new whole sample, while an error means the file exists but could not be read.
std::expected<std::string, std::string> PcmPartCursor::read_new() {
  struct stat st {};
  // A source that has not started yet has produced nothing.
  if (::stat(path_.c_str(), &st) != 0) return std::string();
  const std::string name = path_.filename().string();
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open " + name + ": " + std::strerror(errno));
  const auto fail = [&](std::string_view what) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(what) + " " + name + ": " + std::strerror(error));
  };
  // Casting a larger offset to off_t would not keep its value, so it is reported as an overflow.
  if (offset_ > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EOVERFLOW;
    return fail("seek");
  }
  if (::lseek(fd, static_cast<off_t>(offset_), SEEK_SET) < 0) return fail("seek");
  // To the end of the file, within the bound of one poll (a read is made even when the size shows
  // nothing new: the file may have grown since, and a file that cannot be read says so).
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t known = size > offset_ ? size - offset_ : 0;
  // Asks for at least one sample and at most kMaxPartReadPerPoll; a larger backlog is read over
  // several polls.
  std::string out(static_cast<std::size_t>(std::clamp<std::uint64_t>(known, 2, kMaxPartReadPerPoll)), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    // A read interrupted by a signal is tried again, and a short read goes on filling the buffer.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Whole samples only: an odd last byte stays in the file for the next poll.
  out.resize(got - got % 2);
  // Advances only on success and only by what is returned, so after a failed read the next poll
  // starts at the same place.
  offset_ += out.size();
  return out;
}

RealtimePcmSource::RealtimePcmSource(const std::filesystem::path& archive_dir, bool pen_enabled,
                                     std::uint64_t start_bytes)
    : pen_(archive_dir / "recording-pen.part.pcm", start_bytes),
      microphone_(archive_dir / "microphone.part.pcm", start_bytes),
      system_audio_(archive_dir / "system-audio.part.pcm", start_bytes),
      pen_enabled_(pen_enabled) {}

// Creates the reader and, if asked, its canceller. echo_bypassed_ becomes true when cancellation
// was requested but is switched off or did not start.
std::unique_ptr<RealtimePcmSource> RealtimePcmSource::start_with_echo_cancellation(
    const std::filesystem::path& archive_dir, bool pen_enabled, bool echo_requested, std::uint64_t start_bytes) {
  auto source = std::make_unique<RealtimePcmSource>(archive_dir, pen_enabled, start_bytes);
  if (echo_requested) {
    if (mixer::echo_cancellation_enabled()) source->echo_ = echo_canceller::StreamingEchoCanceller::start();
    source->echo_bypassed_ = source->echo_ == nullptr;
  }
  return source;
}

void RealtimePcmSource::set_system_audio_enabled(bool enabled) {
  // Without a change the queued audio and envelope must survive, so nothing is reset.
  if (enabled == system_audio_enabled_) return;
  system_audio_enabled_ = enabled;
  // Drops the waiting secondary audio, which may hold system sound from before the switch.
  mix_ = MixState{};
}

echo_canceller::EchoCancelStats RealtimePcmSource::echo_stats() const {
  return echo_ ? echo_->stats() : echo_canceller::EchoCancelStats{};
}

std::expected<std::vector<SourceFrame>, std::string> RealtimePcmSource::poll_frames() {
  bump(counters_.poll_count);
  auto system_raw = system_audio_.read_new();
  if (!system_raw) return std::unexpected(system_raw.error());
  // The file is read even while system audio is off, so its cursor keeps up and switching it on
  // does not bring back old sound. The raw bytes still serve the canceller below.
  std::string system_chunk = system_audio_enabled_ ? system_audio_level_.process_bytes(*system_raw) : std::string();

  auto microphone_raw = microphone_.read_new();
  if (!microphone_raw) return std::unexpected(microphone_raw.error());
  std::string microphone_in;
  if (!echo_) {
    microphone_in = std::move(*microphone_raw);
  } else if (!microphone_raw->empty() || !system_raw->empty()) {
    // The system audio is the loudspeakers' sound: the reference the canceller removes.
    if (echo_->offer(*microphone_raw, *system_raw)) {
      auto cleaned = echo_->receive();
      // If the canceller accepts the audio but returns nothing, the uncleaned microphone audio is
      // used, so speech is not lost.
      microphone_in = cleaned ? std::move(*cleaned) : std::move(*microphone_raw);
    } else {
      // The canceller refused the chunk, so it passes through uncleaned.
      microphone_in = std::move(*microphone_raw);
    }
  }
  std::string microphone_chunk = microphone_level_.process_bytes(microphone_in);

  auto pen_raw = pen_.read_new();
  if (!pen_raw) return std::unexpected(pen_raw.error());
  std::string pen_chunk = recording_pen_level_.process_bytes(*pen_raw);

  std::vector<SourceFrame> frames;
  auto add = [&](std::string chunk, std::uint64_t& counter, FrameSource source) {
    // The counter moves before the frame is built, so it marks the frame's end: a chunk of 1280
    // bytes that brings it to 6400 covers 5120 to 6400.
    bump(counter, chunk.size());
    if (chunk.empty()) return;
    const std::uint64_t end = counter;
    const std::uint64_t start = end > chunk.size() ? end - chunk.size() : 0;
    frames.push_back(SourceFrame{std::move(chunk), start, end, source});
  };
  // Adds microphone, system audio and pen in this order, leaving out sources without new audio.
  add(std::move(microphone_chunk), counters_.microphone_bytes, FrameSource::Microphone);
  add(std::move(system_chunk), counters_.system_audio_bytes, FrameSource::SystemAudio);
  add(std::move(pen_chunk), counters_.recording_pen_bytes, FrameSource::RecordingPen);
  return frames;
}

// Appends a chunk to the audio waiting to be mixed under the leading source. queued_samples must
// equal the unread samples of all chunks, where front_offset marks those already used in the
// first.
void RealtimePcmSource::queue_secondary(std::vector<std::int16_t> chunk, double gain) {
  if (chunk.empty()) return;
  mix_.queued_samples += chunk.size();
  mix_.secondary_chunks.push_back(std::move(chunk));
  mix_.secondary_gains.push_back(gain);
  // Only the newest two seconds wait for the leading source.
  while (mix_.queued_samples > kMaxQueuedSecondary) {
    const std::uint64_t excess = mix_.queued_samples - kMaxQueuedSecondary;
    // With 33000 queued and 600 unread in the front chunk, that chunk goes first and the next
    // gives up the remaining 400 samples.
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

// Yields one output sample per primary sample, so the leading source alone sets the length and
// pace of the mix.
std::string RealtimePcmSource::mix(std::span<const std::int16_t> primary) {
  std::vector<std::int16_t> out(primary.size());
  for (std::size_t i = 0; i < primary.size(); ++i) {
    double s = 0.0;
    double g = 0.0;
    // With no secondary audio waiting, the primary is mixed with silence.
    if (!mix_.secondary_chunks.empty()) {
      const auto& front = mix_.secondary_chunks.front();
      s = front[mix_.front_offset];
      g = mix_.secondary_gains.front();
      ++mix_.front_offset;
      --mix_.queued_samples;
      // Drops a used-up chunk at once, so front_offset is a valid index whenever the queue is not
      // empty.
      if (mix_.front_offset >= front.size()) {
        mix_.secondary_chunks.pop_front();
        mix_.secondary_gains.pop_front();
        mix_.front_offset = 0;
      }
    }
    double x = 2.0 * (static_cast<double>(primary[i]) + s * g);
    const double level = std::fabs(x);
    // A level above the envelope uses the fast coefficient, so loud onsets are caught quickly and
    // gain recovers slowly.
    const double c = level > mix_.envelope ? kAttack : kRelease;
    // The envelope lives in mix_, so compression continues across polls without a jump.
    mix_.envelope = (1.0 - c) * level + c * mix_.envelope;
    if (mix_.envelope > kCompressorThreshold) {
      // Above the threshold the level grows with the cube root: an envelope 8 times the threshold
      // gives a gain of 2 / 8, which brings a steady level to twice the threshold.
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
    // System audio leads only if it has data now and the microphone has been empty for 12 polls in
    // a row; a shorter gap leaves the lead with the microphone.
    return !system.empty() && counters_.microphone_stall_polls >= kMicrophoneStallPolls ? MixPrimary::SystemAudio
                                                                                         : MixPrimary::Microphone;
  };
  if (!pen.empty()) {
    counters_.recording_pen_stall_polls = 0;
    if (!microphone.empty()) {
      counters_.microphone_stall_polls = 0;
      next = MixPrimary::Microphone;
    } else {
      // Counted before system_or_microphone runs, so the twelfth empty poll already lets system
      // audio take over.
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
        // Holds for up to 49 empty pen polls; with the 50th the choice falls to system audio or
        // the microphone.
        next = MixPrimary::RecordingPen;
      } else {
        next = system_or_microphone();
      }
    }
  }
  if (next != primary_) {
    // The queue may hold audio of the source that now leads, which would otherwise be mixed under
    // itself, late.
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
  // Nothing is emitted without leading audio; what was queued waits for a later poll, within the
  // two-second limit.
  if (lead->empty()) return std::string();
  return mix(samples_of(*lead));
}

// Returns the mix or one source's own audio. All three files are read either way, so the frames of
// the other sources are consumed and dropped here.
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
  // An empty result means the source has no new audio, which is not an error.
  return std::string();
}

bool mixed_source_fallback_enabled() {
  return mixer::audio_switch_enabled("TAMSI_MINUTES_REALTIME_MIXED_SOURCE_FALLBACK");
}

}  // namespace minutes::realtime
