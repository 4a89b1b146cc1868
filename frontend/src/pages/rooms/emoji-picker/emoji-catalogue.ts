// The emoji the picker offers, by tab, with what a search matches: the English and Chinese labels
// and tags and the short codes. The tables are large, so they load on first use, once per page.
export type EmojiTab = 'people' | 'nature' | 'food' | 'travel' | 'activities' | 'objects' | 'symbols' | 'flags';

export const kEmojiTabs: readonly EmojiTab[] = ['people', 'nature', 'food', 'travel', 'activities', 'objects', 'symbols', 'flags'];

/** The data's group numbers by tab; group 2 (skin tones and hair parts) is not offered. */
const kTabOfGroup: Readonly<Record<number, EmojiTab>> = {
  0: 'people', 1: 'people', 3: 'nature', 4: 'food', 5: 'travel', 6: 'activities', 7: 'objects', 8: 'symbols', 9: 'flags',
};

export const kMaxSearchResults = 120;

export interface EmojiEntry {
  emoji: string;
  label: string;
  tab: EmojiTab;
  /** Everything a search matches, folded to lower case. */
  terms: string;
}

export interface CompactEmoji {
  hexcode: string;
  label: string;
  unicode: string;
  group?: number;
  order?: number;
  tags?: string[];
}

export type ShortcodeTable = Readonly<Record<string, string | string[]>>;

/** Builds the catalogue from the English and Chinese tables and the short codes. */
export function buildCatalogue(english: readonly CompactEmoji[], chinese: readonly CompactEmoji[], shortcodes: ShortcodeTable): EmojiEntry[] {
  const zh = new Map(chinese.map((e) => [e.hexcode, e]));
  const entries: { entry: EmojiEntry; order: number }[] = [];
  for (const e of english) {
    const tab = e.group === undefined ? undefined : kTabOfGroup[e.group];
    if (!tab) continue;
    const other = zh.get(e.hexcode);
    const codes = shortcodes[e.hexcode] ?? [];
    const terms = [e.label, ...(e.tags ?? []), other?.label ?? '', ...(other?.tags ?? []), ...(Array.isArray(codes) ? codes : [codes])]
      .join('\n')
      .toLowerCase();
    entries.push({ entry: { emoji: e.unicode, label: e.label, tab, terms }, order: e.order ?? Number.MAX_SAFE_INTEGER });
  }
  entries.sort((a, b) => a.order - b.order);
  return entries.map((e) => e.entry);
}

export function searchEmoji(catalogue: readonly EmojiEntry[], query: string): EmojiEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const found: EmojiEntry[] = [];
  for (const entry of catalogue) {
    if (!entry.terms.includes(q)) continue;
    found.push(entry);
    if (found.length === kMaxSearchResults) break;
  }
  return found;
}

let loading: Promise<EmojiEntry[]> | null = null;

/** The catalogue of this page, loaded once. */
export function loadCatalogue(): Promise<EmojiEntry[]> {
  loading ??= Promise.all([
    import('emojibase-data/en/compact.json'),
    import('emojibase-data/zh/compact.json'),
    import('emojibase-data/en/shortcodes/emojibase.json'),
  ]).then(
    ([en, zh, codes]) => buildCatalogue(en.default, zh.default, codes.default),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
