// Markdown to sanitised HTML: GitHub-flavoured, line breaks kept, raw HTML shown as text, an
// optional math extension, and automatic links that stop before non-ASCII punctuation.
import MarkdownIt from 'markdown-it';
import type { StateBlock, StateCore, StateInline, Token } from 'markdown-it';
import { createTextCache } from './bounded-cache';
import { mathAt } from './math-scan';
import { cacheKey, escapeHtml, sanitizeHtml, type SanitizeFlags } from './sanitize';


const mathSpan = (source: string, display: boolean) =>
  `<span data-math-source="${escapeHtml(source)}" data-math-display="${display}">${escapeHtml(source)}</span>`;

function inlineMath(state: StateInline, silent: boolean): boolean {
  const ch = state.src[state.pos];
  if (ch !== '$' && ch !== '\\') return false;
  const match = mathAt(state.src, state.pos, state.posMax);
  if (!match) return false;
  if (!silent) {
    const token = state.push('math_inline', 'span', 0);
    token.content = match.source;
    token.meta = { display: match.display };
  }
  state.pos = match.end;
  return true;
}

const kFences: [RegExp, RegExp][] = [
  [/^ {0,3}\$\$ *$/, /^ {0,3}\$\$ *$/],
  [/^ {0,3}\\\[ *$/, /^ {0,3}\\\] *$/],
];

function blockMath(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  const lineText = (line: number) => state.src.slice(state.bMarks[line], state.eMarks[line]);
  const first = lineText(startLine);
  const fence = kFences.find(([open]) => open.test(first));
  if (!fence) return false;
  let line = startLine + 1;
  for (; line < endLine; line++) {
    if (fence[1].test(lineText(line))) break;
  }
  if (line >= endLine) return false;
  if (silent) return true;
  const lines: string[] = [];
  for (let l = startLine + 1; l < line; l++) lines.push(lineText(l));
  const token = state.push('math_block', 'p', 0);
  token.content = lines.join('\n');
  token.map = [startLine, line + 1];
  state.line = line + 1;
  return true;
}

const kNonAsciiPunct = /[^\p{ASCII}]/u;
const isNonAsciiPunct = (ch: string) => kNonAsciiPunct.test(ch) && /[\p{P}\p{S}]/u.test(ch);

/**
 * An automatic link's text cut before its first non-ASCII punctuation or symbol (a Chinese full
 * stop after a URL is not part of it), with the address it links to; null when nothing is left.
 */
function cutAutoLink(md: ReturnType<typeof MarkdownIt>, text: string): { head: string; rest: string; href: string } | null {
  const chars = [...text];
  const cut = chars.findIndex(isNonAsciiPunct);
  if (cut === 0) return null;
  const head = cut < 0 ? text : chars.slice(0, cut).join('');
  const rest = cut < 0 ? '' : chars.slice(cut).join('');
  const href = md.normalizeLink(/^www\./i.test(head) ? `http://${head}` : head);
  return md.validateLink(href) ? { head, rest, href } : null;
}

/** Automatic links end at non-ASCII punctuation; an automatic mail link that shows its address is text. */
function tidyAutoLinks(md: ReturnType<typeof MarkdownIt>) {
  return (state: StateCore) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children) continue;
      const out: Token[] = [];
      const children = block.children;
      for (let i = 0; i < children.length; i++) {
        const open = children[i];
        const text = children[i + 1];
        const close = children[i + 2];
        const auto = open.type === 'link_open' && (open.markup === 'linkify' || open.markup === 'autolink');
        if (!auto || text?.type !== 'text' || close?.type !== 'link_close') {
          out.push(open);
          continue;
        }
        const href = String(open.attrGet('href') ?? '');
        if (href.startsWith('mailto:') && (href.slice(7) === text.content || open.markup === 'linkify')) {
          out.push(text);
          i += 2;
          continue;
        }
        const cut = open.markup === 'linkify' ? cutAutoLink(md, text.content) : null;
        if (cut && cut.rest) {
          open.attrSet('href', cut.href);
          text.content = cut.head;
          const tail = new state.Token('text', '', 0);
          tail.content = cut.rest;
          out.push(open, text, close, tail);
        } else {
          out.push(open, text, close);
        }
        i += 2;
      }
      block.children = out;
    }
  };
}

// The parser's own check refuses file: links; messages that may name workspace files admit them.
function createRenderer(math: boolean, fileUrls = false) {
  const md = new MarkdownIt({ html: false, linkify: true, breaks: true });
  if (fileUrls) {
    const refuses = md.validateLink.bind(md);
    md.validateLink = (url) => /^file:/i.test(url.trim()) || refuses(url);
  }
  md.linkify.set({ fuzzyEmail: false, fuzzyLink: true });
  md.core.ruler.push('tidy_auto_links', tidyAutoLinks(md));
  if (math) {
    md.inline.ruler.before('escape', 'math_inline', inlineMath);
    md.block.ruler.before('fence', 'math_block', blockMath, { alt: ['paragraph'] });
    md.renderer.rules.math_inline = (tokens, idx) =>
      mathSpan(tokens[idx].content, (tokens[idx].meta as { display: boolean }).display);
    md.renderer.rules.math_block = (tokens, idx) => `<p>${mathSpan(tokens[idx].content, true)}</p>\n`;
  }
  return md;
}

const renderers = {
  plain: createRenderer(false), math: createRenderer(true), plainFiles: createRenderer(false, true), mathFiles: createRenderer(true, true),
};
const rendererOf = (flags: SanitizeFlags) =>
  (flags.fileUrls ? (flags.math ? renderers.mathFiles : renderers.plainFiles) : flags.math ? renderers.math : renderers.plain);

const rendered = createTextCache(1000, 4_000_000);

/** Markdown as sanitised HTML, with the same flags for both steps. */
export function renderMarkdown(text: string, flags: SanitizeFlags = {}): string {
  return rendered(cacheKey(flags, text), () =>
    sanitizeHtml(rendererOf(flags).render(text), flags),
  );
}
