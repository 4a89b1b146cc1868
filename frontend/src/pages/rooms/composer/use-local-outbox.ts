// The pane's outbox as React state: its pending rows, kept in step with the pane's snapshot.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { LocalOutbox } from './local-outbox';

/** `snapshotItemIds`: the message item ids of the pane's current timeline snapshot. */
export function useLocalOutbox(snapshotItemIds: ReadonlySet<string> | null) {
  const [outbox] = useState(() => new LocalOutbox());
  useEffect(() => {
    outbox.attach();
    return () => outbox.dispose();
  }, [outbox]);
  useEffect(() => {
    if (snapshotItemIds) outbox.applySnapshot(snapshotItemIds);
  }, [outbox, snapshotItemIds]);
  const pending = useSyncExternalStore(outbox.subscribe, outbox.getPendingMessages);
  return { outbox, pending };
}
