// Who can be picked for a meeting: the people of the current room, of the recent chats and of the
// organisation, with the user, agents and people already in the meeting locked.
import type { ContactCandidate, RoomMember } from '../../api/people-commands';
import type { RoomSummary } from '../../api/room-types';
import type { TamsiConfig } from '../../data/platforms';
import { bridgeProviderOf } from '../people/connect-assistants';
import { localpartOf, personMatches } from '../people/people-model';

export interface PickerPerson {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  isSelf?: boolean;
  isAgent?: boolean;
}

export type PickerEntry =
  | { kind: 'person'; person: PickerPerson; timestamp: number }
  | { kind: 'room'; room: RoomSummary; timestamp: number };

export interface Invitee {
  userId: string;
  displayName: string;
}

const kNewest = Number.MAX_SAFE_INTEGER;

/** Not a DingTalk bridge user and not the service notification account. */
export function isSelectable(userId: string): boolean {
  return !userId.startsWith('@_dingtalk_') && localpartOf(userId) !== '_service_notification';
}

const kAgentId = /^@_(agent|wexel|tovra)_[^:]+:/u;

/** Agents: listed as such, named so by their identifier, or the bots of a configured bridge. */
export function makeAgentTest(candidates: readonly ContactCandidate[], config?: Pick<TamsiConfig, 'bridges'> | null) {
  const agents = new Set(candidates.filter((c) => c.kind === 'agent').map((c) => c.userId));
  return (userId: string): boolean => {
    if (agents.has(userId) || kAgentId.test(userId)) return true;
    const local = localpartOf(userId);
    if (local.startsWith('_wexel_') || local.startsWith('_tovra_')) return true;
    return bridgeProviderOf(userId, config) !== null;
  };
}

/** The people of the contact candidates: humans one may pick, of the current organisation when there is one. */
export function pickableHumans(candidates: readonly ContactCandidate[], organizationId: string | null): Map<string, ContactCandidate> {
  return new Map(
    candidates
      .filter((c) => c.kind === 'human' && isSelectable(c.userId))
      .filter((c) => !organizationId || !c.organizationId || c.organizationId === organizationId)
      .map((c) => [c.userId, c]),
  );
}

export function fallbackName(userId: string): string {
  return localpartOf(userId) || userId;
}

export function selfPerson(userId: string, displayName?: string | null, avatarUrl?: string | null): PickerPerson {
  return { userId, displayName: displayName?.trim() || fallbackName(userId), avatarUrl: avatarUrl ?? null, isSelf: true };
}

/**
 * The joined, selectable members of a room, the user as itself, agents marked; the user is put
 * first when missing unless told otherwise (a room opened from the list shows its members only).
 */
export function roomPeople(
  members: readonly RoomMember[],
  self: PickerPerson,
  isAgent: (userId: string) => boolean,
  { addSelf = true }: { addSelf?: boolean } = {},
): PickerPerson[] {
  const seen = new Set<string>();
  const out: PickerPerson[] = [];
  for (const m of members) {
    if (m.membership !== 'join' || !isSelectable(m.userId) || seen.has(m.userId)) continue;
    seen.add(m.userId);
    out.push(
      m.userId === self.userId
        ? self
        : { userId: m.userId, displayName: m.displayName?.trim() || fallbackName(m.userId), avatarUrl: m.avatarUrl, isAgent: isAgent(m.userId) },
    );
  }
  if (addSelf && !seen.has(self.userId)) out.unshift(self);
  return out;
}

/** Joined rooms, not service notifications; a direct chat only with a known human. Newest first. */
export function recentChats(
  rooms: readonly RoomSummary[],
  humans: ReadonlyMap<string, ContactCandidate>,
  isAgent: (userId: string) => boolean,
): RoomSummary[] {
  return rooms
    .filter((r) => (r.membership ?? 'join') === 'join' && !r.isServiceNotification)
    .filter((r) => {
      if (!r.isDirect) return true;
      const other = r.directUserId;
      return !!other && humans.has(other) && isSelectable(other) && !isAgent(other);
    })
    .sort((a, b) => (b.latestTs ?? 0) - (a.latestTs ?? 0));
}

