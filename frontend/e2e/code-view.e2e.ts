// The code view window and the code editor in Chromium: the diff of a change set with its tree
// and colours (and the window's screenshot), then typing into the editor and saving with
// Ctrl+S, a conflicting save, and a 5 MB file with a very long line that stays responsive.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installBrowserDouble } from './browser-ipc-double';
import { callsOf, darkScreenshot, kStartAnswers, setAnswer, sharedHarness, startDemo, type DemoServer } from './harness';

const kShots = resolve(import.meta.dirname, '../../docs/screenshots');

const kSession = { hasSession: true, userId: '@ana:matrix.tovra.chat', homeserver: 'https://matrix.tovra.chat' };
const kPayload = {
  title: 'Code changes',
  diff: {
    files: [
      {
        path: 'src/session/store.ts', status: 'modified', added: 4, deleted: 2,
        patch: [
          'diff --git a/src/session/store.ts b/src/session/store.ts',
          '--- a/src/session/store.ts',
          '+++ b/src/session/store.ts',
          '@@ -12,7 +12,9 @@ export class SessionStore {',
          '   private readonly sessions = new Map<string, Session>();',
          ' ',
          '-  get(id: string): Session | undefined {',
          '-    return this.sessions.get(id);',
          '+  /** The session of `id`, refreshed when it is older than `maxAge` ms. */',
          '+  async get(id: string, maxAge = 60_000): Promise<Session | undefined> {',
          '+    const session = this.sessions.get(id);',
          '+    return session && Date.now() - session.at > maxAge ? this.refresh(id) : session;',
          '   }',
          ' ',
          '   clear(): void {',
        ].join('\n'),
      },
      {
        path: 'src/session/refresh.py', status: 'added', added: 3, deleted: 0,
        patch: '@@ -0,0 +1,3 @@\n+def refresh(session_id: str) -> dict:\n+    """Reads the session again."""\n+    return {"id": session_id, "fresh": True}',
      },
      { path: 'docs/sessions.md', status: 'deleted', added: 0, deleted: 2, patch: '@@ -1,2 +0,0 @@\n-# Sessions\n-Sessions never expire.' },
    ],
    totalFiles: 3,
    added: 7,
    deleted: 4,
  },
  bridgeWorkspace: { id: 'ws-1', name: 'Tovra', bridgeProvider: 'tovra-bridge' },
};

describe('the code view window in the browser', () => {
  const harness = sharedHarness();

  it('shows the change set with its tree and colours, collapses a file and opens the full file', async () => {
    const page = await harness.open(
      '/pages/code-view.html',
      {
        ...kStartAnswers,
        matrix_get_login_state: { value: kSession },
        open_bridge_explorer_window: { value: null },
      },
      { globals: { __MessengerCodeView_initialPayload__: kPayload } },
    );
    // The window's own label, so the frame does not run the main window's start.
    await page.addInitScript(() => void ((window as unknown as { __TOVRA__: { label: string } }).__TOVRA__.label = 'code-view'));
    await page.reload();
    await page.getByRole('heading', { name: 'Edited 3 files' }).waitFor();
    const tree = page.getByRole('navigation');
    await tree.getByText('src/session').waitFor();
    await page.locator('section[data-path="src/session/store.ts"] .hljs-keyword').first().waitFor();
    await page.locator('section[data-path="src/session/refresh.py"] .hljs-string').first().waitFor();
    await page.setViewportSize({ width: 1100, height: 640 });
    mkdirSync(kShots, { recursive: true });
    await page.screenshot({ path: resolve(kShots, 'code-view.png') });
    await darkScreenshot(page, 'code-view');

    // A click anywhere on a card's header toggles it, on its counts too.
    const counts = await page.locator('section[data-path="src/session/store.ts"] .code-view__card-header .code-view__counts').boundingBox();
    await page.mouse.click(counts!.x + counts!.width / 2, counts!.y + counts!.height / 2);
    await page.getByRole('button', { name: 'Expand src/session/store.ts' }).waitFor();
    await page.getByRole('button', { name: 'Expand src/session/store.ts' }).click();
    await page.getByRole('button', { name: 'Collapse src/session/store.ts' }).waitFor();
    await page.getByRole('button', { name: 'Collapse docs/sessions.md' }).click();
    await page.getByRole('button', { name: 'Expand docs/sessions.md' }).waitFor();
    await tree.getByRole('button', { name: 'sessions.md' }).click();
    await page.getByRole('button', { name: 'Collapse docs/sessions.md' }).waitFor();
    await page.locator('section[data-path="src/session/refresh.py"]').getByRole('button', { name: 'View full file' }).click();
    await expect.poll(() => callsOf(page, 'open_bridge_explorer_window')).toEqual([
      { request: { workspaceId: 'ws-1', workspaceName: 'Tovra', bridgeProvider: 'tovra-bridge', initialFilePath: 'src/session/refresh.py', initialPathKind: 'file',
        initialLine: null, externalFilePath: false, externalFilePathFallback: false } },
    ]);
    await harness.finish(page);
  });
});

