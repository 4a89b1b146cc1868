// The keys of the smaller namespaces: exactly the tables' keys, and beyond them only the named
// texts kept for a reason of their own. A key a page no longer reads goes from both languages.
import { describe, expect, it } from 'vitest';
import { i18n, kSupportedLanguages } from '.';

type Tree = { [key: string]: string | Tree };

function keysOf(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([key, value]) => {
    const path = prefix ? `${prefix}.${key}` : key;
    return typeof value === 'string' ? [path] : keysOf(value, path);
  });
}

// A plural pair and its Chinese forms (the bare key, or the `_other` key alone) count as one key.
const pluralBase = (key: string) => key.replace(/_(one|other)$/, '');

const kTableKeys: Record<string, readonly string[]> = {

  common: [
    'about', 'account', 'accountAddFailed', 'accountAlreadySavedSwitched', 'accountAlreadySavedSwitchedGeneric',
    'accountData', 'accountRemoveFailed', 'accountSwitchFailed', 'accountsLoadFailed', 'addAccount',
    'addAccountDescription', 'advanced', 'agentMessageNotifications', 'agentMessageNotificationsDescription',
    'autoAcceptContactInvites', 'autoAcceptContactInvitesDescription', 'automaticUpdates',
    'automaticUpdatesDescription', 'avatarImageOnly', 'bindDingtalk', 'cancel', 'changeAvatar', 'check',
    'checkForUpdates', 'checkForUpdatesDescription', 'checking', 'checkingForUpdates', 'chinese',
    'clipboardContextMenu.copy', 'clipboardContextMenu.cut', 'clipboardContextMenu.paste', 'confirmDingtalkUnbind',
    'continue', 'copied', 'copy', 'copyFailed', 'crash.appVersion', 'crash.callStack', 'crash.componentStack',
    'crash.copyDetails', 'crash.copyFailed', 'crash.copySuccess', 'crash.devFootnote', 'crash.developmentBuild',
    'crash.developmentTitle', 'crash.error', 'crash.loadingDetails', 'crash.occurredAt', 'crash.openLogs',
    'crash.reload', 'crash.restart', 'crash.route', 'crash.system', 'crash.title', 'crash.window',
    'crash.writtenToLog', 'currentAccount', 'currentDevice', 'currentOrganization', 'customHomeserver',
    'customHomeserverSaveFailed', 'customMeetingServer', 'customMeetingServerSaveFailed', 'customMinutesServer',
    'customMinutesServerBindingFailed', 'customMinutesServerBusy', 'customMinutesServerHint',
    'customMinutesServerLoadFailed', 'customMinutesServerSaveFailed', 'customMinutesServerUrl',
    'developerDataLoadFailed', 'developerMode', 'developerModeSaveFailed', 'deviceId', 'dingtalk',
    'dingtalkAuthorizationExpired', 'dingtalkBindFailed', 'dingtalkBound', 'dingtalkDescription', 'dingtalkDisabled',
    'dingtalkExpired', 'dingtalkOpenFailed', 'dingtalkPending', 'dingtalkPollFailed', 'dingtalkUnavailable',
    'dingtalkUnbindFailed', 'dingtalkUnbound', 'dingtalkUnknown', 'dingtalkUserCode', 'disabledValue', 'displayName',
    'doneManagingAccounts', 'doneManagingLoginDevices', 'downloading', 'downloadingUpdate',
    'downloadingUpdateVersion', 'enable', 'enableCustomHomeserver', 'enableCustomMeetingServer', 'enabledValue',
    'english', 'enterForNewline', 'enterForNewlineShortcutMac', 'enterForNewlineShortcutOther', 'futureGroups',
    'general', 'hoursValue', 'initialActiveConversations', 'integrations', 'language', 'lastActivity', 'lastSync',
    'latestVersion', 'legacyMessengerDiscovery', 'loading', 'loginDevices', 'loginDevicesLoadFailed', 'logoutDevice',
    'logoutDeviceDescription', 'logoutDeviceFailed', 'logoutDeviceTitle', 'logoutNamedDevice', 'manageAccounts',
    'manageLoginDevices', 'mappedConversations', 'messageHistoryWindow', 'messageNotifications', 'noLoginDevices',
    'noUpdatesAvailable', 'notifications', 'openAuthorizationPage', 'organization', 'organizationLoadFailed',
    'organizationSwitchFailed', 'profileSaveFailed', 'realtimeValue', 'rebindDingtalk', 'removeAccount',
    'removeAccountDescription', 'removeAccountLocalOnlyDescription', 'removeAccountTitle', 'removeLocalAccount',
    'retry', 'roomEncryption', 'save', 'saved', 'savedAccounts', 'saving', 'selectRoom', 'settings', 'settingsTitle',
    'showAgentThreadStageConclusions', 'signOut', 'signOutDescription', 'switchAccount', 'switchOrganization',
    'syncedMessages', 'systemNotificationsDisabled', 'testVersion', 'testVersionsUnavailable', 'theme', 'themeDark',
    'themeDevice', 'themeLight', 'threadListMode', 'threadListModePanel', 'threadListModeQuickEntry', 'titleBar.pin', 'titleBar.pinnedImage',
    'titleBar.unpin', 'titleBar.unpinnedImage', 'unbindDingtalk', 'unknown', 'unknownDevice', 'update', 'updateAvailable',
    'updateAvailableVersion', 'updateCheckFailed', 'updateDoesNotAffectAgentTasks', 'updateNotes', 'updateProgress',
    'updateReady', 'updateReadyVersion', 'version', 'workspaceGroupAutoInit', 'workspaceGroupAutoInitDescription',
  ],
  auth: [
    'addAnotherAccount', 'cancel', 'completingLogin', 'continueOidc', 'currentAccount', 'didNotComplete',
    'removeAccount', 'removeAccountDescription', 'removeAccountTitle', 'removingAccount', 'savedAccounts',
    'showcase.description', 'showcase.title', 'signInAgain', 'subtitle', 'upstreamReauthorizationAccountMismatch',
    'upstreamReauthorizationAction', 'upstreamReauthorizationConfirming', 'upstreamReauthorizationDescription',
    'upstreamReauthorizationFailed', 'upstreamReauthorizationRetry', 'upstreamReauthorizationTitle',
    'upstreamReauthorizationWaiting', 'waitingForBrowser',
  ],
  rooms: [
    'agentReplyCompleted', 'agentReplyFailed', 'agentWaitingForYou', 'create.addContact', 'create.cancel',
    'create.contactsUnavailable', 'create.createGroup', 'create.creating', 'create.description', 'create.empty',
    'create.emptyGroup', 'create.groupFilterLabel', 'create.groupTitle', 'create.groups.all',
    'create.groups.contacts', 'create.groups.tovra', 'create.groups.wexel', 'create.noMatch', 'create.open',
    'create.openMenu', 'create.removeSelected', 'create.roomName', 'create.roomNamePlaceholder',
    'create.searchShort', 'create.selectedCount', 'draft', 'empty', 'groups.initializing',
    'groups.initializingPlatform', 'groups.pinned', 'groups.recent', 'invitation.badge', 'invitation.from',
    'invitation.invited', 'invitation.unavailable', 'latest.audio', 'latest.chatHistory', 'latest.encrypted',
    'latest.file', 'latest.fileWithName', 'latest.image', 'latest.meetingMinutesFailed',
    'latest.meetingMinutesNoTranscript', 'latest.meetingMinutesReady', 'latest.processing', 'latest.redacted',
    'latest.sticker', 'latest.unsupported', 'latest.video', 'loading', 'markRead', 'mentioned', 'mentionedRoom',
    'nav.accountSettings', 'nav.bots', 'nav.browser', 'nav.chats', 'nav.contacts', 'nav.discover',
    'nav.downloadingUpdate', 'nav.meeting', 'nav.minutes', 'nav.newFeature', 'nav.openTovra', 'nav.openWexel',
    'nav.settings', 'nav.spaces', 'nav.update', 'nav.updateAvailable', 'noMessages', 'notifications.mute',
    'notifications.muted', 'notifications.unmute', 'pinRoom', 'resizeRoomSidebar', 'search.ariaLabel',
    'search.contactsUnavailable', 'search.noResults', 'search.placeholder', 'search.startDirectFailed',
    'search.typeDirect', 'search.typeRoom', 'splash.loading', 'sync.disconnected', 'sync.error', 'sync.errorHint',
    'syncingRooms', 'threadUnread', 'title', 'unnamedGroup', 'unpinRoom', 'unread',
  ],
  contacts: [
    'add.adding', 'add.cancel', 'add.description', 'add.open', 'add.submit', 'add.title', 'add.userId', 'empty',
    'external', 'loadFailed', 'menu.experts', 'menu.people', 'noMatch', 'searchPlaceholder', 'title',
  ],
  errors: [
    'InvalidArgument', 'LoginCancelled', 'Matrix', 'MessageSearchCursorInvalid', 'MessageSearchForbidden',
    'MessageSearchInvalidRequest', 'MessageSearchRateLimited', 'MessageSearchUnauthorized',
    'MessageSearchUnavailable', 'NoPendingLogin', 'NotLoggedIn', 'Other', 'RoomNotFound', 'Storage',
    'WorkspaceFileTransferTimedOut', 'WorkspaceGroupRoomUnavailable', 'WorkspaceUploadCancelled',
    'WorkspaceUploadConflict', 'WorkspaceUploadFailed', 'WorkspaceUploadPermissionDenied', 'WorkspaceUploadTooLarge',
    'WorkspaceUploadUnsupported', 'sendFailed', 'unknown',
  ],
  emoji: [
    'groups.activities', 'groups.flags', 'groups.food', 'groups.nature', 'groups.objects', 'groups.people',
    'groups.recent', 'groups.symbols', 'groups.travel', 'noResults', 'search',
  ],
  wexel: [
    'allCategories', 'categories', 'chatWorkspace', 'chatWorkspaceInitializing', 'loadFailed', 'manageBots',
    'manageBotsFailed', 'manageExperts', 'marketplaceAssistants', 'nextPage', 'noResults', 'openWorkspace',
    'previousPage', 'providerMissing', 'refresh', 'search', 'searchPlaceholder', 'tags', 'title', 'unavailable',
    'uncategorized', 'workspaceCount_one', 'workspaceCount_other', 'workspaceMembers_one', 'workspaceMembers_other',
    'workspaceUpdatedPrefix', 'workspacesEmpty', 'workspacesLoadFailed', 'workspacesPermissionAdmin',
    'workspacesPermissionAll', 'workspacesPermissionCanEdit', 'workspacesPermissionCreatedByMe',
    'workspacesPermissionEditor', 'workspacesPermissionFilter', 'workspacesPermissionViewer',
    'workspacesProviderMissing', 'workspacesSearch', 'workspacesSearchPlaceholder', 'workspacesTitle',
    'workspacesUnavailable',
  ],
};
kTableKeys.tovra = kTableKeys.wexel;

