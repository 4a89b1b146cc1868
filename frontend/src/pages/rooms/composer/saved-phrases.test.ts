import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import {
  PhraseOrder, SavedPhraseList, recordSavedPhrase, removeSavedPhrase, savedPhraseList, savedPhraseRecord, type SavedPhrase,
} from './saved-phrases';

const phrase = (body: string, createdAt = 0): SavedPhrase => ({ body, createdAt, formattedBody: null, markdown: false, mentions: null });
const bodies = (list: SavedPhrase[]) => list.map((p) => p.body);

let ipc: IpcDouble | undefined;
afterEach(() => ipc?.uninstall());

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('quick phrase order', () => {
  it('keeps the order a phrase was first seen with while the back end reorders its list', () => {
    const order = new PhraseOrder();
    // A phrase without a creation time counts on from the largest order known (20): it comes last.
    expect(bodies(order.arrange([phrase('b', 20), phrase('a', 10), phrase('new')]))).toEqual(['a', 'b', 'new']);
    // Choosing "b" moves it to the front of the back end's list; the shown order stays.
    expect(bodies(order.arrange([phrase('b', 20), phrase('new'), phrase('a', 10), phrase('later')]))).toEqual(['a', 'b', 'new', 'later']);
    // A creation time the back end gives later does not move a phrase already numbered.
    expect(bodies(order.arrange([phrase('new', 1), phrase('a', 10), phrase('b', 20)]))).toEqual(['a', 'b', 'new']);
  });

  it('shows at most ten', () => {
    const order = new PhraseOrder();
    expect(order.arrange(Array.from({ length: 14 }, (_, i) => phrase(`p${i}`, i + 1)))).toHaveLength(10);
  });

  it('tells phrases apart by text, formatted text, markdown and mentions', () => {
    const order = new PhraseOrder();
    order.arrange([phrase('hi', 5)]);
    const mentioned = { ...phrase('hi'), mentions: { userIds: ['@bob:x'] } };
    const marked = { ...phrase('hi'), markdown: true };
    // Both are new phrases: they take the next orders after the stored 5.
    expect(order.arrange([mentioned, marked, phrase('hi')])).toEqual([phrase('hi'), mentioned, marked]);
  });

  it('keeps the number of a phrase while it is not shown', () => {
    const order = new PhraseOrder();
    const many = [...Array.from({ length: 10 }, (_, i) => phrase(`p${i}`, i + 2)), phrase('p10', 100)];
    expect(bodies(order.arrange(many))).not.toContain('p10');
    // "p10" comes back with the number it was first seen with (100); "x" counts on from there.
    expect(bodies(order.arrange([phrase('p0', 2), phrase('x'), phrase('p10')]))).toEqual(['p0', 'p10', 'x']);
  });
});

describe('quick phrase list', () => {
  it('reads the list only after a write on its way, and drops an answer read while a write started', async () => {
    const write = deferred<unknown>();
    const reads: ReturnType<typeof deferred<unknown>>[] = [];
    ipc = installIpcDouble({
      handlers: {
        matrix_get_saved_phrases: () => {
          const d = deferred<unknown>();
          reads.push(d);
          return d.promise;
        },
        matrix_record_saved_phrase: () => write.promise,
      },
    });
    const list = new SavedPhraseList();
    const recorded = list.record(phrase('new'));
    const loading = list.load();
    expect(list.load()).toBe(loading);
    await Promise.resolve();
    expect(ipc.callsOf('matrix_get_saved_phrases')).toHaveLength(0);
    write.resolve([phrase('new', 3)]);
    await recorded;
    await vi.waitFor(() => expect(reads).toHaveLength(1));
    void list.record(phrase('other'));
    reads[0].resolve([phrase('older', 1)]);
    await loading;
    expect(bodies(list.phrases)).toEqual(['new']);
  });


  it('runs record and remove one after another, and drops a load answer older than one shown', async () => {
    const first = deferred<unknown>();
    const load = deferred<unknown>();
    let active = 0;
    let most = 0;
    ipc = installIpcDouble({
      handlers: {
        matrix_get_saved_phrases: () => load.promise,
        matrix_record_saved_phrase: async () => {
          most = Math.max(most, ++active);
          await first.promise;
          active--;
          return [phrase('hello', 5)];
        },
        matrix_remove_saved_phrase: async () => {
          most = Math.max(most, ++active);
          active--;
          return [];
        },
      },
    });
    const list = new SavedPhraseList();
    const loading = list.load();
    const recorded = list.record(phrase('hello'));
    const removed = list.remove(phrase('hello'));
    first.resolve(null);
    await recorded;
    expect(bodies(list.phrases)).toEqual(['hello']);
    await removed;
    expect(most).toBe(1);
    expect(list.phrases).toEqual([]);
    load.resolve([phrase('stale', 1)]);
    await loading;
    expect(list.phrases).toEqual([]);
    expect(ipc.callsOf('matrix_record_saved_phrase')[0]).toEqual({
      phrase: { body: 'hello', createdAt: 0, formattedBody: null, markdown: false, mentions: null },
    });
  });

  it('sends mentions with the keys the back end reads, leaving null ones out', async () => {
    ipc = installIpcDouble({ handlers: { matrix_record_saved_phrase: () => [] } });
    const list = new SavedPhraseList();
    await list.record({ body: 'hi @bob', mentions: { userIds: null, room: null } });
    await list.record({ body: 'hi all', mentions: { userIds: ['@bob:x'], room: true } });
    expect(ipc.callsOf('matrix_record_saved_phrase').map((c) => (c.phrase as { mentions: unknown }).mentions)).toEqual([{}, { userIds: ['@bob:x'], room: true }]);
  });

  it('keeps the shown list when a call fails, and logs it', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_saved_phrases: () => [phrase('kept', 1)],
        matrix_remove_saved_phrase: () => Promise.reject({ status: 500 }),
        app_log_frontend: () => null,
      },
    });
    const list = new SavedPhraseList();
    await list.load();
    await list.remove(phrase('kept', 1));
    expect(bodies(list.phrases)).toEqual(['kept']);
    expect(ipc.callsOf('app_log_frontend')[0]?.message).toBe('Failed to remove saved phrase');
  });

  it('records and removes a phrase of one user through the module, into that user\'s list', async () => {
    ipc = installIpcDouble({
      handlers: { matrix_record_saved_phrase: () => [phrase('one', 1), phrase('two', 2)], matrix_remove_saved_phrase: () => [phrase('two', 2)] },
    });
    await recordSavedPhrase('@rec:hs', phrase('one', 1));
    expect(bodies(savedPhraseList('@rec:hs').phrases)).toEqual(['one', 'two']);
    await removeSavedPhrase('@rec:hs', phrase('one', 1));
    expect(bodies(savedPhraseList('@rec:hs').phrases)).toEqual(['two']);
    expect(savedPhraseList('@other:hs').phrases).toEqual([]);
    expect(ipc.callsOf('matrix_remove_saved_phrase')[0]).toEqual({ phrase: savedPhraseRecord(phrase('one', 1)) });
  });

  it('gives a phrase record without mentions a null mentions', () => {
    expect(savedPhraseRecord({ body: 'hi' })).toEqual({ body: 'hi', formattedBody: null, markdown: false, mentions: null });
  });
});
