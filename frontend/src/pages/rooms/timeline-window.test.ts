import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { loadEarlier } from './use-timeline-window';
import { history, kRoom, message, snapshot } from './testing/timeline-fixtures';
import { extendWindow, itemKey, kLiveTail, kMaxFreshDepth, kPageSize, refreshWindow, spliceTail, type TimelineWindow } from './timeline-window';

const windowOf = (s: ReturnType<typeof snapshot>): TimelineWindow => ({
  items: s.items, pagination: s.pagination, latestLiveEventId: s.latestLiveEventId,
});

describe('item keys', () => {
  it.each([
    ['the render key when set', message(1, { renderKey: 'rk' }), 'rk'],
    ['the event for a sent message without one', message(1, { renderKey: null }), 'event:$e1'],
    ['the item for a local echo without one', message(1, { renderKey: null, sendState: 'sending', itemId: 'txn1' }), 'local:txn1'],
  ])('is %s', (_, item, key) => expect(itemKey(item)).toBe(key));
});

describe('splicing the newest items into a window', () => {
  it('replaces the window from the tail\'s first item on and keeps the objects that did not change', () => {
    const old = windowOf(snapshot([message(1), message(2), message(3)]));
    const tail = snapshot([message(2), message(3, { edited: true, body: 'changed' }), message(4)]);
    const next = spliceTail(old, tail)!;
    expect(next.items.map(itemKey)).toEqual(['event:$e1', 'event:$e2', 'event:$e3', 'event:$e4']);
    expect(next.items[0]).toBe(old.items[0]);
    expect(next.items[1]).toBe(old.items[1]);
    expect(next.items[2]).not.toBe(old.items[2]);
    expect(next.latestLiveEventId).toBe('$e4');
  });

  // What an item read again may differ in; each is a change its row must show.
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ['a field it gained', {}, { threadSummary: { count: 1 } }],
    ['a field it lost', { threadSummary: { count: 1 } }, {}],
    ['a field in place of another', { threadSummary: { count: 1 } }, { replySummary: { count: 1 } }],
    ['a field now empty', { threadSummary: { count: 1 } }, { threadSummary: undefined }],
    ['a reaction more', { reactions: [] }, { reactions: [{ key: '👍', count: 1, senderIds: [], hasOwnReaction: false }] }],
    ['a list that became an object', { tasks: [] }, { tasks: {} }],
  ])('takes an item read again with %s', (_, before, after) => {
    const old = windowOf(snapshot([message(1), message(2, before)]));
    const next = spliceTail(old, snapshot([message(2, after)]))!;
    expect(next.items[1]).not.toBe(old.items[1]);
    expect(next.items[1]).toEqual(message(2, after));
  });

  it('keeps the unchanged parts of an item that changed', () => {
    const reacted = (count: number) => message(3, { reactions: [{ key: '👍', count, senderIds: ['@bo:example.org'], hasOwnReaction: false }], content: { kind: 'text', format: 'plain' } });
    const old = windowOf(snapshot([message(1), reacted(1)]));
    const next = spliceTail(old, snapshot([reacted(2)]))!;
    const [before, after] = [old.items[1], next.items[1]].map((i) => (i.kind === 'message' ? i.message : null));
    expect(after).not.toBe(before);
    expect(after?.reactions).toEqual([{ key: '👍', count: 2, senderIds: ['@bo:example.org'], hasOwnReaction: false }]);
    expect(after?.content).toBe(before?.content);
  });

  it('keeps the row of a local echo that the server confirmed, and drops an echo that went away', () => {
    const echo = message(9, { itemId: 'txn9', eventId: null, sendState: 'sending', renderKey: 'local:txn9' });
    const gone = message(10, { itemId: 'txn10', eventId: null, sendState: 'failed', renderKey: 'local:txn10' });
    const old = windowOf(snapshot([message(1), echo, gone]));
    const confirmed = message(9, { itemId: 'event:$e9', sendState: 'sent', renderKey: 'local:txn9' });
    const next = spliceTail(old, snapshot([confirmed]))!;
    expect(next.items.map(itemKey)).toEqual(['event:$e1', 'local:txn9']);
  });

  it('answers null when more arrived than the tail holds', () => {
    const old = windowOf(snapshot([message(1), message(2)]));
    expect(spliceTail(old, snapshot([message(5), message(6)]))).toBeNull();
  });
});

