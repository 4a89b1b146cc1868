// Fetching the user's avatar picture from the URL the upstream platform names. The URL is
// untrusted: only https (plain http and loopback addresses only for a homeserver on this
// computer), no credentials, every address of the host public, at most three redirects each
// checked again, 15 seconds per request, at most 10 MiB, and only PNG, JPEG, GIF or WebP by the
// picture's own signature, whatever the server labels it.
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/runtime/task.hpp"

namespace matrix_core::client::avatar_sync {

inline constexpr std::uint64_t kMaxAvatarBytes = 10ull * 1024 * 1024;
inline constexpr int kMaxAvatarRedirects = 3;

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Bmp, Tiff, Ico };

// The format by the leading bytes; the error says why none was recognised.
std::expected<ImageFormat, std::string> detect_image_format(std::string_view bytes);
std::string_view image_format_name(ImageFormat format);

struct AvatarFetchRules {
  // Also plain http and loopback addresses: only when the homeserver itself runs on this
  // computer (a local or test set-up), where the platform serves from loopback too.
  bool allow_loopback = false;
  std::chrono::milliseconds timeout{15'000};
  std::uint64_t max_bytes = kMaxAvatarBytes;
};

struct DownloadedAvatar {
  std::string bytes;
  std::string content_type;  // "image/png", "image/jpeg", "image/gif" or "image/webp"
};

// Whether `homeserver_url` names this computer ("localhost", 127.0.0.0/8 or ::1).
bool is_loopback_homeserver(std::string_view homeserver_url);

// The picture at `url`, or the reason it was refused or could not be fetched.
base::Task<std::expected<DownloadedAvatar, std::string>> download_avatar(
    asio::any_io_executor executor, std::string url, AvatarFetchRules rules = {});

}  // namespace matrix_core::client::avatar_sync
