import { describe, expect, it } from 'vitest';
import {
  meetingTitle,
  mergeRecords,
  minutesAction,
  minutesLine,
  readMeetingRecords,
  type MeetingRecord,
} from './meeting-records';

const record = (extra: Partial<MeetingRecord> = {}): MeetingRecord => ({ id: 'm1', status: 'ended', ...extra });

describe('meeting records', () => {
  it('refuses an answer without both lists and a cursor', () => {
    expect(() => readMeetingRecords({ ongoing: [], nextHistoryCursor: null })).toThrow('invalid Meeting records response');
    expect(() => readMeetingRecords({ ongoing: [], history: [], nextHistoryCursor: 3 })).toThrow();
    expect(readMeetingRecords({ ongoing: [{ id: 'a', status: 'active' }, 'junk'], history: [], nextHistoryCursor: 'c' })).toEqual({
      ongoing: [{ id: 'a', status: 'active' }],
      history: [],
      nextHistoryCursor: 'c',
    });
  });

  it('titles a meeting by its minutes, else by its initiator and its day in Shanghai', () => {
    expect(meetingTitle(record({ initiatorDisplayName: 'Ann', startedAt: '2027-01-31T23:30:00Z' }))).toBe('Ann发起的会议_0201');
    expect(meetingTitle(record({ createdAt: '2027-03-05T01:00:00Z' }))).toBe('用户发起的会议_0305');
    expect(meetingTitle(record({ minutesState: 'completed', minutesPreview: { title: 'Weekly sync' } }))).toBe('Weekly sync');
  });

  it('says what became of the minutes and what can be done', () => {
    const cases: [Partial<MeetingRecord>, ReturnType<typeof minutesLine>, ReturnType<typeof minutesAction>][] = [
      [{ minutesState: 'completed', minutesPreview: { title: 'T', overview: 'O' } }, { kind: 'overview', text: 'O' }, 'view'],
      [{ minutesState: 'failed', minutesImportFailureReason: 'Minutes 同步失败', minutesImportRetryable: true }, { kind: 'genericFailure' }, 'retry'],
      [{ minutesState: 'failed', minutesImportFailureReason: 'Disk full' }, { kind: 'failure', text: 'Disk full' }, null],
      [{ minutesState: 'workspace_missing' }, { kind: 'missing' }, 'sync'],
      [{ minutesState: 'no_transcript' }, { kind: 'noTranscript' }, null],
      [{ minutesState: 'unavailable' }, { kind: 'unavailable' }, null],
      [{ minutesState: 'unavailable', minutesSyncEligible: true }, null, 'sync'],
      [{ minutesState: 'pending' }, { kind: 'pending' }, 'processing'],
      [{ minutesImportStatus: 'completed' }, { kind: 'pending' }, null],
    ];
    for (const [extra, line, action] of cases) {
      expect(minutesLine(record(extra))).toEqual(line);
      expect(minutesAction(record(extra))).toBe(action);
    }
  });

  it('a reload replaces listed meetings in place and keeps the cursor', () => {
    const current = {
      ongoing: [record({ id: 'o', status: 'active' })],
      history: [record({ id: 'a' }), record({ id: 'b', minutesState: 'pending' })],
      nextHistoryCursor: 'c2',
    };
    const fresh = {
      ongoing: [],
      history: [record({ id: 'o' }), record({ id: 'b', minutesState: 'completed' })],
      nextHistoryCursor: 'c1',
    };
    const merged = mergeRecords(current, fresh);
    expect(merged.ongoing).toEqual([]);
    expect(merged.history.map((r) => r.id)).toEqual(['o', 'a', 'b']);
    expect(merged.history[2].minutesState).toBe('completed');
    expect(merged.nextHistoryCursor).toBe('c2');
  });

  it('a reload merges the ongoing meetings by identifier instead of replacing them', () => {
    const current = {
      ongoing: [record({ id: 'o1', status: 'active' }), record({ id: 'o2', status: 'active', participantCount: 1 })],
      history: [],
      nextHistoryCursor: null,
    };
    const fresh = {
      ongoing: [record({ id: 'o3', status: 'active' }), record({ id: 'o2', status: 'active', participantCount: 2 })],
      history: [],
      nextHistoryCursor: null,
    };
    const merged = mergeRecords(current, fresh);
    expect(merged.ongoing.map((r) => r.id)).toEqual(['o3', 'o1', 'o2']);
    expect(merged.ongoing[2].participantCount).toBe(2);
  });
});
