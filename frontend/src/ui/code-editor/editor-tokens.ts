// The editor's syntax colours: the text goes to the editor's worker, which tokenises it by the
// code highlighter's grammars; the answer's spans become marks of the part in view. One request
// is out at a time: edits made meanwhile are sent once it answers, and until then the last
// answer's spans are mapped through the edits.
import { ChangeSet, RangeSetBuilder, StateEffect, type ChangeDesc } from '@codemirror/state';
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate } from '@codemirror/view';
import type { TokenizeAnswer, TokenizeRequest } from './editor-worker';
import type { LineTokens } from './line-tokens';

/** Where tokenising runs: the editor's own worker, or a stand-in. */
export interface TokenSource {
  tokenize(text: string, language: string): Promise<LineTokens>;
  dispose(): void;
}

/** A worker of the editor's own, started on the first request and ended with the editor. */
export function workerTokenSource(start = () => new Worker(new URL('./editor-worker.ts', import.meta.url), { type: 'module' })): TokenSource {
  let worker: Worker | null = null;
  let broken = false;
  let next = 1;
  const waiting = new Map<number, { resolve: (tokens: LineTokens) => void; reject: (error: Error) => void }>();
  const failAll = (error: Error) => {
    for (const entry of waiting.values()) entry.reject(error);
    waiting.clear();
  };
  return {
    tokenize(text, language) {
      if (broken) return Promise.reject(new Error('the editor worker failed'));
      if (!worker) {
        try {
          worker = start();
        } catch (error) {
          broken = true;
          return Promise.reject(error instanceof Error ? error : new Error(String(error)));
        }
        worker.onmessage = (event: MessageEvent<TokenizeAnswer>) => {
          const answer = event.data;
          const entry = waiting.get(answer.id);
          if (!entry) return;
          waiting.delete(answer.id);
          if (answer.type === 'tokens') entry.resolve(answer.tokens);
          else entry.reject(new Error(answer.message));
        };
        worker.onerror = () => {
          broken = true;
          failAll(new Error('the editor worker failed'));
        };
      }
      const id = next++;
      const request: TokenizeRequest = { type: 'tokenize', id, text, language };
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        worker!.postMessage(request);
      });
    },
    dispose() {
      worker?.terminate();
      worker = null;
      broken = true;
      failAll(new Error('the editor is gone'));
    },
  };
}

const tokensArrived = StateEffect.define<null>();

/** The first span index whose end is above `pos` (spans are in order and never overlap). */
function firstSpanEndingAfter(spans: Int32Array, pos: number): number {
  let low = 0;
  let high = spans.length / 3;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (spans[mid * 3 + 1] <= pos) low = mid + 1;
    else high = mid;
  }
  return low;
}

/**
 * Colours of `language` (a highlighter grammar) from `source`; the source is disposed with the
 * editor. A failed answer leaves the text plain.
 */
export function highlighterTokens(language: string, source: TokenSource) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet = Decoration.none;
      private tokens: LineTokens | null = null;
      /** The edits since the text the tokens are of. */
      private sinceTokens: ChangeDesc;
      /** The edits since the text of the request out, or null when none is out. */
      private sinceRequest: ChangeDesc | null = null;
      private marks: Decoration[] = [];
      private live = true;

      constructor(private readonly view: EditorView) {
        this.sinceTokens = ChangeSet.empty(view.state.doc.length).desc;
        this.request();
      }

      private request() {
        const { view } = this;
        this.sinceRequest = ChangeSet.empty(view.state.doc.length).desc;
        source.tokenize(view.state.doc.toString(), language).then(
          (tokens) => {
            if (!this.live || !this.sinceRequest) return;
            this.tokens = tokens;
            this.marks = tokens.classes.map((name) => Decoration.mark({ class: name }));
            this.sinceTokens = this.sinceRequest;
            const stale = !this.sinceRequest.empty;
            this.sinceRequest = null;
            view.dispatch({ effects: tokensArrived.of(null) });
            if (stale && this.live) this.request();
          },
          () => {
            this.sinceRequest = null;
          },
        );
      }

      update(update: ViewUpdate) {
        if (update.docChanged) {
          this.sinceTokens = this.sinceTokens.composeDesc(update.changes.desc);
          if (this.sinceRequest) this.sinceRequest = this.sinceRequest.composeDesc(update.changes.desc);
          else if (this.tokens) this.request();
        }
        const arrived = update.transactions.some((tr) => tr.effects.some((e) => e.is(tokensArrived)));
        if (arrived || update.docChanged || update.viewportChanged) this.decorations = this.build();
      }

      private build(): DecorationSet {
        const { tokens, view } = this;
        if (!tokens || tokens.spans.length === 0) return Decoration.none;
        const { spans } = tokens;
        const edits = this.sinceTokens;
        const back = edits.empty ? null : edits.invertedDesc;
        const builder = new RangeSetBuilder<Decoration>();
        for (const visible of view.visibleRanges) {
          const oldFrom = back ? back.mapPos(visible.from, -1) : visible.from;
          const oldTo = back ? back.mapPos(visible.to, 1) : visible.to;
          for (let i = firstSpanEndingAfter(spans, oldFrom); i * 3 < spans.length && spans[i * 3] < oldTo; i++) {
            let from = spans[i * 3];
            let to = spans[i * 3 + 1];
            if (back) {
              from = edits.mapPos(from, 1);
              to = edits.mapPos(to, -1);
            }
            from = Math.max(from, visible.from);
            to = Math.min(to, visible.to);
            if (from < to) builder.add(from, to, this.marks[spans[i * 3 + 2]]);
          }
        }
        return builder.finish();
      }

      destroy() {
        this.live = false;
        source.dispose();
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
