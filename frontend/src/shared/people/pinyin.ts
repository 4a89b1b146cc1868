// Chinese names in pinyin, for matching and ordering people. The dictionary is large, so it is
// loaded when a people view first shows; until then names are matched and ordered as written.
import { useEffect, useSyncExternalStore } from 'react';

export interface Pinyin {
  /** The syllables joined without separator. */
  full: string;
  /** The first letter of each syllable. */
  initials: string;
}

type Converter = (text: string) => Pinyin;

let converter: Converter | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();
const kHan = /\p{Script=Han}/u;

/** Loads the dictionary once; later calls share the first load. */
export function loadPinyin(): Promise<void> {
  loading ??= import('pinyin-pro').then(({ pinyin }) => {
    converter = (text) => {
      const syllables = pinyin(text, { toneType: 'none', type: 'array', v: true });
      return { full: syllables.join(''), initials: syllables.map((s) => [...s][0] ?? '').join('') };
    };
    for (const listener of listeners) listener();
  });
  return loading;
}

/** The pinyin of a text with Chinese characters in it; null for other texts or before the load. */
export function pinyinOf(text: string): Pinyin | null {
  if (!converter || !kHan.test(text)) return null;
  return converter(text);
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/**
 * Starts the load (once `wanted`) and tells whether it is done; a view lists its people again
 * when it is.
 */
export function usePinyin(wanted = true): boolean {
  useEffect(() => {
    if (wanted) loadPinyin().catch((error: unknown) => console.warn('the pinyin dictionary did not load', error));
  }, [wanted]);
  return useSyncExternalStore(subscribe, () => converter !== null);
}
