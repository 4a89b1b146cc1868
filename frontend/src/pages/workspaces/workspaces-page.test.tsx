import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import type { IpcDouble } from '../../testing/ipc-double';
import { installDiscoverDouble, kConfig, renderDiscover } from '../../testing/discover-support';
import { kStopOfferMs } from './workspace-dialogs';
import { agentsWithPaths, groupWorkspaces, hostedErrorText, managedListingOf, pathErrorKey } from '../../shared/workspaces/workspaces-model';
import { WorkspacesPage } from './workspaces-page';
import { explorerRequest } from '../../testing/explorer-request';

let ipc: IpcDouble;
let managed: unknown;
let agents: unknown;
const hosted = (id: string, over: Record<string, unknown> = {}) => ({ id, name: `Name ${id}`, sourceType: 'hosted', visibility: 'private', ...over });
const tunnelWs = (id: string, sourceId: string | null, over: Record<string, unknown> = {}) =>
  ({ id, name: `Local ${id}`, sourceType: 'tunnel', sourceId, tunnelId: null, visibility: 'private', ...over });
const agent = (tunnelId: string, over: Record<string, unknown> = {}) =>
  ({ tunnelId, hostname: 'box', username: 'ana', online: true, workspaces: [], ...over });
const renderPage = () => renderDiscover('/workspaces', <WorkspacesPage />);
const matrixError = (errcode: string, message: string) => ({ code: 'Matrix', message, arg: `HTTP status 400 ${errcode}` });

beforeEach(async () => {
  await i18n.changeLanguage('en');
  managed = { workspaces: [], deletedWorkspaces: [], hostedQuota: { remaining: 3 } };
  agents = { clientAgents: [], clientAgentQuota: { remaining: 5, limit: 5 } };
  ipc = installDiscoverDouble({
    managed_workspaces_list: () => managed,
    client_agents_list: () => agents,
    open_bridge_explorer_window: () => null,
  });
});
afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

describe('workspaces model', () => {
  it('reads odd listings: missing fields, repeats and junk skipped', () => {
    const read = managedListingOf({
      workspaces: [null, 7, { name: 'no id' }, hosted('a', { name: '  ' }), hosted('a'), tunnelWs('b', 't1', { visibility: 'public' })],
      deletedWorkspaces: [{ id: 'd', deletedAt: '2026-01-02T03:04:05Z' }, { id: 'e', deletedAt: 1700000000 }, { id: 'f', deletedAt: 'soon' }],
      hostedQuota: { remaining: 'x' },
    });
    expect(read.workspaces.map((w) => [w.id, w.name, w.tunnel, w.visibility])).toEqual([['a', 'a', false, 'private'], ['b', 'Local b', true, 'public']]);
    expect(read.deleted.map((d) => [d.name, d.deletedAt])).toEqual([['d', Date.UTC(2026, 0, 2, 3, 4, 5)], ['e', 1700000000000], ['f', null]]);
    expect(read.hostedRemaining).toBeNull();
    expect(managedListingOf('junk')).toEqual({ workspaces: [], deleted: [], hostedRemaining: null });
  });

  it('groups hosted first, then each agent, then other tunnel sources and the bare one', () => {
    const listing = managedListingOf({ workspaces: [tunnelWs('x', 'tz'), hosted('h'), tunnelWs('y', 't1'), tunnelWs('z', null, { tunnelId: 't1' }), tunnelWs('n', null)] });
    const groups = groupWorkspaces(listing.workspaces, agentsWithPaths({ clientAgents: [agent('t1'), agent('t2', { hostname: null })] }));
    expect(groups.map((g) => [g.key, g.title, g.workspaces.map((w) => w.id)])).toEqual([
      ['hosted', null, ['h']], ['agent:t1', 'ana@box', ['y', 'z']], ['agent:t2', 't2', []], ['agent:tz', 'tz', ['x']], ['tunnel:', null, ['n']],
    ]);
  });

  it.each([
    [{ code: 'Matrix', message: 'HTTP 403: HOSTED_ORGANIZATION_NOT_ALLOWED' }, 'org'],
    [{ code: 'Matrix', message: 'x', arg: 'Hosted workspace provisioning is not allowed for this organization' }, 'org'],
    [{ code: 'Matrix', message: 'disk full' }, 'disk full'],
    [{}, 'fallback'],
  ])('maps hosted failure %o to %s', (error, text) => {
    expect(hostedErrorText(error, 'org', 'fallback')).toBe(text);
  });

  it('knows the path refusal codes and nothing else', () => {
    expect(pathErrorKey(matrixError('WORKSPACE_PATH_TOO_LONG', 'x'))).toBe('clientAgents.workspaces.create.errors.tooLong');
    expect(pathErrorKey(matrixError('toString', 'x'))).toBeNull();
    expect(pathErrorKey('plain')).toBeNull();
  });
});

