import { beforeEach, describe, expect, it } from 'vitest';
import { fromPlainText } from './document';
import {
  kMaxRecentInputLists,
  kRecentInputsIndexKey,
  loadRecentInputs,
  recentInputsKey,
  recordRecentInput,
} from './recent-inputs';

const input = (body: string, updatedAt = 1) => ({ body, value: fromPlainText(body), updatedAt });
const key = recentInputsKey('@me:x', '!r:x', null);

beforeEach(() => localStorage.clear());

describe('recent inputs', () => {
  it('keys by account, room and thread, with the main timeline named', () => {
    expect(recentInputsKey('@me:x', '!r:x', null)).toBe('recentComposerInputs::%40me%3Ax:!r%3Ax:main');
    expect(recentInputsKey('@me:x', '!r:x', '$t')).toBe('recentComposerInputs::%40me%3Ax:!r%3Ax:%24t');
  });

  it('keeps the newest ten first, without repeats or blank bodies', () => {
    for (let i = 0; i < 12; i++) recordRecentInput(localStorage, key, input(`m${i}`, i));
    recordRecentInput(localStorage, key, input('m11', 20));
    recordRecentInput(localStorage, key, input('   ', 21));
    const list = loadRecentInputs(localStorage, key);
    expect(list.map((e) => e.body)).toEqual(['m11', 'm10', 'm9', 'm8', 'm7', 'm6', 'm5', 'm4', 'm3', 'm2']);
  });

  it('drops unreadable entries and lists', () => {
    localStorage.setItem(key, JSON.stringify([{ body: 'ok', value: fromPlainText('ok'), updatedAt: 3 }, { body: 'x', value: 'no', updatedAt: 1 }, { body: 'y', value: [], updatedAt: null }]));
    expect(loadRecentInputs(localStorage, key).map((e) => e.body)).toEqual(['ok']);
    localStorage.setItem(key, '{not json');
    expect(loadRecentInputs(localStorage, key)).toEqual([]);
  });

  it('keeps twenty lists, forgetting the least recently written', () => {
    const keys = Array.from({ length: kMaxRecentInputLists + 2 }, (_, i) => recentInputsKey('@me:x', `!r${i}:x`, null));
    keys.forEach((k, i) => recordRecentInput(localStorage, k, input('hi', i)));
    expect(localStorage.getItem(keys[0])).toBeNull();
    expect(localStorage.getItem(keys[1])).toBeNull();
    expect(loadRecentInputs(localStorage, keys[2])).toHaveLength(1);
    expect((JSON.parse(localStorage.getItem(kRecentInputsIndexKey)!) as string[])[0]).toBe(keys.at(-1));
  });

  it('rebuilds a broken index from the lists by their newest entry, removing empty lists', () => {
    const old = recentInputsKey('@me:x', '!old:x', null);
    const fresh = recentInputsKey('@me:x', '!fresh:x', null);
    const empty = recentInputsKey('@me:x', '!empty:x', null);
    localStorage.setItem(old, JSON.stringify([input('a', 5)]));
    localStorage.setItem(fresh, JSON.stringify([input('b', 50)]));
    localStorage.setItem(empty, '[]');
    localStorage.setItem(kRecentInputsIndexKey, 'broken');
    recordRecentInput(localStorage, key, input('c', 100));
    expect(JSON.parse(localStorage.getItem(kRecentInputsIndexKey)!)).toEqual([key, fresh, old]);
    expect(localStorage.getItem(empty)).toBeNull();
  });
});
