/*
 * Records a pen's live audio into a raw PCM file beside a meeting's other sources. start prepares
 * the file, pads it to the position of the other sources and tells the pen to send; after that,
 * audio moves when status() or stop() drains the connection. Drained bytes pass through
 * PenAudioAssembler, which decodes packets and fills gaps with silence, and are then appended to
 * the file. Problems during capture are kept in error_ and delivered with the final report, so
 * audio already written is not given up.
 */
#include "minutes/recording_pen/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "minutes/recording_pen/pen_bridge.h"
#include "base/text/text.hpp"

namespace minutes::recording_pen::capture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriterBuffer = 8192;
constexpr std::chrono::milliseconds kStopWait{1500};
constexpr std::chrono::milliseconds kStopPoll{50};

// Adds with saturation: a sum past the 64-bit maximum stays at the maximum, so a counter never
// wraps back to a small number.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Reads errno at the time of the call, so use it before another library call can overwrite the
// value.
std::string errno_text() { return std::strerror(errno); }

// The pen track is 16 kHz mono. Samples take 2 bytes, which is why byte counts are halved into
// frames throughout.
minutes::records::AudioSourceState pen_source() {
  minutes::records::AudioSourceState source;
  source.active = true;
  source.sample_rate = 16000.0;
  source.channels = 1;
  return source;
}

// A path ending in a slash has an empty filename, so "/a/b/" falls back to its parent "/a/b" and
// gives "b". A name that is not valid UTF-8 is replaced rather than passed to the log.
std::string meeting_of(const std::filesystem::path& archive_dir) {
  auto name = archive_dir.filename();
  if (name.empty()) name = archive_dir.parent_path().filename();
  const std::string text = name.string();
  if (text.empty()) return "unknown";
  if (!base::text::is_valid_utf8(text)) return "unknown";
  return text;
}

// Writes straight to the bridge, without the command spacing; the bridge's reply text on failure.
std::optional<std::string> write_live(RecordingPenConnection& connection, std::uint8_t command) {
  auto written = connection.write_now(a4::build_frame(command));
  if (written) return std::nullopt;
  return written.error().empty() ? std::string("recording pen bridge returned no response") : written.error();
}

}  // namespace

// Turns a piece of the byte stream into PCM chunks in playing order. Pieces may end anywhere:
// bytes not yet consumed stay in receive_ for the next call.
std::vector<std::vector<std::uint8_t>> PenAudioAssembler::feed(std::span<const std::uint8_t> bytes) {
  receive_.insert(receive_.end(), bytes.begin(), bytes.end());
  std::vector<std::vector<std::uint8_t>> chunks;
  if (receive_.size() < 5) return chunks;
  for (auto& message : a4::drain_frames(receive_)) {
    auto* audio = std::get_if<a4::AudioPacket>(&message);
    if (audio == nullptr) continue;  // command frames carry no audio
    std::uint32_t step = 0;
    if (sequence_seen_) {
      // Unsigned subtraction survives the counter wrapping: from 4294967295 to 1 the step is 2. A
      // packet from the past gives a huge step (from 10 to 8 it is 4294967294), so it is dropped
      // as a duplicate and last_sequence_ stays put.
      step = audio->sequence - last_sequence_;
      if (step == 0 || step >= 2'147'483'647U) {
        ++counters_.duplicate;
        continue;
      }
    }
    sequence_seen_ = true;
    last_sequence_ = audio->sequence;
    // From sequence 10 to 13 the step is 3 and the gap 2, so two units of silence go out before
    // this packet's audio. The fill is capped at kGapFillLimit, so one bad jump cannot produce
    // endless silence, while missing still counts the whole gap.
    if (step > 1) {
      const std::uint64_t gap = step - 1;
      const std::uint64_t filled = std::min(gap, kGapFillLimit);
      counters_.concealed = add(counters_.concealed, filled);
      counters_.produced_bytes = add(counters_.produced_bytes, filled * kConcealmentBytes);
      counters_.missing = add(counters_.missing, gap);
      chunks.emplace_back(filled * kConcealmentBytes, 0);
    }
    // Starts out as a failure, so a packet under 2 bytes skips the decoder and takes the same path
    // as one that does not decode.
    std::expected<std::vector<std::uint8_t>, std::string> pcm = std::unexpected(std::string());
    if (audio->packet.size() >= 2) pcm = decoder_.decode(audio->packet);
    if (!pcm) {
      // Silence takes the packet's place to keep later audio in position. The sequence has already
      // advanced, so this packet is not counted again as a gap.
      counters_.failed = add(counters_.failed, 1);
      counters_.concealed = add(counters_.concealed, 1);
      counters_.produced_bytes = add(counters_.produced_bytes, kConcealmentBytes);
      chunks.emplace_back(kConcealmentBytes, 0);
    } else {
      counters_.decoded = add(counters_.decoded, 1);
      counters_.produced_bytes = add(counters_.produced_bytes, pcm->size());
      chunks.push_back(std::move(*pcm));
    }
  }
  return chunks;
}

