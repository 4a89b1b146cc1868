// The recorder's side of the archive: parts appended durably before the ledger names them, and
// the reconciliation of a recording and the ledger after an interruption.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "minutes/ledger/archive_files.hpp"
#include "minutes/upload/archive_upload.hpp"
#include "base/fs/unique_fd.hpp"
#include "base/log/log.hpp"

namespace minutes::upload {
namespace {

constexpr std::string_view kLog = "minutes::upload";
// 16 kHz mono 16-bit audio: 32 bytes a millisecond.
constexpr std::int64_t kBytesPerMs = 32;

// Reads errno while building the text, so it has to be called straight after the failing system
// call.
ledger::LedgerError io_error(std::string_view what, const std::filesystem::path& path) {
  return ledger::LedgerError::io(
      fmt::format("{} {}: {}", what, path.string(), std::strerror(errno)));
}

// A recording that does not exist yet counts as 0 bytes, which agrees with a ledger without parts
// and lets the first part through. Other stat failures are errors, so they are not mistaken for an
// empty recording.
ledger::LedgerResult<std::int64_t> recording_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return 0;
    return std::unexpected(io_error("inspect Minutes recording", path));
  }
  return static_cast<std::int64_t>(st.st_size);
}

// Reads the half-open range from `start` up to `end`, whole or not at all. `end` must not be below
// `start`, since the difference becomes the buffer's size.
ledger::LedgerResult<std::string> read_range(const std::filesystem::path& path, std::int64_t start,
                                             std::int64_t end) {
  base::fs::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(io_error("open Minutes recording", path));
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A read may return less than was asked, so the loop advances by what arrived. A signal
    // repeats the read; 0 means the file stops before `end` and is a failure, which also keeps the
    // loop from spinning.
    const ssize_t n = ::pread(file.get(), bytes.data() + done, bytes.size() - done,
                              static_cast<off_t>(start) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(io_error("read Minutes recording", path));
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The end of the bytes the ledger names and the stream's last part number.
struct LedgerExtent {
  std::int64_t end = 0;
  std::int64_t last_part = 0;
};
LedgerExtent extent_of(const std::vector<ledger::MeetingPart>& parts, const std::string& stream_id) {
  LedgerExtent out;
  for (const auto& p : parts) {
    // The end covers all streams, because they share one file, while part numbers count within a
    // stream. If stream a has parts 0..100 and 100..250 and stream b has one at 250..300, the
    // extent for b is end 300 and last part 1; for a new stream it is 300 and 0.
    out.end = std::max(out.end, p.part.end_byte);
    if (p.part.stream_id == stream_id) out.last_part = std::max(out.last_part, p.part.part_number);
  }
  return out;
}

ledger::PartRecord part_of(const std::string& meeting_id, const std::string& stream_id,
                           std::int64_t number, std::int64_t start, std::string_view bytes,
                           std::int64_t duration_ms) {
  // End, length and hash all come from the same bytes, so they agree: 3200 bytes at start 6400
  // give end 9600. The record is only built here; the caller registers it.
  const auto length = static_cast<std::int64_t>(bytes.size());
  return ledger::PartRecord{meeting_id, stream_id,  number, start,
                            start + length, length, ledger::sha256_hex(bytes), duration_ms,
                            "pending"};
}

}  // namespace

// Appends one part and returns its number. An interruption between the flush and the registration
// leaves bytes past the ledger's end, which reconcile_archive_parts turns into a part; the reverse
// order could leave the ledger naming bytes that were never stored.
ledger::LedgerResult<std::int64_t> record_archive_part(ledger::RuntimeLedger& ledger,
                                                       const std::filesystem::path& path,
                                                       const std::string& meeting_id,
                                                       const std::string& stream_id,
                                                       std::string_view bytes,
                                                       std::int64_t duration_ms) {
  auto parts = ledger.meeting_parts(meeting_id);
  if (!parts) return std::unexpected(parts.error());
  const LedgerExtent extent = extent_of(*parts, stream_id);
  auto size = recording_size(path);
  if (!size) return std::unexpected(size.error());
  // The write goes to the end of the file while the part is recorded at `extent.end`, so the two
  // must be equal. With 9700 bytes in the file and an end of 9600, the recorded range would start
  // 100 bytes before the new audio.
  if (*size != extent.end) {
    return std::unexpected(ledger::LedgerError::io(fmt::format(
        "Minutes recording {} holds {} bytes where its parts end at {}; reconcile it first",
        path.string(), *size, extent.end)));
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ledger::LedgerError::io(fmt::format("create {}: {}", path.parent_path().string(), ec.message())));
  const bool created = *size == 0;
  {
    base::fs::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (file.get() < 0) return std::unexpected(io_error("open Minutes recording", path));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::unexpected(io_error("write Minutes recording", path));
      done += static_cast<std::size_t>(n);
    }
    // The bytes are on stable storage before the ledger names them.
    if (::fsync(file.get()) != 0) return std::unexpected(io_error("flush Minutes recording", path));
  }
  // Flushing a file does not make its directory entry durable, so a new recording also needs its
  // directory synced before the ledger refers to it.
  if (created) {
    if (auto synced = archive::sync_directory(path.parent_path()); !synced) {
      return std::unexpected(ledger::LedgerError::io(synced.error()));
    }
  }
  const std::int64_t number = extent.last_part + 1;
  if (auto registered = ledger.register_pending_part(
          part_of(meeting_id, stream_id, number, extent.end, bytes, duration_ms));
      !registered) {
    return std::unexpected(registered.error());
  }
  return number;
}

