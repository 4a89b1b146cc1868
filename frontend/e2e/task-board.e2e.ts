// The task board window in Chromium: a workspace's tasks as a list and as a board, a task's
// drawer with its documents and linked chats, and hostile task text that stays text.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, kSignedInWindowAnswers, nativeControls, sharedHarness, unanswered } from './harness';

const kShots = resolve(import.meta.dirname, '../../docs/screenshots');
const kRoom = '!engineering:matrix.tovra.chat';
const hoursAgo = (h: number) => new Date(Date.now() - h * 3_600_000).toISOString();

const task = (slug: string, title: string, status: string, hours: number, extra: Record<string, unknown> = {}) => ({
  slug, title, status, author: '@ana:matrix.tovra.chat', assignee: '', createdAt: hoursAgo(hours + 48), updatedAt: hoursAgo(hours),
  matrixEvents: [], threads: [], ...extra,
});

const kTasks = [
  task('login-retry', 'Retry the login when the homeserver is busy', 'in_progress', 1, {
    assignee: '@bo:matrix.tovra.chat', matrixEvents: [{ roomId: kRoom, eventId: '$e1', threadRootEventId: '$t1' }],
  }),
  task('upload-limit', 'Show the upload limit before a file is sent', 'planned', 3, { threads: [`${kRoom}/$t2`] }),
  task('hostile', '<img src=x onerror="window.owned=1">Sanitise task titles', 'backlog', 5, { assignee: '@cy:matrix.tovra.chat' }),
  task('release-notes', 'Write the release notes for 1.8', 'backlog', 8, { matrixEvents: [{ roomId: kRoom, eventId: '$e3' }] }),
  task('old-cache', 'Drop the old thumbnail cache', 'in_progress', 20, { assignee: '@ana:matrix.tovra.chat' }),
  task('mystery', 'A task in a state this client does not know', 'blocked', 30),
];

const kDetail = {
  task: kTasks[0],
  docs: {
    requirement: '# Requirement\nRetry sign-in while the homeserver answers 503.',
    'plan.md': '---\nowner: bo\n---\n## Plan\n1. Back off with jitter\n2. Show progress in `login-page.tsx`\n\nSee [the spec](https://spec.matrix.org) and [the page](src/pages/login.tsx).',
  },
};

function answers(): Record<string, Answer> {
  return {
    ...kSignedInWindowAnswers,
    matrix_get_tamsi_config: { value: null },
    matrix_get_organization_context: { value: null },
    bridge_tasks_list: { value: { tasks: kTasks, hasMore: true, nextCursor: 'c2' } },
    bridge_tasks_get_detail: { value: kDetail },
    matrix_get_room: { value: { roomId: kRoom, name: 'Engineering' } },
    matrix_load_thread_summaries: { value: [{ roomId: kRoom, threadRootEventId: '$t1', topic: 'Login retries' }, { roomId: kRoom, threadRootEventId: '$t2', topic: 'Upload limits' }] },
    focus_main_window: { value: null },
    open_bridge_explorer_window: { value: null },
  };
}

const harness = sharedHarness();
beforeAll(() => void mkdirSync(kShots, { recursive: true }));