// Takes ownership of file and connection. started_ reads clock_, so clock_ must stay declared
// before it in the class: members are initialised in declaration order.
RecordingPenCapture::RecordingPenCapture(opus::PenOpusDecoder decoder, std::FILE* file,
                                         std::filesystem::path part_path, diagnostic::AudioDiagnosticLog log,
                                         RecordingPenConnection connection, CaptureClock clock)
    : assembler_(std::move(decoder)),
      file_(file),
      part_path_(std::move(part_path)),
      log_(std::move(log)),
      source_(pen_source()),
      clock_(std::move(clock)),
      started_(clock_.now()),
      connection_(std::move(connection)) {}

RecordingPenCapture::~RecordingPenCapture() {
  if (file_ != nullptr) std::fclose(file_);
  // The connection, when still held, stops the bridge as it goes.
}

std::uint64_t RecordingPenCapture::elapsed_ms() const {
  const auto now = clock_.now();
  // The clock is supplied by the caller; without this check a time before the start would become a
  // huge unsigned number.
  if (now < started_) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count();
  return static_cast<std::uint64_t>(ms);
}

void RecordingPenCapture::record(std::string_view event,
                                 std::initializer_list<diagnostic::DiagnosticField> fields) const {
  log_.record(event, std::span<const diagnostic::DiagnosticField>(fields.begin(), fields.size()));
}