describe('refreshing a window', () => {
  it('reads only the tail however much history is loaded', async () => {
    const timeline = history(10_000);
    const old = windowOf(timeline.read(null));
    timeline.items.push(message(10_001));
    const read = vi.fn((limit: number | null) => Promise.resolve(timeline.read(limit)));
    const next = await refreshWindow(old, read);
    expect(read.mock.calls).toEqual([[kLiveTail]]);
    expect(next.items).toHaveLength(10_001);
    expect(next.items[0]).toBe(old.items[0]);
    expect(itemKey(next.items.at(-1)!)).toBe('event:$e10001');
  });

  it.each([
    ['at the bottom', 0, kLiveTail],
    ['500 items back', 500, 520],
    ['further back than the bound', 9000, kMaxFreshDepth],
  ])('keeps the rows on screen current while reading %s', async (_, depth, limit) => {
    const timeline = history(10_000);
    const old = windowOf(timeline.read(null));
    timeline.items[timeline.items.length - 400] = message(9_601, { edited: true, body: 'decrypted late' });
    const read = vi.fn((n: number | null) => Promise.resolve(timeline.read(n)));
    const next = await refreshWindow(old, read, depth);
    expect(read.mock.calls).toEqual([[limit]]);
    const row = next.items[9_600];
    expect(row.kind === 'message' && row.message.body).toBe(limit > 400 ? 'decrypted late' : 'message 9601');
  });

  it('reads further back when a burst is longer than the tail', async () => {
    const timeline = history(50);
    const old = windowOf(timeline.read(null));
    for (let n = 51; n <= 50 + kLiveTail * 2; n++) timeline.items.push(message(n));
    const read = vi.fn((limit: number | null) => Promise.resolve(timeline.read(limit)));
    const next = await refreshWindow(old, read);
    expect(read.mock.calls).toEqual([[kLiveTail], [kLiveTail * 4]]);
    expect(next.items).toHaveLength(50 + kLiveTail * 2);
  });

  it('reads one page more after paging back and keeps the rows already drawn', async () => {
    const timeline = history(300);
    const old = windowOf(timeline.read(kLiveTail));
    const read = vi.fn((limit: number | null) => Promise.resolve(timeline.read(limit)));
    const next = await extendWindow(old, read);
    expect(read.mock.calls).toEqual([[kLiveTail + kPageSize]]);
    expect(next.items).toHaveLength(kLiveTail + kPageSize);
    expect(next.items.at(-1)).toBe(old.items.at(-1));
  });
});

describe('a window of part of what the back end holds', () => {
  it('is every item on the first read', async () => {
    const timeline = history(3000);
    const read = vi.fn((limit: number | null) => Promise.resolve(timeline.read(limit, true)));
    const first = await refreshWindow(undefined, read);
    expect(read.mock.calls).toEqual([[null]]);
    expect(first.items).toHaveLength(3000);
    expect(first.pagination.hasReachedStart).toBe(true);
    expect(first.moreHeld).toBeUndefined();
  });

  it('does not end at the timeline\'s start while the back end holds items before it, also after updates', async () => {
    // A burst read short: the window is the newest items only.
    const timeline = history(50);
    const old = windowOf(timeline.read(null, true));
    for (let n = 51; n <= 50 + kLiveTail * 300; n++) timeline.items.push(message(n));
    const read = vi.fn((limit: number | null) => Promise.resolve(timeline.read(limit, true)));
    const short = await refreshWindow(old, read);
    expect(short.items.length).toBeLessThan(timeline.items.length);
    expect(short.moreHeld).toBe(true);
    expect(short.pagination.hasReachedStart).toBe(false);
    timeline.items.push(message(50 + kLiveTail * 300 + 1));
    const updated = await refreshWindow(short, read);
    expect(updated.moreHeld).toBe(true);
    expect(updated.pagination.hasReachedStart).toBe(false);
    // Read in full, it ends there.
    const whole = await extendWindow({ ...updated, items: timeline.read(timeline.items.length - 10).items }, read);
    expect(whole.items).toHaveLength(timeline.items.length);
    expect(whole.moreHeld).toBeUndefined();
    expect(whole.pagination.hasReachedStart).toBe(true);
  });
});

describe('loading earlier messages', () => {
  it('keeps the window object when the page brought nothing, and takes any change', async () => {
    const timeline = history(30);
    const old = windowOf(timeline.read(null));
    const read = vi.fn((limit: number | null) => Promise.resolve(timeline.read(limit)));
    expect(await extendWindow(old, read)).toBe(old);
    timeline.items.unshift(message(0));
    const grown = await extendWindow(old, read);
    expect(grown).not.toBe(old);
    expect(grown.items).toHaveLength(31);
    expect(await extendWindow(grown, (limit) => Promise.resolve(timeline.read(limit, true)))).not.toBe(grown);
  });

  let ipc: IpcDouble | null = null;
  afterEach(() => ipc?.uninstall());

  it.each([
    ['reads the items the back end holds before the window without asking the homeserver', true, 400, 0],
    ['asks the homeserver once the window holds every item', false, 300, 1],
    ['asks the homeserver when the held items were all shown after all', true, 300, 1],
  ])('%s', async (_, moreHeld, held, pages) => {
    const timeline = history(held);
    ipc = installIpcDouble({
      handlers: {
        matrix_get_room_timeline_snapshot: ({ limit }) => timeline.read(limit as number | null),
        matrix_paginate_room_timeline: () => null,
      },
    });
    const client = new QueryClient();
    const start = windowOf(history(300).read(kLiveTail * 3));
    client.setQueryData(queryKeys.timeline(kRoom), moreHeld ? { ...start, moreHeld } : start);
    await loadEarlier(client, { roomId: kRoom });
    expect(ipc.callsOf('matrix_paginate_room_timeline')).toHaveLength(pages);
    expect(client.getQueryData<TimelineWindow>(queryKeys.timeline(kRoom))?.items).toHaveLength(Math.min(held, 300 + kPageSize));
  });
});
