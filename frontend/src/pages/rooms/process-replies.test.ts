import { describe, expect, it } from 'vitest';
import type { TimelineItem, TimelineMessage } from '../../api/room-types';
import { foldProcessReplies } from './process-replies';
import { message } from './testing/timeline-fixtures';

const stream = (n: number, processId = 'p1') => message(n, { processSse: { processId, bridgeId: 'b', streaming: false } });
const reply = (n: number, ref: Record<string, unknown>) => message(n, { processRef: ref });
const ids = (items: readonly TimelineItem[]) => items.map((i) => (i.kind === 'message' ? i.message.eventId : i.event.eventId));
const folded = (items: readonly TimelineItem[], at: number) =>
  ((items[at] as { message: TimelineMessage }).message.processResponse as TimelineMessage | undefined)?.eventId ?? null;

describe('process replies', () => {
  it.each([
    ['folds a reply into the stream it names', [stream(1), message(2), reply(3, { eventId: '$e1', processId: 'p1' })], ['$e1', '$e2'], '$e3'],
    ['keeps a reply of another process as its own row', [stream(1), reply(2, { eventId: '$e1', processId: 'p2' })], ['$e1', '$e2'], null],
    ['keeps a reply naming a message without a stream', [message(1), reply(2, { eventId: '$e1', processId: 'p1' })], ['$e1', '$e2'], null],
    ['keeps a reply that comes before its stream', [reply(1, { eventId: '$e2', processId: 'p1' }), stream(2)], ['$e1', '$e2'], null],
    ['keeps a reply with a malformed reference', [stream(1), reply(2, { eventId: '$e1' })], ['$e1', '$e2'], null],
  ])('%s', (_, items, rows, reply) => {
    const out = foldProcessReplies(items);
    expect(ids(out)).toEqual(rows);
    expect(folded(out, 0)).toBe(reply);
  });

  it('gives the same rows back for the same items, and the list itself when nothing folds', () => {
    const items = [stream(1), reply(2, { eventId: '$e1', processId: 'p1' })];
    expect(foldProcessReplies([...items])[0]).toBe(foldProcessReplies([...items])[0]);
    const plain = [message(1), message(2)];
    expect(foldProcessReplies(plain)).toBe(plain);
  });
});
