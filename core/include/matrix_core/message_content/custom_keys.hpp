// The names of the system's own data on top of Matrix, all under "tamsi.": keys inside message
// content, relation and reaction keys, event, state, account-data and to-device types. Names are
// compared exactly. Where each is written and read is said next to its builder and reader.
#pragma once

#include <string_view>

namespace matrix_core::custom_keys {

// Message content keys written by this client.
inline constexpr std::string_view kMarkdown = "tamsi.markdown";
inline constexpr std::string_view kFileReference = "tamsi.file_reference";
inline constexpr std::string_view kTaskReference = "tamsi.task_reference";
inline constexpr std::string_view kMeeting = "tamsi.meeting";
inline constexpr std::string_view kAttachmentReferences = "tamsi.attachment_references";
inline constexpr std::string_view kForksFrom = "tamsi.forks_from";  // inside m.relates_to
inline constexpr std::string_view kCardReceipt = "tamsi.card_receipt";
inline constexpr std::string_view kToolApproval = "tamsi.tool_approval";
inline constexpr std::string_view kAskUserQuestionAnswers = "tamsi.ask_user_question_answers";
inline constexpr std::string_view kForwardBundle = "tamsi.forward_bundle";

// Message content keys that agents, bots, bridges and services send.
inline constexpr std::string_view kToolCall = "tamsi.tool_call";
inline constexpr std::string_view kReasoning = "tamsi.reasoning";
inline constexpr std::string_view kSse = "tamsi.sse";
inline constexpr std::string_view kProcessRef = "tamsi.process_ref";
inline constexpr std::string_view kProcessPlaceholder = "tamsi.process_placeholder";
inline constexpr std::string_view kDiff = "tamsi.diff";
inline constexpr std::string_view kCard = "tamsi.card";
inline constexpr std::string_view kBotCard = "tamsi.bot_card";
inline constexpr std::string_view kTasks = "tamsi.tasks";
inline constexpr std::string_view kSuggestions = "tamsi.suggestions";
inline constexpr std::string_view kAgentSession = "tamsi.agent_session";
inline constexpr std::string_view kWorkspaceBindingPrompt = "tamsi.workspace_binding_prompt";
inline constexpr std::string_view kWorkspaceAssistantInvitePrompt =
    "tamsi.workspace_assistant_invite_prompt";
inline constexpr std::string_view kAskUser = "tamsi.ask_user";
inline constexpr std::string_view kScheduleProposal = "tamsi.schedule_proposal";
inline constexpr std::string_view kSchedule = "tamsi.schedule";
inline constexpr std::string_view kTokenUsage = "tamsi.token_usage";        // top level
inline constexpr std::string_view kAgentActivity = "tamsi.agent_activity";  // top level
inline constexpr std::string_view kAgentError = "tamsi.agent_error";
inline constexpr std::string_view kAgentFinal = "tamsi.agent_final";
inline constexpr std::string_view kAgentTurn = "tamsi.agent_turn";
inline constexpr std::string_view kInitialHumanSender = "tamsi.initial_human_sender";  // a string
inline constexpr std::string_view kDingtalk = "tamsi.dingtalk";
inline constexpr std::string_view kServiceNotification = "tamsi.service_notification";  // top level

// Other names.
inline constexpr std::string_view kAgentAck = "tamsi.agent_ack";        // reaction content key
inline constexpr std::string_view kThreadTopic = "tamsi.thread_topic";  // event type
inline constexpr std::string_view kWorkspaces = "tamsi.workspaces";     // state event type
inline constexpr std::string_view kServiceNotificationState = "tamsi.service_notification";
inline constexpr std::string_view kPinnedRooms = "tamsi.pinned_rooms";  // account data
inline constexpr std::string_view kArchivedThreads = "tamsi.archived_threads";
inline constexpr std::string_view kStarredThreads = "tamsi.starred_threads";
inline constexpr std::string_view kSavedPhrases = "tamsi.saved_phrases";
inline constexpr std::string_view kFeatureHintPrefix = "tamsi.feature_hint.";
inline constexpr std::string_view kMeetingInvitation = "tamsi.meeting.invitation";  // to-device
inline constexpr std::string_view kMeetingInvitationCancelled =
    "tamsi.meeting.invitation.cancelled";
inline constexpr std::string_view kResolvedMediaSource = "tamsi.resolved_media_source";
inline constexpr std::string_view kManualRetryTransactionPrefix = "tamsi-manual-retry:";

}  // namespace matrix_core::custom_keys