describe('workspaces page', () => {
  it('shows the groups with hostile names as text and opens a workspace in the explorer', async () => {
    const user = userEvent.setup();
    managed = {
      workspaces: [hosted('h1', { name: '<img src=x onerror=alert(1)>', visibility: 'public' }), tunnelWs('l1', 't1')],
      deletedWorkspaces: [], hostedQuota: { remaining: 3 },
    };
    agents = { clientAgents: [agent('t1', { workspaces: [{ id: 'l1', path: '/home/ana/proj' }] })] };
    renderPage();
    const hostedGroup = await screen.findByRole('region', { name: 'Hosted' });
    expect(within(hostedGroup).getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(document.querySelector('img')).toBeNull();
    expect(within(hostedGroup).getByText('Public')).toBeInTheDocument();
    const agentGroup = screen.getByRole('region', { name: 'Messenger Agent · ana@box' });
    expect(within(agentGroup).getByText('/home/ana/proj')).toBeInTheDocument();
    expect(within(agentGroup).getByRole('button', { name: 'Add a workspace to ana@box' })).toBeEnabled();
    let release: (v: unknown) => void = () => {};
    ipc.handle('open_bridge_explorer_window', () => new Promise((resolve) => (release = resolve)));
    await user.dblClick(within(agentGroup).getByRole('button', { name: 'Open Local l1' }));
    release(null);
    await waitFor(() => expect(ipc.callsOf('open_bridge_explorer_window')).toHaveLength(1));
    expect(ipc.callsOf('open_bridge_explorer_window')[0]).toEqual({
      request: explorerRequest({ workspaceId: 'l1', workspaceName: 'Local l1', bridgeProvider: 'coding-bridge', sourceType: 'tunnel', sourceId: 't1', workspacePath: '/home/ana/proj' }),
    });
  });

  it('shows a failed opening, the quota and an offline agent', async () => {
    const user = userEvent.setup();
    ipc.handle('open_bridge_explorer_window', () => Promise.reject({ code: 'Matrix', message: 'window refused' }));
    managed = { workspaces: [hosted('h1')], hostedQuota: { remaining: 0 } };
    agents = { clientAgents: [agent('t1', { online: false })] };
    renderPage();
    expect(await screen.findByRole('button', { name: 'Create workspace' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Create workspace' })).toHaveAttribute('title', 'Hosted workspace limit reached');
    expect(screen.getByRole('button', { name: 'Add a workspace to ana@box' })).toHaveAttribute('title', 'Messenger Agent must be online to manage workspaces');
    await user.click(screen.getByRole('button', { name: 'Open Name h1' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('window refused');
  });

  it.each([
    ['the workspaces', 'managed_workspaces_list'],
    ['the agents', 'client_agents_list'],
  ])('says loading failed when %s fail', async (_, command) => {
    ipc.handle(command, () => Promise.reject({ code: 'Matrix', message: 'down' }));
    renderPage();
    expect(await screen.findByText('Failed to load workspaces.', {}, { timeout: 4000 })).toBeInTheDocument();
  });

  it('says the provider is missing and asks nothing', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({ ...kConfig, workspaces: null }));
    renderPage();
    expect(await screen.findByText('Workspace provider is not configured.')).toBeInTheDocument();
    expect(ipc.callsOf('managed_workspaces_list')).toEqual([]);
  });

  it('lists every workspace of a group and every deleted one, with no "Show more"', async () => {
    managed = {
      workspaces: Array.from({ length: 250 }, (_, i) => hosted(`w${i}`)), hostedQuota: { remaining: 1 },
      deletedWorkspaces: Array.from({ length: 230 }, (_, i) => ({ id: `d${i}`, name: `Gone ${i}`, deletedAt: 1_700_000_000_000 })),
    };
    renderPage();
    const group = await screen.findByRole('region', { name: 'Hosted' });
    expect(within(group).getAllByRole('button', { name: /^Open / })).toHaveLength(250);
    const deleted = screen.getByRole('region', { name: 'Deleted workspaces' });
    expect(within(deleted).getAllByRole('button', { name: 'Restore' })).toHaveLength(230);
    expect(screen.queryByRole('button', { name: /^Show \d+ more$/ })).toBeNull();
  }, 30_000);

  it('creates a hosted workspace once, through the key step, with trimmed repositories', async () => {
    const user = userEvent.setup();
    let release: (v: unknown) => void = () => {};
    ipc.handle('hosted_workspace_create', () => new Promise((resolve) => (release = resolve)));
    ipc.handle('hosted_workspace_preparation_complete', () => ({ workspace: { id: 'new' } }));
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Create workspace' }));
    const dialog = screen.getByRole('dialog', { name: 'Create hosted workspace' });
    await user.type(within(dialog).getByLabelText('Name'), '  Alpha  ');
    for (let i = 0; i < 11; i += 1) {
      const add = within(dialog).getByRole('button', { name: 'Add repository' });
      if (i === 10) expect(add).toBeDisabled();
      else await user.click(add);
    }
    await user.type(within(dialog).getByLabelText('Repository 1'), '  git@gl.example:a/b.git ');
    await user.type(within(dialog).getByLabelText('Repository 3'), 'https://gl.example/c.git');
    await user.click(within(dialog).getByLabelText('Developer'));
    await user.dblClick(within(dialog).getByRole('button', { name: 'Create' }));
    expect(within(dialog).getByRole('button', { name: 'Creating...' })).toBeDisabled();
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    release({ preparation: { id: 'prep1', publicKey: 'ssh-ed25519 AAAA', fingerprint: 'SHA256:xyz' } });
    expect(await within(dialog).findByText('Fingerprint: SHA256:xyz')).toBeInTheDocument();
    const [call] = ipc.callsOf('hosted_workspace_create');
    expect(ipc.callsOf('hosted_workspace_create')).toHaveLength(1);
    expect(call).toMatchObject({ provider: 'coding-bridge', name: 'Alpha', repositoryUrls: ['git@gl.example:a/b.git', 'https://gl.example/c.git'], imageProfile: 'developer' });
    await user.click(within(dialog).getByRole('button', { name: 'Verify and create' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    const [complete] = ipc.callsOf('hosted_workspace_preparation_complete');
    expect(complete).toMatchObject({ provider: 'coding-bridge', preparationId: 'prep1' });
    expect(complete.requestId).not.toBe(call.requestId);
  });

  it('offers Stop after ten seconds and hides the late error of a stopped creation', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    let fail: (e: unknown) => void = () => {};
    ipc.handle('hosted_workspace_create', () => new Promise((_, reject) => (fail = reject)));
    ipc.handle('hosted_workspace_create_cancel', () => true);
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Create workspace' }));
    const dialog = screen.getByRole('dialog');
    await user.type(within(dialog).getByLabelText('Name'), 'Beta');
    await user.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(within(dialog).queryByRole('button', { name: 'Stop' })).toBeNull();
    await act(async () => { vi.advanceTimersByTime(kStopOfferMs); });
    const listed = ipc.callsOf('managed_workspaces_list').length;
    await user.click(within(dialog).getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    await waitFor(() => expect(ipc.callsOf('managed_workspaces_list')).toHaveLength(listed + 1));
    expect(ipc.callsOf('hosted_workspace_create_cancel')).toEqual([{ requestId: ipc.callsOf('hosted_workspace_create')[0].requestId }]);
    await act(async () => fail({ code: 'Matrix', message: 'cancelled late' }));
    expect(screen.queryByText('cancelled late')).toBeNull();
  });

  it.each([
    ['no answer came in time', { code: 'Matrix', message: 'create hosted workspace request timed out' }, true],
    ['the service refused it', { code: 'Matrix', message: 'raw', arg: 'HTTP status 400' }, false],
    ['the name was refused', { code: 'InvalidArgument', arg: 'workspace name must be between 1 and 128 characters', message: 'x' }, false],
  ])('reads the lists again after a failed hosted creation when %s', async (_, failure, reread) => {
    const user = userEvent.setup();
    ipc.handle('hosted_workspace_create', () => Promise.reject(failure));
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Create workspace' }));
    const before = ipc.callsOf('managed_workspaces_list').length;
    const dialog = screen.getByRole('dialog', { name: 'Create hosted workspace' });
    await user.type(within(dialog).getByLabelText('Name'), 'Gamma');
    await user.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await within(dialog).findByRole('alert')).toBeInTheDocument();
    if (reread) await waitFor(() => expect(ipc.callsOf('managed_workspaces_list')).toHaveLength(before + 1));
    else expect(ipc.callsOf('managed_workspaces_list')).toHaveLength(before);
  });

  it('shows the organisation refusal of a creation', async () => {
    const user = userEvent.setup();
    ipc.handle('hosted_workspace_create', () => Promise.reject({ code: 'Matrix', message: '[403] hosted_organization_not_allowed' }));
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Create workspace' }));
    const dialog = screen.getByRole('dialog');
    await user.type(within(dialog).getByLabelText('Name'), 'G');
    await user.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Your organization is not allowed to provision Hosted workspaces.');
  });

  it('renames and publishes in settings, then deletes only after the exact name', async () => {
    const user = userEvent.setup();
    managed = { workspaces: [hosted('h1', { name: 'Proj' })], hostedQuota: { remaining: 1 } };
    ipc.handle('workspace_rename', () => ({}));
    ipc.handle('workspace_set_visibility', () => ({ visibility: 'public' }));
    ipc.handle('hosted_workspace_delete', () => null);
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Settings for Proj' }));
    let dialog = screen.getByRole('dialog', { name: 'Workspace settings' });
    await user.clear(within(dialog).getByLabelText('Name'));
    await user.type(within(dialog).getByLabelText('Name'), 'Proj 2');
    await user.click(within(dialog).getByLabelText('Public'));
    await user.dblClick(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(ipc.callsOf('workspace_rename')).toEqual([{ provider: 'coding-bridge', workspaceId: 'h1', name: 'Proj 2', sourceType: 'hosted' }]);
    expect(ipc.callsOf('workspace_set_visibility')).toEqual([{ provider: 'coding-bridge', workspaceId: 'h1', visibility: 'public', sourceType: 'hosted' }]);

    await user.click(screen.getByRole('button', { name: 'Settings for Proj' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    dialog = screen.getByRole('dialog', { name: 'Delete hosted workspace' });
    const confirm = within(dialog).getByRole('button', { name: 'Delete' });
    await user.type(within(dialog).getByLabelText('Workspace name'), 'proj');
    expect(confirm).toBeDisabled();
    await user.clear(within(dialog).getByLabelText('Workspace name'));
    await user.type(within(dialog).getByLabelText('Workspace name'), 'Proj');
    await user.dblClick(confirm);
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(ipc.callsOf('hosted_workspace_delete')).toEqual([{ provider: 'coding-bridge', workspaceId: 'h1', sourceType: 'hosted' }]);
  });

  it('after a change reads again the lists of its own provider only', async () => {
    const user = userEvent.setup();
    const { createPageQueryClient } = await import('../../frame/query-client');
    managed = { workspaces: [hosted('h1', { name: 'Proj' })], hostedQuota: { remaining: 1 } };
    ipc.handle('workspace_rename', () => ({}));
    const client = createPageQueryClient();
    const own = [['bridge-workspaces', 'coding-bridge'], ['bridge-workspaces', 'coding-bridge', 'categories', null]];
    const others = [['bridge-workspaces', 'wexel-bridge'], ['managed-workspaces', 'wexel-bridge'], ['client-agents', 'wexel-bridge']];
    for (const key of [...own, ...others]) client.setQueryData(key, { workspaces: [] });
    renderDiscover('/workspaces', <WorkspacesPage />, '/workspaces', client);
    await user.click(await screen.findByRole('button', { name: 'Settings for Proj' }));
    const dialog = screen.getByRole('dialog', { name: 'Workspace settings' });
    await user.clear(within(dialog).getByLabelText('Name'));
    await user.type(within(dialog).getByLabelText('Name'), 'Proj 2');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    await waitFor(() => expect(own.map((key) => client.getQueryState(key)?.isInvalidated)).toEqual([true, true]));
    // The page's own lists are shown: they are read again.
    await waitFor(() => expect([ipc.callsOf('managed_workspaces_list').length, ipc.callsOf('client_agents_list').length]).toEqual([2, 2]));
    expect(others.map((key) => client.getQueryState(key)?.isInvalidated)).toEqual([false, false, false]);
  });

  it('keeps deleting a workspace of an offline agent closed, and deletes through the tunnel when online', async () => {
    const user = userEvent.setup();
    managed = { workspaces: [tunnelWs('l1', null, { tunnelId: 't1' }), tunnelWs('l2', 't2')] };
    agents = { clientAgents: [agent('t1'), agent('t2', { online: false })] };
    ipc.handle('client_agent_workspace_delete', () => null);
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Settings for Local l2' }));
    expect(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' })).toBeDisabled();
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    await user.click(screen.getByRole('button', { name: 'Settings for Local l1' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete workspace' });
    expect(dialog).toHaveTextContent('The local directory and its files will not be deleted.');
    await user.type(within(dialog).getByLabelText('Workspace name'), 'Local l1');
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(ipc.callsOf('client_agent_workspace_delete')).toEqual([{ provider: 'coding-bridge', tunnelId: 't1', workspaceId: 'l1' }]));
  });

  it('adds an agent workspace and names a path refusal by its code', async () => {
    const user = userEvent.setup();
    agents = { clientAgents: [agent('t1')] };
    ipc.handle('client_agent_workspace_create', () => Promise.reject(matrixError('WORKSPACE_PATH_NOT_DIRECTORY', 'raw')));
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Add a workspace to ana@box' }));
    const dialog = screen.getByRole('dialog', { name: 'Add workspace' });
    await user.type(within(dialog).getByLabelText('Name'), 'Docs');
    await user.type(within(dialog).getByLabelText('Local path'), ' /srv/docs ');
    await user.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('The specified path is a file, not a directory. Choose a directory path.');
    expect(ipc.callsOf('client_agent_workspace_create')).toEqual([{ provider: 'coding-bridge', tunnelId: 't1', name: 'Docs', path: '/srv/docs' }]);
  });

  it.each([
    ['no answer came (a time-out)', { code: 'Matrix', message: 'create client agent workspace: timed out' }, true],
    ['the service refused it', { code: 'Matrix', message: 'raw', arg: 'HTTP status 400 WORKSPACE_PATH_NOT_DIRECTORY' }, false],
    ['the arguments were refused', { code: 'InvalidArgument', arg: 'invalid workspace path', message: 'invalid workspace path' }, false],
  ])('reads the lists again after a failed agent workspace creation when %s', async (_, failure, reread) => {
    const user = userEvent.setup();
    agents = { clientAgents: [agent('t1')] };
    ipc.handle('client_agent_workspace_create', () => Promise.reject(failure));
    renderPage();
    await user.click(await screen.findByRole('button', { name: 'Add a workspace to ana@box' }));
    const lists = () => [ipc.callsOf('managed_workspaces_list').length, ipc.callsOf('client_agents_list').length];
    const before = lists();
    const dialog = screen.getByRole('dialog', { name: 'Add workspace' });
    await user.type(within(dialog).getByLabelText('Name'), 'Docs');
    await user.type(within(dialog).getByLabelText('Local path'), '/srv/docs');
    await user.click(within(dialog).getByRole('button', { name: 'Add' }));
    expect(await within(dialog).findByRole('alert')).toBeInTheDocument();
    if (reread) await waitFor(() => expect(lists()).toEqual(before.map((n) => n + 1)));
    else expect(lists()).toEqual(before);
    expect(screen.getByRole('dialog', { name: 'Add workspace' })).toBeInTheDocument();
  });

  it('restores and permanently deletes deleted workspaces after confirming', async () => {
    const user = userEvent.setup();
    managed = { workspaces: [], deletedWorkspaces: [{ id: 'd1', name: 'Old', deletedAt: '2026-03-01T10:00:00Z', sourceType: 'hosted' }] };
    ipc.handle('hosted_workspace_restore', () => Promise.reject({ code: 'Matrix', message: 'hosted_organization_not_allowed' }));
    ipc.handle('hosted_workspace_permanent_delete', () => null);
    renderPage();
    const deleted = await screen.findByRole('region', { name: 'Deleted workspaces' });
    expect(deleted).toHaveTextContent(/Deleted Mar 1, 2026/);
    await user.click(within(deleted).getByRole('button', { name: 'Restore' }));
    let dialog = screen.getByRole('dialog', { name: 'Restore hosted workspace' });
    const listed = ipc.callsOf('managed_workspaces_list').length;
    await user.click(within(dialog).getByRole('button', { name: 'Restore' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Your organization is not allowed to provision Hosted workspaces.');
    // A failed attempt re-reads the list too: the workspace may have changed on the server all the same.
    await waitFor(() => expect(ipc.callsOf('managed_workspaces_list')).toHaveLength(listed + 1));
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    fireEvent.click(within(deleted).getByLabelText('More actions for Old'));
    await user.click(within(deleted).getByRole('button', { name: 'Delete permanently' }));
    dialog = screen.getByRole('dialog', { name: 'Permanently delete hosted workspace' });
    await user.dblClick(within(dialog).getByRole('button', { name: 'Delete permanently' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(ipc.callsOf('hosted_workspace_permanent_delete')).toEqual([{ provider: 'coding-bridge', workspaceId: 'd1', sourceType: 'hosted' }]);
  });
});
