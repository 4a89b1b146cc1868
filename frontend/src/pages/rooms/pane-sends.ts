// Sends per room from its main pane and from its threads: each pane's composer drops its
// references when the other side sends. The counts live outside React state, so a send draws the
// composers that read them and not the whole room page (its header, side panel and every row).
import { useSyncExternalStore } from 'react';

export interface SendingPane {
  roomId: string;
  threadRootEventId: string | null;
}

export class PaneSends {
  private counts = new Map<string, { main: number; thread: number }>();
  private listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** A message went from the pane (or failed to). */
  note(pane: SendingPane) {
    const current = this.counts.get(pane.roomId) ?? { main: 0, thread: 0 };
    this.counts.set(pane.roomId, pane.threadRootEventId ? { ...current, thread: current.thread + 1 } : { ...current, main: current.main + 1 });
    for (const listener of [...this.listeners]) listener();
  }

  /** The sends from the other side of the pane's room: a change asks its composer to clear. */
  clearTokenOf(pane: SendingPane): number {
    const counts = this.counts.get(pane.roomId) ?? { main: 0, thread: 0 };
    return pane.threadRootEventId ? counts.main : counts.thread;
  }
}

/** The pane's clear token, following the sends. */
export function useClearToken(sends: PaneSends, pane: SendingPane): number {
  return useSyncExternalStore(sends.subscribe, () => sends.clearTokenOf(pane));
}
