import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { CodeViewPage } from './code-view-page';
import { codeViewPayload } from './diff-model';
import { explorerRequest } from '../../testing/explorer-request';

const kGlobals = payloadGlobals('CodeView');
type Globals = Record<string, unknown>;

const kTsPatch = '@@ -1,2 +1,2 @@\n const a = 1;\n-const b = 2;\n+const b = 3;\n\\ No newline at end of file';
const raw = (extra: Globals = {}) => ({
  title: 'Code changes',
  diff: {
    files: [
      { path: 'src/a/b/x.ts', status: 'modified', added: 1, deleted: 1, patch: kTsPatch },
      { path: 'src/a/b/y.ts', status: 'new', added: 2, deleted: 1, patch: '@@ free @@\n+one\n+two' },
      { path: 'Unknown file', status: 'deleted', added: 0, deleted: 0, patch: '' },
    ],
    totalFiles: 3,
    added: 3,
    deleted: 2,
  },
  ...extra,
});
const kWorkspace = { id: 'ws-1', name: 'Docs', bridgeProvider: 'tovra-bridge' };

let ipc: IpcDouble;
beforeEach(() => {
  ipc = installIpcDouble({ windowLabel: 'code-view', handlers: { open_bridge_explorer_window: () => null } });
});
afterEach(() => {
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
});

const show = (payload: unknown) =>
  render(
    <I18nextProvider i18n={i18n}>
      <CodeViewPage payload={codeViewPayload(payload)} />
    </I18nextProvider>,
  );
const card = (path: string) => document.querySelector<HTMLElement>(`section[data-path="${path}"]`)!;

