import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, sharedHarness } from './harness';
import { discoverWindowAnswers, timelineSnapshot } from './rooms-fixtures';

function workspacesAnswers(): Record<string, Answer> {
  return {
    ...discoverWindowAnswers(3, timelineSnapshot(1, 5, true)),
    managed_workspaces_list: {
      value: {
        workspaces: [
          { id: 'h1', name: '<img src=x onerror="document.title=1">', sourceType: 'hosted', visibility: 'public' },
          ...Array.from({ length: 300 }, (_, i) => ({ id: `bulk${i}`, name: `Bulk ${i}`, sourceType: 'hosted', visibility: 'private' })),
          { id: 'l1', name: 'api', sourceType: 'tunnel', sourceId: 'tn-7f3a', visibility: 'private' },
        ],
        deletedWorkspaces: [
          { id: 'd1', name: 'Old project', deletedAt: '2026-03-01T10:00:00Z' },
          ...Array.from({ length: 299 }, (_, i) => ({ id: `gone${i}`, name: `Gone ${i}`, deletedAt: '2026-02-01T10:00:00Z' })),
        ],
        hostedQuota: { remaining: 2 },
      },
    },
    client_agents_list: {
      value: {
        clientAgents: [{ tunnelId: 'tn-7f3a', hostname: 'build-box', username: 'ana', online: true, workspaces: [{ id: 'l1', path: '/srv/api' }] }],
        clientAgentQuota: { remaining: 4, limit: 5 },
      },
    },
    hosted_workspace_create: { value: { preparation: { id: 'prep-1', publicKey: 'ssh-ed25519 AAAAC3Nza ana@tovra', fingerprint: 'SHA256:abc' } } },
    hosted_workspace_preparation_complete: { value: { workspace: { id: 'h2', name: 'Alpha' } } },
    open_bridge_explorer_window: { value: null },
  };
}

const harness = sharedHarness();

describe('workspaces page in the browser', () => {
  it('lists every workspace and every deleted one, creates one through its key step and opens an agent workspace', async () => {
    const page = await harness.open('/#/workspaces', workspacesAnswers());
    const hosted = page.getByRole('region', { name: 'Hosted' });
    await hosted.getByText('<img src=x onerror="document.title=1">').waitFor();
    expect(await page.locator('img').count()).toBe(0);
    // Every hosted workspace and every deleted one has its row, with nothing left behind a "Show more".
    expect(await hosted.getByRole('button', { name: /^Open / }).count()).toBe(301);
    const deleted = page.getByRole('region', { name: 'Deleted workspaces' });
    await deleted.getByText('Old project').waitFor();
    expect(await deleted.getByRole('button', { name: 'Restore' }).count()).toBe(300);
    expect(await page.getByRole('button', { name: /^Show \d+ more$/ }).count()).toBe(0);
    await darkScreenshot(page, 'workspaces');

    await hosted.getByRole('button', { name: 'Create workspace' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create hosted workspace' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('Alpha');
    await dialog.getByRole('button', { name: 'Add repository' }).click();
    await dialog.getByRole('textbox', { name: 'Repository 1' }).fill('git@gitlab.example.com:team/alpha.git');
    await dialog.getByRole('button', { name: 'Create' }).dblclick();
    await dialog.getByText('Fingerprint: SHA256:abc').waitFor();
    expect(await callsOf(page, 'hosted_workspace_create')).toHaveLength(1);
    await dialog.getByRole('button', { name: 'Verify and create' }).click();
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect((await callsOf(page, 'hosted_workspace_preparation_complete'))[0]).toMatchObject({ provider: 'coding-bridge', preparationId: 'prep-1' });

    const agent = page.getByRole('region', { name: 'Messenger Agent · ana@build-box' });
    await agent.getByText('/srv/api').waitFor();
    await agent.getByRole('button', { name: 'Open api' }).click();
    await expect.poll(() => callsOf(page, 'open_bridge_explorer_window')).toHaveLength(1);
    expect((await callsOf(page, 'open_bridge_explorer_window'))[0]).toEqual({
      request: { workspaceId: 'l1', workspaceName: 'api', bridgeProvider: 'coding-bridge', sourceType: 'tunnel', sourceId: 'tn-7f3a', workspacePath: '/srv/api',
        initialFilePath: null, initialPathKind: null, initialLine: null, externalFilePath: false, externalFilePathFallback: false },
    });
    await harness.finish(page);
  });
});
