// The account's quick phrases as the composer shows them: at most ten, in an order that stays put
// while the back end reorders its list (a phrase keeps the order number it was first seen with). Record
// and remove calls of one account run one after another; a load waits for them and drops an
// answer read while a write started.
import { useCallback, useEffect, useSyncExternalStore } from 'react';
import type { SavedPhraseDtoInput } from '../../../api/contract.generated';
import { matrixApi } from '../../../api/matrix-api';

export interface SavedPhrase {
  body: string;
  createdAt?: number;
  formattedBody?: string | null;
  markdown?: boolean;
  mentions?: { userIds?: string[] | null; room?: boolean | null } | null;
}

export const kMaxShownPhrases = 10;

// A phrase is the same phrase while its text, its formatted text, its markdown flag and its
// mentions are.
const phraseKey = (p: SavedPhrase) => JSON.stringify([p.body, p.formattedBody, p.markdown, p.mentions]);

/** How many phrases' order numbers are kept beyond the current list's. */
const kMaxKnownOrders = 1000;

/** Keeps each phrase's first order number across answers. */
export class PhraseOrder {
  private orders = new Map<string, number>();

  arrange(list: readonly SavedPhrase[]): SavedPhrase[] {
    const keys = list.map(phraseKey);
    // A phrase seen before keeps its number; a new one takes its creation time when it has one,
    // else the next number after the largest known, so it follows every phrase already there.
    for (const [i, phrase] of list.entries()) {
      if (!this.orders.has(keys[i]) && typeof phrase.createdAt === 'number' && phrase.createdAt > 0) this.orders.set(keys[i], phrase.createdAt);
    }
    let largest = 0;
    for (const order of this.orders.values()) largest = Math.max(largest, order);
    for (const key of keys) if (!this.orders.has(key)) this.orders.set(key, ++largest);
    const ranked = list.map((phrase, position) => ({ phrase, order: this.orders.get(keys[position]) as number, position }));
    ranked.sort((a, b) => a.order - b.order || a.position - b.position);
    if (this.orders.size > kMaxKnownOrders) {
      const current = new Set(keys);
      for (const key of [...this.orders.keys()]) if (!current.has(key) && this.orders.size > kMaxKnownOrders) this.orders.delete(key);
    }
    return ranked.slice(0, kMaxShownPhrases).map((r) => r.phrase);
  }
}

const isPhraseList = (v: unknown): v is SavedPhrase[] =>
  Array.isArray(v) && v.every((p) => typeof p === 'object' && p !== null && typeof (p as SavedPhrase).body === 'string');

/** One account's phrases: the shown list, and the calls that change it. */
export class SavedPhraseList {
  private readonly order = new PhraseOrder();
  private readonly listeners = new Set<(list: SavedPhrase[]) => void>();
  private shown: SavedPhrase[] = [];
  private writes = 0;
  private chain: Promise<unknown> | null = null;
  private loading: Promise<void> | null = null;

  get phrases(): SavedPhrase[] {
    return this.shown;
  }

  subscribe(listener: (list: SavedPhrase[]) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /**
   * Reads the list after the writes on their way; an answer is dropped when a write started while
   * it was read. A load already running is shared. Rejects with the command's error.
   */
  load(): Promise<void> {
    this.loading ??= this.read().finally(() => (this.loading = null));
    return this.loading;
  }

  private async read(): Promise<void> {
    for (let pending = this.chain; pending; pending = this.chain === pending ? null : this.chain) {
      await pending.catch(() => {});
    }
    const writes = this.writes;
    const answer = await matrixApi.getSavedPhrases();
    if (this.writes === writes) this.apply(answer);
  }

  record(phrase: SavedPhrase, failure = 'Failed to save phrase'): Promise<void> {
    return this.write(() => matrixApi.recordSavedPhrase(savedPhraseRecord(phrase)), failure);
  }

  remove(phrase: SavedPhrase): Promise<void> {
    return this.write(() => matrixApi.removeSavedPhrase(savedPhraseRecord(phrase)), 'Failed to remove saved phrase');
  }

  private write(call: () => Promise<unknown>, failure: string): Promise<void> {
    this.writes++;
    const previous = this.chain ?? Promise.resolve();
    const entry: Promise<void> = previous
      .catch(() => {})
      .then(call)
      .then((answer) => this.apply(answer))
      .finally(() => {
        if (this.chain === entry) this.chain = null;
      });
    this.chain = entry;
    return entry.catch(() => {
      void matrixApi.logFrontend('warn', failure).catch(() => {});
    });
  }

  private apply(answer: unknown): void {
    if (!isPhraseList(answer)) return;
    this.shown = this.order.arrange(answer);
    for (const listener of [...this.listeners]) listener([...this.shown]);
  }
}

/** Loads `list`, logging a failure with `text`. */
function loadLogged(list: SavedPhraseList, text: string): void {
  list.load().catch(() => {
    void matrixApi.logFrontend('warn', text).catch(() => {});
  });
}

/** The phrase as the back end reads it: the mention keys it takes leave null out (it refuses a null list). */
export function savedPhraseRecord(p: SavedPhrase): SavedPhraseDtoInput {
  const mentions = p.mentions
    ? { ...(p.mentions.userIds ? { userIds: p.mentions.userIds } : {}), ...(p.mentions.room ? { room: true } : {}) }
    : null;
  return {
    body: p.body,
    ...(p.createdAt !== undefined ? { createdAt: p.createdAt } : {}),
    formattedBody: p.formattedBody ?? null,
    markdown: p.markdown === true,
    mentions,
  };
}

const lists = new Map<string, SavedPhraseList>();
const kNoPhrases: SavedPhrase[] = [];

/** The one list of an account in this page. */
export function savedPhraseList(userId: string): SavedPhraseList {
  let list = lists.get(userId);
  if (!list) {
    list = new SavedPhraseList();
    lists.set(userId, list);
  }
  return list;
}

/** Reloads the user's quick phrases after their account data changed (the event bridge calls it). */
export function reloadSavedPhrases(userId: string): void {
  loadLogged(savedPhraseList(userId), 'Failed to refresh saved phrases after account data update');
}

/** Records the user's phrase (or moves it to the front) and shows the list the back end answers. */
export function recordSavedPhrase(userId: string, phrase: SavedPhrase, failure?: string): Promise<void> {
  return savedPhraseList(userId).record(phrase, failure);
}

/** Removes the user's phrase and shows the list the back end answers. */
export function removeSavedPhrase(userId: string, phrase: SavedPhrase): Promise<void> {
  return savedPhraseList(userId).remove(phrase);
}

/** The signed-in user's quick phrases (reloaded by the event bridge when the account data changes). */
export function useSavedPhrases(userId: string | null) {
  const list = userId ? savedPhraseList(userId) : null;
  const subscribe = useCallback((onChange: () => void) => list?.subscribe(onChange) ?? (() => {}), [list]);
  const phrases = useSyncExternalStore(subscribe, () => list?.phrases ?? kNoPhrases);
  useEffect(() => {
    if (list) loadLogged(list, 'Failed to load saved phrases');
  }, [list]);
  const record = useCallback(
    (phrase: SavedPhrase) => (userId ? recordSavedPhrase(userId, phrase, 'Failed to update saved phrase order') : undefined),
    [userId],
  );
  const remove = useCallback((phrase: SavedPhrase) => (userId ? removeSavedPhrase(userId, phrase) : undefined), [userId]);
  return { phrases, record, remove };
}
