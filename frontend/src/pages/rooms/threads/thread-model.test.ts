import { describe, expect, it } from 'vitest';
import { i18n } from '../../../i18n';
import {
  archivedOf, canToggleArchive, canToggleStar, compactAge, connectorPath, filterThreads, isUnreadThread, normaliseArchived,
  summaryAge, threadTitle, withArchived, withStarred, type FilterInput, type ThreadSummary,
} from './thread-model';

const kToday = 20_000;
const kNow = kToday * 86_400_000 + 12 * 3_600_000;
const thread = (id: string, over: Partial<ThreadSummary> = {}): ThreadSummary => ({
  roomId: '!r', threadRootEventId: id, rootBody: `root ${id}`, latestTs: kNow - 3_600_000, ...over,
});

describe('archived threads store', () => {
  it('drops threads archived more than two weeks ago, blanks and duplicates', () => {
    const store = normaliseArchived(
      { rooms: [{ roomId: ' !r ', threadIds: ['$old', ' $a ', '$a', '', '$edge'], archivedDays: [kToday - 15, kToday, kToday - 1, kToday, kToday - 14] }] },
      kToday,
    );
    expect(store).toEqual({ rooms: [{ roomId: '!r', threadIds: ['$a', '$edge'], archivedDays: [kToday, kToday - 14] }] });
  });

  it('keeps 200 threads a room: archiving the 201st drops the oldest', () => {
    const ids = Array.from({ length: 200 }, (_, i) => `$t${String(i).padStart(3, '0')}`);
    const days = ids.map((_, i) => kToday - (i % 10));
    const full = normaliseArchived({ rooms: [{ roomId: '!r', threadIds: ids, archivedDays: days }] }, kToday);
    const oldest = full.rooms[0].threadIds.at(-1);
    const next = withArchived(full, '!r', '$new', true, kToday);
    expect(next.rooms[0].threadIds).toHaveLength(200);
    expect(next.rooms[0].threadIds).toContain('$new');
    expect(next.rooms[0].threadIds).not.toContain(oldest);
  });

  it('keeps the 600 most recently archived threads in all', () => {
    const rooms = Array.from({ length: 4 }, (_, r) => ({
      roomId: `!r${r}`,
      threadIds: Array.from({ length: 160 }, (_, i) => `$${r}-${i}`),
      archivedDays: Array.from({ length: 160 }, () => kToday - r),
    }));
    const store = normaliseArchived({ rooms }, kToday);
    expect(store.rooms.reduce((n, room) => n + room.threadIds.length, 0)).toBe(600);
    expect(store.rooms.find((r) => r.roomId === '!r3')?.threadIds).toHaveLength(120);
    expect(store.rooms.find((r) => r.roomId === '!r0')?.threadIds).toHaveLength(160);
  });

  it('unarchiving the last thread of a room removes the room', () => {
    const store = withArchived({ rooms: [{ roomId: '!r', threadIds: ['$a'], archivedDays: [kToday] }] }, '!r', '$a', false, kToday);
    expect(store).toEqual({ rooms: [] });
  });
});

describe('stars and archive exclude each other', () => {
  it.each([
    // starred, archived, star toggle allowed, archive toggle allowed
    [false, false, true, true],
    [true, false, true, false],
    [false, true, false, true],
    [true, true, true, true],
  ])('starred %s archived %s', (starred, archived, star, archive) => {
    expect(canToggleStar(starred, archived)).toBe(star);
    expect(canToggleArchive(starred, archived)).toBe(archive);
  });

  it('unstarring first allows archiving', () => {
    const starred = withStarred({ threads: [] }, '!r', '$a', true, 'Plan', kNow);
    expect(starred.threads).toEqual([{ roomId: '!r', threadId: '$a', title: 'Plan', starredAt: kNow }]);
    const unstarred = withStarred(starred, '!r', '$a', false, 'Plan', kNow);
    expect(canToggleArchive(unstarred.threads.some((s) => s.threadId === '$a'), false)).toBe(true);
  });
});

