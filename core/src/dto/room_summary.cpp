// The codecs declared in matrix_core/dto/room_summary.hpp, generated once, here (see docs/json.md).
#include "matrix_core/dto/room_summary.hpp"

template struct base::json::UnitEnum<matrix_core::MessageSendState>;
template struct base::json::Record<matrix_core::RoomWorkspace>;
template struct base::json::Record<matrix_core::RoomAvatarMember>;
template struct base::json::Record<matrix_core::RoomInvitationDetails>;
// These preview records are distinct from the content records in timeline_content.cpp, even where
// the names match, as with Text, Redacted and Unsupported.
template struct base::json::Record<matrix_core::preview::Text>;
template struct base::json::Record<matrix_core::preview::MeetingMinutesReady>;
template struct base::json::Record<matrix_core::preview::MeetingMinutesFailed>;
template struct base::json::Record<matrix_core::preview::MeetingMinutesNoTranscript>;
template struct base::json::Record<matrix_core::preview::Process>;
template struct base::json::Record<matrix_core::preview::Media>;
template struct base::json::Record<matrix_core::preview::Redacted>;
template struct base::json::Record<matrix_core::preview::Encrypted>;
template struct base::json::Record<matrix_core::preview::Unsupported>;
// A new preview record needs a line of its own above; this one covers the variant type only.
template struct base::json::TaggedEnum<matrix_core::RoomLatestPreview>;
// The copy, move and destruction of RoomSummary are in summary_members.cpp, together with those of
// the thread and reply summaries.
template struct base::json::Record<matrix_core::RoomSummary>;
