// Every page and every dialog of the product, each with the browser test that opens it: the
// finish of that test checks the page's controls, and the dialog watcher of the harness checks
// each dialog's controls once it has settled. `surfaces.e2e.ts` fails when a page or a dialog of
// the sources is missing here, or when the test named for it is not in its file.

/** Where a page or dialog is opened: a test file of `e2e/` and the test's title as its file spells it. */
export interface OpenedBy {
  file: string;
  test: string;
}

/**
 * The pages: the auxiliary windows by their HTML entry (`pages/<name>.html`), the main window's
 * views by their route as the router spells it (child routes of the rooms view without their
 * leading slash).
 */
export const kPagesOpened: Record<string, OpenedBy> = {
  'pages/bridge-explorer.html': { file: 'bridge-explorer.e2e.ts', test: 'scrolls a folder of ten thousand entries, previews the last file and asks for an entry of an absolute path as named' },
  'pages/code-view.html': { file: 'code-view.e2e.ts', test: 'shows the change set with its tree and colours, collapses a file and opens the full file' },
  'pages/event-source.html': { file: 'pages-themes.e2e.ts', test: '/pages/event-source.html' },
  'pages/html-preview.html': { file: 'pages-themes.e2e.ts', test: '/pages/html-preview.html' },
  'pages/media-preview.html': { file: 'document-previews.e2e.ts', test: 'draws every page of a PDF into its own canvas with the worker and fonts of the page' },
  'pages/meeting-invitations.html': { file: 'meetings.e2e.ts', test: 'the invitations window joins one meeting, puts another off by keyboard, and follows updates' },
  'pages/meeting-invitee-picker.html': { file: 'meetings.e2e.ts', test: 'the invitee picker of a room lists its members, locks the user, and Next starts the meeting' },
  'pages/meeting-member-invite.html': { file: 'pages-themes.e2e.ts', test: '/pages/meeting-member-invite.html' },
  'pages/minutes.html': { file: 'minutes.e2e.ts', test: 'lays every row of the list on the headings\' columns whatever its actions' },
  'pages/minutes-detail.html': { file: 'pages-themes.e2e.ts', test: '/pages/minutes-detail.html' },
  'pages/schedule.html': { file: 'schedule.e2e.ts', test: 'confirms a proposal, shows a schedule with its history and its month, and opens a sent message' },
  'pages/screen-capture.html': { file: 'screen-capture.e2e.ts', test: 'shows the toolbar of a dragged region readable in the %s theme' },
  'pages/settings.html': { file: 'settings.e2e.ts', test: 'shows the account, moves between sections by keyboard and saves a preference' },
  'pages/task-board.html': { file: 'task-board.e2e.ts', test: 'lists, boards and opens tasks, keeps hostile titles as text, and leads back to the chat' },
  'pages/tool-call-detail.html': { file: 'agents.e2e.ts', test: 'shows a call sent to the open window, its output as text, and follows the update' },
  'pages/wexel-task-detail.html': { file: 'pages-themes.e2e.ts', test: '/pages/wexel-task-detail.html' },
  'pages/wexel-task-list.html': { file: 'pages-themes.e2e.ts', test: '/pages/wexel-task-list.html' },
  '/login': { file: 'main-window.e2e.ts', test: 'lists saved accounts, starts nothing by itself and removes a signed-out one' },
  '/rooms': { file: 'rooms.e2e.ts', test: 'scrolls a thousand rooms drawing only what shows, and opens one from the keyboard' },
  ':roomId': { file: 'rooms.e2e.ts', test: 'opens at the newest message, keeps the rows in place when older ones are prepended, and follows new ones' },
  ':roomId/thread/:threadRootEventId': { file: 'threads.e2e.ts', test: 'opens a thread beside the room, replies in it and shows the thread list' },
  '/discover/contacts': { file: 'discover.e2e.ts', test: 'finds a contact among thousands and chats with them, then installs a Messenger Agent' },
  '/discover/experts': { file: 'pages-themes.e2e.ts', test: '/#/discover/experts' },
  '/workspaces': { file: 'workspaces.e2e.ts', test: 'lists every workspace and every deleted one, creates one through its key step and opens an agent workspace' },
  '/workspaces/client-agents': { file: 'pages-themes.e2e.ts', test: '/#/workspaces/client-agents' },
  '/meeting': { file: 'control-styles.e2e.ts', test: 'draws the meeting records\' actions as the design does, in each state' },
  '/meeting/minutes/:meetingId': { file: 'control-styles.e2e.ts', test: 'draws the meeting minutes\' Copy button as the design does and copies the minutes with it' },
  '/:platform/workspaces': { file: 'pages-themes.e2e.ts', test: '/#/tovra/workspaces' },
  '/:platform/assistants': { file: 'pages-themes.e2e.ts', test: '/#/tovra/assistants' },
};

/**
 * The dialogs: each `Dialog.Root` and each element of role dialog or alertdialog of the sources,
 * named `<source file>#<component that draws it>`.
 */
