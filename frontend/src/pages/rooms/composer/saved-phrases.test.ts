import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { PhraseOrder, SavedPhraseList, type SavedPhrase } from './saved-phrases';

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
    expect(bodies(order.arrange([phrase('b', 20), phrase('a', 10), phrase('new')]))).toEqual(['a', 'b', 'new']);
    // Choosing "b" moves it to the front of the back end's list; the shown order stays.
    expect(bodies(order.arrange([phrase('b', 20), phrase('new'), phrase('a', 10), phrase('later')]))).toEqual(['a', 'b', 'new', 'later']);
  });

  it('shows at most ten', () => {
    const order = new PhraseOrder();
    expect(order.arrange(Array.from({ length: 14 }, (_, i) => phrase(`p${i}`, i + 1)))).toHaveLength(10);
  });
});

describe('quick phrase list', () => {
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
    expect(String(ipc.callsOf('app_log_frontend')[0]?.message)).toContain('Failed to remove saved phrase');
  });
});
