// Dialogs lie above every pane: with a thread open beside the room, each dialog of the room page
// is what the pointer meets wherever it is drawn, and its overlay covers the thread pane.
import type { ElementHandle, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { sharedHarness } from './harness';
import { settled } from './settle';
import { kRoomId, kRoomPath, roomsAnswers, roomSummary, timelineMessage, timelineSnapshot } from './rooms-fixtures';
import { listedWorkspace } from '../src/testing/workspace-answers';

const kNow = Date.UTC(2026, 11, 1, 10, 0, 0);
const kThread = {
  roomId: kRoomId, threadRootEventId: '$m12', topic: 'Launch plan', rootBody: 'Shall we launch on Monday?', rootSender: '@ana:matrix.tovra.chat',
  latestBody: 'Monday works for me', latestSender: '@bo:matrix.tovra.chat', latestSenderDisplayName: 'Bo', latestTs: kNow - 300_000,
  rootTs: kNow - 3_600_000, replyCount: 1, unreadCount: 0, currentUserParticipated: true,
};
const bound = { id: 'w1', name: 'Apollo', bridgeProvider: 'code-bridge', sourceType: 'hosted', sourceId: 'code' };

function answers(): Record<string, Answer> {
  const snapshot = timelineSnapshot(1, 14, true);
  snapshot.items[11] = timelineMessage(12, { body: 'Shall we launch on Monday?', threadSummary: kThread });
  const room = roomSummary(0, { workspaces: [bound] });
  return {
    ...roomsAnswers(3, snapshot),
    matrix_list_rooms: { value: { rooms: [room, roomSummary(1), roomSummary(2)], ready: true, roomListReady: true } },
    matrix_get_room: { value: room },
    matrix_get_room_members: {
      value: [
        { roomId: kRoomId, userId: '@ana:matrix.tovra.chat', displayName: 'Ana', avatarUrl: null, membership: 'join', powerLevel: 100 },
        { roomId: kRoomId, userId: '@bo:matrix.tovra.chat', displayName: 'Bo', avatarUrl: null, membership: 'join', powerLevel: 0 },
        // A second administrator: Ana may leave the room.
        { roomId: kRoomId, userId: '@cy:matrix.tovra.chat', displayName: 'Cy', avatarUrl: null, membership: 'join', powerLevel: 100 },
      ],
    },
    matrix_get_room_capabilities: {
      value: { canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true },
    },
    matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] }, workspaces: { bridgeProviders: [{ id: 'code-bridge', name: 'Code' }] } } },
    bridge_workspaces_list: { value: { workspaces: [listedWorkspace(bound)] } },
    bridge_tasks_get_stats: { value: null },
    matrix_get_effective_meeting_config: { value: {} },
    update_get_state: { value: { enabled: false } },
    matrix_get_room_agent_settings: { value: { enabled: false } },
    matrix_get_thread_timeline_snapshot: {
      value: {
        items: [timelineMessage(12, { body: 'Shall we launch on Monday?' }),
          timelineMessage(100, { body: 'Monday works for me', sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', isOwn: false }),
          // Messages forwarded as one bundle: the card opens them in a dialog.
          timelineMessage(101, {
            body: 'Chat history', sender: '@bo:matrix.tovra.chat', senderDisplayName: 'Bo', isOwn: false, isForwardBundle: true,
            forwardBundle: {
              title: 'Cy', items: [{ sender: '@cy:matrix.tovra.chat', senderDisplayName: 'Cy', originServerTs: kNow - 7_200_000, content: { msgtype: 'm.text', body: 'The checklist is done' } }],
            },
          })],
        pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null }, latestLiveEventId: null, gapAfterEventId: null,
      },
    },
    matrix_paginate_thread_timeline: { value: null },
    matrix_mark_thread_timeline_read: { value: true },
    matrix_get_room_threads: { value: { threads: [kThread], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } } },
    matrix_get_starred_threads: { value: { threads: [] } },
    matrix_get_archived_threads: { value: { rooms: [] } },
    matrix_preview_room_dissolve: { value: { removable: [], blocked: [], boundWorkspaces: [] } },
    matrix_search_room_messages: { value: { results: [], nextCursor: null, serverSearchUnavailable: false, searchServiceUnavailable: false } },
  };
}

/**
 * Runs `probe` with every element taking the pointer, so that what a hit test meets is what is
 * painted on top: a modal dialog turns the pointer off for the rest of the page, and a hit test
 * would then pass through a pane drawn over the dialog.
 */
async function paintedOnTop<T>(page: Page, probe: () => Promise<T>): Promise<T> {
  const style = await page.addStyleTag({ content: '* { pointer-events: auto !important; }' });
  try {
    return await probe();
  } finally {
    await style.evaluate((el) => void el.parentNode?.removeChild(el));
  }
}

/** The points of the dialog's box (a grid over it, inside its edges) that something else covers. */
async function pointsTakenFrom(page: Page, dialog: Locator): Promise<string[]> {
  return paintedOnTop(page, () => dialog.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const taken: string[] = [];
    for (const fx of [0.04, 0.25, 0.5, 0.75, 0.96]) {
      for (const fy of [0.04, 0.25, 0.5, 0.75, 0.96]) {
        const x = Math.round(box.left + box.width * fx);
        const y = Math.round(box.top + box.height * fy);
        const hit = document.elementFromPoint(x, y);
        if (hit && !el.contains(hit)) taken.push(`${x},${y}: ${hit.tagName.toLowerCase()}.${String(hit.className).split(/\s+/)[0]}`);
      }
    }
    return taken;
  }));
}

