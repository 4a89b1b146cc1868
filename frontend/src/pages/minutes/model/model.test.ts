import { describe, expect, it } from 'vitest';
import { chaptersOf, groupReview, liveMinutesText, minutesMarkdownExport, meetingDetailOf, transcriptView, type ReviewSegment } from './detail';
import type { MinutesMeetingDetail } from '../../../api/contract.generated';
import { classifyMinutesError, errorCode, MinutesFailure } from './errors';
import { editableTitle, meetingTitle } from './title';
import { createdWindow, elapsed, exportFileBaseName, isTransient, listDuration, shanghaiTime } from './format';
import { minutesContentToText } from './minutes-text';
import {
  joinSummaries,
  newSegments,
  snapshotSequence,
  speakerName,
  snapshotDelay,
  stableSegments,
  summaryRound,
  summaryRoundDue,
  transcriptDocument,
  withEarlierSittings,
} from './snapshot';
import { readSegment, type TranscriptSegment } from './types';

const segment = (over: Record<string, unknown>): TranscriptSegment => readSegment({ text: '', finalSegment: true, ...over })!;

describe('minutes error classification', () => {
  it.each([
    [{ code: 'UNAUTHORIZED' }, 'reconnect'],
    [{ code: 'MINUTES_SESSION_EXPIRED', retryable: true }, 'reconnect'],
    [{ code: 'REVISION_CONFLICT', retryable: true }, 'refresh'],
    [{ code: 'MINUTES_NO_ACTIVE_RECORDING' }, 'refresh'],
    [{ code: 'FORBIDDEN', retryable: true }, 'none'],
    [{ code: 'MINUTES_NETWORK', retryable: true }, 'retry'],
    [{ code: 'MINUTES_NETWORK', retryable: false }, 'none'],
    [new Error('{"code":"INTERNAL_ERROR","retryable":true,"message":" busy "}'), 'retry'],
    ['plain text', 'none'],
  ])('%j gives %s', (raw, action) => {
    expect(classifyMinutesError(raw).action).toBe(action);
  });

  it('reads code, detail and the window failure with its own text key', () => {
    expect(classifyMinutesError(new Error('{"code":"INTERNAL_ERROR","message":" busy "}'))).toMatchObject({
      code: 'INTERNAL_ERROR',
      detail: 'busy',
      retryable: false,
    });
    expect(classifyMinutesError({})).toMatchObject({ code: 'MINUTES_UNKNOWN' });
    const retry = () => {};
    expect(classifyMinutesError(new MinutesFailure('MINUTES_WINDOW_FAILURE', { localKey: 'a.b' }), 'c.d', retry)).toMatchObject({
      code: 'MINUTES_WINDOW_FAILURE',
      localKey: 'a.b',
      action: 'retry',
    });
    expect(classifyMinutesError(new MinutesFailure('MINUTES_AUDIO_UPLOAD_INCOMPLETE', { retryable: true }), 'k', retry).action).toBe('retry');
  });

  it('keeps a code it does not know as it came, with retryable and the detail', () => {
    expect(classifyMinutesError({ code: 'BUSY', retryable: true, message: 'later' })).toMatchObject({
      code: 'BUSY',
      action: 'retry',
      detail: 'later',
    });
    expect(errorCode({ code: 'SYNC_CANCELLED' })).toBe('SYNC_CANCELLED');
    expect(errorCode({ code: '' })).toBe('MINUTES_UNKNOWN');
    expect(classifyMinutesError({ code: 'QUOTA_GONE' }).action).toBe('none');
    expect(errorCode({ code: 'OFFLINE_UPLOAD_SESSION_EXPIRED' })).toBe('OFFLINE_UPLOAD_SESSION_EXPIRED');
    // @ts-expect-error a code nobody sends fails the typecheck
    expect(new MinutesFailure('MINUTES_NOT_A_CODE').code).toBe('MINUTES_NOT_A_CODE');
  });
});