// A short write counts as failure. Writes are buffered, so a disk error may not show until
// flush().
bool RecordingPenCapture::append(std::span<const std::uint8_t> bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool RecordingPenCapture::flush() { return std::fflush(file_) == 0; }

// Drains the connection once and stores what came. It fails only when the drain or the file write
// fails; a disconnect reported by the drain goes to error_, and the bytes that came with it are
// still written.
std::expected<void, std::string> RecordingPenCapture::poll() {
  auto drained = connection_->drain();
  if (!drained) return std::unexpected(std::move(drained.error()));
  drain_count_ = add(drain_count_, 1);
  input_bytes_ = add(input_bytes_, drained->bytes.size());
  if (!drained->bytes.empty()) {
    empty_polls_ = 0;
    record("pen_frame_received", {{"drainCount", drain_count_}, {"inputBytes", std::uint64_t{drained->bytes.size()}}});
  } else {
    empty_polls_ = add(empty_polls_, 1);
    // Logs the first empty poll of a run and then each 25th (1, 25, 50), so a silent pen does not
    // flood the log. Arriving bytes reset the run.
    if (empty_polls_ == 1 || empty_polls_ % 25 == 0) {
      record("pen_empty_poll", {{"drainCount", drain_count_}, {"emptyPolls", empty_polls_}, {"elapsedMs", elapsed_ms()}});
    }
  }
  // Keeps the first problem seen, so a disconnect is not replaced by the errors that follow from
  // it.
  if (!drained->connected && !error_) error_ = "recording pen disconnected during capture";
  if (drained->error && !error_) error_ = drained->error;
  if (drained->bytes.empty()) return {};
  return write_audio(drained->bytes);
}

std::expected<void, std::string> RecordingPenCapture::write_audio(std::span<const std::uint8_t> bytes) {
  // Feeding goes on while paused, with the chunks thrown away. Otherwise the first packet after
  // the pause would look like a large gap and be filled with silence.
  auto chunks = assembler_.feed(bytes);
  if (!paused_) {
    for (const auto& chunk : chunks) {
      if (!append(chunk)) return std::unexpected("write recording pen PCM: " + errno_text());
      const std::uint64_t samples = chunk.size() / 2;
      source_.frames = add(source_.frames, samples);
      total_output_frames_ = add(total_output_frames_, samples);
      if (!first_frame_logged_) {
        first_frame_logged_ = true;
        record("pen_first_frame", {{"elapsedMs", elapsed_ms()}, {"outputFrames", total_output_frames_}});
      }
      record("pen_decode_output", {{"outputFrames", samples}, {"totalOutputFrames", total_output_frames_}});
    }
  }
  if (!flush()) return std::unexpected("flush recording pen PCM: " + errno_text());
  return {};
}

// Not a plain getter: each call polls the pen, and that is what moves audio into the file during
// capture. A failed poll is stored in error_ and the last known state returned.
minutes::records::AudioSourceState RecordingPenCapture::status() {
  if (auto polled = poll(); !polled) error_ = std::move(polled.error());
  return source_;
}

// The connection is handed over in every case, so each early failure has to stop and close it.
// Once the capture object exists, failures go into its error_ and start still succeeds.
std::expected<RecordingPenCapture::Started, std::string> start(
    std::expected<minutes::records::PlatformCaptureReport, PlatformFailure> platform, const std::filesystem::path& archive_dir,
    RecordingPenConnection connection, CaptureClock clock) {
  if (!platform) {
    RecordingPenConnection::stop_and_close(std::move(connection));
    return std::unexpected(platform.error().code + ": " + platform.error().message);
  }
  auto decoder = opus::PenOpusDecoder::create();
  if (!decoder) {
    RecordingPenConnection::stop_and_close(std::move(connection));
    return std::unexpected(std::move(decoder.error()));
  }
  const auto part_path = archive_dir / kPartFile;
  // What the pen recorded before (an earlier sitting of the note, or before the pen reconnected)
  // stays: the capture appends after its last whole sample.
  std::error_code size_error;
  const std::uint64_t kept = std::filesystem::file_size(part_path, size_error);
  // Drops half a sample left at the end, which would shift every later sample by one byte. With
  // 6401 bytes the file is cut to 6400, leaving 3200 frames. A file that does not exist yet sets
  // size_error and counts as 0 frames.
  if (!size_error && kept % 2 != 0) std::filesystem::resize_file(part_path, kept - 1, size_error);
  const std::uint64_t kept_frames = size_error ? 0 : kept / 2;
  // The pen track holds the meeting's audio: only this user may read it.
  const int fd = ::open(part_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "ab");
  if (file == nullptr) {
    // Saved first, because the closing calls below may change errno. When fdopen fails, the
    // descriptor is still ours to close.
    const std::string reason = errno_text();
    if (fd >= 0) ::close(fd);
    RecordingPenConnection::stop_and_close(std::move(connection));
    return std::unexpected("create recording pen PCM file: " + reason);
  }
  // Must come before any other operation on the stream.
  std::setvbuf(file, nullptr, _IOFBF, kWriterBuffer);
  diagnostic::AudioDiagnosticLog log(archive_dir, meeting_of(archive_dir), "capture", "recording_pen");
  // From here the capture owns the file and the connection, so its destructor does the cleanup.
  std::unique_ptr<RecordingPenCapture> capture(new RecordingPenCapture(
      std::move(*decoder), file, part_path, std::move(log), std::move(connection), std::move(clock)));
  capture->record("pen_start_requested", {});
  // The pen's audio goes on where the other sources are now.
  const std::uint64_t align = std::max(platform->microphone.frames, platform->system_audio.frames);
  const std::vector<std::uint8_t> silence(64 * 1024, 0);
  // With align 80000 and 16000 frames kept, 128000 bytes are missing, written as 65536 and then
  // 62464. A track already level or ahead gets none, and the comparison also prevents an unsigned
  // underflow. This silence bypasses write_audio, so it is not in the frame totals.
  for (std::uint64_t left = align > kept_frames ? (align - kept_frames) * 2 : 0; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, silence.size()));
    if (!capture->append(std::span(silence).first(n))) {
      capture->error_ = "write recording pen alignment silence: " + errno_text();
      break;
    }
    left -= n;
  }
  // Sent after the padding, so that live audio lands behind the silence.
  if (auto failure = write_live(*capture->connection_, kLiveAudioStartCommand)) capture->error_ = *failure;
  RecordingPenCapture::Started started{std::move(capture), std::move(*platform)};
  started.report.recording_pen = started.capture->status();
  return started;
}

