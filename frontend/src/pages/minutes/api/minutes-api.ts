// The minutes window's calls to the back end, with the answers read into the window's records.
// Every call goes through the API object; the argument names are the commands' own.
import type {
  CommandResultTypes,
  JsonValue,
  MinutesAudioPreviewData,
  MinutesMeetingDetail,
  RealtimeTranscriptSegmentInput,
} from '../../../api/contract.generated';
import { matrixApi } from '../../../api/matrix-api';
import { classifyMinutesError, MinutesFailure } from '../model/errors';
import {
  confirmationOf,
  downloadReportOf,
  listingOf,
  pendingOf,
  pensOf,
  uploadReportOf,
  type Confirmation,
  type DownloadReport,
  type PendingBatch,
  type PenListing,
  type ScannedPen,
  type UploadReport,
} from '../model/recorder-sync';
import {
  audioProbeOf,
  leaseGrantOf,
  meetingPageOf,
  meetingSummaryOf,
  realtimeStateOf,
  recordingStateOf,
  sessionOf,
  type AudioProbe,
  type JsonObject,
  type LeaseGrant,
  type MeetingPage,
  type MeetingSummary,
  type MinutesSession,
  type RealtimeState,
  type RecordingState,
} from '../model/types';

export interface MeetingQuery {
  keyword?: string;
  status?: string;
  createdFrom?: string;
  createdTo?: string;
  cursor?: string | null;
}

export interface StartedRecording {
  started: boolean;
  state: RecordingState | null;
}

export interface LiveSummaryRequest {
  meetingId: string;
  round: number;
  conversationId: string | null;
  title: string;
  background: string;
  transcriptSegments: readonly RealtimeTranscriptSegmentInput[];
  speakerNames: Record<string, string>;
}

export interface LiveSummaryResult {
  summary: string;
  conversationId: string | null;
  round: number;
  generatedAt: string | null;
}

export interface RecorderSyncRequest {
  deviceId: string;
  deviceSn: string | null;
  hotspotSsid: string | null;
  files: { devicePath: string; sizeBytes: number; durationMs: number }[];
}

/** The recorder pen sync: scan, list, download, upload, confirm and the unfinished batches. */
export const recorderSyncApi = {
  scan: async (): Promise<ScannedPen[]> => pensOf(await matrixApi.scanMinutesRecordingPens()),
  list: async (deviceId: string): Promise<PenListing> => listingOf(await matrixApi.listMinutesRecorderSyncFiles(deviceId), deviceId),
  async download(request: RecorderSyncRequest): Promise<DownloadReport> {
    return downloadReportOf(await matrixApi.downloadMinutesRecorderSync(request));
  },
  cancel: () => matrixApi.cancelMinutesRecorderSync(),
  clearRestorePending: () => matrixApi.clearMinutesRecorderSyncRestorePending(),
  upload: async (batchId: string): Promise<UploadReport> => uploadReportOf(await matrixApi.uploadMinutesRecorderSync(batchId)),
  confirm: async (batchId: string): Promise<Confirmation> => confirmationOf(await matrixApi.confirmMinutesRecorderSync(batchId)),
  async removeFile(batchId: string, fileId: string): Promise<boolean> {
    const removed = await matrixApi.removeMinutesRecorderSyncFile(batchId, fileId);
    return removed.cancelled === true;
  },
  pending: async (): Promise<PendingBatch[]> => pendingOf(await matrixApi.listMinutesRecorderSyncPending()),
  discard: (batchId: string) => matrixApi.discardMinutesRecorderSyncBatch(batchId),
  disconnect: () => matrixApi.disconnectMinutesRecordingPen(),
  openLogs: () => matrixApi.openMinutesLogDirectory(),
};

