import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { execFileSync } from 'node:child_process';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import type { IpcDouble } from '../../testing/ipc-double';
import { installDiscoverDouble, kConfig, renderDiscover } from '../../testing/discover-support';
import { bridgeProvider, tamsiConfig, workspacesSection } from '../../testing/tamsi-config';
import {
  agentLabel, clientAgentsOf, codingProvider, defaultWorkspaceName, epochMs, installCommand, shellQuote,
} from '../../shared/workspaces/client-agents-model';
import { ClientAgentsPage } from './client-agents-page';

let ipc: IpcDouble;
let listing: unknown;
const agent = (tunnelId: string, over: Record<string, unknown> = {}) => ({
  tunnelId, hostname: 'box', username: 'ana', online: false, clientVersion: '1.2.0', workspaces: [], createdAt: 1, lastActiveAt: null, ...over,
});
const renderAgents = () => renderDiscover('/workspaces/client-agents', <ClientAgentsPage />);

beforeEach(async () => {
  await i18n.changeLanguage('en');
  listing = { clientAgents: [], clientAgentQuota: { used: 0, limit: 5, remaining: 5 } };
  ipc = installDiscoverDouble({ client_agents_list: () => listing });
});
afterEach(() => ipc.uninstall());

describe('client agents model', () => {
  it.each([
    [{ username: 'ana', hostname: 'box' }, 'ana@box'],
    [{ username: null, hostname: 'box' }, 'box'],
    [{ username: 'ana', hostname: null }, 't1'],
  ])('labels %o as %s', (over, label) => {
    expect(agentLabel({ tunnelId: 't1', ...over })).toBe(label);
  });

  it.each([
    ['  Ana Li ', '@x:hs', 'Ana Li Default'],
    [null, '@li.wei:hs', 'li.wei Default'],
    [null, '@张三:hs', 'user Default'],
    ['', '@-a b$$c--:hs', 'a-b-c Default'],
    [null, null, 'user Default'],
  ])('names the workspace of %s / %s "%s"', (name, userId, workspace) => {
    expect(defaultWorkspaceName(name, userId)).toBe(workspace);
  });

  it('keeps agents with a tunnel, each once, and defaults the limit', () => {
    const read = clientAgentsOf({ clientAgents: [null, { online: true }, agent('t1', { workspaces: [{ id: 'w' }], lastActiveAt: 1700000000 }),
      agent('t1'), agent('t2', { hostname: 7, lastActiveAt: 1700000000123 })], clientAgentQuota: { remaining: 0 } });
    expect(read.agents.map((a) => [a.tunnelId, a.hostname, a.workspaceCount, a.lastActiveAt])).toEqual([
      ['t1', 'box', 1, 1700000000000], ['t2', null, 0, 1700000000123],
    ]);
    expect([read.remaining, read.limit]).toEqual([0, 5]);
    expect(clientAgentsOf('junk')).toEqual({ agents: [], remaining: null, limit: 5 });
    expect([epochMs(0), epochMs(-5), epochMs('1'), epochMs(Number.NaN)]).toEqual([null, null, null, null]);
  });

  it('keeps an agent with a long tunnel id whole and cuts over-long texts', () => {
    const long = 'h'.repeat(600);
    const read = clientAgentsOf({ clientAgents: [agent('t'.repeat(513)), agent('u'.repeat(512), { hostname: long })] });
    expect(read.agents.map((a) => [a.tunnelId.length, a.hostname?.length])).toEqual([[513, 3], [512, 512]]);
  });

  it('takes the first workspace provider that belongs to no platform', () => {
    expect(codingProvider(kConfig)).toBe('coding-bridge');
    const p = bridgeProvider;
    expect(codingProvider(tamsiConfig({ workspaces: workspacesSection({ bridgeProvider: p('tovra-bridge'), bridgeProviders: [p('tovra-bridge'), p('mine')],
      tovraProvider: p('tovra-bridge') }) }))).toBe('mine');
    expect(codingProvider(tamsiConfig({ workspaces: workspacesSection({ bridgeProvider: p('single'), bridgeProviders: [p(''), p('listed')] }) }))).toBe('listed');
    expect(codingProvider(tamsiConfig({ workspaces: workspacesSection({}) }))).toBeNull();
    expect(codingProvider(tamsiConfig())).toBeNull();
  });

  it('quotes every value so that a shell receives it unchanged', () => {
    const hostile = [`it's`, `a'"'"'b`, '$(touch /tmp/x) `id` ; rm -rf ~ | && \\', "'", '', '新 名'];
    const command = installCommand('https://hs.example', { tunnelId: 't', token: hostile[0], workspace: 'w', workspaceName: 'n' });
    expect(command).toBe([
      `curl -fsSL 'https://hs.example/sh/install-messenger-agent.sh' | bash -s --`,
      `  --server 'https://hs.example'`, `  --tunnel-id 't'`, `  --token 'it'"'"'s'`, `  --workspace 'w'`, `  --workspace-name 'n'`,
    ].join(' \\\n'));
    const echoed = execFileSync('sh', ['-c', `printf '%s\\n' ${hostile.map(shellQuote).join(' ')}`], { encoding: 'utf8' });
    expect(echoed).toBe(hostile.map((v) => `${v}\n`).join(''));
  });

  it('gives the bare installer path and no server without a homeserver', () => {
    expect(installCommand(null, { tunnelId: 't', token: 'k', workspace: 'w', workspaceName: 'n' }).split(' \\\n')).toEqual([
      `curl -fsSL '/sh/install-messenger-agent.sh' | bash -s --`, `  --tunnel-id 't'`, `  --token 'k'`, `  --workspace 'w'`, `  --workspace-name 'n'`,
    ]);
  });
});