describe('minutes formats', () => {
  // 2026-03-10 01:30 in Shanghai is 2026-03-09 17:30 UTC.
  const now = Date.UTC(2026, 2, 9, 17, 30);
  it.each([
    ['today', '2026-03-09T16:00:00.000Z', '2026-03-10T16:00:00.000Z'],
    ['yesterday', '2026-03-08T16:00:00.000Z', '2026-03-09T16:00:00.000Z'],
    ['last-14-days', '2026-02-24T16:00:00.000Z', '2026-03-10T16:00:00.000Z'],
    ['last-30-days', '2026-02-08T16:00:00.000Z', '2026-03-10T16:00:00.000Z'],
  ] as const)('%s takes its days in UTC+08:00', (filter, from, to) => {
    expect(createdWindow(filter, now)).toEqual({ createdFrom: from, createdTo: to });
  });

  it('takes a custom range to the day after its end, and refuses an open or reversed one', () => {
    expect(createdWindow('custom', now, '2026-03-01', '2026-03-02')).toEqual({
      createdFrom: '2026-02-28T16:00:00.000Z',
      createdTo: '2026-03-02T16:00:00.000Z',
    });
    expect(createdWindow('custom', now, '2026-03-03', '2026-03-02')).toBeNull();
    expect(createdWindow('custom', now, '', '2026-03-02')).toBeNull();
  });

  it('shows durations, elapsed time and Shanghai times', () => {
    expect([listDuration(null), listDuration(65_000), listDuration(3_725_000)]).toEqual(['—', '01:05', '1:02:05']);
    expect(elapsed(3725)).toBe('62:05');
    expect(shanghaiTime('nonsense', 'en')).toBe('—');
  });

  it.each([
    ['zh-CN', 'long', '2026年3月10日 01:30'],
    ['en', 'long', 'March 10, 2026 at 01:30'],
    ['en', 'short', '03/10/2026, 01:30'],
    ['zh-CN', 'short', '2026/03/10 01:30'],
  ] as const)('shows a meeting time in %s (%s form) in Shanghai time', (language, form, shown) => {
    expect(shanghaiTime('2026-03-09T17:30:00Z', language, form)).toBe(shown);
  });

  it.each([
    ['未命名听记', 'en', 'Untitled listening note'],
    ['Untitled listening note', 'zh-CN', '未命名听记'],
    ['  ', 'en', 'Untitled listening note'],
    [null, 'zh-CN', '未命名听记'],
    ['Weekly sync', 'zh-CN', 'Weekly sync'],
  ])('shows the title %j in %s as %j', (title, language, shown) => {
    expect(meetingTitle(title, language)).toBe(shown);
  });

  it.each([
    [null, ''],
    ['   ', ''],
    ['未命名听记', ''],
    ['Untitled listening note', ''],
    ['  Weekly sync ', 'Weekly sync'],
  ])('opens the title editor of %j with %j', (title, draft) => {
    expect(editableTitle(title)).toBe(draft);
  });

  it.each([
    ['a/b:c', 'a_b_c'],
    ['  Plan  ', 'Plan'],
    ['///', 'listening-note'],
    ['', 'listening-note'],
  ])('names the export of %j %j', (title, name) => {
    expect(exportFileBaseName(title)).toBe(name);
  });

  it('counts a meeting as transient while it moves or offers a recovery', () => {
    const m = (status: string, actions: string[] = [], display: string | null = null) => ({
      status,
      workflow: display === null && actions.length === 0 ? null : { displayStatus: display, availableActions: actions, errorCode: null, nextAction: null, speakerProjectionStatus: null },
    });
    expect(isTransient(m('processing'))).toBe(true);
    expect(isTransient(m('completed'))).toBe(false);
    expect(isTransient(m('completed', ['retry_transcript'], 'attention_required'))).toBe(true);
    expect(isTransient(m('completed', ['resume'], 'attention_required'))).toBe(false);
  });
});

