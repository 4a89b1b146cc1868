/*
 * Appends captured 16-bit blocks to one part file per source on a thread of its own. `push` and
 * `pad` only change the queue and the owed silence under the mutex; `run` swaps the whole queue
 * out and writes with the lock released. A gap travels with the next block of its source, so
 * silence and sound reach the file in time order. `finish` refuses new blocks, lets the thread
 * drain what is queued and joins it.
 */
#include "part_writer.hpp"

#include <algorithm>
#include <utility>

#include "minutes/archive/recording_archive.hpp"

namespace minutes::capture {

namespace {

namespace coordinator = minutes::coordinator;

std::string_view part_name(CaptureSource source) {
  return source == CaptureSource::Microphone ? coordinator::kMicrophonePart
                                             : coordinator::kSystemAudioPart;
}

// Silence is written in blocks of at most this many frames.
constexpr std::size_t kPadBlock = 1600;
const std::array<std::int16_t, kPadBlock> kSilence{};

// The whole samples of the longest part file in `folder`.
std::uint64_t longest_part_frames(const std::filesystem::path& folder) {
  // A file whose size cannot be read counts as empty. Two bytes make a sample, so 3201 bytes give
  // 1600. The pen's part counts too, though no source here writes to it.
  std::uint64_t longest = 0;
  for (std::string_view name : {coordinator::kMicrophonePart, coordinator::kSystemAudioPart,
                                coordinator::kRecordingPenPart}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(folder / name, ec);
    if (!ec) longest = std::max<std::uint64_t>(longest, size / 2);
  }
  return longest;
}

}  // namespace

// The length is measured before the thread starts, so nothing written in this sitting can move the
// starting point.
PartWriter::PartWriter(std::filesystem::path folder)
    : folder_(std::move(folder)),
      start_frames_(longest_part_frames(folder_)),
      thread_([this] { run(); }) {}

PartWriter::~PartWriter() { finish(); }

bool PartWriter::push(CaptureSource source, std::vector<std::int16_t> samples) {
  if (samples.empty()) return true;
  {
    std::lock_guard lock(mutex_);
    if (!finishing_) {
      // The owed silence is taken and zeroed together with the queueing: after `pad` of 4000, a
      // block of 160 becomes one entry that adds 4160 frames.
      queue_.push_back(Entry{source, std::move(samples), std::exchange(owed_[index(source)], 0)});
      wake_.notify_one();
      return true;
    }
  }
  // Reached only when finishing, where `samples` has not been moved from, so its size still
  // counts.
  dropped_[index(source)] += samples.size();
  return false;
}

void PartWriter::pad(CaptureSource source, std::uint64_t frames) {
  std::lock_guard lock(mutex_);
  if (!finishing_) owed_[index(source)] += frames;
}

void PartWriter::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> PartWriter::error(CaptureSource source) const {
  std::lock_guard lock(mutex_);
  return errors_[index(source)];
}

std::optional<std::string> PartWriter::open(CaptureSource source) {
  std::lock_guard lock(mutex_);
  auto& slot = files_[index(source)];
  if (slot) return std::nullopt;
  auto opened = coordinator::PartFileWriter::open(folder_ / part_name(source));
  if (!opened) {
    errors_[index(source)] = opened.error();
    return opened.error();
  }
  slot.emplace(std::move(*opened));
  frames_[index(source)] = slot->size() / 2;
  return std::nullopt;
}

void PartWriter::run() {
  std::array<bool, 2> started{};
  auto file_of = [&](CaptureSource source) -> coordinator::PartFileWriter* {
    auto& slot = files_[index(source)];
    if (!slot && open(source)) return nullptr;
    // Runs once per source, even when `open` was called earlier. With a start of 5000 and a file
    // of 1000 frames it appends 1600, 1600 and 800; these show in `frames_` but not in `padded_`.
    if (!std::exchange(started[index(source)], true)) {
      // A track that earlier sittings left without samples starts where they ended.
      for (std::uint64_t have = slot->size() / 2; have < start_frames_;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPadBlock, start_frames_ - have));
        if (auto written = slot->append(std::span(kSilence).first(n)); !written) {
          std::lock_guard lock(mutex_);
          errors_[index(source)] = written.error();
          break;
        }
        have += n;
        frames_[index(source)] = have;
      }
    }
    return &*slot;
  };
  auto append = [&](CaptureSource source, std::span<const std::int16_t> samples) {
    if (samples.empty()) return true;
    auto* file = file_of(source);
    if (file == nullptr) {
      dropped_[index(source)] += samples.size();
      return false;
    }
    if (auto written = file->append(samples); !written) {
      std::lock_guard lock(mutex_);
      errors_[index(source)] = written.error();
      dropped_[index(source)] += samples.size();
      return false;
    }
    frames_[index(source)] += samples.size();
    return true;
  };
  const std::vector<std::int16_t> silence(kPadBlock, 0);
  for (;;) {
    std::deque<Entry> batch;
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
      batch.swap(queue_);
      // Blocks still queued at the finish are written in an earlier round; the wait then returns
      // at once with an empty queue, so the closing silence lands after the last block.
      if (finishing_ && batch.empty()) {
        // What is still owed at the end is a gap up to the stop: the track ends in time.
        for (std::size_t s = 0; s < 2; ++s)
          if (owed_[s] > 0)
            batch.push_back(Entry{static_cast<CaptureSource>(s), {}, std::exchange(owed_[s], 0)});
        last = true;
      }
    }
    for (const auto& entry : batch) {
      for (std::uint64_t left = entry.silence_before; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPadBlock, left));
        if (!append(entry.source, std::span(silence).first(n))) break;
        padded_[index(entry.source)] += n;
        left -= n;
      }
      if (!entry.samples.empty() && append(entry.source, entry.samples))
        source_frames_[index(entry.source)] += entry.samples.size();
    }
    if (last) break;
  }
  std::lock_guard lock(mutex_);
  for (auto& file : files_) file.reset();
}

}  // namespace minutes::capture
