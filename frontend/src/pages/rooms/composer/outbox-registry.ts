// The outboxes of the window's conversation panes, by account, room and thread. A pane that goes
// away while its outbox still has something unsent (an upload under way, an item waiting for disk
// space) leaves the outbox here: it goes on sending while the window lives, and the pane that
// shows the same conversation again takes it back with its rows. An outbox with nothing unsent
// goes with its pane. When the session changes, every outbox stops sending until a pane of the
// same account takes it again; one of another account is dropped then.
import { onPageStoresReset } from '../../../data/page-stores';
import { LocalOutbox } from './local-outbox';

interface Entry {
  owner: string;
  outbox: LocalOutbox;
  /** How many panes show it now. */
  panes: number;
  unsubscribe: () => void;
}

const entries = new Map<string, Entry>();
let epoch = 0;
const epochListeners = new Set<() => void>();

export const outboxKey = (owner: string, roomId: string, threadRootEventId: string | null) =>
  `${owner}\n${roomId}\n${threadRootEventId ?? ''}`;

/** The outbox kept for `key`, if any; it stays kept until a pane claims it. */
export function keptOutbox(key: string): LocalOutbox | undefined {
  return entries.get(key)?.outbox;
}

function drop(key: string, entry: Entry) {
  if (entries.get(key) === entry) entries.delete(key);
  entry.unsubscribe();
  entry.outbox.dispose();
}

// An outbox no pane shows goes once nothing of it is unsent.
function settle(key: string) {
  const entry = entries.get(key);
  if (entry && entry.panes === 0 && !entry.outbox.hasPendingWork) drop(key, entry);
}

/**
 * A pane of `owner` shows `outbox` as the outbox of `key`: it sends. Outboxes of other accounts
 * are dropped.
 */
export function claimOutbox(owner: string, key: string, outbox: LocalOutbox): void {
  for (const [k, e] of [...entries]) if (e.owner !== owner) drop(k, e);
  let entry = entries.get(key);
  if (entry && entry.outbox !== outbox) {
    // Another pane's outbox stands for the conversation (two panes of one thread): this one
    // stays the pane's own.
    outbox.attach();
    return;
  }
  if (!entry) {
    entry = { owner, outbox, panes: 0, unsubscribe: () => undefined };
    entries.set(key, entry);
    entry.unsubscribe = outbox.subscribe(() => settle(key));
  }
  entry.panes += 1;
  outbox.attach();
}

/**
 * The pane that claimed `outbox` went away: what it has unsent stays to be sent; with nothing
 * unsent it goes.
 */
export function releaseOutbox(key: string, outbox: LocalOutbox): void {
  const entry = entries.get(key);
  if (!entry || entry.outbox !== outbox) {
    outbox.dispose();
    return;
  }
  entry.panes = Math.max(0, entry.panes - 1);
  settle(key);
}

/** Changes whenever the session changes: a pane then claims its outbox again. */
export const outboxEpoch = () => epoch;
export function subscribeOutboxEpoch(listener: () => void): () => void {
  epochListeners.add(listener);
  return () => void epochListeners.delete(listener);
}

/** Stops every outbox until a pane claims it again; for tests, also a session's end. */
export function suspendOutboxes(): void {
  for (const entry of entries.values()) entry.outbox.suspend();
  epoch += 1;
  for (const listener of [...epochListeners]) listener();
}

/** Drops every kept outbox (tests). */
export function resetOutboxes(): void {
  for (const [key, entry] of [...entries]) drop(key, entry);
}

onPageStoresReset((reason) => {
  if (reason === 'session' || reason === 'session-cleared') suspendOutboxes();
});
