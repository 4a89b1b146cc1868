/*
 * Keeps an SQLite index under a media root that maps a media key to a stored file, with each row
 * either pending or ready. A caller first asks for a cached path. On a miss it reserves a file
 * name, which writes a pending row and marks the key as in flight, and it ends the download by
 * completing or cancelling that reservation. These operations each open their own connection, and
 * the first open of a root in the process also repairs or drops pending rows older than a day and
 * removes old partial files. The set of cleaned roots and the set of keys in flight are shared by
 * the whole process and guarded by one mutex.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "base/fs/fs.hpp"
#include "base/log/log.hpp"
#include "base/runtime/runtime.hpp"
#include "base/sqlite/sqlite.hpp"
#include "base/text/text.hpp"
#include "matrix_core/media/media_downloads.hpp"

namespace matrix_core::media_downloads {
namespace {

// Openings of an index on a runtime worker, where its SQLite work would hold up other tasks.
std::atomic<std::uint64_t> opens_on_workers{0};

constexpr std::string_view kLogTarget = "matrix_core::media_downloads";
// 24 hours in milliseconds (24 * 60 * 60 * 1000). The partial file cleanup uses the same age,
// written as hours.
constexpr std::int64_t kStaleMs = 86'400'000;

// Runs on every open, so each statement has to be repeatable. The unique path_key backs up the
// name check in reserve: two rows can't claim names that differ only in case.
constexpr std::string_view kSchema =
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;\n"
    "CREATE TABLE IF NOT EXISTS media_downloads (\n"
    "  media_key TEXT PRIMARY KEY NOT NULL,\n"
    "  relative_path TEXT NOT NULL UNIQUE,\n"
    "  path_key TEXT NOT NULL UNIQUE,\n"
    "  original_name TEXT NOT NULL,\n"
    "  stored_name TEXT NOT NULL,\n"
    "  mime_type TEXT,\n"
    "  safety_applied INTEGER NOT NULL,\n"
    "  state TEXT NOT NULL CHECK (state IN ('pending', 'ready')),\n"
    "  size_bytes INTEGER,\n"
    "  created_at_ms INTEGER NOT NULL,\n"
    "  updated_at_ms INTEGER NOT NULL\n"
    ");";

// Matches the path as well as the key, so a caller holding an old path can't delete a newer row
// that a later reservation wrote for the same key under another name.
constexpr std::string_view kDeleteRow =
    "DELETE FROM media_downloads WHERE media_key = ?1 AND relative_path = ?2";

CoreError storage(std::string_view context, std::string_view cause) {
  return CoreError::storage(fmt::format("{}: {}", context, cause));
}

// The roots cleaned in this process, and the media keys this process is downloading now.
struct ProcessState {
  // Guards both sets below. It is not recursive, so release_in_flight must not be called while it
  // is held.
  std::mutex mu;
  std::set<std::string> cleaned_roots;
  std::set<std::pair<std::string, std::string>> in_flight;  // (root, media key)
};

ProcessState& process_state() {
  static ProcessState state;
  return state;
}

// Makes different spellings of a root share one entry: "media" and "./media" give the same
// absolute text. The work is on the text alone, so links are not resolved. If the absolute path
// can't be had, the path as given is normalised instead.
std::string root_key(const std::filesystem::path& root) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(root, ec);
  return (ec ? root : absolute).lexically_normal().native();
}

// Builds the same pair that reserve inserted. Erasing a pair that is not there does nothing.
void release_in_flight(const std::filesystem::path& root, const std::string& media_key) {
  auto& state = process_state();
  std::lock_guard lock(state.mu);
  state.in_flight.erase({root_key(root), media_key});
}

// SQLite integers are signed 64-bit, so a larger size is stored as the maximum instead of wrapping
// to a negative number.
std::int64_t clamp_size(std::uint64_t size) {
  return size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(size);
}

// A regular file (links followed) and its size.
std::optional<std::uint64_t> regular_file_size(const std::filesystem::path& path) {
  struct stat st {};
  // A failure of stat for whatever reason counts as no file, and callers then treat the row as
  // having nothing behind it.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// A row without a recorded size accepts any file, which is the case for pending rows. A negative
// recorded size matches nothing, and the sign is checked before the cast because -1 would
// otherwise become a huge unsigned value.
bool size_matches(const std::optional<std::int64_t>& recorded, std::uint64_t actual) {
  if (!recorded) return true;
  return *recorded >= 0 && static_cast<std::uint64_t>(*recorded) == actual;
}

// Settles pending rows left by interrupted runs by looking at the disk: a row whose file exists
// becomes ready, any other is deleted. The comparison is strict, so a row aged exactly 24 hours
// stays.
CoreResult<void> clean_stale(const DownloadIndex& index, base::sqlite::Database& db) {
  std::int64_t cut_off = now_ms() - kStaleMs;
  auto stmt = db.prepare(
      "SELECT media_key, relative_path FROM media_downloads "
      "WHERE state = 'pending' AND updated_at_ms < ?1");
  if (!stmt)
    return std::unexpected(storage("prepare stale media download cleanup", stmt.error().message));
  if (auto bound = stmt->bind(1, cut_off); !bound) {
    return std::unexpected(storage("query stale media downloads", bound.error().message));
  }
  // The rows are read to the end before any is changed, so the updates and deletes below don't
  // alter the table under a running query.
  std::vector<std::pair<std::string, std::string>> rows;
  for (;;) {
    auto step = stmt->step();
    if (!step) return std::unexpected(storage("query stale media downloads", step.error().message));
    if (*step == base::sqlite::Step::kDone) break;
    auto row = stmt->row<std::string, std::string>();
    if (!row) return std::unexpected(storage("read stale media downloads", row.error().message));
    rows.emplace_back(std::move(std::get<0>(*row)), std::move(std::get<1>(*row)));
  }
  for (const auto& [key, relative] : rows) {
    auto full = index.full_path(relative);
    std::optional<std::uint64_t> size = full ? regular_file_size(*full) : std::nullopt;
    // The file reached its final name but the row was never completed, so the size found on disk
    // is recorded as the true one.
    if (size) {
      if (auto r = db.execute(
              "UPDATE media_downloads SET state = 'ready', size_bytes = ?3, updated_at_ms = ?4 "
              "WHERE media_key = ?1 AND relative_path = ?2",
              key, relative, clamp_size(*size), now_ms());
          !r) {
        return std::unexpected(storage("repair stale media download", r.error().message));
      }
    } else if (auto r = db.execute(kDeleteRow, key, relative); !r) {
      return std::unexpected(storage("delete media download index record", r.error().message));
    }
  }
  return remove_stale_partial_downloads(index.root() / "objects" / "message-media",
                                        std::chrono::system_clock::now() - std::chrono::hours(24));
}

}  // namespace

// Accepts only paths that can't climb out of the root. "a/b", "a//b" and "a/./b" pass; "", "/a",
// "./a" and "a/../b" are refused, the last even though it would end up inside the root.
bool is_usable_relative_path(std::string_view relative_path) {
  if (relative_path.empty() || relative_path.front() == '/') return false;
  bool first = true;
  bool any = false;
  std::size_t start = 0;
  while (start <= relative_path.size()) {
    auto end = relative_path.find('/', start);
    if (end == std::string_view::npos) end = relative_path.size();
    auto segment = relative_path.substr(start, end - start);
    // After the last segment this moves start past the size, which ends the loop. With a trailing
    // slash, start equals the size once, giving an empty segment that is skipped.
    start = end + 1;
    if (segment.empty()) continue;
    if (segment == ".") {
      if (first) return false;
      continue;
    }
    first = false;
    if (segment == "..") return false;
    any = true;
  }
  return any;
}

// Paths read back from the database go through this check too, so a row with an unusable path is
// handled like a row whose file is missing.
std::optional<std::filesystem::path> DownloadIndex::full_path(
    std::string_view relative_path) const {
  if (!is_usable_relative_path(relative_path)) return std::nullopt;
  return root_ / std::filesystem::path(std::string(relative_path));
}

std::uint64_t download_index_opens_on_runtime_workers() {
  // Relaxed order is enough because the counter guards no other data.
  return opens_on_workers.load(std::memory_order_relaxed);
}

CoreResult<base::sqlite::Database> DownloadIndex::open() const {
  if (base::Runtime::current() != nullptr) opens_on_workers.fetch_add(1, std::memory_order_relaxed);
  if (auto created = base::fs::create_private_dirs(root_); !created) {
    return std::unexpected(storage("create media store directory", created.error().message));
  }
  base::sqlite::OpenOptions options;
  // Operations use separate connections, so one may meet another's lock; it then waits up to five
  // seconds before failing.
  options.busy_timeout_ms = 5000;
  options.foreign_keys = false;
  auto db = base::sqlite::Database::open(root_ / "index.sqlite3", options);
  if (!db) return std::unexpected(storage("open media download index", db.error().message));
  if (auto init = db->exec(kSchema); !init) {
    return std::unexpected(storage("initialize media download index", init.error().message));
  }
  auto& state = process_state();
  auto key = root_key(root_);
  bool clean = false;
  {
    std::lock_guard lock(state.mu);
    // Only the caller whose insert adds the root does the cleaning. The root is marked before the
    // work starts, so the lock need not be held during disk access, and other threads opening the
    // same root meanwhile go on without waiting.
    clean = state.cleaned_roots.insert(key).second;
  }
  if (clean) {
    // A failed cleanup is logged and does not fail the open. Taking the root out of the set again
    // lets the next open retry.
    if (auto cleaned = clean_stale(*this, *db); !cleaned) {
      base::log::warn(kLogTarget, "failed to clean stale media downloads",
                      {{"error", cleaned.error().text()}});
      std::lock_guard lock(state.mu);
      state.cleaned_roots.erase(key);
    }
  }
  return std::move(*db);
}

// Tells three outcomes apart: an error when the index can't be used, an empty value when the file
// has to be downloaded, and a path when it can be reused.
CoreResult<std::optional<std::filesystem::path>> DownloadIndex::cached_path(
    const DownloadRequest& request) const {
  using Result = std::optional<std::filesystem::path>;
  auto db = open();
  if (!db) return std::unexpected(db.error());
  auto row = db->query_row<std::string, std::string, std::optional<std::int64_t>>(
      "SELECT relative_path, state, size_bytes FROM media_downloads WHERE media_key = ?1",
      request.media_key);
  if (!row) return std::unexpected(storage("query media download index", row.error().message));
  if (!*row) return Result{};
  auto& [relative, state, size_bytes] = **row;
  auto full = full_path(relative);
  std::optional<std::uint64_t> size = full ? regular_file_size(*full) : std::nullopt;
  bool usable = size && size_matches(size_bytes, *size);
  if (state == "pending") {
    // The pending row is left in place, because a download that is still running may own it.
    if (!usable) return Result{};
    // The file was moved into place but the download never recorded it.
    if (auto r = db->execute(
            "UPDATE media_downloads SET state = 'ready', size_bytes = ?2, updated_at_ms = ?3 "
            "WHERE media_key = ?1 AND relative_path = ?4",
            request.media_key, clamp_size(*size), now_ms(), relative);
        !r) {
      return std::unexpected(storage("repair media download index", r.error().message));
    }
    return Result{*full};
  }
  // A ready row is trusted only while its file is there with the recorded size. If 100 bytes were
  // recorded and 80 are found, the row goes but the file stays, and a later reserve steps over
  // that name because lstat still finds it.
  if (!usable) {
    if (auto r = db->execute(kDeleteRow, request.media_key, relative); !r) {
      return std::unexpected(storage("delete media download index record", r.error().message));
    }
    return Result{};
  }
  return Result{*full};
}

// Picks a free name and records it as pending. On success the key stays in flight, so the caller
// must end the reservation with complete or cancel.
CoreResult<DownloadReservation> DownloadIndex::reserve(const DownloadRequest& request) const {
  auto folder = message_media_dir(request.created_at_ms);
  if (auto created = base::fs::create_private_dirs(root_ / folder); !created) {
    return std::unexpected(storage("create message media directory", created.error().message));
  }
  auto db = open();
  if (!db) return std::unexpected(db.error());

  // One download per attachment at a time: a second download of the same media key would be
  // handed the same file name and could delete the first one's row.
  auto& process = process_state();
  std::pair<std::string, std::string> flight{root_key(root_), request.media_key};
  {
    std::lock_guard lock(process.mu);
    if (!process.in_flight.insert(flight).second) {
      return std::unexpected(CoreError::storage("media download is already in progress"));
    }
  }
  // Every error exit from here on has to go through this, or the key would stay in flight with no
  // reservation to release it.
  auto fail = [&](CoreError error) {
    std::lock_guard lock(process.mu);
    process.in_flight.erase(flight);
    return std::unexpected(std::move(error));
  };

  // An immediate transaction takes the write lock at the start, so no other connection can claim a
  // name between the check and the insert, and the old row's deletion is committed together with
  // the new row.
  auto tx = db->begin_immediate();
  if (!tx) return fail(storage("start media download reservation", tx.error().message));
  // A row of this key that no download of this process holds is left over from an interrupted
  // run: replace it.
  if (auto r = db->execute("DELETE FROM media_downloads WHERE media_key = ?1", request.media_key);
      !r) {
    return fail(storage("clear stale media download reservation", r.error().message));
  }
  // Tries the plain name first and then numbered ones: "photo.jpg", "photo (1).jpg", up to "photo
  // (9999).jpg".
  for (std::uint32_t n = 0; n <= 9999; ++n) {
    std::string name = file_name_with_suffix(request.file_name, n, request.needs_bin_suffix);
    auto relative = folder / name;
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    if (::lstat((root_ / relative).c_str(), &st) == 0) continue;
    std::string relative_text = base::text::to_valid_utf8(relative.native());
    std::ranges::replace(relative_text, '\\', '/');
    auto nfc = base::text::to_nfc(relative_text);
    // Names are compared in composed, lower-case form, so "Photo.jpg" collides with "photo.jpg"
    // even where the disk would keep both. If composing fails, the text is lowered as it is.
    auto path_key = base::text::to_lower(nfc ? *nfc : relative_text);
    if (!path_key) return fail(storage("check media download filename", path_key.error().message));
    auto taken = db->query_row<bool>(
        "SELECT EXISTS(SELECT 1 FROM media_downloads WHERE path_key = ?1)", *path_key);
    if (!taken) return fail(storage("check media download filename", taken.error().message));
    if (*taken && **taken) continue;
    if (auto r = db->execute(
            "INSERT INTO media_downloads (media_key, relative_path, path_key, original_name, "
            "stored_name, mime_type, safety_applied, state, size_bytes, created_at_ms, "
            "updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'pending', NULL, ?8, ?9)",
            request.media_key, relative_text, *path_key, request.file_name, name, request.mime_type,
            request.safety_applied, request.created_at_ms, now_ms());
        !r) {
      return fail(storage("reserve media download filename", r.error().message));
    }
    if (auto committed = tx->commit(); !committed) {
      return fail(storage("commit media download reservation", committed.error().message));
    }
    return DownloadReservation{.path = root_ / relative,
                               .relative_path = std::move(relative_text),
                               .media_key = request.media_key};
  }
  return fail(CoreError::storage("could not find an available media download filename"));
}

// If the open or the update fails, the key is still in flight and the caller has to cancel to free
// it.
CoreResult<void> DownloadIndex::complete(const DownloadReservation& reservation,
                                         std::uint64_t size_bytes) const {
  auto db = open();
  if (!db) return std::unexpected(db.error());
  auto r = db->execute(
      "UPDATE media_downloads SET state = 'ready', size_bytes = ?3, updated_at_ms = ?4 "
      "WHERE media_key = ?1 AND relative_path = ?2",
      reservation.media_key, reservation.relative_path, clamp_size(size_bytes), now_ms());
  if (!r) return std::unexpected(storage("complete media download index", r.error().message));
  release_in_flight(root_, reservation.media_key);
  // No row changed means that the reservation's row was removed or replaced in the meantime. The
  // key is already released by then, so a new download can start.
  if (db->changes() != 1) {
    return std::unexpected(
        CoreError::storage("media download reservation disappeared before completion"));
  }
  return {};
}

CoreResult<void> DownloadIndex::cancel(const DownloadReservation& reservation) const {
  // The download is over whatever happens to its row: a row left behind is replaced by the next
  // reservation of the key, but a key left in flight would refuse every later download of it
  // until the process ends.
  release_in_flight(root_, reservation.media_key);
  auto db = open();
  if (!db) return std::unexpected(db.error());
  // Deleting a row that no longer exists is not an error here.
  auto r = db->execute(kDeleteRow, reservation.media_key, reservation.relative_path);
  if (!r) return std::unexpected(storage("delete media download index record", r.error().message));
  return {};
}

CoreResult<void> remove_stale_partial_downloads(const std::filesystem::path& folder,
                                                std::chrono::system_clock::time_point cut_off) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist holds nothing to clean, as before the first reservation under a
    // root.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return std::unexpected(storage("read media download directory", ec.message()));
  }
  for (auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
    if (ec) return std::unexpected(storage("read media download entry", ec.message()));
    // The type is read without following links, so the recursion never enters a linked directory.
    auto status = it->symlink_status(ec);
    if (ec) return std::unexpected(storage("read media download entry type", ec.message()));
    if (std::filesystem::is_directory(status)) {
      if (auto r = remove_stale_partial_downloads(it->path(), cut_off); !r) return r;
      continue;
    }
    if (!std::filesystem::is_regular_file(status)) continue;
    auto name = base::text::to_valid_utf8(it->path().filename().native());
    // Only names with both the prefix and the suffix are candidates, such as ".download-1.part";
    // other files are left alone whatever their age.
    if (!name.starts_with(".download-") || !name.ends_with(".part")) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) {
      return std::unexpected(storage("read partial download metadata", std::strerror(errno)));
    }
    auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // ENOENT is accepted because the file may have vanished since the lstat, which is the wanted
    // result anyway.
    if (modified < cut_off && ::unlink(it->path().c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(storage("remove stale partial download", std::strerror(errno)));
    }
  }
  return {};
}

}  // namespace matrix_core::media_downloads