describe('the code view', () => {
  it('shows the header, the tree and each file with its rows', async () => {
    show(raw());
    expect(screen.getByRole('heading', { name: 'Edited 3 files' })).toBeInTheDocument();
    const tree = screen.getByRole('navigation');
    expect(within(tree).getByText('src/a/b')).toBeInTheDocument();
    expect(within(tree).getAllByRole('button').map((b) => b.textContent)).toEqual(['x.ts', 'y.ts', 'Unknown file']);

    const ts = card('src/a/b/x.ts');
    expect([...ts.querySelectorAll('[data-row-type]')].map((r) => [r.getAttribute('data-row-type'), r.textContent])).toEqual([
      ['context', '11const a = 1;'],
      ['delete', '2const b = 2;'],
      ['add', '2const b = 3;'],
    ]);
    // Colours arrive from the highlighter after the plain rows.
    await waitFor(() => expect(ts.querySelector('.hljs-keyword')).not.toBeNull());
    // An unnumbered patch has no line-number columns.
    expect(card('src/a/b/y.ts').querySelector('.code-view__line-number')).toBeNull();
    // A file without code lines has its header and says it has none.
    expect(card('Unknown file').querySelector('.code-view__hunk')).toBeNull();
    expect(card('Unknown file').textContent).toContain('No code lines');
    expect(ts.textContent).not.toContain('No code lines');
  });

  it('shows the counts as bare numbers and the tree without a label of its own', () => {
    show(raw());
    const header = document.querySelector<HTMLElement>('.code-view__header')!;
    expect([...header.querySelectorAll('.code-view__counts > span')].map((s) => [s.textContent, s.getAttribute('title')])).toEqual([
      ['+3', null],
      ['-2', null],
    ]);
    expect([...card('src/a/b/x.ts').querySelectorAll('.code-view__counts > span')].map((s) => s.getAttribute('title'))).toEqual([null, null]);
    expect(screen.getByRole('navigation')).not.toHaveAttribute('aria-label');
  });

  it('a new file shows the added icon even with deleted lines', () => {
    show(raw());
    expect(card('src/a/b/y.ts').querySelector('.code-view__kind--added')).not.toBeNull();
    expect(card('Unknown file').querySelector('.code-view__kind--deleted')).not.toBeNull();
  });

  it('collapses one card, then all, then expands all', () => {
    show(raw());
    fireEvent.click(screen.getByRole('button', { name: 'Collapse src/a/b/x.ts' }));
    expect(card('src/a/b/x.ts').querySelector('[data-row-type]')).toBeNull();
    expect(screen.getByRole('button', { name: 'Collapse all' })).toBeEnabled();
    fireEvent.click(screen.getByRole('button', { name: 'Collapse all' }));
    expect(document.querySelectorAll('[data-row-type]')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Expand all' }));
    expect(screen.getByRole('button', { name: 'Collapse src/a/b/x.ts' })).toBeInTheDocument();
    expect(document.querySelectorAll('[data-row-type]')).toHaveLength(5);
  });

  it('a file in the tree expands its card and scrolls it to the top', () => {
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element, options?: boolean | ScrollIntoViewOptions) {
      scrolled.push(`${this.getAttribute('data-path')} ${JSON.stringify(options)}`);
    };
    show(raw());
    fireEvent.click(screen.getByRole('button', { name: 'Collapse src/a/b/y.ts' }));
    fireEvent.click(within(screen.getByRole('navigation')).getByRole('button', { name: 'y.ts' }));
    expect(screen.getByRole('button', { name: 'Collapse src/a/b/y.ts' })).toBeInTheDocument();
    expect(scrolled).toEqual(['src/a/b/y.ts {"behavior":"smooth","block":"start"}']);
  });

  it('"View full file" opens the explorer at the file, without toggling the card, and never for an unknown path', async () => {
    show(raw({ bridgeWorkspace: kWorkspace }));
    const buttons = screen.getAllByRole('button', { name: 'View full file' });
    expect(buttons).toHaveLength(2);
    expect(within(card('Unknown file')).queryByRole('button', { name: 'View full file' })).toBeNull();
    fireEvent.click(within(card('src/a/b/x.ts')).getByRole('button', { name: 'View full file' }));
    await waitFor(() => expect(ipc.callsOf('open_bridge_explorer_window')).toHaveLength(1));
    expect(ipc.callsOf('open_bridge_explorer_window')[0]).toEqual({
      request: explorerRequest({
        workspaceId: 'ws-1', workspaceName: 'Docs', bridgeProvider: 'tovra-bridge',
        initialFilePath: 'src/a/b/x.ts', initialPathKind: 'file',
      }),
    });
    expect(screen.getByRole('button', { name: 'Collapse src/a/b/x.ts' })).toBeInTheDocument();
  });

  it('a workspace without a provider gives no "View full file"', () => {
    show(raw({ bridgeWorkspace: { ...kWorkspace, bridgeProvider: '' } }));
    expect(screen.queryByRole('button', { name: 'View full file' })).toBeNull();
  });

  it('without payload or files it says so and cannot collapse', () => {
    show(null);
    expect(screen.getByRole('heading', { name: 'Code changes' })).toBeInTheDocument();
    expect(screen.getByText('No diff selected.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Collapse all' })).toBeDisabled();
  });

  it('hostile content stays text: markup in code and paths, control bytes, a very long line', () => {
    const long = `+${'<b>'.repeat(30_000)}`;
    show({
      diff: {
        files: [
          { path: '<img src=x onerror=alert(1)>.ts', status: 'modified', added: 3, deleted: 0,
            patch: `@@ -1 +1,3 @@\n+<script>alert(1)</script>\n+\u0000\u0001\u001b[31m\ufffd\n${long}` },
        ],
      },
    });
    expect(document.querySelector('img, script, b')).toBeNull();
    const rows = card('<img src=x onerror=alert(1)>.ts').querySelectorAll('[data-row-type]');
    expect(rows[0].textContent).toContain('<script>alert(1)</script>');
    expect(rows[1].textContent).toContain('\u0000\u0001');
    expect(rows[2].textContent).toHaveLength(90_000 + 1);
  });

  it('a huge file shows all its rows at once', () => {
    const patch = `@@ -1 +1,4500 @@\n${Array.from({ length: 4500 }, (_, i) => `+row ${i + 1}`).join('\n')}`;
    show({ diff: { files: [{ path: 'huge.txt', added: 4500, deleted: 0, patch }] } });
    const rows = card('huge.txt').querySelectorAll('[data-row-type]');
    expect(rows).toHaveLength(4500);
    expect(rows[4499].textContent).toBe('4500row 4500');
    expect(screen.queryByRole('button', { name: /more lines/ })).toBeNull();
  });

  it('collapses a path: every card of that path folds with it', () => {
    const file = { path: 'dup.ts', added: 1, deleted: 0, patch: '@@ -0,0 +1 @@\n+x' };
    show({ diff: { files: [file, { ...file, patch: '@@ -0,0 +1 @@\n+y' }, { ...file, path: 'other.ts' }] } });
    fireEvent.click(screen.getAllByRole('button', { name: 'Collapse dup.ts' })[0]);
    expect(screen.getAllByRole('button', { name: 'Expand dup.ts' })).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Collapse other.ts' })).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole('button', { name: 'Expand dup.ts' })[1]);
    expect(screen.getAllByRole('button', { name: 'Collapse dup.ts' })).toHaveLength(2);
  });

  it('a new payload replaces the whole view and starts expanded', () => {
    (window as unknown as Globals)[kGlobals.initial] = raw();
    render(
      <I18nextProvider i18n={i18n}>
        <AuxiliaryPage page="code-view" globals={kGlobals} normalize={codeViewPayload}>
          {(payload) => <CodeViewPage payload={payload} />}
        </AuxiliaryPage>
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Collapse all' }));
    act(() => {
      (window as unknown as { __MessengerCodeView_receive__: (p: unknown) => void }).__MessengerCodeView_receive__({
        diff: { files: [{ path: 'only.py', added: 1, deleted: 0, patch: '@@ -0,0 +1 @@\n+print(1)' }], totalFiles: 1, added: 1, deleted: 0 },
      });
    });
    expect(screen.getByRole('heading', { name: 'Edited 1 files' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Collapse only.py' })).toBeInTheDocument();
    expect(card('src/a/b/x.ts')).toBeNull();
  });
});