describe('client agents page', () => {
  it('shows each agent with its state, hostile texts as text', async () => {
    listing = {
      clientAgents: [
        agent('t1', { online: true, workspaces: [{ id: 'a' }, { id: 'b' }], lastActiveAt: Date.now() - 3 * 3_600_000 }),
        agent('t2', { hostname: '<img src=x onerror=alert(1)>', username: null, clientVersion: null }),
      ],
      clientAgentQuota: { remaining: 3, limit: 5 },
    };
    renderAgents();
    const [first, second] = await screen.findAllByRole('listitem').then((items) => items.filter((i) => i.querySelector('h3')));
    expect(first).toHaveTextContent('ana@boxOnline');
    expect(first).toHaveTextContent('ID: t1');
    expect(first).toHaveTextContent('Version: 1.2.0');
    expect(first).toHaveTextContent('2 workspaces');
    expect(first).toHaveTextContent('Last active 3 hours ago');
    expect(second).toHaveTextContent('<img src=x onerror=alert(1)>Offline');
    expect(second).toHaveTextContent('Version: Unknown');
    expect(second).toHaveTextContent('0 workspaces');
    expect(second).toHaveTextContent('Not connected yet');
    expect(document.querySelector('img')).toBeNull();
    expect(ipc.callsOf('client_agents_list')).toEqual([{ provider: 'coding-bridge' }]);
  });

  it.each([
    ['a failed listing', () => Promise.reject({ code: 'Matrix', message: 'down' }), 'Failed to load Messenger Agents.'],
  ])('says so for %s', async (_, answer, text) => {
    ipc.handle('client_agents_list', answer);
    renderAgents();
    expect(await screen.findByText(text, {}, { timeout: 4000 })).toBeInTheDocument();
  });

  it('says the provider is missing and asks nothing', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({ ...kConfig, workspaces: null }));
    renderAgents();
    expect(await screen.findByText('Workspace provider is not configured.')).toBeInTheDocument();
    expect(ipc.callsOf('client_agents_list')).toEqual([]);
  });

  it('disables the install card and says why when the quota is used up', async () => {
    listing = { clientAgents: [agent('t1')], clientAgentQuota: { remaining: 0, limit: 0 } };
    renderAgents();
    expect(await screen.findByText('Each user can create up to 5 Messenger Agents')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Install Messenger Agent' })).toBeDisabled();
  });

  it('creates one agent for a double click and shows the command that installs it', async () => {
    const user = userEvent.setup();
    let release: (v: unknown) => void = () => {};
    ipc.handle('client_agent_create', () => new Promise((resolve) => (release = resolve)));
    ipc.handle('plugin:clipboard-manager|write_text', () => null);
    renderAgents();
    const install = await screen.findByRole('button', { name: 'Install Messenger Agent' });
    await user.dblClick(install);
    expect(await screen.findByText('Preparing...')).toBeInTheDocument();
    release({ tunnelId: 'tn', token: "s3'cr", workspace: 'ws' });
    const dialog = await screen.findByRole('dialog', { name: 'Install Messenger Agent' });
    expect(ipc.callsOf('client_agent_create')).toEqual([{ provider: 'coding-bridge' }]);
    expect(within(dialog).getByLabelText('Install and start the service')).toHaveTextContent(`--token 's3'"'"'cr'`);
    expect(within(dialog).getByLabelText('Install and start the service')).toHaveTextContent(`--workspace-name 'Ana Default'`);
    await user.click(within(dialog).getByRole('button', { name: 'Copy' }));
    expect(ipc.callsOf('plugin:clipboard-manager|write_text')[0].text).toMatch(/^curl -fsSL 'https:\/\/hs\.example\/sh\/install-messenger-agent\.sh'/);
    expect(await within(dialog).findByRole('button', { name: 'Copied' })).toBeInTheDocument();
    const before = ipc.callsOf('client_agents_list').length;
    await user.click(within(dialog).getByRole('button', { name: "I've installed it" }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    await waitFor(() => expect(ipc.callsOf('client_agents_list').length).toBeGreaterThan(before));
  });

  it('shows the error text of a failed creation above the list', async () => {
    const user = userEvent.setup();
    ipc.handle('client_agent_create', () => Promise.reject({ code: 'Matrix', message: 'quota exceeded' }));
    renderAgents();
    await user.click(await screen.findByRole('button', { name: 'Install Messenger Agent' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('quota exceeded');
  });

  it('deletes an agent after listing what it costs, and keeps the dialog open while it runs', async () => {
    const user = userEvent.setup();
    listing = { clientAgents: [agent('t1', { online: true, workspaces: [{ id: 'a' }] })], clientAgentQuota: { remaining: 4, limit: 5 } };
    let release: (v: unknown) => void = () => {};
    ipc.handle('client_agent_delete', () => new Promise((resolve) => (release = resolve)));
    const { createPageQueryClient } = await import('../../frame/query-client');
    const { queryKeys } = await import('../../data/query-keys');
    const client = createPageQueryClient();
    const workspacesKey = queryKeys.managedWorkspaces('coding-bridge');
    client.setQueryData(workspacesKey, { workspaces: [], deletedWorkspaces: [] });
    renderDiscover('/workspaces/client-agents', <ClientAgentsPage />, '/workspaces/client-agents', client);
    const open = await screen.findByRole('button', { name: 'Delete t1' });
    // The card's button says which agent it deletes.
    expect(open).toHaveTextContent(/^Delete t1$/);
    await user.click(open);
    const dialog = await screen.findByRole('dialog', { name: 'Delete Messenger Agent' });
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'The agent is online now and will be disconnected.', 'Its 1 workspace will no longer be reachable.',
      'Files on the computer are kept; stop and uninstall the local service yourself.',
    ]);
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(within(dialog).getByRole('button', { name: 'Deleting...' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    release(null);
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(ipc.callsOf('client_agent_delete')).toEqual([{ provider: 'coding-bridge', tunnelId: 't1' }]);
    // The agent's workspaces went with it: the provider's workspace list is read again when next shown.
    expect(client.getQueryState(workspacesKey)?.isInvalidated).toBe(true);
  });

  it('lists no impacts for an agent that never connected and shows a failed deletion', async () => {
    const user = userEvent.setup();
    listing = { clientAgents: [agent('t9')], clientAgentQuota: { remaining: 4, limit: 5 } };
    ipc.handle('client_agent_delete', () => Promise.reject('gone wrong'));
    renderAgents();
    await user.click(await screen.findByRole('button', { name: 'Delete t9' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).queryByRole('list')).not.toBeInTheDocument();
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('gone wrong');
  });
});
