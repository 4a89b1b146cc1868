import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { createPageQueryClient } from '../../frame/query-client';
import { i18n } from '../../i18n';
import type { IpcDouble } from '../../testing/ipc-double';
import { installDiscoverDouble, kConfig, renderDiscover } from '../../testing/discover-support';
import { categoriesOf, kPageSize, pageOf, paramsOf, platformListingOf, workspaceWebAddress } from '../../shared/workspaces/platform-workspaces-model';
import { PlatformWorkspacesPage } from './platform-workspaces-page';

let ipc: IpcDouble;
let listing: unknown;
let categories: unknown;
const ws = (id: string, over: Record<string, unknown> = {}) => ({ id, name: `Space ${id}`, memberCount: 3, updatedAt: null, ...over });
const renderAt = (path: string) => renderDiscover('/:platform/workspaces', <PlatformWorkspacesPage />, path);
const tracking = 'utm_source=tovra-app&utm_medium=app&utm_campaign=promotion';

beforeEach(async () => {
  await i18n.changeLanguage('en');
  listing = { workspaces: [ws('a'), ws('b')], total: 2 };
  categories = { categories: [{ name: 'Design', count: 2 }], uncategorized: 0 };
  ipc = installDiscoverDouble({
    bridge_workspaces_list: () => listing,
    bridge_workspace_categories_list: () => categories,
    'plugin:opener|open_url': () => null,
  });
});
afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

describe('platform workspaces model', () => {
  it.each([
    ['page=0', 1, 'canEdit'], ['page=abc', 1, 'canEdit'], ['page=3&role=viewer', 3, 'viewer'], ['page=-2&role=owner', 1, 'canEdit'],
    ['page=2.5&role=toString', 1, 'canEdit'],
  ])('reads %s as page %i, role %s', (query, page, role) => {
    expect(paramsOf(new URLSearchParams(query))).toMatchObject({ page, role });
  });

  it('keeps the first of repeated workspaces and pages locally without a total', () => {
    const read = platformListingOf({ workspaces: [ws('x', { name: 'Alpha' }), ws('x', { name: 'Dup' }), { name: 'no id' }, null,
      ...Array.from({ length: 30 }, (_, i) => ws(`w${i}`, { name: `beta ${i}` }))] });
    expect(read.workspaces[0].name).toBe('Alpha');
    expect(read.workspaces).toHaveLength(31);
    expect(pageOf(read, { keyword: '', page: 2 })).toMatchObject({ total: 31, pages: 2 });
    expect(pageOf(read, { keyword: '', page: 2 }).workspaces).toHaveLength(31 - kPageSize);
    expect(pageOf(read, { keyword: 'BETA 1', page: 1 }).workspaces.map((w) => w.name)).toEqual(Array.from({ length: 11 }, (_, i) => `beta ${i === 0 ? 1 : i + 9}`));
  });

  it('keeps a workspace with a long id or source whole and cuts a long name', () => {
    const read = platformListingOf({ workspaces: [ws('i'.repeat(513)),
      ws('ok', { name: 'n'.repeat(600), sourceType: 'doc', sourceId: 's'.repeat(513) })] });
    expect(read.workspaces.map((w) => [w.id.length, w.name.length, w.sourceType, w.sourceId?.length])).toEqual([
      [513, 512, null, undefined], [2, 512, 'doc', 513],
    ]);
    // The long id reaches the web address whole and encoded.
    expect(workspaceWebAddress('wexel', read.workspaces[0])).toContain(`/workspaces/${'i'.repeat(513)}?`);
  });

  it('shows every category the platform names, long or repeated, but no blank one or the marker', () => {
    const long = 'c'.repeat(600);
    const read = categoriesOf({ categories: [{ name: 'Design', count: 2 }, { name: long, count: 1 }, { name: 'Design', count: 3 },
      { name: ' ', count: 9 }, { name: '__uncategorized__', count: 9 }], uncategorized: 4, total: 5 });
    expect(read.categories).toEqual([{ name: 'Design', count: 2 }, { name: long, count: 1 }, { name: 'Design', count: 3 }]);
    expect(read.uncategorized).toBe(4);
  });

  it.each([
    ['wexel', null, `https://wexel.tovra.chat/workspaces/a%2Fb?${tracking}`],
    ['tovra', 'https://org.example/workspaces/a%2Fb?x=1', `https://org.example/workspaces/a%2Fb?${tracking}`],
    ['tovra', 'http://org.example/workspaces/a%2Fb', `https://tovra.chat/workspaces/a%2Fb?${tracking}`],
    ['tovra', 'https://u:p@org.example/workspaces/a%2Fb', `https://tovra.chat/workspaces/a%2Fb?${tracking}`],
    ['tovra', 'https://evil.example/elsewhere', `https://tovra.chat/workspaces/a%2Fb?${tracking}`],
    ['tovra', 'javascript:alert(1)', `https://tovra.chat/workspaces/a%2Fb?${tracking}`],
  ] as const)('opens a %s workspace given %s at %s', (platform, browserUrl, address) => {
    expect(workspaceWebAddress(platform, { id: 'a/b', browserUrl })).toBe(address);
  });
});

