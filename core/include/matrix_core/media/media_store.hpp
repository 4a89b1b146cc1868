// The media store of an account: the folder "media-store" in the account folder, holding cached
// avatars, downloaded attachments, their thumbnails and the download index. These functions turn
// a content URI and a requested format into stable file paths; none of them writes anything.
//
// Layout below the root:
//   objects/avatar/<object key>.bin                      one avatar per URI and format
//   objects/message-media/YYYY/MM/DD/<stored name>       a whole attachment (see media_downloads)
//   objects/message-media/YYYY/MM/DD/<object key>.<ext>  a thumbnail
//   index.sqlite3                                        the download index
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace matrix_core::media_store {

// Thumbnail parameters of the Matrix content repository.
struct ThumbnailSettings {
  std::string method;  // "crop" or "scale"
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool animated = false;

  friend bool operator==(const ThumbnailSettings&, const ThumbnailSettings&) = default;
};

// The whole file, or a thumbnail.
struct MediaFormat {
  std::optional<ThumbnailSettings> thumbnail;

  static MediaFormat file() { return {}; }
  static MediaFormat thumbnail_of(ThumbnailSettings settings) { return {std::move(settings)}; }
  bool is_file() const { return !thumbnail.has_value(); }

  friend bool operator==(const MediaFormat&, const MediaFormat&) = default;
};

// "file", or "thumbnail:{method}:{width}x{height}:{animated}".
std::string format_label(const MediaFormat& format);

// SHA-256 (64 lower-case hex digits) of kind, LF, the URI byte for byte, LF, the format label.
std::string object_key(std::string_view kind, std::string_view uri, const MediaFormat& format);

// The UTC date of a time in milliseconds since the epoch as "YYYY", "MM", "DD"; "1970", "01", "01"
// when the year falls outside 0..9999.
std::array<std::string, 3> date_path_segments(std::int64_t created_at_ms);

// The extension of a thumbnail file, chosen from the MIME type alone: the sender's file name never
// decides what a stored file's extension is.
std::string thumbnail_extension(const std::optional<std::string>& mime_type);

// The path's bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

class MediaStore {
 public:
  // `enabled`: whether timeline images are downloaded into the store by themselves; every store
  // the desktop core builds has it set.
  explicit MediaStore(std::filesystem::path root, bool enabled = true)
      : root_(std::move(root)), enabled_(enabled) {}

  // The store of an account folder: <account folder>/media-store.
  static MediaStore for_account_dir(const std::filesystem::path& account_dir) {
    return MediaStore(account_dir / "media-store");
  }

  const std::filesystem::path& root() const { return root_; }
  bool enabled() const { return enabled_; }

  std::filesystem::path avatar_path_for(std::string_view uri, const MediaFormat& format) const;

  // For a whole file: the path a first download gets when no stored name collides (the index may
  // add a " (n)" counter); for a thumbnail: its fixed path.
  std::filesystem::path message_media_path_for(std::string_view uri, const MediaFormat& format,
                                               std::int64_t created_at_ms,
                                               const std::optional<std::string>& mime_type,
                                               const std::optional<std::string>& file_name) const;

  // The stored file, if any. A broken index counts as "not downloaded" and is logged.
  std::optional<std::string> cached_message_media_path(
      std::string_view uri, const MediaFormat& format, std::int64_t created_at_ms,
      const std::optional<std::string>& mime_type,
      const std::optional<std::string>& file_name) const;

 private:
  std::filesystem::path root_;
  bool enabled_ = true;
};

}  // namespace matrix_core::media_store
