// A workspace file open for editing, as the bridge explorer shows it: the code editor over the
// file, Save with the editor's Ctrl+S, and the reason a refused save failed, over the IPC double.
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { CodeEditor } from '../../src/ui/code-editor/code-editor';
import { useFileEditing, type LoadedFile } from '../../src/ui/code-editor/file-editing';
import '../../src/styles/tokens.css';
import '../../src/styles/global.css';

const kTexts = {
  conflict: 'This file changed since it was opened. Reload it before editing again.',
  offline: 'The Messenger Agent is offline. Connect it, then try again.',
  failed: 'Failed to save file',
};
const kScope = { provider: 'tovra-bridge', workspaceId: 'ws-1' };
const initial = (window as unknown as { __DEMO_FILE__?: LoadedFile }).__DEMO_FILE__ ?? {
  path: 'src/main.ts',
  content: 'export function main() {\n  return 1;\n}\n',
  revision: 'rev-1',
};

function FileEditor() {
  const [file, setFile] = useState<LoadedFile>(initial);
  const edit = useFileEditing(kScope, file, kTexts, (content, result) =>
    setFile((f) => ({ ...f, content, revision: result.revision })),
  );
  return (
    <main style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      <header style={{ display: 'flex', gap: 8, padding: 8, alignItems: 'center' }}>
        <h1 style={{ fontSize: 14, margin: 0 }}>{file.path}</h1>
        <span data-testid="revision">{file.revision}</span>
        {edit.editing ? (
          <>
            <button type="button" disabled={!edit.canSave} onClick={() => void edit.save()}>
              {edit.saving ? 'Saving' : 'Save'}
            </button>
            <button type="button" onClick={edit.end}>Cancel editing</button>
            {edit.dirty && <span>Unsaved changes</span>}
          </>
        ) : (
          <button type="button" onClick={edit.begin}>Edit</button>
        )}
      </header>
      {edit.failure && <p role="alert">{edit.failure.message}</p>}
      {edit.editing ? (
        <CodeEditor
          value={edit.draft ?? ''}
          path={file.path}
          label="File editor"
          loadingText="Loading editor"
          failureText="Failed to load editor"
          onChange={edit.change}
          onSave={(text) => void edit.save(text)}
        />
      ) : (
        <pre data-testid="content">{file.content}</pre>
      )}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <FileEditor />
  </StrictMode>,
);