/** Whether the thread pane's heading is painted on top at its middle, or something covers it. */
async function takesThePointer(page: Page, heading: ElementHandle<Node>): Promise<boolean> {
  return paintedOnTop(page, () => heading.evaluate((heading) => {
    if (!(heading instanceof Element)) return false;
    const box = heading.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return hit !== null && (heading.contains(hit) || hit.contains(heading));
  }));
}

/** A message of the open thread (the thread pane comes after the room's timeline). */
const threadMessage = (page: Page, text: string) =>
  page.getByRole('article').filter({ has: page.getByText(text, { exact: true }) }).last();

/** Opens the message menu of a message of the open thread and chooses `entry`. */
async function threadMessageAction(page: Page, text: string, entry: string) {
  const row = threadMessage(page, text);
  await row.click({ button: 'right' });
  await page.getByRole('menuitem', { name: entry, exact: true }).click();
}

const sidePanel = (page: Page) => page.getByTestId('room-side-panel');
const roomSettings = (page: Page) => page.getByRole('dialog', { name: 'Room settings' });

const kDialogs: {
  name: string; role?: 'dialog' | 'alertdialog'; open: (page: Page) => Promise<void>; besideOnly?: boolean;
  /** A popover beside its trigger: it covers nothing else, so the panes keep the pointer. */
  popover?: boolean;
}[] = [
  { name: 'Associate workspace', open: (page) => sidePanel(page).getByRole('button', { name: 'Workspace settings' }).click() },
  { name: 'Room settings', open: (page) => page.getByRole('button', { name: 'View all 3 members' }).click() },
  // The room's header, which holds it, lies under the thread while the two are stacked.
  { name: 'Search messages', open: (page) => page.getByRole('button', { name: 'Search messages' }).click(), besideOnly: true },
  { name: 'Thread topic', open: (page) => page.getByRole('button', { name: 'Edit thread topic' }).click() },
  { name: 'Bo', popover: true, open: (page) => threadMessage(page, 'Monday works for me').getByRole('button', { name: 'Open the card of Bo' }).click() },
  { name: 'Cy\'s chat history', open: (page) => page.getByRole('button', { name: /^Cy's chat history/ }).last().click() },
  { name: 'Forward to', open: (page) => threadMessageAction(page, 'Monday works for me', 'Forward') },
  { name: 'Withdraw message?', open: (page) => threadMessageAction(page, 'Shall we launch on Monday?', 'Withdraw') },
  {
    name: 'Clear the composer and edit this message?', role: 'alertdialog',
    open: async (page) => {
      // The thread's composer holds a draft: editing a message asks before it replaces it.
      await page.getByRole('textbox', { name: 'Message' }).last().click();
      await page.keyboard.type('A draft');
      await threadMessageAction(page, 'Shall we launch on Monday?', 'Edit again');
    },
  },
  {
    name: 'Add contact',
    open: async (page) => {
      await page.getByRole('button', { name: 'New', exact: true }).click();
      await page.getByRole('menuitem', { name: 'Add contact' }).click();
    },
  },
  {
    name: 'Leave room?', role: 'alertdialog',
    open: async (page) => {
      await sidePanel(page).getByRole('button', { name: 'Room actions' }).click();
      await page.getByRole('menuitem', { name: 'Leave room' }).click();
    },
  },
  // Dialogs opened from a dialog lie above it as well as above the panes.
  {
    name: 'Remove member', role: 'alertdialog',
    open: async (page) => {
      await page.getByRole('button', { name: 'View all 3 members' }).click();
      await roomSettings(page).getByRole('tab', { name: 'Members' }).click();
      await roomSettings(page).getByRole('button', { name: 'Manage members' }).click();
      await roomSettings(page).getByRole('button', { name: 'Remove member: Bo' }).click();
    },
  },
  {
    name: 'Dissolve group chat', role: 'alertdialog',
    open: async (page) => {
      await page.getByRole('button', { name: 'View all 3 members' }).click();
      await roomSettings(page).getByRole('tab', { name: 'Advanced' }).click();
      await roomSettings(page).getByRole('button', { name: 'Dissolve group chat' }).click();
    },
  },
];

const harness = sharedHarness();

// The main window's default size, its smallest, and a wide one with the thread beside the room.
const kSizes = [{ width: 1100, height: 720 }, { width: 976, height: 528 }, { width: 1700, height: 860 }];
const kCases = kSizes.flatMap((size) => kDialogs
  .filter((dialog) => !dialog.besideOnly || size.width >= 1700)
  .map((dialog) => ({ ...dialog, size, at: `${size.width}x${size.height}` })));

describe('dialogs above the panes', () => {
  it.each(kCases)('the $name dialog lies above the open thread at $at', async ({ name, role, open, size, popover }) => {
    const page = await harness.open(kRoomPath, answers());
    await page.setViewportSize(size);
    await page.getByRole('button', { name: /^Launch plan/ }).first().click();
    await page.getByRole('heading', { name: 'Launch plan' }).waitFor();
    await page.getByText('Monday works for me', { exact: true }).first().waitFor();
    // Held by its element: a modal dialog hides the rest of the page from the accessibility tree.
    const heading = await page.getByRole('heading', { name: 'Launch plan' }).elementHandle();
    expect(await takesThePointer(page, heading)).toBe(true);

    await open(page);
    const dialog = page.getByRole(role ?? 'dialog', { name, exact: true });
    await dialog.waitFor();
    // Measured once the dialog has its final size (its lists load after it opens).
    await settled(dialog);
    expect(await pointsTakenFrom(page, dialog)).toEqual([]);
    // The overlay covers the thread pane too: a click there does not reach the thread. A popover
    // has no overlay.
    expect(await takesThePointer(page, heading)).toBe(popover === true);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await harness.finish(page);
  }, 60_000);
});
