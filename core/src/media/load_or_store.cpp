/*
 * Gives the local path of a message's file or thumbnail, running the caller's download step only
 * when no stored copy is found. Both entry points first take a per-key slot from a process-wide
 * registry, so concurrent requests for one medium run one after the other and a later one can find
 * the earlier one's file. A full file passes through the download index: look up, download,
 * reserve a row, write a temporary file, move it into place, complete the row. A thumbnail has no
 * row, and the presence of its target is the whole answer. Disk and index work runs on the
 * blocking pool, and an empty download stores nothing.
 */
#include "matrix_core/media/load_or_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/crypto/base64.hpp"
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
  // Guards `locks` and is not held across a `co_await`, so waiting for one key's semaphore does
  // not stop callers of other keys from reaching the registry.
  std::mutex mu;
  // Weak, because the slots and waiters own the semaphores. An entry whose last owner is gone
  // stays as an expired pointer until the next acquire sweeps it.
  std::unordered_map<std::string, std::weak_ptr<base::Semaphore>> locks;
};

// The process-wide registry, made on first use.
DownloadLocks& download_locks() {
  static DownloadLocks DOWNLOAD_LOCKS;
  return DOWNLOAD_LOCKS;
}

// Exclusive use of one key until it is dropped; the lock lives as long as a slot holds it.
struct DownloadSlot {
  // Declared before `permit` on purpose: members are destroyed in reverse order, so the permit is
  // given back while the semaphore it came from still exists.
  std::shared_ptr<base::Semaphore> lock;
  base::SemaphorePermit permit;
};

// Waits, behind every earlier caller of the same key, for the slot of `key` in the store at
// `root`; the registry's own lock is held only to find or make the key's lock. (Taken by value:
// the task starts when it is awaited, after a caller's temporaries are gone.)
base::Task<DownloadSlot> acquire_download_slot(std::filesystem::path root, std::string key) {
  // The root is part of the key, so the same medium in two stores gets two independent locks.
  const std::string slot_key = media_store::path_to_string(root) + "\n" + key;
  std::shared_ptr<base::Semaphore> lock;
  {
    auto& registry = download_locks();
    std::lock_guard guard(registry.mu);
    // Sweeping on each acquire keeps the map down to the keys in use, at the price of one pass
    // over it.
    std::erase_if(registry.locks, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = registry.locks.find(slot_key); it != registry.locks.end())
      lock = it->second.lock();
    // Checked even when the key was found: slots are dropped without `mu`, so the last owner can
    // go between the sweep and `lock()`, which then yields null. The new semaphore must overwrite
    // that expired entry, hence `insert_or_assign`; an `emplace` would keep the dead pointer, and
    // the next caller would make a second lock for the key.
    if (!lock) {
      lock = std::make_shared<base::Semaphore>(1);
      registry.locks.insert_or_assign(slot_key, lock);
    }
  }
  // The registry's mutex is released by now. The local `lock` keeps the semaphore alive while this
  // caller is queued.
  auto acquiring = lock->acquire();
  auto permit = co_await std::move(acquiring);
  co_return DownloadSlot{std::move(lock), std::move(permit)};
}

// The index's SQLite work, on the blocking pool.
template <class F>
auto on_index(F fn) {
  // The callers' lambdas capture locals by reference. That holds because each caller awaits the
  // job at once, so its frame stays in place until the job has ended.
  return base::blocking(std::move(fn));
}

// `part` is the name the bytes are first written under, `target` the reserved final name. The
// caller puts both in one directory, so creating the parent of `part` serves both.
struct StoreFiles {
  std::filesystem::path part;
  std::filesystem::path target;
};

// Blocks, so it is run on the pool. The target gets its name only after the bytes and the mode are
// in place. On failure it may leave either file behind; removing them is the caller's part.
CoreResult<void> write_and_commit(const StoreFiles& files, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(files.part.parent_path(), ec);
  if (ec) return std::unexpected(CoreError::storage_fmt("write message media: {}", ec.message()));
  if (auto w = base::fs::write_temp_file(files.part, bytes, 0600, true); !w) {
    return std::unexpected(CoreError::storage_fmt("write message media: {}", w.error().message));
  }
  // A mode given when a file is created is narrowed by the process umask; this sets exactly 0600
  // before the file gets its final name.
  if (::chmod(files.part.c_str(), 0600) != 0) {
    return std::unexpected(
        CoreError::storage_fmt("set message media permissions: {}", std::strerror(errno)));
  }
  if (auto c = base::fs::commit_temp_file(files.part, files.target); !c) {
    return std::unexpected(CoreError::storage_fmt("commit message media: {}", c.error().message));
  }
  return {};
}

