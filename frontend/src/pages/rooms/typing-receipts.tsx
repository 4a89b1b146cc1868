// What the window shows of the other members of a room as they chat: who is typing (a line above
// the composer) and how far each has read (under the newest message they read), and the typing
// notices the user's own composer sends.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { MemberReadReceipt, TimelineItem } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { useRoomMembers } from '../../shared/people/use-people';
import { useSharedTranslation } from '../../i18n/shared-translation';
import styles from './rooms.module.css';
import { errorLogText } from '../../api/command-errors';

const kNoUsers: readonly string[] = [];
const kNoReceipts: readonly MemberReadReceipt[] = [];

/** Who of the other members types in the room now; the back end's event brings each new set. */
export function useTypingUsers(roomId: string): readonly string[] {
  const query = useQuery({
    queryKey: queryKeys.typingUsers(roomId),
    queryFn: () => matrixApi.getRoomTypingUsers(roomId),
    enabled: roomId !== '',
    staleTime: Infinity,
  });
  return Array.isArray(query.data) ? query.data : kNoUsers;
}

export function useReadReceipts(roomId: string): readonly MemberReadReceipt[] {
  const query = useQuery({
    queryKey: queryKeys.readReceipts(roomId),
    queryFn: () => matrixApi.getRoomReadReceipts(roomId),
    enabled: roomId !== '',
  });
  return Array.isArray(query.data) ? query.data : kNoReceipts;
}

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

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** "Bob is typing…", "Bob and Carol are typing…", "Bob, Carol and 2 others are typing…". */
export function typingText(t: Translate, names: readonly string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return t('typing.one', { name: names[0] });
  if (names.length === 2) return t('typing.two', { first: names[0], second: names[1] });
  return t('typing.many', { first: names[0], second: names[1], count: names.length - 2 });
}

/** "Read by Bob", "Read by Bob and Carol", "Read by Bob, Carol and 2 others". */
export function readByText(t: Translate, names: readonly string[]): string {
  if (names.length === 1) return t('readReceipts.one', { name: names[0] });
  if (names.length === 2) return t('readReceipts.two', { first: names[0], second: names[1] });
  return t('readReceipts.many', { first: names[0], second: names[1], count: names.length - 2 });
}

/** The line above the main composer while others type in the room. */
export function TypingIndicator({ roomId }: { roomId: string }) {
  const { t } = useTranslation('message');
  const nameOf = useMemberNames(roomId);
  const text = typingText(t, useTypingUsers(roomId).map(nameOf));
  // The line keeps its height, so the composer does not jump as people start and stop.
  return <div className={styles.typingIndicator} role="status" aria-live="polite">{text}</div>;
}

/**
 * Message event id -> who read up to it: each receipt lands on the newest message at or before
 * its event (a receipt on a state change lands on the message above), and not on the reader's
 * own message or for the user. Receipts on events the list does not hold are left out.
 */
export function readersByMessage(
  items: readonly TimelineItem[],
  receipts: readonly MemberReadReceipt[],
  ownUserId: string | null,
): ReadonlyMap<string, readonly string[]> {
  const out = new Map<string, string[]>();
  if (receipts.length === 0) return out;
  const landing = new Map<string, { eventId: string; sender: string }>();
  let last: { eventId: string; sender: string } | null = null;
  for (const item of items) {
    if (item.kind === 'message' && item.message.eventId && item.message.sendState === 'sent') {
      last = { eventId: item.message.eventId, sender: item.message.sender };
    }
    const id = item.kind === 'message' ? item.message.eventId : item.event.eventId;
    if (id && last) landing.set(id, last);
  }
  for (const r of receipts) {
    const at = landing.get(r.eventId);
    if (!at || r.userId === ownUserId || r.userId === at.sender) continue;
    const list = out.get(at.eventId);
    if (list) list.push(r.userId);
    else out.set(at.eventId, [r.userId]);
  }
  return out;
}

/** Under a message: who of the others read up to it. */
export function ReadReceiptsRow({ names }: { names: readonly string[] }) {
  const { t } = useSharedTranslation('message');
  if (names.length === 0) return null;
  return <div className={styles.readReceipts} title={names.join(', ')}>{readByText(t, names)}</div>;
}

/** How long a typing notice stands without a key press, and how often a long run renews it. */
export const kTypingIdleMs = 5000;
export const kTypingRenewMs = 20_000;

/**
 * The typing notices of a composer: `onText(hasText)` after each edit. The first edit with text
 * tells the room the user types, renewed while typing goes on; a pause, an empty composer (after
 * a send) or leaving the room tells it the user stopped.
 */
export function useTypingNotices(roomId: string): (hasText: boolean) => void {
  const state = useRef({ typing: false, sentAt: 0, idle: undefined as ReturnType<typeof setTimeout> | undefined });
  const send = useCallback((typing: boolean) => {
    state.current.typing = typing;
    state.current.sentAt = typing ? Date.now() : 0;
    matrixApi.sendTypingNotice(roomId, typing)
      .catch((error: unknown) => void matrixApi.logFrontend('warn', `Failed to send typing notice: ${errorLogText(error)}`).catch(() => {}));
  }, [roomId]);
  const stop = useCallback(() => {
    clearTimeout(state.current.idle);
    state.current.idle = undefined;
    if (state.current.typing) send(false);
  }, [send]);
  useEffect(() => stop, [stop]);
  return useCallback((hasText: boolean) => {
    if (!hasText) {
      stop();
      return;
    }
    const s = state.current;
    if (!s.typing || Date.now() - s.sentAt >= kTypingRenewMs) send(true);
    clearTimeout(s.idle);
    s.idle = setTimeout(stop, kTypingIdleMs);
  }, [send, stop]);
}
