// The records the minutes window reads from the back end, as the window uses them. Every reader
// below is tolerant: a field of the wrong type counts as absent, so one odd answer never breaks a view.

import type { TranscriptSource } from '../../../api/contract.generated';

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

export function readWorkflow(raw: unknown): MeetingWorkflow | null {
  if (!isObject(raw)) return null;
  const lifecycle = isObject(raw.lifecycle) ? raw.lifecycle : {};
  const error = isObject(raw.error) ? raw.error : null;
  const projection = isObject(raw.speakerProjection) ? raw.speakerProjection : null;
  return {
    displayStatus: text(lifecycle.displayStatus),
    availableActions: texts(raw.availableActions),
    errorCode: error ? text(error.code) : null,
    nextAction: error ? text(error.nextAction) : null,
    speakerProjectionStatus: projection ? text(projection.status) : null,
  };
}

export function readLease(raw: unknown): RecordingLease | null {
  if (!isObject(raw)) return null;
  const clientInstanceId = text(raw.clientInstanceId);
  return clientInstanceId === null ? null : { clientInstanceId, sessionEpoch: num(raw.sessionEpoch) };
}

/** One list row; null for anything without a meeting identifier. */
export function readMeetingSummary(raw: unknown): MeetingSummary | null {
  if (!isObject(raw)) return null;
  const meetingId = text(raw.meetingId);
  if (!meetingId) return null;
  return {
    meetingId,
    workflowId: text(raw.workflowId),
    title: text(raw.title) ?? '',
    status: text(raw.status) ?? '',
    revision: num(raw.revision) ?? 0,
    createdAt: text(raw.createdAt),
    updatedAt: text(raw.updatedAt),
    initiatorName: text(raw.initiatorName),
    durationMs: num(raw.durationMs),
    sourceType: text(raw.sourceType),
    summaryExcerpt: text(raw.summaryExcerpt),
    recordingLease: readLease(raw.recordingLease),
    workflow: readWorkflow(raw.workflow),
  };
}

export interface MeetingPage {
  meetings: MeetingSummary[];
  nextCursor: string | null;
  hasMore: boolean;
  total: number | null;
}

export function readMeetingPage(raw: unknown): MeetingPage {
  const o = isObject(raw) ? raw : {};
  const meetings = (Array.isArray(o.meetings) ? o.meetings : []).map(readMeetingSummary).filter((m) => m !== null);
  return { meetings, nextCursor: text(o.nextCursor), hasMore: o.hasMore === true, total: num(o.total) };
}

export type RecordingPhase = 'idle' | 'starting' | 'recording' | 'paused' | 'stopping' | 'completed' | 'failed';

export interface RecordingState {
  phase: RecordingPhase;
  meetingId: string | null;
  elapsedSeconds: number;
  microphone: { muted: boolean; deviceId: string | null };
  systemAudio: { muted: boolean };
  /** The capture failure message: which source failed, also of a recording that was kept. */
  error: string | null;
}

const kPhases: readonly RecordingPhase[] = ['idle', 'starting', 'recording', 'paused', 'stopping', 'completed', 'failed'];

export function readRecordingState(raw: unknown): RecordingState | null {
  if (!isObject(raw)) return null;
  const phase = kPhases.find((p) => p === raw.phase) ?? 'idle';
  const mic = isObject(raw.microphone) ? raw.microphone : {};
  const sys = isObject(raw.systemAudio) ? raw.systemAudio : {};
  return {
    phase,
    meetingId: text(raw.meetingId),
    elapsedSeconds: num(raw.elapsedSeconds) ?? 0,
    microphone: { muted: mic.muted === true, deviceId: text(mic.deviceId) },
    systemAudio: { muted: sys.muted === true },
    error: text(raw.error),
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

export function readRealtimeState(raw: unknown): RealtimeState | null {
  if (!isObject(raw)) return null;
  const transcript = (Array.isArray(raw.transcript) ? raw.transcript : []).map(readSegment).filter((s) => s !== null);
  return { phase: text(raw.phase) ?? 'idle', transcript };
}

export interface AudioProbe {
  microphone: { available: boolean; errorCode: string | null };
  systemAudio: { available: boolean; errorCode: string | null };
  appName: string | null;
  appIdentifier: string | null;
}

export function readAudioProbe(raw: unknown): AudioProbe {
  const o = isObject(raw) ? raw : {};
  const source = (v: unknown) => {
    const s = isObject(v) ? v : {};
    return { available: s.available === true, errorCode: text(s.errorCode) };
  };
  return {
    microphone: source(o.microphone),
    systemAudio: source(o.systemAudio),
    appName: text(o.appName),
    appIdentifier: text(o.appIdentifier),
  };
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

export function readSession(created: unknown, identity: unknown): MinutesSession | null {
  if (!isObject(created)) return null;
  // The second answer may carry the identity itself or under `identity`.
  const laid = isObject(identity) ? (isObject(identity.identity) ? identity.identity : identity) : null;
  const id = laid ?? (isObject(created.identity) ? created.identity : {});
  const workspaceId = text(id.workspaceId);
  if (!workspaceId) return null;
  return {
    expiresIn: num(created.expiresIn) ?? 0,
    featureFlags: isObject(created.featureFlags) ? created.featureFlags : {},
    identity: {
      workspaceId,
      workspacePlatform: text(id.workspacePlatform) ?? '',
      workspaceRole: text(id.workspaceRole),
      subject: text(id.subject),
      name: text(id.name),
      email: text(id.email),
    },
  };
}
