// The pane's outbox as React state: its pending rows, kept in step with the pane's snapshot.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { LocalOutbox, type SnapshotItemIds } from './local-outbox';
import { claimOutbox, keptOutbox, outboxEpoch, outboxKey, releaseOutbox, subscribeOutboxEpoch } from './outbox-registry';

export interface PaneOutboxOwner {
  /** The signed-in user; null while the session is read (the outbox is then the pane's alone). */
  userId: string | null;
  roomId: string;
  threadRootEventId: string | null;
}

/** `snapshotItemIds`: the message item ids of the pane's current timeline snapshot. */
export function useLocalOutbox(snapshotItemIds: SnapshotItemIds | null, owner?: PaneOutboxOwner) {
  const key = owner?.userId ? outboxKey(owner.userId, owner.roomId, owner.threadRootEventId) : null;
  // The outbox a pane of this conversation left with something unsent, else a new one.
  const [state, setState] = useState(() => ({ key, outbox: (key && keptOutbox(key)) || new LocalOutbox() }));
  let { outbox } = state;
  if (state.key !== key) {
    outbox = (key && keptOutbox(key)) || new LocalOutbox();
    setState({ key, outbox });
  }
  const epoch = useSyncExternalStore(subscribeOutboxEpoch, outboxEpoch);
  const userId = owner?.userId ?? null;
  useEffect(() => {
    if (!key || !userId) {
      outbox.attach();
      return () => outbox.dispose();
    }
    claimOutbox(userId, key, outbox);
    return () => releaseOutbox(key, outbox);
  }, [outbox, key, userId, epoch]);
  useEffect(() => {
    if (snapshotItemIds) outbox.applySnapshot(snapshotItemIds);
  }, [outbox, snapshotItemIds]);
  const pending = useSyncExternalStore(outbox.subscribe, outbox.getPendingMessages);
  return { outbox, pending };
}
