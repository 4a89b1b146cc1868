// The contact directory of the page: the candidates as the back end last listed them, the
// directory version they belong to (for the long poll), and avatars learnt from member lists
// that the directory itself does not carry yet.
import { isCancelledError, type QueryClient } from '@tanstack/react-query';
import type { BackendEventPayloads } from '../api/contract.generated';
import { matrixApi } from '../api/matrix-api';
import type { ContactCandidate, ContactsSnapshot, RoomMember } from '../api/people-commands';
import { onPageStoresReset } from './page-stores';
import { queryKeys } from './query-keys';

/** How long the back end holds a long poll open before it answers that nothing changed. */
export const kContactWaitMs = 25_000;
/** How often an observed directory asks again (a long poll in flight is not asked twice). */
export const kContactPollIntervalMs = 1_000;

let version: string | null = null;
let list: ContactCandidate[] | null = null;
const overrides = new Map<string, string>();
/** Counts the resets, so that an answer asked for before one is not taken after it. */
let generation = 0;

export function resetContactDirectory(): void {
  version = null;
  list = null;
  overrides.clear();
  generation += 1;
}
// Another account or another organisation has another directory.
onPageStoresReset(() => resetContactDirectory());

/** The candidates with the learnt avatars filled in where they have none. */
export function applyAvatarOverrides(candidates: ContactCandidate[]): ContactCandidate[] {
  if (overrides.size === 0) return candidates;
  return candidates.map((c) => {
    const learnt = c.avatarUrl ? undefined : overrides.get(c.userId);
    return learnt ? { ...c, avatarUrl: learnt } : c;
  });
}

/** The snapshot's version; an empty one names no version. */
const versionOf = (snapshot: ContactsSnapshot): string | null => snapshot.version || null;

function hold(candidates: readonly ContactCandidate[]): ContactCandidate[] {
  list = applyAvatarOverrides([...candidates]);
  return list;
}

/**
 * One fetch of the directory: with a known version, wait for a newer one (the held list when the
 * wait times out, or fails while a list is held); else the snapshot with its version, else the
 * plain list.
 */
export async function fetchContactCandidates(): Promise<ContactCandidate[]> {
  const asked = generation;
  // A directory reset while the answer was on its way: that answer belongs to the one before.
  const stale = () => generation !== asked;
  if (version !== null) {
    let answer: ContactsSnapshot | null = null;
    try {
      answer = await matrixApi.waitForContactCandidates(version, kContactWaitMs);
    } catch (error) {
      if (stale()) return fetchContactCandidates();
      if (list === null) throw error;
    }
    if (stale()) return fetchContactCandidates();
    if (answer) {
      version = versionOf(answer) ?? version;
      return hold(answer.contacts);
    }
    if (list !== null) return list;
  }
  const snapshot = await matrixApi.listContactCandidatesSnapshot().catch(() => null);
  if (stale()) return fetchContactCandidates();
  if (snapshot) {
    version = versionOf(snapshot);
    return hold(snapshot.contacts);
  }
  const plain = await matrixApi.listContactCandidates();
  if (stale()) return fetchContactCandidates();
  return hold(plain);
}

/** The directory takes what a contacts-updated event says: new avatars, or the list when none is held. */
export function takeUpdatedContacts(
  client: QueryClient,
  payload: BackendEventPayloads['matrix:contacts-updated'],
): void {
  const given: readonly ContactCandidate[] = payload.contacts;
  const cached = client.getQueryData<ContactCandidate[]>(queryKeys.contactCandidates());
  let next: ContactCandidate[];
  if (cached) {
    const avatars = new Map(given.filter((c) => c && typeof c.avatarUrl === 'string' && c.avatarUrl).map((c) => [c.userId, c.avatarUrl]));
    next = cached.map((c) => {
      const avatar = avatars.get(c.userId);
      return avatar && avatar !== c.avatarUrl ? { ...c, avatarUrl: avatar } : c;
    });
  } else next = [...given];
  client.setQueryData(queryKeys.contactCandidates(), hold(next));
}

/** Whether this window's directory is in use: it has data or someone observes it. */
export function contactDirectoryInUse(client: QueryClient): boolean {
  const query = client.getQueryCache().find({ queryKey: queryKeys.contactCandidates(), exact: true });
  return query !== undefined && (query.state.data !== undefined || query.getObserversCount() > 0);
}

/**
 * Reads a room's members again and copies their avatars into the directory, so that people
 * whose picture changed show it everywhere.
 */
export async function refreshMembersWithAvatars(client: QueryClient, roomId: string): Promise<void> {
  try {
    await client.cancelQueries({ queryKey: queryKeys.members(roomId) });
    const members = await client.fetchQuery({
      queryKey: queryKeys.members(roomId),
      queryFn: () => matrixApi.getRoomMembers(roomId) as Promise<RoomMember[]>,
      staleTime: 0,
    });
    const avatars = new Map<string, string>();
    for (const m of Array.isArray(members) ? members : []) {
      if (m && typeof m.userId === 'string' && typeof m.avatarUrl === 'string' && m.avatarUrl) avatars.set(m.userId, m.avatarUrl);
    }
    if (avatars.size === 0) return;
    for (const [userId, avatar] of avatars) overrides.set(userId, avatar);
    const cached = client.getQueryData<ContactCandidate[]>(queryKeys.contactCandidates());
    if (!cached) return;
    let changed = false;
    const next = cached.map((c) => {
      const avatar = avatars.get(c.userId);
      if (!avatar || avatar === c.avatarUrl) return c;
      changed = true;
      return { ...c, avatarUrl: avatar };
    });
    list = next;
    if (changed) client.setQueryData(queryKeys.contactCandidates(), next);
  } catch (error) {
    // A newer refresh of the same room cancelled this one: nothing failed.
    if (isCancelledError(error)) return;
    void matrixApi.logFrontend('warn', `Failed to refresh contact avatars for room ${roomId}`).catch(() => {});
  }
}
