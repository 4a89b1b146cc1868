// The rooms a meeting's notes can be synced to: joined rooms bound to a Wexel workspace, else to
// a Tovra one, newest activity first.
import type { RoomSummary } from '../../api/room-types';
import { roomWorkspaces, type BoundWorkspace, type RoomWorkspaces } from '../../shared/workspaces/workspace-model';

export interface SyncCandidate {
  roomId: string;
  name: string;
  workspace: BoundWorkspace;
}

/** The bridge the configuration names for a platform's workspaces ({id, name}), or null. */
function providerOf(config: unknown, platform: 'wexel' | 'tovra'): string | null {
  const section = typeof config === 'object' && config !== null ? (config as { workspaces?: unknown }).workspaces : null;
  const entry = typeof section === 'object' && section !== null ? (section as Record<string, unknown>)[`${platform}Provider`] : null;
  const id = typeof entry === 'string' ? entry : typeof entry === 'object' && entry !== null ? (entry as { id?: unknown }).id : null;
  return typeof id === 'string' && id.trim() ? id.trim() : null;
}

/** The room's workspace the notes go to: a Wexel one first, else a Tovra one, else none. */
export function syncWorkspaceOf(room: RoomWorkspaces | null | undefined, config: unknown): BoundWorkspace | null {
  const workspaces = roomWorkspaces(room);
  const of = (platform: 'wexel' | 'tovra') => {
    const provider = providerOf(config, platform);
    return workspaces.find((w) => (provider !== null && w.bridgeProvider === provider) || w.sourceType === platform) ?? null;
  };
  return of('wexel') ?? of('tovra');
}

export function syncCandidates(rooms: readonly RoomSummary[], config: unknown, nameOf: (room: RoomSummary) => string): SyncCandidate[] {
  return rooms
    .filter((room) => (room.membership ?? 'join') === 'join')
    .map((room) => ({ room, workspace: syncWorkspaceOf(room, config) }))
    .filter((c): c is { room: RoomSummary; workspace: BoundWorkspace } => c.workspace !== null)
    .sort((a, b) => (b.room.latestTs ?? 0) - (a.room.latestTs ?? 0))
    .map(({ room, workspace }) => ({ roomId: room.roomId, name: nameOf(room).trim() || room.roomId, workspace }));
}

/** The candidates whose room or workspace name holds the search, ignoring case. */
export function matchingCandidates(candidates: readonly SyncCandidate[], search: string): readonly SyncCandidate[] {
  const needle = search.trim().toLocaleLowerCase();
  if (!needle) return candidates;
  return candidates.filter((c) => c.name.toLocaleLowerCase().includes(needle) || c.workspace.name.toLocaleLowerCase().includes(needle));
}
