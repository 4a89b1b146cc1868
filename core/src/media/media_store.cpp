/*
 * Works out where media lie under the store's root and whether a message's medium is already
 * there. Avatars and thumbnails are named by a SHA-256 of kind, URI and format, while full message
 * files keep a name made from their download request; message media are also sorted into
 * directories derived from their timestamp. The lookup asks the download index for a full file,
 * but only checks the disk for a thumbnail.
 */
#include "matrix_core/media/media_store.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/crypto/sha256.hpp"
#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/media/media_downloads.hpp"
#include "matrix_core/media/mime_types.hpp"

namespace matrix_core::media_store {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::media_store";

// Changes A to Z only, whatever the locale: `P` is 80 and becomes 112, `p`. Bytes of multi-byte
// characters pass unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Days since 1970-01-01 to a proleptic Gregorian (year, month, day).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01, so that a leap day is the last day of its counted year. For
  // 1970-01-01, z = 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of
  // that year, which the lines below turn into 1 January.
  z += 719468;
  // Division truncates towards zero, so a negative `z` is shifted first to land in the era below;
  // `doe` then stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Counted years start in March, so January and February belong to the next civil year: 1969
  // becomes 1970 in the example above.
  if (m <= 2) ++y;
}

}  // namespace

// This text is hashed by `object_key`, so changing its form renames the stored thumbnails and
// avatars, and existing files are no longer found. A still thumbnail reads like
// `thumbnail:scale:320x240:false`.
std::string format_label(const MediaFormat& format) {
  if (!format.thumbnail) return "file";
  const auto& t = *format.thumbnail;
  return fmt::format("thumbnail:{}:{}x{}:{}", t.method, t.width, t.height,
                     t.animated ? "true" : "false");
}

std::string object_key(std::string_view kind, std::string_view uri, const MediaFormat& format) {
  base::crypto::Sha256 hasher;
  hasher.update(kind).update("\n").update(uri).update("\n").update(format_label(format));
  return base::crypto::to_hex(hasher.finish());
}

std::array<std::string, 3> date_path_segments(std::int64_t created_at_ms) {
  constexpr std::int64_t kDayMs = 86'400'000;
  std::int64_t days = created_at_ms / kDayMs;
  // For -1 ms the division gives day 0 with remainder -1; the decrement makes it day -1,
  // 1969-12-31, instead of 1970-01-01.
  if (created_at_ms % kDayMs < 0) --days;  // towards minus infinity
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  // Years that do not fit four digits share one fallback date, which keeps the first path segment
  // at a fixed width.
  if (year < 0 || year > 9999) return {"1970", "01", "01"};
  return {fmt::format("{:04}", year), fmt::format("{:02}", month), fmt::format("{:02}", day)};
}

std::string thumbnail_extension(const std::optional<std::string>& mime_type) {
  if (!mime_type) return "bin";
  std::string_view essence = base::text::trim(*mime_type);
  // Cuts off parameters: ` Image/PNG; q=1` becomes `image/png` and gives `png`. Without a
  // semicolon `find` returns npos and the whole text is kept.
  essence = base::text::trim(essence.substr(0, essence.find(';')));
  if (essence.empty()) return "bin";
  return std::string(preferred_extension(ascii_lower(essence)));
}

std::string path_to_string(const std::filesystem::path& path) {
  // A native POSIX path is plain bytes in no fixed encoding. For a name that is not valid UTF-8
  // the returned text therefore differs from the path.
  return base::text::to_valid_utf8(path.native());
}

std::filesystem::path MediaStore::avatar_path_for(std::string_view uri,
                                                  const MediaFormat& format) const {
  return root_ / "objects" / "avatar" / fmt::format("{}.bin", object_key("avatar", uri, format));
}

std::filesystem::path MediaStore::message_media_path_for(
    std::string_view uri, const MediaFormat& format, std::int64_t created_at_ms,
    const std::optional<std::string>& mime_type,
    const std::optional<std::string>& file_name) const {
  auto dir = root_ / media_downloads::message_media_dir(created_at_ms);
  if (format.is_file()) {
    auto request =
        media_downloads::DownloadRequest::create(uri, format, created_at_ms, mime_type, file_name);
    // This is the name for suffix number 0. `load_or_store_downloaded_file` writes to the path of
    // its reservation, so a stored full file is looked up through the index and not through this
    // path.
    return dir /
           media_downloads::file_name_with_suffix(request.file_name, 0, request.needs_bin_suffix);
  }
  return dir / fmt::format("{}.{}", object_key("message-media", uri, format),
                           thumbnail_extension(mime_type));
}

std::optional<std::string> MediaStore::cached_message_media_path(
    std::string_view uri, const MediaFormat& format, std::int64_t created_at_ms,
    const std::optional<std::string>& mime_type,
    const std::optional<std::string>& file_name) const {
  if (format.is_file()) {
    auto request =
        media_downloads::DownloadRequest::create(uri, format, created_at_ms, mime_type, file_name);
    auto found = media_downloads::DownloadIndex(root_).cached_path(request);
    // An index that cannot be read is logged and then treated like a medium that is not stored.
    if (!found) {
      base::log::warn(kLogTarget, "failed to query media download index",
                      {{"error", found.error().text()}});
      return std::nullopt;
    }
    if (!*found) return std::nullopt;
    return path_to_string(**found);
  }
  auto path = message_media_path_for(uri, format, created_at_ms, mime_type, file_name);
  struct stat st {};
  // Any failure of `stat`, not just a missing file, counts as not cached.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return path_to_string(path);
}

}  // namespace matrix_core::media_store