export const minutesApi = {
  async createSession(workspaceId: string, platform: string): Promise<MinutesSession> {
    const created = await matrixApi.createMinutesNativeSession(workspaceId, platform);
    const identity = await matrixApi.getMinutesNativeSession();
    const session = sessionOf(created, identity);
    if (!session) throw new MinutesFailure('MINUTES_WINDOW_FAILURE', { message: 'the session has no workspace' });
    return session;
  },
  /** Renews the session of a space: the creation's own answer, identity included, is the session. */
  async renewSession(workspaceId: string, platform: string): Promise<MinutesSession> {
    const session = sessionOf(await matrixApi.createMinutesNativeSession(workspaceId, platform), null);
    if (!session) throw new MinutesFailure('MINUTES_WINDOW_FAILURE', { message: 'the session has no workspace' });
    return session;
  },
  async listMeetings(query: MeetingQuery): Promise<MeetingPage> {
    return meetingPageOf(await matrixApi.listMinutesMeetings({ ...query }));
  },
  getMeetingDetail: (meetingId: string): Promise<MinutesMeetingDetail> => matrixApi.getMinutesMeetingDetail(meetingId),
  async recordingState(): Promise<RecordingState | null> {
    return recordingStateOf(await matrixApi.getMinutesRecordingState());
  },
  async realtimeState(): Promise<RealtimeState | null> {
    return realtimeStateOf(await matrixApi.getMinutesRealtimeState());
  },
  async probeAudioSources(): Promise<AudioProbe> {
    return audioProbeOf(await matrixApi.probeMinutesAudioSources());
  },
  async createMeeting(): Promise<MeetingSummary> {
    // A retried creation goes under the same command id, so it names the meeting its first try made.
    return meetingSummaryOf(await withActionId('create', (id) => matrixApi.createMinutesMeeting(null, id)));
  },
  async startRecording(
    meetingId: string,
    clientInstanceId: string | null,
    sessionEpoch: number | null,
  ): Promise<StartedRecording> {
    const started = await matrixApi.startMinutesRecording(meetingId, streamId(meetingId), false, clientInstanceId, sessionEpoch);
    return { started: started.started, state: started.state ? recordingStateOf(started.state) : null };
  },
  async startRealtime(meetingId: string, source: string): Promise<RealtimeState> {
    return realtimeStateOf(await matrixApi.startMinutesRealtimeSession(meetingId, source));
  },
  async stopRealtime(): Promise<RealtimeState> {
    return realtimeStateOf(await matrixApi.stopMinutesRealtimeSession());
  },
  async stopRecording(): Promise<RecordingState> {
    return recordingStateOf(await matrixApi.stopMinutesRecording());
  },
  async pauseRecording(): Promise<RecordingState> {
    return recordingStateOf(await matrixApi.pauseMinutesRecording());
  },
  async resumeRecording(): Promise<RecordingState> {
    return recordingStateOf(await matrixApi.resumeMinutesRecording());
  },
  async discardRecording(): Promise<RecordingState | null> {
    return recordingStateOf(await matrixApi.discardMinutesRecording());
  },
  async stopMeeting(m: MeetingSummary): Promise<MeetingSummary> {
    return meetingSummaryOf(
      await withActionId(`stop:${m.meetingId}:${m.revision}`, (id) =>
        matrixApi.stopMinutesMeeting(m.meetingId, m.revision, streamId(m.meetingId), 0, id),
      ),
    );
  },
  abandonMeeting: (m: MeetingSummary) =>
    withActionId(`abandon:${m.meetingId}:${m.revision}`, (id) => matrixApi.abandonMinutesMeeting(m.meetingId, m.revision, id)),
  deleteMeeting: (m: MeetingSummary) =>
    withActionId(`delete:${m.meetingId}:${m.revision}`, (id) => matrixApi.deleteMinutesMeeting(m.meetingId, m.revision, id)),
  async saveSnapshot(meetingId: string, sequence: number, transcript: JsonObject, liveSummary: JsonObject): Promise<number> {
    // The documents hold JSON values only.
    const saved = await matrixApi.saveMinutesMeetingSnapshot(
      meetingId,
      streamId(meetingId),
      sequence,
      transcript as JsonValue,
      liveSummary as JsonValue,
    );
    return saved.acceptedSequence;
  },
  async generateLiveSummary(request: LiveSummaryRequest): Promise<LiveSummaryResult> {
    const raw = await matrixApi.generateMinutesLiveSummary(request);
    return { summary: raw.summary, conversationId: raw.conversationId, round: raw.round, generatedAt: raw.generatedAt };
  },
  async updateContext(m: MeetingSummary, title: string | null, background: string | null): Promise<MeetingSummary> {
    return meetingSummaryOf(await matrixApi.updateMinutesMeetingContext(m.meetingId, m.revision, title, background));
  },
  async updateSpeakers(
    meetingId: string,
    revision: number,
    speakerAnnotations: Record<string, string>,
    segmentSpeakerNames: Record<string, string>,
  ): Promise<MeetingSummary> {
    return meetingSummaryOf(await matrixApi.updateMinutesSpeakerOverrides(meetingId, revision, speakerAnnotations, segmentSpeakerNames));
  },
  /** Asks for the meeting's recording lease; the answer is the lease granted, not the meeting. */
  async acquireLease(meetingId: string, clientInstanceId: string, mode: 'resume' | 'takeover'): Promise<LeaseGrant> {
    return leaseGrantOf(await matrixApi.acquireMinutesRecordingLease(meetingId, commandId(mode), clientInstanceId, mode));
  },
  // The list's rows name these commands by their own prefixes; the detail view passes the action's name.
  retryRealtime: (meetingId: string, lease: { clientInstanceId: string; sessionEpoch: number | null }, prefix = 'realtime-retry') =>
    matrixApi.retryMinutesRealtime(meetingId, commandId(prefix), lease.clientInstanceId, lease.sessionEpoch),
  retryTranscript: (m: MeetingSummary, prefix = 'transcript-retry') =>
    matrixApi.retryMinutesTranscript(m.meetingId, commandId(prefix), m.revision, 'offline_retry'),
  retryProjection: (meetingId: string, prefix = 'projection-retry') => matrixApi.retryMinutesProjection(meetingId, commandId(prefix)),
  /** Uploads the meeting's archived audio; fails when any part failed or is still missing. */
  async uploadArchives(meetingId: string): Promise<void> {
    const uploaded = await matrixApi.uploadMinutesArchives(meetingId);
    if (uploaded.failedPartNumbers.length + uploaded.missingPartNumbers.length > 0) {
      throw new MinutesFailure('MINUTES_AUDIO_UPLOAD_INCOMPLETE', { retryable: true });
    }
  },
  recoverArchives: () => matrixApi.recoverMinutesArchives(),
  disconnectPen: () => matrixApi.disconnectMinutesRecordingPen(),
  setMicrophoneMuted: async (muted: boolean) => recordingStateOf(await matrixApi.setMinutesMicrophoneMuted(muted)),
  setSystemAudioPaused: async (paused: boolean) => recordingStateOf(await matrixApi.setMinutesSystemAudioPaused(paused)),
  confirmExit: () => matrixApi.confirmMinutesExit(),
  ignoreAppReminder: (bundleId: string) => matrixApi.ignoreMinutesAppReminder(bundleId),
  // The saves answer the path written through the save dialog, null when it was cancelled.
  exportText: (dialogTitle: string, defaultName: string, content: string): Promise<CommandResultTypes['minutes_export_text']> =>
    matrixApi.exportMinutesText(dialogTitle, defaultName, 'Markdown', ['md'], content),
  prepareAudio: async (meetingId: string): Promise<string | null> => {
    const playback = await matrixApi.prepareMinutesAudio(meetingId, 'original');
    // The relay's streaming address when it listens; the scheme's address otherwise.
    return playback.streamUrl || playback.path || null;
  },
  downloadAudio: (meetingId: string, dialogTitle: string, defaultName: string, mode: string): Promise<CommandResultTypes['minutes_download_meeting_audio']> =>
    matrixApi.downloadMinutesAudio(meetingId, dialogTitle, defaultName, mode),
  retryAudioSettlement: (m: MeetingSummary, settlementRevision: number) =>
    matrixApi.retryMinutesAudioSettlement(m.meetingId, commandId('retry_audio_settlement'), m.revision, settlementRevision),
  previewAudioTruncation: (meetingId: string, revision: number, settlementRevision: number): Promise<MinutesAudioPreviewData> =>
    matrixApi.previewMinutesAudioTruncation(meetingId, revision, settlementRevision),
  truncateAudio: (meetingId: string, revision: number, settlementRevision: number, previewRevision: number, previewHash: string) =>
    matrixApi.truncateMinutesAudio(meetingId, commandId('audio'), revision, settlementRevision, previewRevision, previewHash),
  abandonAudio: (meetingId: string, revision: number, settlementRevision: number) =>
    matrixApi.abandonMinutesAudioRecovery(meetingId, commandId('audio'), revision, settlementRevision),
  updateActionItem: (meetingId: string, actionItemId: string, content: string, owner: string | null) =>
    // No owner (null) leaves the item to confirm.
    matrixApi.updateMinutesMeetingActionItem(meetingId, actionItemId, content, owner),
  regenerateViewpointTree: (meetingId: string, revision: number, artifactVersion: number) =>
    matrixApi.regenerateMinutesViewpointTree(meetingId, revision, artifactVersion),
  exportPdf: (bytes: Uint8Array, dialogTitle: string, defaultName: string): Promise<CommandResultTypes['minutes_export_binary']> =>
    matrixApi.exportMinutesPdfBytes(Array.from(bytes), dialogTitle, defaultName),
};

