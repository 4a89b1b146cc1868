// The editor's tokens, from the code highlighter's grammars: the highlighter runs over the whole
// text (so that comments and strings spanning lines keep their colour) through an emitter of our
// own that collects flat spans instead of markup. Two bounds hold per line: a line longer than
// kMaxTokenizedLineLength is not tokenised (it is plain, and the lines after it go on as if it
// were empty), and a line that takes longer than kLineTimeLimitMs stops where it got to: its
// rest is plain and tokenising starts afresh on the next line.
import type { HLJSApi } from 'highlight.js';

/** Lines longer than this are not tokenised: they show as plain text. */
export const kMaxTokenizedLineLength = 20_000;
/** A line still tokenising after this many milliseconds keeps the rest of it plain. */
export const kLineTimeLimitMs = 100;

/**
 * The tokens of a text: `spans` holds (from, to, class) triples in text order, never
 * overlapping and never crossing a line break; the class is an index into `classes`, each
 * the highlighter's classes of the token (outermost first, as "hljs-string hljs-subst").
 */
export interface LineTokens {
  classes: string[];
  spans: Int32Array;
}

export interface TokenizeOptions {
  /** The clock of the time limit, in milliseconds. */
  now?: () => number;
  maxLineLength?: number;
  lineTimeLimitMs?: number;
}

class Stopped extends Error {
  constructor() {
    super('tokenising stopped at the line time limit');
  }
}

// The run in progress: the highlighter is synchronous, so at most one at a time.
interface Run {
  now: () => number;
  limit: number;
  lineStart: number;
  stopped: boolean;
}
let run: Run | null = null;

function check(): void {
  if (!run) return;
  if (run.stopped || run.now() - run.lineStart > run.limit) {
    run.stopped = true;
    throw new Stopped();
  }
}

const cssClass = (scope: string) => {
  if (scope.startsWith('language:')) return scope.replace('language:', 'language-');
  const [first, ...rest] = scope.split('.');
  return [`hljs-${first}`, ...rest.map((piece, i) => `${piece}${'_'.repeat(i + 1)}`)].join(' ');
};

/** The highlighter's emitter: spans of scoped text, in the emitter's own positions. */
class SpanEmitter {
  /** Spans as parallel lists: start, end and classes. */
  readonly froms: number[] = [];
  readonly tos: number[] = [];
  readonly names: string[] = [];
  /** Characters taken so far, own text and merged sub-languages. */
  length = 0;
  private readonly open: string[] = [];

  addText(text: string): void {
    if (text === '') return;
    check();
    if (this.open.length > 0) this.push(this.length, this.length + text.length, this.open.join(' '));
    this.length += text.length;
    if (run && text.includes('\n')) run.lineStart = run.now();
  }
  startScope(scope: string): void {
    check();
    this.open.push(cssClass(scope));
  }
  endScope(): void {
    this.open.pop();
  }
  openNode(scope: string): void {
    this.startScope(scope);
  }
  closeNode(): void {
    this.endScope();
  }
  __addSublanguage(other: SpanEmitter, name: string): void {
    check();
    const prefix = [...this.open, ...(name ? [`language-${name}`] : [])].join(' ');
    for (let i = 0; i < other.froms.length; i++) {
      this.push(this.length + other.froms[i], this.length + other.tos[i], prefix ? `${prefix} ${other.names[i]}` : other.names[i]);
    }
    this.length += other.length;
  }
  private push(from: number, to: number, names: string): void {
    this.froms.push(from);
    this.tos.push(to);
    this.names.push(names);
  }
  finalize(): boolean {
    this.open.length = 0;
    return true;
  }
  toHTML(): string {
    return '';
  }
}

/** A highlighter instance of its own whose results carry the span emitter. */
export function withSpanEmitter(hljs: HLJSApi): HLJSApi {
  hljs.configure({ __emitter: SpanEmitter });
  return hljs;
}

/**
 * The tokens of `text` in `language` by `hljs` (an instance made by withSpanEmitter); none when
 * the highlighter has no such grammar.
 */
export function tokenizeText(hljs: HLJSApi, text: string, language: string, options: TokenizeOptions = {}): LineTokens {
  const maxLine = options.maxLineLength ?? kMaxTokenizedLineLength;
  const now = options.now ?? (() => performance.now());
  const classes: string[] = [];
  const classIndex = new Map<string, number>();
  const out: number[] = [];
  if (!hljs.getLanguage(language)) return { classes, spans: new Int32Array(0) };
  // The grammar is compiled on its first use: done here, before any line's time starts.
  hljs.highlight('', { language, ignoreIllegals: true });

  // Lines as [start, end) in the text; over-long lines are handed to the highlighter empty.
  const starts: number[] = [];
  const ends: number[] = [];
  for (let at = 0; ;) {
    const end = text.indexOf('\n', at);
    starts.push(at);
    ends.push(end < 0 ? text.length : end);
    if (end < 0) break;
    at = end + 1;
  }
  const tokenised = (line: number) => ends[line] - starts[line] <= maxLine;

  /** Adds the span [from, to) of the input starting at `firstLine`, cut at line breaks. */
  let cursor = 0; // the line the last span ended on: spans arrive in order
  const add = (firstLine: number, inputStarts: number[], from: number, to: number, classes_: string) => {
    let index = classIndex.get(classes_);
    if (index === undefined) {
      index = classes.length;
      classes.push(classes_);
      classIndex.set(classes_, index);
    }
    let line = Math.max(cursor, firstLine);
    while (line + 1 < starts.length && inputStarts[line + 1 - firstLine] <= from) line++;
    for (; line < starts.length && inputStarts[line - firstLine] < to; line++) {
      if (!tokenised(line)) continue;
      const base = inputStarts[line - firstLine];
      const lineFrom = Math.max(from - base, 0);
      const lineTo = Math.min(to - base, ends[line] - starts[line]);
      if (lineFrom < lineTo) out.push(starts[line] + lineFrom, starts[line] + lineTo, index);
      if (to - base <= ends[line] - starts[line]) break;
    }
    cursor = Math.min(line, starts.length - 1);
  };

  for (let first = 0; first < starts.length;) {
    // The input from line `first` on, with each line's start in it.
    const inputStarts: number[] = [];
    const pieces: string[] = [];
    let length = 0;
    for (let line = first; line < starts.length; line++) {
      inputStarts.push(length);
      const piece = tokenised(line) ? text.slice(starts[line], ends[line]) : '';
      pieces.push(piece);
      length += piece.length + 1;
    }
    const input = pieces.join('\n');
    run = { now, limit: options.lineTimeLimitMs ?? kLineTimeLimitMs, lineStart: now(), stopped: false };
    let emitter: SpanEmitter | null = null;
    let stopped = false;
    try {
      const result = hljs.highlight(input, { language, ignoreIllegals: true }) as unknown as { _emitter?: SpanEmitter; errorRaised?: unknown };
      emitter = result._emitter ?? null;
      stopped = run.stopped || result.errorRaised !== undefined;
    } catch {
      stopped = true;
    } finally {
      run = null;
    }
    if (!emitter) break;
    cursor = first;
    for (let i = 0; i < emitter.froms.length; i++) add(first, inputStarts, emitter.froms[i], emitter.tos[i], emitter.names[i]);
    if (!stopped) break;
    // Start again after the line it stopped on.
    let line = 0;
    while (line + 1 < inputStarts.length && inputStarts[line + 1] <= emitter.length) line++;
    first += line + 1;
  }
  return { classes, spans: Int32Array.from(out) };
}