describe('task board window in the browser', () => {
  it('lists, boards and opens tasks, keeps hostile titles as text, and leads back to the chat', async () => {
    const page = await harness.open('/pages/task-board.html', answers(), {
      globals: {
        __MessengerTaskBoard_initialPayload__: { workspaceId: 'ws-tovra', workspaceName: 'tovra-desktop', bridgeProvider: 'coding-bridge', roomId: kRoom },
      },
    });
    await page.setViewportSize({ width: 1280, height: 780 });
    await page.getByRole('row', { name: /Retry the login/ }).waitFor();
    expect(await page.getByText('<img src=x onerror="window.owned=1">Sanitise task titles').count()).toBe(1);
    expect(await page.evaluate(() => (window as unknown as { owned?: number }).owned)).toBeUndefined();
    await page.getByRole('button', { name: 'Engineering / Login retries' }).waitFor();

    await page.getByRole('button', { name: 'Board' }).click();
    const planned = page.getByRole('region', { name: /Planned/ });
    await planned.getByText('Show the upload limit before a file is sent').waitFor();
    expect(await page.getByRole('region', { name: /Not started/ }).getByRole('button').count()).toBe(2);
    await page.getByRole('button', { name: 'Engineering / Login retries' }).waitFor({ state: 'detached' });
    await page.screenshot({ path: resolve(kShots, 'task-board.png'), animations: 'disabled' });
    await darkScreenshot(page, 'task-board');

    await page.getByRole('region', { name: /In progress/ }).getByRole('button', { name: /Retry the login/ }).click();
    const drawer = page.getByRole('dialog', { name: 'Retry the login when the homeserver is busy' });
    await drawer.getByRole('heading', { name: 'Plan' }).waitFor();
    expect(await drawer.getByRole('tab', { name: 'Plan' }).getAttribute('aria-selected')).toBe('true');
    await page.setViewportSize({ width: 1600, height: 780 });
    await page.screenshot({ path: resolve(kShots, 'task-board-detail.png'), animations: 'disabled' });
    await darkScreenshot(page, 'task-board-detail');
    expect(await unanswered(page)).toEqual([]);

    await drawer.getByRole('link', { name: 'the page' }).click();
    await expect.poll(() => callsOf(page, 'open_bridge_explorer_window')).toEqual([{ request: {
      workspaceId: 'ws-tovra', workspaceName: 'tovra-desktop', bridgeProvider: 'coding-bridge', roomId: kRoom, initialFilePath: 'src/pages/login.tsx',
      initialPathKind: null, initialLine: null, externalFilePath: false, externalFilePathFallback: false,
    } }]);
    await drawer.getByRole('button', { name: 'Engineering / Login retries' }).click();
    await expect.poll(() => callsOf(page, 'focus_main_window')).toHaveLength(1);
    await page.keyboard.press('Escape');
    await drawer.waitFor({ state: 'detached' });
    await harness.finish(page);
  });

  it('sets the pressed view apart in its switcher, in both themes', async () => {
    const page = await harness.open('/pages/task-board.html', answers(), {
      globals: {
        __MessengerTaskBoard_initialPayload__: { workspaceId: 'ws-tovra', workspaceName: 'tovra-desktop', bridgeProvider: 'coding-bridge', roomId: kRoom },
      },
    });
    // The switcher has no label of its own: it is the group that holds the two view buttons.
    const group = page.locator('.task-view-switch[role="group"]');
    const list = group.getByRole('button', { name: 'List' });
    const board = group.getByRole('button', { name: 'Board' });
    await list.waitFor();
    const look = () => group.evaluate((el) => {
      const css = (e: Element) => getComputedStyle(e);
      const page = css(document.body).backgroundColor;
      const probe = document.createElement('div');
      probe.style.background = 'var(--muted)';
      document.body.append(probe);
      const muted = css(probe).backgroundColor;
      probe.remove();
      return {
        group: { muted: css(el).backgroundColor === muted, rounded: parseFloat(css(el).borderTopLeftRadius) > 0, padding: css(el).padding },
        buttons: [...el.querySelectorAll('button')].map((b) => ({
          pressed: b.getAttribute('aria-pressed'), height: css(b).height, fontSize: css(b).fontSize, icon: b.querySelector('svg') !== null,
          onPage: css(b).backgroundColor === page, shadow: css(b).boxShadow !== 'none',
        })),
      };
    });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(scheme === 'dark');
      await board.click();
      await page.mouse.move(0, 0);
      const button = { height: '28px', fontSize: '12px', icon: true };
      await expect.poll(look).toEqual({
        // A rounded group on the muted fill, the pressed view on the page colour with a slight shadow.
        group: { muted: true, rounded: true, padding: '2px' },
        buttons: [
          { ...button, pressed: 'false', onPage: false, shadow: false },
          { ...button, pressed: 'true', onPage: true, shadow: true },
        ],
      });
      // The view not shown takes the hover colour under the pointer.
      const rest = await list.evaluate((el) => getComputedStyle(el).backgroundColor);
      await list.hover();
      await expect.poll(() => list.evaluate((el) => getComputedStyle(el).backgroundColor)).not.toBe(rest);
    }
    // The list's status picker is the page's own, not the toolkit's combo box.
    await page.emulateMedia({ colorScheme: 'light' });
    await list.click();
    await page.getByRole('combobox', { name: 'Status' }).waitFor();
    expect((await nativeControls(page)).flatMap((v) => v.targets)).toEqual([]);
    // The page is checked once the view no longer shown has faded to its resting colours.
    await page.mouse.move(0, 0);
    await expect.poll(() => board.evaluate((el) => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--muted-foreground)';
      document.body.append(probe);
      const resting = getComputedStyle(probe).color;
      probe.remove();
      const now = getComputedStyle(el);
      return now.backgroundColor === 'rgba(0, 0, 0, 0)' && now.color === resting;
    })).toBe(true);
    await harness.finish(page);
  });
});
