#include "matrix_core/media/load_or_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/crypto/uuid.hpp"
#include "base/fs/fs.hpp"
#include "base/log/log.hpp"
#include "base/runtime/blocking.hpp"
#include "base/runtime/semaphore.hpp"
#include "matrix_core/media/media_downloads.hpp"

namespace matrix_core::media_downloads {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::media_downloads";

// One lock per (media store root, media key); an entry lives only while someone holds or waits
// for its lock.
struct DownloadLocks {
  std::mutex mu;
  std::unordered_map<std::string, std::weak_ptr<base::Semaphore>> locks;
};

DownloadLocks& download_locks() {
  static DownloadLocks locks;
  return locks;
}

std::shared_ptr<base::Semaphore> download_lock(const std::string& key) {
  auto& all = download_locks();
  std::lock_guard guard(all.mu);
  std::erase_if(all.locks, [](const auto& entry) { return entry.second.expired(); });
  if (auto it = all.locks.find(key); it != all.locks.end()) {
    if (auto alive = it->second.lock()) return alive;
  }
  auto fresh = std::make_shared<base::Semaphore>(1);
  all.locks.insert_or_assign(key, fresh);
  return fresh;
}

struct StoreFiles {
  std::filesystem::path part;
  std::filesystem::path target;
};

CoreResult<void> write_and_commit(const StoreFiles& files, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(files.part.parent_path(), ec);
  if (ec) return std::unexpected(CoreError::storage_fmt("write message media: {}", ec.message()));
  if (auto w = base::fs::write_temp_file(files.part, bytes, 0600, true); !w) {
    return std::unexpected(CoreError::storage_fmt("write message media: {}", w.error().message));
  }
  if (::chmod(files.part.c_str(), 0600) != 0) {
    return std::unexpected(
        CoreError::storage_fmt("set message media permissions: {}", std::strerror(errno)));
  }
  if (auto c = base::fs::commit_temp_file(files.part, files.target); !c) {
    return std::unexpected(CoreError::storage_fmt("commit message media: {}", c.error().message));
  }
  return {};
}

}  // namespace

base::Task<CoreResult<std::optional<std::string>>> load_or_store_downloaded_file(
    const media_store::MediaStore& store, StoredMediaRequest request, DownloadStep download) {
  auto req = DownloadRequest::create(request.uri, media_store::MediaFormat::file(),
                                     request.created_at_ms, request.mime_type, request.file_name);
  DownloadIndex index(store.root());
  auto lock = download_lock(media_store::path_to_string(store.root()) + "\n" + req.media_key);
  auto acquiring = lock->acquire();
  auto permit = co_await std::move(acquiring);

  auto cached = index.cached_path(req);
  if (!cached) co_return std::unexpected(std::move(cached.error()));
  if (*cached) co_return media_store::path_to_string(**cached);

  auto fetching = download();
  auto bytes = co_await std::move(fetching);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  if (bytes->empty()) co_return std::nullopt;

  auto reservation = index.reserve(req);
  if (!reservation) co_return std::unexpected(std::move(reservation.error()));
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) {
    (void)index.cancel(*reservation);
    co_return std::unexpected(CoreError::storage("write message media: no random UUID"));
  }
  StoreFiles files{reservation->path.parent_path() / (".download-" + uuid->to_string() + ".part"),
                   reservation->path};
  std::uint64_t size = bytes->size();
  auto write = [&files, &bytes] { return write_and_commit(files, *bytes); };
  auto writing = base::blocking(std::move(write));
  auto stored = co_await std::move(writing);
  if (stored) stored = index.complete(*reservation, size);
  if (!stored) {
    auto remove = [&files] {
      std::error_code ec;
      std::filesystem::remove(files.part, ec);
      std::filesystem::remove(files.target, ec);
    };
    auto removing = base::blocking(std::move(remove));
    co_await std::move(removing);
    if (auto cancelled = index.cancel(*reservation); !cancelled) {
      base::log::warn(kLogTarget, "failed to cancel media download reservation",
                      {{"cancel_error", cancelled.error().display()}});
    }
    co_return std::unexpected(std::move(stored.error()));
  }
  co_return media_store::path_to_string(reservation->path);
}

base::Task<CoreResult<std::optional<std::string>>> load_or_store_thumbnail(
    media_store::MediaStore store, StoredMediaRequest request,
    media_store::ThumbnailSettings settings, DownloadStep download) {
  const std::filesystem::path target = store.message_media_path_for(
      request.uri, media_store::MediaFormat::thumbnail_of(std::move(settings)),
      request.created_at_ms, request.mime_type, request.file_name);
  // Both requests would write the same temporary name; the second one finds the first's file.
  auto lock = download_lock(media_store::path_to_string(store.root()) + "\n" +
                            media_store::path_to_string(target));
  auto acquiring = lock->acquire();
  auto permit = co_await std::move(acquiring);
  auto present = [&target] {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(target, ec));
  };
  auto looking = base::blocking(present);
  if (co_await std::move(looking)) co_return media_store::path_to_string(target);

  auto fetching = download();
  auto bytes = co_await std::move(fetching);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  if (bytes->empty()) co_return std::nullopt;
  if (!target.has_parent_path()) {
    co_return std::unexpected(CoreError::storage("message media cache path has no parent"));
  }
  auto write = [&target, &bytes]() -> CoreResult<void> {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) {
      return std::unexpected(
          CoreError::storage_fmt("create media-store message media dir: {}", ec.message()));
    }
    std::filesystem::path part = target;
    part.replace_extension("tmp");
    if (auto w = base::fs::write_temp_file(part, *bytes, 0600, true); !w) {
      return std::unexpected(CoreError::storage_fmt("write message media: {}", w.error().message));
    }
    if (auto c = base::fs::commit_temp_file(part, target); !c) {
      return std::unexpected(CoreError::storage_fmt("commit message media: {}", c.error().message));
    }
    return {};
  };
  auto writing = base::blocking(std::move(write));
  auto stored = co_await std::move(writing);
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  co_return media_store::path_to_string(target);
}

}  // namespace matrix_core::media_downloads
