// Chinese names in pinyin, for matching and ordering people.
import { pinyin } from 'pinyin-pro';

export interface Pinyin {
  /** The syllables joined without separator. */
  full: string;
  /** The first letter of each syllable. */
  initials: string;
}

const kHan = /\p{Script=Han}/u;

/** The pinyin of a text with Chinese characters in it (without tones); null for other texts. */
export function pinyinOf(text: string): Pinyin | null {
  if (!kHan.test(text)) return null;
  const syllables = pinyin(text, { toneType: 'none', type: 'array', v: true });
  return { full: syllables.join(''), initials: syllables.map((s) => [...s][0] ?? '').join('') };
}
