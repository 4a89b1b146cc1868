// Display names of a room's members for the lines that name them (reaction senders, say): the
// room's member list first, else the newest name the timeline gives someone who left.
import { useMemo } from 'react';
import type { TimelineItem } from '../../api/room-types';
import { useRoomMembers } from '../../shared/people/use-people';

const kNoItems: readonly TimelineItem[] = [];

/**
 * The newest display name the timeline's items give each user: of a membership change its
 * member's, of any item its sender's. Someone who left the room is no member any more; their
 * items still name them as the room last knew them.
 */
export function timelineNames(items: readonly TimelineItem[]): Map<string, string> {
  const names = new Map<string, string>();
  const note = (userId: string | null | undefined, name: string | null | undefined) => {
    if (userId && name?.trim() && !names.has(userId)) names.set(userId, name.trim());
  };
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.kind === 'stateEvent') {
      note(item.event.target, item.event.targetDisplayName);
      note(item.event.sender, item.event.senderDisplayName);
    } else {
      note(item.message.sender, item.message.senderDisplayName);
    }
  }
  return names;
}

/**
 * A member's display name from the room's members, else the newest the given timeline items
 * give (a member who left), else the user id.
 */
export function useMemberNames(roomId: string, items: readonly TimelineItem[] = kNoItems): (userId: string) => string {
  const members = useRoomMembers(roomId).data;
  const former = useMemo(() => timelineNames(items), [items]);
  return useMemo(() => {
    const names = new Map<string, string>();
    for (const m of members ?? []) if (m.displayName) names.set(m.userId, m.displayName);
    return (userId: string) => names.get(userId) ?? former.get(userId) ?? userId;
  }, [members, former]);
}