describe('thread list filters', () => {
  const base = (over: Partial<FilterInput>): FilterInput => ({
    filter: 'active', all: [], participated: [], starred: [], archived: new Map(), extra: new Map(),
    cutoffMs: kNow - 14 * 86_400_000, archivedShown: 50, ...over,
  });
  const ids = (rows: ThreadSummary[]) => rows.map((s) => s.threadRootEventId);

  it('active leaves out archived and old threads; a thread archived 15 days ago is back', () => {
    const all = [thread('$new'), thread('$old', { latestTs: kNow - 15 * 86_400_000 }), thread('$arch'), thread('$expired')];
    const archived = archivedOf(
      normaliseArchived({ rooms: [{ roomId: '!r', threadIds: ['$arch', '$expired'], archivedDays: [kToday, kToday - 15] }] }, kToday),
      '!r',
    );
    expect(ids(filterThreads(base({ all, archived })))).toEqual(['$new', '$expired']);
    expect(ids(filterThreads(base({ all, archived, filter: 'all' })))).toEqual(['$new', '$old', '$arch', '$expired']);
    expect(ids(filterThreads(base({ all, archived, filter: 'archived' })))).toEqual(['$arch']);
  });

  it('puts starred threads first and shows a lost starred thread by its stored title', () => {
    const all = [thread('$a'), thread('$b')];
    const starred = [
      { roomId: '!r', threadId: '$gone', title: 'Lost plan', starredAt: 2 },
      { roomId: '!r', threadId: '$b', title: 'B', starredAt: 1 },
    ].sort((a, b) => a.starredAt - b.starredAt);
    const rows = filterThreads(base({ all, starred, filter: 'all' }));
    expect(ids(rows)).toEqual(['$b', '$gone', '$a']);
    expect(threadTitle(rows[1])).toBe('Lost plan');
  });

  it('the archived filter shows the newest archives first, a page at a time', () => {
    const all = [thread('$a'), thread('$b'), thread('$c')];
    const archived = new Map([['$a', kToday - 2], ['$b', kToday], ['$c', kToday - 1]]);
    expect(ids(filterThreads(base({ all, archived, filter: 'archived', archivedShown: 2 })))).toEqual(['$b', '$c']);
  });
});

describe('thread marks', () => {
  it.each([
    ['a group thread the user never joined', { unreadCount: 3, currentUserParticipated: false }, false, false],
    ['a direct room thread', { unreadCount: 3, currentUserParticipated: false }, true, true],
    ['a group thread the user joined', { unreadCount: 1, currentUserParticipated: true }, false, true],
    ['a read thread', { unreadCount: 0, currentUserParticipated: true }, true, false],
  ])('%s', (_, over, isDirect, unread) => {
    expect(isUnreadThread(thread('$t', over), isDirect)).toBe(unread);
  });

  it.each([
    [30_000, '1m'], [59 * 60_000, '59m'], [60 * 60_000, '1h'], [23 * 3_600_000, '23h'],
    [24 * 3_600_000, '1d'], [50 * 3_600_000, '2d 2h'], [72 * 3_600_000, '3d'], [200 * 3_600_000, '8d'],
  ])('an age of %i ms reads %s', (age, label) => {
    expect(compactAge(kNow - age, kNow)).toBe(label);
  });

  it('titles a thread by its topic, else its root text', () => {
    expect(threadTitle({ topic: ' Plan ', rootBody: 'x' })).toBe('Plan');
    expect(threadTitle({ topic: null, rootBody: null, rootPreview: { kind: 'text', body: 'hello' } })).toBe('hello');
    // A removed root reads as the caller's label, unless a topic names the thread.
    const removed = { topic: null, rootBody: '[redacted]', rootPreview: { kind: 'redacted' } } as const;
    expect(threadTitle(removed, 'Message removed')).toBe('Message removed');
    expect(threadTitle({ ...removed, topic: 'Plan' }, 'Message removed')).toBe('Plan');
    expect(threadTitle({})).toBe('');
  });

  it.each([
    ['en', '[unable to decrypt]'],
    ['zh-CN', '[无法解密]'],
  ])('an undecryptable root reads in the %s interface language', async (language, shown) => {
    await i18n.changeLanguage(language);
    try {
      const sealed = { topic: null, rootBody: '[unable to decrypt]', rootPreview: { kind: 'encrypted' } } as const;
      expect(threadTitle(sealed)).toBe(shown);
      expect(threadTitle({ ...sealed, topic: 'Plan' })).toBe('Plan');
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('the summary under a root', () => {
  it.each([
    [0, null],
    [44_000, null],
    [45_000, 'a minute ago'],
    [119_000, '2 minutes ago'],
    [5 * 60_000, '5 minutes ago'],
    [3 * 3_600_000, '3 hours ago'],
    [2 * 86_400_000, '2 days ago'],
    [-10_000, null],
  ])('an age of %i ms reads %s', (age, text) => {
    expect(summaryAge(kNow - age, kNow, 'en')).toBe(text);
  });

  const frame = { left: 100, top: 200, width: 400, height: 60 };
  const rootAvatar = { left: 60, top: 100, width: 32, height: 32 };
  it.each([
    ['on one side, down to above the summary\'s avatar', { left: 60, top: 210, width: 32, height: 32 }, true, 'M -24 -64 L -24 6'],
    ['on the other side, a corner towards the summary', { left: 460, top: 210, width: 32, height: 32 }, false, 'M -24 -64 L -24 26 L -12 26'],
    ['with no room between them', { left: 60, top: 130, width: 32, height: 32 }, true, null],
  ])('the connector %s', (_name, summaryAvatar, sameSide, path) => {
    expect(connectorPath(rootAvatar, summaryAvatar, frame, sameSide)).toBe(path);
  });
});
