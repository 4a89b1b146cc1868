// How people are matched, ordered and grouped wherever the window lists them, and how the people
// one may invite are assembled from the contact candidates.
import type { ContactCandidate, RoomMember } from '../../api/people-commands';
import { pinyinOf } from './pinyin';

export interface Person {
  userId: string;
  displayName?: string | null;
  avatarUrl?: string | null;
  localpartLabel?: string;
}

export interface InviteCandidate extends Person {
  displayName: string;
  avatarUrl: string | null;
  localpartLabel: string;
  kind: string;
  agentSource?: string;
}

export interface PlatformAccess {
  messenger: boolean;
  wexel: boolean;
  tovra: boolean;
  tamsi: boolean;
}

export const kNoPlatformAccess: PlatformAccess = { messenger: false, wexel: false, tovra: false, tamsi: false };

export type CandidateGroup = 'contacts' | 'wexel' | 'tovra';
export type GroupFilter = 'all' | CandidateGroup;

/** A query or key as it is compared: trimmed, lower-cased, without any white space. */
export const normaliseSearch = (text: string): string => text.trim().toLocaleLowerCase().replace(/\s+/gu, '');

/** The identifier's local part, without "@" and server. */
export function localpartOf(userId: string): string {
  const bare = userId.startsWith('@') ? userId.slice(1) : userId;
  const colon = bare.indexOf(':');
  return colon >= 0 ? bare.slice(0, colon) : bare;
}

/** The local part of a well-formed user id ("@local:server"), else null. */
export function userIdLocalPart(userId: string): string | null {
  const m = /^@([^:]+):(.+)$/u.exec(userId);
  return m ? m[1] : null;
}

/** "@" and the local part, or the whole identifier when it names no server. */
export const localpartLabel = (userId: string): string => (userId.includes(':') ? `@${localpartOf(userId)}` : userId);

/** Every text a person can be found by. */
export function personSearchKeys(person: Person): string[] {
  const name = person.displayName?.trim() ?? '';
  const label = person.localpartLabel ?? localpartOf(person.userId);
  const pinyin = pinyinOf(name);
  const keys = [name, person.userId, label, label.replace(/^@/u, ''), pinyin?.full ?? '', pinyin?.initials ?? ''];
  return keys.map(normaliseSearch).filter((key) => key !== '');
}

export function personMatches(person: Person, query: string): boolean {
  const q = normaliseSearch(query);
  return q === '' || personSearchKeys(person).some((key) => key.includes(q));
}

/** The name a person is sorted and grouped by. */
export function sortName(person: Person): string {
  const name = person.displayName?.trim();
  if (name) return name;
  const label = person.localpartLabel?.replace(/^@/u, '');
  return label || localpartOf(person.userId);
}

/** The heading a name is listed under: its Latin initial, else its pinyin's initial, else "#". */
export function groupKeyOf(name: string): string {
  const first = [...name][0] ?? '';
  if (/^[a-z]$/iu.test(first)) return first.toUpperCase();
  const initial = (pinyinOf(first)?.full[0] ?? '').toUpperCase();
  return /^[A-Z]$/u.test(initial) ? initial : '#';
}

/** Compares texts by code point, which is the order of their UTF-8 bytes. */
export function compareCodePoints(a: string, b: string): number {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const d = (x[i].codePointAt(0) ?? 0) - (y[i].codePointAt(0) ?? 0);
    if (d !== 0) return d;
  }
  return x.length - y.length;
}

const compareGroupKeys = (a: string, b: string) => (a === b ? 0 : a === '#' ? 1 : b === '#' ? -1 : a < b ? -1 : 1);

interface SortEntry<T> {
  person: T;
  group: string;
  sortKey: string;
  lower: string;
}

function entryOf<T extends Person>(person: T): SortEntry<T> {
  const name = sortName(person);
  const sortKey = (pinyinOf(name)?.full ?? name).toLowerCase().replace(/\s+/gu, '');
  return { person, group: groupKeyOf(name), sortKey, lower: name.toLowerCase() };
}

function compareEntries<T extends Person>(a: SortEntry<T>, b: SortEntry<T>): number {
  return (
    compareGroupKeys(a.group, b.group) ||
    compareCodePoints(a.sortKey, b.sortKey) ||
    compareCodePoints(a.lower, b.lower) ||
    compareCodePoints(a.person.userId, b.person.userId)
  );
}

/** People in alphabetical order: by heading ("#" last), then by name, then by identifier. */
export function sortPeople<T extends Person>(people: readonly T[]): T[] {
  return people.map(entryOf).sort(compareEntries).map((e) => e.person);
}

export interface PeopleSection<T> {
  key: string;
  people: T[];
}

/** The people in alphabetical order, one section per heading. */
export function groupPeople<T extends Person>(people: readonly T[]): PeopleSection<T>[] {
  const sections: PeopleSection<T>[] = [];
  for (const entry of people.map(entryOf).sort(compareEntries)) {
    const last = sections[sections.length - 1];
    if (last?.key === entry.group) last.people.push(entry.person);
    else sections.push({ key: entry.group, people: [entry.person] });
  }
  return sections;
}

export const isDingTalkUser = (userId: string) => userId.startsWith('@_dingtalk_');
export const isServiceNotificationUser = (userId: string) => localpartOf(userId) === '_service_notification';

