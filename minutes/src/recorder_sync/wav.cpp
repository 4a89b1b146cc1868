/*
 * Converts a file of length-prefixed Opus packets into a 16 kHz mono 16-bit WAV. The input passes
 * through a sliding read window, is cut into records, decoded by a single decoder whose state
 * carries over from packet to packet, and appended as PCM to a temporary file. Once the audio
 * passes the silence and duration checks, the real header is written over a placeholder, the file
 * is flushed and a rename puts it in place.
 */
#include "minutes/recorder_sync/wav.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <utility>

#include "recorder_sync/file_io.hpp"

namespace minutes::recorder_sync {

namespace {

constexpr std::size_t kChunk = 65'536;
// Opus packets hold at most 120 ms, which is 1,920 samples at 16 kHz, so one decoded packet always
// fits.
constexpr int kMaxSamples = 5'760;
// This is 2^32 - 36: any smaller PCM size still fits the 32-bit RIFF size field after the 36
// header bytes are added.
constexpr std::uint64_t kRiffLimit = 4'294'967'260ull;

using io::errno_text;
using io::write_all;
RecorderSyncError storage(std::string_view what, int error) {
  return sync_error(RecorderSyncErrorCode::LocalStorageFailed, fmt::format("{}: {}", what, errno_text(error)));
}
RecorderSyncError decode_failure(std::string message) {
  return sync_error(RecorderSyncErrorCode::OpusDecodeFailed, std::move(message));
}

// Builds the 44-byte header with every number in little-endian order, whatever the host. One
// second of audio, 32,000 PCM bytes, gives a RIFF size of 32,036 and a data size of 32,000. Zero
// gives a placeholder with both sizes zero.
std::array<std::uint8_t, 44> wav_header(std::uint64_t pcm_bytes) {
  std::array<std::uint8_t, 44> h{};
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    h[at] = static_cast<std::uint8_t>(v);
    h[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  std::memcpy(h.data(), "RIFF", 4);
  put32(4, pcm_bytes == 0 ? 0 : static_cast<std::uint32_t>(pcm_bytes + 36));
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, 16'000);
  // Byte rate: 16,000 samples of 2 bytes each; it must agree with the rate, channel and bit-depth
  // fields around it.
  put32(28, 32'000);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(40, static_cast<std::uint32_t>(pcm_bytes));
  return h;
}

// A window over the Opus file: bytes [start, buffer.size()) are unread.
struct Reader {
  int fd;
  std::vector<std::uint8_t> buffer;
  std::size_t start = 0;
  bool eof = false;

  // Reads until `wanted` unread bytes are held or the file ends.
  std::expected<void, int> fill(std::size_t wanted) {
    while (!eof && buffer.size() - start < wanted) {
      // Consumed bytes are dropped only when they make up at least half the buffer, so a move
      // never copies more than was already read past. This, like the resize below, invalidates
      // pointers obtained from at().
      if (start >= kChunk && start * 2 >= buffer.size()) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start));
        start = 0;
      }
      const std::size_t old = buffer.size();
      buffer.resize(old + kChunk);
      ssize_t n = 0;
      do {
        n = ::read(fd, buffer.data() + old, kChunk);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        buffer.resize(old);
        return std::unexpected(errno);
      }
      buffer.resize(old + static_cast<std::size_t>(n));
      // End of file is not an error: fill still succeeds, so callers must check available() before
      // touching the bytes.
      if (n == 0) eof = true;
    }
    return {};
  }
  std::size_t available() const { return buffer.size() - start; }
  const std::uint8_t* at() const { return buffer.data() + start; }
};

// A record starts with its payload length in one non-zero byte, then seven zero bytes. 40 followed
// by seven zeros announces 40 payload bytes, 48 in total. The caller must have 8 bytes ready at p.
bool record_header(const std::uint8_t* p) {
  if (p[0] == 0) return false;
  for (int i = 1; i < 8; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Closes the descriptor on every exit path and deletes the file unless keep is set.
struct Temp {
  std::filesystem::path path;
  int fd = -1;
  bool keep = false;
  ~Temp() {
    if (fd >= 0) ::close(fd);
    if (!keep) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
};

}  // namespace

SyncResult<PenOpusDecoder> PenOpusDecoder::create() {
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(16'000, 1, &error);
  if (!decoder || error != OPUS_OK) {
    return std::unexpected(decode_failure(fmt::format("init recording pen Opus decoder: {}", opus_strerror(error))));
  }
  return PenOpusDecoder(decoder);
}

// Leaves the source null so that only one object destroys the decoder; create() relies on this
// when it returns by value.
PenOpusDecoder::PenOpusDecoder(PenOpusDecoder&& other) noexcept
    : decoder_(std::exchange(other.decoder_, nullptr)) {}

PenOpusDecoder::~PenOpusDecoder() {
  if (decoder_) opus_decoder_destroy(static_cast<OpusDecoder*>(decoder_));
}

std::expected<std::vector<std::int16_t>, std::string> PenOpusDecoder::decode(std::span<const std::uint8_t> packet) {
  std::array<float, kMaxSamples> samples{};
  const int n = opus_decode_float(static_cast<OpusDecoder*>(decoder_), packet.data(),
                                  static_cast<opus_int32>(packet.size()), samples.data(), kMaxSamples, 0);
  if (n < 0) return std::unexpected(fmt::format("decode recording pen Opus frame: {}", opus_strerror(n)));
  std::vector<std::int16_t> out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Full scale maps to 32,767, so 0.5 becomes 16,384 after rounding. Float output can go beyond
    // 1.0, and the clamp stops such peaks from overflowing the 16-bit cast.
    const double scaled = std::round(static_cast<double>(samples[static_cast<std::size_t>(i)]) * 32767.0);
    out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  }
  return out;
}

SyncResult<DecodedWav> decode_opus_file(const std::filesystem::path& opus_path,
                                        const std::filesystem::path& wav_path,
                                        std::optional<std::uint64_t> listed_duration_ms) {
  const int source = ::open(opus_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return std::unexpected(storage("open recorder Opus file", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } source_closer{source};

  auto decoder = PenOpusDecoder::create();
  if (!decoder) return std::unexpected(decoder.error());

  // A path without a file name, such as "out/", is taken as a directory and yields
  // "out/audio.wav".
  const auto name = wav_path.has_filename() ? wav_path.filename() : std::filesystem::path("audio.wav");
  const auto directory = wav_path.has_filename() ? wav_path.parent_path() : wav_path;
  // Kept beside the target so that the final rename stays within one directory.
  Temp temp{.path = directory / (name.string() + ".tmp")};
  const auto target = directory / name;
  std::error_code ec;
  if (!directory.empty()) std::filesystem::create_directories(directory, ec);
  if (ec) {
    // Nothing has been created yet, so there is nothing for the destructor to remove.
    temp.keep = true;
    return std::unexpected(sync_error(RecorderSyncErrorCode::LocalStorageFailed,
                                      fmt::format("create WAV directory: {}", ec.message())));
  }
  temp.fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (temp.fd < 0) {
    temp.keep = true;
    return std::unexpected(storage("create temporary WAV", errno));
  }
  // Reserves the first 44 bytes, since the PCM size is known only after decoding.
  const auto placeholder = wav_header(0);
  if (auto wrote = write_all(temp.fd, placeholder.data(), placeholder.size()); !wrote) {
    return std::unexpected(storage("write WAV header", wrote.error()));
  }

  Reader reader{source, {}, 0, false};
  std::uint64_t decoded = 0, skipped = 0, pcm_bytes = 0;
  bool audible = false;
  for (;;) {
    if (auto filled = reader.fill(8); !filled) return std::unexpected(storage("read recorder Opus frames", filled.error()));
    if (reader.available() < 8) break;
    std::span<const std::uint8_t> packet;
    if (record_header(reader.at())) {
      const std::size_t length = reader.at()[0];
      // This call may move the buffer, which is why the length was copied out and at() is called
      // again below.
      if (auto filled = reader.fill(length + 8); !filled) {
        return std::unexpected(storage("read recorder Opus frames", filled.error()));
      }
      if (reader.available() >= length + 8) {
        // The span points into the reader's buffer and holds only until the next fill; advancing
        // start does not erase the bytes.
        packet = std::span(reader.at() + 8, length);
        reader.start += length + 8;
      }
    }
    // A valid length is never zero, so an empty packet means no header here or a record cut short
    // by the end of the file.
    if (packet.empty()) {
      reader.start += 1;  // not a record: look for the next one a byte later
      continue;
    }
    auto samples = decoder->decode(packet);
    if (!samples) {
      // The record is already consumed, so a bad packet costs only its own audio and the scan goes
      // on behind it.
      ++skipped;
      continue;
    }
    for (const auto s : *samples) {
      // Samples from -8 to 8 count as silence; one louder sample anywhere makes the whole file
      // audible.
      if (s >= 9 || s <= -9) {
        audible = true;
        break;
      }
    }
    const std::size_t bytes = samples->size() * sizeof(std::int16_t);
    std::vector<std::uint8_t> little(bytes);
    for (std::size_t i = 0; i < samples->size(); ++i) {
      const auto v = static_cast<std::uint16_t>((*samples)[i]);
      little[2 * i] = static_cast<std::uint8_t>(v);
      little[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    if (auto wrote = write_all(temp.fd, little.data(), little.size()); !wrote) {
      return std::unexpected(storage("write WAV PCM", wrote.error()));
    }
    ++decoded;
    pcm_bytes += bytes;
  }
  if (decoded == 0) return std::unexpected(decode_failure("recorder file contained no decodable Opus frames"));
  if (!audible) return std::unexpected(decode_failure("recorder file decoded to silence only"));

  // 32,000 bytes make one second, so 48,000 bytes give 1,500 ms. The first branch avoids overflow
  // in the multiplication.
  const std::uint64_t duration_ms = pcm_bytes > UINT64_MAX / 1000 ? UINT64_MAX / 32'000 : pcm_bytes * 1000 / 32'000;
  if (listed_duration_ms && *listed_duration_ms != 0) {
    const std::uint64_t listed = *listed_duration_ms;
    // Allows 5 percent but at least two seconds: a listed 60,000 ms accepts 57,000 to 63,000,
    // while 30,000 ms accepts 28,000 to 32,000. A missing or zero listing skips the check.
    const std::uint64_t tolerance = std::max<std::uint64_t>(2'000, listed / 20);
    const std::uint64_t difference = duration_ms > listed ? duration_ms - listed : listed - duration_ms;
    if (difference > tolerance) {
      return std::unexpected(decode_failure(
          fmt::format("decoded WAV duration {} ms differs from listed {} ms", duration_ms, listed)));
    }
  }

  // From here on a failure leaves the temporary file for the next conversion to truncate.
  temp.keep = true;
  if (pcm_bytes >= kRiffLimit) return std::unexpected(decode_failure("decoded WAV exceeds the RIFF 4 GiB limit"));
  const auto header = wav_header(pcm_bytes);
  std::size_t done = 0;
  while (done < header.size()) {
    // Writes at an explicit offset because the file position is at the end of the PCM; the loop
    // finishes short writes.
    const ssize_t n = ::pwrite(temp.fd, header.data() + done, header.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(storage("patch WAV header", errno));
    done += static_cast<std::size_t>(n);
  }
  int synced = 0;
  do {
    // Must follow the header patch and precede the rename, so the final name never refers to data
    // that was not flushed.
    synced = ::fsync(temp.fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) return std::unexpected(storage("flush WAV", errno));
  ::close(temp.fd);
  // Stops the destructor from closing the descriptor a second time.
  temp.fd = -1;
  // Replaces an existing target in one step, so readers see either the old file or the complete
  // new one.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return std::unexpected(storage("commit decoded WAV", errno));
  return DecodedWav{.wav_path = wav_path,
                    .wav_bytes = pcm_bytes + 44,
                    .pcm_bytes = pcm_bytes,
                    .duration_ms = duration_ms,
                    .decoded_frames = decoded,
                    .skipped_frames = skipped};
}

}  // namespace minutes::recorder_sync
