#include "matrix_core/media/message_media.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/runtime/time.hpp"
#include "matrix_core/media/forward_media.hpp"
#include "matrix_core/media/load_or_store.hpp"
#include "mxc/client/client.hpp"

namespace matrix_core::media {
namespace {

constexpr std::string_view kLogTarget = "matrix_core::media::message_media";

// Once resolved, the source is a local path and fails this test, so a message that comes through
// again is not resolved twice.
bool is_mxc(const std::string& uri) {
  return uri.size() >= 6 && uri.starts_with("mxc://");
}

// Its parameters are taken by value because the task outlives the lambda call that creates it. An
// encrypted source goes through the client's decrypting download, any other through the plain one
// by URI.
base::Task<CoreResult<std::string>> fetch(std::shared_ptr<mxc::Client> client, MediaSource source) {
  auto download = source.encrypted_file ? client->download_encrypted(*source.encrypted_file)
                                        : client->download(source.uri);
  auto bounded = base::timeout(kMessageMediaDownloadTimeout, std::move(download));
  auto fetched = co_await std::move(bounded);
  // Two results are nested: the outer one is empty when time ran out, the inner one carries the
  // client's own error. The outer must be tested first.
  if (!fetched) co_return std::unexpected(CoreError::matrix("message media: download timed out"));
  if (!*fetched) {
    co_return std::unexpected(from_mxc("message media", fetched->error()));
  }
  // Measured on the bytes received, since the size a message declares may be absent or wrong.
  // Exceeding the limit is an error, so nothing is stored.
  if ((*fetched)->size() > kMaxTimelineImageBytes) {
    co_return std::unexpected(CoreError::matrix(
        fmt::format("message media: {} bytes is more than an image shown in a timeline may have",
                    (*fetched)->size())));
  }
  co_return std::move(**fetched);
}

// The encrypted file of the content when it carries the image at `uri` that way.
std::optional<base::json::Value> encrypted_file_of(const base::json::Value* content,
                                                   const std::string& uri) {
  if (!content) return std::nullopt;
  const auto* file = content->find("file");
  if (!file || !file->is_object()) return std::nullopt;
  const auto* url = file->find("url");
  // The URL must be the image's own; otherwise the key of a different file would be used to
  // decrypt this one.
  if (!url || !url->as_string() || *url->as_string() != uri) return std::nullopt;
  return *file;
}

}  // namespace

// nullopt stands for both a failure, which is logged here, and an empty download, which is not.
base::Task<std::optional<std::string>> resolve_media_source(media_store::MediaStore store,
                                                            std::shared_ptr<mxc::Client> client,
                                                            MediaSource source,
                                                            std::int64_t created_at_ms,
                                                            std::optional<std::string> mime_type,
                                                            std::optional<std::string> file_name) {
  // An encrypted medium's stored copy that is still its ciphertext is replaced.
  auto ciphertext = source.encrypted_file
                        ? media_downloads::ciphertext_sha256_of(*source.encrypted_file)
                        : std::nullopt;
  media_downloads::StoredMediaRequest request{source.uri, created_at_ms, std::move(mime_type),
                                              std::move(file_name), ciphertext};
  // Captures copies, so the step owns its client and source however late it is called. That is
  // also why `source.uri` is copied into the request above and not moved.
  media_downloads::DownloadStep download = [client, source] { return fetch(client, source); };
  auto storing = media_downloads::load_or_store_downloaded_file(store, std::move(request),
                                                                std::move(download));
  auto stored = co_await std::move(storing);
  if (!stored) {
    base::log::warn(kLogTarget, "failed to resolve message media",
                    {{"error", stored.error().display()}});
    co_return std::nullopt;
  }
  co_return std::move(*stored);
}

// `message` and `content` are references and must stay alive until the task ends. `content` may be
// null; it is used only if the message holds no encrypted file of its own.
base::Task<void> resolve_message_media(media_store::MediaStore store,
                                       std::shared_ptr<mxc::Client> client,
                                       TimelineMessage& message, const base::json::Value* content) {
  if (!store.enabled()) co_return;
  // Done before the image checks, because the early returns below would otherwise skip the
  // forwarded media of messages that are not images.
  auto bundle = resolve_forward_bundle_media(store, client, message);
  co_await std::move(bundle);
  auto* image = std::get_if<content::Image>(&message.content);
  if (!image || !image->media.source || !is_mxc(*image->media.source)) co_return;
  // A copy, so the URI does not depend on the message while this task is suspended.
  const std::string uri = *image->media.source;
  // A declared size over the limit saves the download and ends quietly. Without a declared size
  // the code goes on, and `fetch` measures the real one.
  if (image->media.size && *image->media.size > kMaxTimelineImageBytes) co_return;
  // The record carries the encrypted file as the message gave it (a local echo's content
  // included); a caller's received content stands in for a record made without it.
  auto encrypted = image->media.encrypted_file;
  if (!encrypted) encrypted = encrypted_file_of(content, uri);
  MediaSource source{uri, std::move(encrypted)};
  auto resolving = resolve_media_source(store, client, std::move(source), message.origin_server_ts,
                                        image->media.mimetype, image->media.filename);
  auto path = co_await std::move(resolving);
  // The message may have been changed meanwhile only by this task; look the image up again.
  image = std::get_if<content::Image>(&message.content);
  if (path && image) {
    // Only the source changes; from here on it holds a file path instead of a URI.
    image->media.source = std::move(*path);
  } else {
    base::log::warn(kLogTarget, "failed to resolve timeline message media",
                    {{"room_id", message.room_id}, {"event_id", message.event_id}});
  }
}

}  // namespace matrix_core::media
