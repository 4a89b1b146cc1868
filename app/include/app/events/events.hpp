/*
 * Gives emitters one shared spelling for each front-end event, held as compile-time views of
 * string literals, so a name needs no allocation and is usable during static initialization. The
 * text of a literal is what a listener has to match, while the C++ identifier never reaches the
 * page. The same constants are gathered again in one array, which code can walk to cover the
 * events without naming them one by one. Nothing here ties a name to the shape of its payload; the
 * function declared at the end builds the JSON for the deep-link event alone.
 */
#pragma once
// Every front-end event name the back end emits. Names are a domain, a colon and a kebab-case
// name ("matrix:", "app:", "settings:", "edit:", "meeting-invitations:", "tool-call-detail:"), or
// a kebab-case name beginning with "minutes-" or "bridge-explorer-". Events go to every window
// unless their emitter sends them to one; payloads are JSON with camelCase keys, `null` for none.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace app::events {

// The core's notifications, emitted by the event sink.
inline constexpr std::string_view kSyncState = "matrix:sync-state";
// The sink method behind this takes a list of room ids, so one notification can cover several
// rooms at once; the timeline, thread and member notifications take a single room id each.
inline constexpr std::string_view kRoomsUpdated = "matrix:rooms-updated";
// Shared by a room's main timeline and its threads: the sink gets the thread's root event id as an
// optional, and the event name is the same with or without it, so a listener cannot tell the two
// cases apart by name.
inline constexpr std::string_view kTimelineUpdated = "matrix:timeline-updated";
inline constexpr std::string_view kThreadsUpdated = "matrix:threads-updated";
inline constexpr std::string_view kMembersUpdated = "matrix:members-updated";
inline constexpr std::string_view kContactsUpdated = "matrix:contacts-updated";
inline constexpr std::string_view kRoomCapabilitiesUpdated = "matrix:room-capabilities-updated";
// The sink receives a phase together with two unsigned 64-bit counts, for example 3 completed of
// 10. The counts belong to the phase they arrive with, so a listener has to look at both.
inline constexpr std::string_view kRoomDissolveProgress = "matrix:room-dissolve-progress";
// This one and the feature hints below are reported by user id, not by room id as the
// notifications around them are.
inline constexpr std::string_view kSavedPhrasesUpdated = "matrix:saved-phrases-updated";
inline constexpr std::string_view kFeatureHintsUpdated = "matrix:feature-hints-updated";
inline constexpr std::string_view kOrganizationChanged = "matrix:organization-changed";
inline constexpr std::string_view kUpstreamSessionReauthRequired =
    "matrix:upstream-session-reauth-required";
inline constexpr std::string_view kSessionCleared = "matrix:session-cleared";
// The count behind this is optional, so an absent count is a different case from a count of 0 and
// must not be folded into it.
inline constexpr std::string_view kSendQueueRecovered = "matrix:send-queue-recovered";

// Start-up, notifications, updater and exit.
inline constexpr std::string_view kDeepLinkNavigationRequested =
    "app:deep-link-navigation-requested";
inline constexpr std::string_view kLoginCompleting = "app:login-completing";
inline constexpr std::string_view kScreenCaptureShortcut = "app:screen-capture-shortcut";
inline constexpr std::string_view kUpdateStateChanged = "app:update-state-changed";
// Has no "domain:" part, as with the other "minutes-" names, so code that sorts events by the text
// before a colon has to handle names in which no colon occurs.
inline constexpr std::string_view kMinutesExitRequested = "minutes-exit-requested";
// The Minutes window was asked to close while a recording runs; its page asks the user.
inline constexpr std::string_view kMinutesCloseRequested = "minutes-close-requested";

// Emitted by the commands and windows of other parts of the application.
inline constexpr std::string_view kSessionChanged = "matrix:session-changed";
// Separate from "matrix:upstream-session-reauth-required", which the core raises through the sink;
// this name and the window-closed one below stand in the "app:" domain and do not come from the
// core's port.
inline constexpr std::string_view kUpstreamReauthCallbackLoaded =
    "app:upstream-reauth-callback-loaded";
inline constexpr std::string_view kUpstreamReauthWindowClosed = "app:upstream-reauth-window-closed";
inline constexpr std::string_view kWindowTitleChanged = "app:window-title-changed";
// The window gained (true) or lost (false) the focus, to that window's page.
inline constexpr std::string_view kWindowFocusChanged = "app:window-focus-changed";
// From here to the stage-conclusions entry each setting has a name of its own ending in
// "-changed", so a listener subscribes setting by setting; there is no common event for all
// settings.
inline constexpr std::string_view kThemeChanged = "settings:theme-changed";
inline constexpr std::string_view kLanguageChanged = "settings:language-changed";
inline constexpr std::string_view kDevModeChanged = "settings:dev-mode-changed";
inline constexpr std::string_view kThreadListModeChanged = "settings:thread-list-mode-changed";
inline constexpr std::string_view kEnterForNewlineChanged = "settings:enter-for-newline-changed";
inline constexpr std::string_view kCustomHomeserverChanged = "settings:custom-homeserver-changed";
inline constexpr std::string_view kCustomMeetingServerChanged =
    "settings:custom-meeting-server-changed";
