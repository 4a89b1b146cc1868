#pragma once
// The typed contract of the downloads of a message's media into the account's media store: the
// attachment itself, or a scaled thumbnail of an image. Each answers the stored file's local path.

#include <string>

#include "app/ipc/typed_command.hpp"
#include "base/json/codec.hpp"
#include "matrix_core/dto/message_media_requests.hpp"

namespace app::commands::message_media_contract {

struct DownloadMediaRequest {
  matrix_core::DownloadMessageMediaRequest request;
};
struct DownloadThumbnailRequest {
  matrix_core::DownloadMessageThumbnailRequest request;
};

inline constexpr ipc::TypedCommand<DownloadMediaRequest, std::string> kDownloadMessageMedia{
    "matrix_download_message_media"};
inline constexpr ipc::TypedCommand<DownloadThumbnailRequest, std::string>
    kDownloadMessageThumbnail{"matrix_download_message_thumbnail"};

// Calls `visit` with each command of the family.
template <class Visit>
void for_each_command(Visit&& visit) {
  visit(kDownloadMessageMedia);
  visit(kDownloadMessageThumbnail);
}

}  // namespace app::commands::message_media_contract

namespace base::json {

template <>
struct Codec<app::commands::message_media_contract::DownloadMediaRequest>
    : Record<app::commands::message_media_contract::DownloadMediaRequest> {
  using R = app::commands::message_media_contract::DownloadMediaRequest;
  static constexpr std::string_view name = "DownloadMediaRequest";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::message_media_contract::DownloadMediaRequest>;

template <>
struct Codec<app::commands::message_media_contract::DownloadThumbnailRequest>
    : Record<app::commands::message_media_contract::DownloadThumbnailRequest> {
  using R = app::commands::message_media_contract::DownloadThumbnailRequest;
  static constexpr std::string_view name = "DownloadThumbnailRequest";
  static constexpr auto fields = Fields{field("request", &R::request)};
};
extern template struct Record<app::commands::message_media_contract::DownloadThumbnailRequest>;

}  // namespace base::json
