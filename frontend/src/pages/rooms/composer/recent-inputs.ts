// What the user sent lately from a composer, newest first, kept in the page's local storage per
// account, room and thread so that Up in an empty composer can bring it back. Only the twenty most
// recently written lists are kept; storage that cannot be read or written keeps no history.
import type { ComposerValue } from './document';

export interface RecentInput {
  body: string;
  value: ComposerValue;
  updatedAt: number;
}

export const kRecentInputsPrefix = 'recentComposerInputs::';
export const kRecentInputsIndexKey = 'recentComposerInputs:lru';
export const kMaxRecentInputs = 10;
export const kMaxRecentInputLists = 20;

export const recentInputsKey = (userId: string, roomId: string, threadRootEventId: string | null) =>
  `${kRecentInputsPrefix}${[userId, roomId, threadRootEventId ?? 'main'].map(encodeURIComponent).join(':')}`;

function parseList(raw: string | null): RecentInput[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const entries: RecentInput[] = [];
  for (const entry of parsed as unknown[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { body, value, updatedAt } = entry as Record<string, unknown>;
    if (typeof body !== 'string' || !body.trim() || !Array.isArray(value)) continue;
    if (typeof updatedAt !== 'number' || !Number.isFinite(updatedAt)) continue;
    entries.push({ body, value: value as ComposerValue, updatedAt });
  }
  return entries;
}

const sameInput = (a: RecentInput, b: RecentInput) => a.body === b.body && JSON.stringify(a.value) === JSON.stringify(b.value);

function dedupe(entries: RecentInput[]): RecentInput[] {
  const kept: RecentInput[] = [];
  for (const entry of entries) if (!kept.some((k) => sameInput(k, entry))) kept.push(entry);
  return kept.slice(0, kMaxRecentInputs);
}

export function loadRecentInputs(storage: Storage | null, key: string): RecentInput[] {
  try {
    return dedupe(parseList(storage?.getItem(key) ?? null));
  } catch {
    return [];
  }
}

/** The index of written lists, most recent first; rebuilt from the lists when it is unreadable. */
function readIndex(storage: Storage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(kRecentInputsIndexKey) ?? 'null');
    if (Array.isArray(parsed) && parsed.every((k) => typeof k === 'string' && k.startsWith(kRecentInputsPrefix))) {
      return parsed as string[];
    }
  } catch {
    // Rebuilt below.
  }
  const lists: { key: string; newest: number }[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (!key?.startsWith(kRecentInputsPrefix)) continue;
    const entries = parseList(storage.getItem(key));
    if (entries.length === 0) continue;
    lists.push({ key, newest: Math.max(...entries.map((e) => e.updatedAt)) });
  }
  for (let i = storage.length - 1; i >= 0; i--) {
    const key = storage.key(i);
    if (key?.startsWith(kRecentInputsPrefix) && !lists.some((l) => l.key === key)) storage.removeItem(key);
  }
  return lists.sort((a, b) => b.newest - a.newest).map((l) => l.key);
}

/** Puts a sent input at the front of its list; returns the new list. */
export function recordRecentInput(storage: Storage | null, key: string, input: RecentInput): RecentInput[] {
  if (!input.body.trim()) return loadRecentInputs(storage, key);
  const next = dedupe([input, ...loadRecentInputs(storage, key)]);
  if (!storage) return next;
  try {
    storage.setItem(key, JSON.stringify(next));
    const index = [key, ...readIndex(storage).filter((k) => k !== key)];
    for (const dropped of index.slice(kMaxRecentInputLists)) storage.removeItem(dropped);
    storage.setItem(kRecentInputsIndexKey, JSON.stringify(index.slice(0, kMaxRecentInputLists)));
  } catch {
    // A full or unavailable storage keeps no history.
  }
  return next;
}
