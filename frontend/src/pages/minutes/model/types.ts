// The records the minutes window reads from the back end, as the window uses them: each command's
// answer is taken through its generated result type. The small readers of `unknown` serve the
// content the service and other clients write (artifacts, transcripts, documents).

import type {
  AudioProbeReport,
  MeetingsData,
  MinutesMeetingDetailSummary,
  MinutesMeetingSummary,
  MinutesNativeIdentity,
  MinutesNativeSessionInfo,
  MinutesRecordingLease,
  MinutesRecordingStatus,
  MinutesWorkflowActionData,
  MinutesWorkflowPresentation,
  RealtimeAsrState,
  RealtimeTranscriptSegment,
  TranscriptSource,
} from '../../../api/contract.generated';

export type JsonObject = Record<string, unknown>;

export const isObject = (v: unknown): v is JsonObject => v !== null && typeof v === 'object' && !Array.isArray(v);
export const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
export const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
export const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

export interface RecordingLease {
  clientInstanceId: string;
  sessionEpoch: number | null;
}

export interface MeetingWorkflow {
  displayStatus: string | null;
  availableActions: string[];
  errorCode: string | null;
  nextAction: string | null;
  speakerProjectionStatus: string | null;
}

export interface MeetingSummary {
  meetingId: string;
  workflowId: string | null;
  title: string;
  status: string;
  revision: number;
  createdAt: string | null;
  updatedAt: string | null;
  initiatorName: string | null;
  durationMs: number | null;
  sourceType: string | null;
  summaryExcerpt: string | null;
  recordingLease: RecordingLease | null;
  workflow: MeetingWorkflow | null;
}

type ServiceMeeting = MinutesMeetingSummary | MinutesMeetingDetailSummary;

export function workflowOf(w: MinutesWorkflowPresentation | null | undefined): MeetingWorkflow | null {
  if (!w) return null;
  // The service's own presentation may carry the speaker projection beside the generated keys.
  const projection = (w as { speakerProjection?: { status?: unknown } }).speakerProjection;
  return {
    displayStatus: w.lifecycle?.displayStatus ?? null,
    availableActions: [...(w.availableActions ?? [])],
    errorCode: w.error?.code ?? null,
    nextAction: w.error?.nextAction ?? null,
    speakerProjectionStatus: text(projection?.status),
  };
}

export function leaseOf(l: MinutesRecordingLease | null | undefined): RecordingLease | null {
  return l ? { clientInstanceId: l.clientInstanceId, sessionEpoch: l.sessionEpoch ?? null } : null;
}

/** A meeting as the list, the detail and the changing commands answer it. */
export function meetingSummaryOf(m: ServiceMeeting): MeetingSummary {
  return {
    meetingId: m.meetingId,
    workflowId: m.workflowId ?? null,
    title: m.title ?? '',
    status: m.status ?? '',
    revision: m.revision ?? 0,
    createdAt: m.createdAt ?? null,
    updatedAt: m.updatedAt ?? null,
    initiatorName: m.initiatorName ?? null,
    durationMs: m.durationMs ?? null,
    sourceType: m.sourceType ?? null,
    summaryExcerpt: 'summaryExcerpt' in m ? (m.summaryExcerpt ?? null) : null,
    recordingLease: 'recordingLease' in m ? leaseOf(m.recordingLease) : null,
    workflow: workflowOf(m.workflow),
  };
}

/** The lease a resume or a takeover was granted, and the workflow as it stands after it. */
export interface LeaseGrant {
  lease: RecordingLease | null;
  workflow: MeetingWorkflow | null;
}

export const leaseGrantOf = (d: MinutesWorkflowActionData): LeaseGrant => ({
  lease: leaseOf(d.recordingLease),
  workflow: workflowOf(d.workflow),
});

export interface MeetingPage {
  meetings: MeetingSummary[];
  nextCursor: string | null;
  hasMore: boolean;
  total: number | null;
}

export function meetingPageOf(d: MeetingsData): MeetingPage {
  return {
    meetings: (d.meetings ?? []).map(meetingSummaryOf),
    nextCursor: d.nextCursor ?? null,
    hasMore: d.hasMore === true,
    total: d.total ?? null,
  };
}

export type RecordingPhase = 'idle' | 'starting' | 'recording' | 'paused' | 'stopping' | 'completed' | 'failed';

export interface RecordingState {
  phase: RecordingPhase;
  meetingId: string | null;
  elapsedSeconds: number;
  microphone: { muted: boolean; active: boolean; deviceId: string | null };
  systemAudio: { muted: boolean };
  /** The capture failure message: which source failed, also of a recording that was kept. */
  error: string | null;
  /** A source that stopped while the recording goes on (its device went away and none took its place). */
  microphoneLost: boolean;
  /**
   * The microphone's device went away while the recording goes on: the capture either stopped it
   * or took another input, `microphone.deviceId` when that is among the inputs. `microphone.active`
   * stays true once the track captured anything, so it does not tell the two apart.
   */
  microphoneFailed: boolean;
  systemAudioLost: boolean;
}

const kPhases: readonly RecordingPhase[] = ['idle', 'starting', 'recording', 'paused', 'stopping', 'completed', 'failed'];

export function recordingStateOf(s: MinutesRecordingStatus): RecordingState {
  const recording = s.phase === 'recording';
  const microphoneFailed = (s.error ?? '').startsWith('microphone capture failed');
  return {
    phase: kPhases.find((p) => p === s.phase) ?? 'idle',
    meetingId: s.meetingId ?? null,
    elapsedSeconds: s.elapsedSeconds ?? 0,
    microphone: { muted: s.microphone?.muted === true, active: s.microphone?.active === true, deviceId: s.microphone?.deviceId ?? null },
    systemAudio: { muted: s.systemAudio?.muted === true },
    error: s.error ?? null,
    microphoneLost: recording && microphoneFailed && s.microphone?.active !== true,
    microphoneFailed: recording && microphoneFailed,
    systemAudioLost: s.phase === 'recording' && s.systemAudio?.active === false && (s.error ?? '').includes('system audio capture failed'),
  };
}

