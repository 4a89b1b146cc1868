// The room schedule window's data: its payload, the records of the schedule service's answers
// (bounded, and dropped without an identifier), the month grid and the message texts.
import type { CalendarItemDto, OccurrenceHistoryItemDto, ScheduleDto, ScheduleProposalDto } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { newRequestId, readScheduleCapabilities } from '../../shared/schedule-requests';
import { isRecord, nonBlank } from '../../shared/agent-values';
import { isUserId, mentionLabel } from '../../ui/rich-text/user-links';
import { queryKeys } from '../../data/query-keys';

export interface SchedulePayload {
  roomId: string;
  roomName: string;
}

export function schedulePayload(raw: unknown): SchedulePayload | null {
  if (!isRecord(raw)) return null;
  const roomId = typeof raw.roomId === 'string' ? raw.roomId.trim() : '';
  const roomName = typeof raw.roomName === 'string' ? raw.roomName.trim() : '';
  return roomId && roomName ? { roomId, roomName } : null;
}

export type { ScheduleCapabilities } from '../../shared/schedule-requests';

export interface ScheduleRecord {
  id: string;
  message: string;
  ruleSummary: string;
  status: string;
  nextRunAt: string | null;
  timezone: string | null;
  createdBy: string;
  health: string;
  revision: number | null;
}

export interface ProposalRecord {
  id: string;
  digest: string;
  status: string;
  operation: string;
  message: string;
  ruleSummary: string;
  nextRunAt: string | null;
}

export interface CalendarOccurrence {
  scheduleId: string;
  scheduledAt: string;
  message: string;
}

export type OccurrenceStatus = 'pending' | 'sending' | 'sent' | 'failed' | 'skipped';

export interface HistoryOccurrence {
  id: string;
  scheduledAt: string | null;
  status: string;
  attemptCount: number;
  verificationStatus: string;
  reason: string;
  eventId: string | null;
}

// Bounds on what one answer may hand the window. A month's pages end when the service says so;
// only a service that never does (a cursor it gave before, or pages past any real month) fails.
const kMaxItems = 1000;
const kMaxCalendarPages = 2000;

const count = (v: number) => (Number.isSafeInteger(v) && v >= 0 ? v : null);
const blankless = (v: string | null) => nonBlank(v);

export function readSchedule(v: ScheduleDto): ScheduleRecord | null {
  const id = nonBlank(v.id);
  if (!id) return null;
  return {
    id,
    message: v.message,
    ruleSummary: v.normalizedRuleSummary ?? '',
    status: v.status,
    nextRunAt: blankless(v.nextRunAt),
    timezone: blankless(v.effectiveTimezone),
    createdBy: v.createdBy,
    health: v.health.status,
    revision: count(v.revision),
  };
}

export function readProposal(v: ScheduleProposalDto): ProposalRecord | null {
  const id = nonBlank(v.id);
  if (!id) return null;
  return {
    id,
    digest: v.proposalDigest,
    status: v.status,
    operation: v.operation,
    message: v.snapshot.message,
    ruleSummary: v.snapshot.normalizedRuleSummary,
    nextRunAt: blankless(v.snapshot.nextRunAt),
  };
}

function readCalendarOccurrence(v: CalendarItemDto): CalendarOccurrence | null {
  const scheduleId = nonBlank(v.scheduleId);
  const scheduledAt = nonBlank(v.scheduledAt);
  if (!scheduleId || !scheduledAt || Number.isNaN(Date.parse(scheduledAt))) return null;
  return { scheduleId, scheduledAt, message: v.message };
}

export function readHistoryOccurrence(v: OccurrenceHistoryItemDto): HistoryOccurrence | null {
  const id = nonBlank(v.occurrenceId);
  if (!id) return null;
  return {
    id,
    scheduledAt: blankless(v.scheduledAt),
    status: v.status,
    attemptCount: count(v.attemptCount) ?? 0,
    verificationStatus: v.verificationStatus,
    reason: v.terminalReasonSummary ?? '',
    eventId: blankless(v.eventId),
  };
}

/** The records of one page of an answer (at most `kMaxItems`) that `read` accepts. */
const readAll = <T, R>(answer: { readonly items: readonly T[] }, read: (v: T) => R | null): R[] =>
  answer.items.slice(0, kMaxItems).flatMap((v) => {
    const r = read(v);
    return r ? [r] : [];
  });

export const kCursorMissing = 'Schedule calendar response is missing the next cursor';
export const kCursorRepeated = 'Schedule calendar response repeats an earlier cursor';
export const kCalendarEndless = 'Schedule calendar response does not end';

