// Module state of the page that lives beside the query cache: remembered places, and the resets
// other stores (the process streams) register for session and organisation changes.

export type ResetReason = 'session' | 'organization';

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

export function resetPageStores(reason: ResetReason): void {
  discoverPath = null;
  if (reason === 'session') conversation = null;
  for (const reset of [...resetters]) reset(reason);
}
