// The interface texts of the parts a timeline row draws. A row mounts with every new message, and
// each of its parts asking react-i18next's hook for its texts costs a copy of the i18n instance, a
// fixed translation function and a listener on the instance of its own. These parts read one
// store instead: one listener on the language per instance, one function per language and
// namespace, shared by every row; a new language draws them again as the hook would.
import type { i18n as I18n, Namespace, TFunction } from 'i18next';
import { useContext, useSyncExternalStore } from 'react';
import { getI18n, I18nContext } from 'react-i18next';

interface Texts {
  language: string;
  byNamespace: Map<string, { t: unknown }>;
}

interface Store {
  texts: Texts;
  listeners: Set<() => void>;
  subscribe: (listener: () => void) => () => void;
  read: () => Texts;
}

const stores = new WeakMap<I18n, Store>();

function storeOf(i18n: I18n): Store {
  let store = stores.get(i18n);
  if (store) return store;
  const listeners = new Set<() => void>();
  const created: Store = {
    texts: { language: i18n.language, byNamespace: new Map() },
    listeners,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    read: () => created.texts,
  };
  i18n.on('languageChanged', () => {
    created.texts = { language: i18n.language, byNamespace: new Map() };
    for (const listener of [...listeners]) listener();
  });
  stores.set(i18n, (store = created));
  return store;
}

/** The texts of one namespace in the current language, as `useTranslation(ns)` gives them. */
export function useSharedTranslation<N extends Namespace & string>(ns: N): { t: TFunction<N> } {
  const i18n = useContext(I18nContext)?.i18n ?? getI18n();
  const store = storeOf(i18n);
  const texts = useSyncExternalStore(store.subscribe, store.read, store.read);
  let entry = texts.byNamespace.get(ns);
  if (!entry) texts.byNamespace.set(ns, (entry = { t: i18n.getFixedT(texts.language, ns) }));
  return entry as { t: TFunction<N> };
}
