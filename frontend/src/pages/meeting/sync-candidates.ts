// The rooms a meeting's notes can be synced to: joined rooms bound to a Wexel workspace, else to
// a Tovra one, newest activity first.
import type { RoomSummary } from '../../api/room-types';
import { workspaceProviderOf } from '../rooms/agent-content/service-notice';
import { roomWorkspaces, type BoundWorkspace } from '../rooms/workspace/workspace-model';

export interface SyncCandidate {
  roomId: string;
  name: string;
  workspace: BoundWorkspace;
}

/** The room's workspace the notes go to: a Wexel one first, else a Tovra one, else none. */
export function syncWorkspaceOf(room: unknown, config: unknown): BoundWorkspace | null {
  const workspaces = roomWorkspaces(room);
  const of = (platform: 'wexel' | 'tovra') => {
    const provider = workspaceProviderOf(config, platform);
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