// Hashes in blocks of 64 KiB, so memory use does not grow with the file. A file that cannot be
// opened or fails during reading gives false, the same answer as a different digest.
bool file_has_sha256(const std::filesystem::path& path, const base::crypto::Sha256Digest& digest) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  base::crypto::Sha256 hasher;
  std::vector<std::uint8_t> block(1 << 16);
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    // The last read is usually short and sets the stream's fail bit, yet its bytes count. A file
    // of 150,000 bytes is read as 65,536, 65,536 and 18,928; the loop ends only after the third
    // part is hashed.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0) hasher.update(base::crypto::ByteView(block.data(), got));
  }
  // Reaching the end of the file sets eof and fail but not bad, so only a real read error stops
  // here, before a digest of partial data is compared.
  if (in.bad()) return false;
  return hasher.finish() == digest;
}

// Drops a stored copy that is the medium's ciphertext: its file, then (through the index's own
// repair of a missing file) its row. Answers whether the index now holds nothing for it.
base::Task<CoreResult<bool>> drop_stored_ciphertext(const DownloadIndex& index,
                                                    const DownloadRequest& request,
                                                    std::filesystem::path path,
                                                    base::crypto::Sha256Digest digest) {
  // A digest that does not match means the copy is not the ciphertext, and it is left alone. The
  // file has to be removed before the index is asked again, since the row's repair depends on the
  // file being missing.
  auto checking = holds_ciphertext(path, digest);
  if (!co_await std::move(checking)) co_return false;
  auto remove = [path] { return base::fs::remove_file_if_exists(path); };
  auto removing = base::blocking(std::move(remove));
  if (auto removed = co_await std::move(removing); !removed) {
    co_return std::unexpected(
        CoreError::storage_fmt("remove undecrypted message media: {}", removed.error().message));
  }
  auto looking = on_index([&index, &request] { return index.cached_path(request); });
  auto again = co_await std::move(looking);
  if (!again) co_return std::unexpected(std::move(again.error()));
  co_return !again->has_value();
}

}  // namespace

// The UUID gives each attempt its own name, so a part file left by an interrupted attempt is not
// the one a new attempt writes.
std::string download_part_file_name(const base::crypto::Uuid& uuid) {
  return ".download-" + uuid.to_string() + ".part";
}

// In a Matrix encrypted file object, `hashes.sha256` covers the encrypted bytes, so a stored file
// that matches it was saved without being decrypted. A missing, non-text, undecodable or wrongly
// sized hash gives nullopt, and the loader then skips the ciphertext check.
std::optional<base::crypto::Sha256Digest> ciphertext_sha256_of(const base::json::Value& file) {
  const auto* hashes = file.find("hashes");
  const auto* text = hashes ? hashes->find("sha256") : nullptr;
  if (!text || !text->as_string()) return std::nullopt;
  // Matrix writes this hash as unpadded base64, 43 characters for 32 bytes, where padded text has
  // 44; both forms are accepted.
  auto bytes = base::crypto::base64_decode_any_padding(text->as_string()->str());
  base::crypto::Sha256Digest digest{};
  // The length test must precede the copy, which writes into a digest of fixed size.
  if (!bytes || bytes->size() != digest.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), digest.begin());
  return digest;
}

base::Task<bool> holds_ciphertext(std::filesystem::path path, base::crypto::Sha256Digest digest) {
  auto check = [path = std::move(path), digest] { return file_has_sha256(path, digest); };
  auto checking = base::blocking(std::move(check));
  co_return co_await std::move(checking);
}

