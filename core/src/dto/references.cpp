// The codecs declared in matrix_core/dto/references.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/references.hpp"

// Enumerations have codecs of their own, through UnitEnum rather than Record, and a record that
// holds one does not replace this line.
template struct base::json::UnitEnum<matrix_core::TimelineTaskAction>;
template struct base::json::Record<matrix_core::TimelineTaskChange>;
template struct base::json::Record<matrix_core::TimelineTasks>;
// A codec that the header only declares needs its line here; without it, code that uses the codec
// does not link.
template struct base::json::Record<matrix_core::TaskReferenceDto>;
template struct base::json::UnitEnum<matrix_core::FileReferenceKind>;
template struct base::json::Record<matrix_core::FileReferenceDto>;
template struct base::json::Record<matrix_core::MessageReplyToDto>;
template struct base::json::UnitEnum<matrix_core::WorkspaceSourceType>;
template struct base::json::Record<matrix_core::TimelineWorkspaceBindingPrompt>;
template struct base::json::Record<matrix_core::TimelineWorkspaceAssistantInvitePrompt>;
