import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { callsOf, darkScreenshot, setAnswer, sharedHarness } from './harness';
import { kRoomPath, roomsAnswers, timelineMessage, timelineSnapshot } from './rooms-fixtures';

const focusedText = (page: Page) => page.evaluate(() => document.activeElement?.textContent ?? '');
/** Where a message's row sits relative to the top of the timeline's viewport (its time label may go). */
const rowTop = (page: Page, body: string) =>
  page.evaluate((text) => {
    const log = document.querySelector('[role="log"]')!;
    const row = [...log.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent === text);
    return row ? row.closest('[data-index]')!.getBoundingClientRect().top - log.getBoundingClientRect().top : null;
  }, body);

const harness = sharedHarness();

describe('room list in the browser', () => {
  it('scrolls a thousand rooms drawing only what shows, and opens one from the keyboard', async () => {
    const page = await harness.open('/#/rooms', roomsAnswers(1000, timelineSnapshot(1, 20, true)));
    const list = page.getByRole('navigation', { name: 'Chats' });
    await list.getByRole('link', { name: /Room 1(?!\d)/ }).waitFor();
    expect(await list.getByRole('link').count()).toBeLessThan(40);
    await page.evaluate(() => {
      const scroller = document.querySelector('nav[aria-label="Chats"] [class*=roomScroll]')!;
      scroller.scrollTop = scroller.scrollHeight;
    });
    const last = list.getByRole('link', { name: /Room 999/ });
    await last.waitFor();
    expect(await list.getByRole('link').count()).toBeLessThan(40);
    await last.focus();
    await expect.poll(() => focusedText(page)).toContain('Room 999');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.url()).toContain(`#/rooms/${encodeURIComponent('!room999:matrix.tovra.chat')}`);
    // The room's header is checked once it has its room (the double answers every room as Design).
    await page.getByRole('heading', { level: 2, name: 'Design' }).waitFor();
    await darkScreenshot(page, 'room-list');
    await harness.finish(page);
  });
});

