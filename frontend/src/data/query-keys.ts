// The query key families of the page cache. The first element names the family; invalidating a
// key invalidates every key that starts with it.

export const queryKeys = {
  session: () => ['session'] as const,
  // Why the last session ended, when the login page should say so (set on matrix:session-cleared).
  sessionRestore: () => ['session-restore'] as const,
  accounts: () => ['accounts'] as const,
  // Whether the user signed out on purpose: the login page then starts no sign-in by itself.
  signedOutByUser: () => ['signed-out-by-user'] as const,
  syncState: () => ['sync-state'] as const,
  loginDevices: () => ['login-devices'] as const,
  // Whether the account's encrypted history would outlive this device (its key backup).
  keyBackup: () => ['key-backup'] as const,
  featureHintReadState: (featureId?: string) =>
    featureId === undefined ? (['feature-hint-read-state'] as const) : (['feature-hint-read-state', featureId] as const),
  tamsiConfig: () => ['tamsi-config'] as const,
  effectiveMeetingConfig: () => ['effective-meeting-config'] as const,
  homeserverDiscovery: (address: string) => ['homeserver-discovery', address] as const,
  customHomeserver: () => ['custom-homeserver'] as const,
  updateState: () => ['update-state'] as const,
  legacyMessengerDiscovery: () => ['legacy-messenger-discovery'] as const,
  workspaceGroupAutoInit: () => ['workspace-group-auto-init'] as const,
  rooms: () => ['rooms'] as const,
  room: (roomId: string | null | undefined) => ['room', roomId ?? 'none'] as const,
  timeline: (roomId: string) => ['timeline', roomId, 'main'] as const,
  threadTimeline: (roomId: string, root: string) => ['timeline', roomId, 'thread', root] as const,
  focusedTimeline: (roomId: string, root: string | null) => ['focused-timeline', roomId, root ?? 'main'] as const,
  members: (roomId: string | null | undefined) => ['members', roomId ?? 'none'] as const,
  // A picture's file of the media store, read into the page.
  avatarFile: (path: string | null) => ['avatar-file', path ?? ''] as const,
  contactCandidates: () => ['contact-candidates'] as const,
  sharedRoomUsers: () => ['shared-room-users'] as const,
  organizationContext: () => ['organization-context'] as const,
  organizations: () => ['organizations'] as const,
  roomCapabilities: (roomId: string) => ['room-capabilities', roomId] as const,
  roomDissolvePreview: (roomId: string) => ['room-dissolve-preview', roomId] as const,
  // The room's state events as the developer section shows them.
  roomStateData: (roomId: string) => ['matrix-room-state-data', roomId] as const,
  // A bridge's workspaces for one listing (its options), or all of the provider's listings.
  bridgeWorkspaces: (providerId: string | null | undefined, options?: Readonly<Record<string, unknown>> | null) =>
    options === undefined ? (['bridge-workspaces', providerId ?? 'none'] as const) : (['bridge-workspaces', providerId ?? 'none', options] as const),
  executionEnvironment: (provider: string, workspaceId: string, roomId: string) => ['execution-environment', provider, workspaceId, roomId] as const,
  bridgeWorkspaceTaskStats: (provider: string, workspaceId: string, sourceType?: string | null, sourceId?: string | null) =>
    sourceType === undefined
      ? (['bridge-workspace-task-stats', provider, workspaceId] as const)
      : (['bridge-workspace-task-stats', provider, workspaceId, sourceType, sourceId ?? null] as const),
  wexelTaskConversationLinks: (provider: string | null | undefined, workspaceId: string | null | undefined, roomId: string | null,
    taskItemIds: readonly string[]) =>
    ['wexel-task-conversation-links', provider || 'none', workspaceId || 'none', roomId, taskItemIds] as const,
  // A room's agent response setting and memory, by bridge provider.
  roomAgentSettings: (provider: string, roomId: string) => ['room-agent-settings', provider, roomId] as const,
  roomMemory: (provider: string | null | undefined, roomId: string) => ['room-memory', provider ?? 'none', roomId] as const,
  // An agent's model, effort and model-list settings for the user (and a room); without a room,
  // every entry of the agent.
  agentSettings: (kind: 'agent-model-settings' | 'agent-effort-settings' | 'agent-models', provider: string, botId: string,
    roomId?: string | null, workspaceId: string | null = null) =>
    roomId === undefined ? ([kind, provider, botId] as const) : ([kind, provider, botId, roomId, workspaceId] as const),
  userAvatarRefresh: (userId: string) => ['user-avatar-refresh', userId] as const,
  reasoningDetail: (bridgeId: string, reasoningPath: string) => ['reasoning-detail', bridgeId, reasoningPath] as const,
  // A message's media read into the page, by its source and what is drawn of it.
  messageMedia: (roomId: string, source: string, variant: 'image' | 'image-full' | 'video-thumbnail' | 'search-cached' | 'search-thumbnail') =>
    ['message-media', roomId, source, variant] as const,
  messageSearchMembers: (roomId: string) => ['message-search-members', roomId] as const,
  // Every timeline of a room (main and threads), and every focused one.
  roomTimelines: (roomId: string) => ['timeline', roomId] as const,
  roomFocusedTimelines: (roomId: string) => ['focused-timeline', roomId] as const,
  pinnedRooms: () => ['pinned-rooms'] as const,
  devMode: () => ['dev-mode'] as const,
  showAgentThreadStageConclusions: () => ['show-agent-thread-stage-conclusions'] as const,
  threadListMode: () => ['thread-list-mode'] as const,
  autoAcceptContactInvites: (userId: string | null | undefined) => ['auto-accept-contact-invites', userId ?? ''] as const,
  dingtalkStatus: (provider: string) => ['dingtalk-status', provider] as const,
  matrixAccountData: () => ['matrix-account-data'] as const,
  meetingMinutes: (origin: string | null, meetingId: string | undefined) => ['meeting-minutes', origin, meetingId] as const,
  managedWorkspaces: (provider: string | null) => ['managed-workspaces', provider ?? 'none'] as const,
  clientAgents: (provider: string | null) => ['client-agents', provider ?? 'none'] as const,
  // The categories of a provider's workspace listing (its options).
  platformWorkspaceCategories: (provider: string | null | undefined, options: Readonly<Record<string, unknown>> | null) =>
    provider ? (['bridge-workspaces', provider, 'categories', options ?? null] as const) : (['bridge-workspace-categories', 'none'] as const),
  wexelTaskList: (...parts: readonly unknown[]) => ['wexel-task-list', ...parts] as const,
  // A platform's assistants, as the organisation sees them through a bridge.
  platformAssistants: (platform: string, bridge: string | null, org: string | null) =>
    ['tovra-assistants', platform, bridge ?? 'none', org ?? 'none'] as const,
  // A room's schedule service: what the member may do, the schedules, proposals, calendar and history.
  scheduleCapabilities: (roomId: string) => ['schedule-capabilities', roomId] as const,
  roomSchedules: (roomId: string) => ['room-schedules', roomId] as const,
  roomScheduleProposals: (roomId: string) => ['room-schedule-proposals', roomId] as const,
  roomScheduleProposal: (roomId: string, proposalId: string) => ['room-schedule-proposal', roomId, proposalId] as const,
  roomScheduleCalendar: (roomId: string, from?: string, to?: string) =>
    from === undefined || to === undefined ? (['room-schedule-calendar', roomId] as const) : (['room-schedule-calendar', roomId, from, to] as const),
  roomScheduleHistory: (roomId: string, scheduleId: string) => ['room-schedule-history', roomId, scheduleId] as const,
  threads: (roomId: string) => ['threads', roomId] as const,
  threadLayoutMode: () => ['thread-layout-mode'] as const,
  threadSummaries: (roomId: string) => ['thread-summaries', roomId] as const,
  starredThreads: () => ['starred-threads'] as const,
  archivedThreads: () => ['archived-threads'] as const,
  starredThreadSummaries: (roomId: string) => ['starred-thread-summaries', roomId] as const,
  archivedThreadSummaries: (roomId: string) => ['archived-thread-summaries', roomId] as const,
};

/** Families whose entries belong to the current organisation. */
export const kOrganizationScopedFamilies: ReadonlySet<string> = new Set([
  'agent-effort-settings', 'agent-model-settings', 'agent-models', 'bridge-workspace-task-stats',
  'bridge-workspaces', 'client-agents', 'contact-candidates', 'dingtalk-status', 'tamsi-config',
  'execution-environment', 'tovra-assistants', 'managed-workspaces', 'room-agent-settings',
  'room-memory',
]);

/** Families dropped when the session is cleared. */
export const kSessionClearedFamilies: ReadonlySet<string> = new Set([
  'rooms', 'contact-candidates', 'timeline', 'focused-timeline', 'threads', 'effective-meeting-config',
]);
