// Terminal colours of a command's output. Only the select-graphic-rendition sequences for the
// sixteen colours (foreground and background), bold and reset are kept, as styles of text runs;
// every other escape sequence (cursor moves, erasing, extended colours, window titles,
// hyperlinks) is dropped and its text kept. One pass over the text, whatever it holds.

export interface AnsiStyle {
  /** 0 to 15: the eight colours, then their bright forms. */
  fg: number | null;
  bg: number | null;
  bold: boolean;
}

export interface AnsiRun {
  text: string;
  style: AnsiStyle;
}

const kPlain: AnsiStyle = { fg: null, bg: null, bold: false };
/** Past this many runs the rest of the text is one plain run, so hostile output stays cheap to draw. */
export const kMaxRuns = 5000;
/** A parameter longer than this many digits is no parameter any terminal acts on. */
const kMaxDigits = 5;

const ESC = 0x1b;
const BEL = 0x07;

const isCsiParam = (c: number) => c >= 0x30 && c <= 0x3f; // digits, ";", ":", "<=>?"
const isCsiIntermediate = (c: number) => c >= 0x20 && c <= 0x2f;
const isCsiFinal = (c: number) => c >= 0x40 && c <= 0x7e;

/** The style after the parameters of one "m" sequence. */
function applySgr(style: AnsiStyle, params: string): AnsiStyle {
  const next = { ...style };
  // Sub-parameters (":") belong to extended colours and underline styles, which are dropped.
  const list = params === '' ? ['0'] : params.split(';');
  for (let i = 0; i < list.length; i++) {
    const p = list[i];
    if (p.includes(':')) continue;
    if (p.length > kMaxDigits || !/^\d*$/.test(p)) continue;
    const n = p === '' ? 0 : Number(p);
    if (n === 38 || n === 48 || n === 58) {
      // An extended colour: "5;n" or "2;r;g;b" follow and are skipped with it.
      const mode = list[i + 1];
      i += mode === '5' ? 2 : mode === '2' ? 4 : 0;
      continue;
    }
    if (n === 0) Object.assign(next, kPlain);
    else if (n === 1) next.bold = true;
    else if (n === 22) next.bold = false;
    else if (n >= 30 && n <= 37) next.fg = n - 30;
    else if (n >= 90 && n <= 97) next.fg = n - 90 + 8;
    else if (n === 39) next.fg = null;
    else if (n >= 40 && n <= 47) next.bg = n - 40;
    else if (n >= 100 && n <= 107) next.bg = n - 100 + 8;
    else if (n === 49) next.bg = null;
  }
  return next;
}

const sameStyle = (a: AnsiStyle, b: AnsiStyle) => a.fg === b.fg && a.bg === b.bg && a.bold === b.bold;

/** The text's runs of one style each, with every escape sequence taken out. */
export function parseAnsi(text: string): AnsiRun[] {
  const runs: AnsiRun[] = [];
  let style = kPlain;
  let chunk: string[] = [];
  let chunkStart = 0;
  const flush = (end: number) => {
    if (end > chunkStart) chunk.push(text.slice(chunkStart, end));
    if (chunk.length === 0) return;
    const joined = chunk.join('');
    chunk = [];
    const last = runs[runs.length - 1];
    if (last && sameStyle(last.style, style)) last.text += joined;
    else runs.push({ text: joined, style });
  };
  const setStyle = (next: AnsiStyle) => {
    if (sameStyle(next, style)) return;
    // Once there are too many runs, the rest stays in the style it has.
    if (runs.length >= kMaxRuns) return;
    style = next;
  };
  let i = 0;
  while (i < text.length) {
    const c = text.charCodeAt(i);
    if (c !== ESC && c !== 0x9b) {
      // Other control characters but tabs and line breaks are not shown.
      if (c < 0x20 && c !== 0x0a && c !== 0x09) {
        flush(i);
        chunkStart = i + 1;
      }
      i++;
      continue;
    }
    flush(i);
    const csi = c === 0x9b || text.charCodeAt(i + 1) === 0x5b; // "\x9b" or ESC "["
    const osc = c === ESC && text.charCodeAt(i + 1) === 0x5d; // ESC "]"
    if (csi) {
      let j = i + (c === 0x9b ? 1 : 2);
      const paramsStart = j;
      while (j < text.length && isCsiParam(text.charCodeAt(j))) j++;
      const paramsEnd = j;
      while (j < text.length && isCsiIntermediate(text.charCodeAt(j))) j++;
      if (j < text.length && isCsiFinal(text.charCodeAt(j))) {
        if (text.charCodeAt(j) === 0x6d && paramsEnd === j) setStyle(applySgr(style, text.slice(paramsStart, paramsEnd)));
        i = j + 1;
      } else {
        // Unterminated: only what the sequence had so far goes.
        i = j;
      }
    } else if (osc) {
      // Up to BEL or ESC "\"; without either, only the introducer goes and the rest is text.
      let j = i + 2;
      let end = -1;
      while (j < text.length) {
        const d = text.charCodeAt(j);
        if (d === BEL) { end = j + 1; break; }
        if (d === ESC) { end = text.charCodeAt(j + 1) === 0x5c ? j + 2 : j; break; }
        j++;
      }
      i = end === -1 ? i + 2 : end;
    } else {
      // ESC, any intermediate bytes and one final one (character sets, keypad modes and the like).
      let j = i + 1;
      while (j < text.length && isCsiIntermediate(text.charCodeAt(j))) j++;
      i = j < text.length && text.charCodeAt(j) >= 0x30 && text.charCodeAt(j) <= 0x7e ? j + 1 : j;
    }
    chunkStart = i;
  }
  flush(text.length);
  return runs;
}

/** The class names of a run's style. */
export function ansiClasses(style: AnsiStyle): string {
  const names: string[] = [];
  if (style.fg !== null) names.push(`ansi-fg-${style.fg}`);
  if (style.bg !== null) names.push(`ansi-bg-${style.bg}`);
  if (style.bold) names.push('ansi-bold');
  return names.join(' ');
}
