import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { EditorView } from '@codemirror/view';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { runEditCommand } from '../../bootstrap/edit-commands';
import { applyTheme } from '../../bootstrap/theme';
import { CodeEditor, type CodeEditorProps } from './code-editor';

const loading = vi.hoisted(() => ({ fail: false }));
vi.mock('./editor-view', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./editor-view')>();
  return {
    ...actual,
    createEditor: (options: Parameters<typeof actual.createEditor>[0]) =>
      loading.fail ? Promise.reject(new Error('chunk failed')) : actual.createEditor(options),
  };
});

// The editor's worker, run in the page: each message is answered a turn later.
const workers = vi.hoisted(() => ({ started: 0, terminated: 0 }));
vi.mock('./editor-tokens', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./editor-tokens')>();
  const { answerTokenize } = await import('./editor-worker');
  class PageWorker {
    onmessage: ((event: MessageEvent) => void) | null = null;
    onerror: (() => void) | null = null;
    private ended = false;
    postMessage(data: unknown) {
      setTimeout(() => !this.ended && answerTokenize(data, (answer) => !this.ended && this.onmessage?.({ data: answer } as MessageEvent)));
    }
    terminate() {
      this.ended = true;
      workers.terminated++;
    }
  }
  return {
    ...actual,
    workerTokenSource: () =>
      actual.workerTokenSource(() => {
        workers.started++;
        return new PageWorker() as unknown as Worker;
      }),
  };
});

