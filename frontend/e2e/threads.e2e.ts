// Threads and message search in Chromium: a thread opens beside the room and takes a reply, the
// thread list shows beside the panes, and a search hit opens a focused timeline and comes back.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeAll, describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, setAnswer, sharedHarness } from './harness';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineMessage, timelineSnapshot } from './rooms-fixtures';
import { taskStatsAnswer, taskSummary } from '../src/testing/task-answers';
import { listedWorkspace } from '../src/testing/workspace-answers';

const kShots = resolve(import.meta.dirname, '../../docs/screenshots');
const kNow = Date.UTC(2026, 11, 1, 10, 0, 0);

const summary = (root: string, topic: string | null, rootBody: string, replies: number, latest: string) => ({
  roomId: kRoomId, threadRootEventId: root, topic, rootBody, rootSender: '@ana:matrix.tovra.chat',
  latestBody: latest, latestSender: '@bo:matrix.tovra.chat', latestSenderDisplayName: 'Bo', latestTs: kNow - 300_000,
  rootTs: kNow - 3_600_000, replyCount: replies, unreadCount: 1, currentUserParticipated: true,
});
const kLaunch = summary('$m12', 'Launch plan', 'Shall we launch on Monday?', 2, 'Monday works for me');
const kDocs = summary('$m9', null, 'Who updates the docs?', 1, 'I can take it');

