/*
 * Turns an image or file message request into the JSON content of a room message, uploading its
 * bytes on the way. Both upload coroutines take the same path: MIME type, file name and size are
 * checked first, upload_bytes sends the bytes plain or encrypted as the target asks, the content
 * builder writes the message around the returned URI, and use_encrypted_sources swaps URIs for
 * file objects last. Failures come back as CoreResult errors, and queueing the finished content is
 * left to the caller. Requests are held by reference, so they must outlive the awaited task.
 */
#include <string>
#include <utility>

#include "base/log/log.hpp"
#include "base/text/text.hpp"
#include "matrix_core/client/message_facade/message_facade.hpp"
#include "matrix_core/message_content/room_message.hpp"
#include "mxc/api/responses.hpp"
#include "mxc/client/client.hpp"
#include "mxc/client/results.hpp"

namespace matrix_core::client {
namespace {

constexpr std::string_view kLog = "matrix_core::client";
// The largest file or thumbnail a message uploads: the bytes are held in memory whole, and a
// homeserver takes no more than this either.
constexpr std::size_t kMaxUploadBytes = 100u << 20;

// RFC 2045 token characters.
bool is_token_char(char c) {
  // Drops control characters, space and DEL. A byte of a non-ASCII character fails here too: it is
  // negative where char is signed and above 0x7f where it is not.
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The uploaded media: its content URI, and for an encrypted room the EncryptedFile object that
// the message carries in place of the URI.
struct Uploaded {
  std::string uri;
  std::optional<base::json::Value> file;
};

// Holds target and bytes by reference across the await, so the calling coroutine has to keep both
// alive until it has the answer. `context` prefixes the error made from a failed upload.
base::Task<CoreResult<Uploaded>> upload_bytes(const UploadTarget& target,
                                              const std::vector<std::uint8_t>& bytes,
                                              std::string content_type,
                                              std::optional<std::string> filename,
                                              std::string_view context) {
  // The request is const and keeps its own bytes, so this is a second full copy, which is then
  // moved into the client call.
  std::string data(bytes.begin(), bytes.end());
  if (target.encrypted) {
    // The content type is not passed on here: what the server stores is ciphertext, and the real
    // type travels inside the message.
    auto upload = target.client->upload_encrypted(std::move(data), std::move(filename));
    auto uploaded = co_await std::move(upload);
    if (!uploaded) co_return std::unexpected(from_mxc(context, uploaded.error()));
    co_return Uploaded{.uri = uploaded->upload.content_uri, .file = std::move(uploaded->file)};
  }
  auto upload = target.client->upload(std::move(content_type), std::move(data), std::move(filename));
  auto uploaded = co_await std::move(upload);
  if (!uploaded) co_return std::unexpected(from_mxc(context, uploaded.error()));
  co_return Uploaded{.uri = uploaded->content_uri, .file = std::nullopt};
}

// An encrypted room's message points at its media with "file" objects instead of URIs.
void use_encrypted_sources(base::json::Value& content, const Uploaded& media,
                           const std::optional<Uploaded>& thumbnail) {
  if (media.file) {
    content.erase("url");
    content.set("file", *media.file);
  }
  // Looked up only after the changes to `content` above, since setting or erasing a key may move
  // the values a pointer refers to. Without an encrypted thumbnail, or without a thumbnail URI in
  // the info, the info stays as the builder made it.
  const auto* info = content.find("info");
  if (!thumbnail || !thumbnail->file || !info || !info->find("thumbnail_url")) return;
  // find gives a const view, so the info is copied, changed and set back whole. The message must
  // not carry both thumbnail_url and thumbnail_file.
  base::json::Value changed = *info;
  changed.erase("thumbnail_url");
  changed.set("thumbnail_file", *thumbnail->file);
  content.set("info", std::move(changed));
}

// What the content builder would refuse after the upload, refused before it: nothing is sent to
// the media repository for a message that cannot go out.
CoreResult<void> check_before_upload(std::string_view filename, std::size_t size,
                                     std::string_view bytes_label, std::string_view size_label) {
  if (base::text::trim(filename).empty()) {
    return std::unexpected(CoreError::invalid_argument("filename is required"));
  }
  if (size == 0) {
    return std::unexpected(CoreError::invalid_argument(std::string(bytes_label) + " are required"));
  }
  // What the front end hands over is bounded before anything goes to the media repository.
  if (size > kMaxAttachmentBytes) {
    return std::unexpected(CoreError::invalid_argument(std::string(size_label) + " is too large"));
  }
  return {};
}

}  // namespace

// Checks the form only and accepts any type. The part before the first ';' must be two tokens
// around a '/', with blanks allowed around the subtype, so "image/png ; q=1" passes and "image/"
// does not.
CoreResult<void> parse_mime_type(std::string_view text) {
  auto essence = text.substr(0, text.find(';'));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) {
    return std::unexpected(CoreError::invalid_argument("a MIME type needs a type and a subtype"));
  }
  if (!is_token(essence.substr(0, slash)) || !is_token(trim(essence.substr(slash + 1)))) {
    return std::unexpected(CoreError::invalid_argument("invalid MIME type: " + std::string(text)));
  }
  // When there is no ';' the essence is the whole text and no parameters are left. Otherwise the
  // +1 skips the ';' itself.
  std::string_view params = essence.size() < text.size() ? text.substr(essence.size() + 1) : "";
  while (!params.empty()) {
    auto end = params.find(';');
    auto param = trim(params.substr(0, end));
    // Each round cuts one parameter off the front, so the loop ends. For "text/plain;
    // charset=utf-8;" the first round takes "charset=utf-8" and leaves nothing, and a blank piece
    // between two semicolons is skipped.
    params = end == std::string_view::npos ? "" : params.substr(end + 1);
    if (param.empty()) continue;
    auto eq = param.find('=');
    // The name has to be a token and the value must not be empty: "charset=" has its '=' at 7 and
    // size 8, so 7 + 1 equals the size and it is refused.
    if (eq == std::string_view::npos || !is_token(param.substr(0, eq)) || eq + 1 == param.size()) {
      return std::unexpected(
          CoreError::invalid_argument("invalid MIME type parameter: " + std::string(param)));
    }
  }
  return {};
}

base::Task<CoreResult<base::json::Value>> upload_image_message_content(
    UploadTarget target, const ImageMessageContentDto& request) {
  if (auto parsed = parse_mime_type(request.mime_type); !parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument("image mime type: " + parsed.error().text()));
  }
  if (auto checked =
          check_before_upload(request.filename, request.bytes.size(), "image bytes", "image size");
      !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  // parse_mime_type lets "text/plain" through, so the image family is checked separately, still
  // before any byte is uploaded.
  if (!request.mime_type.starts_with("image/")) {
    co_return std::unexpected(
        CoreError::invalid_argument("unsupported image mime type: " + request.mime_type));
  }
  // The bytes with their content type alone: the file name travels in the message.
  auto upload =
      upload_bytes(target, request.bytes, request.mime_type, std::nullopt, "upload image");
  auto uploaded = co_await std::move(upload);
  if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));
  auto content = message_content::build_image_message_content(request, uploaded->uri);
  if (!content) co_return std::unexpected(std::move(content.error()));
  use_encrypted_sources(*content, *uploaded, std::nullopt);
  co_return std::move(*content);
}

