// The task summaries laid out at the windows' default sizes: the room's workspace panel (each
// status on one line with its count apart, every recent task with its dot) and the Wexel task list
// (whole status and priority chips, whole filter labels, the chosen filter marked, a search field
// with room for its placeholder).
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { sharedHarness } from './harness';
import { settled } from './settle';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineSnapshot } from './rooms-fixtures';
import { taskStatsAnswer, taskSummary } from '../src/testing/task-answers';
import { listedWorkspace } from '../src/testing/workspace-answers';

const bound = { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'hosted', sourceId: 'code' };
const kLongTitle = 'Write the migration guide for every workspace that still runs the old execution environment';

function roomAnswers(): Record<string, Answer> {
  const room = roomSummary(0, { workspaces: [bound] });
  return {
    ...roomsAnswers(3, timelineSnapshot(1, 10, true)),
    matrix_list_rooms: { value: { rooms: [room, roomSummary(1)], ready: true, roomListReady: true } },
    matrix_get_room: { value: room },
    matrix_get_room_members: {
      value: [{ roomId: kRoomId, userId: '@ana:matrix.tovra.chat', displayName: 'Ana', avatarUrl: null, membership: 'join', powerLevel: 100 }],
    },
    matrix_get_tamsi_config: { value: { workspaces: { bridgeProviders: [{ id: 'code-bridge', name: 'Code' }] } } },
    bridge_tasks_get_stats: {
      value: taskStatsAnswer({
        total: 12, byStatus: { backlog: 4, in_progress: 3, review: 4, completed: 1 },
        recentActiveTasks: [
          taskSummary('T-7', { title: kLongTitle, status: 'in_progress', matrixEvents: [{ roomId: kRoomId, threadRootEventId: '$plan' }] }),
          taskSummary('T-8', { title: 'Ship it', status: 'review' }),
        ],
      }),
    },
    bridge_workspaces_list: { value: { workspaces: [listedWorkspace(bound)] } },
    update_get_state: { value: { enabled: false } },
    matrix_get_effective_meeting_config: { value: {} },
    matrix_get_starred_threads: { value: { threads: [] } },
    matrix_get_room_threads: { value: { threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    matrix_get_archived_threads: { value: { rooms: [] } },
  };
}

/** The texts of `root`'s elements matched by `selector` that wrap onto a second line or are cut. */
async function brokenTexts(root: Locator, selector: string): Promise<string[]> {
  return root.evaluate((el, selector) => [...el.querySelectorAll(selector)]
    .filter((e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      return lines.size > 1 || e.scrollWidth > e.clientWidth + 1;
    })
    .map((e) => e.textContent ?? ''), selector);
}

const harness = sharedHarness();

describe('task summaries at the windows\' default sizes', () => {
  it('lays the room workspace panel\'s statuses and recent tasks out whole', async () => {
    const page: Page = await harness.open(kRoomPath, roomAnswers());
    await page.setViewportSize({ width: 1100, height: 720 });
    const tasks = page.getByRole('region', { name: 'Tasks' });
    const recent = tasks.getByRole('list', { name: 'Recent active' });
    await recent.getByText('Ship it').waitFor();
    await settled(tasks);

    // Each status on one line, its label and count apart.
    const stats = tasks.getByRole('button', { name: /^(Not started|In progress|Review|Completed)/ });
    expect(await stats.count()).toBeGreaterThanOrEqual(3);
    for (const stat of await stats.all()) {
      expect(await brokenTexts(stat, 'span')).toEqual([]);
      const [label, count] = await stat.locator('span').all();
      const a = await label.boundingBox();
      const b = await count.boundingBox();
      expect(a && b && b.x - (a.x + a.width)).toBeGreaterThanOrEqual(4);
    }
    // Every recent task keeps its dot, however long its title (which the row cuts short).
    for (const item of await recent.getByRole('listitem').all()) {
      const dot = await item.locator('svg').first().boundingBox();
      expect(dot?.width).toBeGreaterThanOrEqual(10);
    }
    await harness.finish(page);
  });

  it('shows the task list\'s chips and filters whole and marks the chosen filter', async () => {
    const task = (n: number, statusKind: string, status: string, priority: string) => ({
      id: `internal-${n}`, taskId: `T-${n}`, title: `Task number ${n}`, status, statusKind, priority,
      assignedUser: { id: 'u1', name: 'Bo Chen' }, assignedBot: null, updatedAt: '2026-12-01T08:00:00Z',
    });
    const page = await harness.open('/pages/wexel-task-list.html', {
      wexel_tasks_list: {
        value: {
          list: [task(1, 'backlog', '待处理', 'medium'), task(2, 'in_progress', '进行中', 'urgent'), task(3, 'review', '审核中', 'low'),
            task(4, 'completed', '已完成', 'high')],
          total: 4,
        },
      },
    }, { globals: { __MessengerWexelTaskList_initialPayload__: { workspaceId: 'ws1', workspaceName: 'Apollo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' } } });
    // The task list window's default size.
    await page.setViewportSize({ width: 1040, height: 740 });
    await page.getByText('Task number 4').waitFor();
    const table = page.getByRole('table');
    await settled(table);
    expect(await brokenTexts(table, '.task-pill')).toEqual([]);
    const filters = page.getByRole('group', { name: 'Filter by phase' });
    expect(await brokenTexts(filters, 'button')).toEqual([]);
    // The search field has room for its whole placeholder.
    const search = page.getByRole('searchbox');
    const room = await search.evaluate((el) => {
      const input = el as HTMLInputElement;
      const s = getComputedStyle(input);
      const context = document.createElement('canvas').getContext('2d')!;
      context.font = s.font;
      const inner = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      return { text: Math.ceil(context.measureText(input.placeholder).width), inner };
    });
    expect(room.text).toBeLessThanOrEqual(room.inner);

    // The pressed filter looks unlike the others, and the look follows a click.
    const look = (button: Locator) => button.evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.backgroundColor, s.color, s.boxShadow, s.fontWeight].join('|');
    });
    const all = filters.getByRole('button', { pressed: true });
    expect(await all.count()).toBe(1);
    const others = filters.getByRole('button', { pressed: false });
    const pressedLook = await look(all.first());
    for (const other of await others.all()) expect(await look(other)).not.toBe(pressedLook);
    const chosen = (await others.first().textContent()) ?? '';
    await others.first().click();
    const now = filters.getByRole('button', { name: chosen, exact: true, pressed: true });
    await now.waitFor();
    await expect.poll(() => look(now)).toBe(pressedLook);
    await harness.finish(page);
  });
});
