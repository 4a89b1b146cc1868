import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { darkScreenshot, kStartAnswers, nativeControls, sharedHarness } from './harness';

const harness = sharedHarness();

const kCount = 10_000;
const name = (i: number) => `file-${String(i).padStart(5, '0')}.txt`;

// A root folder of ten thousand files and one entry the workspace names by an absolute path.
const listing = {
  path: '',
  workspacePath: '/srv/demo',
  entries: [
    { name: 'zz-notes', path: '/srv/demo/zz-notes', kind: 'file' },
    ...Array.from({ length: kCount }, (_, i) => ({ name: name(i), path: name(i), kind: 'file', size: 12, modifiedAt: 'yesterday' })),
  ],
};
const last = name(kCount - 1);

const answers: Record<string, Answer> = {
  ...kStartAnswers,
  bridge_explorer_list_files: { value: listing },
  bridge_explorer_get_git_status: { value: { entries: [{ name: last, kind: 'file', status: 'modified' }] } },
  bridge_explorer_get_metadata: {
    value: { name: last, path: last, kind: 'file', size: 12, mimetype: 'text/plain', canReadContent: true, canWriteContent: true, revision: 'r1' },
  },
  bridge_explorer_get_content: { value: 'hello\nfrom the end' },
  detect_local_file_app: { value: null },
};

describe('bridge explorer in the browser', () => {
  it('scrolls a folder of ten thousand entries, previews the last file and asks for an entry of an absolute path as named', async () => {
    const page = await harness.open('/pages/bridge-explorer.html', answers, {
      globals: {
        __MessengerBridgeExplorer_initialPayload__: { workspaceId: 'w1', workspaceName: 'Demo', bridgeProvider: 'wexel', sourceType: 'hosted', roomId: '!r:s' },
      },
    });
    const tree = page.getByRole('tree', { name: 'Files' });
    await tree.getByRole('treeitem').first().waitFor();
    // Only the rows in view are in the document, however long the folder.
    expect(await tree.getByRole('treeitem').count()).toBeLessThan(100);
    await tree.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const row = tree.getByRole('treeitem').filter({ hasText: last });
    await row.waitFor();
    await expect.poll(() => row.getByTitle('Modified').textContent()).toBe('M');
    await row.click();
    await page.getByText('from the end').waitFor();
    await darkScreenshot(page, 'bridge-explorer');
    const calls = await page.evaluate(() => window.__E2E__.calls.filter((c) => c.command === 'bridge_explorer_get_content').map((c) => c.args));
    expect(calls).toEqual([{ provider: 'wexel', workspaceId: 'w1', roomId: '!r:s', sourceType: 'hosted', path: last }]);
    // The entry of an absolute path is asked for by that path.
    await tree.getByRole('treeitem').filter({ hasText: 'zz-notes' }).click();
    await expect
      .poll(() => page.evaluate(() => window.__E2E__.calls.filter((c) => c.command === 'bridge_explorer_get_metadata').map((c) => c.args.path)))
      .toEqual([last, '/srv/demo/zz-notes']);
    await harness.finish(page);
  });

  it('draws the execution environment picker of a conversation\'s workspace as the page\'s own field', async () => {
    const page = await harness.open('/pages/bridge-explorer.html', {
      ...answers,
      bridge_explorer_get_settings: {
        value: { accountId: 'a1', downloadAllowed: false, conversationEnvironmentId: 'e1', candidates: [{ id: 'e1', name: 'Box', online: true }, { id: 'e2', name: 'Old', online: false }] },
      },
    }, {
      globals: {
        __MessengerBridgeExplorer_initialPayload__: {
          workspaceId: 'w1', workspaceName: 'Demo', bridgeProvider: 'wexel', sourceType: 'tovra', roomId: '!r:s', conversationId: 'c1',
        },
      },
    });
    const picker = page.getByRole('combobox', { name: 'Execution environment' });
    await picker.waitFor();
    expect(await picker.inputValue()).toBe('e1');
    expect((await nativeControls(page)).flatMap((v) => v.targets)).toEqual([]);
    await harness.finish(page);
  });

  it('opens the upload dialog on the workspace and asks before it drops an edited file\'s changes', async () => {
    const page = await harness.open('/pages/bridge-explorer.html', {
      ...answers,
      bridge_explorer_list_files: {
        value: { path: '', workspacePath: '/srv/demo', entries: ['a.txt', 'b.txt'].map((n) => ({ name: n, path: n, kind: 'file', size: 12, modifiedAt: 'yesterday' })) },
      },
      bridge_explorer_get_git_status: { value: { entries: [] } },
      bridge_explorer_get_metadata: {
        value: { name: 'a.txt', path: 'a.txt', kind: 'file', size: 12, mimetype: 'text/plain', canReadContent: true, canWriteContent: true, revision: 'r1' },
      },
    }, {
      globals: {
        __MessengerBridgeExplorer_initialPayload__: { workspaceId: 'w1', workspaceName: 'Demo', bridgeProvider: 'wexel', sourceType: 'hosted', roomId: '!r:s' },
      },
    });
    const tree = page.getByRole('tree', { name: 'Files' });
    await tree.getByRole('treeitem').filter({ hasText: 'a.txt' }).waitFor();
    await page.getByRole('button', { name: 'Upload files' }).click();
    const upload = page.getByRole('dialog', { name: 'Upload to Demo' });
    await upload.getByRole('button', { name: 'Choose files' }).waitFor();
    await page.keyboard.press('Escape');
    await upload.waitFor({ state: 'detached' });

    await tree.getByRole('treeitem').filter({ hasText: 'a.txt' }).click();
    await page.getByText('from the end').waitFor();
    await page.getByRole('button', { name: 'Edit' }).click();
    await page.locator('.cm-content').click();
    await page.keyboard.type('changed ');
    // The system's own confirmation asks; the user keeps editing.
    const asked = new Promise<string>((resolve) =>
      page.once('dialog', (dialog) => {
        resolve(`${dialog.type()}: ${dialog.message()}`);
        void dialog.dismiss();
      }),
    );
    await tree.getByRole('treeitem').filter({ hasText: 'b.txt' }).click();
    expect(await asked).toBe('confirm: Discard unsaved changes?');
    // Still editing, the changes kept.
    await expect.poll(() => page.locator('.cm-content').textContent()).toContain('changed ');
    await harness.finish(page);
  });
});
