import type { BridgeWorkspaceSummaryDto } from '../../../api/contract.generated';
import { listedWorkspace } from '../../../testing/workspace-answers';
import { describe, expect, it, vi } from 'vitest';
import { autoInitPlatform, runAutoInit, type AutoInitDeps, type AutoInitRun } from './auto-init';
import type { TamsiConfig } from '../../../data/platforms';
import { WorkspaceGroupChats } from '../../../shared/workspaces/workspace-group-chat';

const kNow = Date.parse('2026-12-27T12:00:00Z');
const day = 86_400_000;
const at = (ms: number) => new Date(kNow - ms).toISOString();

function setup(rooms: unknown = { roomListReady: true, rooms: [] }, workspaces: BridgeWorkspaceSummaryDto[] = []) {
  const lines: string[] = [];
  const created: string[] = [];
  const policies: unknown[] = [];
  const log = (_: string, message: string) => void lines.push(message);
  const chats = new WorkspaceGroupChats({
    listRooms: () => Promise.resolve(rooms),
    createGroupRoom: (request) => {
      const id = String((request.workspace as { id: string }).id);
      created.push(id);
      policies.push(request.workspaceAliasPolicy);
      return Promise.resolve(`!${id}:x`);
    },
    ensureAssistants: () => Promise.resolve({ assistants: [] }),
    inviteRoomUsers: () => Promise.resolve(),
    provisionMembers: () => Promise.resolve({ members: [], skippedMembers: [], failures: [] }),
    log,
    now: () => kNow,
  });
  const deps: AutoInitDeps = {
    listRooms: () => Promise.resolve(rooms),
    listCreatedWorkspaces: vi.fn(() => Promise.resolve({ workspaces })),
    chats,
    log,
    now: () => kNow,
  };
  return { deps, lines, created, policies };
}

const run = (userId = '@a:x'): AutoInitRun => ({ platform: 'wexel', provider: 'wexel-bridge', userId, homeserver: 'x', isCurrent: () => true });

describe('workspace group chats in the background', () => {
  it('skips while the room list is not ready, without asking for workspaces', async () => {
    const { deps, lines } = setup({ roomListReady: false });
    await runAutoInit(run(), deps);
    expect(lines).toEqual(['[workspace-group-init] skipped: room list is not ready']);
    expect(deps.listCreatedWorkspaces).not.toHaveBeenCalled();
  });

  it('logs the message of a failed workspace listing, not the error object', async () => {
    const { deps, lines } = setup();
    deps.listCreatedWorkspaces = vi.fn(() => Promise.reject({ code: 'Matrix', message: 'Unrecognized request [404 / M_UNRECOGNIZED]' }));
    await runAutoInit(run(), deps);
    expect(lines).toEqual(['[workspace-group-init] skipped: workspaces unavailable: Unrecognized request [404 / M_UNRECOGNIZED]']);
  });

  it('gives a chat to the workspaces visited this week that have none, once per user', async () => {
    const workspaces = [
      listedWorkspace({ id: 'old', name: 'Old', lastVisitedAt: at(8 * day) }),
      listedWorkspace({ id: 'new', name: 'New', lastVisitedAt: at(day) }),
      listedWorkspace({ id: 'has', name: 'Has', lastVisitedAt: at(2 * day) }),
      listedWorkspace({ id: '', name: 'no id', lastVisitedAt: at(day) }),
    ];
    const rooms = { roomListReady: true, rooms: [{ roomId: '!has:x', workspace: { id: 'has', bridgeProvider: 'wexel-bridge' } }] };
    const { deps, lines, created, policies } = setup(rooms, workspaces);
    await runAutoInit(run('@u1:x'), deps);
    expect(created).toEqual(['new']);
    // An alias already taken is reused, never taken over, by the background run.
    expect(policies).toEqual(['reuse']);
    expect(lines).toContain('[workspace-group-init] starting count=1 workspaces=new');
    expect(lines.at(-1)).toBe('[workspace-group-init] finished created=1 failed=0');
    await runAutoInit(run('@u1:x'), deps);
    expect(created).toEqual(['new']);
    expect(lines.at(-1)).toBe('[workspace-group-init] check completed: no workspaces need a group chat');
  });
});