base::Task<CoreResult<base::json::Value>> upload_file_content(UploadTarget target,
                                                              const FileMessageContentDto& request) {
  if (auto parsed = parse_mime_type(request.mime_type); !parsed) {
    co_return std::unexpected(
        CoreError::invalid_argument("file mime type: " + parsed.error().text()));
  }
  if (auto checked =
          check_before_upload(request.filename, request.bytes.size(), "file bytes", "file size");
      !checked) {
    co_return std::unexpected(std::move(checked.error()));
  }
  if (request.bytes.size() > kMaxUploadBytes) {
    co_return std::unexpected(CoreError::invalid_argument("file size is too large"));
  }
  // A thumbnail counts only with both non-empty bytes and a MIME type. With either lacking, the
  // file is sent as if none had been given.
  const bool with_thumbnail = request.thumbnail_bytes && !request.thumbnail_bytes->empty() &&
                              request.thumbnail_mime_type;
  if (with_thumbnail && request.thumbnail_bytes->size() > kMaxUploadBytes) {
    co_return std::unexpected(CoreError::invalid_argument("thumbnail size is too large"));
  }
  // A malformed thumbnail type refuses the whole message, unlike a failed thumbnail upload below,
  // because at this point nothing has been uploaded yet.
  if (with_thumbnail) {
    if (auto parsed = parse_mime_type(*request.thumbnail_mime_type); !parsed) {
      co_return std::unexpected(
          CoreError::invalid_argument("thumbnail mime type: " + parsed.error().text()));
    }
  }
  // The file goes up as its type and bytes alone; its name travels in the message.
  auto upload = upload_bytes(target, request.bytes, request.mime_type, std::nullopt, "upload file");
  auto uploaded = co_await std::move(upload);
  if (!uploaded) co_return std::unexpected(std::move(uploaded.error()));

  std::optional<Uploaded> thumbnail;
  // The thumbnail goes up only after the file itself has succeeded. Its failure is logged and the
  // message is still built, without a thumbnail.
  if (with_thumbnail) {
    auto thumb_upload = upload_bytes(target, *request.thumbnail_bytes, *request.thumbnail_mime_type,
                                     std::nullopt, "upload thumbnail");
    auto thumb = co_await std::move(thumb_upload);
    if (thumb) {
      thumbnail = std::move(*thumb);
    } else {
      base::log::warn(kLog, "failed to upload video thumbnail; sending video without it");
    }
  }
  // A view into `thumbnail`, which therefore must stay in place and unchanged until the builder
  // has returned.
  std::optional<std::string_view> thumbnail_uri;
  if (thumbnail) thumbnail_uri = thumbnail->uri;
  auto content =
      message_content::build_file_message_content_with_thumbnail(request, uploaded->uri, thumbnail_uri);
  if (!content) co_return std::unexpected(std::move(content.error()));
  use_encrypted_sources(*content, *uploaded, thumbnail);
  co_return std::move(*content);
}

}  // namespace matrix_core::client
