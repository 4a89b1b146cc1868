// The keys of the three large tables, parent by parent in table order: each entry names a parent
// path ('' for the keys directly under the namespace) and the last segments of the keys under it.
export type TableKeys = readonly (readonly [parent: string, segments: string])[];

export const kMessageKeys: TableKeys = [
  ['meeting', 'title join opening openFailed invitees'],
  ['meeting.banner', 'regionLabel title invitedBy code later'],
  ['botCard', 'sendFailed openFailed agentNotInRoom'],
  ['', `botTag loading loadingEarlier loadEarlierFailed retryLoadEarlier timelineLoadFailed retryTimelineLoad retry
    empty jumpToLatest redacted edited agentAcknowledged`],
  ['serviceNotification', 'openDetails viewNow goToMeetingRecords minutesFailed minutesNoTranscript previewStats'],
  ['workspaceBindingPrompt', 'bindWexel bindTovra bindTamsi bindCoding adminRequired'],
  ['workspaceAssistantInvite', 'invite sent failed'],
  ['scheduleRelay', 'relayedByPrefix relayedBySuffix'],
  ['dingtalk', 'relayed'],
  ['actions', `messageActions copy copySelectedText copyConversationId copyAgentError copyLinkAddress edit savePhrase reply
    replyInThread locateInMainTimeline fork clone redact delete viewSource addReaction forward multiSelect`],
  ['agentError.fixed', `executionEnvironmentForbidden executionEnvironmentUnavailable reauthRequired accessDenied authNotConfigured
    credentialsMissing`],
  ['selection', 'select deselect cancel selectedCount forwardIndividually forwardBundle'],
  ['forward', `chooseRoom chooseRoomDescription searchRooms noRooms chooseThreads backToRooms searchThreads
    noThreads loadMoreThreads selectedTargets_one selectedTargets_other confirm threadReplies_one threadReplies_other
    targetsFailed_one targetsFailed_other targetsPartiallyFailed targetsPartiallySent bundleTooLarge bundleSummary
    bundleTitle`],
  ['eventSource', 'title loading'],
  ['confirmRedact', 'cancel'],
  ['confirmRedact.redact', 'title description'],
  ['confirmRedact.delete', 'title description'],
  ['reply', 'empty navigate'],
  ['codeBlock', 'copy copied expand collapse'],
  ['file', `preview download downloading downloadFailed previewFailed openWithApp openWithSystemApp pdfTooLarge
    xlsxTooLarge previewEncodingFailed unknownName unknownSize`],
  ['diff', `title stats editedFiles review loading loadFailed empty expandAll collapseAll viewFullFile expandFile
    collapseFile`],
  ['toolCall', `updateTodos openFile openFailed openReadFile openReadFileFailed openDetails openDetailsFailed details wordWrap
    input output error empty`],
  ['planCard', 'plan copy copied'],
  ['exitPlanApproval', 'approve reject approvedPlan rejectedPlan rejectedByUser assignedOnly approved rejected'],
  ['tasks', 'title created updated createdAction updatedAction completedAction openTask openFailed'],
  ['tokenUsage', 'lastTitle totalTitle input output total contextWindow'],
  ['agentActivity.compact', 'started completed failed'],
  ['card', `showDetails hideDetails imageFailed submit submitting submitted sendFailed other otherPlaceholder
    selectPlaceholder copyValue resultConfirmed resultRejected resultSubmitted resultOther assignedTo`],
  ['askUser', `title answeredTitle questionLabel answerLabel questionTab continue submit submitting submitted answeredBy
    asyncHint other otherPlaceholder selectPlaceholder`],
  ['preview', `media image zoomIn zoomOut resetZoom fitToWindow actualSize openContainingFolder failed unsupported empty
    wordWrap sheetTruncated emptyWorkbook`],
  ['stateEvent', `joined left invited invitationRejected invitationRevoked banned unbanned kicked kickedAndBanned knocked
    knockAccepted knockRetracted knockDenied roomNameChanged roomNameRemoved roomTopicChanged roomTopicRemoved`],
];