// The command ids of meeting actions whose last try may be tried again, by action, meeting and
// revision: a retry of the same action sends the same id, so the service carries it out once even
// when an earlier try reached it and only its answer was lost.
const pendingActionIds = new Map<string, string>();

/** Runs one try of a user's action under the action's command id. */
export async function withActionId<T>(action: string, run: (commandId: string) => Promise<T>): Promise<T> {
  const id = pendingActionIds.get(action) ?? crypto.randomUUID();
  pendingActionIds.set(action, id);
  try {
    const result = await run(id);
    pendingActionIds.delete(action);
    return result;
  } catch (failure) {
    // Only a failure that may be retried keeps the id; after a refusal the next try is a new action.
    if (!classifyMinutesError(failure).retryable) pendingActionIds.delete(action);
    throw failure;
  }
}

/** The stream identifier of a meeting's native recording. */
export const streamId = (meetingId: string) => `native:${meetingId}`;

/** The identifier of a one-shot command: the action's name, "-" and a random UUID (fresh for every try). */
export const commandId = (prefix: string) => `${prefix}-${crypto.randomUUID()}`;

const kClientInstanceKey = 'minutes.clientInstanceId';

/** This page storage's client instance identifier, made once. */
export function clientInstanceId(): string {
  try {
    const stored = localStorage.getItem(kClientInstanceKey);
    if (stored) return stored;
    const made = crypto.randomUUID();
    localStorage.setItem(kClientInstanceKey, made);
    return made;
  } catch {
    return crypto.randomUUID();
  }
}