export const kDialogsOpened: Record<string, OpenedBy> = {
  'src/main/login-page.tsx#LoginPage': { file: 'main-window.e2e.ts', test: 'lists saved accounts, starts nothing by itself and removes a signed-out one' },
  'src/main/upstream-session.tsx#UpstreamReauthDialog': { file: 'main-window.e2e.ts', test: 'asks for the upstream platform\'s authorization over the room once its session is refused, and signs out from it' },
  'src/pages/agent/client-agents-page.tsx#InstallDialog': { file: 'discover.e2e.ts', test: 'finds a contact among thousands and chats with them, then installs a Messenger Agent' },
  'src/pages/agent/client-agents-page.tsx#RevokeDialog': { file: 'discover.e2e.ts', test: 'asks before it deletes a Messenger Agent, keeps it on Cancel and deletes it on Delete' },
  'src/pages/bridge-explorer/explorer-parts.tsx#ConfirmDialog': { file: 'bridge-explorer.e2e.ts', test: 'opens the upload dialog on the workspace and asks before it drops an edited file\'s changes' },
  'src/pages/bridge-explorer/upload-dialog.tsx#UploadDialog': { file: 'bridge-explorer.e2e.ts', test: 'opens the upload dialog on the workspace and asks before it drops an edited file\'s changes' },
  'src/pages/meeting/sync-dialog.tsx#SyncMinutesDialog': { file: 'window-references.e2e.ts', test: 'the meeting page syncs a meeting\'s notes into the chosen room\'s workspace' },
  'src/pages/minutes/minutes-dialog.tsx#MinutesDialog': { file: 'minutes.e2e.ts', test: 'keeps the recovered audio of a meeting only after the truncation is previewed and confirmed' },
  'src/pages/minutes/space-chooser.tsx#SpaceChooser': { file: 'minutes.e2e.ts', test: 'opens the spaces popover from the current space\'s button, lists the others and closes on Escape' },
  'src/pages/rooms/composer/edit-confirm-dialog.tsx#EditConfirmDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/emoji-picker/emoji-picker.tsx#EmojiPicker': { file: 'composer.e2e.ts', test: 'picks an emoji by keyboard search into the text' },
  'src/pages/rooms/forward-bundle.tsx#ForwardBundleCard': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/message-actions/confirm-remove-dialog.tsx#ConfirmRemoveDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/message-actions/forward-dialog.tsx#ForwardDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/people/leave-room-dialog.tsx#LeaveRoomDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/people/member-list.tsx#RemoveMemberDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/people/picker-dialog.tsx#PickerDialog': { file: 'people.e2e.ts', test: 'creates a group with two members chosen from the contacts' },
  'src/pages/rooms/room-settings/dissolve-room-dialog.tsx#DissolveRoomDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/room-settings/room-settings-dialog.tsx#RoomSettingsDialog': { file: 'control-styles.e2e.ts', test: 'marks the room settings\' open section and draws its fields and buttons as the design does' },
  'src/pages/rooms/search/date-range-filter.tsx#DateRangeFilter': { file: 'window-references.e2e.ts', test: 'message search: a file hit opens in its viewer, and the calendar chooses a range' },
  'src/pages/rooms/search/message-search-panel.tsx#MessageSearchPanel': { file: 'threads.e2e.ts', test: 'searches the room, jumps to a hit and back without losing the draft' },
  'src/pages/rooms/threads/thread-topic-dialog.tsx#ThreadTopicDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/pages/rooms/workspace/binding-dialog.tsx#BindingDialog': { file: 'room-workspace.e2e.ts', test: 'shows the bound workspace and its tasks, opens the board and the explorer, and binds another workspace' },
  'src/pages/schedule/schedule-page.tsx#DismissDialog': { file: 'schedule.e2e.ts', test: 'asks before it dismisses a proposal, keeps it on Cancel and dismisses it on Dismiss' },
  'src/pages/settings/confirm-dialog.tsx#ConfirmDialog': { file: 'settings.e2e.ts', test: 'manages the account: organisation, saved accounts and another login device' },
  'src/pages/settings/saved-accounts-card.tsx#SavedAccountsCard': { file: 'settings.e2e.ts', test: 'asks for the homeserver of another account when custom homeservers are on, and starts nothing on Cancel' },
  'src/pages/task-board/task-board-page.tsx#TaskDrawer': { file: 'task-board.e2e.ts', test: 'lists, boards and opens tasks, keeps hostile titles as text, and leads back to the chat' },
  'src/pages/workspaces/workspace-dialogs.tsx#Frame': { file: 'workspaces.e2e.ts', test: 'lists every workspace and every deleted one, creates one through its key step and opens an agent workspace' },
  'src/shared/people/add-contact-dialog.tsx#AddContactDialog': { file: 'dialog-layers.e2e.ts', test: 'the $name dialog lies above the open thread at $at' },
  'src/shared/people/user-card.tsx#SettingsDialog': { file: 'agents.e2e.ts', test: 'sets the model and the effort of an agent for this chat from its card' },
};

