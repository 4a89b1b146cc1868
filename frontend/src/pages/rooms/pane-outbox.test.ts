import { describe, expect, it } from 'vitest';
import type { TimelineItem } from '../../api/room-types';
import { echoItemId } from './chat-room-page';
import { LocalOutbox } from './composer';
import { OutboxRows, snapshotMessageIds } from './pane-outbox';
import { message, snapshot } from './testing/timeline-fixtures';
import { itemKey, type TimelineWindow } from './timeline-window';

const kOwn = { userId: '@ana:example.org', displayName: 'Ana', avatarUrl: null };
const windowOf = (items: TimelineItem[]): TimelineWindow => {
  const s = snapshot(items);
  return { items: s.items, pagination: s.pagination, latestLiveEventId: s.latestLiveEventId };
};
const bodies = (w: TimelineWindow | undefined) => (w?.items ?? []).map((i) => (i.kind === 'message' ? i.message.body : null));
const keys = (w: TimelineWindow | undefined) => (w?.items ?? []).map(itemKey);

/** An outbox whose text sends answer with the given item ids, in turn, when the test says so. */
function outboxWithSends() {
  const answers: ((id: string) => void)[] = [];
  const outbox = new LocalOutbox({ now: () => 1_000 });
  const callbacks = { onSend: () => new Promise<string>((done) => answers.push(done)) };
  const send = (body: string) =>
    outbox.enqueue({ roomId: '!room:example.org', replyTarget: null, content: { msgtype: 'm.text', body }, attachments: [] }, callbacks);
  return { outbox, send, answer: async (id: string) => { answers.shift()?.(id); await Promise.resolve(); await Promise.resolve(); } };
}

