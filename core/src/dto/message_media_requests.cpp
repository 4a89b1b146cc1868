#include "matrix_core/dto/message_media_requests.hpp"

// The codecs declared in message_media_requests.hpp, generated once, here.
template struct base::json::Record<matrix_core::DownloadMessageThumbnailRequest>;
template struct base::json::Record<matrix_core::DownloadMessageMediaRequest>;
template struct base::json::UnitEnum<matrix_core::PaginationDirection>;
