// Finding formulas in text: `$...$`, `$$...$$` and `\(...\)` inline, with the rules that keep
// prices and escaped dollars as text.

export interface MathMatch {
  start: number;
  end: number;
  source: string;
  display: boolean;
}

const isEscaped = (text: string, index: number) => {
  let slashes = 0;
  for (let i = index - 1; i >= 0 && text[i] === '\\'; i--) slashes++;
  return slashes % 2 === 1;
};

const isSpace = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);

function nextUnescaped(text: string, token: string, from: number, limit: number, stopAtLine: boolean): number {
  for (let i = from; i < limit; i++) {
    if (stopAtLine && text[i] === '\n') return -1;
    if (text.startsWith(token, i) && !isEscaped(text, i)) {
      // A single dollar must not match half of a double one.
      if (token === '$' && text[i + 1] === '$') continue;
      return i;
    }
  }
  return -1;
}

// Where a search for a closing `$$` or `\)` failed: no later search in the same text can succeed,
// so hostile text with many openers stays linear.
const memo = { text: '', noDoubleFrom: Infinity, noParenUntil: -1, noSingleUntil: -1 };
function memoFor(text: string) {
  if (memo.text !== text) Object.assign(memo, { text, noDoubleFrom: Infinity, noParenUntil: -1, noSingleUntil: -1 });
  return memo;
}

function dollarAt(text: string, i: number, limit: number): MathMatch | null {
  if (text[i] !== '$' || isEscaped(text, i)) return null;
  if (text[i + 1] === '$') {
    const m = memoFor(text);
    if (i >= m.noDoubleFrom) return null;
    const close = nextUnescaped(text, '$$', i + 2, limit, false);
    if (close < 0) {
      if (limit === text.length) m.noDoubleFrom = i;
      return null;
    }
    const source = text.slice(i + 2, close);
    if (!source.trim()) return null;
    return { start: i, end: close + 2, source, display: true };
  }
  const first = text[i + 1];
  if (first === undefined || isSpace(first) || first === '$') return null;
  const m = memoFor(text);
  if (i < m.noSingleUntil) return null;
  const close = nextUnescaped(text, '$', i + 1, limit, true);
  if (close < 0) {
    const lineEnd = text.indexOf('\n', i);
    m.noSingleUntil = Math.min(limit, lineEnd < 0 ? text.length : lineEnd);
    return null;
  }
  if (isSpace(text[close - 1]) || /[0-9]/.test(text[close + 1] ?? '')) return null;
  const source = text.slice(i + 1, close);
  if (!source.trim()) return null;
  return { start: i, end: close + 1, source, display: false };
}

function parenAt(text: string, i: number, limit: number): MathMatch | null {
  if (!text.startsWith('\\(', i) || isEscaped(text, i)) return null;
  const m = memoFor(text);
  // A failed search covers the rest of its line: no later opener there can close either.
  if (i < m.noParenUntil) return null;
  let close = -1;
  let j = i + 2;
  for (; j < limit && text[j] !== '\n'; j++) {
    if (text[j] === '\\' && text[j + 1] === ')') {
      close = j;
      break;
    }
  }
  if (close < 0 || close + 2 > limit) {
    m.noParenUntil = j;
    return null;
  }
  const source = text.slice(i + 2, close);
  if (!source.trim()) return null;
  return { start: i, end: close + 2, source, display: false };
}

/** The formula that starts exactly at `i`, if any. */
export function mathAt(text: string, i: number, limit = text.length): MathMatch | null {
  return dollarAt(text, i, limit) ?? parenAt(text, i, limit);
}

/** Every formula of `text`, left to right; the earlier candidate wins. */
export function findMath(text: string): MathMatch[] {
  const found: MathMatch[] = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== '$' && text[i] !== '\\') continue;
    const match = mathAt(text, i);
    if (match) {
      found.push(match);
      i = match.end - 1;
    }
  }
  return found;
}

export const containsMath = (text: string) =>
  findMath(text).length > 0 || /^ {0,3}(?:\$\$|\\\[) *$/m.test(text);