/** The schedule service's answers, each call with a request identifier of its own. */
export const scheduleApi = {
  capabilities: async (roomId: string) =>
    readScheduleCapabilities(await matrixApi.getRoomScheduleCapabilities(newRequestId(), roomId)),
  schedules: async (roomId: string) =>
    readAll(
      await matrixApi.listRoomSchedules(newRequestId(), roomId, { statuses: [], limit: 100 }),
      readSchedule,
    ),
  proposals: async (roomId: string) =>
    readAll(
      await matrixApi.getPendingRoomScheduleProposals(newRequestId(), roomId, null, 100),
      readProposal,
    ),
  /** Every occurrence of the range, page after page until the service says there is no more. */
  calendar: async (roomId: string, from: string, to: string) => {
    const all: CalendarOccurrence[] = [];
    const seen = new Set<string>();
    let cursor: string | null = null;
    for (let page = 0; page < kMaxCalendarPages; page++) {
      const answer = await matrixApi.getRoomScheduleCalendar(newRequestId(), roomId, { from, to, cursor, limit: 500 });
      for (const o of readAll(answer, readCalendarOccurrence)) all.push(o);
      if (!answer.page.hasMore) return all;
      const next = nonBlank(answer.page.nextCursor);
      if (!next) throw new Error(kCursorMissing);
      if (seen.has(next)) throw new Error(kCursorRepeated);
      seen.add(next);
      cursor = next;
    }
    // Not the whole month: shown as a failed month, never as a partial one.
    throw new Error(kCalendarEndless);
  },
  history: async (roomId: string, scheduleId: string, now: number) =>
    readAll(
      await matrixApi.getRoomScheduleOccurrences(newRequestId(), roomId, {
        scheduleId,
        statuses: [],
        from: new Date(now - 90 * 86_400_000).toISOString(),
        to: new Date(now + 86_400_000).toISOString(),
        limit: 100,
      }),
      readHistoryOccurrence,
    ),
  confirm: (roomId: string, p: ProposalRecord) =>
    matrixApi.confirmRoomScheduleProposal(newRequestId(), roomId, p.id, p.digest),
  dismiss: (roomId: string, p: ProposalRecord) =>
    matrixApi.dismissRoomScheduleProposal(newRequestId(), roomId, p.id, p.digest),
};

export const windowKeys = {
  capabilities: queryKeys.scheduleCapabilities,
  schedules: queryKeys.roomSchedules,
  proposals: queryKeys.roomScheduleProposals,
  calendarAll: (roomId: string) => queryKeys.roomScheduleCalendar(roomId),
  calendar: (roomId: string, from: string, to: string) => queryKeys.roomScheduleCalendar(roomId, from, to),
  history: queryKeys.roomScheduleHistory,
};

/** A month as the first day at local midnight; `range` gives both ends as ISO times. */
export interface Month {
  year: number;
  month: number;
}

export const monthOf = (d: Date): Month => ({ year: d.getFullYear(), month: d.getMonth() });
export const shiftMonth = (m: Month, by: number): Month => monthOf(new Date(m.year, m.month + by, 1));
export const monthRange = (m: Month) => ({
  from: new Date(m.year, m.month, 1).toISOString(),
  to: new Date(m.year, m.month + 1, 1).toISOString(),
});

export const dayKey = (d: Date) => `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;

export function groupByDay(items: readonly CalendarOccurrence[]): Map<string, CalendarOccurrence[]> {
  const days = new Map<string, CalendarOccurrence[]>();
  for (const item of [...items].sort((a, b) => Date.parse(a.scheduledAt) - Date.parse(b.scheduledAt))) {
    const key = dayKey(new Date(item.scheduledAt));
    const list = days.get(key) ?? [];
    list.push(item);
    days.set(key, list);
  }
  return days;
}

export interface GridDay {
  date: Date;
  inMonth: boolean;
}

/** Whole weeks covering the month; weeks start on Monday in Chinese, else on Sunday. */
export function monthGrid(m: Month, mondayFirst: boolean): GridDay[] {
  const first = new Date(m.year, m.month, 1);
  const lead = (first.getDay() - (mondayFirst ? 1 : 0) + 7) % 7;
  const days: GridDay[] = [];
  const start = new Date(m.year, m.month, 1 - lead);
  for (let i = 0; ; i++) {
    const date = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
    if (i % 7 === 0 && i > 0 && (date.getMonth() !== m.month || date.getFullYear() !== m.year)) break;
    days.push({ date, inMonth: date.getMonth() === m.month && date.getFullYear() === m.year });
  }
  return days;
}

export const localeOf = (language: string) => (language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US');

/** A time as the medium date and the short time in the page's language; "-" when missing or unreadable. */
export function formatTime(iso: string | null, language: string): string {
  if (!iso) return '-';
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return '-';
  return new Intl.DateTimeFormat(localeOf(language), { dateStyle: 'medium', timeStyle: 'short' }).format(when);
}

/**
 * The name, in the page's language, of the zone the page shows a time in (the system's, as it
 * stands at that time: standard or summer time); its identifier when the language names none.
 */
export function shownZoneName(iso: string, language: string): string {
  const when = new Date(iso);
  const zone = new Intl.DateTimeFormat(localeOf(language), { timeZoneName: 'long' })
    .formatToParts(Number.isNaN(when.getTime()) ? new Date(0) : when)
    .find((part) => part.type === 'timeZoneName')?.value;
  return zone ?? new Intl.DateTimeFormat().resolvedOptions().timeZone;
}

export const clockOf = (iso: string) => {
  const d = new Date(iso);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

// A mention link: "[@name](target)"; names and targets hold no brackets or whitespace breaks.
const kMentionLink = /\[(@[^\]\n]{0,200})\]\(([^)\s]{1,300})\)/g;

/**
 * A message with its mention links as plain names: "@room" for the room, the member's label for a
 * user; other links stay as written. Runs in one pass over the text.
 */
export function mentionText(message: string, memberName: (userId: string) => string | null, roomMentionName: string): string {
  return message
    .replace(kMentionLink, (whole, name: string, target: string) => {
      if (target === '@room') return roomMentionName;
      if (isUserId(target)) return mentionLabel(target, memberName(target), name);
      return whole;
    })
    .replace(/[ \t]+/g, ' ')
    .replace(/ *\n */g, '\n')
    .trim();
}