export const kRoomKeys: TableKeys = [
  ['', `composerPlaceholder threadComposerContext messageLabel resizeComposer sendLabel sendingLabel
    recentInputsMenuLabel emojiLabel mentionsMenuLabel roomMentionName commandsMenuLabel savedPhrasesMenuLabel
    removeSavedPhraseLabel members dingtalkRoomTag threads threadQuickEntry threadFilterOnlyMine threadMentioned
    threadFilterAll threadFilterActive threadFilterParticipated threadFilterArchived archivedThreadsUnread_one
    archivedThreadsUnread_other thread viewThreadDetails draft noThreads noActiveThreads noMoreActiveThreads
    viewAllThreads noParticipatedThreads noArchivedThreads loadMoreThreads loadingMoreThreads threadUnread
    agentReplyCompleted agentReplyFailed agentWaitingForYou mainTimelineUnread resizeThreadPane resizeStackedPane
    bringMainTimelineToFront bringThreadToFront starThread starredThread archivedThread unstarThread archiveThread
    unarchiveThread archiveThreadBlockedByStar starThreadBlockedByArchive archiveThreadFailed
    archiveThreadFailedTooMany backToMainTimeline closeThread maximizeThread restoreThread replies_one
    replies_other`],
  ['agentResponse', 'enable disable'],
  ['attachment', `attach dropFiles dropText previewTitle noFile type size unknownType cancel upload uploadFailed convertToText
    previewImage`],
  ['screenCapture', `open openShortcutMac openShortcutOther options hideWindow select arrow rectangle ellipse cancel confirm`],
  ['references', 'toggleFile toggleTask openFile openTask sendingBlocked'],
  ['reply', 'clear empty'],
  ['edit', 'label cancel referencesBlocked confirmTitle confirmDescription keepDraft clearAndEdit'],
  ['actions', 'open'],
  ['notifications', 'mute unmute'],
  ['userCard', 'message messaging model effort unknown'],
  ['userCard.modelSettings', `open title effective loadFailed modelsLoadFailed saveFailed retry modelPlaceholder defaultModelLabel modelList
    searchModels noModels referenceWorkspace referenceWorkspaceDescription selectWorkspace workspacesLoadFailed
    noWorkspaces oneMillionContextFor agentDefaultModel wexelWorkspaceDefaultModel tovraWorkspaceDefaultModel
    saveChanges saving cancel unsavedChanges noChanges`],
  ['userCard.modelSettings.source', 'custom user agent-default bot-default'],
  ['userCard.modelSettings.user', 'title inherit'],
  ['userCard.modelSettings.room', 'title inherit'],
  ['userCard.effortSettings', `open title effective loadFailed saveFailed retry saveChanges saving cancel unsavedChanges noChanges`],
  ['userCard.effortSettings.level', 'low medium high xhigh max'],
  ['userCard.effortSettings.source', 'room user agent-default'],
  ['userCard.effortSettings.user', 'title description inherit'],
  ['userCard.effortSettings.room', 'title description inherit'],
  ['settings', `menu title general agent agentDescription agentAutoReply loadingAgent agentUnavailable agentSaveFailed members
    advanced advancedDescription developer roomId copyRoomId roomIdCopied roomIdCopyFailed roomStateData
    loadingDeveloperData developerDataLoadFailed roomMemory loadingRoomMemory roomMemoryLoadFailed roomMemoryItems
    roomMemoryEmpty roomMemoryDisabled roomMemoryUnavailable manageRoomMemoryItems roomMemoryConfidence
    roomMemoryUpdated roomMemoryExpires deleteRoomMemoryItem roomMemoryDeleteFailed roomMemoryConfirmDelete
    confirmDeleteRoomMemoryItem deletingRoomMemoryItem close copy copied copyFailed retry memberSearch
    memberNoMatch joinedMembers pendingInvitations invited changeMemberRole memberRoleSaveFailed lastAdminSelf
    manageMembers finishMemberManagement removeMember removeMemberTitle removeMemberDescription
    confirmRemoveMember removingMember removeMemberFailed revokeInvitation revokeInvitationTitle
    revokeInvitationDescription confirmRevokeInvitation revokingInvitation revokeInvitationFailed roomName
    roomNamePlaceholder save cancel saving saveFailed nameRequired changeAvatar avatarImageOnly avatarSaveFailed
    viewAllMembers_one viewAllMembers_other`],
  ['settings.roles', 'admin moderator member'],
  ['invite', `open title description search searchShort contactsUnavailable empty emptyGroup noMatch cancel submit
    submitAction selectedCount_one selectedCount_other removeSelected groupFilterLabel`],
  ['invite.groups', 'all contacts wexel tovra'],
  ['dissolve', `entry title descriptionMembersOnly descriptionWithWorkspaces blockedDescription blockedAdminIntro
    blockedAdminHint loading loadFailed retry confirmLabel cancel confirm leaveOnly dissolving phaseMembers
    phaseUnbinding phaseLeaving partialFailure listSeparator`],
  ['leave', 'menu title description cancel confirm leaving failed lastAdminWithMembers'],
  ['invitation', `label inviter invitedBy serviceNotification unknown reason memberCount_one memberCount_other encrypted accept
    accepting reject rejecting failed unavailableTitle unavailableNotice ignore ignoring ignoreFailed`],
  ['workspace', 'title open select openFailed openExternal unbound unsupported'],
  ['workspace.executionEnvironment', `open hint personalHint default unavailable unavailableHint offline saveFailed searchPlaceholder clearSearch
    noMatches`],
  ['workspace.settings', `open title description bindingNotice wexelBindingNotice tovraBindingNotice tamsiBindingNotice
    unknownBindingNotice manage manageWexel manageTovra manageOpenFailed search permissionFilter permissionCanEdit
    permissionCreatedByMe permissionAdmin permissionEditor permissionViewer permissionAll loading loadFailed
    bindFailed provider messengerProvider wexelProvider tovraProvider tamsiProvider tamsi providerMissing
    removeDeprecated empty noMatch wexel tovra legacy unknownSource public deleted retry workspaceCount_one
    workspaceCount_other previousPage nextPage`],
  ['bridgeExplorer', `payloadMissing openExternal openExternalFailed refresh resizeFileTree resizeRoomSidePanel download downloading
    downloadFailed openingWith openWithFailed openWithApp previewFailed previewLoading pdfTooLarge xlsxTooLarge
    edit save saving cancelEdit editorLabel editorLoading editorLoadFailed saveFailed saveConflict discardChanges
    discardChangesDescription keepEditing discardChangesAction loadFileFailed fileTransferTimedOut
    outsideWorkspace conversationEnvironmentUnavailable loadDirectoryFailed loadSettingsFailed closeWindow
    openWorkspaceHome clientAgentOffline workspaceInitializing workspaceInitializationFailed loading loadingFile
    retry pathBreadcrumb selectFile directorySelected viewMode preview source expand collapse`],
  ['bridgeExplorer.search', 'placeholder clear searching empty failed truncated unsupported dismiss'],
  ['bridgeExplorer.symlink', 'pointsTo open broken directory'],
  ['bridgeExplorer.upload', `open title choose autoExtract stripFirstDirectory start cancel cancelUpload close remove pending uploading
    processing completed cancelled failed tooLarge addFailed supportedArchives`],
  ['bridgeExplorer.settingsError', `sessionExpired notRoomMember workspaceNotBound forbidden workspaceNotFound environmentUnavailable
    serviceUnavailable network`],
  ['bridgeExplorer.tabs', 'label close pin'],
  ['bridgeExplorer.htmlPreview', 'open opening openFailed title networkNotice'],
  ['bridgeExplorer.gitStatus', 'added modified deleted'],
  ['bridgeExplorer.directory', 'empty name size created modified'],
  ['bridgeExplorer.metadata', 'path type size modified unknown'],
  ['tasks', `title loading loadFailed permissionDenied clientAgentOffline openFailed refresh retry empty total recentActive
    openRecentChat openLinkedChat`],
  ['tasks.status', 'backlog planned in_progress review completed'],
  ['taskListWindow', `payloadMissing loadFailed searchPlaceholder clearSearch filterLabel refresh openExternally openTaskFailed
    emptyTitle empty emptyFiltered range previousPage nextPage pageNumber`],
  ['taskListWindow.phase', 'all'],
  ['taskListWindow.table', 'id title status priority assignee updated'],
  ['schedule', `title payloadMissing loading capabilityFailed unavailable noPermission retry refresh list calendar pending
    confirmCreate confirmUpdate confirming confirmFailed dismiss dismissing dismissFailed dismissConfirmTitle
    dismissConfirmDescription dismissCancel listLoading listLoadFailed empty calendarEmpty select rule timezone
    nextRun creator health revision history historyEmpty attempts openMessage open proposalUnavailable
    verifyingProposal proposalAwaitingConfirmation`],
  ['schedule.occurrenceStatus', 'pending sending sent failed skipped'],
  ['schedule.verificationStatus', 'invalid unavailable'],
  ['schedule.proposalStatus', 'claimed activated dismissed expired superseded'],
  ['taskBoard', 'payloadMissing loadMore loadingMore'],
  ['taskBoard.view', 'list board'],
  ['taskBoard.filter', 'active all'],
  ['taskBoard.search', 'placeholder'],
  ['taskBoard.table', 'title status assignee recentChat updated'],
  ['taskBoard.detail', `title loadingDetail loadFailed notFoundTitle notFound close author assignee created updated linkedThreads
    noDocuments docUnreadable documents copyDocument documentCopied documentCopyFailed`],
  ['taskBoard.detail.docs', 'requirement plan notes result'],
  ['taskDetailWindow', `headerTitle payloadMissing loadFailed notFoundTitle notFound close openExternally refresh refreshing priority
    description relatedConversations untitledConversation comments commentsLoadFailed loadMoreComments
    loadingMoreComments emptyValue agentBadge noComments unknownAuthor`],
  ['taskDetailWindow.meta', 'assignee executor creator createdAt startedAt dueDate completedAt'],
  ['threadTopic', 'title description label set edit cancel save saving saveFailed'],
  ['meeting', `open title inviteTitle description search inviteSearch empty noMatch selectedCount removeSelected selectAll
    cancel next start invite openFailed inviteFailed inviteTimeout inviteLoadFailed inviteSent inviteAdded
    inviteExisting inviteRejected`],
  ['minutes', 'open'],
  ['messageSearch', `title description placeholder encryptedUnavailable searching noResults loadMore locate open typeFilter
    typeText typeImage typeVideo typeFile dateFilter dateRangeHint memberFilter anyMember clear done
    mediaDownloadFailed`],
  ['sendState', 'sending failed retry sent'],
  ['reasoning', 'thought thinking thoughtForSeconds loading loadFailed'],
  ['process', 'streaming loading details detailsUnavailable loadFailed retryLoad'],
];

