import type { OccurrenceHistoryItemDto, ScheduleDto } from '../../api/contract.generated';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import {
  dayKey,
  formatTime,
  groupByDay,
  kCalendarEndless,
  kCursorMissing,
  kCursorRepeated,
  mentionText,
  monthGrid,
  monthRange,
  readHistoryOccurrence,
  readSchedule,
  scheduleApi,
  schedulePayload,
} from './schedule-model';

describe('schedule window payload', () => {
  it.each([
    [{ roomId: ' !r:s ', roomName: ' Design ' }, { roomId: '!r:s', roomName: 'Design' }],
    [{ roomId: '!r:s', roomName: '   ' }, null],
    [{ roomId: '', roomName: 'Design' }, null],
    [{ roomId: 7, roomName: 'Design' }, null],
    [['!r:s'], null],
    [null, null],
  ])('reads %j as %j', (raw, expected) => {
    expect(schedulePayload(raw)).toEqual(expected);
  });
});

// A schedule and an occurrence as the back end answers them.
const schedule = (o: Partial<ScheduleDto>): ScheduleDto => ({
  contractVersion: 1, id: '', roomId: '!r:s', createdBy: '@a:s', createdAt: '', updatedAt: '', revision: 0, status: 'active',
  trigger: { type: 'once', at: '2026-01-01T00:00:00Z' }, message: '', mentionUserIds: [], misfirePolicy: { type: 'skip' },
  nextRunAt: null, pausedAt: null, cancelledAt: null, completedAt: null,
  health: { status: 'healthy', consecutiveFailures: 0, lastFailureCode: null, lastFailureAt: null },
  lastOccurrence: null, normalizedRuleSummary: null, effectiveTimezone: null, ...o,
});
const occurrence = (o: Partial<OccurrenceHistoryItemDto>): OccurrenceHistoryItemDto => ({
  occurrenceId: '', scheduleId: 's1', scheduleRevision: 1, scheduledAt: '', sentAt: null, eventId: null, status: 'sent',
  attemptCount: 0, nextAttemptAt: null, terminalReasonCode: null, terminalReasonSummary: null, verificationStatus: '', ...o,
});

describe('schedule records', () => {
  it('keeps what it can read and drops records without an identifier', () => {
    expect(readSchedule(schedule({ id: ' ', message: 'x' }))).toBeNull();
    expect(readSchedule(schedule({ id: 's1', message: 'Standup', revision: 3, effectiveTimezone: '' }))).toMatchObject({
      id: 's1', message: 'Standup', health: 'healthy', revision: 3, timezone: null, nextRunAt: null, ruleSummary: '',
    });
    expect(readSchedule(schedule({ id: 's1', revision: -1 }))).toMatchObject({ revision: null });
    expect(readHistoryOccurrence(occurrence({ occurrenceId: 'o1', attemptCount: 1.5, eventId: '' }))).toMatchObject({ attemptCount: 0, eventId: null, reason: '' });
    expect(readHistoryOccurrence(occurrence({ occurrenceId: '' }))).toBeNull();
  });
});