describe('recording snapshots and summaries', () => {
  it('writes each segment in the key order the service reads, with its timing quality', () => {
    const doc = transcriptDocument(
      [
        segment({ segmentId: 's1', sequence: 3, speakerId: 'a', source: 'microphone', startMs: 0, endMs: 900, text: 'hi' }),
        segment({ sequence: 4, speakerId: 'b', source: 'system_audio', meetingElapsedMs: 1200, finalSegment: false, text: 'yo' }),
        segment({ speakerId: 'a', text: 'x' }),
      ],
      { a: 'Ana' },
    );
    const segs = doc.segments as Record<string, unknown>[];
    expect(Object.keys(segs[0])).toEqual([
      'sequence', 'segment_id', 'speaker_id', 'source', 'meeting_sequence', 'start_ms', 'end_ms', 'timestamp_quality', 'final', 'text',
    ]);
    expect(segs[0]).toMatchObject({ sequence: 's1', timestamp_quality: 'upstream_range' });
    expect(segs[1]).toMatchObject({ sequence: '4', time_ms: 1200, timestamp_quality: 'upstream_point', final: false });
    expect(segs[2]).toMatchObject({ sequence: '0', timestamp_quality: 'missing' });
    expect(doc.speaker_map).toEqual({ a: 'Ana', b: '发言人 b' });
  });

  it('names a speaker by the user, else the label, else by number', () => {
    expect(speakerName({ speakerId: '2', speakerLabel: 'Guest' }, { '2': 'Bo' })).toBe('Bo');
    expect(speakerName({ speakerId: '2', speakerLabel: 'Guest' }, {})).toBe('Guest');
    expect(speakerName({ speakerId: '2', speakerLabel: null }, {})).toBe('发言人 2');
  });

  it('saves under the highest sequence, or one above the accepted', () => {
    const segs = [segment({ sequence: 5 }), segment({ sequence: null })];
    expect(snapshotSequence(segs, 2)).toBe(5);
    expect(snapshotSequence(segs, 5)).toBe(6);
    expect(snapshotSequence([], 0)).toBe(1);
  });

  it('waits for 240 characters and a minute between automatic rounds', () => {
    const text = (n: number) => [segment({ sequence: 1, text: 'a '.repeat(n) })];
    expect(summaryRoundDue(text(239), 0, 60_000)).toBe(false);
    expect(summaryRoundDue(text(240), 0, 60_000)).toBe(true);
    expect(summaryRoundDue(text(240), 30_000, 60_000)).toBe(false);
  });

  it('sends only what the last round did not summarise, final segments first', () => {
    const segs = [segment({ sequence: 1 }), segment({ sequence: 2 }), segment({ sequence: 3, finalSegment: false })];
    expect(newSegments(segs, null).map((s) => s.sequence)).toEqual([1, 2]);
    expect(newSegments(segs, 1).map((s) => s.sequence)).toEqual([2]);
    expect(joinSummaries(' ## One \n', '\n## Two ')).toBe('## One\n\n## Two');
    expect(joinSummaries('', '  ')).toBe('');
  });

  it('summarises a later sitting by its own numbers, not hidden by an earlier sitting', () => {
    // The first sitting ran to sequence 5; the second numbers from 1 again.
    const earlier = [1, 2, 3, 4, 5].map((n) => segment({ sequence: n, segmentId: `first-${n}` }));
    const sitting = [1, 2].map((n) => segment({ sequence: n, segmentId: `second-${n}` }));
    const first = summaryRound([...earlier, ...sitting], sitting, null);
    expect(first.fresh.map((s) => s.segmentId)).toEqual([...earlier, ...sitting].map((s) => s.segmentId));
    expect(first.summarisedAfter).toBe(2);
    // Speech goes on: the next round sends the new segments of this sitting and nothing earlier.
    const later = [...sitting, ...[3, 4].map((n) => segment({ sequence: n, segmentId: `second-${n}` }))];
    const next = summaryRound([...earlier, ...later], later, first.summarisedAfter);
    expect(next.fresh.map((s) => s.segmentId)).toEqual(['second-3', 'second-4']);
    expect(next.summarisedAfter).toBe(4);
    // A round with nothing of this sitting keeps the summarised sequence.
    expect(summaryRound(earlier, [], null).summarisedAfter).toBe(0);
    expect(summaryRound([...earlier, ...later], later, 4).fresh).toEqual([]);
  });

  it('keeps only the sources the live summary takes back', () => {
    expect(['mixed', 'microphone', 'system_audio', 'recording_pen', 'pen', 'Microphone', 3, null].map((source) => segment({ source }).source)).toEqual([
      'mixed', 'microphone', 'system_audio', 'recording_pen', null, null, null, null,
    ]);
  });

  it('keeps unchanged segments as the same objects across polls', () => {
    const first = [segment({ sequence: 1, text: 'a' }), segment({ sequence: 2, text: 'b', finalSegment: false })];
    const again = [segment({ sequence: 1, text: 'a' }), segment({ sequence: 2, text: 'b', finalSegment: false })];
    expect(stableSegments(first, again)).toBe(first);
    const grown = [...again.map((s) => ({ ...s })), segment({ sequence: 3, text: 'c' })];
    grown[1] = { ...grown[1], text: 'b2', finalSegment: true };
    const merged = stableSegments(first, grown);
    expect(merged[0]).toBe(first[0]);
    expect(merged[1]).not.toBe(first[1]);
    expect(merged).toHaveLength(3);
  });

  it.each([
    ['nothing saved', [], ['x1', 'x2'], ['x1', 'x2']],
    ['earlier sittings only', ['a1', 'a2'], ['x1'], ['a1', 'a2', 'x1']],
    ['this sitting saved too', ['a1', 'x1', 'x2'], ['x1', 'x2', 'x3'], ['a1', 'x1', 'x2', 'x3']],
    ['a segment saved twice', ['a1', 'a1', 'x1'], ['x1'], ['a1', 'x1']],
    ['segments without an identifier', ['-', 'a1'], ['-', 'x1'], ['-', 'a1', '-', 'x1']],
  ])('puts the saved transcript in front of the live one, each segment once: %s', (_name, saved, live, expected) => {
    const of = (ids: string[]) => ids.map((id) => segment({ segmentId: id === '-' ? null : id, text: id }));
    expect(withEarlierSittings(of(saved), of(live)).map((s) => s.text)).toEqual(expected);
  });

  it('waits two quiet seconds before a save, and never more than five after the first change not saved', () => {
    expect([0, 1_000, 3_000, 4_500, 5_000, 9_000].map((since) => snapshotDelay(10_000 - since, 10_000))).toEqual([
      2_000, 2_000, 2_000, 500, 0, 0,
    ]);
  });
});