const kKeptBeyondTheTables: Record<string, readonly string[]> = {
  common: [
    // Key backup: an account's encrypted history stays readable after it signs in again, and
    // signing out warns where it would not.
    'keyBackup', 'keyBackupLoadFailed', 'keyBackupOff', 'keyBackupOn', 'keyBackupRestoreHint', 'keyBackupRestored_one',
    'keyBackupRestored_other', 'recoveryKey', 'recoveryKeyShown', 'replaceKeyBackupBody', 'replaceKeyBackupTitle',
    'restoreKeyBackup', 'restoringKeyBackup', 'setUpKeyBackup', 'setUpNewKeyBackup', 'settingUpKeyBackup',
    'signOutConfirmDescription', 'signOutHistoryWarning', 'signOutRestoreWarning', 'signOutTitle',
  ],
  auth: [
    // Ends a sign-in left unfinished in the browser: without it the page waits with its button disabled.
    'cancelSignIn',
  ],
  rooms: [
    // The split layout's default labels and the room list's time of the day before: texts the
    // pages give without a key of their own.
    'room.bringLeft', 'room.bringRight', 'room.resizePanels', 'room.resizeTopPane', 'yesterday',
    // A room not yet on this device, asked for again while its page stays open.
    'room.notOnDevice',
    // Unsent messages lost to a damaged send queue.
    'sendQueue.recoveredUnknown', 'sendQueue.recovered_one', 'sendQueue.recovered_other',
  ],
  contacts: [

  ],
  errors: [
    // A send or download that fails for a full disk, and a file whose bytes do not decrypt.
    'DiskFull', 'AttachmentUndecryptable',
  ],
  emoji: [

  ],
  wexel: [
    // The assistants page's chat button (the only way to the bot connect commands, which back-end
    // Parts specify).
    'chat', 'chatFailed', 'chatWith', 'chatting',
  ],
};
kKeptBeyondTheTables.tovra = kKeptBeyondTheTables.wexel;

describe('the smaller namespaces', () => {
  it.each(Object.keys(kTableKeys))('%s holds the table keys and the kept ones, in both languages', (ns) => {
    const expected = [...kTableKeys[ns], ...kKeptBeyondTheTables[ns]].sort();
    const english = keysOf(i18n.getResourceBundle('en', ns) as Tree).sort();
    expect(english).toEqual(expected);
    for (const lng of kSupportedLanguages) {
      const keys = new Set(keysOf(i18n.getResourceBundle(lng, ns) as Tree).map(pluralBase));
      expect([...keys].sort(), lng).toEqual([...new Set(expected.map(pluralBase))].sort());
    }
  });

  it('names no key twice', () => {
    for (const ns of Object.keys(kTableKeys)) {
      const kept = kKeptBeyondTheTables[ns].filter((key) => kTableKeys[ns].includes(key));
      expect(kept, ns).toEqual([]);
    }
  });
});
