import userEvent from '@testing-library/user-event';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { IpcDouble } from '../../../testing/ipc-double';
import { taskStatsAnswer, taskSummary } from '../../../testing/task-answers';
import { environmentAnswer, environmentCandidate, listedWorkspace, roomWorkspace } from '../../../testing/workspace-answers';
import { untilOnVirtualClock } from '../../../testing/virtual-clock';
import { installPeopleDouble, renderPeople } from '../../../testing/people-support';
import { RoomWorkspacePanel } from './room-workspace-panel';
import { listingLookups, RoomWorkspaceSections } from './room-workspace-sections';
import type { RoomSummary } from '../../../api/room-types';
import { roomWorkspaces, type Provider, type RoomWorkspaces } from '../../../shared/workspaces/workspace-model';
import { explorerRequest } from '../../../testing/explorer-request';

let ipc: IpcDouble;
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});
const held = () => {
  let release: (v: unknown) => void = () => {};
  const promise = new Promise((r) => (release = r));
  return { promise, release };
};

const kCoding: Provider = { id: 'code-bridge', kind: 'coding', deprecated: false };
const kWexel: Provider = { id: 'wexel-bridge', kind: 'wexel', deprecated: false };
const hostile = '<img src=x onerror="window.__pwned=1">';
const own = roomWorkspace({ id: 'w1', name: hostile, bridgeProvider: 'code-bridge' });
const wexel = roomWorkspace({ id: 'x1', name: 'Plans', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', sourceId: 'org1' });

function mount(room: RoomWorkspaces, providers: Provider[] = [kCoding], canManage = true) {
  const onChanged = vi.fn();
  renderPeople(<RoomWorkspacePanel roomId="!r:s" workspaces={roomWorkspaces(room)} providers={providers} canManage={canManage} onChanged={onChanged} />);
  return onChanged;
}

describe('room workspace section', () => {
  it('shows names as text and opens the explorer once however often the row is clicked', async () => {
    const opening = held();
    ipc = installPeopleDouble({ open_bridge_explorer_window: () => opening.promise, bridge_tasks_get_stats: () => taskStatsAnswer() });
    mount({ workspaces: [own, roomWorkspace({ id: 'junk' })] });
    // Named by what it does, with all the text it shows in that name; the source's label follows
    // it in the row.
    const row = await screen.findByRole('button', { name: `Open ${hostile}` });
    expect(row).toHaveTextContent(hostile);
    expect(row).toHaveAttribute('title', `Open ${hostile}`);
    expect(row.parentElement).toHaveTextContent(`${hostile}Legacy`);
    expect(document.querySelector('img')).toBeNull();
    // A click on the label opens the workspace like one on the name.
    fireEvent.click(within(row.parentElement!).getByText('Legacy'));
    fireEvent.click(row);
    const request = explorerRequest({ workspaceId: 'w1', workspaceName: hostile, bridgeProvider: 'code-bridge', roomId: '!r:s' });
    expect(ipc.callsOf('open_bridge_explorer_window')).toEqual([{ request }]);
    // While the window opens, the row says so.
    await waitFor(() => expect(row.getAttribute('aria-busy')).toBe('true'));
    opening.release(null);
    await waitFor(() => expect(row.getAttribute('aria-busy')).toBeNull());
    // Once that window is open a click opens it again: the second click was dropped, not kept for later.
    await waitFor(() => {
      fireEvent.click(row);
      expect(ipc.callsOf('open_bridge_explorer_window')).toHaveLength(2);
    });
    expect(ipc.callsOf('open_bridge_explorer_window')).toEqual([{ request }, { request }]);
  });

  it('opens a platform workspace read-only in the member\'s environment, and says when opening failed', async () => {
    ipc = installPeopleDouble({
      bridge_execution_environment_get: () => environmentAnswer({ canSelect: true, selectedEnvironmentId: 'e2', candidates: [environmentCandidate({ id: 'e2', name: 'GPU box', online: true })] }),
      open_bridge_explorer_window: () => Promise.reject(new Error('no window')),
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspace: wexel }, [kWexel]);
    // The member's environment is known before the row is clicked.
    await screen.findByRole('button', { name: 'GPU box' });
    fireEvent.click(screen.getByRole('button', { name: 'Open Plans' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to open workspace');
    expect(ipc.callsOf('open_bridge_explorer_window')[0]).toEqual({
      request: expect.objectContaining({ workspaceId: 'x1', readOnly: true, source: 'EXECUTION', executionEnvironmentId: 'e2', sourceType: 'wexel', sourceId: 'org1' }) as unknown,
    });
  });

  it('offers binding only to managers', async () => {
    ipc = installPeopleDouble();
    mount({}, [kCoding], false);
    expect((await screen.findByText('No workspace associated')).tagName).toBe('SPAN');
    expect(screen.queryByRole('button', { name: 'Workspace settings' })).toBeNull();
  });
});

describe('room workspace sections', () => {
  it('ask an own bridge for its listing once, each Wexel or Tovra workspace by its name, and nothing for the others', () => {
    const room = roomWorkspaces({ workspaces: [own, roomWorkspace({ id: 'w2', name: 'Two', bridgeProvider: 'code-bridge', sourceType: 'tunnel', tunnelId: 't' }),
      wexel, roomWorkspace({ id: 'o1', name: 'Ops', bridgeProvider: 'tovra-bridge', sourceType: 'tovra' }),
      roomWorkspace({ id: 'm1', name: 'Mail', bridgeProvider: 'tamsi-bridge', sourceType: 'tamsi' }), roomWorkspace({ id: 'n1', name: 'Nowhere', sourceType: 'wexel' })] });
    expect(listingLookups(room).map((l) => [l.bridge, l.options.sourceType, l.options.keyword ?? null])).toEqual([
      ['code-bridge', 'coding', null], ['wexel-bridge', 'wexel', 'Plans'], ['tovra-bridge', 'tovra', 'Ops'],
    ]);
  });

  it('show a Wexel workspace as its bridge lists it, found by a search for its name', async () => {
    ipc = installPeopleDouble({
      bridge_workspaces_list: () => ({
        workspaces: [
          listedWorkspace({ id: 'x2', name: 'Plans (copy)', sourceType: 'wexel', sourceId: 'org1' }),
          listedWorkspace({ id: 'x1', name: 'Plans 2027', sourceType: 'wexel', sourceId: 'org1', uploadMaxBytes: 2048 }),
        ],
        total: 2,
      }),
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    const room = { roomId: '!r:s', workspaces: [wexel] } as unknown as RoomSummary;
    renderPeople(<RoomWorkspaceSections room={room} members={[]} ownUserId={null} />);
    expect(await screen.findByRole('button', { name: 'Open Plans 2027' })).toBeTruthy();
    expect(ipc.callsOf('bridge_workspaces_list')).toEqual([
      { provider: 'wexel-bridge', sourceType: 'wexel', keyword: 'Plans', page: 1, pageSize: 24, permissionFilter: 'all' },
    ]);
  });
});

describe('room workspace section with several workspaces', () => {
  it('selects a workspace with its own button, without opening it', async () => {
    ipc = installPeopleDouble({ open_bridge_explorer_window: () => null, bridge_tasks_get_stats: () => taskStatsAnswer() });
    localStorage.clear();
    renderPeople(<RoomWorkspacePanel roomId="!r:s" ownUserId="@me:s" providers={[kCoding]} canManage onChanged={vi.fn()}
      workspaces={roomWorkspaces({ workspaces: [own, roomWorkspace({ id: 'w2', name: 'Docs', bridgeProvider: 'code-bridge' })] })} />);
    const group = await screen.findByRole('radiogroup', { name: 'Workspace' });
    const radios = within(group).getAllByRole('radio');
    expect(radios.map((r) => [r.getAttribute('aria-label'), r.getAttribute('aria-checked')])).toEqual([
      [`Select ${hostile}`, 'true'], ['Select Docs', 'false'],
    ]);
    fireEvent.click(within(group).getByRole('radio', { name: 'Select Docs' }));
    await waitFor(() => expect(within(group).getByRole('radio', { name: 'Select Docs' })).toHaveAttribute('aria-checked', 'true'));
    expect(ipc.callsOf('open_bridge_explorer_window')).toEqual([]);
  });
});

describe('room workspace section without a provider', () => {
  it('opens the settings for a manager, which say that no provider is configured', async () => {
    ipc = installPeopleDouble();
    mount({}, []);
    fireEvent.click(await screen.findByRole('button', { name: 'Workspace settings' }));
    expect(await screen.findByText('Bridge workspace provider is not configured.')).toBeInTheDocument();
  });
});

describe('binding dialog', () => {
  it('searches 300 ms after the last keystroke from page 1, and binds a row once with its effective source', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const binding = held();
    const listed: Record<string, unknown>[] = [];
    ipc = installPeopleDouble({
      bridge_workspaces_list: (args) => {
        listed.push(args);
        return { workspaces: Array.from({ length: 24 }, (_, i) => listedWorkspace({ id: `p${i}`, name: `Plan ${i}`, visibility: i === 0 ? 'public' : 'private' })), total: 60 };
      },
      matrix_set_room_bridge_workspace: () => binding.promise,
    });
    const onChanged = mount({}, [kCoding, kWexel]);
    fireEvent.click(await untilOnVirtualClock(() => screen.getByRole('button', { name: 'No workspace associated' })));
    await act(() => vi.advanceTimersByTimeAsync(300));
    const dialog = await untilOnVirtualClock(() => screen.getByRole('dialog'));
    fireEvent.click(within(dialog).getByRole('tab', { name: 'Wexel' }));
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(await untilOnVirtualClock(() => within(dialog).getByText('60 workspaces'))).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Next' }));
    await untilOnVirtualClock(() => expect(within(dialog).getByText(/^\s*2 \/ 3\s*$/)).toBeTruthy());
    expect(listed.at(-1)).toMatchObject({ provider: 'wexel-bridge', sourceType: 'wexel', page: 2, pageSize: 24, permissionFilter: 'can_edit' });
    fireEvent.change(within(dialog).getByRole('searchbox', { name: 'Search workspaces' }), { target: { value: '  Pl' } });
    fireEvent.change(within(dialog).getByRole('searchbox', { name: 'Search workspaces' }), { target: { value: '  Plan ' } });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(listed.some((a) => a.keyword !== '')).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await untilOnVirtualClock(() => expect(listed.at(-1)).toMatchObject({ keyword: 'Plan', page: 1 }));
    const row = await untilOnVirtualClock(() => within(dialog).getByRole('button', { name: /Plan 0/ }));
    expect(within(row).getByText('Public')).toBeTruthy();
    fireEvent.click(row);
    fireEvent.click(row);
    expect(within(dialog).getByRole('button', { name: 'Plan 1Legacy' })).toHaveProperty('disabled', true);
    binding.release(null);
    await untilOnVirtualClock(() => expect(onChanged).toHaveBeenCalled());
    expect(ipc.callsOf('matrix_set_room_bridge_workspace')).toEqual([{
      request: { roomId: '!r:s', workspaceId: 'p0', workspaceName: 'Plan 0', bridgeProvider: 'wexel-bridge', tunnelId: null, sourceType: 'hosted', sourceId: 'wexel' },
    }]);
    expect(onChanged).toHaveBeenCalledTimes(1);
  });

  it('puts the bound workspace first, marks it deleted when the full list lacks it, and unbinds it; a failure is shown', async () => {
    ipc = installPeopleDouble({
      bridge_workspaces_list: () => ({ workspaces: [listedWorkspace({ id: 'other', name: 'Other' })] }),
      matrix_set_room_bridge_workspace: () => Promise.reject(new Error('forbidden')),
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspace: roomWorkspace({ id: 'w1', name: 'Gone', bridgeProvider: 'code-bridge' }) });
    fireEvent.click(await screen.findByRole('button', { name: 'Workspace settings' }));
    const dialog = await screen.findByRole('dialog');
    const rows = await within(dialog).findAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual(['GoneLegacyDeleted', 'OtherLegacy']);
    fireEvent.click(within(rows[0]).getByRole('button'));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Failed to associate workspace');
    expect(ipc.callsOf('matrix_set_room_bridge_workspace')[0]).toMatchObject({ request: { workspaceId: 'w1', remove: true } });
  });

  it('finds the bound workspace far down a long listing: not deleted, and shown on its own page', async () => {
    ipc = installPeopleDouble({
      bridge_workspaces_list: () => ({ workspaces: Array.from({ length: 300 }, (_, i) => listedWorkspace({ id: `w${i}`, name: `Space ${i}` })) }),
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspace: roomWorkspace({ id: 'w250', name: 'Space 250', bridgeProvider: 'code-bridge' }) });
    fireEvent.click(await screen.findByRole('button', { name: 'Workspace settings' }));
    const dialog = await screen.findByRole('dialog');
    const rows = await within(dialog).findAllByRole('listitem');
    expect(rows[0].textContent).toBe('Space 0Legacy');
    expect(within(dialog).getByText('300 workspaces')).toBeTruthy();
    expect(within(dialog).queryByText('Deleted')).toBeNull();
  });

  it('takes keys typed as soon as it opens into its search field', async () => {
    ipc = installPeopleDouble({ bridge_workspaces_list: () => ({ workspaces: [listedWorkspace({ id: 'p1', name: 'Plan' })] }) });
    mount({});
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'No workspace associated' }));
    await user.keyboard('Plan');
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('searchbox', { name: 'Search workspaces' })).toHaveValue('Plan');
  });

  it('says when the list failed, retries, and leads to the workspaces page', async () => {
    let fail = true;
    ipc = installPeopleDouble({ bridge_workspaces_list: () => (fail ? Promise.reject(new Error('down')) : { workspaces: [] }) });
    mount({});
    fireEvent.click(await screen.findByRole('button', { name: 'No workspace associated' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to load workspaces');
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByText('No workspaces available');
    fireEvent.click(screen.getByRole('button', { name: 'Manage workspaces' }));
    await screen.findByText('elsewhere');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  const kTovra: Provider = { id: 'tovra-bridge', kind: 'tovra', deprecated: false };
  const tracking = '?utm_source=tovra-app&utm_medium=app&utm_campaign=promotion';
  it.each([
    ['Wexel', 'https://org.example', 'https://wexel.tovra.chat/workspaces/', kWexel],
    ['Tovra', 'https://tovra.org.example', 'https://tovra.org.example/workspaces/', kTovra],
    ['Tovra', 'https://evil.example/phish?x=1', 'https://tovra.chat/workspaces/', kTovra],
    ['Tovra', null, 'https://tovra.chat/workspaces/', kTovra],
  ])('the %s manage button opens the workspaces page of its web site (listing origin %s)', async (name, origin, page, provider) => {
    ipc = installPeopleDouble({
      bridge_workspaces_list: () => ({ workspaces: [], browserOrigin: origin }),
      'plugin:opener|open_url': () => null,
    });
    mount({}, [provider]);
    fireEvent.click(await screen.findByRole('button', { name: 'No workspace associated' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByText('No workspaces available');
    fireEvent.click(within(dialog).getByRole('button', { name: `Manage ${name} workspaces` }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toEqual([{ url: page + tracking }]));
  });

  it.each([[true, 1], [false, 0]])('a message\'s binding request opens the settings once for a manager (%s)', async (canManage, dialogs) => {
    ipc = installPeopleDouble({ bridge_workspaces_list: () => ({ workspaces: [] }) });
    function Harness() {
      const [token, setToken] = useState(1);
      return (
        <>
          <button type="button" onClick={() => setToken((n) => n + 1)}>again</button>
          <button type="button" onClick={() => setToken((n) => n)}>same</button>
          <RoomWorkspacePanel roomId="!r:s" workspaces={[]} providers={[kCoding, kWexel]} canManage={canManage} onChanged={() => {}}
            bindingRequest={{ sourceType: 'wexel', token }} />
        </>
      );
    }
    renderPeople(<Harness />);
    if (dialogs === 0) {
      await screen.findByText('No workspace associated');
      expect(screen.queryByRole('dialog')).toBeNull();
      return;
    }
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByRole('tab', { name: 'Wexel' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    // Drawing the same request again does not open it again; the next request does.
    fireEvent.click(screen.getByRole('button', { name: 'same' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'again' }));
    expect(await screen.findByRole('dialog')).toBeTruthy();
  });

  it('says when the manage page could not be opened', async () => {
    ipc = installPeopleDouble({
      bridge_workspaces_list: () => ({ workspaces: [] }),
      'plugin:opener|open_url': () => Promise.reject(new Error('no browser')),
    });
    mount({}, [kWexel]);
    fireEvent.click(await screen.findByRole('button', { name: 'No workspace associated' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Manage Wexel workspaces' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Failed to open the workspace list. Please try again.');
  });
});

describe('execution environment', () => {
  const env = (n: number, selected: string | null) => environmentAnswer({
    canSelect: true, selectedEnvironmentId: selected,
    candidates: Array.from({ length: n }, (_, i) => environmentCandidate({ id: `e${i}`, name: `Box ${i}`, online: i !== 0 })),
  });

  it('shows the Wexel section before the Tovra one, whatever the room\'s order of workspaces', async () => {
    const tovra = roomWorkspace({ id: 't1', name: 'Notes', bridgeProvider: 'tovra-bridge', sourceType: 'tovra', sourceId: 'org1' });
    ipc = installPeopleDouble({
      bridge_execution_environment_get: (args) => {
        const name = (args as { workspaceId: string }).workspaceId === 'x1' ? 'Wexel box' : 'Tovra box';
        return environmentAnswer({ canSelect: true, selectedEnvironmentId: 'e1', candidates: [environmentCandidate({ id: 'e1', name, online: true })] });
      },
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspaces: [tovra, wexel] }, [kWexel, { id: 'tovra-bridge', kind: 'tovra', deprecated: false }]);
    await screen.findByRole('button', { name: 'Wexel box' });
    await screen.findByRole('button', { name: 'Tovra box' });
    const sections = screen.getAllByRole('region', { name: 'Execution environment' });
    expect(sections.map((section) => within(section).getByRole('button').textContent)).toEqual(['Wexel box', 'Tovra box']);
  });

  it.each([[5, false], [6, true]])('with %i environments the menu has a search field: %s', async (n, search) => {
    ipc = installPeopleDouble({ bridge_execution_environment_get: () => env(n, null), bridge_tasks_get_stats: () => taskStatsAnswer() });
    mount({ workspace: wexel }, [kWexel]);
    fireEvent.click(await screen.findByRole('button', { name: 'Default environment' }));
    expect(screen.queryByRole('searchbox', { name: 'Search execution environments' }) !== null).toBe(search);
  });

  it('finds environments by name and pinyin, and the arrow keys move between the field and the items', async () => {
    const names = ['广州机房', 'Build farm', 'Shanghai GPU', '深圳备用', 'Laptop', 'Desk'];
    ipc = installPeopleDouble({
      bridge_execution_environment_get: () => environmentAnswer({
        canSelect: true, selectedEnvironmentId: null,
        candidates: names.map((name, i) => environmentCandidate({ id: `e${i}`, name, online: name !== 'Desk' })),
      }),
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspace: wexel }, [kWexel]);
    fireEvent.click(await screen.findByRole('button', { name: 'Default environment' }));
    const field = screen.getByRole('searchbox', { name: 'Search execution environments' });
    const listed = () => within(screen.getByRole('menu')).getAllByRole('menuitemradio').map((b) => b.textContent);
    for (const [query, expected] of [
      ['gz', ['Default environment', '广州机房']],
      ['Guang Zhou', ['Default environment', '广州机房']],
      ['sz', ['Default environment', '深圳备用']],
      ['GPU', ['Default environment', 'Shanghai GPU']],
    ] as const) {
      fireEvent.change(field, { target: { value: query } });
      await waitFor(() => expect(listed()).toEqual(expected));
    }
    fireEvent.change(field, { target: { value: 'nothing like it' } });
    expect(screen.getByText('No matching execution environments')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'd' } });
    // "Desk" is offline, so the last enabled item is the one before it.
    await waitFor(() => expect(listed()).toEqual(['Default environment', 'Build farm', 'Desk']));
    field.focus();
    fireEvent.keyDown(field, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toBe('Build farm');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toBe('Default environment');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(field);
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Default environment');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Build farm');
  });

  it('says nothing matches only for a search, not for an environment list that is empty', async () => {
    ipc = installPeopleDouble({
      bridge_execution_environment_get: () => environmentAnswer({ canSelect: true, selectedEnvironmentId: 'gone', candidates: [] }),
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspace: wexel }, [kWexel]);
    fireEvent.click(await screen.findByRole('button', { name: /Selected environment unavailable/ }));
    expect(within(screen.getByRole('menu')).getAllByRole('menuitemradio').map((b) => b.textContent)).toEqual(['Default environment']);
    expect(screen.queryByText('No matching execution environments')).toBeNull();
  });

  it('warns about an offline selection, keeps it choosable, and switches once', async () => {
    const saving = held();
    ipc = installPeopleDouble({
      bridge_execution_environment_get: () => env(3, 'e0'),
      bridge_execution_environment_set: () => saving.promise,
      bridge_tasks_get_stats: () => taskStatsAnswer(),
    });
    mount({ workspace: wexel }, [kWexel]);
    expect(await screen.findAllByText('Messages to the Agent will fail. Choose another environment or switch back to the default.')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Selected environment unavailable' }));
    const menu = screen.getByRole('menu');
    expect(within(menu).getByRole('menuitemradio', { name: 'Box 0' })).toHaveProperty('disabled', false);
    const box1 = within(menu).getByRole('menuitemradio', { name: 'Box 1' });
    fireEvent.click(box1);
    fireEvent.click(box1);
    saving.release({});
    // The menu closes once the switch is saved and the environment read again.
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    expect(ipc.callsOf('bridge_execution_environment_set')).toEqual([{ provider: 'wexel-bridge', workspaceId: 'x1', roomId: '!r:s', executionEnvironmentId: 'e1' }]);
  });
});

describe('room tasks', () => {
  it('shows the status grid and recent tasks, and opens the board and the chats', async () => {
    const board = held();
    ipc = installPeopleDouble({
      bridge_tasks_get_stats: () => taskStatsAnswer({
        total: 6, byStatus: { backlog: 3, completed: 1, bogus: Number.NaN, blocked: 2 },
        recentActiveTasks: [
          taskSummary('t1', { title: hostile, status: 'completed', matrixEvents: [{ roomId: '!r:s', threadRootEventId: '$root' }] }),
          taskSummary('t2', { title: 'No chat', status: 'backlog' }),
        ],
      }),
      open_task_board_window: () => board.promise,
      focus_main_window: () => null,
    });
    mount({ workspace: own });
    const tasks = await screen.findByRole('region', { name: 'Tasks' });
    await within(tasks).findByRole('button', { name: 'Planned0' });
    // The grid shows the four statuses of an own workspace, and no other.
    expect(within(tasks).getAllByRole('button').map((b) => b.textContent).slice(1, 5)).toEqual(['Not started3', 'Planned0', 'In progress0', 'Completed1']);
    expect(within(tasks).queryByRole('button', { name: 'blocked2' })).toBeNull();
    fireEvent.click(within(tasks).getByRole('button', { name: 'Planned0' }));
    // While the board opens the section says so, and a click is dropped: the task's click goes
    // through once it has opened.
    await waitFor(() => expect(tasks.getAttribute('aria-busy')).toBe('true'));
    fireEvent.click(within(tasks).getByRole('button', { name: hostile }));
    expect(ipc.callsOf('open_task_board_window')).toHaveLength(1);
    board.release(null);
    await waitFor(() => expect(tasks.getAttribute('aria-busy')).toBeNull());
    await waitFor(() => {
      fireEvent.click(within(tasks).getByRole('button', { name: hostile }));
      expect(ipc.callsOf('open_task_board_window')).toHaveLength(2);
    });
    expect(ipc.callsOf('open_task_board_window').map((a) => a.request)).toEqual([
      expect.objectContaining({ initialStatus: 'planned', initialView: 'list', roomId: '!r:s' }),
      expect.objectContaining({ initialStatus: 'completed', initialTaskSlug: 't1' }),
    ]);
    expect(within(tasks).getAllByRole('button', { name: 'Open latest chat' })).toHaveLength(1);
    fireEvent.click(within(tasks).getByRole('button', { name: 'Open latest chat' }));
    await waitFor(() => expect(ipc.emitted).toContainEqual({ event: 'app:task-thread-selected', payload: { roomId: '!r:s', threadId: '$root' } }));
  });

  it.each([
    [{ code: 'Matrix', arg: 'HTTP status 403', message: 'forbidden' }, 'Not allowed to view tasks'],
    [new Error('down'), 'Failed to load tasks'],
  ])('says why tasks did not load (%o)', async (error, message) => {
    ipc = installPeopleDouble({ bridge_tasks_get_stats: () => Promise.reject(error) });
    mount({ workspace: own });
    expect((await within(await screen.findByRole('region', { name: 'Tasks' })).findByRole('alert')).textContent).toBe(message);
  });

  it('opens a platform task in the detail window and shows its linked chat', async () => {
    ipc = installPeopleDouble({
      bridge_execution_environment_get: () => environmentAnswer({ canSelect: false }),
      bridge_tasks_get_stats: () => taskStatsAnswer({ total: 1, byStatus: { review: 1 }, workspaceUrl: 'https://wexel.example/w/x1', recentActiveTasks: [taskSummary('T-1', { title: 'Spec', status: 'review', taskItemId: 'i1' })] }),
      wexel_task_conversation_links_batch: () => [{ taskItemId: 'i1', conversations: [{ title: 'Spec talk', location: { roomId: '!r:s', eventId: '$e' } }] }],
      open_wexel_task_detail_window: () => null,
      open_wexel_task_list_window: () => null,
    });
    mount({ workspace: wexel }, [kWexel]);
    const tasks = await screen.findByRole('region', { name: 'Tasks' });
    await within(tasks).findByRole('button', { name: 'Spec talk' });
    fireEvent.click(within(tasks).getByRole('button', { name: 'Spec' }));
    // The list's click goes through once the task's window has opened.
    await waitFor(() => {
      fireEvent.click(within(tasks).getByRole('button', { name: 'Review1' }));
      expect(ipc.callsOf('open_wexel_task_list_window')).toHaveLength(1);
    });
    expect(ipc.callsOf('open_wexel_task_detail_window')[0]).toEqual({ request: expect.objectContaining({ initialTaskRef: 'T-1', roomId: '!r:s' }) as unknown });
    expect(ipc.callsOf('open_wexel_task_list_window')[0]).toEqual({ request: expect.objectContaining({ initialPhase: 'REVIEW', workspaceUrl: 'https://wexel.example/w/x1' }) as unknown });
    expect(ipc.callsOf('wexel_task_conversation_links_batch')[0]).toMatchObject({ taskItemIds: ['i1'] });
  });
});
