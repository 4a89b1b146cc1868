// Whether a text message is nothing but one to three emoji, which the timeline draws large and
// without a bubble. The emoji come from the emoji data set, every skin-tone variant included; the
// table is large, so it loads on first use, once per page.
import { useEffect, useState } from 'react';
import type { TimelineMessage } from '../../api/room-types';

export interface EmojiSet {
  emoji: ReadonlySet<string>;
  /** The longest emoji, in UTF-16 code units. */
  longest: number;
}

const kMaxEmoji = 3;
const stripVariation = (text: string) => text.replaceAll('\uFE0F', '');

/** The set of every emoji of the data set and its skin-tone variants, without U+FE0F. */
export function buildEmojiSet(data: readonly { unicode: string; skins?: readonly { unicode: string }[] }[]): EmojiSet {
  const emoji = new Set<string>();
  let longest = 0;
  const add = (unicode: string) => {
    const bare = stripVariation(unicode);
    if (!bare) return;
    emoji.add(bare);
    longest = Math.max(longest, bare.length);
  };
  for (const entry of data) {
    add(entry.unicode);
    for (const skin of entry.skins ?? []) add(skin.unicode);
  }
  return { emoji, longest };
}

/** How many emoji the text is made of (longest match first), or 0 when it is not one to three emoji alone. */
export function emojiOnlyCount(text: string, set: EmojiSet): number {
  const bare = stripVariation(text);
  // Longer than three of the longest emoji: certainly not emoji alone; nothing more is scanned.
  if (bare.length === 0 || bare.length > kMaxEmoji * set.longest) return 0;
  let at = 0;
  let count = 0;
  while (at < bare.length) {
    let matched = 0;
    for (let length = Math.min(set.longest, bare.length - at); length > 0; length -= 1) {
      if (set.emoji.has(bare.slice(at, at + length))) {
        matched = length;
        break;
      }
    }
    if (matched === 0 || count === kMaxEmoji) return 0;
    count += 1;
    at += matched;
  }
  return count;
}

let loaded: EmojiSet | null = null;
let loading: Promise<EmojiSet> | null = null;

export function loadEmojiSet(): Promise<EmojiSet> {
  loading ??= import('emojibase-data/en/compact.json').then(
    (data) => (loaded = buildEmojiSet(data.default)),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The emoji-only count of a plain text message (0 for every other message); 0 until the set has loaded. */
export function useEmojiOnlyCount(message: TimelineMessage): number {
  // No emoji holds a letter or a space, and every one holds a character beyond ASCII: other
  // bodies neither wait for the set nor draw again once it has loaded.
  const candidate = message.msgtype === 'm.text' && message.content?.kind === 'text' && !message.forwardBundle
    && typeof message.body === 'string' && !/[\sA-Za-z]/.test(message.body) && /[^\u0020-\u007F]/.test(message.body);
  const [set, setSet] = useState<EmojiSet | null>(loaded);
  useEffect(() => {
    if (!candidate || set) return;
    let live = true;
    loadEmojiSet().then((s) => { if (live) setSet(s); }, () => {});
    return () => { live = false; };
  }, [candidate, set]);
  return candidate && set ? emojiOnlyCount(message.body ?? '', set) : 0;
}
