import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, screenshot, sharedHarness } from './harness';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineSnapshot } from './rooms-fixtures';
import { taskStatsAnswer, taskSummary } from '../src/testing/task-answers';
import { listedWorkspace } from '../src/testing/workspace-answers';

const kServer = 'matrix.tovra.chat';

const hostile = '<img src=x onerror="window.__pwned=1">';
const bound = { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'hosted', sourceId: 'code' };

function answers(): Record<string, Answer> {
  const base = roomsAnswers(5, timelineSnapshot(1, 10, true));
  const room = roomSummary(0, { workspaces: [bound] });
  return {
    ...base,
    matrix_list_rooms: { value: { rooms: [room, roomSummary(1)], ready: true, roomListReady: true } },
    matrix_get_room: { value: room },
    matrix_get_room_members: {
      value: [{ roomId: kRoomId, userId: `@ana:${kServer}`, displayName: 'Ana', avatarUrl: null, membership: 'join', powerLevel: 100 }],
    },
    matrix_get_room_capabilities: {
      value: { canInvite: false, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true },
    },
    matrix_get_tamsi_config: { value: { workspaces: { bridgeProviders: [{ id: 'code-bridge', name: 'Code' }] } } },
    bridge_tasks_get_stats: {
      value: taskStatsAnswer({
        total: 9, byStatus: { backlog: 4, planned: 2, in_progress: 2, completed: 1 },
        recentActiveTasks: [
          taskSummary('T-7', { title: 'Draft the launch plan', status: 'in_progress', matrixEvents: [{ roomId: kRoomId, threadRootEventId: '$plan' }] }),
          taskSummary('T-8', { title: hostile, status: 'completed' }),
        ],
      }),
    },
    bridge_workspaces_list: {
      value: {
        workspaces: [
          listedWorkspace(bound),
          ...Array.from({ length: 30 }, (_, i) => listedWorkspace({ id: `p${i}`, name: `Project ${i + 1}`, visibility: i === 0 ? 'public' : 'private' })),
        ],
      },
    },
    matrix_set_room_bridge_workspace: { value: null },
    open_task_board_window: { value: null },
    // Never answered: a double click while the window opens sends one request.
    open_bridge_explorer_window: { pending: true },
    update_get_state: { value: { enabled: false } },
    matrix_get_effective_meeting_config: { value: {} },
    settings_get_thread_list_mode: { value: 'panel' },
    matrix_get_starred_threads: { value: { threads: [] } },
    matrix_get_room_threads: { value: { threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    matrix_get_archived_threads: { value: { rooms: [] } },
  };
}

const harness = sharedHarness();

describe('room workspace in the browser', () => {
  it('shows the bound workspace and its tasks, opens the board and the explorer, and binds another workspace', async () => {
    const page = await harness.open(kRoomPath, answers());
    // The room's workspace sections stand in its side panel.
    const drawer = page.getByTestId('room-side-panel');
    const tasks = drawer.getByRole('region', { name: 'Tasks' });
    await tasks.getByRole('button', { name: /^Not started\s*4$/ }).waitFor();
    await tasks.getByText(hostile).waitFor();
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    // The statuses stand two a row, in the order given, however narrow the panel.
    const grid = await tasks.getByRole('button', { name: /^Not started\s*4$/ }).evaluate((b) => {
      const cells = [...b.parentElement!.children].map((c) => c.getBoundingClientRect());
      return { columns: getComputedStyle(b.parentElement!).gridTemplateColumns.split(' ').length, rows: cells.map((r) => Math.round(r.top)), lefts: cells.map((r) => Math.round(r.left)) };
    });
    expect(grid.columns).toBe(2);
    expect(grid.rows[0]).toBe(grid.rows[1]);
    expect(grid.rows[2]).toBe(grid.rows[3]);
    expect(grid.rows[2]).toBeGreaterThan(grid.rows[0]);
    expect(grid.lefts[0]).toBe(grid.lefts[2]);
    // A row is named by what it does with the workspace, not by its source's label beside the name.
    await drawer.getByRole('button', { name: 'Open Apollo', exact: true }).waitFor();
    await screenshot(page, 'room-workspace.png');
    await darkScreenshot(page, 'room-workspace');

    await tasks.getByRole('button', { name: /^In progress\s*2$/ }).click();
    await expect.poll(async () => (await callsOf(page, 'open_task_board_window')).length).toBe(1);
    expect((await callsOf(page, 'open_task_board_window'))[0]).toEqual({
      request: { workspaceId: 'w1', workspaceName: 'Apollo', bridgeProvider: 'code-bridge', roomId: kRoomId, sourceType: 'hosted', sourceId: 'code', initialView: 'list', initialStatus: 'in_progress', initialTaskSlug: null },
    });
    await drawer.getByRole('button', { name: 'Open Apollo' }).dblclick();
    await expect.poll(async () => (await callsOf(page, 'open_bridge_explorer_window')).length).toBe(1);
    await drawer.getByRole('button', { name: 'Open Apollo' }).click();

    // The panel's buttons are in its own type, not the toolkit's button font; the heading's action is a quiet one.
    const fontOf = (name: string) => drawer.getByRole('button', { name }).evaluate((b) => {
      const own = getComputedStyle(b);
      return { size: own.fontSize, family: own.fontFamily, panel: getComputedStyle(b.closest('section')!).fontFamily };
    });
    const settings = await fontOf('Workspace settings');
    expect(settings.size).toBe('12px');
    const row = await fontOf('Open Apollo');
    expect(row.family).toBe(row.panel);
    await drawer.getByRole('button', { name: 'Workspace settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Associate workspace' });
    await dialog.getByText('31 workspaces').waitFor();
    await dialog.getByRole('searchbox', { name: 'Search workspaces' }).fill('project 20');
    await dialog.getByText('1 workspace', { exact: true }).waitFor();
    await dialog.getByRole('button', { name: /Project 20/ }).click();
    await expect.poll(async () => (await callsOf(page, 'matrix_set_room_bridge_workspace')).length).toBe(1);
    expect((await callsOf(page, 'matrix_set_room_bridge_workspace'))[0]).toEqual({
      request: { roomId: kRoomId, workspaceId: 'p19', workspaceName: 'Project 20', bridgeProvider: 'code-bridge', tunnelId: null, sourceType: 'hosted', sourceId: 'code' },
    });
    await dialog.waitFor({ state: 'detached' });
    expect(await callsOf(page, 'open_bridge_explorer_window')).toHaveLength(1);
  });
});