/** This machine records `meetingId` (any meeting without one) in a phase that holds the recorder. */
export function recordsMeeting(state: RecordingState | null, meetingId?: string): boolean {
  if (!state || !['starting', 'recording', 'paused', 'stopping'].includes(state.phase)) return false;
  return meetingId === undefined || state.meetingId === meetingId;
}

/** Recording or paused: the condition of the close and quit guards and the space lock. */
export const isCapturing = (state: RecordingState | null) => state?.phase === 'recording' || state?.phase === 'paused';

export interface TranscriptSegment {
  text: string;
  finalSegment: boolean;
  speakerId: string | null;
  speakerLabel: string | null;
  segmentId: string | null;
  sequence: number | null;
  source: TranscriptSource | null;
  asrSessionId: string | null;
  sessionEpoch: number | null;
  providerSequence: number | null;
  providerSpeakerId: string | null;
  sourceFrameStart: number | null;
  sourceFrameEnd: number | null;
  startMs: number | null;
  endMs: number | null;
  meetingElapsedMs: number | null;
  timeMs: number | null;
}

const kTranscriptSources: readonly TranscriptSource[] = ['mixed', 'microphone', 'system_audio', 'recording_pen'];

// A source the back end does not know is no source: a segment that named one would be refused
// whole when it goes back into a live summary.
const transcriptSource = (v: unknown): TranscriptSource | null =>
  kTranscriptSources.find((s) => s === v) ?? null;

export function readSegment(raw: unknown): TranscriptSegment | null {
  if (!isObject(raw)) return null;
  return {
    text: text(raw.text) ?? '',
    finalSegment: raw.finalSegment === true,
    speakerId: text(raw.speakerId),
    speakerLabel: text(raw.speakerLabel),
    segmentId: text(raw.segmentId),
    sequence: num(raw.sequence),
    source: transcriptSource(raw.source),
    asrSessionId: text(raw.asrSessionId),
    sessionEpoch: num(raw.sessionEpoch),
    providerSequence: num(raw.providerSequence),
    providerSpeakerId: text(raw.providerSpeakerId),
    sourceFrameStart: num(raw.sourceFrameStart),
    sourceFrameEnd: num(raw.sourceFrameEnd),
    startMs: num(raw.startMs),
    endMs: num(raw.endMs),
    meetingElapsedMs: num(raw.meetingElapsedMs),
    timeMs: num(raw.timeMs),
  };
}

export type RealtimePhase = 'idle' | 'connecting' | 'streaming' | 'reconnecting' | 'degraded' | 'completed' | 'failed';

export interface RealtimeState {
  phase: string;
  transcript: TranscriptSegment[];
}

export function realtimeStateOf(s: RealtimeAsrState): RealtimeState {
  return { phase: s.phase ?? 'idle', transcript: (s.transcript ?? []).map(segmentOf) };
}

/** A live segment as the realtime state holds it. */
export function segmentOf(s: RealtimeTranscriptSegment): TranscriptSegment {
  return {
    text: s.text ?? '',
    finalSegment: s.finalSegment === true,
    speakerId: s.speakerId ?? null,
    speakerLabel: s.speakerLabel ?? null,
    segmentId: s.segmentId ?? null,
    sequence: s.sequence ?? null,
    source: transcriptSource(s.source),
    asrSessionId: s.asrSessionId ?? null,
    sessionEpoch: s.sessionEpoch ?? null,
    providerSequence: s.providerSequence ?? null,
    providerSpeakerId: s.providerSpeakerId ?? null,
    sourceFrameStart: s.sourceFrameStart ?? null,
    sourceFrameEnd: s.sourceFrameEnd ?? null,
    startMs: s.startMs ?? null,
    endMs: s.endMs ?? null,
    meetingElapsedMs: s.meetingElapsedMs ?? null,
    timeMs: s.timeMs ?? null,
  };
}

export interface AudioProbe {
  microphone: { available: boolean; errorCode: string | null };
  systemAudio: { available: boolean; errorCode: string | null };
  appName: string | null;
  appIdentifier: string | null;
}

export function audioProbeOf(r: AudioProbeReport): AudioProbe {
  const source = (v: AudioProbeReport['microphone'] | undefined) => ({ available: v?.available === true, errorCode: v?.errorCode ?? null });
  return { microphone: source(r.microphone), systemAudio: source(r.systemAudio), appName: r.appName ?? null, appIdentifier: r.appIdentifier ?? null };
}

export interface MinutesSession {
  expiresIn: number;
  featureFlags: Record<string, unknown>;
  identity: {
    workspaceId: string;
    workspacePlatform: string;
    workspaceRole: string | null;
    subject: string | null;
    name: string | null;
    email: string | null;
  };
}

/** The created session with the identity read back laid over it; null without a workspace. */
export function sessionOf(created: MinutesNativeSessionInfo, identity: MinutesNativeIdentity | null): MinutesSession | null {
  const id = identity ?? created.identity;
  if (!id?.workspaceId) return null;
  return {
    expiresIn: created.expiresIn ?? 0,
    featureFlags: { ...(created.featureFlags ?? {}) },
    identity: {
      workspaceId: id.workspaceId,
      workspacePlatform: id.workspacePlatform ?? '',
      workspaceRole: id.workspaceRole ?? null,
      subject: id.subject ?? null,
      name: id.name ?? null,
      email: id.email ?? null,
    },
  };
}
