// Whole-file downloads of message attachments into the media store: the request (a safe local
// file name, flags for content that can run code, the media key) and the SQLite download index
// (index.sqlite3) that records which attachments are stored under which name, guarantees that two
// downloads never write the same file, and repairs what an interrupted download leaves behind.
//
// A downloader: cached_path -> (nothing) -> reserve -> write ".download-<uuid>.part" in the
// reserved file's folder, move it onto the reserved path -> complete (or cancel on failure).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "matrix_core/error/core_error.hpp"
#include "matrix_core/media/media_store.hpp"

namespace base::sqlite {
class Database;
}

namespace matrix_core::media_downloads {

inline constexpr std::size_t kMaxFileNameBytes = 180;

struct DownloadRequest {
  std::string media_key;  // 64 lower-case hex digits
  std::string file_name;  // sanitised, before any counter or ".bin"
  bool needs_bin_suffix = false;
  bool safety_applied = false;           // the extension or the MIME type can run code
  std::optional<std::string> mime_type;  // lower-cased essence
  std::int64_t created_at_ms = 0;

  static DownloadRequest create(std::string_view uri, const media_store::MediaFormat& format,
                                std::int64_t created_at_ms,
                                const std::optional<std::string>& mime_type,
                                const std::optional<std::string>& file_name);

  friend bool operator==(const DownloadRequest&, const DownloadRequest&) = default;
};

// The name with a " (n)" counter (n > 0) and ".bin" when asked, its stem cut (on a character
// boundary) so the whole fits in 180 bytes.
std::string file_name_with_suffix(std::string_view name, std::uint32_t counter, bool append_bin);

// objects/message-media/YYYY/MM/DD for the message's creation time.
std::filesystem::path message_media_dir(std::int64_t created_at_ms);

// Milliseconds since the epoch, 0 before it.
std::int64_t now_ms();

struct DownloadReservation {
  std::filesystem::path path;  // absolute path of the reserved file
  std::string relative_path;   // as stored in the index, "/" between segments
  std::string media_key;

  friend bool operator==(const DownloadReservation&, const DownloadReservation&) = default;
};

class DownloadIndex {
 public:
  explicit DownloadIndex(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }

  // Prepares the database (and, once per root and process, cleans stale reservations and partial
  // files) and returns a connection of its own.
  CoreResult<base::sqlite::Database> open() const;

  std::optional<std::filesystem::path> full_path(std::string_view relative_path) const;

  CoreResult<std::optional<std::filesystem::path>> cached_path(
      const DownloadRequest& request) const;
  // Fails with "media download is already in progress" while this process downloads the same
  // media key: one download per attachment at a time.
  CoreResult<DownloadReservation> reserve(const DownloadRequest& request) const;
  CoreResult<void> complete(const DownloadReservation& reservation, std::uint64_t size_bytes) const;
  CoreResult<void> cancel(const DownloadReservation& reservation) const;

 private:
  std::filesystem::path root_;
};

// How many times an index was opened on a runtime worker rather than on the blocking pool, for
// the checks that its SQLite work never holds up a worker.
std::uint64_t download_index_opens_on_runtime_workers();

// Deletes ".download-*.part" files below `folder` modified before `cut_off`; links are not
// followed. A missing folder is success.
CoreResult<void> remove_stale_partial_downloads(const std::filesystem::path& folder,
                                                std::chrono::system_clock::time_point cut_off);

// Whether a stored relative path names a file below the root (no root, no "..", no leading ".").
bool is_usable_relative_path(std::string_view relative_path);

}  // namespace matrix_core::media_downloads
