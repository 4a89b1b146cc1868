// The codecs declared in matrix_core/dto/agent_run.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/agent_run.hpp"

// Each line is an explicit instantiation definition: it emits the codec's member functions for
// that type into this object file, called or not. A program may hold just one such definition per
// type, so the same line must not be repeated in another source file.
template struct base::json::Record<matrix_core::TimelineReasoningRef>;
template struct base::json::Record<matrix_core::TimelineReasoning>;
template struct base::json::Record<matrix_core::TimelineTokenCounts>;
template struct base::json::Record<matrix_core::TimelineTokenContext>;
template struct base::json::Record<matrix_core::TimelineTokenUsage>;
template struct base::json::UnitEnum<matrix_core::AgentActivityKind>;
template struct base::json::UnitEnum<matrix_core::AgentActivityPhase>;
template struct base::json::UnitEnum<matrix_core::AgentActivityStatus>;
template struct base::json::UnitEnum<matrix_core::AgentActivityTrigger>;
template struct base::json::Record<matrix_core::TimelineAgentActivity>;
template struct base::json::Record<matrix_core::agent_session::CodingAgentThread>;
template struct base::json::Record<matrix_core::agent_session::CodingAgentMessage>;
template struct base::json::Record<matrix_core::agent_session::WorkspaceAgent>;
// Only the type named on a line is explicitly instantiated, not the other types its codec uses, so
// the three agent_session records above keep lines of their own beside this variant.
template struct base::json::UntaggedEnum<matrix_core::TimelineAgentSession>;
template struct base::json::Record<matrix_core::TimelineAgentError>;
template struct base::json::Record<matrix_core::TimelineProcessRef>;
template struct base::json::Record<matrix_core::TimelineProcessSse>;
template struct base::json::Record<matrix_core::TimelineStageConclusion>;
