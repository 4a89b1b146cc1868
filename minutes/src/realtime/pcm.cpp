/*
 * Holds the small audio helpers between reading and sending: source names, loudness thresholds, a
 * bounded send queue and a voice gate. SourceVad decides which chunks of a single source pass,
 * comparing their RMS with that source's threshold. PcmBuffer then keeps the audio until it can be
 * sent, dropping the oldest when full.
 */
#include "minutes/realtime/pcm.hpp"

#include "minutes/diagnostic/audio_diagnostic_log.hpp"

#include <algorithm>
#include <span>

namespace minutes::realtime {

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
    // An RMS is not below zero, so with this threshold only an empty chunk counts as quiet.
    case TranscriptSource::Mixed: return 0;
    case TranscriptSource::Microphone: return 64;
    case TranscriptSource::SystemAudio: return 80;
    case TranscriptSource::RecordingPen: return 96;
  }
  return 0;
}

std::uint64_t speech_threshold(TranscriptSource source) {
  // Mixed audio needs 1 here, because with 0 even pure zero samples would count as speech.
  return source == TranscriptSource::Mixed ? 1 : vad_threshold(source);
}

double pcm_rms(std::string_view pcm) {
  return diagnostic::pcm_rms(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size()));
}

void PcmBuffer::push(std::string chunk) {
  if (chunk.size() > limit_) {
    // With a limit of 10, 4 bytes buffered and 12 arriving, 4 + 2 = 6 are dropped and the newest
    // 10 stay.
    dropped_ += buffered_ + (chunk.size() - limit_);
    chunks_.clear();
    chunk.erase(0, chunk.size() - limit_);
    buffered_ = chunk.size();
    chunks_.push_back(std::move(chunk));
    return;
  }
  buffered_ += chunk.size();
  chunks_.push_back(std::move(chunk));
  // Drops whole chunks, which may be more than the excess: with a limit of 10, chunks of 6 and 4
  // and a new one of 2, the 6 go.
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

void PcmBuffer::push_front(std::string rest) {
  // Does not enforce the limit, as it is meant for the unsent rest of a chunk just popped.
  buffered_ += rest.size();
  chunks_.push_front(std::move(rest));
}

// Returns what may be sent now, or nothing if the chunk is held back. Audio passes while streaming
// and for a tail of kVadTail bytes after speech; later quiet audio is only remembered.
std::optional<std::string> SourceVad::push(std::string_view pcm) {
  const bool quiet = pcm.empty() || pcm_rms(pcm) < static_cast<double>(threshold_);
  if (quiet) {
    if (streaming_) {
      streaming_ = false;
      // The first quiet chunk passes whole and already counts towards the tail.
      tail_ = pcm.size() > kVadTail ? 0 : kVadTail - pcm.size();
      prebuffer_.assign(pcm.substr(pcm.size() > kVadPrebufferLimit ? pcm.size() - kVadPrebufferLimit : 0));
      return std::string(pcm);
    }
    if (tail_ > 0) {
      // A chunk that crosses the end of the tail passes only in part, so the result can be shorter
      // than the input.
      const std::size_t n = std::min(pcm.size(), tail_);
      tail_ -= n;
      return std::string(pcm.substr(0, n));
    }
    prebuffer_.append(pcm);
    if (prebuffer_.size() > kVadPrebufferLimit) prebuffer_.erase(0, prebuffer_.size() - kVadPrebufferLimit);
    return std::nullopt;
  }
  if (streaming_) return std::string(pcm);
  if (tail_ > 0) {
    // Speech resumed within the tail, so the earlier audio has already passed and the prebuffer
    // must not be sent again.
    tail_ = 0;
    prebuffer_.clear();
    streaming_ = true;
    return std::string(pcm);
  }
  streaming_ = true;
  // Sends the remembered quiet audio first, so the soft start of a word is kept; the result can be
  // longer than the input.
  std::string out = std::move(prebuffer_);
  prebuffer_.clear();
  out.append(pcm);
  return out;
}

}  // namespace minutes::realtime
