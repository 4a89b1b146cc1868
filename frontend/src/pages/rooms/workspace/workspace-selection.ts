// Which of a room's workspaces the user last picked, per user and room, kept in local storage.
// Every reader in the page follows a write.
import { useEffect, useSyncExternalStore } from 'react';
import type { BoundWorkspace } from '../../../shared/workspaces/workspace-model';

export const kWorkspaceSelectionPrefix = 'roomWorkspaceSelection:v1';

export const workspaceSelectionKey = (userId: string, roomId: string) =>
  `${kWorkspaceSelectionPrefix}:${encodeURIComponent(userId)}:${encodeURIComponent(roomId)}`;

/** A workspace's key: its bridge provider, source type, source identifier and identifier. */
export const workspaceKey = (w: BoundWorkspace) =>
  JSON.stringify([w.bridgeProvider ?? '', w.sourceType ?? '', w.sourceId ?? '', w.id]);

const listeners = new Set<() => void>();

function read(key: string | null): string | null {
  if (!key) return null;
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function storeWorkspaceSelection(key: string, value: string): void {
  try {
    if (localStorage.getItem(key) === value) return;
    localStorage.setItem(key, value);
  } catch {
    return;
  }
  for (const listener of [...listeners]) listener();
}

/** The stored choice when it names one of the room's workspaces, else the first. */
export function resolveWorkspaceSelection(workspaces: readonly BoundWorkspace[], stored: string | null): BoundWorkspace | null {
  return workspaces.find((w) => workspaceKey(w) === stored) ?? workspaces[0] ?? null;
}

function useStoredSelection(key: string | null): string | null {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    () => read(key),
  );
}

/** The room's current workspace selection, read only. */
export function useSelectedWorkspace(userId: string | null, roomId: string, workspaces: readonly BoundWorkspace[]): BoundWorkspace | null {
  return resolveWorkspaceSelection(workspaces, useStoredSelection(userId ? workspaceSelectionKey(userId, roomId) : null));
}

/** The selected workspace of the room and a setter; a choice that no longer applies is overwritten. */
export function useWorkspaceSelection(userId: string | null, roomId: string, workspaces: readonly BoundWorkspace[]) {
  const key = userId ? workspaceSelectionKey(userId, roomId) : null;
  const stored = useStoredSelection(key);
  const selected = resolveWorkspaceSelection(workspaces, stored);
  const resolved = selected ? workspaceKey(selected) : null;
  useEffect(() => {
    if (key && resolved !== null && resolved !== stored) storeWorkspaceSelection(key, resolved);
  }, [key, resolved, stored]);
  const select = (w: BoundWorkspace) => {
    if (key) storeWorkspaceSelection(key, workspaceKey(w));
  };
  return [selected, select] as const;
}