inline constexpr std::string_view kCustomMinutesServerChanged =
    "settings:custom-minutes-server-changed";
inline constexpr std::string_view kWorkspaceGroupAutoInitChanged =
    "settings:workspace-group-auto-init-changed";
inline constexpr std::string_view kLegacyMessengerDiscoveryChanged =
    "settings:legacy-messenger-discovery-changed";
// Kept apart from the agent variant below, just as the sink answers two separate questions for
// ordinary and agent desktop notifications. A listener that shows both has to subscribe to both
// names.
inline constexpr std::string_view kMessageNotificationsEnabledChanged =
    "settings:message-notifications-enabled-changed";
inline constexpr std::string_view kAgentMessageNotificationsEnabledChanged =
    "settings:agent-message-notifications-enabled-changed";
inline constexpr std::string_view kShowAgentThreadStageConclusionsChanged =
    "settings:show-agent-thread-stage-conclusions-changed";
// Shares the "settings:" domain but lacks the "-changed" ending, so matching on the domain alone
// would mix it with the value-change events above.
inline constexpr std::string_view kSettingsOpenSection = "settings:open-section";
inline constexpr std::string_view kMeetingInvitationsUpdated = "meeting-invitations:updated";
inline constexpr std::string_view kToolCallDetailUpdated = "tool-call-detail:updated";
inline constexpr std::string_view kToolCallDetailClosed = "tool-call-detail:closed";
inline constexpr std::string_view kBridgeExplorerUploadProgress = "bridge-explorer-upload-progress";
inline constexpr std::string_view kEditUndo = "edit:undo";
inline constexpr std::string_view kEditRedo = "edit:redo";
inline constexpr std::string_view kEditSelectAll = "edit:select-all";
inline constexpr std::string_view kMinutesAppActivity = "minutes-app-activity";
inline constexpr std::string_view kMinutesAppReminderSettingsChanged =
    "minutes-app-reminder-settings-changed";
inline constexpr std::string_view kMinutesAudioUploadProgress = "minutes-audio-upload-progress";
// The recorder sync is spread over three names: its phase, its progress and its upload progress.
// The last two differ only by "upload-", so compare whole names and not a shared prefix.
inline constexpr std::string_view kMinutesRecorderSyncPhase = "minutes-recorder-sync-phase";
inline constexpr std::string_view kMinutesRecorderSyncProgress = "minutes-recorder-sync-progress";
inline constexpr std::string_view kMinutesRecorderSyncUploadProgress =
    "minutes-recorder-sync-upload-progress";

// Holds every name declared above exactly once, in declaration order. The list is kept by hand: a
// new constant that is not added here still compiles and is simply absent for code that walks the
// array. The element type and the length are deduced from the entries, so each entry must be a
// std::string_view; a bare string literal among them would break the deduction. Constants have to
// be declared before this point to be listed.
inline constexpr std::array kCatalogue = {
    kSyncState, kRoomsUpdated, kTimelineUpdated, kThreadsUpdated, kMembersUpdated,
    kContactsUpdated, kRoomCapabilitiesUpdated, kRoomDissolveProgress, kSavedPhrasesUpdated,
    kFeatureHintsUpdated, kOrganizationChanged, kUpstreamSessionReauthRequired, kSessionCleared,
    kSendQueueRecovered,
    kDeepLinkNavigationRequested, kLoginCompleting, kScreenCaptureShortcut, kUpdateStateChanged,
    kMinutesExitRequested, kMinutesCloseRequested, kSessionChanged, kUpstreamReauthCallbackLoaded,
    kUpstreamReauthWindowClosed, kWindowTitleChanged, kWindowFocusChanged, kThemeChanged,
    kLanguageChanged, kDevModeChanged, kThreadListModeChanged, kEnterForNewlineChanged,
    kCustomHomeserverChanged, kCustomMeetingServerChanged, kCustomMinutesServerChanged,
    kWorkspaceGroupAutoInitChanged,
    kLegacyMessengerDiscoveryChanged, kMessageNotificationsEnabledChanged,
    kAgentMessageNotificationsEnabledChanged, kShowAgentThreadStageConclusionsChanged,
    kSettingsOpenSection, kMeetingInvitationsUpdated, kToolCallDetailUpdated,
    kToolCallDetailClosed, kBridgeExplorerUploadProgress, kEditUndo, kEditRedo, kEditSelectAll,
    kMinutesAppActivity, kMinutesAppReminderSettingsChanged, kMinutesAudioUploadProgress,
    kMinutesRecorderSyncPhase, kMinutesRecorderSyncProgress, kMinutesRecorderSyncUploadProgress,
};

// The payload of "app:deep-link-navigation-requested" (events::DeepLinkNavigationPayload,
// app/events/deep_link_payload.hpp).
std::string deep_link_navigation_payload(std::string_view room_id,
                                         const std::optional<std::string>& thread_root_event_id,
                                         std::optional<std::string_view> source);

}  // namespace app::events
