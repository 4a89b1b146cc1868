// Times, durations, statuses and names as the minutes window shows them. Minutes dates are taken
// in the fixed zone Asia/Shanghai (UTC+08:00).
import type { MeetingSummary } from './types';

const kZoneOffsetMs = 8 * 3600_000;
const kDayMs = 24 * 3600_000;

const pad = (n: number) => String(n).padStart(2, '0');

/** "MM:SS", or "H:MM:SS" from one hour on; "—" without a duration. */
export function listDuration(ms: number | null): string {
  if (ms === null || ms < 0) return '—';
  const total = Math.floor(ms / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad(m)}:${pad(s)}` : `${pad(m)}:${pad(s)}`;
}

/** "HH:MM:SS" of a number of seconds. */
export function clock(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  return `${pad(Math.floor(total / 3600))}:${pad(Math.floor((total % 3600) / 60))}:${pad(total % 60)}`;
}

/** "MM:SS" with the minutes not wrapped at 60. */
export function elapsed(seconds: number): string {
  const total = Math.max(0, Math.floor(seconds));
  return `${pad(Math.floor(total / 60))}:${pad(total % 60)}`;
}

/**
 * A meeting time in the interface's language, in Asia/Shanghai on a 24-hour clock: the long form
 * names the month, the short one has two-digit fields; "—" when unparsable.
 */
export function shanghaiTime(iso: string | null, language: string, form: 'long' | 'short' = 'long'): string {
  const ms = iso ? Date.parse(iso) : NaN;
  if (Number.isNaN(ms)) return '—';
  const options: Intl.DateTimeFormatOptions =
    form === 'long'
      ? { timeZone: 'Asia/Shanghai', year: 'numeric', month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }
      : { timeZone: 'Asia/Shanghai', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
  return new Intl.DateTimeFormat(minutesLocale(language), options).format(new Date(ms));
}

/** The date locale of an interface language. */
export const minutesLocale = (language: string) => (language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US');

export type TimeFilter = 'today' | 'yesterday' | 'last-14-days' | 'last-30-days' | 'custom';

/** Midnight of a calendar date (YYYY-MM-DD) in UTC+08:00, as epoch milliseconds. */
function shanghaiMidnight(date: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return null;
  return Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) - kZoneOffsetMs;
}

/** The calendar date (YYYY-MM-DD) in UTC+08:00 of an instant: the day the list's filters and rows use. */
export function shanghaiDate(ms: number): string {
  return new Date(ms + kZoneOffsetMs).toISOString().slice(0, 10);
}

/**
 * A date as typed, normalised to YYYY-MM-DD: year, month and day separated by "-", "/" or ".",
 * with one- or two-digit month and day; null for anything else or a day the month does not have.
 */
export function typedDate(typed: string): string | null {
  const m = /^\s*(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})\s*$/.exec(typed);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const at = new Date(Date.UTC(year, month - 1, day));
  if (at.getUTCFullYear() !== year || at.getUTCMonth() !== month - 1 || at.getUTCDate() !== day) return null;
  return at.toISOString().slice(0, 10);
}

/** The date `days` days after `date` (YYYY-MM-DD). */
export function shiftDate(date: string, days: number): string {
  const [year, month, day] = date.split('-').map(Number);
  return new Date(Date.UTC(year, month - 1, day + days)).toISOString().slice(0, 10);
}

/**
 * The creation window [from, to) of a time filter as ISO texts; null for a custom range with a
 * missing date or a start after its end.
 */
export function createdWindow(
  filter: TimeFilter,
  now: number,
  customStart?: string,
  customEnd?: string,
): { createdFrom: string; createdTo: string } | null {
  const today = Math.floor((now + kZoneOffsetMs) / kDayMs) * kDayMs - kZoneOffsetMs;
  const range = (from: number, to: number) => ({ createdFrom: new Date(from).toISOString(), createdTo: new Date(to).toISOString() });
  switch (filter) {
    case 'today':
      return range(today, today + kDayMs);
    case 'yesterday':
      return range(today - kDayMs, today);
    case 'last-14-days':
      return range(today - 13 * kDayMs, today + kDayMs);
    case 'last-30-days':
      return range(today - 29 * kDayMs, today + kDayMs);
    case 'custom': {
      const start = customStart ? shanghaiMidnight(customStart) : null;
      const end = customEnd ? shanghaiMidnight(customEnd) : null;
      if (start === null || end === null || start > end) return null;
      return range(start, end + kDayMs);
    }
  }
}

export const displayStatus = (m: Pick<MeetingSummary, 'status' | 'workflow'>) =>
  m.workflow ? (m.workflow.displayStatus ?? m.status) : m.status;

const kTransientStatuses = new Set(['pending', 'recording', 'stopping', 'processing', 'deleting']);
const kRecoveryActions = new Set([
  'retry_realtime', 'retry_stop', 'retry_transcript', 'projection_retry', 'recover_audio', 'retry_audio_settlement',
]);

/** A meeting whose state is still moving on the service side. */
export function isTransient(m: Pick<MeetingSummary, 'status' | 'workflow'>): boolean {
  const status = displayStatus(m);
  if (kTransientStatuses.has(status)) return true;
  return (
    (status === 'usable_attention' || status === 'attention_required') &&
    (m.workflow?.availableActions ?? []).some((a) => kRecoveryActions.has(a))
  );
}

/**
 * The file base name of a meeting's exports: runs of characters no file name may hold become "_";
 * a title of nothing else gives "listening-note".
 */
export function exportFileBaseName(title: string): string {
  const name = title.trim().replace(/[\\/:*?"<>|]+/g, '_');
  return /^_*$/.test(name) ? 'listening-note' : name;
}