// The document has no layout here: ranges measure as empty.
beforeAll(() => {
  Range.prototype.getClientRects = () => document.createElement('div').getClientRects();
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

const viewOf = (element: HTMLElement | null) => EditorView.findFromDOM(element as HTMLElement)!;

afterEach(() => {
  loading.fail = false;
  workers.started = 0;
  workers.terminated = 0;
  applyTheme('light');
});

const kTexts = { label: 'File editor', loadingText: 'Loading editor', failureText: 'Failed to load editor' };

async function mount(props: Partial<CodeEditorProps> & { value: string; path: string }) {
  const onChange = vi.fn();
  const onSave = vi.fn();
  const view = render(<CodeEditor {...kTexts} onChange={onChange} onSave={onSave} {...props} />);
  expect(screen.getByRole('status')).toHaveTextContent('Loading editor');
  const content = await screen.findByRole('textbox', { name: 'File editor' });
  await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
  const editor = viewOf(content);
  return { ...view, content, editor, onChange, onSave };
}

const type = (editor: EditorView, text: string, at = editor.state.doc.length) =>
  act(() => editor.dispatch({ changes: { from: at, insert: text }, userEvent: 'input.type' }));

describe('the code editor', () => {
  it('shows the text, takes the focus, reports every change and saves on Ctrl+S', async () => {
    const { content, editor, onChange, onSave } = await mount({ value: 'let a = 1;\n', path: 'src/a.ts' });
    expect(editor.state.doc.toString()).toBe('let a = 1;\n');
    expect(editor.hasFocus).toBe(true);
    type(editor, 'a = 2;');
    expect(onChange).toHaveBeenLastCalledWith('let a = 1;\na = 2;');
    fireEvent.keyDown(content, { key: 's', code: 'KeyS', ctrlKey: true });
    expect(onSave).toHaveBeenCalledWith('let a = 1;\na = 2;');
  });

  it("colours by the highlighter's grammar of the path; plain text has no tokens", async () => {
    const ts = await mount({ value: 'const a = "x"; // note', path: 'a.ts' });
    const coloured = () => [...ts.content.querySelectorAll('.cm-line span[class^="hljs-"]')].map((e) => `${e.textContent}:${e.className}`);
    await waitFor(() => expect(coloured()).toEqual(['const:hljs-keyword', '"x":hljs-string', '// note:hljs-comment']));
    ts.unmount();
    const plain = await mount({ value: 'const a = "x"; // note', path: 'notes.txt' });
    expect(plain.content.querySelectorAll('.cm-line span').length).toBe(0);
  });

  it("tokenises in a worker of the editor's own, ended with the editor; plain text starts none", async () => {
    const ts = await mount({ value: 'let a;', path: 'a.ts' });
    await waitFor(() => expect(ts.content.querySelector('.hljs-keyword')).not.toBeNull());
    expect(workers).toEqual({ started: 1, terminated: 0 });
    ts.unmount();
    expect(workers).toEqual({ started: 1, terminated: 1 });
    const plain = await mount({ value: 'let a;', path: 'notes.txt' });
    plain.unmount();
    expect(workers).toEqual({ started: 1, terminated: 1 });
  });

  it('recolours what is typed, keeping the colours of the rest meanwhile', async () => {
    const { content, editor } = await mount({ value: 'let a;\n', path: 'a.js' });
    await waitFor(() => expect(content.querySelectorAll('.hljs-keyword')).toHaveLength(1));
    type(editor, 'return 1;', 0);
    expect(content.querySelector('.hljs-keyword')?.textContent).toBe('let');
    await waitFor(() => expect([...content.querySelectorAll('.hljs-keyword')].map((e) => e.textContent)).toEqual(['return', 'let']));
    expect(content.querySelector('.hljs-number')?.textContent).toBe('1');
  });

  it('always takes edits: it has no read-only mode', async () => {
    // A stray readOnly from an older caller changes nothing.
    const { editor } = await mount({ value: 'fixed', path: 'a.md', ...({ readOnly: true } as Partial<CodeEditorProps>) });
    expect(editor.state.readOnly).toBe(false);
  });

  it('starts on the initial line, clamped to the last one', async () => {
    const text = Array.from({ length: 50 }, (_, i) => `line ${i + 1}`).join('\n');
    const at20 = await mount({ value: text, path: 'a.py', initialLine: 20 });
    expect(at20.editor.state.doc.lineAt(at20.editor.state.selection.main.head).number).toBe(20);
    expect(at20.editor.state.selection.main.head).toBe(at20.editor.state.doc.line(20).from);
    at20.unmount();
    const past = await mount({ value: text, path: 'a.py', initialLine: 999 });
    expect(past.editor.state.doc.lineAt(past.editor.state.selection.main.head).number).toBe(50);
  });

  it('takes a new value from its parent without reporting it as a change', async () => {
    const { rerender, editor, onChange } = await mount({ value: 'one', path: 'a.js' });
    rerender(<CodeEditor {...kTexts} value="two" path="a.js" onChange={onChange} />);
    expect(editor.state.doc.toString()).toBe('two');
    expect(onChange).not.toHaveBeenCalled();
  });

  it('is a new editor when the path changes, and goes away with the component', async () => {
    const { rerender, editor, container, unmount } = await mount({ value: 'x', path: 'a.js' });
    rerender(<CodeEditor {...kTexts} value="x" path="b.rs" />);
    await waitFor(() => expect(container.querySelector('.cm-editor')).not.toBeNull());
    await waitFor(() => expect(viewOf(container.querySelector('.cm-editor'))).not.toBe(editor));
    expect(container.querySelectorAll('.cm-editor')).toHaveLength(1);
    unmount();
    expect(document.querySelector('.cm-editor')).toBeNull();
  });

  it('runs the menu edit actions while it has the focus', async () => {
    const { editor } = await mount({ value: 'abc', path: 'a.js' });
    act(() => runEditCommand('selectAll'));
    expect(editor.state.selection.main.from).toBe(0);
    expect(editor.state.selection.main.to).toBe(3);
    type(editor, 'X', 3);
    act(() => runEditCommand('undo'));
    expect(editor.state.doc.toString()).toBe('abc');
  });

  it('shows whitespace only inside the selection', async () => {
    const { content, editor } = await mount({ value: 'a  b\tc d', path: 'notes.txt' });
    const marks = () => [...content.querySelectorAll('.cm-highlightSpace, .cm-highlightTab')].map((e) => `${e.className}:${JSON.stringify(e.textContent)}`);
    expect(marks()).toEqual([]);
    act(() => editor.dispatch({ selection: { anchor: 0, head: 6 } }));
    expect(marks()).toEqual(['cm-highlightSpace:"  "', 'cm-highlightTab:"\\t"']);
    act(() => editor.dispatch({ selection: { anchor: 6 } }));
    expect(marks()).toEqual([]);
  });

  it('follows the page theme', async () => {
    const { container } = await mount({ value: 'x', path: 'a.js' });
    const before = container.querySelector('.cm-editor')!.className;
    act(() => applyTheme('dark'));
    await waitFor(() => expect(container.querySelector('.cm-editor')!.className).not.toBe(before));
  });

  it('shows the failure text when it cannot load', async () => {
    loading.fail = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(<CodeEditor {...kTexts} value="x" path="a.js" />);
    await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent('Failed to load editor'));
    expect(document.querySelector('.cm-editor')).toBeNull();
  });
});

describe('hostile content', () => {
  it('a 5 MB file loads whole and stays editable', async () => {
    const big = 'const x = 1; // some padding text to fill the line\n'.repeat(100_000);
    expect(big.length).toBeGreaterThan(5_000_000);
    const { editor, onChange } = await mount({ value: big, path: 'big.ts' });
    expect(editor.state.doc.length).toBe(big.length);
    type(editor, '!', 0);
    expect(onChange.mock.calls.at(-1)?.[0]).toHaveLength(big.length + 1);
  });

  it('a very long line is not tokenised', async () => {
    const line = `const a = [${'1, '.repeat(20_000)}];`;
    const { content, editor } = await mount({ value: line, path: 'min.js' });
    expect(editor.state.doc.length).toBe(line.length);
    expect(content.querySelectorAll('.cm-line span[class]').length).toBe(0);
  });

  it('a line over 20,000 characters stays plain while the lines around it are coloured', async () => {
    const long = `const a = [${'1, '.repeat(7_000)}];`;
    expect(long.length).toBeGreaterThan(20_000);
    const { content } = await mount({ value: `let before;\n${long}\nlet after;`, path: 'min.js' });
    const lines = () => [...content.querySelectorAll('.cm-line')].map((line) => line.querySelectorAll('span[class^="hljs-"]').length);
    await waitFor(() => expect(lines()).toEqual([1, 0, 1]));
  });

  it('binary bytes show as placeholders, never as markup', async () => {
    const bytes = '\u0000\u0001\u0007\u001b[31m<img src=x onerror=alert(1)>\ufffd\u200b';
    const { content, editor } = await mount({ value: bytes, path: 'blob.bin' });
    expect(editor.state.doc.toString()).toBe(bytes);
    expect(content.querySelector('img:not(.cm-widgetBuffer), img[src]')).toBeNull();
    expect(content.querySelectorAll('.cm-specialChar').length).toBeGreaterThanOrEqual(4);
  });
});
