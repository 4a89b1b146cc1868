/*
 * Reads 16-bit PCM from growing part files, mixes it, buffers chunks and holds back silence. A
 * poll takes what was appended to a file since its stored offset, then either adds the enabled
 * sources onto a leading one or returns a single source unmixed. What the other sources have
 * beyond the leading one's length waits for the next mixed poll. Both ways of polling advance the
 * same offsets, so audio taken by one is not seen by the other.
 */
#include "app/minutes/realtime/pcm.hpp"

#include "app/minutes/diagnostic/audio_diagnostic_log.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>

namespace app::minutes::realtime {
namespace {

// The most read from one part file in one poll: two seconds of audio.
constexpr std::size_t kMaxReadPerPoll = 64000;
// What one source may read ahead of the primary one before its oldest bytes go.
constexpr std::size_t kMaxMixLead = 32000;

// Little-endian and signed: the bytes 34 12 give 0x1234, FF FF gives -1. The caller must keep 2 *
// i + 1 inside pcm.
std::int16_t sample_at(std::string_view pcm, std::size_t i) {
  const auto lo = static_cast<unsigned char>(pcm[2 * i]);
  const auto hi = static_cast<unsigned char>(pcm[2 * i + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

}  // namespace

std::string_view source_name(TranscriptSource source) {
  switch (source) {
    case TranscriptSource::Mixed: return "mixed";
    case TranscriptSource::Microphone: return "microphone";
    case TranscriptSource::SystemAudio: return "system_audio";
    case TranscriptSource::RecordingPen: return "recording_pen";
  }
  return "mixed";
}

std::uint64_t vad_threshold(TranscriptSource source) {
  switch (source) {
    case TranscriptSource::Mixed: return 0;
    case TranscriptSource::Microphone: return 64;
    case TranscriptSource::SystemAudio: return 80;
    case TranscriptSource::RecordingPen: return 96;
  }
  return 0;
}

// An RMS is never below 0, so Mixed gets 1 here, which a chunk of pure zeros does fall below.
std::uint64_t speech_threshold(TranscriptSource source) {
  return source == TranscriptSource::Mixed ? 1 : vad_threshold(source);
}

double pcm_rms(std::string_view pcm) {
  return diagnostic::pcm_rms(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
}

// Stays within limit_ by discarding the oldest audio. An oversized chunk is cut to its last limit_
// bytes; otherwise whole chunks go. With a limit of 100 and chunks of 60 and 30, pushing 40 makes
// 130, drops the 60 and leaves 70.
void PcmBuffer::push(std::string chunk) {
  if (chunk.size() > limit_) {
    dropped_ += buffered_ + (chunk.size() - limit_);
    chunks_.clear();
    chunk.erase(0, chunk.size() - limit_);
    buffered_ = chunk.size();
    chunks_.push_back(std::move(chunk));
    return;
  }
  buffered_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  while (buffered_ > limit_ && !chunks_.empty()) {
    buffered_ -= chunks_.front().size();
    dropped_ += chunks_.front().size();
    chunks_.pop_front();
  }
}

std::optional<std::string> PcmBuffer::pop_front() {
  if (chunks_.empty()) return std::nullopt;
  std::string chunk = std::move(chunks_.front());
  chunks_.pop_front();
  buffered_ -= chunk.size();
  return chunk;
}

// The limit is not applied here, so the buffer may exceed it until the next push.
void PcmBuffer::push_front(std::string rest) {
  buffered_ += rest.size();
  chunks_.push_front(std::move(rest));
}

// Returns the audio to pass on, or nullopt while silence is held back. After speech ends, up to
// kVadTail bytes of quiet still go out; later silence collects in prebuffer_, which is put in
// front of the next speech so that its soft beginning is not cut off.
std::optional<std::string> SourceVad::push(std::string_view pcm) {
  const bool quiet = pcm.empty() || pcm_rms(pcm) < static_cast<double>(threshold_);
  if (quiet) {
    if (streaming_) {
      streaming_ = false;
      // The quiet chunk returned here counts towards the tail, so only the rest is still owed.
      tail_ = pcm.size() > kVadTail ? 0 : kVadTail - pcm.size();
      prebuffer_.assign(pcm.substr(pcm.size() > kVadPrebufferLimit ? pcm.size() - kVadPrebufferLimit : 0));
      return std::string(pcm);
    }
    if (tail_ > 0) {
      const std::size_t n = std::min(pcm.size(), tail_);
      tail_ -= n;
      return std::string(pcm.substr(0, n));
    }
    prebuffer_.append(pcm);
    if (prebuffer_.size() > kVadPrebufferLimit) prebuffer_.erase(0, prebuffer_.size() - kVadPrebufferLimit);
    return std::nullopt;
  }
  if (streaming_) return std::string(pcm);
  // Speech is back before the tail ran out. The quiet audio has already gone out, so the prebuffer
  // is emptied and not sent again.
  if (tail_ > 0) {
    tail_ = 0;
    prebuffer_.clear();
    streaming_ = true;
    return std::string(pcm);
  }
  streaming_ = true;
  std::string out = std::move(prebuffer_);
  prebuffer_.clear();
  out.append(pcm);
  return out;
}

RealtimePcmSource::RealtimePcmSource(std::filesystem::path archive_dir, bool pen_enabled)
    : microphone_{archive_dir / "microphone.part.pcm", 0, {}},
      system_audio_{archive_dir / "system-audio.part.pcm", 0, {}},
      recording_pen_{archive_dir / "recording-pen.part.pcm", 0, {}},
      pen_enabled_(pen_enabled) {}

// A real change discards the audio waiting to be mixed; setting the same value again keeps it. The
// file offsets stay where they are.
void RealtimePcmSource::set_system_audio_enabled(bool enabled) {
  if (enabled == system_audio_enabled_) return;
  system_audio_enabled_ = enabled;
  microphone_.pending.clear();
  system_audio_.pending.clear();
  recording_pen_.pending.clear();
}

RealtimePcmSource::Part& RealtimePcmSource::part(TranscriptSource source) {
  switch (source) {
    case TranscriptSource::SystemAudio: return system_audio_;
    case TranscriptSource::RecordingPen: return recording_pen_;
    default: return microphone_;
  }
}

// Returns whole samples only. With offset 0 and a file of 1001 bytes, 1000 are returned and the
// odd one waits for a later call. A file no longer than the offset gives an empty string, not an
// error.
std::expected<std::string, std::string> RealtimePcmSource::read_new(Part& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p.path, ec);
  // A source that has not started yet has produced nothing.
  if (ec == std::errc::no_such_file_or_directory) return std::string();
  if (ec) return std::unexpected(ec.message());
  if (size <= p.offset) return std::string();
  std::uint64_t want = std::min<std::uint64_t>(size - p.offset, kMaxReadPerPoll);
  want -= want % 2;
  if (want == 0) return std::string();
  std::ifstream in(p.path, std::ios::binary);
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  in.seekg(static_cast<std::streamoff>(p.offset));
  std::string out(want, '\0');
  in.read(out.data(), static_cast<std::streamsize>(want));
  out.resize(static_cast<std::size_t>(in.gcount()) - static_cast<std::size_t>(in.gcount()) % 2);
  if (in.bad()) return std::unexpected(std::string("read failed"));
  // Moves only after a successful read and only by the bytes returned, so a failed or short read
  // skips nothing.
  p.offset += out.size();
  if (&p == &microphone_) counters_.microphone_bytes += out.size();
  if (&p == &system_audio_) counters_.system_audio_bytes += out.size();
  if (&p == &recording_pen_) counters_.recording_pen_bytes += out.size();
  return out;
}

// Picks the source that sets the length of the mix. System audio leads only while it is enabled,
// so the choice is always one of the parts that poll() has read.
std::string_view RealtimePcmSource::primary() const {
  std::error_code ec;
  if (pen_enabled_ && std::filesystem::exists(recording_pen_.path, ec)) return "recording_pen";
  if (std::filesystem::exists(microphone_.path, ec) || !system_audio_enabled_) return "microphone";
  return "system_audio";
}

std::expected<std::string, std::string> RealtimePcmSource::poll() {
  ++counters_.poll_count;
  std::vector<Part*> parts{&microphone_};
  if (system_audio_enabled_) parts.push_back(&system_audio_);
  if (pen_enabled_) parts.push_back(&recording_pen_);
  for (Part* p : parts) {
    auto fresh = read_new(*p);
    // Parts read before the failure keep their bytes in pending for the next poll.
    if (!fresh) return std::unexpected(fresh.error());
    if (fresh->empty()) {
      if (p == &microphone_) ++counters_.microphone_stall_polls;
      if (p == &recording_pen_) ++counters_.recording_pen_stall_polls;
    }
    p->pending += *fresh;
  }
  const std::string_view lead = primary();
  Part& first = lead == "recording_pen" ? recording_pen_ : lead == "microphone" ? microphone_ : system_audio_;
  std::string mix = std::move(first.pending);
  first.pending.clear();
  for (Part* p : parts) {
    if (p == &first) continue;
    // If the leading source delivered nothing, n is 0 and the others just wait.
    const std::size_t n = std::min(p->pending.size(), mix.size()) / 2;
    for (std::size_t i = 0; i < n; ++i) {
      const int sum = static_cast<int>(sample_at(mix, i)) + static_cast<int>(sample_at(p->pending, i));
      // 30000 + 10000 = 40000 is stored as 32767 and does not wrap round to a negative sample.
      const auto clamped = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(sum, -32768, 32767)));
      mix[2 * i] = static_cast<char>(clamped & 0xff);
      mix[2 * i + 1] = static_cast<char>(clamped >> 8);
    }
    p->pending.erase(0, 2 * n);
    // Both sizes are even, so the cut falls between two samples.
    if (p->pending.size() > kMaxMixLead) p->pending.erase(0, p->pending.size() - kMaxMixLead);
  }
  return mix;
}

std::expected<std::string, std::string> RealtimePcmSource::poll_source(TranscriptSource source) {
  ++counters_.poll_count;
  Part& p = part(source);
  auto fresh = read_new(p);
  if (fresh && fresh->empty()) {
    if (&p == &microphone_) ++counters_.microphone_stall_polls;
    if (&p == &recording_pen_) ++counters_.recording_pen_stall_polls;
  }
  return fresh;
}

std::expected<std::string, std::string> poll_source_pcm(RealtimePcmSource& reader,
                                                        TranscriptSource source) {
  if (source == TranscriptSource::Mixed) return reader.poll();
  return reader.poll_source(source);
}

// On when the variable is unset. Only 0, no, off and false turn it off, in any letter case and
// with blanks around them, so " Off " does too.
bool mixed_source_fallback_enabled() {
  const char* raw = std::getenv("TAMSI_MINUTES_REALTIME_MIXED_SOURCE_FALLBACK");
  if (!raw) return true;
  std::string value(raw);
  const auto begin = value.find_first_not_of(" \t\r\n");
  const auto end = value.find_last_not_of(" \t\r\n");
  value = begin == std::string::npos ? "" : value.substr(begin, end - begin + 1);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !(value == "0" || value == "no" || value == "off" || value == "false");
}

}  // namespace app::minutes::realtime
