import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, sharedHarness } from './harness';
import { contactAnswers, discoverWindowAnswers, timelineSnapshot } from './rooms-fixtures';

const kServer = 'matrix.tovra.chat';

const kNames = ['Bo Lindqvist', '陈晨', 'Dana Okafor', '李四', 'Élodie Martin', 'Farid Haddad', 'Grace Ng', 'Hana Sato'];

function discoverAnswers(): Record<string, Answer> {
  const contacts = [
    ...kNames.map((name, i) => ({
      userId: `@p${i}:${kServer}`, displayName: name, avatarUrl: null, kind: 'human',
      ...(i % 3 === 2 ? {} : { organizationId: 'org1', organizationName: 'Org' }),
    })),
    { userId: `@x:${kServer}`, displayName: '<img src=x onerror="document.title=1">', avatarUrl: null, kind: 'human', organizationId: 'org1' },
    ...Array.from({ length: 3000 }, (_, i) => ({
      userId: `@u${i}:${kServer}`, displayName: `Zoe ${String(i).padStart(4, '0')}`, avatarUrl: null, kind: 'human', organizationId: 'org1',
    })),
    { userId: `@_tovra_helper:${kServer}`, displayName: 'Tovra helper', avatarUrl: null, kind: 'agent', agentSource: 'tovra_assistant' },
  ];
  return {
    ...discoverWindowAnswers(5, timelineSnapshot(1, 10, true)),
    ...contactAnswers(contacts),
    // The user card of a contact: no newer picture on the server.
    matrix_refresh_user_avatar: { value: null },
    matrix_start_direct_chat: { value: `!dm:${kServer}` },
    // What the room page asks on the way through.
    settings_get_thread_list_mode: { value: 'panel' },
    matrix_get_room_members: { value: [] },
    matrix_get_room_capabilities: {
      value: { canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true },
    },
    client_agents_list: {
      value: {
        clientAgents: [
          { tunnelId: 'tn-7f3a', hostname: 'build-box', username: 'ana', online: true, clientVersion: '0.9.4',
            workspaces: [{ id: 'w1', name: 'api', path: '/srv/api' }, { id: 'w2', name: 'web', path: '/srv/web' }], createdAt: 1, lastActiveAt: Date.now() - 120_000 },
          { tunnelId: 'tn-02bc', hostname: null, username: null, online: false, clientVersion: null, workspaces: [], createdAt: 1, lastActiveAt: null },
        ],
        clientAgentQuota: { used: 2, limit: 5, remaining: 3 },
      },
    },
    client_agent_create: { value: { tunnelId: 'tn-new1', token: "tok'en", workspace: 'default' } },
  };
}

const harness = sharedHarness();

describe('discover pages in the browser', () => {
  it('finds a contact among thousands and chats with them, then installs a Messenger Agent', async () => {
    const page = await harness.open('/#/discover', discoverAnswers());
    await expect.poll(() => page.url()).toContain('#/discover/contacts');
    const list = page.getByRole('list', { name: 'Contacts' });
    await list.getByText('Bo Lindqvist').waitFor();
    expect(await list.getByRole('listitem').count()).toBeLessThan(80);
    await expect.poll(() => list.getByText('External').count()).toBeGreaterThan(0);
    await darkScreenshot(page, 'discover-contacts');
    // A name that is markup stays text.
    await page.getByRole('searchbox', { name: 'Search contacts' }).fill('onerror');
    await list.getByText('<img src=x onerror="document.title=1">').waitFor();
    expect(await page.locator('img').count()).toBe(0);
    await page.getByRole('searchbox', { name: 'Search contacts' }).fill('zoe 2999');
    await list.getByText('Zoe 2999').waitFor();
    await page.getByRole('searchbox', { name: 'Search contacts' }).fill('');
    await list.getByText('Bo Lindqvist').waitFor();
    await page.getByRole('searchbox', { name: 'Search contacts' }).fill('dana');
    await page.getByRole('button', { name: 'Open the card of Dana Okafor' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Message' }).click();
    await expect.poll(() => page.url()).toContain(`#/rooms/${encodeURIComponent(`!dm:${kServer}`)}`);
    expect(await callsOf(page, 'matrix_start_direct_chat')).toEqual([{ request: { userId: `@p2:${kServer}` } }]);

    await page.getByRole('button', { name: 'Discover' }).click();
    await page.getByRole('link', { name: 'Messenger Agent' }).click();
    await page.getByRole('heading', { name: 'ana@build-box' }).waitFor();
    await page.getByText('Not connected yet').waitFor();
    await darkScreenshot(page, 'agent-page');
    await page.getByRole('button', { name: 'Install Messenger Agent' }).click();
    const dialog = page.getByRole('dialog', { name: 'Install Messenger Agent' });
    const command = await dialog.getByLabel('Install and start the service').textContent();
    expect(command).toContain(`--token 'tok'"'"'en'`);
    expect(command).toContain(`--workspace-name 'Ana Default'`);
    expect(await callsOf(page, 'client_agent_create')).toEqual([{ provider: 'coding-bridge' }]);
    await dialog.getByRole('button', { name: "I've installed it" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    await harness.finish(page);
  });

  it('asks before it deletes a Messenger Agent, keeps it on Cancel and deletes it on Delete', async () => {
    const page = await harness.open('/#/discover', { ...discoverAnswers(), client_agent_delete: { value: null } });
    await page.getByRole('button', { name: 'Discover' }).click();
    await page.getByRole('link', { name: 'Messenger Agent' }).click();
    await page.getByRole('heading', { name: 'ana@build-box' }).waitFor();
    const dialog = page.getByRole('dialog', { name: 'Delete Messenger Agent' });
    await page.getByRole('button', { name: 'Delete tn-7f3a' }).click();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'client_agent_delete')).toEqual([]);
    await page.getByRole('button', { name: 'Delete tn-7f3a' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(() => callsOf(page, 'client_agent_delete')).toHaveLength(1);
    expect((await callsOf(page, 'client_agent_delete'))[0]).toMatchObject({ tunnelId: 'tn-7f3a' });
    await dialog.waitFor({ state: 'detached' });
    await harness.finish(page);
  });
});
