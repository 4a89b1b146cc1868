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
        const cut = [...text.content].findIndex(isNonAsciiPunct);
        if (open.markup === 'linkify' && cut > 0) {
          const chars = [...text.content];
          const head = chars.slice(0, cut).join('');
          const rest = chars.slice(cut).join('');
          const fullUrl = /^www\./i.test(head) ? `http://${head}` : head;
          open.attrSet('href', md.normalizeLink(fullUrl));
          text.content = head;
          const tail = new state.Token('text', '', 0);
          tail.content = rest;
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

function createRenderer(math: boolean) {
  const md = new MarkdownIt({ html: false, linkify: true, breaks: true });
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

const renderers = { plain: createRenderer(false), math: createRenderer(true) };

const rendered = createTextCache(1000, 4_000_000);

/** Markdown as sanitised HTML, with the same flags for both steps. */
export function renderMarkdown(text: string, flags: SanitizeFlags = {}): string {
  return rendered(cacheKey(flags, text), () =>
    sanitizeHtml((flags.math ? renderers.math : renderers.plain).render(text), flags),
  );
}
