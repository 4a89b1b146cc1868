// The task summaries laid out at the windows' default and smallest sizes, in English and light and
// in Chinese and dark: the room's workspace panel (each status on one line with its count apart,
// every recent task with its dot, a long title cut short) and the Wexel task list (whole status
// and priority chips, whole filter labels, the chosen filter plainly set apart, a search field
// with room for its placeholder).
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { sharedHarness, violationsInBothThemes } from './harness';
import { settled } from './settle';
import { apart, shownBackgrounds } from './colours';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineSnapshot } from './rooms-fixtures';
import { taskStatsAnswer, taskSummary } from '../src/testing/task-answers';
import { listedWorkspace } from '../src/testing/workspace-answers';

// A workspace of the room's own bridge and one of the task platform: their grids show different
// statuses (the platform's include "Review").
const kWorkspaces = {
  hosted: { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'hosted', sourceId: 'code' },
  wexel: { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'wexel', sourceId: 'code' },
};
type WorkspaceKind = keyof typeof kWorkspaces;
const kLongTitle = 'Write the migration guide for every workspace that still runs the old execution environment';

function roomAnswers(language: 'en' | 'zh-CN', kind: WorkspaceKind): Record<string, Answer> {
  const bound = kWorkspaces[kind];
  const room = roomSummary(0, { workspaces: [bound] });
  return {
    ...roomsAnswers(3, timelineSnapshot(1, 10, true)),
    settings_get_language: { value: language },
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
          taskSummary('T-7', {
            title: kLongTitle, status: 'in_progress', taskItemId: 'item-7', matrixEvents: [{ roomId: kRoomId, threadRootEventId: '$plan' }],
          }),
          taskSummary('T-8', { title: 'Ship it', status: 'review', taskItemId: 'item-8' }),
        ],
      }),
    },
    bridge_execution_environment_get: { value: { canSelect: false, selectedEnvironmentId: null, candidates: [] } },
    wexel_task_conversation_links_batch: {
      value: [{ taskItemId: 'item-7', conversations: [{ conversationId: 'c7', title: 'Plan', location: { roomId: kRoomId, eventId: '$plan', threadRootEventId: '$plan' } }] }],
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

const kPanelTexts = {
  en: { recent: 'Recent active', region: 'Tasks' },
  'zh-CN': { recent: '最近活跃', region: '任务' },
} as const;
// The grid's statuses and counts in order: the four of the workspace's kind only, so the hosted
// workspace's "review" tasks have no place in its grid.
const kStatuses = {
  hosted: {
    en: [['Not started', '4'], ['Planned', '0'], ['In progress', '3'], ['Completed', '1']],
    'zh-CN': [['未开始', '4'], ['已计划', '0'], ['进行中', '3'], ['已完成', '1']],
  },
  wexel: {
    en: [['Not started', '4'], ['Review', '4'], ['In progress', '3'], ['Completed', '1']],
    'zh-CN': [['未开始', '4'], ['待审核', '4'], ['进行中', '3'], ['已完成', '1']],
  },
} as const;
const kListTexts = {
  // The window names the backlog kind; every other status and each priority are the platform's own words.
  en: { filters: 'Filter by phase', chips: ['Not started', '进行中', '审核中', '已完成', '中', '紧急', '低', '高'] },
  'zh-CN': { filters: '按阶段筛选', chips: ['未开始', '进行中', '审核中', '已完成', '中', '紧急', '低', '高'] },
} as const;

// The main window's default and smallest sizes, and the task list window's.
const kMainSizes = { default: { width: 1100, height: 720 }, smallest: { width: 976, height: 528 } };
const kListSizes = { default: { width: 1040, height: 740 }, smallest: { width: 760, height: 520 } };
const kCases = [
  ['en', 'light', 'default'], ['en', 'light', 'smallest'], ['zh-CN', 'dark', 'default'], ['zh-CN', 'dark', 'smallest'],
] as const;

/**
 * Closes a page: at the default size with the full check in English (which switches to Chinese
 * itself) and axe in both themes in Chinese; at the smallest size, where only the layout is
 * looked at, as it stands.
 */
async function finish(page: Page, language: 'en' | 'zh-CN', size: 'default' | 'smallest') {
  if (size === 'smallest') return page.context().close();
  if (language === 'en') return harness.finish(page);
  const violations = await violationsInBothThemes(page, true);
  await page.context().close();
  expect(violations).toEqual([]);
}

const harness = sharedHarness();

describe('task summaries at the windows\' default and smallest sizes', () => {
  it.each(kCases.flatMap(([language, scheme, size]) => (['hosted', 'wexel'] as const).map((kind) => [kind, language, scheme, size] as const)))(
    'lays the room workspace panel\'s statuses and recent tasks out whole for a %s workspace in %s, %s, at the %s size',
    async (kind, language, scheme, size) => {
      const texts = kPanelTexts[language];
      const page: Page = await harness.open(kRoomPath, roomAnswers(language, kind), { colorScheme: scheme });
      await page.setViewportSize(kMainSizes[size]);
      const tasks = page.getByRole('region', { name: texts.region, exact: true });
      const recent = tasks.getByRole('list', { name: texts.recent });
      await recent.getByText('Ship it').waitFor();
      if (kind === 'wexel') await recent.getByRole('button', { name: 'Plan' }).waitFor();
      await settled(tasks);

      // Each status on one line, its label and count apart.
      const stats = tasks.getByRole('button', { name: new RegExp(`^${kStatuses[kind][language][0][0]}`) }).locator('xpath=..').locator('> button');
      const shown = await stats.evaluateAll((buttons) => buttons.map((b) => [...b.querySelectorAll('span')].map((s) => s.textContent)));
      expect(shown).toEqual(kStatuses[kind][language]);
      for (const stat of await stats.all()) {
        expect(await brokenTexts(stat, 'span')).toEqual([]);
        const [label, count] = await stat.locator('span').all();
        const a = await label.boundingBox();
        const b = await count.boundingBox();
        expect(a && b && b.x - (a.x + a.width)).toBeGreaterThanOrEqual(4);
        // One line high: the button is no taller than a line of its text, its padding and border.
        const { height, line } = await stat.evaluate((el) => {
          const s = getComputedStyle(el);
          return { height: el.getBoundingClientRect().height, line: parseFloat(s.lineHeight) + parseFloat(s.paddingTop) + parseFloat(s.paddingBottom) + 2 };
        });
        expect(height).toBeLessThanOrEqual(line + 1);
      }
      // Every recent task of the answer is listed, and each keeps its dot inside its row, however long its title, which is cut
      // short with an ellipsis.
      expect(await recent.getByRole('listitem').count()).toBe(2);
      for (const item of await recent.getByRole('listitem').all()) {
        const dot = await item.locator('svg').first().evaluate((svg) => {
          const box = svg.getBoundingClientRect();
          const row = svg.closest('li')!.getBoundingClientRect();
          return {
            wide: box.width >= 10, inside: box.left >= row.left && box.right <= row.right,
            visible: svg.checkVisibility({ opacityProperty: true, visibilityProperty: true }),
          };
        });
        expect(dot).toEqual({ wide: true, inside: true, visible: true });
      }
      const title = recent.getByText(kLongTitle);
      expect(await title.evaluate((el) => ({ cut: el.scrollWidth > el.clientWidth, ellipsis: getComputedStyle(el).textOverflow })))
        .toEqual({ cut: true, ellipsis: 'ellipsis' });
      await finish(page, language, size);
    },
  );

  it.each(kCases)('shows the task list\'s chips and filters whole and sets the chosen filter apart in %s, %s, at the %s size', async (language, scheme, size) => {
    const texts = kListTexts[language];
    const task = (n: number, statusKind: string, status: string, priority: string) => ({
      id: `internal-${n}`, taskId: `T-${n}`, title: `Task number ${n}: ${kLongTitle}`, status, statusKind, priority,
      assignedUser: { id: 'u1', name: 'Bo Chen' }, assignedBot: null, updatedAt: '2026-12-01T08:00:00Z',
    });
    const page = await harness.open('/pages/wexel-task-list.html', {
      settings_get_language: { value: language },
      wexel_tasks_list: {
        value: {
          list: [task(1, 'backlog', '待处理', '中'), task(2, 'in_progress', '进行中', '紧急'), task(3, 'review', '审核中', '低'),
            task(4, 'completed', '已完成', '高')],
          total: 4,
        },
      },
    }, {
      colorScheme: scheme,
      globals: { __MessengerWexelTaskList_initialPayload__: { workspaceId: 'ws1', workspaceName: 'Apollo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' } },
    });
    await page.setViewportSize(kListSizes[size]);
    await page.getByText(`Task number 4: ${kLongTitle}`).waitFor();
    const table = page.getByRole('table');
    await settled(table);
    // The columns keep their widths, the title's taking the rest.
    const widths = await table.locator('thead th').evaluateAll((cells) => cells.map((c) => Math.round(c.getBoundingClientRect().width)));
    expect([widths[0], ...widths.slice(2)]).toEqual([126, 92, 76, 146, 130]);
    // Every chip whole, in the interface's language; the title column gives way.
    expect((await table.locator('.task-pill').allTextContents()).sort()).toEqual([...texts.chips].sort());
    expect(await brokenTexts(table, '.task-pill')).toEqual([]);
    const filters = page.getByRole('group', { name: texts.filters });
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
    // Plainly apart: the pressed filter's fill stands off the group's and the others' by a step
    // the eye sees, in either theme.
    await page.mouse.move(0, 0);
    const fills = await shownBackgrounds(filters);
    const pressedFill = fills.buttons.find((b) => b.pressed)!.fill;
    expect(apart(pressedFill, fills.group)).toBeGreaterThanOrEqual(10);
    for (const other of fills.buttons.filter((b) => !b.pressed)) expect(apart(pressedFill, other.fill)).toBeGreaterThanOrEqual(10);
    const chosen = (await others.first().textContent()) ?? '';
    await others.first().click();
    const now = filters.getByRole('button', { name: chosen, exact: true, pressed: true });
    await now.waitFor();
    await page.mouse.move(0, 0);
    await expect.poll(() => look(now)).toBe(pressedLook);
    await finish(page, language, size);
  });
});