export const kWorkspacesKeys: TableKeys = [
  ['', `hostedOrganizationNotAllowed title refresh expertsLoadFailed expertsUnavailable discoverTitle description
    loading loadFailed open openAction openFailed providerMissing empty clientAgent public private quotaReached`],
  ['menuGroups', 'messenger wexel tovra apps'],
  ['menu', `workspaces clientAgents wexel wexelWorkspaces tovra tovraWorkspaces meetingOpenFailed minutes
    minutesOpenFailed minutesWorkspacesLoading minutesWorkspacesFailed minutesWorkspacesEmpty minutesSignInFailed
    minutesSignedIn minutesSessionVerified minutesMeetings minutesMeetingsLoading minutesMeetingsEmpty
    minutesMeetingsFailed minutesMeetingCreate minutesMeetingCreating minutesMeetingCreateFailed`],
  ['minutesWindow', `title unsupportedPlatformTitle unsupportedPlatformDescription description workspaces selectWorkspace
    selectWorkspaceDescription workspacesSearchPlaceholder workspacesNoMatch connected sessionExpires role
    meetings refresh newMeeting workspacesLoadingMore workspacesLoadMoreFailed workspacesScrollForMore
    workspacesLoadedAll retry start starting recordingActive liveElsewhere stop stopping snapshotFailed
    recordingStartFailed recordingStopFailed archiveUploadFailed microphoneOnlyConfirm stopFailed
    closeRecordingTitle closeRecordingDescription continueInBackground stopAndClose cancel exitRecordingTitle
    exitRecordingDescription stopAndExit cancelExit workspaceSwitchBlocked unavailable readOnly pauseFailed
    resumeFailed`],
  ['minutesWindow.recorderSync', `entry title description scan scanning rescan refreshFiles listing loaded empty selectAllNew selected
    importedBadge importedWarning networkHint start syncing syncStatusDescription preparingTransfer cancel elapsed
    manualWifiHint cancelledHint connectingHotspot transferringFile close completed readyToTranscribe
    readyDescription startTranscription transcribingDescription transcribingProgress completeDescription syncMore
    networkRestorePending networkRestoredAction openLogs retryFailed removeFile uploadResumed filesSaved fileReady
    upload checkProgress retryUpload preparingUpload uploadingFile analyzingFile uploadCompleted`],
  ['minutesWindow.recorderSync.filter', 'all new imported empty'],
  ['minutesWindow.recorderSync.syncPhase', `connectingPen listingFiles openingHotspot switchingWifi waitingHotspot manualWifiRequired transferring
    converting restoringNetwork`],
  ['minutesWindow.recorderSync.pending', `title networkRestore interrupted uploadPending unfinished resumeUpload discard`],
  ['minutesWindow.recorderSync.uploadStatus', 'uploading analyzing ready confirmed failed'],
  ['minutesWindow.recorderSync.error', `notConnected recording listFailed hotspotFailed wifiAssociateFailed wifiRestoreFailed tcpConnectFailed
    tcpTransferFailed tcpTimeout sizeMismatch decodeFailed diskInsufficient storageFailed uploadFailed
    analysisFailed confirmFailed sessionMismatch cancelled`],
  ['minutesWindow.audioUpload', `entry pendingBadge title description select selecting formats selectedCount limitReached limitIgnored
    unsupportedIgnored resume uploading refresh loading empty dropTitle dropHint dropUnavailable duration progress
    readyHint confirmedDescription closeHint reset resetConfirm resetCancel resetHint close done confirm
    confirming retry remove analyzingHint partialFailure expiredHint fileErrorCode`],
  ['minutesWindow.audioUpload.status', `selected adding uploading analyzing retrying ready failed deleting deleted confirmed`],
  ['minutesWindow.audioUpload.error', 'expired network limit invalid forbidden auth storage confirm generic'],
  ['minutesWindow.list', `searchPlaceholder statusFilter timeFilter total loaded pageStatus prevPage nextPage filteredEmpty
    filteredEmptyDescription emptyDescription clearFilters titleColumn createdAt duration creator statusLabel
    noSummary delete deleteTitle deleteDescription deleteConfirm deleting deleteFailed`],
  ['minutesWindow.list.status', 'all'],
  ['minutesWindow.list.time', 'today yesterday last14Days last30Days custom startDate endDate apply'],
  ['minutesWindow.appReminder', `title terminatedTitle description terminatedDescription start end ignore dismiss settingsTitle enable`],
  ['minutesWindow.prepare', `back eyebrow title description microphone microphoneReady systemAudio systemAudioDescription
    microphoneUnavailable systemAudioUnavailable microphonePermissionRequired screenCapturePermissionUnconfirmed
    permissionAppIdentity recordingPen recordingPenOptional recordingPenConnected ready checkedOnStart checking
    unavailable checkAgain connected optional scan scanning rescan scanFailed chooseDevice signal connecting
    connectFailed disconnect disconnectFailed start startWithPen startWithoutPen`],
  ['minutesWindow.recordingView', 'back eyebrow title'],
  ['minutesWindow.detail', `back eyebrow createdAt updatedAt duration initiator sourceLanguage meetingTime moreActions tablist transcript
    minutes chapters viewpointTree loading loadFailed regenerate cancel artifactEmpty placeholder missing
    editTitle saveTitle cancelTitle background editBackground saveBackground cancelBackground backgroundEmpty
    speakers speakersTitle speakersCount speakerLabel editSpeakerName speakerApplyHint editSpeaker saveSpeaker
    cancelSpeaker noSpeakers exportSection audioSection prepareAudio audioPlaybackFailed exportTranscript
    exportMinutes exportMinutesPdf downloadContent playAudio pauseAudio seekAudio audioVolume muteAudio
    unmuteAudio downloadAudio exportDialogTitle exportSaved transcriptSuffix fallbackSpeaker emptyMinutes refresh
    copy share shareCreating shareLink copyShareLink shareExpires regenerationAccepted recoveryAccepted
    recoveryLeaseMissing audioPreviewMissing audioTruncateTitle audioTruncateKept audioTruncateDiscarded
    audioAbandonTitle audioAbandonImpact audioDecisionIrreversible audioDecisionConfirm generateInsight generating
    insightGenerating summaryEmpty summaryBadge summaryEmptyDescription timeLabel typeLabel languageLabel
    subjectLabel participantsLabel mentionedLabel coreTopics decisions actionItems ownerLabel unassigned
    actionCompleted actionPending viewpointEmpty viewpointEmptyDescription chaptersEmpty chaptersEmptyDescription
    transcriptEmpty transcriptEmptyDescription reviewEmpty reviewEmptyDescription reviewUnassigned
    chapterTranscriptEmpty chapterIndex collapseTranscripts expandTranscripts insightEmpty insightEmptyDescription
    insightNoCandidate insightNoCandidateDescription insightStale artifactFailed regenerate_minutes
    regenerate_viewpoint_tree regenerationBackgroundLabel regenerationBackgroundDescription
    viewpointRegenerationDescription confirmRegeneration generatedAt viewpointTreeLabel viewpointConclusion
    viewpointBackgroundSpeaker evidenceLabel locateEvidence`],
  ['minutesWindow.detail.tabs', 'summary viewpoint_tree review insight background'],
  ['minutesWindow.detail.type', 'realtime upload transcriptImport unknown'],
  ['minutesWindow.detail.audioStatus', 'complete partial missing processing pending'],
  ['minutesWindow.detail.viewpointStatus', 'consensus disagreement tentative unresolved context'],
  ['minutesWindow.detail.decision', 'consensus disagreement tentative deferred unresolved'],
  ['minutesWindow.detail.artifactStatus', 'pending processing completed failed not_started fallback'],
  ['minutesWindow.minutesDetailWindow', `eyebrow title redeeming ready failed meetingId subject expiresIn placeholder requestRefresh`],
  ['minutesWindow.capture', `starting recording paused stopping completed failed idle elapsed microphone systemAudio systemAudioUnavailable
    recordingPen recordingPenUnavailable microphoneOnly pause resume`],
  ['minutesWindow.panel', 'capture realtime archive workflow'],
  ['minutesWindow.realtime', `idle connecting streaming reconnecting degraded completed failed unavailable sent sequence dropped`],
  ['minutesWindow.archive', `idle writing uploading pending settled attention_required description localOnly uploadingDetail settledDetail`],
  ['minutesWindow.workflow', 'none created transcribing generating ready recoverable_error failed noneDetail'],
  ['minutesWindow.error', `fallback retry reconnect refresh MINUTES_NETWORK MINUTES_NATIVE_FAILURE MINUTES_NATIVE_STORAGE
    MINUTES_AUDIO_UPLOAD_INCOMPLETE MINUTES_INVALID_ARGUMENT MINUTES_INVALID_STATE MINUTES_CAPTURE_FAILED
    MINUTES_MICROPHONE_SWITCH_FAILED MINUTES_RECORDING_ACTIVE MINUTES_NO_ACTIVE_RECORDING UNAUTHORIZED FORBIDDEN
    WORKSPACE_MEMBER_REQUIRED MEETING_NOT_FOUND MEETING_ALREADY_EXISTS REVISION_CONFLICT WORKFLOW_CONFLICT
    SNAPSHOT_NOT_CONFIRMED INTERNAL_ERROR`],
  ['minutesWindow.live', `backToList editSpeaker untitled recording paused transcript transcriptEmpty realtimeRecovering
    realtimeInterrupted partial speaker summaryTitle summaryIdle summaryEmpty generating regenerate updatedAt
    summaryFailed backgroundTitle saveBackground savingBackground backgroundSaved backgroundSaveFailed audioTitle
    microphone microphoneActive microphoneMuted muteMicrophone unmuteMicrophone systemAudio systemAudioActive
    systemAudioPaused pauseSystemAudio resumeSystemAudio recordingPen recordingPenConnected recordingPenIdle
    recordingPenConnecting recordingPenScanning recordingPenRealtimeFailed scanRecordingPen speakers precheckTitle
    precheckDescription checkAgain shortStopTitle shortStopDescription continueRecording discard titleSaveFailed
    speakerSaveFailed audioControlFailed discardFailed`],
  ['minutesWindow.live.tabs', 'summary background audio'],
  ['minutesWindow.status', `initializing recording stopping processing completed attention_required usable_attention failed pending
    fallback`],
  ['minutesWindow.actions', `resume takeover stop retry_stop retry_realtime retry_transcript projection_retry recover_audio
    retry_audio_settlement truncate_audio abandon_audio abandon fallback`],
  ['minutesWindow.workflowAdvice', 'label retry wait continueRecording contactSupport checkStatus'],
  ['minutesWindow.usability', 'empty audio_only transcript_provisional transcript_ready enriched'],
  ['meetingPage', `title start join startedAt endedAt refresh ongoing history noOngoing noHistory loadFailed loadMore loading
    expandMore collapse codeUnavailable hostedByMe statusCreated statusActive statusEnded statusExpired
    viewDetails viewNow retry syncMinutes syncForbidden syncDialogTitle syncDialogDescription
    syncSearchPlaceholder syncAvailableRooms syncSelectedRoom syncNoRooms syncNoMatchingRooms syncSelectionEmpty
    syncClearSelection syncSubmitting syncFailed cancel confirm organizer backToRecords minutesLabel back
    copyFailed minutesTime minutesDuration minutesParticipants participantCount retryUnavailable retryForbidden
    processing minutesLoading minutesLoadFailed copyMinutes copied minutesMeetingNumber minutesOrganizer
    minutesOverview minutesTopics minutesChapters minutesItemCount_one minutesItemCount_other
    minutesChapterCount_one minutesChapterCount_other minutesDecisions minutesActionItems minutesCompleted
    minutesFailed minutesNoTranscript minutesMissing minutesPending minutesUnavailable`],
  ['meetingPage.decisionStatus', 'consensus disagreement tentative deferred unresolved'],
  ['meetingPicker', `search recent currentRoom results selected members selectAll cancel call next agent self joined copyJoinLink
    copied copyLinkFailed inviteFailed remove loading loadFailed callFailed empty`],
  ['create', `open title name namePlaceholder repositories repositoriesDescription addRepository repository
    repositoryPlaceholder removeRepository cancel terminate cancelling cancelFailed discarding discardFailed
    submit submitting failed`],
  ['create.imageProfile', 'label basic developer'],
  ['create.ssh', 'instructions publicKey fingerprint copy verify verifying'],
  ['delete', 'open title description nameConfirmation nameConfirmationDescription cancel confirm submitting failed'],
  ['deleted', 'title deletedAt actions'],
  ['restore', 'open title description cancel confirm submitting failed'],
  ['permanentDelete', 'open title description cancel confirm submitting failed'],
  ['settings', 'open title name visibility cancel submit submitting failed'],
  ['settings.visibilityDescription', 'private public'],
  ['groups', 'hosted clientAgent'],
  ['clientAgents', `title description loading loadFailed empty refresh quotaReached online offline clientVersion tunnelId
    unknownVersion workspaceCount_one workspaceCount_other lastActive neverConnected`],
  ['clientAgents.workspaces', 'title onlineRequired'],
  ['clientAgents.workspaces.create', `open title description name namePlaceholder path pathPlaceholder pathDescription cancel submit submitting
    failed`],
  ['clientAgents.workspaces.create.errors', `required notAbsolute permissionDenied invalidCharacters tooLong symlinkLoop invalidPath notDirectory
    createFailed`],
  ['clientAgents.workspaces.delete', 'open title description localFilesKept cancel confirm submitting failed'],
  ['clientAgents.revoke', `open title description onlineImpact workspaceImpact_one workspaceImpact_other localImpact cancel confirm
    revoking failed`],
  ['clientAgents.install', 'open creating failed title requirements command card installed'],
];