describe('platform workspaces page', () => {
  it('prepares one group chat at a time, creating a missing one for the workspace its creator owns', async () => {
    const user = userEvent.setup();
    listing = { workspaces: [ws('chat-1', { createdByCurrentUser: true }), ws('chat-2', { createdByCurrentUser: false })], total: 2 };
    let created: (roomId: string) => void = () => {};
    ipc.handle('matrix_list_rooms', () => ({ roomListReady: true, rooms: [] }));
    ipc.handle('matrix_create_group_room', () => new Promise((resolve) => (created = resolve)));
    ipc.handle('bridge_workspace_assistants_ensure', () => ({ assistants: [] }));
    ipc.handle('bridge_workspace_members_provision', () => ({ members: [] }));
    renderAt('/tovra/workspaces');
    await screen.findByText('Space chat-1');
    await user.dblClick(screen.getAllByRole('button', { name: 'Collaborate' })[0]);
    expect(await screen.findByRole('button', { name: 'Initializing…' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Collaborate' })).toBeDisabled();
    await waitFor(() => expect(ipc.callsOf('matrix_create_group_room')).toHaveLength(1));
    expect(ipc.callsOf('matrix_create_group_room')[0].request).toMatchObject({
      name: 'Space chat-1',
      workspaceAliasPolicy: 'reclaim',
      workspace: { id: 'chat-1', bridgeProvider: 'tovra-bridge', sourceType: 'tovra' },
    });
    act(() => created('!new:x'));
    expect(await screen.findByText('elsewhere /rooms/:roomId')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_create_group_room')).toHaveLength(1);
  });

  it('creates no chat when the organisation changes while the chat is prepared', async () => {
    const user = userEvent.setup();
    const client = createPageQueryClient();
    listing = { workspaces: [ws('chat-4', { createdByCurrentUser: true })], total: 1 };
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    ipc.handle('matrix_list_rooms', () => gate.then(() => ({ roomListReady: true, rooms: [] })));
    ipc.handle('matrix_create_group_room', () => '!wrong-org:x');
    renderDiscover('/:platform/workspaces', <PlatformWorkspacesPage />, '/tovra/workspaces', client);
    await user.click(await screen.findByRole('button', { name: 'Collaborate' }));
    await waitFor(() => expect(ipc.callsOf('matrix_list_rooms').length).toBeGreaterThan(0));
    // The back end reports the switch as the organisation-changed event does.
    const other = { organization: { id: 'org2', name: 'Other' }, role: 'member' };
    ipc.handle('matrix_get_organization_context', () => other);
    // The cache tells the page on its next task.
    await act(async () => {
      client.setQueryData(queryKeys.organizationContext(), other);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    await act(async () => release());
    expect(await screen.findByText(/the signed-in session or organization changed/)).toBeInTheDocument();
    expect(ipc.callsOf('matrix_create_group_room')).toHaveLength(0);
    expect(screen.queryByText('elsewhere /rooms/:roomId')).toBeNull();
  });

  it.each([
    ['en', 'This workspace\'s chat is unavailable because its room is linked to another workspace.'],
    ['zh-CN', '该工作空间的群聊不可用：其房间已关联到其他工作空间。'],
  ])('says in %s that the workspace\'s chat is unavailable', async (language, text) => {
    await i18n.changeLanguage(language);
    const user = userEvent.setup();
    listing = { workspaces: [ws('chat-4')], total: 1 };
    ipc.handle('matrix_list_rooms', () => ({ roomListReady: true, rooms: [] }));
    ipc.handle('matrix_create_group_room', () => {
      throw { code: 'WorkspaceGroupRoomUnavailable', message: 'workspace group chat is unavailable' };
    });
    renderAt('/tovra/workspaces');
    await user.click(await screen.findByRole('button', { name: language === 'en' ? 'Collaborate' : '协作' }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByText('workspace group chat is unavailable')).toBeNull();
  });

  it('opens the group chat a workspace has without creating a room', async () => {
    const user = userEvent.setup();
    listing = { workspaces: [ws('chat-3', { createdByCurrentUser: false })], total: 1 };
    ipc.handle('matrix_list_rooms', () => ({
      roomListReady: true,
      rooms: [{ roomId: '!old:x', workspace: { id: 'chat-3', bridgeProvider: 'tovra-bridge' } }],
    }));
    ipc.handle('matrix_create_group_room', () => '!never:x');
    renderAt('/tovra/workspaces');
    await user.click(await screen.findByRole('button', { name: 'Collaborate' }));
    expect(await screen.findByText('elsewhere /rooms/:roomId')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_create_group_room')).toHaveLength(0);
  });

  it('lists the workspaces with hostile names as text and opens one on the web site', async () => {
    const user = userEvent.setup();
    listing = { workspaces: [ws('a', { name: '<script>alert(1)</script>', memberCount: 1 }), ws('b', { memberCount: undefined })], total: 2 };
    renderAt('/tovra/workspaces');
    expect(await screen.findByText('<script>alert(1)</script>')).toBeInTheDocument();
    expect(screen.getByText('1 member')).toBeInTheDocument();
    expect(screen.getByText('2 workspaces')).toBeInTheDocument();
    expect(ipc.callsOf('bridge_workspaces_list')[0]).toEqual({
      provider: 'tovra-bridge', permissionFilter: 'can_edit', keyword: '', page: 1, pageSize: 24, includeCreatedBy: true,
    });
    await user.click(screen.getAllByRole('button', { name: 'Open' })[0]);
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toHaveLength(1));
    expect(ipc.callsOf('plugin:opener|open_url')[0].url).toBe(`https://tovra.chat/workspaces/a?${tracking}`);
  });

  // Each row: how opening the web page failed, and the text under the list.
  it.each([
    ['a command error', { code: 'Matrix', arg: 'refused', message: 'x' }, 'A Matrix error occurred: refused'],
    ['a bare text', 'no browser', 'no browser'],
    ['nothing to say', {}, 'Something went wrong. Please try again.'],
  ])('says why the web page did not open: %s', async (_name, failure, shown) => {
    const user = userEvent.setup();
    listing = { workspaces: [ws('a')], total: 1 };
    ipc.handle('plugin:opener|open_url', () => Promise.reject(failure));
    renderAt('/tovra/workspaces');
    await user.click(await screen.findByRole('button', { name: 'Open' }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });

  it.each([
    ['an unknown platform', '/nowhere/workspaces', () => {}, 'elsewhere'],
    ['a platform not available', '/wexel/workspaces', () => {}, 'Wexel workspaces are not available for this account.'],
    ['a missing provider', '/tovra/workspaces',
      () => ipc.handle('matrix_get_tamsi_config', () => ({ ...kConfig, workspaces: { ...kConfig.workspaces, tovraProvider: null } })),
      'The Tovra workspace service is not configured.'],
    ['a failed organisation context', '/tovra/workspaces',
      () => ipc.handle('matrix_get_organization_context', () => Promise.reject({ code: 'Matrix', message: 'connection refused' })),
      'Unable to load Tovra workspaces.'],
    ['a failed configuration', '/tovra/workspaces',
      () => ipc.handle('matrix_get_tamsi_config', () => Promise.reject({ code: 'Matrix', message: 'connection refused' })),
      'Unable to load Tovra workspaces.'],
    ['a failed listing', '/tovra/workspaces', () => ipc.handle('bridge_workspaces_list', () => Promise.reject({ code: 'Matrix', message: 'x' })),
      'Unable to load Tovra workspaces.'],
    ['an empty page', '/tovra/workspaces', () => { listing = { workspaces: [], total: 0 }; }, 'No matching Tovra workspaces.'],
  ])('says so for %s', async (_, path, setup, text) => {
    setup();
    renderAt(path);
    expect(await screen.findByText(new RegExp(text.replace(/[.*]/g, '\\$&')), {}, { timeout: 4000 })).toBeInTheDocument();
  });

  it('pulls a page beyond the last back and pages with the buttons', async () => {
    const user = userEvent.setup();
    listing = { workspaces: [ws('a')], total: 30 };
    renderAt('/tovra/workspaces?page=9');
    expect(await screen.findByText('2 / 2')).toBeInTheDocument();
    await waitFor(() => expect(ipc.callsOf('bridge_workspaces_list').some((c) => c.page === 2)).toBe(true));
    expect(screen.getByRole('button', { name: 'Next' })).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Previous' }));
    await waitFor(() => expect(ipc.callsOf('bridge_workspaces_list').some((c) => c.page === 1)).toBe(true));
  });

  it('keeps the refresh button usable while it spins', async () => {
    const user = userEvent.setup();
    renderAt('/tovra/workspaces');
    await screen.findByText('Space a');
    ipc.handle('bridge_workspaces_list', () => new Promise(() => {}));
    const refresh = screen.getByRole('button', { name: 'Refresh' });
    await user.click(refresh);
    await waitFor(() => expect(refresh).toHaveAttribute('aria-busy', 'true'));
    expect(refresh).toBeEnabled();
  });

  it('shows chips only with two entries and filters by the chosen one', async () => {
    const user = userEvent.setup();
    renderAt('/tovra/workspaces');
    await screen.findByText('Space a');
    expect(screen.queryByRole('group', { name: 'Categories' })).toBeNull();
    categories = { categories: [{ name: 'Design', count: 2 }], uncategorized: 4 };
    await user.click(screen.getByRole('button', { name: 'Refresh' }));
    const chips = await screen.findByRole('group', { name: 'Categories' });
    expect(within(chips).getAllByRole('button').map((b) => b.textContent)).toEqual(['All 6', 'Design 2', 'Uncategorized 4']);
    await user.click(within(chips).getByRole('button', { name: 'Uncategorized 4' }));
    await waitFor(() => expect(ipc.callsOf('bridge_workspaces_list').some((c) => c.uncategorized === true)).toBe(true));
  });

  it('drops a category the platform does not know', async () => {
    renderAt('/tovra/workspaces?category=Gone');
    await screen.findByText('Space a');
    await waitFor(() => expect(ipc.callsOf('bridge_workspaces_list').at(-1)).not.toHaveProperty('category'));
  });

  it('asks with the typed keyword once typing pauses, and with the chosen permission', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderAt('/tovra/workspaces?page=2');
    await screen.findByText('Space a');
    await user.type(screen.getByRole('searchbox', { name: 'Search workspaces' }), '  des ');
    expect(ipc.callsOf('bridge_workspaces_list').some((c) => c.keyword === 'des')).toBe(false);
    await act(async () => { vi.advanceTimersByTime(300); });
    await waitFor(() => expect(ipc.callsOf('bridge_workspaces_list').at(-1)).toMatchObject({ keyword: 'des', page: 1 }));
    await user.selectOptions(screen.getByRole('combobox', { name: 'Filter workspaces by permission' }), "I'm an admin");
    await waitFor(() => expect(ipc.callsOf('bridge_workspaces_list').at(-1)).toMatchObject({ keyword: 'des', permissionFilter: 'admin' }));
  });
});