const kSourceRank: Record<string, number> = {
  tovra_assistant: 4,
  wexel_assistant: 3,
  wexel_workspace: 2,
  tovra_workspace: 2,
  static: 1,
};
const rankOf = (source: string | undefined) => (source ? (kSourceRank[source] ?? 0) : 0);
const kActiveMemberships = new Set(['join', 'invite', 'knock']);

/**
 * The people one may invite: the contact candidates less the user, the room's active members
 * and the bridge and service users, each listed once, in alphabetical order.
 */
export function inviteCandidates(
  contacts: readonly ContactCandidate[],
  currentUserId: string | null,
  members: readonly Pick<RoomMember, 'userId' | 'membership'>[] = [],
): InviteCandidate[] {
  const active = new Set(members.filter((m) => kActiveMemberships.has(m.membership)).map((m) => m.userId));
  const merged = new Map<string, { -readonly [K in keyof ContactCandidate]: ContactCandidate[K] }>();
  for (const contact of contacts) {
    const id = contact.userId;
    if (!id || id === currentUserId || active.has(id) || isDingTalkUser(id) || isServiceNotificationUser(id)) continue;
    const kept = merged.get(id);
    if (!kept) {
      merged.set(id, { ...contact });
      continue;
    }
    if (!kept.displayName?.trim() && contact.displayName?.trim()) kept.displayName = contact.displayName;
    if (!kept.avatarUrl && contact.avatarUrl) kept.avatarUrl = contact.avatarUrl;
    if (contact.kind === 'agent') kept.kind = 'agent';
    if (contact.agentSource && rankOf(contact.agentSource) > rankOf(kept.agentSource)) kept.agentSource = contact.agentSource;
  }
  return sortPeople(
    [...merged.values()].map((c) => ({
      userId: c.userId,
      displayName: c.displayName?.trim() ? c.displayName : localpartOf(c.userId),
      avatarUrl: c.avatarUrl ?? null,
      localpartLabel: localpartLabel(c.userId),
      kind: c.kind,
      ...(c.agentSource ? { agentSource: c.agentSource } : {}),
    })),
  );
}

// A platform's identifier prefix makes a candidate the platform's whatever source it was listed from.
const isWexelCandidate = (c: Pick<InviteCandidate, 'userId' | 'agentSource'>) =>
  c.agentSource === 'wexel_workspace' || c.agentSource === 'wexel_assistant' || c.userId.startsWith('@_wexel_');
const isTovraCandidate = (c: Pick<InviteCandidate, 'userId' | 'agentSource'>) =>
  c.agentSource === 'tovra_workspace' || c.agentSource === 'tovra_assistant' || c.userId.startsWith('@_tovra_');

/** The candidates the user's platforms let them see. */
export function platformFiltered<T extends Pick<InviteCandidate, 'userId' | 'agentSource'>>(candidates: readonly T[], access: PlatformAccess): T[] {
  return candidates.filter((c) => {
    if (isDingTalkUser(c.userId) || isServiceNotificationUser(c.userId)) return false;
    if (isWexelCandidate(c)) return access.wexel;
    if (isTovraCandidate(c)) return access.tovra;
    return true;
  });
}

/** Whether the user may start a direct chat with someone: never with a bridge's user or the service notifications. */
export const mayMessage = (userId: string) => !isDingTalkUser(userId) && !isServiceNotificationUser(userId);

/** Which group filter lists a candidate; none for other service users. */
export function candidateGroup(c: Pick<InviteCandidate, 'userId' | 'agentSource'>): CandidateGroup | null {
  if (c.agentSource === 'wexel_workspace' || c.agentSource === 'wexel_assistant') return 'wexel';
  if (c.agentSource === 'tovra_workspace' || c.agentSource === 'tovra_assistant') return 'tovra';
  if (c.userId.startsWith('@_')) return null;
  return 'contacts';
}

export type Role = 'admin' | 'moderator' | 'member';

export const roleOf = (powerLevel: number): Role => (powerLevel >= 100 ? 'admin' : powerLevel >= 50 ? 'moderator' : 'member');

const kRoleOrder: Record<Role, number> = { admin: 0, moderator: 1, member: 2 };

/** The joined members by role, then by join time (unknown first), then as listed. */
export function joinedByRole(members: readonly RoomMember[]): RoomMember[] {
  return members
    .map((m, i) => ({ m, i }))
    .filter(({ m }) => m.membership === 'join')
    .sort(
      (a, b) =>
        kRoleOrder[roleOf(a.m.powerLevel)] - kRoleOrder[roleOf(b.m.powerLevel)] ||
        (a.m.joinedAtMs ?? -Infinity) - (b.m.joinedAtMs ?? -Infinity) ||
        a.i - b.i,
    )
    .map(({ m }) => m);
}

/**
 * Whether the user may leave: always while the members are unknown, when not joined or alone,
 * and otherwise unless the user is the only joined administrator.
 */
export function mayLeave(members: readonly RoomMember[] | undefined, userId: string | null): boolean {
  if (!members || !userId) return true;
  const joined = members.filter((m) => m.membership === 'join');
  const own = joined.find((m) => m.userId === userId);
  if (!own || joined.length <= 1) return true;
  const admins = joined.filter((m) => m.powerLevel >= 100);
  return !(own.powerLevel >= 100 && admins.length === 1);
}

/** The member's name as lists show it: the display name, else the local part. */
export const memberName = (m: Pick<RoomMember, 'userId' | 'displayName'>): string =>
  m.displayName?.trim() || localpartOf(m.userId);
