// The account's quick phrases as the composer shows them: at most ten, in an order that stays put
// while the back end reorders its list (a phrase keeps the place it was first seen with). Record
// and remove calls of one account run one after another; an answer older than one already shown
// is dropped.
import { useCallback, useSyncExternalStore } from 'react';
import type { SavedPhraseDtoInput } from '../../../api/contract.generated';
import { matrixApi, MatrixEvents } from '../../../api/matrix-api';
import { useBackendEvent } from '../../../data/hooks';
import { errorLogText } from '../../../api/command-errors';

export interface SavedPhrase {
  body: string;
  createdAt?: number;
  formattedBody?: string | null;
  markdown?: boolean;
  mentions?: { userIds?: string[] | null; room?: boolean | null } | null;
}

export const kMaxShownPhrases = 10;

const phraseKey = (p: SavedPhrase) => JSON.stringify([p.body, p.formattedBody ?? null]);

/** Keeps each phrase's first order number across answers. */
export class PhraseOrder {
  private readonly orders = new Map<string, number>();

  arrange(list: readonly SavedPhrase[]): SavedPhrase[] {
    let largest = Math.max(0, ...this.orders.values());
    const ranked = list.map((phrase, position) => {
      const key = phraseKey(phrase);
      let order = this.orders.get(key);
      if (order === undefined) {
        order = typeof phrase.createdAt === 'number' && phrase.createdAt > 0 ? phrase.createdAt : largest + 1;
        this.orders.set(key, order);
      }
      largest = Math.max(largest, order);
      return { phrase, order, position };
    });
    ranked.sort((a, b) => a.order - b.order || a.position - b.position);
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
  private started = 0;
  private applied = 0;
  private queue: Promise<unknown> = Promise.resolve();

  get phrases(): SavedPhrase[] {
    return this.shown;
  }

  subscribe(listener: (list: SavedPhrase[]) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  load(): Promise<void> {
    return this.run(() => matrixApi.getSavedPhrases(), 'Failed to load saved phrases');
  }

  record(phrase: SavedPhrase, failure = 'Failed to save phrase'): Promise<void> {
    const call = () => matrixApi.recordSavedPhrase(wirePhrase(phrase));
    const next = this.queue.then(() => this.run(call, failure));
    this.queue = next;
    return next;
  }

  remove(phrase: SavedPhrase): Promise<void> {
    const call = () => matrixApi.removeSavedPhrase(wirePhrase(phrase));
    const next = this.queue.then(() => this.run(call, 'Failed to remove saved phrase'));
    this.queue = next;
    return next;
  }

  private async run(call: () => Promise<unknown>, failure: string): Promise<void> {
    const ticket = ++this.started;
    let answer: unknown;
    try {
      answer = await call();
    } catch (error) {
      void matrixApi.logFrontend('warn', `${failure}: ${errorLogText(error)}`).catch(() => {});
      return;
    }
    if (ticket < this.applied || !isPhraseList(answer)) return;
    this.applied = ticket;
    this.shown = this.order.arrange(answer);
    for (const listener of [...this.listeners]) listener(this.shown);
  }
}

/** The phrase as the back end reads it: the mention keys it takes leave null out (it refuses a null list). */
function wirePhrase(p: SavedPhrase): SavedPhraseDtoInput {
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
    void list.load();
  }
  return list;
}

/** The signed-in user's quick phrases, reloaded when the account data changes. */
export function useSavedPhrases(userId: string | null) {
  const list = userId ? savedPhraseList(userId) : null;
  const subscribe = useCallback((onChange: () => void) => list?.subscribe(onChange) ?? (() => {}), [list]);
  const phrases = useSyncExternalStore(subscribe, () => list?.phrases ?? kNoPhrases);
  useBackendEvent<{ userId?: unknown }>(MatrixEvents.SavedPhrasesUpdated, (payload) => {
    if (list && (payload?.userId === undefined || payload.userId === userId)) void list.load();
  }, list !== null);
  const record = useCallback((phrase: SavedPhrase) => list?.record(phrase, 'Failed to update saved phrase order'), [list]);
  const remove = useCallback((phrase: SavedPhrase) => list?.remove(phrase), [list]);
  return { phrases, record, remove };
}
