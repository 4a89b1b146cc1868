// Stores one downloaded medium in the media store once: a per-medium lock (shared by every
// account and task of the process), a look-up in the download index, the download, a reserved
// unique file name, a private part file moved into place, and the index row completed; on a
// failure nothing of the attempt stays behind. A second resolution of the same medium waits for
// the first and then finds its file without downloading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto/sha256.hpp"
#include "base/crypto/uuid.hpp"
#include "base/json/value.hpp"
#include "base/runtime/task.hpp"
#include "matrix_core/error/core_error.hpp"
#include "matrix_core/media/media_store.hpp"

namespace matrix_core::media_downloads {

// Fetches the medium's bytes.
using DownloadStep = std::function<base::Task<CoreResult<std::string>>()>;

struct StoredMediaRequest {
  std::string uri;
  std::int64_t created_at_ms = 0;
  std::optional<std::string> mime_type;
  std::optional<std::string> file_name;
  // For a medium stored decrypted, the SHA-256 its encrypted file names for the ciphertext. A
  // stored copy with that digest is the ciphertext itself, as builds that did not decrypt
  // attachments stored it: it is dropped and the medium downloaded again.
  std::optional<base::crypto::Sha256Digest> ciphertext_sha256;
};

// The ciphertext's SHA-256 an encrypted file object names ("hashes"."sha256", base64); none when
// it names no well-formed one.
std::optional<base::crypto::Sha256Digest> ciphertext_sha256_of(const base::json::Value& file);

// Whether the stored file at `path` is the ciphertext of that digest. Reads the whole file on the
// blocking pool; a file that cannot be read is not taken for ciphertext.
base::Task<bool> holds_ciphertext(std::filesystem::path path, base::crypto::Sha256Digest digest);

// The name of the part file a download is written to before it is moved into place:
// ".download-", the UUID in its hyphenated lower-case form, ".part".
std::string download_part_file_name(const base::crypto::Uuid& uuid);

// The absolute path of the stored file, or nothing when the download gave no bytes.
base::Task<CoreResult<std::optional<std::string>>> load_or_store_downloaded_file(
    const media_store::MediaStore& store, StoredMediaRequest request, DownloadStep download);

// The thumbnail road: the file lives at the path the request and the settings fix
// (MediaStore::message_media_path_for), so a stored one is found by a look at the file system;
// otherwise it is downloaded, written beside its target under a name of its own (the target's
// extension replaced by "<random UUID>.tmp") and renamed into place.
// Two requests for the same thumbnail are served one after the other.
base::Task<CoreResult<std::optional<std::string>>> load_or_store_thumbnail(
    media_store::MediaStore store, StoredMediaRequest request,
    media_store::ThumbnailSettings settings, DownloadStep download);

}  // namespace matrix_core::media_downloads