// `store` is taken by reference, so the caller keeps it alive until the task ends. nullopt means
// the download succeeded but was empty; errors of the index, the download or the disk come back as
// the error value.
base::Task<CoreResult<std::optional<std::string>>> load_or_store_downloaded_file(
    const media_store::MediaStore& store, StoredMediaRequest request, DownloadStep download) {
  auto req = DownloadRequest::create(request.uri, media_store::MediaFormat::file(),
                                     request.created_at_ms, request.mime_type, request.file_name);
  const DownloadIndex index(store.root());
  auto acquiring = acquire_download_slot(store.root(), req.media_key);
  const DownloadSlot slot = co_await std::move(acquiring);

  // The lookup comes after the slot is taken: a request that waited for another one of the same
  // key then sees the row that one completed.
  auto looking = on_index([&index, &req] { return index.cached_path(req); });
  auto cached = co_await std::move(looking);
  if (!cached) co_return std::unexpected(std::move(cached.error()));
  // With a known ciphertext hash each cache hit reads the whole stored file again. If the copy is
  // dropped, `cached` is emptied and the code goes on as for a medium not stored yet.
  if (*cached && request.ciphertext_sha256) {
    auto dropping = drop_stored_ciphertext(index, req, **cached, *request.ciphertext_sha256);
    auto dropped = co_await std::move(dropping);
    if (!dropped) co_return std::unexpected(std::move(dropped.error()));
    if (*dropped) cached->reset();
  }
  if (*cached) co_return media_store::path_to_string(**cached);

  auto fetching = download();
  auto bytes = co_await std::move(fetching);
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  if (bytes->empty()) co_return std::nullopt;

  // Reserved only once there are bytes to store, so a failed or empty download leaves no row to
  // undo.
  auto reserving = on_index([&index, &req] { return index.reserve(req); });
  auto reservation = co_await std::move(reserving);
  if (!reservation) co_return std::unexpected(std::move(reservation.error()));
  if (!reservation->path.has_parent_path()) {
    // The reservation stays: the index's own clean-up of stale rows takes it.
    co_return std::unexpected(CoreError::storage("message media path has no parent"));
  }
  auto uuid = base::crypto::Uuid::generate();
  if (!uuid) {
    // No file has been written yet, so the row is all there is to undo. The result of the cancel
    // is ignored and the missing UUID is what gets reported.
    auto cancelling = on_index([&index, &reservation] { return index.cancel(*reservation); });
    (void)co_await std::move(cancelling);
    co_return std::unexpected(CoreError::storage("write message media: no random UUID"));
  }
  StoreFiles files{reservation->path.parent_path() / download_part_file_name(*uuid),
                   reservation->path};
  std::uint64_t size = bytes->size();
  auto write = [&files, &bytes] { return write_and_commit(files, *bytes); };
  auto writing = base::blocking(std::move(write));
  auto stored = co_await std::move(writing);
  // The row is completed only after the file is in place. A failure to complete lands in `stored`
  // too, so it takes the same undo path as a failed write.
  if (stored) {
    auto completing =
        on_index([&index, &reservation, size] { return index.complete(*reservation, size); });
    stored = co_await std::move(completing);
  }
  if (!stored) {
    // Which step failed is not known here: a failed write can leave the part file, a failed
    // completion the target. Removing a file that is not there is no error. The files go before
    // the row, so the reservation still covers the name while they are removed.
    auto remove = [&files] {
      std::error_code ec;
      std::filesystem::remove(files.part, ec);
      std::filesystem::remove(files.target, ec);
    };
    auto removing = base::blocking(std::move(remove));
    co_await std::move(removing);
    auto cancelling = on_index([&index, &reservation] { return index.cancel(*reservation); });
    // A failed cancel is only logged, so that the caller gets the error that started the undo.
    if (auto cancelled = co_await std::move(cancelling); !cancelled) {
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
  // The target follows from the request alone, so it is known before anything is downloaded and
  // can serve as the lock's key.
  const std::filesystem::path target = store.message_media_path_for(
      request.uri, media_store::MediaFormat::thumbnail_of(std::move(settings)),
      request.created_at_ms, request.mime_type, request.file_name);
  // Both requests would write the same temporary name; the second one finds the first's file.
  auto acquiring = acquire_download_slot(store.root(), media_store::path_to_string(target));
  const DownloadSlot slot = co_await std::move(acquiring);
  auto present = [&target] {
    std::error_code ec;
    // Looks at the entry itself without following a symlink, so any kind of entry under that name
    // counts as present. A status that cannot be read counts as absent and leads to a download.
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
    // A name of this attempt's own: whatever another writer left beside the target (or is
    // writing there) is never written through or moved into place.
    auto uuid = base::crypto::Uuid::generate();
    if (!uuid) return std::unexpected(CoreError::storage("write message media: no random UUID"));
    std::filesystem::path part = target;
    // Replaces the extension but keeps the directory: `abc.png` is written as `abc.<uuid>.tmp`
    // beside its target.
    part.replace_extension(uuid->to_string() + ".tmp");
    if (auto w = base::fs::write_temp_file(part, *bytes, 0600, true); !w) {
      return std::unexpected(CoreError::storage_fmt("write message media: {}", w.error().message));
    }
    if (auto c = base::fs::commit_temp_file(part, target); !c) {
      std::filesystem::remove(part, ec);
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
