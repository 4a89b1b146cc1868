// The user's meetings as the meeting application lists them, and what a row shows of each: its
// title, its minutes line and its action.

export type MeetingStatus = 'created' | 'active' | 'ended' | 'expired';
export type MinutesState = 'completed' | 'failed' | 'workspace_missing' | 'no_transcript' | 'unavailable' | 'pending';

export interface MeetingRecord {
  id: string;
  status: MeetingStatus;
  createdAt?: string | null;
  startedAt?: string | null;
  endedAt?: string | null;
  initiatorDisplayName?: string | null;
  participantCount?: number | null;
  hostedByMe?: boolean;
  joinUrl?: string | null;
  minutesState?: MinutesState | null;
  minutesPreview?: { title?: string | null; overview?: string | null } | null;
  minutesImportStatus?: string | null;
  minutesImportFailureReason?: string | null;
  minutesImportRetryable?: boolean;
  minutesSyncEligible?: boolean;
}

export interface MeetingRecords {
  ongoing: MeetingRecord[];
  history: MeetingRecord[];
  nextHistoryCursor: string | null;
}

export interface MinutesStatus {
  meetingId: string;
  state: MinutesState;
  retryable: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function isRecord(v: unknown): v is MeetingRecord {
  return isObject(v) && typeof v.id === 'string' && typeof v.status === 'string';
}

/** The records of an answer; an answer without the two lists and a cursor is refused. */
export function readMeetingRecords(value: unknown): MeetingRecords {
  if (
    !isObject(value) ||
    !Array.isArray(value.ongoing) ||
    !Array.isArray(value.history) ||
    !(value.nextHistoryCursor === null || typeof value.nextHistoryCursor === 'string')
  ) {
    throw new Error('invalid Meeting records response');
  }
  return {
    ongoing: value.ongoing.filter(isRecord),
    history: value.history.filter(isRecord),
    nextHistoryCursor: value.nextHistoryCursor,
  };
}

export function readMinutesStatus(value: unknown): MinutesStatus | null {
  if (!isObject(value) || typeof value.state !== 'string') return null;
  return {
    meetingId: typeof value.meetingId === 'string' ? value.meetingId : '',
    state: value.state as MinutesState,
    retryable: value.retryable === true,
  };
}

const kShanghai = new Intl.DateTimeFormat('en-US', { timeZone: 'Asia/Shanghai', month: '2-digit', day: '2-digit' });

/** The row's title: the minutes' title when they are done, else who started it and the date. */
export function meetingTitle(record: MeetingRecord): string {
  const preview = record.minutesPreview?.title?.trim();
  if (record.minutesState === 'completed' && preview) return preview;
  const name = record.initiatorDisplayName?.trim() || '用户';
  const when = record.startedAt ?? record.createdAt;
  let day = '';
  if (when) {
    const date = new Date(when);
    if (!Number.isNaN(date.getTime())) {
      const parts = kShanghai.formatToParts(date);
      const month = parts.find((p) => p.type === 'month')?.value ?? '';
      const dd = parts.find((p) => p.type === 'day')?.value ?? '';
      day = `${month}${dd}`;
    }
  }
  return `${name}发起的会议_${day}`;
}

const kGenericFailures = new Set([
  'Minutes 同步失败',
  'Minutes 同步失败，请联系管理员',
  'Minutes 处理失败，请联系管理员',
  'Minutes 导入失败：Wexel 导入任务执行异常。',
]);

export type MinutesLine =
  | { kind: 'overview'; text: string }
  | { kind: 'missing' | 'noTranscript' | 'unavailable' | 'pending' | 'genericFailure' }
  | { kind: 'failure'; text: string }
  | null;

export function minutesLine(record: MeetingRecord): MinutesLine {
  const state = record.minutesState;
  const overview = record.minutesPreview?.overview?.trim();
  if (state === 'completed' && overview) return { kind: 'overview', text: overview };
  if (state === 'workspace_missing') return { kind: 'missing' };
  if (state === 'no_transcript') return { kind: 'noTranscript' };
  if (state === 'failed') {
    const reason = record.minutesImportFailureReason?.trim();
    return !reason || kGenericFailures.has(reason) ? { kind: 'genericFailure' } : { kind: 'failure', text: reason };
  }
  if (state === 'unavailable' && !record.minutesSyncEligible) return { kind: 'unavailable' };
  if (state === 'pending' || (record.minutesImportStatus === 'completed' && !record.minutesPreview)) {
    return { kind: 'pending' };
  }
  return null;
}

export type MinutesAction = 'view' | 'processing' | 'sync' | 'retry' | null;

export function minutesAction(record: MeetingRecord): MinutesAction {
  const state = record.minutesState;
  if (state === 'completed' && record.minutesPreview) return 'view';
  if (state === 'pending') return 'processing';
  if (state === 'workspace_missing') return 'sync';
  if (state === 'failed' && record.minutesImportRetryable) return 'retry';
  const finished = record.status === 'ended' || record.status === 'expired';
  if (finished && record.minutesSyncEligible && (!state || state === 'unavailable')) return 'sync';
  return null;
}

/**
 * A reload merged by identifier into what is shown: a listed meeting is replaced where it stands
 * and new ones come first, in both lists; an ongoing meeting the reload lists among the past ones
 * has ended and leaves the ongoing list.
 */
export function mergeRecords(current: MeetingRecords, fresh: MeetingRecords): MeetingRecords {
  const mergeList = (shown: readonly MeetingRecord[], reloaded: readonly MeetingRecord[]) => {
    const reloadedById = new Map(reloaded.map((r) => [r.id, r]));
    const listed = new Set(shown.map((r) => r.id));
    return [...reloaded.filter((r) => !listed.has(r.id)), ...shown.map((r) => reloadedById.get(r.id) ?? r)];
  };
  const ended = new Set(fresh.history.map((r) => r.id));
  return {
    ongoing: mergeList(current.ongoing, fresh.ongoing).filter((r) => !ended.has(r.id)),
    history: mergeList(current.history, fresh.history),
    nextHistoryCursor: current.nextHistoryCursor ?? fresh.nextHistoryCursor,
  };
}
