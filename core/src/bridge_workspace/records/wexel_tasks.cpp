// The codecs declared in matrix_core/bridge_workspace/records/wexel_tasks.hpp, generated once, here (see docs/json.md).
#include "matrix_core/bridge_workspace/records/wexel_tasks.hpp"

// Instantiates the Record codecs for task actors, list items and comments, for the pages that
// group them, and for conversation locations; the types here are all structs, so one codec kind
// serves them.
template struct base::json::Record<matrix_core::WexelTaskActorDto>;
template struct base::json::Record<matrix_core::WexelTaskListItemDto>;
template struct base::json::Record<matrix_core::WexelTaskListPageDto>;
template struct base::json::Record<matrix_core::WexelTaskCommentDto>;
template struct base::json::Record<matrix_core::WexelTaskCommentsPageDto>;
template struct base::json::Record<matrix_core::ConversationLocationDto>;
template struct base::json::Record<matrix_core::ConversationLocationsResponseDto>;
