// A reaction toggled while a focused timeline is shown: the back end's answer (whether the
// user's reaction is now set) is written into the focused copy at once, as the live timelines
// are read again.
import { createContext } from 'react';
import type { Reaction, TimelineItem, TimelineMessage } from '../../../api/room-types';
import type { FocusedTimelineSnapshot } from '../../../api/room-types';

/** Writes a toggled reaction into the shown focused timeline, if it holds the message. */
export type FocusedReactionPatch = (roomId: string, eventId: string, key: string, set: boolean) => void;

export const FocusedReactionContext = createContext<FocusedReactionPatch | null>(null);

/**
 * The reactions after the user's reaction `key` became set or unset: the count moves by one and
 * the user joins or leaves the senders; a count of 0 drops the key, a new key starts at 1. A
 * reaction already in that state (a reread came first) stays as it is.
 */
export function toggledReactions(reactions: readonly Reaction[], key: string, set: boolean, userId: string): Reaction[] | null {
  const at = reactions.findIndex((r) => r.key === key);
  if (at < 0) return set ? [...reactions, { key, count: 1, senderIds: [userId], hasOwnReaction: true }] : null;
  const r = reactions[at];
  if (r.hasOwnReaction === set) return null;
  const count = r.count + (set ? 1 : -1);
  const next = [...reactions];
  if (count <= 0) next.splice(at, 1);
  else {
    const others = r.senderIds.filter((id) => id !== userId);
    next[at] = { ...r, count, senderIds: set ? [...others, userId] : others, hasOwnReaction: set };
  }
  return next;
}

/** The focused timeline with the toggle written into its message `eventId`; the same object when nothing changes. */
export function patchFocusedReaction<S extends Pick<FocusedTimelineSnapshot, 'items'>>(
  session: S, eventId: string, key: string, set: boolean, userId: string,
): S {
  let changed = false;
  const items = session.items.map((item): TimelineItem => {
    if (item.kind !== 'message' || item.message.eventId !== eventId) return item;
    const reactions = toggledReactions(item.message.reactions ?? [], key, set, userId);
    if (!reactions) return item;
    changed = true;
    const message: TimelineMessage = { ...item.message, reactions };
    return { ...item, message };
  });
  return changed ? { ...session, items } : session;
}
