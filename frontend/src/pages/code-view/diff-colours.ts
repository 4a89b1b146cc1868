// Syntax colours of a diff: per hunk, the old side (deleted and context rows) and the new side
// (added and context rows) are coloured as whole texts by the code highlighter, then cut back
// into rows. Rows carry tokens, never markup: the page draws them as text.
import type { Hunk } from './diff-model';
import { hasLineLongerThan, kMaxTokenizedLineLength } from '../../ui/code-editor/languages';

export interface Token {
  text: string;
  /** The highlighter's classes of the token, or null for plain text. */
  className: string | null;
}

/** The highlighter: the coloured markup of `code`, or null when the grammar is unknown. */
export type Highlight = (code: string, language: string) => string | null;

let highlighter: Promise<Highlight> | null = null;

/** The code highlighter with its common grammars, loaded on first use. */
export function loadHighlighter(): Promise<Highlight> {
  highlighter ??= import('highlight.js/lib/common').then(({ default: hljs }) => (code, language) =>
    hljs.getLanguage(language) ? hljs.highlight(code, { language, ignoreIllegals: true }).value : null,
  );
  return highlighter;
}

/** A side longer than this stays plain: colouring runs on the page's thread. */
export const kMaxColouredSide = 512 * 1024;

const kEntities: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', '#x27': "'", '#39': "'" };
const unescape = (s: string) => s.replace(/&(amp|lt|gt|quot|#x27|#39);/g, (_, e: string) => kEntities[e]);

/**
 * The highlighter's markup (escaped text in nested `<span class="…">`) as one token list per
 * line; a token spanning lines is cut at each line break. Anything else in the markup is text.
 */
export function tokenLines(markup: string): Token[][] {
  const lines: Token[][] = [[]];
  const open: string[] = [];
  const pattern = /<span class="([^"<>]*)">|<\/span>|([^<]+)|</g;
  for (const m of markup.matchAll(pattern)) {
    if (m[1] !== undefined) {
      open.push(m[1]);
    } else if (m[0] === '</span>') {
      open.pop();
    } else {
      const className = open.length > 0 ? open.join(' ') : null;
      const parts = unescape(m[2] ?? m[0]).split('\n');
      parts.forEach((part, i) => {
        if (i > 0) lines.push([]);
        if (part) lines[lines.length - 1].push({ text: part, className });
      });
    }
  }
  return lines;
}

function colourSide(code: string[], language: string, highlight: Highlight): Token[][] | null {
  if (code.length === 0) return [];
  const joined = code.join('\n');
  if (joined.length > kMaxColouredSide || hasLineLongerThan(joined, kMaxTokenizedLineLength)) return null;
  try {
    const markup = highlight(joined, language);
    if (markup === null) return null;
    const lines = tokenLines(markup);
    return lines.length === code.length ? lines : null;
  } catch {
    return null;
  }
}

/**
 * The tokens of every code row of `hunks`, in row order per hunk; a row of a side that could
 * not be coloured is null (plain text).
 */
export function colourHunks(hunks: readonly Hunk[], language: string, highlight: Highlight): (Token[] | null)[][] {
  return hunks.map((hunk) => {
    const oldSide = colourSide(hunk.rows.filter((r) => r.type !== 'add').map((r) => r.code), language, highlight);
    const newSide = colourSide(hunk.rows.filter((r) => r.type !== 'delete').map((r) => r.code), language, highlight);
    let o = 0;
    let n = 0;
    return hunk.rows.map((row) => {
      if (row.type === 'delete') return oldSide?.[o++] ?? null;
      if (row.type === 'context') o++;
      return newSide?.[n++] ?? null;
    });
  });
}
