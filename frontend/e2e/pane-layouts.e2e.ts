// The room page's panes in the smallest main window: every combination of panes fits the window
// (nothing scrolls sideways, no control is cut off by its pane) and a pane's composer takes the
// width of its column.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, sharedHarness } from './harness';
import { settled } from './settle';
import { kRoomId, kRoomPath, roomsAnswers, timelineMessage, timelineSnapshot } from './rooms-fixtures';

// The main window's smallest and default sizes.
const kMinimum = { width: 976, height: 528 };
const kDefault = { width: 1100, height: 720 };

const kThread = {
  roomId: kRoomId, threadRootEventId: '$m12', topic: 'Launch plan', rootBody: 'Shall we launch on Monday?',
  rootSender: '@ana:matrix.tovra.chat', latestBody: 'Monday works for me', latestSender: '@bo:matrix.tovra.chat',
  latestSenderDisplayName: 'Bo', latestTs: Date.UTC(2026, 11, 1, 9), rootTs: Date.UTC(2026, 11, 1, 8), replyCount: 1,
  unreadCount: 0, currentUserParticipated: true,
};
const kThreadPath = `${kRoomPath}/thread/${encodeURIComponent('$m12')}`;

function answers(over: Record<string, Answer> = {}): Record<string, Answer> {
  const snapshot = timelineSnapshot(1, 14, true);
  snapshot.items[11] = timelineMessage(12, { body: 'Shall we launch on Monday?', threadSummary: kThread });
  return {
    ...roomsAnswers(8, snapshot),
    matrix_get_thread_timeline_snapshot: {
      value: {
        items: [timelineMessage(12, { body: 'Shall we launch on Monday?' }),
          timelineMessage(100, { body: 'Monday works for me', sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', isOwn: false })],
        pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
        latestLiveEventId: null, gapAfterEventId: null,
      },
    },
    matrix_paginate_thread_timeline: { value: null },
    matrix_mark_thread_timeline_read: { value: true },
    matrix_get_room_threads: { value: { threads: [kThread], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    // The main window's notices stay away: no update, the meeting links read.
    matrix_get_effective_meeting_config: { value: {} },
    ...over,
  };
}

// An agent's work in the timeline, as a release room holds it: the thread it answered in (whose
// latest reply runs past the column), a card with a field and two actions, a question, a finished
// reasoning and a tool call waiting for approval.
function agentAnswers(): Record<string, Answer> {
  const bot = { sender: '@_agent_helper:matrix.tovra.chat', senderDisplayName: 'Helper', isOwn: false };
  const snapshot = timelineSnapshot(1, 4, true);
  // The question that started the agent's thread, whose latest reply runs longer than the column.
  snapshot.items[3] = timelineMessage(4, {
    body: 'Can we ship the release branch, @helper?', sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', isOwn: false,
    threadSummary: {
      ...kThread, threadRootEventId: '$m4', topic: null, rootBody: 'Can we ship the release branch, @helper?', rootSender: '@bo:matrix.tovra.chat',
      latestBody: 'The release branch is 3 commits ahead of main, and every check on it passed this morning.',
      latestSender: bot.sender, latestSenderDisplayName: 'Helper', firstReplySender: bot.sender, firstReplySenderDisplayName: 'Helper',
      currentUserParticipated: false,
    },
  });
  snapshot.items.push(
    timelineMessage(5, {
      ...bot, body: 'Release card',
      card: {
        title: 'Ship release 1.8?',
        blocks: [
          { type: 'markdown', markdown: '**3** commits are ready to ship.' },
          { type: 'fields', fields: [{ label: 'Branch', value: 'release', valueType: 'badge' }] },
        ],
        actions: [
          { actionId: 'ship', label: 'Ship', style: 'primary', enabled: true, inputSchema: { type: 'none' } },
          { actionId: 'hold', label: 'Hold', enabled: true, inputSchema: { type: 'none' } },
        ],
      },
    }),
    timelineMessage(6, {
      ...bot, body: 'Which channel?',
      askUser: {
        questions: [{ type: 'choice', id: 'channel', header: 'Channel', question: 'Where should the release notes go?', multiSelect: false,
          options: [{ label: 'Stable' }, { label: 'Beta' }, { label: 'Other' }] }],
        answers: null, assignee: '@ana:matrix.tovra.chat',
      },
    }),
    timelineMessage(7, { ...bot, body: 'Checked the release branch.', reasoning: { durationMs: 5000, streaming: false } }),
    timelineMessage(8, {
      ...bot, body: '',
      toolCall: {
        toolCallId: 'call-1', name: 'run_command', title: 'Run the release checks', status: 'inprogress',
        state: 'approval-requested', approval: { id: 'approval-1', approved: null }, assignee: '@ana:matrix.tovra.chat',
        input: JSON.stringify({ command: 'make release-checks' }),
      },
    }),
    timelineMessage(9, { body: 'Mention @helper with "card", "question", "tool" or "reasoning" to get another one.' }),
  );
  snapshot.latestLiveEventId = '$m9';
  return answers({ matrix_get_room_timeline_snapshot: { value: snapshot } });
}

interface Fault {
  what: string;
  where: string;
}

/**
 * What does not fit: the page or an element that scrolls sideways, and every shown control (a
 * button, link, field, editable text or separator) that runs past the window or past an ancestor
 * that clips it. The pane under the stack's top one is inert and left out.
 *
 * Stacked panes in a section narrower than their limit width keep that width and the section
 * scrolls sideways: it may scroll as far as its group is wide, and a control inside it counts as
 * shown when scrolling the section brings it in.
 */
function layoutFaults(page: Page): Promise<Fault[]> {
  return page.evaluate(() => {
    const name = (el: Element) => {
      const label = el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent?.trim().slice(0, 30) ?? '';
      const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/)[0]}` : '';
      return `${el.tagName.toLowerCase()}${cls} "${label}"`;
    };
    const faults: { what: string; where: string }[] = [];
    if (document.documentElement.scrollWidth > window.innerWidth) faults.push({ what: 'the page scrolls sideways', where: 'html' });
    for (const el of document.querySelectorAll('body *')) {
      if (el.closest('[inert]')) continue;
      const style = getComputedStyle(el);
      if ((style.overflowX === 'auto' || style.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1) {
        const group = el.matches('[data-mode="limit"]') ? el.firstElementChild : null;
        if (group && el.scrollWidth <= group.getBoundingClientRect().width + 1) continue;
        faults.push({ what: `scrolls sideways (${el.scrollWidth} in ${el.clientWidth})`, where: name(el) });
      }
    }
    // A separator says where it stands within its own range.
    for (const el of document.querySelectorAll('[role="separator"][aria-valuenow]')) {
      const value = (a: string, otherwise: number) => (el.hasAttribute(a) ? Number(el.getAttribute(a)) : otherwise);
      const [now, min, max] = [value('aria-valuenow', NaN), value('aria-valuemin', -Infinity), value('aria-valuemax', Infinity)];
      if (!(min <= now && now <= max)) faults.push({ what: `stands at ${now} outside ${min}-${max}`, where: name(el) });
    }
    const controls = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="textbox"], [role="separator"], [contenteditable="true"]';
    for (const el of document.querySelectorAll(controls)) {
      if (el.closest('[inert], [aria-hidden="true"]') || !el.checkVisibility({ visibilityProperty: true, opacityProperty: true })) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const section = el.closest('[data-mode="limit"]');
      // What scrolling the section sideways brings in (from its start to its end).
      const reach = (up: Element) => {
        const clip = up.getBoundingClientRect();
        return up === section ? { left: clip.left - up.scrollLeft, right: clip.left - up.scrollLeft + up.scrollWidth } : clip;
      };
      if (!section && (box.left < -0.5 || box.right > window.innerWidth + 0.5)) faults.push({ what: 'runs past the window', where: name(el) });
      for (let up = el.parentElement; up && up !== document.body; up = up.parentElement) {
        if (getComputedStyle(up).overflowX === 'visible') continue;
        const clip = reach(up);
        if (box.left < clip.left - 0.5 || box.right > clip.right + 0.5) {
          faults.push({ what: `cut off by ${name(up)} (${Math.round(box.left)}-${Math.round(box.right)} in ${Math.round(clip.left)}-${Math.round(clip.right)})`, where: name(el) });
          break;
        }
        if (up === section) break;
      }
    }
    return faults;
  });
}

/** Each composer shown: its field's width and its column's, and the lines its placeholder takes. */
function composers(page: Page) {
  return page.evaluate(() => [...document.querySelectorAll('.composer')]
    .filter((c) => !c.closest('[inert]'))
    .map((c) => {
      const field = c.querySelector('.composer-editor')!;
      const placeholder = c.querySelector('.composer-placeholder');
      // The placeholder's lines: the distinct tops of its text's boxes.
      const range = document.createRange();
      if (placeholder) range.selectNodeContents(placeholder);
      const lines = placeholder ? new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size : 0;
      return {
        column: Math.round(c.getBoundingClientRect().width),
        field: Math.round(field.getBoundingClientRect().width),
        sideways: field.scrollWidth > field.clientWidth,
        placeholderLines: lines,
      };
    }));
}

async function expectComposersFill(page: Page, count: number) {
  await expect.poll(async () => (await composers(page)).length).toBe(count);
  for (const c of await composers(page)) {
    // The field spans the column less the composer's own padding.
    expect(c.field, JSON.stringify(c)).toBeGreaterThanOrEqual(c.column - 32);
    expect(c.sideways).toBe(false);
    expect(c.placeholderLines).toBeLessThanOrEqual(1);
  }
}

async function settle(page: Page) {
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

const harness = sharedHarness();

describe('the room page in the smallest window', () => {
  it.each([
    ['the room alone', kRoomPath, answers(), {}, 1],
    ['the room with its threads above the composer', kRoomPath, answers({ settings_get_thread_list_mode: { value: 'quickEntry' } }), {}, 1],
    ['a thread stacked on the room', kThreadPath, answers(), {}, 1],
    ['a thread maximised over the room', kThreadPath, answers(), { threadViewMaximized: 'true' }, 1],
    ['a thread in the split layout', kThreadPath, answers({ settings_get_thread_layout_mode: { value: 'split' } }), {}, 1],
    ['a thread beside the widest room list and side panel', kThreadPath, answers(), { 'roomSidebar:width': '520', 'roomSidePanel:width': '600' }, 1],
    ["the room with an agent's thread, card, question, reasoning and tool call", kRoomPath, agentAnswers(), {}, 1],
  ] as const)('%s fits', async (_, path, given, storage, shown) => {
    const page = await harness.open('/#/rooms', { ...given, open_settings_window: { value: null } });
    await page.setViewportSize(kMinimum);
    await page.evaluate((items) => Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v)), storage as Record<string, string>);
    await page.evaluate((p) => void (location.hash = p.slice(1)), path);
    await page.getByRole('textbox', { name: 'Message' }).first().waitFor();
    if (path === kThreadPath) await page.getByRole('button', { name: 'Close thread' }).waitFor();
    await settle(page);
    expect(await layoutFaults(page)).toEqual([]);
    await expectComposersFill(page, shown);
    await harness.finish(page);
  });

  it('keeps the widest room list at its width, and its splitter gives the room its width back', async () => {
    const page = await harness.open('/#/rooms', { ...answers(), open_settings_window: { value: null } });
    await page.setViewportSize(kMinimum);
    await page.evaluate(() => localStorage.setItem('roomSidebar:width', '520'));
    await page.evaluate((p) => void (location.hash = p.slice(1)), kRoomPath);
    await page.getByRole('textbox', { name: 'Message' }).waitFor();
    await settle(page);
    const list = page.getByRole('navigation', { name: 'Chats' });
    expect(Math.round((await list.boundingBox())!.width)).toBe(520);
    const handle = page.getByTestId('room-sidebar-resize-handle');
    expect(await handle.getAttribute('aria-disabled')).toBeNull();
    const box = (await handle.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 - 280, box.y + 200, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('roomSidebar:width'))).toBe('240');
    await settle(page);
    expect(Math.round((await list.boundingBox())!.width)).toBe(240);
    expect(await layoutFaults(page)).toEqual([]);
    await expectComposersFill(page, 1);
    await harness.finish(page);
  });

  it('fits with the room brought in front of its thread, and with the message search open', async () => {
    const page = await harness.open(kThreadPath, answers());
    await page.setViewportSize(kMinimum);
    await page.getByRole('button', { name: 'Close thread' }).waitFor();
    await page.getByRole('button', { name: 'Bring left panel to front' }).click();
    await expect.poll(() => page.locator('[data-pane="left"]').getAttribute('data-active')).toBe('true');
    await page.getByRole('button', { name: 'Bring right panel to front' }).waitFor();
    await settle(page);
    expect(await layoutFaults(page)).toEqual([]);
    await expectComposersFill(page, 1);

    await page.getByRole('button', { name: 'Search messages' }).click();
    await page.getByRole('dialog', { name: 'Search messages' }).waitFor();
    await settle(page);
    expect(await layoutFaults(page)).toEqual([]);
    await harness.finish(page);
  });

  it('gives the composer its column at the default size, with and without a thread', async () => {
    const page = await harness.open(kRoomPath, answers());
    await page.setViewportSize(kDefault);
    await page.getByRole('textbox', { name: 'Message' }).waitFor();
    await settle(page);
    expect(await layoutFaults(page)).toEqual([]);
    await expectComposersFill(page, 1);
    await page.evaluate((p) => void (location.hash = p.slice(1)), kThreadPath);
    await page.getByRole('button', { name: 'Close thread' }).waitFor();
    await settle(page);
    expect(await layoutFaults(page)).toEqual([]);
    await expectComposersFill(page, 1);
    await harness.finish(page);
  });
});

/**
 * Each control of the navigation rail, after it has been brought into view as the keyboard or the
 * wheel would: whether it lies inside the window and inside every ancestor that clips it, and
 * whether a click at its centre lands on it.
 */
function railControls(page: Page) {
  return page.evaluate(() => {
    const rail = document.querySelector('nav[aria-label="Tovra"]')!;
    return [...rail.querySelectorAll('button')].map((el) => {
      // A button's name, or the label under its icon without the badge beside it.
      const label = el.getAttribute('aria-label') ?? el.querySelector('span')?.textContent?.trim() ?? '';
      el.scrollIntoView({ block: 'nearest' });
      const box = el.getBoundingClientRect();
      let clipped = box.top < -0.5 || box.bottom > window.innerHeight + 0.5 || box.left < -0.5 || box.right > window.innerWidth + 0.5;
      for (let up = el.parentElement; up && up !== document.body && !clipped; up = up.parentElement) {
        if (getComputedStyle(up).overflowY === 'visible') continue;
        const clip = up.getBoundingClientRect();
        clipped = box.top < clip.top - 0.5 || box.bottom > clip.bottom + 0.5;
      }
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { label, inside: !clipped, clickable: hit !== null && el.contains(hit) };
    });
  });
}

const kUpdateDownloaded = {
  value: {
    enabled: true, checking: false, checked: true, updateAvailable: true, updateDownloaded: true,
    downloading: false, version: '9.9.9', body: null, progress: null, error: null, autoUpdate: true,
  },
};

describe('the navigation rail in the smallest window', () => {
  it.each([
    ['as a fresh install has it', answers(), ['Collab', 'Spaces', 'Bots', 'Discover', 'Meeting', 'Listening note', 'Open Tovra Web', 'Settings']],
    ['with an update downloaded', answers({ update_get_state: kUpdateDownloaded }),
      ['Collab', 'Spaces', 'Bots', 'Discover', 'Meeting', 'Listening note', 'Update', 'Open Tovra Web', 'Settings']],
    ['with the platform unreachable and an update downloaded',
      // Without the organisation there is no active platform: no Spaces, Bots or platform web button.
      answers({ update_get_state: kUpdateDownloaded, matrix_get_organization_context: { reject: { code: 'Network', message: 'offline' } } }),
      ['Collab', 'Discover', 'Meeting', 'Listening note', 'Update', 'Settings']],
  ] as const)('keeps every control reachable %s', async (_, given, texts) => {
    const page = await harness.open('/#/rooms', { ...given, open_settings_window: { value: null } });
    await page.setViewportSize(kMinimum);
    const rail = page.getByRole('navigation', { name: 'Tovra' });
    const settings = rail.getByRole('button', { name: /^Settings/ });
    await rail.getByRole('button', { name: texts.at(-2), exact: true }).waitFor();
    // Spaces stands, disabled, until the platform is known; then it is enabled or gone.
    const spaces = rail.getByRole('button', { name: 'Spaces' });
    if ((texts as readonly string[]).includes('Spaces')) await spaces.and(page.locator(':enabled')).waitFor();
    else await spaces.waitFor({ state: 'detached' });
    await settle(page);
    // The bottom group stands where it is drawn, without scrolling anything.
    for (const [name, button] of [['Settings', settings], [texts.at(-2)!, rail.getByRole('button', { name: texts.at(-2), exact: true })]] as const) {
      const box = (await button.boundingBox())!;
      expect(box.y + box.height, name).toBeLessThanOrEqual(kMinimum.height);
    }
    const controls = await railControls(page);
    expect(controls.map((c) => c.label).filter((l) => l !== 'Account settings')).toEqual(texts);
    expect(controls.filter((c) => !c.inside || !c.clickable)).toEqual([]);
    await settings.click();
    await expect.poll(() => callsOf(page, 'open_settings_window')).toHaveLength(1);
    await harness.finish(page);
  });
});

describe('the message menu in the smallest window', () => {
  // The "…" menu of an own message in the middle of the timeline holds more entries than fit above
  // or below it: it stays inside the window and scrolls, its last entries still in reach.
  it('keeps the menu of a message inside the window, every entry reachable', async () => {
    const page = await harness.open(kRoomPath, answers());
    await page.setViewportSize(kMinimum);
    const log = page.getByRole('log');
    await log.getByText('message 13', { exact: true }).waitFor();
    await settle(page);
    // The own message (every third one) drawn nearest the window's middle.
    const nearest = await log.getByRole('article').evaluateAll((rows, height) => rows
      .map((row) => ({ text: row.textContent ?? '', box: row.getBoundingClientRect() }))
      .map(({ text, box }) => ({ n: Number(/message (\d+)/.exec(text)?.[1] ?? 0), middle: box.top + box.height / 2 }))
      .filter(({ n }) => n > 0 && n % 3 === 0)
      .sort((a, b) => Math.abs(a.middle - height / 2) - Math.abs(b.middle - height / 2))[0]?.n, kMinimum.height);
    const row = log.getByRole('article').filter({ has: page.getByText(new RegExp(`^message ${nearest}$`)) });
    await row.click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Message actions' });
    await menu.getByRole('menuitem', { name: 'Withdraw' }).waitFor({ state: 'attached' });
    await settled(menu);
    const box = (await menu.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(kMinimum.height);
    for (const name of ['Reply in thread', 'Withdraw']) {
      const item = menu.getByRole('menuitem', { name });
      await item.scrollIntoViewIfNeeded();
      const at = (await item.boundingBox())!;
      expect(at.y, name).toBeGreaterThanOrEqual(box.y);
      expect(at.y + at.height, name).toBeLessThanOrEqual(box.y + box.height + 0.5);
    }
    await menu.getByRole('menuitem', { name: 'Withdraw' }).click();
    await page.getByRole('alertdialog', { name: 'Withdraw message?' }).or(page.getByRole('dialog', { name: 'Withdraw message?' })).waitFor();
    await page.context().close();
  });
});
