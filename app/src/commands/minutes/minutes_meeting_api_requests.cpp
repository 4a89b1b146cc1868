// The codecs of the Minutes meeting and workflow action commands' request records, compiled once
// and apart from the commands' coroutines.
#include "app/commands/minutes/minutes_actions_contract.hpp"
#include "app/commands/minutes/minutes_contract.hpp"

// An explicit instantiation definition makes the compiler emit the members of `Record` for that
// type in this translation unit, whether or not anything here calls them. It needs the request
// type complete, which the two contract headers provide. A program may hold just one such
// definition per type, so repeating one of these lines in another source file breaks that rule,
// possibly without a diagnostic.
template struct base::json::Record<app::commands::minutes_contract::ListMeetingsRequest>;
template struct base::json::Record<app::commands::minutes_contract::CreateMeetingRequest>;
template struct base::json::Record<app::commands::minutes_contract::MeetingIdRequest>;
template struct base::json::Record<app::commands::minutes_contract::MeetingRevisionRequest>;
template struct base::json::Record<app::commands::minutes_contract::StopMeetingRequest>;
template struct base::json::Record<app::commands::minutes_contract::UpdateMeetingContextRequest>;
template struct base::json::Record<app::commands::minutes_contract::RegenerateViewpointTreeRequest>;
template struct base::json::Record<app::commands::minutes_contract::RegenerateArtifactRequest>;

// These types live in `minutes_actions_contract`, a separate namespace from the group above, so
// the qualifier matters when a line is added or moved. The order of the lines carries no meaning.
template struct base::json::Record<app::commands::minutes_actions_contract::SaveMeetingSnapshotRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::GenerateLiveSummaryRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::UpdateSpeakerOverridesRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::UpdateActionItemRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::WorkflowActionRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::AudioActionRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::TruncateAudioRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::RetryTranscriptRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::RetryRealtimeRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::AcquireRecordingLeaseRequest>;
template struct base::json::Record<app::commands::minutes_actions_contract::PreviewAudioTruncationRequest>;