describe('meeting detail models', () => {
  const detail = (extra: Record<string, unknown>) =>
    meetingDetailOf({ meeting: { meetingId: 'm1', title: 'Plan', status: 'completed', revision: 1 }, ...extra } as unknown as MinutesMeetingDetail);

  it.each([
    ['no transcript artifact', undefined, ['live']],
    ['an artifact without content', { status: 'processing', content: null }, ['live']],
    ['an artifact with segments', { status: 'completed', content: { segments: [{ sequence: 1, text: 'final' }] } }, ['final']],
    ['an artifact whose content has no segments', { status: 'completed', content: { text: 'other shape' } }, null],
  ])('reads the transcript from %s', (_case, transcript, texts) => {
    const d = detail({ artifacts: transcript ? { transcript } : {}, liveTranscript: { segments: [{ sequence: 1, text: 'live' }] } });
    expect(transcriptView(d)?.segments.map((s) => s.text) ?? null).toEqual(texts);
  });

  it('puts a segment between two chapters under the full transcript', () => {
    const d = detail({
      artifacts: {
        chapters: { status: 'completed', content: { chapters: [{ start_seconds: 120, title: 'B' }, { start_seconds: 0, end_seconds: 60, title: 'A' }] } },
      },
    });
    const segs: ReviewSegment[] = [
      { sequence: '1', speakerId: 'a', text: 'x', start: 10 },
      { sequence: '2', speakerId: 'a', text: 'y', start: 90 },
      { sequence: '3', speakerId: 'b', text: 'z', start: 130 },
    ];
    const groups = groupReview(chaptersOf(d), segs);
    expect(groups.map((g) => [g.chapter?.title ?? null, g.segments.map((s) => s.sequence)])).toEqual([
      ['A', ['1']],
      ['B', ['3']],
      [null, ['2']],
    ]);
    expect(groups[1].end).toBe(130);
  });

  it('normalises the live minutes and exports them under a title with marks escaped', () => {
    const d = detail({ liveSummary: { content: { summary: { markdown: 'intro\n## Part   \n\n\n\ntext' } } } });
    d.meeting.title = 'Q1 *plan*';
    expect(liveMinutesText(d)).toBe('intro\n\n## Part\n\ntext');
    // The export holds the minutes artifact's text only: live minutes export as none yet.
    expect(minutesMarkdownExport(d, 'No minutes yet')).toBe('# Q1 \\*plan\\*\n\nNo minutes yet\n');
    expect(minutesMarkdownExport(detail({}), 'No minutes yet')).toBe('# Plan\n\nNo minutes yet\n');
    const pending = detail({ liveSummary: { content: 'live' }, artifacts: { minutes: { status: 'processing', content: '## Draft\ntext' } } });
    expect(minutesMarkdownExport(pending, 'No minutes yet')).toBe('# Plan\n\n## Draft\ntext\n');
  });
});

describe('minutes content to text', () => {
  const structured = (extra: Record<string, unknown>) => ({
    schema_version: '3.0',
    title: 'Weekly',
    metadata: { subject: 'Sync', time_text: 'Mon', participants: [{ name: 'Ana', role: 'PM' }, { name: 'Bo' }], mentioned_non_speakers: [] },
    core_topics: [],
    content_markdown: 'Body',
    ...extra,
  });

  it('ends a 3.0 document without decisions or action items right after its body', () => {
    expect(minutesContentToText(structured({}))).toBe('# Weekly\n\n## 听记信息\n- 主题：Sync\n- 时间：Mon\n- 参与人：Ana（PM）、Bo\n\nBody\n');
  });

  it('writes an open action item without owner as to be confirmed and pending', () => {
    const text = minutesContentToText(structured({ action_items: [{ content: 'Ship', status: 'pending' }] }));
    expect(text?.endsWith('## 待办事项\n- [ ] Ship（负责人：待确认；状态：待处理）\n')).toBe(true);
  });

  it('finds the meeting minutes prompt result whatever its case and blanks', () => {
    expect(minutesContentToText({ CustomPrompt: [{ Name: 'other', Result: 'no' }, { Name: ' MEETING-MINUTES ', Result: 'yes' }] })).toBe('yes');
  });

  it('falls back to lines of segments, known text keys and JSON', () => {
    expect(minutesContentToText({ segments: ['a', { speaker: 'Ana', text: 'b' }, {}] })).toBe('a\nAna: b');
    expect(minutesContentToText({ summary: { text: 'deep' } })).toBe('deep');
    expect(minutesContentToText({ x: 1 })).toBe('{\n  "x": 1\n}');
    expect(minutesContentToText(null)).toBeNull();
  });
});
