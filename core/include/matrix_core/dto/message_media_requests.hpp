// What the front end sends to have a message's image or attachment stored locally: the content
// URI with the message's own metadata, the wanted thumbnail size, and for an encrypted
// attachment its encrypted file object; and the direction of a timeline pagination.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/codec.hpp"
#include "base/json/value.hpp"

namespace matrix_core {

struct DownloadMessageThumbnailRequest {
  std::string room_id;
  std::string mxc_uri;
  std::int64_t created_at_ms = 0;
  std::optional<std::string> mimetype;
  std::optional<std::string> filename;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct DownloadMessageMediaRequest {
  std::string room_id;
  std::string mxc_uri;
  std::int64_t created_at_ms = 0;
  std::optional<std::string> mimetype;
  std::optional<std::string> filename;
  // The message's encrypted file object (url, key, iv, hashes, v); none for a plain attachment.
  std::optional<base::json::Value> encrypted_file;
};

enum class PaginationDirection { Backward, Forward };

}  // namespace matrix_core

namespace base::json {

template <>
struct Codec<matrix_core::DownloadMessageThumbnailRequest>
    : Record<matrix_core::DownloadMessageThumbnailRequest> {
  using R = matrix_core::DownloadMessageThumbnailRequest;
  static constexpr std::string_view name = "DownloadMessageThumbnailRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("mxcUri", &R::mxc_uri),
      field("createdAtMs", &R::created_at_ms),
      field("mimetype", &R::mimetype),
      field("filename", &R::filename),
      field("width", &R::width),
      field("height", &R::height),
  };
};
extern template struct Record<matrix_core::DownloadMessageThumbnailRequest>;

template <>
struct Codec<matrix_core::DownloadMessageMediaRequest>
    : Record<matrix_core::DownloadMessageMediaRequest> {
  using R = matrix_core::DownloadMessageMediaRequest;
  static constexpr std::string_view name = "DownloadMessageMediaRequest";
  static constexpr auto fields = Fields{
      field("roomId", &R::room_id),
      field("mxcUri", &R::mxc_uri),
      field("createdAtMs", &R::created_at_ms),
      field("mimetype", &R::mimetype),
      field("filename", &R::filename),
      field("encryptedFile", &R::encrypted_file),
  };
};
extern template struct Record<matrix_core::DownloadMessageMediaRequest>;

template <>
struct Codec<matrix_core::PaginationDirection> : UnitEnum<matrix_core::PaginationDirection> {
  using E = matrix_core::PaginationDirection;
  static constexpr std::string_view name = "PaginationDirection";
  static constexpr std::array texts = {text(E::Backward, "backward"), text(E::Forward, "forward")};
};
extern template struct UnitEnum<matrix_core::PaginationDirection>;

}  // namespace base::json
