/*
 * Writes the two recorded sources, microphone and system audio, to one part file each on a
 * background thread. push and pad_to_other put entries on a shared queue under mutex_, and run
 * takes the whole queue at once and does the file work outside the lock. finish stops new entries,
 * lets the queued ones be written and joins the thread.
 */
#include "part_writer.hpp"

#include <algorithm>
#include <utility>

#include "app/minutes/archive/recording_archive.hpp"

namespace app::minutes::capture {

namespace {

namespace coordinator = app::minutes::coordinator;

std::string_view part_name(CaptureSource source) {
  return source == CaptureSource::Microphone ? coordinator::kMicrophonePart
                                             : coordinator::kSystemAudioPart;
}

CaptureSource other(CaptureSource source) {
  return source == CaptureSource::Microphone ? CaptureSource::SystemAudio
                                             : CaptureSource::Microphone;
}

// Silence is written in blocks of at most this many frames.
constexpr std::size_t kPadBlock = 1600;

}  // namespace

// The thread starts in this list and uses the queue, mutex and condition at once, so thread_ must
// be declared after them in the class.
PartWriter::PartWriter(std::filesystem::path folder, std::size_t queue_limit_samples)
    : folder_(std::move(folder)), limit_(queue_limit_samples), thread_([this] { run(); }) {}

PartWriter::~PartWriter() { finish(); }

bool PartWriter::push(CaptureSource source, std::vector<std::int16_t> samples) {
  if (samples.empty()) return true;
  {
    std::lock_guard lock(mutex_);
    // The limit covers waiting samples only, not the batch being written. A block that does not
    // fit is dropped whole and counted.
    if (!finishing_ && queued_samples_ + samples.size() <= limit_) {
      queued_samples_ += samples.size();
      queue_.push_back(Entry{source, std::move(samples), false});
      wake_.notify_one();
      return true;
    }
  }
  dropped_[index(source)] += samples.size();
  return false;
}

// The request keeps its place in the queue, so it covers what was pushed before it. It holds no
// samples and is accepted even when the queue is full.
void PartWriter::pad_to_other(CaptureSource source) {
  std::lock_guard lock(mutex_);
  if (finishing_) return;
  queue_.push_back(Entry{source, {}, true});
  wake_.notify_one();
}

// May be called again, as the destructor does: the second call finds the thread already joined.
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

void PartWriter::run() {
  std::array<std::optional<coordinator::PartFileWriter>, 2> files;
  auto file_of = [&](CaptureSource source) -> coordinator::PartFileWriter* {
    auto& slot = files[index(source)];
    if (!slot) {
      auto opened = coordinator::PartFileWriter::open(folder_ / part_name(source));
      if (!opened) {
        std::lock_guard lock(mutex_);
        errors_[index(source)] = opened.error();
        return nullptr;
      }
      slot.emplace(std::move(*opened));
      // Two bytes make one 16-bit sample. Counting starts from the opened file's size, so existing
      // content is included.
      frames_[index(source)] = slot->size() / 2;
    }
    return &*slot;
  };
  auto append = [&](CaptureSource source, std::span<const std::int16_t> samples) {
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
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
      // The wait ends with an empty queue only when finishing, so entries still queued at finish
      // are written before the loop stops.
      if (queue_.empty()) break;
      batch.swap(queue_);
      queued_samples_ = 0;
    }
    for (const auto& entry : batch) {
      if (!entry.pad) {
        append(entry.source, entry.samples);
        continue;
      }
      // Both files are opened first, so that the lengths compared are the files' own.
      file_of(other(entry.source));
      if (file_of(entry.source) == nullptr) continue;
      // The target is read once. With 3000 frames here and 7000 in the other file, blocks of 1600,
      // 1600 and 800 are added. A source that is already longer gets nothing.
      const std::uint64_t target = frames_[index(other(entry.source))].load();
      while (frames_[index(entry.source)].load() < target) {
        const auto n = static_cast<std::size_t>(
            std::min<std::uint64_t>(kPadBlock, target - frames_[index(entry.source)].load()));
        // A failed write leaves the frame count unchanged, so without this break the loop would
        // never end.
        if (!append(entry.source, std::span(silence).first(n))) break;
        padded_[index(entry.source)] += n;
      }
    }
  }
}

}  // namespace app::minutes::capture