/** The list without a search text. */
export function browseEntries(options: {
  self: PickerPerson;
  currentRoomPeople: PickerPerson[] | null;
  recent: readonly RoomSummary[];
  humans: ReadonlyMap<string, ContactCandidate>;
}): PickerEntry[] {
  const { self, currentRoomPeople, recent, humans } = options;
  if (currentRoomPeople) return currentRoomPeople.map((person) => ({ kind: 'person', person, timestamp: 0 }));
  const entries: PickerEntry[] = [{ kind: 'person', person: self, timestamp: kNewest }];
  for (const room of recent) {
    if (!room.isDirect) {
      entries.push({ kind: 'room', room, timestamp: room.latestTs ?? 0 });
      continue;
    }
    const other = room.directUserId;
    if (!other || other === self.userId) continue;
    const human = humans.get(other);
    entries.push({
      kind: 'person',
      person: {
        userId: other,
        displayName: human?.displayName || room.name || fallbackName(other),
        avatarUrl: human?.avatarUrl ?? room.avatarUrl ?? null,
      },
      timestamp: room.latestTs ?? 0,
    });
  }
  return entries;
}

/** The list for a search text: matching people and group rooms, newest first. */
export function searchEntries(options: {
  query: string;
  self: PickerPerson;
  browse: readonly PickerEntry[];
  humans: readonly ContactCandidate[];
  groupMembers: readonly PickerPerson[];
  recent: readonly RoomSummary[];
  isAgent: (userId: string) => boolean;
}): PickerEntry[] {
  const { self, browse, humans, groupMembers, recent, isAgent } = options;
  const query = options.query.trim().toLowerCase();
  const directTs = new Map<string, number>();
  for (const r of recent) if (r.isDirect && r.directUserId) directTs.set(r.directUserId, r.latestTs ?? 0);
  const people = new Map<string, PickerPerson>();
  const add = (p: PickerPerson) => {
    if (p.userId === self.userId || isAgent(p.userId) || people.has(p.userId) || !isSelectable(p.userId)) return;
    people.set(p.userId, p);
  };
  for (const e of browse) if (e.kind === 'person') add(e.person);
  for (const h of humans) add({ userId: h.userId, displayName: h.displayName || fallbackName(h.userId), avatarUrl: h.avatarUrl });
  for (const m of groupMembers) add(m);
  const entries: PickerEntry[] = [];
  if (personMatches(self, query)) entries.push({ kind: 'person', person: self, timestamp: kNewest });
  for (const p of people.values()) {
    if (personMatches(p, query)) entries.push({ kind: 'person', person: p, timestamp: directTs.get(p.userId) ?? 0 });
  }
  for (const r of recent) {
    if (!r.isDirect && (r.name ?? r.roomId).toLowerCase().includes(query)) {
      entries.push({ kind: 'room', room: r, timestamp: r.latestTs ?? 0 });
    }
  }
  return entries.sort((a, b) => b.timestamp - a.timestamp);
}

export interface MemberInviteOperation {
  operationId: string;
  code: string;
  joinUrl: string;
  joined: string[];
}

const kUserIdShape = /^@[^:]+:.+$/u;

/** The member invite window's payload, or null when it is not one. */
export function readMemberInviteOperation(raw: unknown): MemberInviteOperation | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const p = raw as Record<string, unknown>;
  const operationId = typeof p.operationId === 'string' ? p.operationId.trim() : '';
  const code = typeof p.code === 'string' ? p.code.trim() : '';
  const joinUrl = typeof p.joinUrl === 'string' ? p.joinUrl : '';
  if (!operationId || !code) return null;
  try {
    const url = new URL(joinUrl);
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return null;
  } catch {
    return null;
  }
  const joined: string[] = [];
  for (const item of Array.isArray(p.joined) ? p.joined : []) {
    if (typeof item !== 'string') continue;
    const id = item.trim();
    if (kUserIdShape.test(id) && !joined.includes(id)) joined.push(id);
    if (joined.length === 100) break;
  }
  return { operationId, code, joinUrl, joined };
}