// Works in two passes: pending parts are checked against the file's size, then bytes past the last
// named one become a new part. Parts with another status are skipped in the first pass but still
// count towards the extent.
ledger::LedgerResult<ArchiveRepair> reconcile_archive_parts(ledger::RuntimeLedger& ledger,
                                                            const std::filesystem::path& path,
                                                            const std::string& meeting_id,
                                                            const std::string& stream_id) {
  auto parts = ledger.meeting_parts(meeting_id);
  if (!parts) return std::unexpected(parts.error());
  auto size = recording_size(path);
  if (!size) return std::unexpected(size.error());
  ArchiveRepair repair;

  for (const auto& [part, queued] : *parts) {
    if (part.status != "pending") continue;
    // Bytes that are not in the file cannot be sent later either, so the failure is recorded as
    // final. In a file of 9600 bytes the range 6400..9600 is present and 9600..12800 is missing.
    if (part.end_byte < part.start_byte || part.end_byte > *size) {
      const std::string reason =
          fmt::format("Minutes recording archive is missing bytes {}..{} for part {}",
                      part.start_byte, part.end_byte, part.part_number);
      if (auto failed = ledger.record_upload_failure(meeting_id, part.stream_id, part.part_number,
                                                     false, std::nullopt, reason);
          !failed) {
        return std::unexpected(failed.error());
      }
      base::log::warn(kLog, "Minutes recording lacks the bytes of a part",
                      {{"meeting_id", meeting_id}, {"part_number", part.part_number},
                       {"file_bytes", *size}});
      repair.missing_parts.push_back(part.part_number);
    } else if (!queued) {
      // The bytes are present but nothing is queued to send them, so the part would otherwise stay
      // pending without being picked up.
      if (auto requeued = ledger.enqueue_upload(meeting_id, part.stream_id, part.part_number,
                                                std::nullopt);
          !requeued) {
        return std::unexpected(requeued.error());
      }
      base::log::warn(kLog, "Minutes part was pending without an outbox entry; queued again",
                      {{"meeting_id", meeting_id}, {"part_number", part.part_number}});
      repair.requeued_parts.push_back(part.part_number);
    }
  }

  // The list read at the start still serves here, since the pass above registers no part. A file
  // shorter than the extent has no tail and skips the block below.
  const LedgerExtent extent = extent_of(*parts, stream_id);
  if (*size > extent.end) {
    // Bytes a writer flushed but did not get to name: they are recorded audio, so they become a
    // part of their own.
    auto tail = read_range(path, extent.end, *size);
    if (!tail) return std::unexpected(tail.error());
    const std::int64_t number = extent.last_part + 1;
    // The true duration is not known here, so it is worked out from the size: 48000 bytes give
    // 1500 ms. The division drops a remainder, so 100 bytes give 3 ms.
    const auto duration = static_cast<std::int64_t>(tail->size()) / kBytesPerMs;
    if (auto registered = ledger.register_pending_part(
            part_of(meeting_id, stream_id, number, extent.end, *tail, duration));
        !registered) {
      return std::unexpected(registered.error());
    }
    base::log::warn(kLog, "Minutes recording held bytes no part named; registered them as a part",
                    {{"meeting_id", meeting_id}, {"part_number", number},
                     {"start_byte", extent.end}, {"end_byte", *size}});
    repair.registered_tail_part = number;
  }
  return repair;
}

}  // namespace minutes::upload