// Consumes the capture: the file is closed when the parameter is destroyed on return. Errors met
// on the way travel inside the report; only a failed final flush makes the call itself fail.
std::expected<FinalReport, std::string> stop(std::unique_ptr<RecordingPenCapture> capture) {
  auto& c = *capture;
  c.record("pen_stop_requested", {{"elapsedMs", c.elapsed_ms()}, {"inputBytes", c.input_bytes_}, {"outputFrames", c.total_output_frames_}});
  // Collects what is already waiting, as a normal counted poll, before the stop command goes out.
  if (auto polled = c.poll(); !polled) c.error_ = std::move(polled.error());
  if (auto failure = write_live(*c.connection_, kLiveAudioStopCommand)) {
    c.error_ = *failure;
  } else {
    // The drains of this wait are not polls: they are not counted and log nothing of their own.
    // What the pen sends until it confirms is audio of the note like any other, though: it is
    // decoded and kept, not only searched for the confirmation. Each drain's bytes are searched
    // on their own.
    const auto deadline = c.clock_.now() + kStopWait;
    for (;;) {
      // A drain that fails is not the pen's answer: the wait goes on until its end.
      if (auto drained = c.connection_->drain()) {
        if (!drained->bytes.empty()) {
          if (auto written = c.write_audio(drained->bytes); !written) {
            c.error_ = std::move(written.error());
            break;
          }
        }
        // Tested after the write, so audio arriving together with the confirmation is kept. A lost
        // connection ends the wait too, as no answer can come any more.
        if (!drained->connected || a4::has_live_audio_stopped(drained->bytes)) break;
      }
      // Checked after the drain, so at least one drain is attempted.
      if (c.clock_.now() >= deadline) break;
      if (c.clock_.sleep) {
        c.clock_.sleep(kStopPoll);
      } else {
        std::this_thread::sleep_for(kStopPoll);
      }
    }
  }
  if (!c.flush()) return std::unexpected("flush recording pen PCM: " + errno_text());
  c.source_.active = false;
  c.record("pen_stop_completed", {{"elapsedMs", c.elapsed_ms()}, {"inputBytes", c.input_bytes_},
                                  {"outputFrames", c.total_output_frames_}, {"emptyPolls", c.empty_polls_}});
  (void)RecordingPenConnection::close(std::move(*c.connection_));
  // A moved-from optional still counts as holding a value; the reset leaves the destructor no
  // connection to stop.
  c.connection_.reset();
  return FinalReport{c.source_, c.counters(), c.error_};
}

}  // namespace minutes::recording_pen::capture
