import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, screenshot, sharedHarness } from './harness';
import { contactAnswers, kRoomId, kRoomPath, roomsAnswers, timelineSnapshot } from './rooms-fixtures';

const kServer = 'matrix.tovra.chat';

function member(n: number, over: Record<string, unknown> = {}) {
  return {
    roomId: kRoomId, userId: `@user${n}:${kServer}`, displayName: `Colleague ${String(n).padStart(4, '0')}`, avatarUrl: null,
    membership: 'join', powerLevel: n < 2 ? 100 : n < 5 ? 50 : 0, joinedAtMs: 1_700_000_000_000 + n, ...over,
  };
}

function peopleAnswers(memberCount: number): Record<string, Answer> {
  const members = [
    { ...member(0), userId: `@ana:${kServer}`, displayName: 'Ana' },
    ...Array.from({ length: memberCount - 1 }, (_, i) => member(i + 1, i % 50 === 49 ? { membership: 'invite' } : {})),
  ];
  return {
    ...roomsAnswers(20, timelineSnapshot(1, 30, true)),
    matrix_get_room_members: { value: members },
    matrix_get_room_capabilities: {
      value: { canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true },
    },
    ...contactAnswers([
      { userId: `@bo:${kServer}`, displayName: 'Bo Lindqvist', avatarUrl: null, kind: 'human' },
      { userId: `@chen:${kServer}`, displayName: '陈晨', avatarUrl: null, kind: 'human' },
      { userId: `@dana:${kServer}`, displayName: 'Dana Okafor', avatarUrl: null, kind: 'human' },
      { userId: `@li:${kServer}`, displayName: '李四', avatarUrl: null, kind: 'human' },
      { userId: `@_tovra_helper:${kServer}`, displayName: 'Tovra helper', avatarUrl: null, kind: 'agent', agentSource: 'tovra_assistant' },
    ]),
    matrix_create_group_room: { value: `!launch:${kServer}` },
    // Asked by the rail; answered so that no notice of a missing command covers the pictures.
    update_get_state: { value: { enabled: false } },
    matrix_get_effective_meeting_config: { value: {} },
  };
}

const harness = sharedHarness();

// The main window's default and smallest sizes.
const kSizes = { default: { width: 1100, height: 720 }, smallest: { width: 976, height: 528 } };

/**
 * The buttons of the open dialog whose label takes more than one line or runs past the button,
 * with the lines it takes; and whether the member search lies beside the buttons of its row.
 */
