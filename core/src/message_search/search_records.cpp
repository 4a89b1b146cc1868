// The codecs declared in matrix_core/message_search/search_records.hpp, generated once, here (see docs/json.md).
#include "matrix_core/message_search/search_records.hpp"

// An explicit instantiation definition emits the members of the Record specialization in this
// object file, so the named type must be complete here, and a second definition elsewhere would
// break the one-definition rule.
template struct base::json::Record<matrix_core::message_search::RoomMessageSearchMedia>;
template struct base::json::Record<matrix_core::message_search::SearchServiceResult>;
template struct base::json::Record<matrix_core::message_search::SearchServiceResponse>;
template struct base::json::Record<matrix_core::message_search::CachedSearchMediaItem>;
template struct base::json::Record<matrix_core::message_search::CachedSearchMediaRequest>;