function roomTimeline() {
  const snapshot = timelineSnapshot(1, 14, true);
  snapshot.items[11] = timelineMessage(12, { body: 'Shall we launch on Monday?', threadSummary: kLaunch });
  snapshot.items[8] = timelineMessage(9, { body: 'Who updates the docs?', threadSummary: kDocs });
  return snapshot;
}
function threadTimeline(replies: string[]) {
  const items = [timelineMessage(12, { body: 'Shall we launch on Monday?' }),
    ...replies.map((body, i) => timelineMessage(100 + i, { body, sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', isOwn: false }))];
  return { items, pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null }, latestLiveEventId: null, gapAfterEventId: null };
}

const kFocus = {
  focusId: 3, roomId: kRoomId, targetEventId: '$old1', threadRootEventId: null,
  items: [timelineMessage(501, { eventId: '$old0', body: 'An older message' }),
    timelineMessage(502, { eventId: '$old1', body: 'The launch checklist is in the wiki' }),
    timelineMessage(503, { eventId: '$old3', body: 'Thanks, found it' })],
  pagination: { isBackPaginating: false, hasReachedStart: false, backPaginationError: null, isForwardPaginating: false, hasReachedEnd: false, forwardPaginationError: null },
  latestLiveEventId: null, bridgeState: 'seeking', bridgeError: null,
};

function answers(): Record<string, Answer> {
  return {
    ...roomsAnswers(8, roomTimeline()),
    // Asked by the window frame; answered so that no notice covers the screenshots.
    matrix_get_effective_meeting_config: { value: {} },
    update_get_state: { value: { enabled: false, checking: false, checked: true, updateAvailable: false, updateDownloaded: false, downloading: false, version: null, body: null } },
    matrix_get_login_state: { value: { hasSession: true, userId: '@ana:matrix.tovra.chat', homeserver: 'https://matrix.tovra.chat' } },
    matrix_get_thread_timeline_snapshot: { value: threadTimeline(['Monday works for me']) },
    matrix_paginate_thread_timeline: { value: null },
    matrix_mark_thread_timeline_read: { value: true },
    matrix_send_thread_text_message: { value: 'txn-1' },
    matrix_get_room_threads: { value: { threads: [kLaunch, kDocs], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    matrix_get_starred_threads: { value: { threads: [] } },
    matrix_get_archived_threads: { value: { rooms: [] } },
    matrix_search_room_messages: {
      value: {
        results: [
          { eventId: '$old1', sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', senderAvatarUrl: null, originServerTs: kNow - 40 * 86_400_000,
            body: 'The launch checklist is in the wiki', msgtype: 'm.text', filename: null, mimetype: null, media: null },
          { eventId: '$old2', sender: '@ana:matrix.tovra.chat', senderDisplayName: 'Ana', senderAvatarUrl: null, originServerTs: kNow - 41 * 86_400_000,
            body: 'Moving the launch to next quarter', msgtype: 'm.text', filename: null, mimetype: null, media: null },
        ],
        nextCursor: null, serverSearchUnavailable: false, searchServiceUnavailable: false,
      },
    },
    matrix_create_focused_timeline: { value: kFocus },
    // Paging back past the start brings nothing more.
    matrix_paginate_focused_timeline: { value: { ...kFocus, pagination: { ...kFocus.pagination, hasReachedStart: true } } },
    matrix_close_focused_timeline: { value: null },
  };
}

// A room with a bound workspace: its sections share the side panel with the thread list, which in
// the smallest window is left a short box that scrolls.
const kBound = { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'hosted', sourceId: 'code' };
function boundWorkspaceAnswers(threads: Answer): Record<string, Answer> {
  const room = roomSummary(0, { workspaces: [kBound] });
  return {
    ...answers(),
    matrix_list_rooms: { value: { rooms: [room, roomSummary(1)], ready: true, roomListReady: true } },
    matrix_get_room: { value: room },
    matrix_get_tamsi_config: { value: { workspaces: { bridgeProviders: [{ id: 'code-bridge', name: 'Code' }] } } },
    bridge_tasks_get_stats: {
      // Enough of the workspace's tasks that the side panel of the smallest window leaves its
      // thread list less room than it holds.
      value: taskStatsAnswer({
        total: 5, byStatus: { backlog: 2, in_progress: 3 },
        recentActiveTasks: [
          taskSummary('T-7', { title: 'Draft the launch plan', status: 'in_progress' }),
          taskSummary('T-8', { title: 'Book the launch venue', status: 'in_progress' }),
          taskSummary('T-9', { title: 'Write the press note', status: 'in_progress' }),
        ],
      }),
    },
    bridge_workspaces_list: { value: { workspaces: [listedWorkspace(kBound)] } },
    matrix_get_room_threads: threads,
  };
}
const kNoThreads: Answer = { value: { threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } };
const kTwoThreads: Answer = { value: { threads: [kLaunch, kDocs], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } };

const harness = sharedHarness();
beforeAll(() => void mkdirSync(kShots, { recursive: true }));

describe('threads and search in the browser', () => {
  it('opens a thread beside the room, replies in it and shows the thread list', async () => {
    const page = await harness.open(kRoomPath, answers());
    // Wide enough for the room and the thread side by side beside the room's side panel.
    await page.setViewportSize({ width: 1700, height: 860 });
    // The card under the root (the side panel's thread list names the thread too).
    await page.getByRole('button', { name: /^Launch plan/ }).first().click();
    const thread = page.getByRole('heading', { name: 'Launch plan' });
    await thread.waitFor();
    await page.getByText('Monday works for me', { exact: true }).first().waitFor();
    expect(page.url()).toContain(`/thread/${encodeURIComponent('$m12')}`);

    // The thread pane has its own composer; a send goes to the thread.
    const boxes = page.getByRole('textbox', { name: 'Message' });
    await boxes.nth(1).waitFor();
    expect(await boxes.count()).toBe(2);
    await boxes.nth(1).click();
    await page.keyboard.type('See you there');
    await page.keyboard.press('Enter');
    const sent = async () => (await callsOf(page, 'matrix_send_thread_text_message'))
      .map((c) => [c.roomId, c.threadRootEventId, (c.content as { body?: string }).body]);
    await expect.poll(sent).toEqual([[kRoomId, '$m12', 'See you there']]);
    // The reply arrives through the back end's update of the thread's timeline.
    await setAnswer(page, 'matrix_get_thread_timeline_snapshot', { value: threadTimeline(['Monday works for me', 'Count me in']) });
    await page.evaluate((roomId) => window.__E2E__.fire('matrix:timeline-updated', { roomId, threadRootEventId: '$m12' }), kRoomId);
    await page.getByText('Count me in', { exact: true }).waitFor();
    await page.screenshot({ path: resolve(kShots, 'thread-open.png') });
    await darkScreenshot(page, 'thread-open');

    // The room's side panel lists its threads.
    const list = page.getByRole('complementary', { name: 'Threads' });
    await list.getByRole('button', { name: /^Active/ }).click();
    await page.getByRole('menuitemradio', { name: 'All' }).click();
    await list.getByText('Who updates the docs?').waitFor();
    await page.screenshot({ path: resolve(kShots, 'thread-list.png') });
    await darkScreenshot(page, 'thread-list');
    await list.getByText('Who updates the docs?').click();
    await page.getByRole('heading', { name: 'Who updates the docs?' }).waitFor();

    // Any message of the main timeline starts a thread of its own, replying to it.
    const row = page.locator('article', { has: page.getByText('message 10', { exact: true }) });
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Reply in thread' }).click();
    await expect.poll(() => page.url()).toContain(`/thread/${encodeURIComponent('$m10')}`);
    await page.locator('.composer-reply button > span:first-child', { hasText: /^Bo$/ }).waitFor();
    await harness.finish(page);
    // The thread pane's composer can take some seconds to become reachable on a loaded machine.
  }, 60_000);

  it('searches the room, jumps to a hit and back without losing the draft', async () => {
    const page = await harness.open(kRoomPath, answers());
    await page.setViewportSize({ width: 1280, height: 820 });
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.click();
    await page.keyboard.type('half-written note');
    await page.getByRole('button', { name: 'Search messages' }).click();
    const panel = page.getByRole('dialog', { name: 'Search messages' });
    await panel.getByRole('searchbox').fill('launch');
    await page.keyboard.press('Enter');
    const hits = panel.getByRole('list', { name: 'Search results' });
    await hits.getByText('Moving the', { exact: false }).waitFor();
    expect(await hits.locator('mark').first().innerText()).toBe('launch');
    await page.screenshot({ path: resolve(kShots, 'search-results.png') });
    await darkScreenshot(page, 'search-results');

    await hits.getByRole('button', { name: 'Go to chat location' }).first().click();
    await page.getByText('Thanks, found it').waitFor();
    expect(await callsOf(page, 'matrix_create_focused_timeline')).toEqual([
      expect.objectContaining({ roomId: kRoomId, targetEventId: '$old1' }),
    ]);
    await page.getByRole('button', { name: 'Jump to latest' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => callsOf(page, 'matrix_close_focused_timeline')).toEqual([{ roomId: kRoomId, focusId: 3 }]);
    await expect.poll(() => page.getByText('Thanks, found it').count()).toBe(0);
    expect(await box.innerText()).toContain('half-written note');
    await harness.finish(page);
  });

  it('leaves a message jumped to for the newest ones on a click on the open room in the list', async () => {
    const page = await harness.open(kRoomPath, answers());
    await page.setViewportSize({ width: 1280, height: 820 });
    await page.getByRole('button', { name: 'Search messages' }).click();
    const panel = page.getByRole('dialog', { name: 'Search messages' });
    await panel.getByRole('searchbox').fill('launch');
    await page.keyboard.press('Enter');
    const hits = panel.getByRole('list', { name: 'Search results' });
    await hits.getByText('Moving the', { exact: false }).waitFor();
    await hits.getByRole('button', { name: 'Go to chat location' }).first().click();
    await page.getByText('Thanks, found it').waitFor();
    await page.getByRole('link', { name: /^Design/ }).click();
    await expect.poll(() => callsOf(page, 'matrix_close_focused_timeline')).toEqual([{ roomId: kRoomId, focusId: 3 }]);
    await expect.poll(() => page.getByText('Thanks, found it').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Jump to latest' }).count()).toBe(0);
    await harness.finish(page);
  });

  // A list with nothing to focus in it (its empty text, its loading note) takes the focus itself,
  // so that the keys scroll it; a list of rows is reached through its rows, with no stop of its own.
  it.each([
    ['with no threads', kNoThreads, 'No active threads in the last 2 weeks.', false],
    ['while its threads load', { pending: true }, 'Loading...', false],
    ['with threads', kTwoThreads, 'Who updates the docs?', true],
  ] as const)('scrolls the thread list of the smallest window by keyboard %s', async (_, threads, shows, rows) => {
    const page = await harness.open(kRoomPath, boundWorkspaceAnswers(threads), { now: new Date(kNow) });
    await page.setViewportSize({ width: 976, height: 528 });
    const panel = page.getByRole('complementary', { name: 'Threads' });
    await panel.getByText(shows).waitFor();
    await page.getByTestId('room-side-panel').getByRole('region', { name: 'Tasks' }).waitFor();
    // The list's box: the one of the panel that scrolls, here shorter than what it holds but for
    // the short loading note.
    const box = panel.locator('ul[aria-label="Threads"], p').first().locator('xpath=..');
    const overflows = shows !== 'Loading...';
    if (overflows) await expect.poll(() => box.evaluate((el) => el.scrollHeight > el.clientHeight + 1)).toBe(true);

    await panel.getByRole('button', { name: /^Active/ }).focus();
    await page.keyboard.press('Tab');
    if (rows) {
      expect(await page.evaluate(() => document.activeElement?.textContent)).toMatch(/^Launch plan/);
      expect(await panel.getByRole('region').count()).toBe(0);
    } else {
      // The focus lands on the list's box itself, named as a region.
      expect(await box.evaluate((el) => el === document.activeElement)).toBe(true);
      expect(await panel.getByRole('region', { name: 'Thread list' }).count()).toBe(1);
      if (overflows) {
        await page.keyboard.press('End');
        await expect.poll(() => box.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
      }
    }
    await harness.finish(page);
  });
});

describe('a thread chosen from the side list', () => {
  // The panes stack in the default window: the thread on top, the main pane behind it. After the
  // main pane was brought forward, the thread chosen again comes to the front whatever was opened
  // in between.
  it.each([
    ['with another thread opened in between', 'other'],
    ['right away', 'none'],
  ] as const)('comes to the front and takes the keys typed at once, %s', async (_, between) => {
    const page = await harness.open(kRoomPath, answers(), { now: new Date(kNow) });
    await page.setViewportSize({ width: 1100, height: 720 });
    const list = page.getByRole('complementary', { name: 'Threads' });
    const launch = list.getByRole('button', { name: /^Launch plan/ });
    await launch.click();
    await page.getByRole('heading', { name: 'Launch plan' }).waitFor();
    await page.getByRole('button', { name: 'Back to main timeline' }).click();
    await page.locator('[data-pane="left"][data-active="true"]').waitFor();
    if (between === 'other') {
      await list.getByRole('button', { name: /^Who updates the docs\?/ }).click();
      await page.getByRole('heading', { name: 'Who updates the docs?' }).waitFor();
    }
    await launch.click();
    await page.keyboard.type('Count me in');
    await page.keyboard.press('Enter');
    const sent = async () => (await callsOf(page, 'matrix_send_thread_text_message'))
      .map((c) => [c.threadRootEventId, (c.content as { body?: string }).body]);
    await expect.poll(sent).toEqual([['$m12', 'Count me in']]);
    expect(await callsOf(page, 'matrix_send_text_message')).toEqual([]);
    expect(await page.locator('[data-pane="right"]').getAttribute('data-active')).toBe('true');
    await harness.finish(page);
  });
});

describe('the strip of the pane behind', () => {
  // The default window stacks the panes: a click on the strip the pane behind shows brings it
  // forward with the keys typed at once in its composer, as a click into the front pane's
  // timeline hands them to that pane's.
  it.each([
    ['the main pane', 'Bring left panel to front', 'left'],
    ['the thread', 'Bring right panel to front', 'right'],
  ] as const)('brings %s forward and hands it the keys typed at once', async (_, strip, side) => {
    const page = await harness.open(kRoomPath, { ...answers(), matrix_send_text_message: { value: 'txn-2' } }, { now: new Date(kNow) });
    await page.setViewportSize({ width: 1100, height: 720 });
    await page.getByRole('complementary', { name: 'Threads' }).getByRole('button', { name: /^Launch plan/ }).click();
    await page.getByRole('heading', { name: 'Launch plan' }).waitFor();
    await page.locator('[data-pane="right"] [contenteditable="true"]').waitFor();
    if (side === 'right') {
      await page.getByRole('button', { name: 'Back to main timeline' }).click();
      await page.locator('[data-pane="left"][data-active="true"]').waitFor();
    }
    await page.getByRole('button', { name: strip }).click();
    await page.keyboard.type('On my way');
    await page.keyboard.press('Enter');
    const main = async () => (await callsOf(page, 'matrix_send_text_message')).map((c) => (c.content as { body?: string }).body);
    const thread = async () => (await callsOf(page, 'matrix_send_thread_text_message')).map((c) => (c.content as { body?: string }).body);
    await expect.poll(side === 'left' ? main : thread).toEqual(['On my way']);
    expect(await (side === 'left' ? thread : main)()).toEqual([]);
    expect(await page.locator(`[data-pane="${side}"]`).getAttribute('data-active')).toBe('true');
    await harness.finish(page);
  });
});