describe('the calendar of a month', () => {
  let ipc: IpcDouble;
  let pages: unknown[];
  beforeEach(() => {
    pages = [];
    ipc = installIpcDouble({ handlers: { room_schedule_calendar: () => pages.shift() } });
  });
  afterEach(() => ipc.uninstall());

  const item = (scheduleId: string, scheduledAt: string) => ({ scheduleId, scheduledAt, message: scheduleId });

  it('follows the cursors until there is no more, 500 a page', async () => {
    pages = [
      { items: [item('a', '2026-03-02T09:00:00Z')], page: { hasMore: true, nextCursor: 'c2' } },
      { items: [item('b', '2026-03-03T09:00:00Z'), { scheduleId: 'bad', scheduledAt: 'not a time' }], page: { hasMore: false, nextCursor: null } },
    ];
    const all = await scheduleApi.calendar('!r:s', 'F', 'T');
    expect(all.map((o) => o.scheduleId)).toEqual(['a', 'b']);
    const inputs = ipc.callsOf('room_schedule_calendar').map((a) => (a.request as { input: unknown; requestId: string }));
    expect(inputs.map((r) => r.input)).toEqual([
      { from: 'F', to: 'T', cursor: null, limit: 500 },
      { from: 'F', to: 'T', cursor: 'c2', limit: 500 },
    ]);
    expect(new Set(inputs.map((r) => r.requestId)).size).toBe(2);
  });

  it('fails when a page says there is more but names no cursor', async () => {
    pages = [
      { items: [item('a', '2026-03-02T09:00:00Z')], page: { hasMore: true, nextCursor: 'c2' } },
      { items: [item('b', '2026-03-03T09:00:00Z')], page: { hasMore: true } },
    ];
    await expect(scheduleApi.calendar('!r:s', 'F', 'T')).rejects.toThrow(kCursorMissing);
  });

  it('reads a busy month whole, past twenty pages', async () => {
    pages = Array.from({ length: 30 }, (_, i) => ({
      items: [item(`s${i}`, '2026-03-02T09:00:00Z')],
      page: { hasMore: i < 29, nextCursor: i < 29 ? `c${i + 1}` : null },
    }));
    const all = await scheduleApi.calendar('!r:s', 'F', 'T');
    expect(all).toHaveLength(30);
    expect(all.at(-1)?.scheduleId).toBe('s29');
  });

  it('fails, rather than showing part of the month, on a cursor given before or pages without end', async () => {
    pages = [
      { items: [item('a', '2026-03-02T09:00:00Z')], page: { hasMore: true, nextCursor: 'c2' } },
      { items: [item('b', '2026-03-03T09:00:00Z')], page: { hasMore: true, nextCursor: 'c3' } },
      { items: [item('c', '2026-03-04T09:00:00Z')], page: { hasMore: true, nextCursor: 'c2' } },
    ];
    await expect(scheduleApi.calendar('!r:s', 'F', 'T')).rejects.toThrow(kCursorRepeated);
    ipc.uninstall();
    let n = 0;
    ipc = installIpcDouble({ handlers: { room_schedule_calendar: () => ({ items: [], page: { hasMore: true, nextCursor: `c${++n}` } }) } });
    await expect(scheduleApi.calendar('!r:s', 'F', 'T')).rejects.toThrow(kCalendarEndless);
    expect(n).toBe(2000);
  });

  it('puts a run late on the last evening of a month into that day', () => {
    const late = new Date(2026, 2, 31, 23, 30);
    const days = groupByDay([item('late', late.toISOString()), item('early', new Date(2026, 2, 31, 8, 0).toISOString())]);
    expect(days.get(dayKey(new Date(2026, 2, 31)))?.map((o) => o.scheduleId)).toEqual(['early', 'late']);
    expect(days.size).toBe(1);
  });

  it('spans the month from local midnight to the next month', () => {
    expect(monthRange({ year: 2026, month: 11 })).toEqual({
      from: new Date(2026, 11, 1).toISOString(),
      to: new Date(2027, 0, 1).toISOString(),
    });
  });

  it.each([
    // March 2026 begins on a Sunday.
    [false, 0, 35],
    [true, 1, 42],
  ])('lays out whole weeks (Monday first: %s)', (mondayFirst, firstWeekday, cells) => {
    const grid = monthGrid({ year: 2026, month: 2 }, mondayFirst);
    expect(grid).toHaveLength(cells);
    expect(grid[0].date.getDay()).toBe(firstWeekday);
    expect(grid.filter((d) => d.inMonth)).toHaveLength(31);
    expect(grid.at(-1)!.date.getDay()).toBe((firstWeekday + 6) % 7);
  });
});

describe('message texts', () => {
  const names = (id: string) => (id === '@bo:s' ? 'Bo Li' : null);
  it.each([
    ['Remind [@Bo](@bo:s) and [@all](@room)', 'Remind @Bo Li and @Everyone'],
    ['Ping [@Cy](@cy:s)', 'Ping @Cy'],
    ['A [@link](https://example.org) stays', 'A [@link](https://example.org) stays'],
    ['  two   spaces \n next ', 'two spaces\nnext'],
  ])('%j reads %j', (message, expected) => {
    expect(mentionText(message, names, '@Everyone')).toBe(expected);
  });

  it('shows "-" for a missing or unreadable time', () => {
    expect(formatTime(null, 'en')).toBe('-');
    expect(formatTime('soon', 'en')).toBe('-');
    expect(formatTime('2026-03-02T09:00:00Z', 'en')).toMatch(/2026/);
  });
});