describe('timeline in the browser', () => {
  it('opens at the newest message, keeps the rows in place when older ones are prepended, and follows new ones', async () => {
    const page = await harness.open(kRoomPath, roomsAnswers(20, timelineSnapshot(201, 300)));
    const log = page.getByRole('log');
    await log.getByText('message 300', { exact: true }).waitFor();
    const atBottom = () => log.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    await expect.poll(atBottom).toBeLessThanOrEqual(24);

    // Scroll back to the top by keyboard: the earlier page is asked for (this one brings nothing new).
    // A page up at a time until it is asked, the log focused for each (on a loaded machine the
    // window may still be settling its focus when the test starts).
    await expect.poll(async () => {
      await log.focus();
      await page.keyboard.press('PageUp');
      return (await callsOf(page, 'matrix_paginate_room_timeline')).length;
    }, { timeout: 20_000 }).toBeGreaterThan(0);
    await expect.poll(() => callsOf(page, 'matrix_paginate_room_timeline')).toContainEqual(
      { roomId: '!design:matrix.tovra.chat', direction: 'backward', limit: 50 },
    );
    await expect.poll(async () => (await callsOf(page, 'matrix_get_room_timeline_snapshot')).length).toBeGreaterThanOrEqual(2);

    // The back end reports its page (it brought nothing), and the view may ask again. Away from
    // the top first, so the page-up scroll still under way asks for nothing meanwhile.
    const anchor = 'message 201';
    await log.evaluate((el) => (el.scrollTop = 300));
    await page.waitForTimeout(100);
    const answered = (await callsOf(page, 'matrix_get_room_timeline_snapshot')).length;
    await page.evaluate(() => window.__E2E__.fire('matrix:timeline-updated', { roomId: '!design:matrix.tovra.chat' }));
    await expect.poll(async () => (await callsOf(page, 'matrix_get_room_timeline_snapshot')).length).toBeGreaterThan(answered);

    // Near the top again, the next page brings 200 older messages; the rows on screen stay put.
    // (Until the view holds the update's answer a scroll asks for nothing: it is scrolled there
    // until it asks, the row's place read before each scroll is handled.)
    await setAnswer(page, 'matrix_get_room_timeline_snapshot', { value: timelineSnapshot(1, 300, true) });
    const pages = (await callsOf(page, 'matrix_paginate_room_timeline')).length;
    let before = 0;
    let tries = 0;
    await expect.poll(async () => {
      before = await page.evaluate(async ({ text, top }) => {
        const el = document.querySelector('[role="log"]')!;
        el.scrollTop = top;
        const row = [...el.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent === text)!.closest('[data-index]')!;
        const at = row.getBoundingClientRect().top - el.getBoundingClientRect().top;
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        return at;
      }, { text: anchor, top: 60 + (tries++ % 2) });
      return (await callsOf(page, 'matrix_paginate_room_timeline')).length;
    }).toBeGreaterThan(pages);
    await page.waitForFunction(() => document.querySelector('[role="log"]')!.scrollHeight > 12_000);
    await page.waitForTimeout(200);
    const after = await rowTop(page, anchor);
    expect(Math.abs((after ?? 0) - before)).toBeLessThanOrEqual(2);
    expect(await log.evaluate((el) => el.scrollTop)).toBeGreaterThan(5000);

    // A new message while reading further up leaves the view where it is.
    const reads = (await callsOf(page, 'matrix_get_room_timeline_snapshot')).length;
    await setAnswer(page, 'matrix_get_room_timeline_snapshot', { value: timelineSnapshot(202, 301, true) });
    await page.evaluate(() => window.__E2E__.fire('matrix:timeline-updated', { roomId: '!design:matrix.tovra.chat' }));
    await expect.poll(() => callsOf(page, 'matrix_get_room_timeline_snapshot')).toHaveLength(reads + 1);
    await page.waitForTimeout(200);
    const stayed = await rowTop(page, anchor);
    expect(Math.abs((stayed ?? 0) - (after ?? 0))).toBeLessThanOrEqual(2);

    // The jump button brings the newest message back and the list follows the next one.
    await page.getByRole('button', { name: 'Jump to latest' }).click();
    await log.getByText(/^message 301/).waitFor();
    await expect.poll(atBottom).toBeLessThanOrEqual(24);
    await setAnswer(page, 'matrix_get_room_timeline_snapshot', { value: timelineSnapshot(203, 302, true) });
    await page.evaluate(() => window.__E2E__.fire('matrix:timeline-updated', { roomId: '!design:matrix.tovra.chat' }));
    await log.getByText('message 302', { exact: true }).waitFor();
    await expect.poll(atBottom).toBeLessThanOrEqual(24);
    await harness.finish(page);
  });

  it('opens the message menu on a right click and on the focused row by keyboard', async () => {
    const page = await harness.open(kRoomPath, roomsAnswers(3, timelineSnapshot(1, 31, true)));
    const log = page.getByRole('log');
    await log.getByText('message 31', { exact: true }).waitFor();
    const menu = page.getByRole('menu', { name: 'Message actions' });

    // A right click on the row's text opens the menu where the pointer is.
    await log.getByText('message 29', { exact: true }).click({ button: 'right' });
    await menu.waitFor();
    expect(await menu.getByRole('menuitem', { name: 'Reply', exact: true }).count()).toBe(1);
    await darkScreenshot(page, 'room-conversation');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });

    // The keyboard: the row takes the focus, and either menu key opens one menu on it, the
    // first entry focused; the arrows and Enter choose an entry, Escape gives the row back.
    const row = log.getByRole('article').filter({ has: page.getByText('message 29', { exact: true }) });
    for (const key of ['Shift+F10', 'ContextMenu']) {
      await row.focus();
      await page.keyboard.press(key);
      await menu.waitFor();
      expect(await page.getByRole('menu').count()).toBe(1);
      await expect.poll(() => focusedText(page)).toBe('Add reaction');
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      await expect.poll(() => row.evaluate((el) => el === document.activeElement)).toBe(true);
    }
    await page.keyboard.press('Shift+F10');
    await menu.waitFor();
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => focusedText(page)).toBe('Reply');
    await page.keyboard.press('Enter');
    await page.locator('.composer-reply button > span:first-child', { hasText: /^Bo$/ }).waitFor();
    await harness.finish(page);
  });

  it('sends a text directly, and keeps its row from the back end\'s echo to the server\'s', async () => {
    const answers = roomsAnswers(3, timelineSnapshot(1, 30, true));
    answers.matrix_send_text_message = { value: 'txn-echo' };
    const page = await harness.open(kRoomPath, answers);
    const log = page.getByRole('log');
    await log.getByText('message 30', { exact: true }).waitFor();
    await page.getByRole('textbox', { name: 'Message' }).click();
    await page.keyboard.type('on its way');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await callsOf(page, 'matrix_send_text_message')).length).toBe(1);
    const rows = log.getByRole('article').filter({ has: page.getByText('on its way', { exact: true }) });
    const echo = (over: Record<string, unknown>) => {
      const s = timelineSnapshot(1, 30, true);
      s.items.push(timelineMessage(31, { itemId: 'txn-echo', renderKey: 'local:txn-echo', body: 'on its way', sender: '@ana:matrix.tovra.chat', isOwn: true, ...over }));
      return s;
    };
    // The back end's local echo, then the server's: one row all along, the same element.
    for (const [i, over] of [{ eventId: null, sendState: 'sending' }, { eventId: '$m31', sendState: 'sent' }].entries()) {
      const reads = (await callsOf(page, 'matrix_get_room_timeline_snapshot')).length;
      await setAnswer(page, 'matrix_get_room_timeline_snapshot', { value: echo(over) });
      await page.evaluate(() => window.__E2E__.fire('matrix:timeline-updated', { roomId: '!design:matrix.tovra.chat' }));
      await expect.poll(async () => (await callsOf(page, 'matrix_get_room_timeline_snapshot')).length).toBeGreaterThan(reads);
      await rows.waitFor();
      if (i === 0) await rows.evaluate((el) => void ((el as unknown as { marked: boolean }).marked = true));
      await page.waitForTimeout(100);
      expect(await rows.count()).toBe(1);
      expect(await rows.evaluate((el) => (el as unknown as { marked?: boolean }).marked === true)).toBe(true);
    }
    await harness.finish(page);
  });

  it('saves an edit of an own message with the message\'s task reference, which the composer does not show', async () => {
    const taskReference = { slug: 'T-7', title: 'Ship it', status: null, sourceType: null };
    const snapshot = { ...timelineSnapshot(1, 3, true), items: [timelineMessage(1), timelineMessage(2), timelineMessage(3, { taskReference })] };
    const page = await harness.open(kRoomPath, { ...roomsAnswers(3, snapshot), matrix_edit_text_message: { value: '$edit' } });
    const row = page.getByRole('log').getByText('message 3', { exact: true });
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit again' }).click();
    await page.getByText('Editing again').waitFor();
    const box = page.getByRole('textbox', { name: 'Message' });
    await expect.poll(() => box.innerText()).toContain('message 3');
    await box.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' changed');
    await page.keyboard.press('Enter');
    await expect.poll(() => callsOf(page, 'matrix_edit_text_message')).toEqual([{
      roomId: '!design:matrix.tovra.chat', eventId: '$m3', threadRootEventId: null,
      content: { msgtype: 'm.text', body: 'message 3 changed', markdown: true, taskReference: { slug: 'T-7', title: 'Ship it' } },
    }]);
    await harness.finish(page);
  });

  it('leaves the newest own message alone on Up in the empty composer', async () => {
    const page = await harness.open(kRoomPath, roomsAnswers(3, timelineSnapshot(1, 31, true)));
    await page.getByRole('log').getByText('message 31', { exact: true }).waitFor();
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.click();
    // Up only brings back what was sent lately; with nothing sent, it neither edits nor fills in.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.type('next');
    await expect.poll(() => box.innerText()).toBe('next');
    expect(await page.getByText('Editing again').count()).toBe(0);
    expect(await page.getByRole('listbox', { name: 'Recent messages' }).count()).toBe(0);
    await harness.finish(page);
  });
});
