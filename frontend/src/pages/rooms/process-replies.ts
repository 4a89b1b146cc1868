// An agent's process stream and its final reply arrive as two messages; the reply names the
// stream message (and its process) it answers. The list shows them as one row: the stream message
// with the reply folded in as its `processResponse`.
import type { TimelineItem, TimelineMessage } from '../../api/room-types';
import { isRecord, nonBlank } from '../../shared/agent-values';

const processIdOf = (m: TimelineMessage): string | null =>
  (isRecord(m.processSse) ? nonBlank(m.processSse.processId) : null);

function refOf(m: TimelineMessage): { eventId: string; processId: string } | null {
  const ref = m.processRef;
  if (!isRecord(ref)) return null;
  const eventId = nonBlank(ref.eventId);
  const processId = nonBlank(ref.processId);
  return eventId && processId ? { eventId, processId } : null;
}

/** The event id of the stream message a process reply belongs to, if it is one. */
export const processStreamEventId = (m: TimelineMessage): string | null => refOf(m)?.eventId ?? null;

/** The event id of the reply folded into a row, if any. */
export const foldedReplyEventId = (m: TimelineMessage): string | null =>
  (isRecord(m.processResponse) ? nonBlank(m.processResponse.eventId) : null);

// Rows of earlier passes, so a stream message whose reply did not change keeps its row object
// (and its memoised view is not drawn again).
const folded = new WeakMap<TimelineMessage, { reply: TimelineMessage; row: TimelineItem }>();

function fold(stream: TimelineMessage, reply: TimelineMessage): TimelineItem {
  const known = folded.get(stream);
  if (known && known.reply === reply) return known.row;
  const row: TimelineItem = { kind: 'message', message: { ...stream, processResponse: reply } };
  folded.set(stream, { reply, row });
  return row;
}

/**
 * The items with every process reply folded into the earlier stream message it names, when that
 * message streams the same process; any other reply stays a row of its own. The same array comes
 * back when nothing is folded.
 */
export function foldProcessReplies(items: readonly TimelineItem[]): readonly TimelineItem[] {
  if (!items.some((item) => item.kind === 'message' && item.message.processRef != null)) return items;
  const out: TimelineItem[] = [];
  const streams = new Map<string, number>();
  const replies = new Map<number, TimelineMessage>();
  for (const item of items) {
    if (item.kind === 'message') {
      const m = item.message;
      const ref = refOf(m);
      const at = ref ? streams.get(ref.eventId) : undefined;
      if (ref && at !== undefined) {
        const stream = out[at];
        if (stream.kind === 'message' && processIdOf(stream.message) === ref.processId) {
          replies.set(at, m);
          continue;
        }
      }
      if (m.eventId && processIdOf(m)) streams.set(m.eventId, out.length);
    }
    out.push(item);
  }
  for (const [at, reply] of replies) {
    const stream = out[at];
    if (stream.kind === 'message') out[at] = fold(stream.message, reply);
  }
  return out;
}