describe('the code editor in the browser', () => {
  let demo: DemoServer;
  beforeAll(async () => {
    demo = await startDemo(resolve(import.meta.dirname, 'code-editor-demo'), 'code-editor');
  });
  afterAll(async () => {
    await demo?.close();
  });

  async function open(file?: { path: string; content: string; revision: string }): Promise<Page> {
    const page = await (await demo.browser.newContext({ locale: 'en-US' })).newPage();
    page.on('pageerror', (error) => console.error('page error:', error));
    await page.addInitScript(installBrowserDouble, { bridge_explorer_write_content: { value: { revision: 'rev-2', size: 64, modifiedAt: '2026-12-27T10:00:00Z' } } });
    if (file) await page.addInitScript((f) => void ((window as unknown as { __DEMO_FILE__: unknown }).__DEMO_FILE__ = f), file);
    await page.goto(`${demo.baseUrl}/index.html`);
    await page.getByRole('button', { name: 'Edit' }).click();
    await page.getByRole('textbox', { name: 'File editor' }).waitFor();
    return page;
  }
  const finish = (page: Page) => demo.finish(page);

  it('types into the file and saves it with Ctrl+S at the revision it was read at', async () => {
    const page = await open();
    const editor = page.getByRole('textbox', { name: 'File editor' });
    // The editor has the focus when it is ready, the cursor at the start.
    await expect.poll(() => editor.evaluate((e) => e === document.activeElement || e.contains(document.activeElement))).toBe(true);
    await page.keyboard.type('// Entry point.');
    await page.keyboard.press('Enter');
    await page.getByText('Unsaved changes').waitFor();
    // The colours come from the editor's worker, by the highlighter's grammar; after the edit the
    // lines below it are coloured again one after another, so the first keyword is read once the
    // line that holds it has its colours back.
    await expect
      .poll(() => page.locator('.cm-content .cm-line .hljs-keyword').first().innerText({ timeout: 1000 }).catch(() => ''))
      .toBe('export');
    await page.keyboard.press('Control+s');
    await expect.poll(() => callsOf(page, 'bridge_explorer_write_content')).toEqual([
      {
        provider: 'tovra-bridge', workspaceId: 'ws-1', path: 'src/main.ts', expectedRevision: 'rev-1',
        content: '// Entry point.\nexport function main() {\n  return 1;\n}\n',
      },
    ]);
    await page.getByTestId('content').waitFor();
    expect(await page.getByTestId('revision').innerText()).toBe('rev-2');
    await finish(page);
  });

  it('a save refused for a newer revision keeps the text and says the file changed', async () => {
    const page = await open();
    await setAnswer(page, 'bridge_explorer_write_content', {
      reject: { code: 'Matrix', message: 'bridge workspace write content: [409] revision mismatch' },
    });
    await page.keyboard.type('mine ');
    await page.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('alert').filter({ hasText: 'This file changed since it was opened. Reload it before editing again.' }).waitFor();
    expect(await page.getByRole('textbox', { name: 'File editor' }).innerText()).toContain('mine export function');
    expect(await page.getByRole('button', { name: 'Save' }).isDisabled()).toBe(true);
    await finish(page);
  });

  it('a 5 MB file with a very long line opens, scrolls and takes typing', async () => {
    const long = `const data = "${'x'.repeat(200_000)}";`;
    const content = `${long}\n${'let value = compute(1, 2, 3); // padding to grow the file\n'.repeat(90_000)}`;
    expect(content.length).toBeGreaterThan(5_000_000);
    const page = await open({ path: 'src/big.ts', content, revision: 'rev-1' });
    // Rendering stays bounded: the editor draws only what is in view.
    expect(await page.locator('.cm-line').count()).toBeLessThan(500);
    // The long first line stays plain; the lines after it are coloured.
    await page.locator('.cm-line').nth(1).locator('.hljs-keyword').first().waitFor();
    expect(await page.locator('.cm-line').first().locator('[class^="hljs-"]').count()).toBe(0);
    await page.keyboard.press('Control+End');
    await page.keyboard.type('// end');
    await page.keyboard.press('Control+s');
    const saved = () =>
      page.evaluate(() => {
        const writes = window.__E2E__.calls.filter((c) => c.command === 'bridge_explorer_write_content');
        const text = writes[0]?.args.content as string | undefined;
        return { writes: writes.length, length: text?.length ?? 0, ending: text?.endsWith('// padding to grow the file\n// end') ?? false };
      });
    await expect.poll(saved).toEqual({ writes: 1, length: content.length + 6, ending: true });
    // The page's accessibility is checked by the cases above; here only the size matters.
    await page.context().close();
  }, 90_000);
});
