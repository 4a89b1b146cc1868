import { EditorView } from '@codemirror/view';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { loadHighlighter } from '../../ui/rich-text/code-block';
import type { BridgeExplorerEntryDto, BridgeExplorerListingDto, ExplorerFileBytes } from '../../api/contract.generated';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { untilOnVirtualClock } from '../../testing/virtual-clock';
import { explorerPayload } from './explorer-model';
import { BridgeExplorerPage, BridgeExplorerWindow, kExplorerGlobals } from './explorer-page';
import { makeDocx, makeXlsx } from '../../testing/document-fixtures';

// The editor measures ranges, which have no layout here.
beforeAll(() => {
  Range.prototype.getClientRects = () => document.createElement('div').getClientRects();
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});

// The code editor's content, once it has loaded and taken its text.
async function fileEditor() {
  await waitFor(() => expect(document.querySelector('.code-editor[data-status="ready"]')).not.toBeNull());
  return screen.getByRole('textbox', { name: 'File editor' });
}
const viewOf = (content: HTMLElement) => EditorView.findFromDOM(content)!;
const textOf = (content: HTMLElement) => viewOf(content).state.doc.toString();
function replaceText(content: HTMLElement, text: string) {
  const view = viewOf(content);
  act(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input.type' }));
}

// A small workspace: folders by path, each with its listing answer as the bridge gives it.
type Listings = Record<string, BridgeExplorerListingDto | undefined>;

let ipc: IpcDouble;
let listings: Listings;
let files: Record<string, string>;

const kPayload = {
  workspaceId: 'w1',
  workspaceName: 'Demo',
  bridgeProvider: 'wexel',
  roomId: '!room:s',
  sourceType: 'hosted',
};

const fileEntry = (path: string, size = 3): BridgeExplorerEntryDto => ({
  name: path.split('/').pop() ?? '',
  path,
  kind: 'file',
  size,
  mimetype: 'text/plain',
  createdAt: null,
  modifiedAt: null,
});
const dirEntry = (path: string): BridgeExplorerEntryDto => ({ ...fileEntry(path), kind: 'directory', size: null, mimetype: null });
/** A byte answer as the back end sends one: the byte values with the file's type. */
const bytesAnswer = (bytes: ArrayLike<number>): ExplorerFileBytes => ({ bytes: Array.from(bytes), contentType: null });

beforeEach(() => {
  window.localStorage.clear();
  listings = {
    '': { workspacePath: '/srv/demo', entries: [dirEntry('src'), fileEntry('README.md'), fileEntry('logo.png')] },
    src: { workspacePath: null, entries: [fileEntry('src/main.cpp')] },
  };
  files = { 'README.md': '---\nowner: Ana\n---\n# Guide\nline two, see [main](src/main.cpp) or [out](../../etc/passwd)\n\n![logo](logo.png) ![web](https://example.org/w.png) ![plain](http://example.org/p.png)', 'src/main.cpp': 'int main() {}' };
  ipc = installIpcDouble({
    windowLabel: 'bridge-explorer-w1',
    handlers: {
      bridge_explorer_list_files: (a) => {
        const answer = listings[a.path as string];
        if (answer === undefined) throw { code: 'Matrix', message: 'list files [404] {"error":"not found"}', status: 404 };
        return answer;
      },
      bridge_explorer_get_git_status: (a) =>
        a.path === '' ? { entries: [{ name: 'README.md', kind: 'file', status: 'modified' }, { name: 'old.txt', kind: 'file', status: 'deleted' }] } : { entries: [] },
      bridge_explorer_get_metadata: (a) => {
        const path = a.path as string;
        return { ...fileEntry(path, (files[path] ?? '').length), canReadContent: true, canWriteContent: true, revision: `r-${files[path]?.length}` };
      },
      bridge_explorer_get_content: (a) => files[a.path as string],
      bridge_explorer_download_file: () => bytesAnswer([137, 80, 78, 71]),
      detect_local_file_app: () => null,
    },
  });
  URL.createObjectURL = vi.fn(() => 'blob:preview');
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => ipc.uninstall());

// The tree and the table scroll in boxes of 600 pixels: the list renders the rows in view.
const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
beforeEach(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get(this: HTMLElement) {
      return ['bx-tree', 'bx-table-body', 'bx-code'].some((c) => this.classList.contains(c)) ? 600 : 0;
    },
  });
});
afterEach(() => {
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, 'clientHeight', clientHeight);
});

// The page is rendered; each test waits for what it reads.
function mount(extra: Record<string, unknown> = {}) {
  return render(
    <I18nextProvider i18n={i18n}>
      <BridgeExplorerPage payload={explorerPayload({ ...kPayload, ...extra })} />
    </I18nextProvider>,
  );
}

// Steps the virtual clock until `read` holds.
const onVirtualClock = <T,>(read: () => T) => untilOnVirtualClock(read, { stepMs: 10, steps: 50 });

const tree = () => screen.getByRole('tree');
const treeRow = (name: string) => within(tree()).getByText(name).closest('[role="treeitem"]') as HTMLElement;
const findTreeRow = async (name: string) => (await within(await screen.findByRole('tree')).findByText(name)).closest('[role="treeitem"]') as HTMLElement;

