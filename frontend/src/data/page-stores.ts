// Module state of the page that lives beside the query cache: remembered places, and the resets
// other stores (the process streams) register for session and organisation changes.

/**
 * Why the stores are reset: another session took over ('session'), the session ended and no one is
 * signed in ('session-cleared'), or the organisation changed.
 */
export type ResetReason = 'session' | 'session-cleared' | 'organization';

const resetters = new Set<(reason: ResetReason) => void>();

/** Registers a store to be reset when the session or the organisation changes. */
export function onPageStoresReset(reset: (reason: ResetReason) => void): () => void {
  resetters.add(reset);
  return () => void resetters.delete(reset);
}

let discoverPath: string | null = null;
let conversation: { roomId: string; threadRootEventId: string | null } | null = null;

export const lastDiscoverPath = () => discoverPath;
export const setLastDiscoverPath = (path: string | null) => void (discoverPath = path);
export const lastConversation = () => conversation;
export const setLastConversation = (next: typeof conversation) => void (conversation = next);

export function lastConversationRoute(): string | null {
  if (!conversation) return null;
  const room = `/rooms/${encodeURIComponent(conversation.roomId)}`;
  return conversation.threadRootEventId
    ? `${room}/thread/${encodeURIComponent(conversation.threadRootEventId)}`
    : room;
}

/**
 * Resets the registered stores. The remembered places go with another session (the last
 * conversation only then) and the discover path with an organisation change; a session that
 * merely ended keeps them for the next sign-in.
 */
export function resetPageStores(reason: ResetReason): void {
  if (reason !== 'session-cleared') discoverPath = null;
  if (reason === 'session') conversation = null;
  for (const reset of [...resetters]) reset(reason);
}
