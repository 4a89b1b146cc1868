import { describe, expect, it } from 'vitest';
import { callsOf, sharedHarness } from './harness';
import { contactAnswers, roomsAnswers, timelineSnapshot } from './rooms-fixtures';
import { settled } from './settle';

const harness = sharedHarness();

const contacts = [
  { userId: '@zhangsan:matrix.tovra.chat', displayName: '张三', avatarUrl: null, kind: 'human' },
  { userId: '@bo:matrix.tovra.chat', displayName: 'Bo', avatarUrl: null, kind: 'human' },
];

describe('room list search in the browser', () => {
  it('finds a contact by pinyin from Ctrl+K and opens the direct chat it starts', async () => {
    const page = await harness.open('/#/rooms', {
      ...roomsAnswers(30, timelineSnapshot(1, 5, true)),
      ...contactAnswers(contacts),
      matrix_start_direct_chat: { value: '!room7:matrix.tovra.chat' },
    });
    const list = page.getByRole('navigation', { name: 'Chats' });
    await list.getByRole('link', { name: /Room 1(?!\d)/ }).waitFor();
    await page.keyboard.press('Control+k');
    const search = page.getByRole('combobox', { name: 'Search' });
    await expect.poll(() => search.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('zs');
    const results = page.getByRole('listbox', { name: 'Search' });
    await results.getByRole('option', { name: /张三/ }).waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => page.url()).toContain(`#/rooms/${encodeURIComponent('!room7:matrix.tovra.chat')}`);
    expect(await callsOf(page, 'matrix_start_direct_chat')).toEqual([{ request: { userId: '@zhangsan:matrix.tovra.chat' } }]);
    expect(await search.inputValue()).toBe('');
    await harness.finish(page);
  });

  it('jumps to the next room with unread messages on each double click of Chats', async () => {
    const page = await harness.open('/#/rooms', roomsAnswers(200, timelineSnapshot(1, 5, true)));
    const list = page.getByRole('navigation', { name: 'Chats' });
    await list.getByRole('link', { name: /Room 1(?!\d)/ }).waitFor();
    const chats = page.getByRole('button', { name: /Collab/ });
    // The first row at the list's top edge, once the (smooth) scroll has settled.
    const topRoom = () => page.evaluate(() => {
      const scroller = document.querySelector('nav[aria-label="Chats"] [class*=roomScroll]')!;
      const top = scroller.getBoundingClientRect().top;
      const rows = [...scroller.querySelectorAll('a[data-row-index]')];
      const first = rows.find((r) => Math.abs(r.getBoundingClientRect().top - top) < 3);
      return first?.querySelector('[class*=roomName]')?.textContent ?? null;
    });
    // Rooms 5, 10, 15, ... have unread messages (Room 0 and 65 have none: 65 % 13 is 0).
    await chats.dblclick();
    await expect.poll(topRoom).toBe('Room 5');
    await chats.dblclick();
    await expect.poll(topRoom).toBe('Room 10');
    await chats.dblclick();
    await expect.poll(topRoom).toBe('Room 15');
    await harness.finish(page);
  });

  it('resizes the sidebar by dragging its splitter and keeps the width', async () => {
    const page = await harness.open('/#/rooms', roomsAnswers(10, timelineSnapshot(1, 5, true)));
    const handle = page.getByTestId('room-sidebar-resize-handle');
    await handle.waitFor();
    const box = (await handle.boundingBox())!;
    const width = () => page.getByRole('navigation', { name: 'Chats' }).evaluate((el) => el.getBoundingClientRect().width);
    expect(Math.round(await width())).toBe(240);
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 80, box.y + 200, { steps: 4 });
    await page.mouse.up();
    await expect.poll(async () => Math.round(await width())).toBeGreaterThan(300);
    const stored = await page.evaluate(() => window.localStorage.getItem('roomSidebar:width'));
    expect(Number(stored)).toBeGreaterThan(300);
    await page.reload();
    await handle.waitFor();
    await expect.poll(async () => Math.round(await width())).toBe(Number(stored));
    await harness.finish(page);
  });

  it('hides the search shortcut in a room list narrower than 200 px, and narrows the field\'s right padding', async () => {
    const page = await harness.open('/#/rooms', roomsAnswers(10, timelineSnapshot(1, 5, true)));
    const list = page.getByRole('navigation', { name: 'Chats' });
    await list.getByRole('link', { name: /Room 1(?!\d)/ }).waitFor();
    const look = () => page.evaluate(() => {
      const hint = document.querySelector('nav[aria-label="Chats"] kbd')!;
      const field = document.querySelector('nav[aria-label="Chats"] input[type=search]')!;
      return { hint: getComputedStyle(hint).display, padding: getComputedStyle(field).paddingRight };
    });
    expect((await look()).hint).not.toBe('none');
    const handle = page.getByTestId('room-sidebar-resize-handle');
    const box = (await handle.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x - 60, box.y + 200, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => list.evaluate((el) => Math.round(el.getBoundingClientRect().width))).toBeLessThan(200);
    await settled(list);
    expect(await look()).toEqual({ hint: 'none', padding: '12px' });
    await harness.finish(page);
  });
});
