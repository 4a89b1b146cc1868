// What the back end could not recover of the unsent messages kept on this device (its send queue
// was damaged): set by the event bridge from `matrix:send-queue-recovered`, shown until the user
// dismisses it or the session ends. Kept apart from the query cache, whose resets on a session
// change would otherwise drop it before it is seen.
import { useSyncExternalStore } from 'react';

export interface SendQueueNotice {
  /** How many messages were lost; null when the queue was too damaged to count them. */
  lost: number | null;
}

let current: SendQueueNotice | null = null;
const listeners = new Set<() => void>();

export function setSendQueueNotice(notice: SendQueueNotice | null) {
  current = notice;
  listeners.forEach((listener) => listener());
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => listeners.delete(listener);
};

export function useSendQueueNotice(): SendQueueNotice | null {
  return useSyncExternalStore(subscribe, () => current);
}