describe('the background run in the main window', () => {
  it('runs at once and on its interval while the setting is on, and stops when it is turned off', async () => {
    const { installDiscoverDouble, renderDiscover } = await import('../../../testing/discover-support');
    const { act } = await import('@testing-library/react');
    // The timers of the test library's waits are faked here too: the test looks on real time.
    const { eventually } = await import('../../../testing/eventually');
    const { createElement } = await import('react');
    const { WorkspaceGroupAutoInit } = await import('./auto-init');
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const ipc = installDiscoverDouble({
      settings_get_workspace_group_auto_init: () => true,
      matrix_list_rooms: () => ({ roomListReady: true, rooms: [] }),
    });
    const { deps } = setup({ roomListReady: false });
    const listRooms = vi.fn(deps.listRooms);
    try {
      renderDiscover('/x', createElement(WorkspaceGroupAutoInit, { deps: { ...deps, listRooms }, intervalMs: 60_000 }));
      await eventually(() => expect(listRooms).toHaveBeenCalledTimes(1));
      await act(async () => vi.advanceTimersByTime(60_000));
      await eventually(() => expect(listRooms).toHaveBeenCalledTimes(2));
      // The event's own value turns the run off, without the setting read again: its interval goes.
      const reads = ipc.callsOf('settings_get_workspace_group_auto_init').length;
      act(() => ipc.fire('settings:workspace-group-auto-init-changed', { enabled: false }));
      await eventually(() => expect(vi.getTimerCount()).toBe(0));
      expect(ipc.callsOf('settings_get_workspace_group_auto_init')).toHaveLength(reads);
      await act(async () => vi.advanceTimersByTime(180_000));
      expect(listRooms).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
      ipc.uninstall();
    }
  });

  it('lets a restarted run wait for the one still in flight, so two never overlap', async () => {
    const { installDiscoverDouble, renderDiscover } = await import('../../../testing/discover-support');
    const { act } = await import('@testing-library/react');
    const { eventually } = await import('../../../testing/eventually');
    const { createElement, useState } = await import('react');
    const { WorkspaceGroupAutoInit } = await import('./auto-init');
    let setIntervalMs: (ms: number) => void = () => {};
    function Harness({ deps: given }: { deps: AutoInitDeps }) {
      const [ms, set] = useState(3_600_000);
      setIntervalMs = set;
      return createElement(WorkspaceGroupAutoInit, { deps: given, intervalMs: ms });
    }
    const ipc = installDiscoverDouble({
      settings_get_workspace_group_auto_init: () => true,
      matrix_list_rooms: () => ({ roomListReady: true, rooms: [] }),
    });
    const { deps } = setup();
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    let active = 0;
    let most = 0;
    const listRooms = vi.fn(async () => {
      most = Math.max(most, ++active);
      if (listRooms.mock.calls.length === 1) await held;
      active--;
      return { roomListReady: true, rooms: [] };
    });
    try {
      renderDiscover('/x', createElement(Harness, { deps: { ...deps, listRooms } }));
      await eventually(() => expect(listRooms).toHaveBeenCalledTimes(1));
      // The effect restarts while the first run still waits on the room list.
      act(() => setIntervalMs(3_599_999));
      await act(async () => { await Promise.resolve(); });
      expect(listRooms).toHaveBeenCalledTimes(1);
      release();
      await eventually(() => expect(listRooms).toHaveBeenCalledTimes(2));
      expect(most).toBe(1);
    } finally {
      ipc.uninstall();
    }
  });

  it.each([
    ['the switch is turned off', 'switch'],
    ['the room list is read as not ready', 'rooms'],
  ] as const)('lets a run in flight finish when %s, as only another session, organisation or platform stops it', async (_, change) => {
    const { installDiscoverDouble, renderDiscover } = await import('../../../testing/discover-support');
    const { act } = await import('@testing-library/react');
    const { eventually } = await import('../../../testing/eventually');
    const { createElement } = await import('react');
    const { WorkspaceGroupAutoInit } = await import('./auto-init');
    const { createPageQueryClient } = await import('../../../frame/query-client');
    const { queryKeys } = await import('../../../data/query-keys');
    let ready = true;
    const ipc = installDiscoverDouble({
      settings_get_workspace_group_auto_init: () => true,
      matrix_list_rooms: () => ({ roomListReady: ready, rooms: [] }),
    });
    const { deps, created } = setup();
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    const listCreatedWorkspaces = vi.fn(async () => {
      await held;
      // The tried workspaces live as long as the page: each case has its own.
      return { workspaces: [listedWorkspace({ id: change, name: change, lastVisitedAt: at(day) })] };
    });
    const client = createPageQueryClient();
    try {
      renderDiscover('/x', createElement(WorkspaceGroupAutoInit, { deps: { ...deps, listCreatedWorkspaces }, intervalMs: 3_600_000 }), '/x', client);
      await eventually(() => expect(listCreatedWorkspaces).toHaveBeenCalledTimes(1));
      if (change === 'switch') {
        act(() => ipc.fire('settings:workspace-group-auto-init-changed', { enabled: false }));
      } else {
        ready = false;
        await act(() => client.invalidateQueries({ queryKey: queryKeys.rooms() }));
      }
      release();
      await eventually(() => expect(created).toEqual([change]));
      expect(listCreatedWorkspaces).toHaveBeenCalledTimes(1);
    } finally {
      ipc.uninstall();
    }
  });

  it('waits for the first sync to complete the room list and then runs at once', async () => {
    const { installDiscoverDouble, renderDiscover } = await import('../../../testing/discover-support');
    const { waitFor } = await import('@testing-library/react');
    const { createElement } = await import('react');
    const { WorkspaceGroupAutoInit } = await import('./auto-init');
    const { createPageQueryClient } = await import('../../../frame/query-client');
    const { queryKeys } = await import('../../../data/query-keys');
    let ready = false;
    const answer = () => ({ roomListReady: ready, rooms: [] });
    const ipc = installDiscoverDouble({ settings_get_workspace_group_auto_init: () => true, matrix_list_rooms: answer });
    const { deps } = setup();
    const listCreatedWorkspaces = vi.fn(deps.listCreatedWorkspaces);
    const client = createPageQueryClient();
    try {
      renderDiscover('/x', createElement(WorkspaceGroupAutoInit, {
        deps: { ...deps, listRooms: () => Promise.resolve(answer()), listCreatedWorkspaces }, intervalMs: 3_600_000,
      }), '/x', client);
      await waitFor(() => expect(ipc.callsOf('matrix_list_rooms').length).toBeGreaterThan(0));
      // The first sync completes the list; the back end's rooms-updated event refreshes it.
      ready = true;
      await client.invalidateQueries({ queryKey: queryKeys.rooms() });
      await waitFor(() => expect(listCreatedWorkspaces).toHaveBeenCalledTimes(1), { timeout: 10_000 });
    } finally {
      ipc.uninstall();
    }
  });
});

describe('the platform of the background run', () => {
  const config = (wexel: boolean, tovra: boolean, providers = { wexel: 'wexel-bridge', tovra: 'tovra-bridge' }) =>
    ({
      wexel: wexel ? { allowedOrganizationIds: ['org'] } : null,
      tovra: tovra ? { allowedOrganizationIds: ['org'] } : null,
      workspaces: { wexelProvider: { id: providers.wexel }, tovraProvider: { id: providers.tovra } },
    }) as unknown as TamsiConfig;
  it.each([
    ['both available: Wexel first', config(true, true), { platform: 'wexel', provider: 'wexel-bridge' }],
    ['Tovra only', config(false, true), { platform: 'tovra', provider: 'tovra-bridge' }],
    ['Wexel without a provider', config(true, true, { wexel: ' ', tovra: 'tovra-bridge' }), { platform: 'tovra', provider: 'tovra-bridge' }],
    ['neither', config(false, false), null],
  ])('%s', (_, given, expected) => {
    expect(autoInitPlatform(given, 'org')).toEqual(expected);
  });
});
