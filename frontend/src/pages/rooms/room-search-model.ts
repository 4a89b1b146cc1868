// What the sidebar search finds: group rooms by name (as written, in full pinyin and by pinyin
// initials) or identifier, then contacts by any of their search keys, then the partners of direct
// chats not already found as contacts.
import type { TFunction } from 'i18next';
import type { ContactCandidate } from '../../api/people-commands';
import type { RoomSummary } from '../../api/room-types';
import {
  isDingTalkUser, isServiceNotificationUser, localpartOf, normaliseSearch, personSearchKeys,
} from '../../shared/people/people-model';
import { pinyinOf } from '../../shared/people/pinyin';
import { roomName } from '../../shared/room-list-model';

export const kMaxSearchResults = 10;

export type SearchResult =
  | { kind: 'room'; key: string; room: RoomSummary; name: string }
  /** A contact; `room` is its direct chat when it has one. */
  | { kind: 'contact'; key: string; contact: ContactCandidate; room: RoomSummary | null; name: string }
  | { kind: 'partner'; key: string; room: RoomSummary; name: string };

/** What the search knows of which platform assistants share a room with the user. */
export type SharedRooms =
  | { state: 'pending' }
  | { state: 'failed' }
  | { state: 'known'; userIds: ReadonlySet<string> };

/** The texts a name is found by: the name, its full pinyin and its pinyin initials. */
export function nameSearchKeys(name: string): string[] {
  const pinyin = pinyinOf(name);
  return [name, pinyin?.full ?? '', pinyin?.initials ?? ''].map(normaliseSearch).filter((k) => k !== '');
}

/** A platform assistant: by its agent source, else (without one) by its identifier's prefix. */
export function isPlatformAssistant(contact: Pick<ContactCandidate, 'userId' | 'agentSource'>): boolean {
  if (contact.agentSource) return contact.agentSource === 'wexel_assistant' || contact.agentSource === 'tovra_assistant';
  return contact.userId.startsWith('@_wexel_') || contact.userId.startsWith('@_tovra_');
}

/** The contacts the search may list: no bridge or service users, each person once. */
export function searchableContacts(contacts: readonly ContactCandidate[]): ContactCandidate[] {
  const seen = new Set<string>();
  const kept: ContactCandidate[] = [];
  for (const c of contacts) {
    const id = typeof c?.userId === 'string' ? c.userId : '';
    if (!id || seen.has(id) || isDingTalkUser(id) || isServiceNotificationUser(id)) continue;
    seen.add(id);
    kept.push(c);
  }
  return kept;
}

/** The platform assistants whose shared rooms must be known before they are listed, sorted. */
export function assistantsToCheck(contacts: readonly ContactCandidate[]): string[] {
  return searchableContacts(contacts).filter(isPlatformAssistant).map((c) => c.userId).sort();
}

const isDirectChat = (room: RoomSummary) =>
  room.isDirect === true && !(room.directUserId && isServiceNotificationUser(room.directUserId));

/** A contact's name as the results show it: its display name, else its local part. */
const contactName = (c: ContactCandidate) => c.displayName?.trim() || localpartOf(c.userId);

export function searchSidebar(
  rooms: readonly RoomSummary[],
  contacts: readonly ContactCandidate[],
  shared: SharedRooms,
  query: string,
  t: TFunction<'rooms'>,
): SearchResult[] {
  const q = normaliseSearch(query);
  if (!q) return [];
  const results: SearchResult[] = [];
  const full = () => results.length >= kMaxSearchResults;
  for (const room of rooms) {
    if (full()) return results;
    if (isDirectChat(room)) continue;
    const name = roomName(room, t);
    if (room.roomId.toLowerCase().includes(q) || nameSearchKeys(name).some((k) => k.includes(q))) {
      results.push({ kind: 'room', key: `room:${room.roomId}`, room, name });
    }
  }
  const directByUser = new Map<string, RoomSummary>();
  for (const room of rooms) {
    if (isDirectChat(room) && room.directUserId && !directByUser.has(room.directUserId)) directByUser.set(room.directUserId, room);
  }
  const listed = new Set<string>();
  for (const contact of searchableContacts(contacts)) {
    if (full()) return results;
    if (isPlatformAssistant(contact)) {
      if (shared.state === 'pending') continue;
      if (shared.state === 'known' && !shared.userIds.has(contact.userId)) continue;
    }
    const name = contactName(contact);
    if (!personSearchKeys({ userId: contact.userId, displayName: name }).some((k) => k.includes(q))) continue;
    listed.add(contact.userId);
    results.push({ kind: 'contact', key: `contact:${contact.userId}`, contact, room: directByUser.get(contact.userId) ?? null, name });
  }
  for (const room of rooms) {
    if (full()) return results;
    if (!isDirectChat(room) || (room.directUserId && listed.has(room.directUserId))) continue;
    const name = roomName(room, t);
    if (nameSearchKeys(name).some((k) => k.includes(q))) results.push({ kind: 'partner', key: `room:${room.roomId}`, room, name });
  }
  return results;
}
