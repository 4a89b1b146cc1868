// The users the signed-in user mentioned lately, per room, newest first, kept in the page's local
// storage so the mention menu offers them first. Storage that cannot be read or written keeps
// nothing; what cannot be read is dropped.

export interface RecentMention {
  userId: string;
  updatedAt: number;
}

export const kRecentMentionsPrefix = 'recentUserMentions:';
/** The users kept per room. */
export const kMaxRecentMentions = 3;

export const recentMentionsKey = (ownUserId: string) => `${kRecentMentionsPrefix}${encodeURIComponent(ownUserId)}`;

type Store = Record<string, RecentMention[]>;

function parseStore(raw: string | null): Store {
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw ?? '{}');
  } catch {
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const store: Store = {};
  for (const [roomId, list] of Object.entries(parsed as Record<string, unknown>)) {
    if (!Array.isArray(list)) continue;
    const entries: RecentMention[] = [];
    for (const entry of list as unknown[]) {
      if (typeof entry !== 'object' || entry === null) continue;
      const { userId, updatedAt } = entry as Record<string, unknown>;
      if (typeof userId !== 'string' || !userId || typeof updatedAt !== 'number' || !Number.isFinite(updatedAt)) continue;
      if (entries.some((e) => e.userId === userId)) continue;
      entries.push({ userId, updatedAt });
    }
    if (entries.length) store[roomId] = entries.slice(0, kMaxRecentMentions);
  }
  return store;
}

function read(storage: Storage | null, ownUserId: string): Store {
  try {
    return parseStore(storage?.getItem(recentMentionsKey(ownUserId)) ?? null);
  } catch {
    return {};
  }
}

/** The user ids recently mentioned in a room, newest first. */
export function loadRecentMentions(storage: Storage | null, ownUserId: string, roomId: string): string[] {
  return (read(storage, ownUserId)[roomId] ?? []).map((e) => e.userId);
}

/** Moves `userId` to the front of the room's recent mentions. */
export function recordRecentMention(storage: Storage | null, ownUserId: string, roomId: string, userId: string, now = Date.now()): void {
  if (!storage) return;
  const store = read(storage, ownUserId);
  const list = [{ userId, updatedAt: now }, ...(store[roomId] ?? []).filter((e) => e.userId !== userId)];
  store[roomId] = list.slice(0, kMaxRecentMentions);
  try {
    storage.setItem(recentMentionsKey(ownUserId), JSON.stringify(store));
  } catch {
    // A full or unavailable storage keeps no recent mentions.
  }
}