function dialogButtonFaults(page: Page) {
  return page.evaluate(() => {
    const dialog = document.querySelector('[role="dialog"]')!;
    const faults: string[] = [];
    for (const button of dialog.querySelectorAll('button')) {
      const text = button.textContent?.trim() ?? '';
      if (!text || button.getClientRects().length === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(button);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      if (lines > 1) faults.push(`"${text}" takes ${lines} lines`);
      if (button.scrollWidth > button.clientWidth + 1) faults.push(`"${text}" runs past its button`);
    }
    const search = dialog.querySelector('input[type="search"]')!;
    const row = search.parentElement!;
    const beside = [...row.querySelectorAll('button')].every((b) => b.getBoundingClientRect().left >= search.getBoundingClientRect().right &&
      Math.abs(b.getBoundingClientRect().top - search.getBoundingClientRect().top) < 12);
    if (!beside) faults.push('the search does not give way to the buttons beside it');
    return faults;
  });
}

describe('people in the browser', () => {
  it('creates a group with two members chosen from the contacts', async () => {
    const page = await harness.open('/#/rooms', peopleAnswers(8));
    await page.getByRole('button', { name: 'New' }).click();
    await page.getByRole('menuitem', { name: 'Create group' }).click();
    const dialog = page.getByRole('dialog', { name: 'Create group' });
    await dialog.getByRole('checkbox', { name: 'Bo Lindqvist' }).waitFor();
    // Chinese names are found by their pinyin initials.
    await dialog.getByRole('searchbox', { name: 'Search' }).fill('cc');
    await dialog.getByRole('checkbox', { name: '陈晨' }).check();
    await dialog.getByRole('searchbox', { name: 'Search' }).fill('');
    await dialog.getByRole('checkbox', { name: 'Bo Lindqvist' }).check();
    await dialog.getByRole('textbox', { name: 'Room name' }).fill('Launch plan');
    await expect.poll(() => dialog.getByText('2 selected').count()).toBe(1);
    await screenshot(page, 'group-create.png');
    await darkScreenshot(page, 'group-create');
    await dialog.getByRole('button', { name: 'Create group' }).click();
    await expect.poll(() => page.url()).toContain(`#/rooms/${encodeURIComponent(`!launch:${kServer}`)}`);
    expect(await callsOf(page, 'matrix_create_group_room')).toEqual([
      { request: { name: 'Launch plan', topic: null, invitees: [`@chen:${kServer}`, `@bo:${kServer}`], encrypted: true } },
    ]);
    expect(await dialog.count()).toBe(0);
    // The double answers every room as the first one of the list.
    await page.getByRole('heading', { name: 'Design' }).waitFor();
    await harness.finish(page);
  });

  it.each([
    ['en', 'default', 'Manage members', 'Done'],
    ['en', 'smallest', 'Manage members', 'Done'],
    ['zh-CN', 'default', '管理成员', '完成'],
    ['zh-CN', 'smallest', '管理成员', '完成'],
  ] as const)('keeps the member list\'s button labels on one line in %s at the %s size', async (language, size, manage, done) => {
    const page = await harness.open(kRoomPath, { ...peopleAnswers(8), settings_get_language: { value: language } });
    await page.setViewportSize(kSizes[size]);
    await page.locator(`button[title="${language === 'en' ? 'View all 8 members' : '查看全部 8 位成员'}"]`).click();
    const button = page.getByRole('dialog').getByRole('button', { name: manage, exact: true });
    await button.waitFor();
    await page.getByRole('dialog').getByRole('list').getByText('Colleague 0007').waitFor();
    expect(await dialogButtonFaults(page)).toEqual([]);
    await button.click();
    await page.getByRole('dialog').getByRole('button', { name: done, exact: true }).waitFor();
    expect(await dialogButtonFaults(page)).toEqual([]);
    await page.context().close();
  });

  it('opens the member list of a room of five thousand, drawing only what shows', async () => {
    const page = await harness.open(kRoomPath, peopleAnswers(5000));
    await page.getByRole('button', { name: 'View all 4901 members' }).click();
    const list = page.getByRole('list', { name: 'Members' });
    await list.getByText('Joined (4901)').waitFor();
    expect(await list.getByRole('listitem').count()).toBeLessThan(60);
    await page.getByRole('searchbox', { name: 'Search members' }).fill('colleague 4998');
    await list.getByText('Colleague 4998').waitFor();
    await page.getByRole('searchbox', { name: 'Search members' }).fill('');
    await list.getByText('Colleague 0001').waitFor();
    await screenshot(page, 'member-list.png');
    await darkScreenshot(page, 'member-list');
    // The end of the list is reached by scrolling: the invitations come after the joined.
    await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await list.getByText('Colleague 4950').waitFor();
    expect(await list.getByRole('listitem').count()).toBeLessThan(60);
    await page.getByRole('searchbox', { name: 'Search members' }).fill('colleague 4950');
    await list.getByText('Invited (1)').waitFor();
    await harness.finish(page);
  });

  // The dialog opens with its field taking the keys: a user id typed at once, with its Enter,
  // starts the chat.
  it.each([
    ['en', 'New', 'Add contact'],
    ['zh-CN', '新建', '添加联系人'],
  ] as const)('takes the user id typed at once as "Add contact" opens, in %s', async (language, trigger, item) => {
    const page = await harness.open('/#/rooms', { ...peopleAnswers(8), settings_get_language: { value: language } });
    await page.getByRole('button', { name: trigger }).click();
    await page.getByRole('menuitem', { name: item }).click();
    await page.keyboard.type('dana');
    await page.keyboard.press('Enter');
    await expect.poll(() => callsOf(page, 'matrix_start_direct_chat_by_localpart')).toEqual([{ localpart: 'dana' }]);
    await page.context().close();
  });
});
