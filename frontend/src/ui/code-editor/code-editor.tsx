// The code editor component: the editor loads on first use (its own chunk); until it is ready
// the loading text covers it, and the failure text replaces it when it cannot load.
import { useEffect, useRef, useState } from 'react';
import { registerEditCommandHandler } from '../../bootstrap/edit-commands';
import { isDarkTheme, subscribeTheme } from '../../bootstrap/theme';
import { languageForPath } from './languages';
import type { EditorHandle } from './editor-view';
import { logWarning } from '../../api/frontend-log';
import './code-editor.css';

export interface CodeEditorProps {
  value: string;
  /** The file's path: it chooses the language. */
  path: string;
  /** 1-based line to start on, centred; 0 or absent for the top. */
  initialLine?: number | null;
  label: string;
  loadingText: string;
  failureText: string;
  /** Every change, with the whole text. */
  onChange?: (text: string) => void;
  /** Cmd/Ctrl+S, with the current text. */
  onSave?: (text: string) => void;
}

function useDark(): boolean {
  const [dark, setDark] = useState(() => isDarkTheme());
  useEffect(() => subscribeTheme(() => setDark(isDarkTheme())), []);
  return dark;
}

export function CodeEditor({ value, path, initialLine, label, loadingText, failureText, onChange, onSave }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const handle = useRef<EditorHandle | null>(null);
  const [status, setStatus] = useState<'loading' | 'ready' | 'failed'>('loading');
  const dark = useDark();
  // The newest props, read by the editor when it calls back or starts.
  const latest = useRef({ value, onChange, onSave, dark });
  // The text the editor last reported: the parent handing it back is no change.
  const reported = useRef<string | null>(null);
  // The text last handed to the editor: the status turning ready hands nothing again, so what the
  // user typed between the editor's start and that render stays.
  const applied = useRef<string | null>(null);
  useEffect(() => {
    latest.current = { value, onChange, onSave, dark };
  });

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    let live = true;
    let created: EditorHandle | null = null;
    setStatus('loading');
    const now = latest.current;
    import('./editor-view')
      .then(({ createEditor }) =>
        createEditor({
          parent,
          value: now.value,
          grammar: languageForPath(path).highlight,
          initialLine,
          label,
          dark: now.dark,
          onChange: (text) => {
            reported.current = text;
            latest.current.onChange?.(text);
          },
          onSave: (text) => latest.current.onSave?.(text),
        }),
      )
      .then((editor) => {
        if (!live) return editor.destroy();
        created = editor;
        handle.current = editor;
        // Props that changed while it loaded.
        editor.setText(latest.current.value);
        applied.current = latest.current.value;
        editor.setDark(latest.current.dark);
        setStatus('ready');
        editor.focus();
      })
      .catch((error: unknown) => {
        logWarning('The code editor failed to load', error);
        if (live) setStatus('failed');
      });
    return () => {
      live = false;
      handle.current = null;
      created?.destroy();
      parent.replaceChildren();
    };
  }, [path, label, initialLine]);

  useEffect(() => handle.current?.setDark(dark), [dark, status]);
  useEffect(() => {
    const editor = handle.current;
    if (!editor || value === applied.current) return;
    applied.current = value;
    if (value !== reported.current) editor.setText(value);
  }, [value, status]);
  useEffect(() => registerEditCommandHandler((command) => handle.current?.runEditCommand(command) ?? false), []);

  return (
    <div className="code-editor" data-status={status}>
      <div ref={host} className="code-editor__host" hidden={status === 'failed'} />
      {status !== 'ready' && (
        <div className="code-editor__cover" role="status">
          {status === 'failed' ? failureText : loadingText}
        </div>
      )}
    </div>
  );
}