describe('bridge explorer', () => {
  it('says so when the window has no workspace', async () => {
    render(
      <I18nextProvider i18n={i18n}>
        <BridgeExplorerPage payload={explorerPayload({ workspaceId: 'w1' })} />
      </I18nextProvider>,
    );
    expect(screen.getByText('Workspace payload is missing.')).toBeInTheDocument();
  });

  it('lists the root with the context of the payload, git marks and deleted files, and previews a file', async () => {
    mount();
    const readme = await findTreeRow('README.md');
    expect(ipc.callsOf('bridge_explorer_list_files')[0]).toEqual({
      provider: 'wexel',
      workspaceId: 'w1',
      roomId: '!room:s',
      sourceType: 'hosted',
      path: '',
    });
    expect(await within(readme).findByTitle('Modified')).toHaveTextContent('M');
    expect(await findTreeRow('old.txt')).toHaveAttribute('aria-disabled', 'true');
    // The root's table shows the same rows; the deleted one is no link.
    expect(screen.getByRole('table')).toBeInTheDocument();
    expect(within(screen.getByRole('table')).queryByRole('button', { name: 'old.txt' })).toBeNull();

    fireEvent.click(treeRow('README.md'));
    // Markdown shows rendered; its workspace links open files, links that leave it open nothing.
    expect(await screen.findByRole('heading', { name: 'Guide' })).toBeInTheDocument();
    // Its front matter stands as a table above the text.
    expect(screen.getByRole('rowheader', { name: 'owner' }).closest('tr')).toHaveTextContent('ownerAna');
    expect(screen.queryByText('owner: Ana')).toBeNull();
    // Its workspace image is read through the workspace; a web image loads itself; another goes.
    const logo = screen.getByRole('img', { name: 'logo' });
    await waitFor(() => expect(logo).toHaveAttribute('src', 'blob:preview'));
    expect(logo).not.toHaveAttribute('data-workspace-image-state');
    expect(ipc.callsOf('bridge_explorer_download_file')).toEqual([expect.objectContaining({ path: 'logo.png', binary: true })]);
    expect(screen.getByRole('img', { name: 'web' })).toHaveAttribute('src', 'https://example.org/w.png');
    expect(screen.getByRole('img', { name: 'plain' })).not.toHaveAttribute('src');
    expect(screen.getByRole('img', { name: 'plain' })).toHaveAttribute('data-workspace-image-state', 'failed');
    expect(ipc.callsOf('bridge_explorer_get_content')).toEqual([expect.objectContaining({ path: 'README.md' })]);
    fireEvent.click(screen.getByRole('button', { name: 'Source' }));
    expect(screen.getByRole('document')).toHaveTextContent('# Guide');
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    // A link out of the workspace is no link at all: its text stays.
    expect(screen.queryByRole('link', { name: 'out' })).toBeNull();
    expect(screen.getByText('out')).toHaveClass('markdown-internal-link');
    fireEvent.click(screen.getByText('out'));
    expect(within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name: 'README.md' })).toHaveAttribute('aria-current', 'page');
    expect(ipc.emitted.at(-1)).toEqual({
      event: 'app:file-reference-selected',
      payload: { path: 'README.md', kind: 'file', workspaceId: 'w1', workspaceName: 'Demo', roomId: '!room:s' },
    });

    // The code is coloured by the highlighter (loaded here beforehand, so that no test waits on it).
    await loadHighlighter();
    fireEvent.click(screen.getByRole('link', { name: 'main' }));
    await waitFor(() => expect(screen.getByRole('document').querySelector('[class^="hljs-"]')).not.toBeNull());
    expect(screen.getByRole('document')).toHaveTextContent('int main() {}');
    expect(await findTreeRow('main.cpp')).toHaveAttribute('aria-selected', 'true');
    // The link that left the workspace asked nothing before the one that opened a file.
    expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['README.md', 'src/main.cpp']);

    // A folder expands under its chevron and lists its own entries.
    fireEvent.click(within(treeRow('src')).getByRole('button', { name: 'Collapse src' }));
    await waitFor(() => expect(within(tree()).queryByText('main.cpp')).toBeNull());
    fireEvent.click(within(treeRow('src')).getByRole('button', { name: 'Expand src' }));
    expect(await findTreeRow('main.cpp')).toHaveStyle({ paddingLeft: '24px' });
    expect(ipc.callsOf('bridge_explorer_list_files').map((a) => a.path)).toContain('src');
  });

  it('toggles a folder by Enter or Space on its chevron without selecting it, and selects it by Enter on the row', async () => {
    mount();
    const src = await findTreeRow('src');
    within(src).getByRole('button', { name: 'Expand src' }).focus();
    await userEvent.keyboard('{Enter}');
    expect(await findTreeRow('main.cpp')).toHaveStyle({ paddingLeft: '24px' });
    expect(treeRow('src')).toHaveAttribute('aria-selected', 'false');
    expect(within(treeRow('src')).getByRole('button', { name: 'Collapse src' })).toHaveFocus();
    await userEvent.keyboard(' ');
    await waitFor(() => expect(within(tree()).queryByText('main.cpp')).toBeNull());
    expect(treeRow('src')).toHaveAttribute('aria-selected', 'false');
    treeRow('src').focus();
    await userEvent.keyboard('{Enter}');
    await waitFor(() => expect(treeRow('src')).toHaveAttribute('aria-selected', 'true'));
  });

  it('lists every entry with a path as the workspace names it and drops those without one', async () => {
    listings[''] = {
      workspacePath: null,
      entries: [
        { ...fileEntry('/srv/other/shadow'), name: 'shadow' },
        { ...fileEntry(''), name: 'named.txt' },
        { ...fileEntry(''), name: '' },
        fileEntry('fine.txt'),
      ],
    };
    ipc.handle('bridge_explorer_get_git_status', () => ({ entries: [] }));
    mount();
    await findTreeRow('fine.txt');
    expect(within(tree()).getAllByRole('treeitem').map((r) => r.textContent)).toEqual(['fine.txt', 'named.txt', 'shadow']);
    expect(screen.queryByText(/Unsafe path/)).toBeNull();
    fireEvent.click(treeRow('shadow'));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['/srv/other/shadow']));
    fireEvent.click(treeRow('named.txt'));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['/srv/other/shadow', 'named.txt']));
  });

  it('selects the path the metadata names', async () => {
    ipc.handle('bridge_explorer_get_metadata', () => ({ path: 'docs/notes.txt', kind: 'file', canReadContent: true }));
    ipc.handle('bridge_explorer_get_content', (a) => `text of ${a.path as string}`);
    mount({ initialFilePath: 'notes.txt' });
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('text of docs/notes.txt'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(ipc.callsOf('bridge_explorer_get_content').map((a) => a.path)).toEqual(['docs/notes.txt']);
  });

  it('renders only the rows in view of a folder of ten thousand entries', async () => {
    ipc.handle('bridge_explorer_get_git_status', () => ({ entries: [] }));
    listings[''] = { workspacePath: null, entries: Array.from({ length: 10_000 }, (_, i) => fileEntry(`f${String(i).padStart(5, '0')}.txt`)) };
    mount();
    await findTreeRow('f00000.txt');
    const rows = within(tree()).getAllByRole('treeitem');
    expect(rows.length).toBeGreaterThan(10);
    expect(rows.length).toBeLessThan(80);
    expect(rows[0]).toHaveTextContent('f00000.txt');
    const tableRows = within(screen.getByRole('table')).getAllByRole('row');
    expect(tableRows.length).toBeLessThan(80);
    expect(screen.getByRole('table')).toHaveAttribute('aria-rowcount', '10001');
  });

  it('shows a listing failure with Retry and loads again', async () => {
    listings[''] = undefined;
    mount();
    // The back end's message is shown as it stands, raw answer included.
    expect(await within(await screen.findByRole('tree')).findByText('list files [404] {"error":"not found"}')).toBeInTheDocument();
    listings[''] = { workspacePath: null, entries: [fileEntry('back.txt')] };
    fireEvent.click(within(tree()).getByRole('button', { name: 'Retry' }));
    expect(await findTreeRow('back.txt')).toBeInTheDocument();
  });

  it('previews an image through its bytes', async () => {
    mount();
    fireEvent.click(await findTreeRow('logo.png'));
    expect(await screen.findByRole('img', { name: 'logo.png' })).toHaveAttribute('src', 'blob:preview');
    expect(ipc.callsOf('bridge_explorer_download_file')).toEqual([expect.objectContaining({ path: 'logo.png', binary: true, maxBytes: 16_777_216 })]);
  });

  it('previews a workbook and a document through their bounded bytes, and refuses one above 16 MB', async () => {
    const documents: Record<string, Uint8Array> = {
      'budget.xlsm': await makeXlsx({ Costs: { A1: 'Rent', B1: 900 } }),
      'notes.docx': await makeDocx({ paragraphs: ['Kick-off notes'] }),
    };
    listings[''] = { workspacePath: null, entries: [fileEntry('budget.xlsm', 10), fileEntry('notes.docx', 10), fileEntry('huge.docx', 10)] };
    ipc.handle('bridge_explorer_get_metadata', (a) => {
      const path = a.path as string;
      return { ...fileEntry(path, path === 'huge.docx' ? 16_777_217 : (documents[path]?.length ?? 0)), canReadContent: false };
    });
    ipc.handle('bridge_explorer_download_file', (a) => bytesAnswer(documents[a.path as string]));
    mount();
    fireEvent.click(await findTreeRow('budget.xlsm'));
    expect(await screen.findByRole('cell', { name: 'Rent' })).toBeInTheDocument();
    expect(ipc.callsOf('bridge_explorer_download_file')).toEqual([expect.objectContaining({ path: 'budget.xlsm', binary: true, maxBytes: 16_777_216 })]);

    fireEvent.click(treeRow('notes.docx'));
    expect(await screen.findByText('Kick-off notes')).toBeInTheDocument();

    fireEvent.click(treeRow('huge.docx'));
    expect(await screen.findByText('PDF preview supports files up to 16 MB. Download or open this file with a system app.')).toBeInTheDocument();
    expect(ipc.callsOf('bridge_explorer_download_file').map((c) => c.path)).toEqual(['budget.xlsm', 'notes.docx']);
  });

  it('shows "Document preview failed." for a document that cannot be read', async () => {
    listings[''] = { workspacePath: null, entries: [fileEntry('broken.xlsx', 10)] };
    ipc.handle('bridge_explorer_download_file', () => bytesAnswer(new TextEncoder().encode('not a workbook')));
    mount();
    fireEvent.click(await findTreeRow('broken.xlsx'));
    expect(await screen.findByText('Document preview failed.')).toBeInTheDocument();
  });

  it('saves an edit with the expected revision, and keeps the draft with the conflict text on 409', async () => {
    let answer: unknown = { code: 'Matrix', message: 'write [409] {"code":"CONFLICT"}', status: 409 };
    ipc.handle('bridge_explorer_write_content', () => {
      if (answer && typeof answer === 'object' && 'code' in answer) throw answer;
      return answer;
    });
    mount({ conversationId: 'c7', source: 'EXECUTION', executionEnvironmentId: 'env-2' });
    fireEvent.click(await findTreeRow('README.md'));
    fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
    const editor = await fileEditor();
    // Nothing changed: nothing to save.
    expect(screen.getByRole('button', { name: 'Save' })).toBeDisabled();
    replaceText(editor, '# Demo\nchanged');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('This file changed since it was opened. Reload it before editing again.');
    expect(ipc.callsOf('bridge_explorer_write_content')).toEqual([
      {
        provider: 'wexel', workspaceId: 'w1', roomId: '!room:s', conversationId: 'c7', sourceType: 'hosted', source: 'EXECUTION', executionEnvironmentId: 'env-2',
        path: 'README.md', content: '# Demo\nchanged', expectedRevision: `r-${files['README.md'].length}`,
      },
    ]);
    expect(textOf(await fileEditor())).toBe('# Demo\nchanged');

    answer = { revision: 'r-new', size: 14, modifiedAt: null };
    files['README.md'] = '# Demo\nchanged';
    fireEvent.keyDown(await fileEditor(), { key: 's', code: 'KeyS', ctrlKey: true });
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'File editor' })).toBeNull());
    expect(await screen.findByText('changed')).toBeInTheDocument();
  });

  it('asks the system before leaving unsaved changes and stays when the user keeps editing', async () => {
    const ask = vi.spyOn(window, 'confirm').mockReturnValue(false);
    try {
      mount();
      fireEvent.click(await findTreeRow('README.md'));
      fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
      replaceText(await fileEditor(), 'draft');
      fireEvent.click(treeRow('logo.png'));
      await waitFor(() => expect(ask).toHaveBeenCalledWith('Discard unsaved changes?'));
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(textOf(await fileEditor())).toBe('draft');
      expect(screen.queryByRole('img', { name: 'logo.png' })).toBeNull();
      ask.mockReturnValue(true);
      fireEvent.click(treeRow('logo.png'));
      expect(await screen.findByRole('img', { name: 'logo.png' })).toBeInTheDocument();
      expect(ask).toHaveBeenCalledTimes(2);
    } finally {
      ask.mockRestore();
    }
  });

  it('names the editor\'s loading and failure as the explorer says them', () => {
    expect([i18n.t('room:bridgeExplorer.editorLoading'), i18n.t('room:bridgeExplorer.editorLoadFailed')]).toEqual(['Loading editor', 'Failed to load editor']);
  });

  it('downloads into the downloads folder without a notice, and says why a download failed', async () => {
    ipc.handle('bridge_explorer_save_file', () => '/home/u/Downloads/README.md');
    mount();
    fireEvent.click(await findTreeRow('README.md'));
    fireEvent.click(await screen.findByRole('button', { name: 'Download' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Download' })).toBeEnabled());
    expect(ipc.callsOf('bridge_explorer_save_file')).toEqual([expect.objectContaining({ path: 'README.md', reveal: false })]);
    expect(screen.queryByText(/Downloads\/README\.md/)).toBeNull();
    ipc.handle('bridge_explorer_save_file', () => {
      throw { code: 'Matrix', message: 'save [503] {"code":"CLIENT_AGENT_OFFLINE"}', status: 503 };
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Download' }));
    expect(await screen.findByText('The Messenger Agent is offline. Connect it, then try again.')).toHaveAttribute('role', 'alert');
  });

  it('keeps Download disabled while its download runs, whatever other action starts and ends meanwhile', async () => {
    let finish: (v: unknown) => void = () => {};
    ipc.handle('bridge_explorer_save_file', () => new Promise((resolve) => (finish = resolve)));
    ipc.handle('plugin:opener|open_url', () => null);
    ipc.handle('bridge_explorer_get_settings', () => ({ accountId: 'a1', downloadAllowed: true }));
    mount({ sourceType: 'wexel' });
    fireEvent.click(await findTreeRow('README.md'));
    fireEvent.click(await screen.findByRole('button', { name: 'Download' }));
    const downloading = await screen.findByRole('button', { name: 'Downloading' });
    expect(downloading).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Open in Wexel' }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Open in Wexel' })).toBeEnabled());
    expect(screen.getByRole('button', { name: 'Downloading' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Downloading' }));
    expect(ipc.callsOf('bridge_explorer_save_file')).toHaveLength(1);
    finish('/home/u/Downloads/README.md');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Download' })).toBeEnabled());
  });

  it('opens a PDF with its local application through a temporary copy, and says so when it cannot', async () => {
    listings[''] = { workspacePath: '/srv/demo', entries: [{ ...fileEntry('report.pdf', 4), mimetype: 'application/pdf' }] };
    ipc.handle('bridge_explorer_get_settings', () => ({ accountId: 'a1', downloadAllowed: true }));
    ipc.handle('bridge_explorer_get_metadata', (a) => ({ ...fileEntry(a.path as string, 4), mimetype: 'application/pdf', canReadContent: false, canWriteContent: false }));
    ipc.handle('bridge_explorer_preview_file', () => bytesAnswer([37, 80, 68, 70]));
    ipc.handle('detect_local_file_app', (a) => (a.extension === 'pdf' ? 'Document Viewer' : null));
    ipc.handle('bridge_explorer_save_file', () => '/cache/tmp/report.pdf');
    ipc.handle('open_local_file', () => null);
    mount({ sourceType: 'wexel' });
    fireEvent.click(await findTreeRow('report.pdf'));
    fireEvent.click(await screen.findByRole('button', { name: 'Open with "Document Viewer"' }));
    await waitFor(() => expect(ipc.callsOf('open_local_file')).toEqual([{ path: '/cache/tmp/report.pdf' }]));
    expect(ipc.callsOf('detect_local_file_app')).toContainEqual({ extension: 'pdf' });
    expect(ipc.callsOf('bridge_explorer_save_file')).toEqual([expect.objectContaining({ path: 'report.pdf', reveal: false, temporary: true })]);
    ipc.handle('open_local_file', () => Promise.reject('no handler'));
    fireEvent.click(screen.getByRole('button', { name: 'Open with "Document Viewer"' }));
    expect(await screen.findByText('Failed to open with the local app.')).toBeInTheDocument();
  });

  it('opens an HTML file as an online preview with its title and warning, and the workspace on its platform, each failure on its own line', async () => {
    listings[''] = { workspacePath: '/srv/demo', entries: [fileEntry('site/index.html')] };
    files['site/index.html'] = '<h1>hi</h1>';
    ipc.handle('bridge_explorer_get_settings', () => ({ accountId: 'a1', downloadAllowed: true }));
    ipc.handle('bridge_explorer_open_html_preview', () => null);
    ipc.handle('plugin:opener|open_url', () => Promise.reject('no browser'));
    mount({ sourceType: 'wexel' });
    fireEvent.click(await findTreeRow('index.html'));
    fireEvent.click(await screen.findByRole('button', { name: 'Open online HTML preview' }));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_open_html_preview')).toHaveLength(1));
    expect(ipc.callsOf('bridge_explorer_open_html_preview')[0]?.request).toMatchObject({
      workspaceId: 'w1',
      bridgeProvider: 'wexel',
      path: 'site/index.html',
      title: 'HTML Preview - index.html',
      notice: 'This page comes from the workspace and is not provided by Tovra. It may contain malicious content. Do not enter passwords or other sensitive information.',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Open in Wexel' }));
    expect(await screen.findByText('Failed to open the workspace in the system browser.')).toBeInTheDocument();
    ipc.handle('bridge_explorer_open_html_preview', () => Promise.reject({ code: 'Other', arg: '', message: '' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open online HTML preview' }));
    expect(await screen.findByText('Failed to open HTML preview')).toBeInTheDocument();
    expect(screen.getByText('Failed to open the workspace in the system browser.')).toBeInTheDocument();
  });

  it('uploads chosen files into the selected folder with progress, then reloads the folder', async () => {
    let finish: (v: unknown) => void = () => {};
    ipc.handle('plugin:dialog|open', () => ['/home/u/a.txt']);
    ipc.handle('bridge_explorer_describe_local_files', () => [{ selectionId: 's1', path: '/home/u/a.txt', name: 'a.txt', size: 2048 }]);
    ipc.handle('bridge_explorer_upload_file', () => new Promise((resolve) => (finish = resolve)));
    ipc.handle('bridge_explorer_release_local_files', () => null);
    mount();
    fireEvent.click(within(await screen.findByRole('table')).getByRole('button', { name: 'src' }));
    // The table lists the folder it opened.
    await within(screen.getByRole('table')).findByRole('button', { name: 'main.cpp' });
    fireEvent.click(screen.getByRole('button', { name: 'Upload files' }));
    const dialog = await screen.findByRole('dialog', { name: 'Upload to src' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files' }));
    expect(await within(dialog).findByText('a.txt')).toBeInTheDocument();
    expect(within(dialog).getByText('Waiting')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start upload' }));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(1));
    const request = ipc.callsOf('bridge_explorer_upload_file')[0].request as Record<string, unknown>;
    expect(request).toMatchObject({ provider: 'wexel', workspaceId: 'w1', directoryPath: 'src', selectionId: 's1', roomId: '!room:s' });
    act(() => ipc.fire('bridge-explorer-upload-progress', { uploadId: request.uploadId, uploaded: 1024, total: 2048 }, 'bridge-explorer-w1'));
    expect(within(dialog).getByText('Uploading 50%')).toBeInTheDocument();
    // The row is the icon, name, status and size; files may still be chosen while it runs.
    expect(dialog.querySelector('progress')).toBeNull();
    expect(within(dialog).getByRole('button', { name: 'Choose files' })).toBeEnabled();
    const listsBefore = ipc.callsOf('bridge_explorer_list_files').length;
    await act(async () => finish({}));
    // Everything went up: the dialog closes and the folder is listed anew.
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_list_files').length).toBeGreaterThan(listsBefore));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_release_local_files')).toEqual([{ selectionIds: ['s1'] }]));
  });

  it('keeps the upload dialog open for files chosen while the upload ran', async () => {
    let finish: (v: unknown) => void = () => {};
    let picks = [['/home/u/a.txt'], ['/home/u/b.txt']];
    ipc.handle('plugin:dialog|open', () => picks.shift());
    ipc.handle('bridge_explorer_describe_local_files', (a) => {
      const path = (a.paths as string[])[0];
      return [{ selectionId: `s-${path}`, path, name: path.split('/').pop(), size: 10 }];
    });
    ipc.handle('bridge_explorer_upload_file', () => new Promise((resolve) => (finish = resolve)));
    ipc.handle('bridge_explorer_release_local_files', () => null);
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Upload files' }));
    const dialog = await screen.findByRole('dialog', { name: 'Upload to Demo' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files' }));
    await within(dialog).findByText('a.txt');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start upload' }));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(1));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files' }));
    await within(dialog).findByText('b.txt');
    await act(async () => finish({}));
    await waitFor(() => expect(within(dialog).getByText('Completed')).toBeInTheDocument());
    expect(screen.getByRole('dialog', { name: 'Upload to Demo' })).toBeInTheDocument();
    expect(within(dialog).getByText('Waiting')).toBeInTheDocument();
    picks = [];
  });

  it('closes the upload dialog after an upload the back end ended as cancelled when no cancel was asked for', async () => {
    ipc.handle('plugin:dialog|open', () => ['/home/u/a.txt']);
    ipc.handle('bridge_explorer_describe_local_files', () => [{ selectionId: 's1', path: '/home/u/a.txt', name: 'a.txt', size: 2048 }]);
    ipc.handle('bridge_explorer_upload_file', () => {
      throw { code: 'WorkspaceUploadCancelled', message: 'workspace upload cancelled' };
    });
    ipc.handle('bridge_explorer_release_local_files', () => null);
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Upload files' }));
    const dialog = await screen.findByRole('dialog', { name: 'Upload to Demo' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose files' }));
    expect(await within(dialog).findByText('a.txt')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start upload' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(1);
  });

  it('applies a new payload only after the unsaved-changes check, and opens its initial file', async () => {
    const w = window as unknown as Record<string, unknown>;
    w[kExplorerGlobals.initial] = kPayload;
    render(
      <I18nextProvider i18n={i18n}>
        <BridgeExplorerWindow />
      </I18nextProvider>,
    );
    fireEvent.click(await findTreeRow('README.md'));
    fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
    replaceText(await fileEditor(), 'draft');
    const receive = w[kExplorerGlobals.receive] as (p: unknown) => void;
    const ask = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await act(async () => receive({ ...kPayload, workspaceName: 'Other', initialFilePath: 'src/main.cpp' }));
    expect(ask).toHaveBeenCalledWith('Discard unsaved changes?');
    expect(textOf(await fileEditor())).toBe('draft');
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Demo');
    ask.mockReturnValue(true);
    await act(async () => receive({ ...kPayload, workspaceName: 'Other', initialFilePath: 'src/main.cpp' }));
    ask.mockRestore();
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('int main() {}'));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Other');
    // An invalid payload changes nothing.
    act(() => receive({ workspaceId: 'w2' }));
    expect(screen.getByRole('heading', { level: 1 })).toHaveTextContent('Other');
    expect(screen.getByRole('document')).toHaveTextContent('int main() {}');
    delete w[kExplorerGlobals.initial];
  });

  it('opens a platform workspace read-only after its settings, retries a failure and switches environments', async () => {
    let settings: unknown = { code: 'Matrix', message: 'settings [503] {}', status: 503 };
    ipc.handle('bridge_explorer_get_settings', () => {
      if (settings && typeof settings === 'object' && 'code' in settings) throw settings;
      return settings;
    });
    ipc.handle('bridge_explorer_preview_file', () => bytesAnswer([1, 2]));
    mount({ sourceType: 'tovra', conversationId: 'c1' });
    expect(await screen.findByRole('alert')).toHaveTextContent('The workspace service is temporarily unavailable. Please try again shortly.');
    expect(ipc.callsOf('bridge_explorer_list_files')).toEqual([]);
    settings = { accountId: 'a1', downloadAllowed: false, conversationEnvironmentId: 'e1', candidates: [{ id: 'e1', name: 'Box', online: true }, { id: 'e2', name: 'Old', online: false }] };
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    const select = await screen.findByRole('combobox', { name: 'Execution environment' });
    expect(select).toHaveValue('e1');
    expect(within(select).getByRole('option', { name: 'Old (offline)' })).toBeDisabled();
    await findTreeRow('README.md');
    expect(ipc.callsOf('bridge_explorer_list_files')[0]).toMatchObject({ source: 'EXECUTION', executionEnvironmentId: 'e1', conversationId: 'c1' });
    expect(screen.queryByRole('button', { name: 'Upload files' })).toBeNull();
    let answer: (v: unknown) => void = () => {};
    ipc.handle('bridge_explorer_get_settings', () => new Promise((resolve) => (answer = resolve)));
    fireEvent.change(select, { target: { value: 'PRIMARY' } });
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_get_settings').at(-1)).toMatchObject({ source: 'PRIMARY', executionEnvironmentId: null }));
    expect(ipc.callsOf('bridge_explorer_get_settings').at(-1)).not.toHaveProperty('conversationId');
    // The page shows its loading state again until the new settings arrive: the last view is gone.
    expect(await screen.findByRole('status', { name: 'Loading…' })).toBeInTheDocument();
    expect(screen.queryByRole('combobox', { name: 'Execution environment' })).toBeNull();
    expect(screen.queryByRole('tree')).toBeNull();
    answer(settings);
    expect(await screen.findByRole('combobox', { name: 'Execution environment' })).toHaveValue('PRIMARY');
  });

  it('searches a platform workspace after the typing pauses, shows the results as a tree, and drops the box when the server lacks search', async () => {
    ipc.handle('bridge_explorer_get_settings', () => ({ accountId: 'a1', downloadAllowed: true }));
    ipc.handle('bridge_explorer_search_files', (a) =>
      a.keyword === 'main'
        ? { entries: [fileEntry('src/app/main.cpp'), fileEntry('main.md'), { path: '' }] }
        : Promise.reject({ code: 'Matrix', message: 'search [404] {}', status: 404 }),
    );
    mount({ sourceType: 'wexel' });
    await findTreeRow('README.md');
    vi.useFakeTimers();
    try {
      const box = screen.getByRole('searchbox', { name: 'Search files' });
      fireEvent.change(box, { target: { value: 'ma' } });
      act(() => {
        vi.advanceTimersByTime(200);
      });
      fireEvent.change(box, { target: { value: ' main ' } });
      act(() => {
        vi.advanceTimersByTime(299);
      });
      expect(ipc.callsOf('bridge_explorer_search_files')).toEqual([]);
      act(() => {
        vi.advanceTimersByTime(1);
      });
      expect(ipc.callsOf('bridge_explorer_search_files')).toEqual([expect.objectContaining({ keyword: 'main' })]);
      await onVirtualClock(() =>
        expect(within(screen.getByRole('tree', { name: 'Search files' })).getAllByRole('treeitem').map((r) => r.textContent)).toEqual(['src', 'app', 'main.cpp', 'main.md']),
      );
      expect(screen.getByRole('tree', { name: 'Files', hidden: true }).closest('[hidden]')).not.toBeNull();
      // A result folder closes and opens again.
      const results = () => within(screen.getByRole('tree', { name: 'Search files' })).getAllByRole('treeitem').map((r) => r.textContent);
      fireEvent.click(screen.getByRole('button', { name: 'Collapse src' }));
      expect(results()).toEqual(['src', 'main.md']);
      fireEvent.click(screen.getByRole('button', { name: 'Expand src' }));
      expect(results()).toEqual(['src', 'app', 'main.cpp', 'main.md']);
      fireEvent.change(box, { target: { value: 'other' } });
      act(() => {
        vi.advanceTimersByTime(300);
      });
      await onVirtualClock(() => expect(screen.getByRole('status')).toHaveTextContent('File search is not supported by the current server.'));
      expect(screen.queryByRole('searchbox')).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
      expect(screen.queryByText(/File search is not supported/)).toBeNull();
      expect(screen.getByRole('tree', { name: 'Files' }).closest('[hidden]')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['an absolute initial path', '/tmp/report.txt'],
    ['a path the workspace places outside it', 'link/report.txt'],
  ])('opens %s as a file outside the workspace once the workspace says so, when the payload allows it', async (_what, initial) => {
    ipc.handle('bridge_explorer_get_metadata', () => {
      throw { code: 'Matrix', message: 'metadata [400] {"code":"outside_workspace"}', status: 400 };
    });
    ipc.handle('bridge_explorer_get_external_file_metadata', (a) => ({ path: a.path, kind: 'file', canReadContent: true }));
    ipc.handle('bridge_explorer_get_external_file_content', () => 'outside text');
    mount({ initialFilePath: initial, externalFilePathFallback: true });
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('outside text'));
    expect(ipc.callsOf('bridge_explorer_get_metadata')).toEqual([expect.objectContaining({ path: initial })]);
    expect(ipc.callsOf('bridge_explorer_get_external_file_metadata')).toEqual([expect.objectContaining({ path: initial })]);
    expect(screen.queryByRole('tree')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Upload files' })).toBeNull();
    expect(screen.getByText(initial)).toHaveClass('bx-full-path');
  });

  it('follows no link of an external Markdown file', async () => {
    ipc.handle('bridge_explorer_get_metadata', () => {
      throw { code: 'Matrix', message: 'metadata [400] {"code":"outside_workspace"}', status: 400 };
    });
    ipc.handle('bridge_explorer_get_external_file_metadata', (a) => ({ path: a.path, kind: 'file', canReadContent: true }));
    ipc.handle('bridge_explorer_get_external_file_content', () => '# Notes\nsee [main](src/main.cpp)');
    mount({ initialFilePath: '/tmp/notes.md', externalFilePathFallback: true });
    fireEvent.click(await screen.findByRole('link', { name: 'main' }));
    await act(() => Promise.resolve());
    expect(ipc.callsOf('bridge_explorer_get_external_file_metadata').map((a) => a.path)).toEqual(['/tmp/notes.md']);
    expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['/tmp/notes.md']);
    expect(screen.getByRole('heading', { name: 'Notes' })).toBeInTheDocument();
  });

  it('asks the workspace for an absolute initial path, shows it in full and does not reveal it', async () => {
    files['/srv/demo/notes.txt'] = 'absolute text';
    mount({ initialFilePath: '/srv/demo/notes.txt' });
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('absolute text'));
    expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['/srv/demo/notes.txt']);
    expect(screen.getByText('/srv/demo/notes.txt')).toHaveClass('bx-full-path');
    expect(within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name: 'notes.txt' })).toBeInTheDocument();
    expect(within(tree()).queryByRole('treeitem', { selected: true })).toBeNull();
  });

  it('shows the workspace\'s answer for an absolute path it refuses', async () => {
    ipc.handle('bridge_explorer_get_metadata', () => {
      throw { code: 'Matrix', message: 'metadata [400] {"code":"outside_workspace"}', status: 400 };
    });
    mount({ initialFilePath: '/etc/passwd' });
    expect(await screen.findByRole('alert')).toHaveTextContent('This directory is outside the workspace and cannot be viewed yet.');
    expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['/etc/passwd']);
  });

  it('shows a file of a hundred thousand lines by the lines in view and opens at the initial line', async () => {
    files['src/main.cpp'] = Array.from({ length: 100_000 }, (_, i) => `line ${i + 1}`).join('\n');
    mount({ initialFilePath: 'src/main.cpp', initialLine: 3 });
    await waitFor(() => expect(screen.getByRole('document').querySelector('[data-highlighted]')).toHaveTextContent('3line 3'));
    const lines = screen.getByRole('document').querySelectorAll('[data-code-row]');
    expect(lines.length).toBeLessThan(150);
    // The initial file's folder is open in the tree, the file selected.
    await waitFor(() => expect(treeRow('main.cpp')).toHaveAttribute('aria-selected', 'true'));
  });

  it('offers no upload or edit in a read-only workspace', async () => {
    ipc.handle('bridge_explorer_preview_file', () => ({ bytes: [1], contentType: 'image/png' }));
    mount({ readOnly: true });
    fireEvent.click(await findTreeRow('README.md'));
    expect(screen.queryByRole('button', { name: 'Upload files' })).toBeNull();
    await screen.findByRole('heading', { name: 'Guide' });
    expect(screen.queryByRole('button', { name: 'Edit' })).toBeNull();
    expect(ipc.callsOf('bridge_explorer_get_git_status')).toEqual([]);
  });
});

describe('bridge explorer initial file', () => {
  it('selects the initial file only once its metadata names it, and shows Loading until then', async () => {
    let answer: (m: unknown) => void = () => {};
    ipc.handle('bridge_explorer_get_metadata', () => new Promise((done) => (answer = done)));
    mount({ initialFilePath: 'src/main.cpp' });
    expect(await screen.findByRole('status')).toHaveTextContent('Loading');
    expect(ipc.emitted.filter((e) => e.event === 'app:file-reference-selected')).toEqual([]);
    expect(screen.queryByRole('toolbar', { name: 'Open items' })).toBeNull();
    await act(async () => answer({ ...fileEntry('src/main.cpp', 13), canReadContent: true, canWriteContent: true, revision: 'r-13' }));
    await waitFor(() => expect(ipc.emitted.at(-1)).toMatchObject({ event: 'app:file-reference-selected', payload: { path: 'src/main.cpp', kind: 'file' } }));
    expect(within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name: 'main.cpp' })).toHaveAttribute('aria-current', 'page');
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('int main() {}'));
    // The pane takes the metadata already read.
    expect(ipc.callsOf('bridge_explorer_get_metadata')).toHaveLength(1);
  });

  it('keeps nothing selected when the initial file fails, and shows it as a tab with its error', async () => {
    ipc.handle('bridge_explorer_get_metadata', () => {
      throw { code: 'Matrix', message: 'metadata [500] {"error":"broken"}', status: 500 };
    });
    mount({ initialFilePath: 'src/gone.txt' });
    const alert = await screen.findByRole('alert');
    // Only the mapped error: no Retry outside a platform workspace's conversation.
    expect(within(alert).queryByRole('button')).toBeNull();
    expect(ipc.emitted.filter((e) => e.event === 'app:file-reference-selected')).toEqual([]);
    expect(within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name: 'gone.txt' })).toBeInTheDocument();
    // Revealed in the tree: its folder is open.
    expect(await findTreeRow('main.cpp')).toBeInTheDocument();
  });

  it('keeps editing when the tab of the edited file is clicked', async () => {
    mount();
    fireEvent.click(await findTreeRow('README.md'));
    fireEvent.click(await screen.findByRole('button', { name: 'Edit' }));
    replaceText(await fileEditor(), 'draft');
    fireEvent.click(within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name: 'README.md' }));
    await act(async () => {});
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(textOf(await fileEditor())).toBe('draft');
  });

  it('reads the shown tab again when it is clicked after a failure, without asking to discard', async () => {
    let fail = true;
    ipc.handle('bridge_explorer_get_metadata', (a) => {
      if (fail) throw { code: 'Matrix', message: 'metadata [500] {"error":"broken"}', status: 500 };
      return { ...fileEntry(a.path as string, 13), canReadContent: true, canWriteContent: true, revision: 'r-13' };
    });
    mount();
    fireEvent.click(await findTreeRow('README.md'));
    await screen.findByRole('alert');
    fail = false;
    fireEvent.click(within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name: 'README.md' }));
    expect(await screen.findByRole('heading', { name: 'Guide' })).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('bridge explorer navigation', () => {
  const tabButton = (name: string) => within(screen.getByRole('toolbar', { name: 'Open items' })).getByRole('button', { name });

  it('re-targets the open view on a payload of the same identity, and builds it anew for another workspace', async () => {
    const w = window as unknown as Record<string, unknown>;
    window.localStorage.setItem(
      'bridgeExplorer:tabs:v1:wexel:hosted::w1',
      JSON.stringify({ tabs: [{ path: 'src/main.cpp', kind: 'file', pinned: true }], activePath: 'src/main.cpp' }),
    );
    w[kExplorerGlobals.initial] = kPayload;
    render(
      <I18nextProvider i18n={i18n}>
        <BridgeExplorerWindow />
      </I18nextProvider>,
    );
    // The first run restores the stored active tab.
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('int main() {}'));
    const view = tree();
    const listed = ipc.callsOf('bridge_explorer_list_files').length;
    const receive = w[kExplorerGlobals.receive] as (p: unknown) => void;
    listings[''] = { ...listings['']!, workspacePath: null };
    await act(async () => receive({ ...kPayload, initialFilePath: 'README.md', workspacePath: '/srv/elsewhere' }));
    expect(await screen.findByRole('heading', { name: 'Guide' })).toBeInTheDocument();
    expect(tree()).toBe(view);
    expect(screen.getByRole('navigation', { name: '/srv/elsewhere' })).toBeInTheDocument();
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_list_files').length).toBeGreaterThan(listed));
    // A later run without an initial path selects nothing: the stored tab counted once.
    await act(async () => receive({ ...kPayload }));
    expect(await screen.findByRole('table')).toBeInTheDocument();
    expect(screen.queryByRole('document')).toBeNull();
    expect(tree()).toBe(view);
    await act(async () => receive({ ...kPayload, workspaceId: 'w2' }));
    await waitFor(() => expect(tree()).not.toBe(view));
    delete w[kExplorerGlobals.initial];
  });

  it('clears the initial line once the user navigates, also back to the initial file', async () => {
    mount({ initialFilePath: 'src/main.cpp', initialLine: 1 });
    await waitFor(() => expect(screen.getByRole('document').querySelector('[data-highlighted]')).not.toBeNull());
    fireEvent.click(await findTreeRow('README.md'));
    expect(await screen.findByRole('heading', { name: 'Guide' })).toBeInTheDocument();
    fireEvent.click(await findTreeRow('main.cpp'));
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('int main() {}'));
    expect(screen.getByRole('document').querySelector('[data-highlighted]')).toBeNull();
  });

  it('reveals the file of a tab made active', async () => {
    mount({ initialFilePath: 'src/main.cpp' });
    await waitFor(() => expect(screen.getByRole('document')).toHaveTextContent('int main() {}'));
    fireEvent.doubleClick(tabButton('main.cpp'));
    fireEvent.click(screen.getByRole('button', { name: 'Collapse src' }));
    await waitFor(() => expect(within(tree()).queryByText('main.cpp')).toBeNull());
    fireEvent.click(treeRow('README.md'));
    expect(await screen.findByRole('heading', { name: 'Guide' })).toBeInTheDocument();
    fireEvent.click(tabButton('main.cpp'));
    expect(await findTreeRow('main.cpp')).toHaveAttribute('aria-selected', 'true');
  });

  it('shows only the PDF size text for any file too large to read, and the workspace name in the header', async () => {
    ipc.handle('bridge_explorer_get_content', () => {
      throw { code: 'Storage', arg: 'PREVIEW_TOO_LARGE', message: 'PREVIEW_TOO_LARGE' };
    });
    mount({ initialFilePath: 'src/main.cpp' });
    expect(await screen.findByText('PDF preview supports files up to 16 MB. Download or open this file with a system app.')).toBeInTheDocument();
    expect(screen.queryByText('Path')).toBeNull();
    expect(screen.getByRole('heading', { level: 1, name: 'Demo' }).closest('header')).not.toBeNull();
  });

  it('opens an absolute link of a file of an absolute path by the kind its metadata gives', async () => {
    files['/srv/demo/docs/a.md'] = 'see [the sources](/srv/demo/src/)';
    ipc.handle('bridge_explorer_get_metadata', (a) => {
      const path = a.path as string;
      if (path === '/srv/demo/src') return { ...dirEntry(path), canReadContent: null, canWriteContent: null };
      return { ...fileEntry(path, (files[path] ?? '').length), canReadContent: true, canWriteContent: false };
    });
    listings['/srv/demo/src'] = { workspacePath: null, entries: [fileEntry('/srv/demo/src/main.cpp')] };
    mount({ initialFilePath: '/srv/demo/docs/a.md' });
    fireEvent.click(await screen.findByRole('link', { name: 'the sources' }));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_get_metadata').map((a) => a.path)).toEqual(['/srv/demo/docs/a.md', '/srv/demo/src']));
    expect(await screen.findByText('/srv/demo/src')).toHaveClass('bx-full-path');
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_list_files').map((a) => a.path)).toContain('/srv/demo/src'));
  });

  it('offers a retry and the way home when a conversation\'s initial file of a platform workspace fails', async () => {
    ipc.handle('bridge_explorer_get_settings', () => ({ accountId: 'a1', downloadAllowed: true, conversationEnvironmentId: 'e1' }));
    ipc.handle('bridge_explorer_preview_file', () => bytesAnswer([1]));
    ipc.handle('bridge_explorer_get_metadata', () => {
      throw { code: 'Matrix', message: 'metadata [500] {"error":"broken"}', status: 500 };
    });
    mount({ sourceType: 'wexel', conversationId: 'c1', initialFilePath: 'gone.txt' });
    const alert = await screen.findByRole('alert');
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_get_metadata')).toHaveLength(2));
    fireEvent.click(within(await screen.findByRole('alert')).getByRole('button', { name: 'Back to workspace home' }));
    await waitFor(() => expect(ipc.callsOf('bridge_explorer_get_settings')).toHaveLength(2));
    expect(ipc.callsOf('bridge_explorer_get_settings').at(-1)).not.toHaveProperty('conversationId');
    expect(await screen.findByRole('table')).toBeInTheDocument();
  });
});