describe('the pane with its outbox', () => {
  it('raises a pending row older than the item before it to that item\'s time, and leaves a later one', () => {
    // The outbox's clock says 1,000; the history is later.
    const { outbox, send } = outboxWithSends();
    const rows = new OutboxRows();
    send('first');
    send('second');
    const history = [message(1), message(2)];
    const times = (w: TimelineWindow | undefined) =>
      (w?.items ?? []).map((i) => (i.kind === 'message' ? [i.message.originServerTs, i.message.displayOrderTs] : null));
    const last = history[1].kind === 'message' ? history[1].message.originServerTs : 0;
    const merged = rows.merge(windowOf(history), outbox.getPendingMessages(), kOwn, '!room:example.org');
    expect(times(merged).slice(2)).toEqual([[last, last], [last, last]]);
    // Before a history that is older, the rows keep their own time.
    const early = [message(1, { originServerTs: 10, displayOrderTs: 10 })];
    expect(times(rows.merge(windowOf(early), outbox.getPendingMessages(), kOwn, '!room:example.org')).slice(1)).toEqual([[1_000, 1_000], [1_000, 1_000]]);
  });

  it('shows a send at once and keeps one row under one key through the local and the remote echo', async () => {
    const { outbox, send, answer } = outboxWithSends();
    const rows = new OutboxRows();
    const history = [message(1), message(2)];
    send('hi');
    // At Enter: the pending row after the history, the back end not asked for anything yet.
    const atEnter = rows.merge(windowOf(history), outbox.getPendingMessages(), kOwn, '!room:example.org');
    expect(bodies(atEnter)).toEqual(['message 1', 'message 2', 'hi']);
    const pendingKey = keys(atEnter)[2];
    const pending = atEnter!.items[2];
    expect(pending.kind === 'message' && pending.message).toMatchObject({ sender: '@ana:example.org', isOwn: true, sendState: 'sending', pendingOutbox: true });

    // The send answered; the snapshot does not hold the echo yet: still the pending row.
    await answer('txn-1');
    expect(keys(rows.merge(windowOf(history), outbox.getPendingMessages(), kOwn, '!room:example.org'))).toEqual([...keys(atEnter).slice(0, 2), pendingKey]);

    // The back end's local echo arrives: one row, under the pending row's key, before and after
    // the outbox has taken that snapshot.
    const local = message(3, { itemId: 'txn-1', eventId: null, renderKey: 'local:txn-1', body: 'hi', sendState: 'sending' });
    const withEcho = windowOf([...history, local]);
    const merged = rows.merge(withEcho, outbox.getPendingMessages(), kOwn, '!room:example.org');
    expect(bodies(merged)).toEqual(['message 1', 'message 2', 'hi']);
    expect(keys(merged)[2]).toBe(pendingKey);
    outbox.applySnapshot(new Set(withEcho.items.map((i) => (i.kind === 'message' ? i.message.itemId : ''))));
    expect(outbox.getPendingMessages()).toEqual([]);
    const settled = rows.merge(withEcho, outbox.getPendingMessages(), kOwn, '!room:example.org');
    expect(keys(settled)).toEqual(keys(merged));
    // The same window gives the same row objects, so rows that did not change are not drawn again.
    expect(rows.merge(withEcho, [], kOwn, '!room:example.org')!.items[2]).toBe(settled!.items[2]);

    // The server's echo keeps the back end's row key; the row keeps the pending row's key.
    const remote = message(3, { itemId: 'txn-1', eventId: '$e3', renderKey: 'local:txn-1', body: 'hi', sendState: 'sent' });
    const confirmed = rows.merge(windowOf([...history, remote, message(4)]), [], kOwn, '!room:example.org');
    expect(bodies(confirmed)).toEqual(['message 1', 'message 2', 'hi', 'message 4']);
    expect(keys(confirmed)[2]).toBe(pendingKey);
  });

  it('finds the echo of a send anywhere in the snapshot, also far from its live end', async () => {
    const { outbox, send, answer } = outboxWithSends();
    const rows = new OutboxRows();
    send('hi');
    await answer('txn-1');
    // 300 messages arrived after the echo before the pane saw it.
    const echo = message(1, { itemId: 'txn-1', body: 'hi', isOwn: true });
    const later = Array.from({ length: 300 }, (_, i) => message(i + 2));
    const window = windowOf([echo, ...later]);
    const merged = rows.merge(window, outbox.getPendingMessages(), kOwn, '!room:example.org');
    expect(bodies(merged).filter((body) => body === 'hi')).toHaveLength(1);
    outbox.applySnapshot(snapshotMessageIds(window.items));
    expect(outbox.getPendingMessages()).toEqual([]);
  });

  it('asks a snapshot for its ids only when something is looked up', () => {
    const items = [message(1), { kind: 'stateEvent', event: { itemId: 's', originServerTs: 0, sender: '@a:x' } } as TimelineItem];
    const ids = snapshotMessageIds(items);
    items.push(message(2));
    // Gathered at the first question, from the items as they are then.
    expect([ids.has('event:$e1'), ids.has('event:$e2'), ids.has('s')]).toEqual([true, true, false]);
  });

  it('gives a pending text row the file and task references of its content', () => {
    const outbox = new LocalOutbox({ now: () => 1_000 });
    const fileReference = { path: 'src/main.rs', kind: 'file' as const, workspaceId: 'w1' };
    const taskReference = { slug: 'T-7', title: 'Ship it' };
    outbox.enqueue({ roomId: '!room:example.org', replyTarget: null,
      content: { msgtype: 'm.text', body: 'see', fileReference, taskReference }, attachments: [] },
    { onSend: () => new Promise<string>(() => {}) });
    const merged = new OutboxRows().merge(windowOf([]), outbox.getPendingMessages(), kOwn, '!room:example.org');
    const row = merged?.items[0];
    expect(row?.kind === 'message' && [row.message.fileReference, row.message.taskReference]).toEqual([fileReference, taskReference]);
  });

  it('leaves a window without outbox rows as it is', () => {
    const w = windowOf([message(1)]);
    expect(new OutboxRows().merge(w, [], kOwn, '!room:example.org')).toBe(w);
  });

  it('keeps a failed send as a retryable row, and sends it again on retry', async () => {
    const outbox = new LocalOutbox();
    let fail = true;
    const sent: string[] = [];
    outbox.enqueue({ roomId: '!r', replyTarget: null, content: { msgtype: 'm.text', body: 'hi' }, attachments: [] }, {
      onSend: (c) => (fail ? Promise.reject(new Error('offline')) : (sent.push(c.body), Promise.resolve('txn-2'))),
    });
    await new Promise((done) => setTimeout(done, 0));
    const [row] = outbox.getPendingMessages();
    const merged = new OutboxRows().merge(windowOf([]), outbox.getPendingMessages(), kOwn, '!r');
    expect(merged!.items[0].kind === 'message' && merged!.items[0].message).toMatchObject({ sendState: 'failed', sendStateRetryable: true, body: 'hi' });
    fail = false;
    expect(outbox.retry(row.itemId)).toBe(true);
    await new Promise((done) => setTimeout(done, 0));
    expect(sent).toEqual(['hi']);
  });

  it.each([
    ['the echo item the back end found', 'txn-1', 'txn-1'],
    ['an id made up when no echo was found, which no snapshot holds', 'local:1798397554621', undefined],
    ['no id', undefined, undefined],
  ])('waits in the timeline for %s', (_what, id, waited) => {
    expect(echoItemId(id)).toBe(waited);
  });
});
