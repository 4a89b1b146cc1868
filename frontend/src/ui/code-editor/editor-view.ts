// The code editor itself, in a chunk of its own: an editor view over one text with the colours of
// the file's language from the editor's worker, the page's light or dark colours, Cmd/Ctrl+S to
// save and the menu's edit actions.
import { defaultKeymap, history, historyKeymap, redo, selectAll, undo } from '@codemirror/commands';
import { bracketMatching, indentOnInput } from '@codemirror/language';
import { Compartment, EditorSelection, EditorState, RangeSetBuilder, type Extension } from '@codemirror/state';
import {
  Decoration,
  type DecorationSet,
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  ViewPlugin,
  type ViewUpdate,
} from '@codemirror/view';
import type { EditCommand } from '../../bootstrap/edit-commands';
import { highlighterTokens, workerTokenSource } from './editor-tokens';

export const kEditorFont = 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace';

export interface EditorOptions {
  parent: HTMLElement;
  value: string;
  /** The highlighter's grammar of the file, or null for plain text. */
  grammar: string | null;
  /** 1-based; above 0 puts the cursor at the line's start, centred. */
  initialLine?: number | null;
  label: string;
  dark: boolean;
  onChange?: (text: string) => void;
  onSave?: (text: string) => void;
}

export interface EditorHandle {
  readonly view: EditorView;
  text(): string;
  /** Replaces the whole text (not an undoable edit of the user's). */
  setText(text: string): void;
  setDark(dark: boolean): void;
  focus(): void;
  /** Runs a menu edit action when the editor has the focus; false when it has not. */
  runEditCommand(command: EditCommand): boolean;
  destroy(): void;
}

const base = EditorView.theme({
  '&': { height: '100%', fontSize: '13px' },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: kEditorFont, lineHeight: '20px' },
  '.cm-content': { padding: '12px 0' },
  '.cm-gutters': { borderRight: '1px solid var(--border)' },
});
// The highlighter's token classes, in the colours of the page's code elsewhere.
const lightTokens = {
  '.hljs-keyword, .hljs-built_in, .hljs-selector-tag, .hljs-doctag': { color: '#a0111f' },
  '.hljs-string, .hljs-regexp, .hljs-addition': { color: '#0a3069' },
  '.hljs-number, .hljs-literal, .hljs-attr, .hljs-attribute, .hljs-variable': { color: '#0550ae' },
  '.hljs-comment, .hljs-quote': { color: '#4b5563', fontStyle: 'italic' },
  '.hljs-title, .hljs-function, .hljs-section': { color: '#5a32a3' },
  '.hljs-type, .hljs-meta, .hljs-name, .hljs-symbol': { color: '#7a2e00' },
  '.hljs-deletion': { color: '#a0111f' },
};
const darkTokens = {
  '.hljs-keyword, .hljs-built_in, .hljs-selector-tag, .hljs-doctag': { color: '#d49be6' },
  '.hljs-string, .hljs-regexp, .hljs-addition': { color: '#98c379' },
  '.hljs-number, .hljs-literal, .hljs-attr, .hljs-attribute, .hljs-variable': { color: '#d19a66' },
  '.hljs-comment, .hljs-quote': { color: '#9ca3af', fontStyle: 'italic' },
  '.hljs-title, .hljs-function, .hljs-section': { color: '#61afef' },
  '.hljs-type, .hljs-meta, .hljs-name, .hljs-symbol': { color: '#e5c07b' },
  '.hljs-deletion': { color: '#f87171' },
};
const light = EditorView.theme({
  '&': { backgroundColor: 'var(--card, #fff)', color: 'var(--card-foreground, #111)' },
  '.cm-gutters': { backgroundColor: 'var(--muted, #f4f4f5)', color: 'var(--muted-foreground, #71717a)' },
  ...lightTokens,
}, { dark: false });
const dark = EditorView.theme({
  '&': { backgroundColor: 'var(--card, #18181b)', color: 'var(--card-foreground, #e4e4e7)' },
  '.cm-gutters': { backgroundColor: 'var(--muted, #27272a)', color: 'var(--muted-foreground, #a1a1aa)' },
  '.cm-activeLine': { backgroundColor: '#ffffff0a' },
  '.cm-activeLineGutter': { backgroundColor: '#ffffff12' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground': { backgroundColor: '#3b82f655' },
  '.cm-cursor': { borderLeftColor: '#e4e4e7' },
  ...darkTokens,
}, { dark: true });

const kSpace = Decoration.mark({ class: 'cm-highlightSpace' });
const kTab = Decoration.mark({ class: 'cm-highlightTab' });

/** Marks of the spaces and tabs inside the selection, in the visible part of the text. */
export function selectedWhitespace(view: EditorView): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  const spans = view.state.selection.ranges
    .filter((r) => !r.empty)
    .flatMap((r) => view.visibleRanges.map((v) => [Math.max(r.from, v.from), Math.min(r.to, v.to)] as const))
    .filter(([from, to]) => from < to)
    .sort((a, b) => a[0] - b[0]);
  let done = 0;
  for (const [spanFrom, to] of spans) {
    const from = Math.max(spanFrom, done);
    if (from >= to) continue;
    const text = view.state.sliceDoc(from, to);
    for (const m of text.matchAll(/ +|\t/g)) {
      const at = from + (m.index ?? 0);
      builder.add(at, at + m[0].length, m[0] === '\t' ? kTab : kSpace);
    }
    done = to;
  }
  return builder.finish();
}

const whitespaceInSelection = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = selectedWhitespace(view);
    }
    update(update: ViewUpdate) {
      if (update.selectionSet || update.docChanged || update.viewportChanged) this.decorations = selectedWhitespace(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

const colours = (isDark: boolean): Extension => (isDark ? dark : light);

/** Builds the editor in `parent`; plain text has no colours and no worker. */
export function createEditor(options: EditorOptions): EditorHandle {
  const language = options.grammar ? highlighterTokens(options.grammar, workerTokenSource()) : [];
  const theme = new Compartment();
  const save = (view: EditorView) => {
    options.onSave?.(view.state.doc.toString());
    return true;
  };
  let replacing = false;
  const state = EditorState.create({
    doc: options.value,
    extensions: [
      keymap.of([{ key: 'Mod-s', run: save, preventDefault: true }]),
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      indentOnInput(),
      bracketMatching(),
      highlightActiveLine(),
      whitespaceInSelection,
      keymap.of([...defaultKeymap, ...historyKeymap]),
      EditorState.tabSize.of(4),
      EditorView.contentAttributes.of({ 'aria-label': options.label }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged && !replacing) options.onChange?.(update.state.doc.toString());
      }),
      base,
      theme.of(colours(options.dark)),
      language,
    ],
  });
  const view = new EditorView({ state, parent: options.parent });
  const line = options.initialLine ?? 0;
  if (line > 0) {
    const at = view.state.doc.line(Math.min(Math.floor(line), view.state.doc.lines)).from;
    view.dispatch({
      selection: EditorSelection.cursor(at),
      effects: EditorView.scrollIntoView(at, { y: 'center' }),
    });
  }
  return {
    view,
    text: () => view.state.doc.toString(),
    setText(text) {
      if (text === view.state.doc.toString()) return;
      replacing = true;
      try {
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      } finally {
        replacing = false;
      }
    },
    setDark: (isDark) => view.dispatch({ effects: theme.reconfigure(colours(isDark)) }),
    focus: () => view.focus(),
    runEditCommand(command) {
      if (!view.hasFocus) return false;
      const run = { undo, redo, selectAll }[command];
      run(view);
      return true;
    },
    destroy: () => view.destroy(),
  };
}
