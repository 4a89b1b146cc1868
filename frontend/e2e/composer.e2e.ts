// The composer in Chromium with real key events: typing, mentions, Enter and Shift+Enter, Up to
// edit, Escape, drafts across a reload, and hostile message bodies that stay inert.
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installBrowserDouble, type Answer } from './browser-ipc-double';
import { accessibilityViolations, kStartAnswers, startDemo, type DemoServer } from './harness';

const root = resolve(import.meta.dirname, 'composer-demo');
let demo: DemoServer;

beforeAll(async () => {
  demo = await startDemo(root, 'composer');
});

afterAll(async () => {
  await demo?.close();
});

let sendCount = 0;
const answers = (): Record<string, Answer> => ({
  ...kStartAnswers,
  matrix_send_text_message: { value: `item-${++sendCount}` },
  matrix_edit_text_message: { value: null },
  app_log_frontend: { value: null },
  matrix_get_recent_emojis: { value: ['🎉'] },
  matrix_add_recent_emoji: { value: null },
  matrix_get_saved_phrases: { value: [] },
  matrix_toggle_timeline_reaction: { value: null },
});

async function open(messages: unknown[] = [], page?: Page, language = 'en'): Promise<Page> {
  const p = page ?? (await (await demo.browser.newContext({ locale: 'en-US' })).newPage());
  p.on('pageerror', (error) => console.error('page error:', error));
  if (!page) {
    await p.addInitScript(installBrowserDouble, { ...answers(), settings_get_language: { value: language } });
    await p.addInitScript((m) => void ((window as unknown as { __DEMO_MESSAGES__: unknown }).__DEMO_MESSAGES__ = m), messages);
  }
  await p.goto(`${demo.baseUrl}/index.html`);
  await p.locator('.composer-editor').waitFor();
  return p;
}

const sends = (page: Page) =>
  page.evaluate(() => window.__E2E__.calls.filter((c) => c.command === 'matrix_send_text_message').map((c) => c.args));

const finish = (page: Page) => demo.finish(page);

describe('composer in the browser', () => {
  it('types, breaks a line with Shift+Enter and sends with Enter', async () => {
    const page = await open();
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.click();
    await page.keyboard.type('first line');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('second *line*');
    expect(await sends(page)).toEqual([]);
    await page.keyboard.press('Enter');
    await expect.poll(() => sends(page)).toEqual([
      { roomId: '!room:example.org', content: { msgtype: 'm.text', body: 'first line\nsecond *line*', markdown: true } },
    ]);
    const timeline = page.getByRole('list', { name: 'Timeline' });
    await timeline.locator('em', { hasText: 'line' }).waitFor();
    expect(await box.innerText()).not.toContain('first line');
    await finish(page);
  });

  it('mentions a member chosen with the keyboard', async () => {
    const page = await open();
    await page.getByRole('textbox', { name: 'Message' }).click();
    await page.keyboard.type('hi @al');
    await page.getByRole('option', { name: '@Alice' }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('there');
    await page.keyboard.press('Enter');
    await expect.poll(() => sends(page)).toEqual([
      {
        roomId: '!room:example.org',
        content: {
          msgtype: 'm.text', body: 'hi [@Alice](@alice) there', markdown: true, mentions: { userIds: ['@alice:example.org'] },
        },
      },
    ]);
    await page.getByRole('button', { name: '@Alice' }).waitFor();
    await finish(page);
  });

  it('edits an own message from its menu, Escape leaves the edit and its button cancels it, and Up does not edit', async () => {
    const page = await open([
      { itemId: 'i1', eventId: '$i1', sender: '@me:example.org', isOwn: true, msgtype: 'm.text', body: 'old text', sendState: 'sent', content: { msgtype: 'm.text', body: 'old text', markdown: true } },
    ]);
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.click();
    await page.keyboard.press('ArrowUp');
    expect(await page.getByText('Editing again').count()).toBe(0);
    const row = page.getByRole('list', { name: 'Timeline' }).getByText('old text');
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit again' }).click();
    await page.getByText('Editing again').waitFor();
    await expect.poll(() => box.innerText()).toContain('old text');
    await box.click();
    await page.keyboard.press('Escape');
    expect(await page.getByText('Editing again').count()).toBe(1);
    await page.getByRole('button', { name: 'Cancel editing' }).click();
    await page.getByText('Editing again').waitFor({ state: 'detached' });
    await row.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit again' }).click();
    await expect.poll(() => box.innerText()).toContain('old text');
    await box.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' changed');
    await page.keyboard.press('Enter');
    await expect
      .poll(() => page.evaluate(() => window.__E2E__.calls.filter((c) => c.command === 'matrix_edit_text_message').map((c) => c.args)))
      .toEqual([{ roomId: '!room:example.org', eventId: '$i1', threadRootEventId: null, content: { msgtype: 'm.text', body: 'old text changed', markdown: true } }]);
    await finish(page);
  });

  it('asks before an edit replaces a draft; keeping the draft leaves the writing in the composer', async () => {
    const page = await open([
      { itemId: 'i1', eventId: '$i1', sender: '@me:example.org', isOwn: true, msgtype: 'm.text', body: 'old text', sendState: 'sent', content: { msgtype: 'm.text', body: 'old text', markdown: true } },
    ]);
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.click();
    await page.keyboard.type('a draft');
    await page.getByRole('list', { name: 'Timeline' }).getByText('old text').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit again' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Clear the composer and edit this message?' });
    await dialog.getByRole('button', { name: 'Keep current content' }).click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type(' goes on');
    await expect.poll(() => box.innerText()).toBe('a draft goes on');
    expect(await page.getByText('Editing again').count()).toBe(0);
    await finish(page);
  });

  it('opens the commands on a slash that starts a word, and Up brings back what was sent', async () => {
    const page = await open();
    const box = page.getByRole('textbox', { name: 'Message' });
    const commands = page.getByRole('listbox', { name: 'Commands' });
    await box.click();
    await page.keyboard.type('a/');
    expect(await commands.count()).toBe(0);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('/rev');
    await commands.getByRole('option', { name: /\/review/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('this please');
    await page.keyboard.press('Enter');
    await expect.poll(() => sends(page)).toEqual([
      { roomId: '!room:example.org', content: { msgtype: 'm.text', body: '/review this please', markdown: true } },
    ]);
    await page.getByText('Write a message…').waitFor();
    await page.keyboard.press('ArrowUp');
    await page.getByRole('listbox', { name: 'Recent messages' }).getByRole('option', { name: '/review this please' }).waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => box.innerText()).toContain('/review this please');
    await finish(page);
  });

  it('picks an emoji by keyboard search into the text', async () => {
    const page = await open();
    const box = page.getByRole('textbox', { name: 'Message' });
    await box.click();
    await page.keyboard.type('hi ');
    await page.getByRole('button', { name: 'Choose emoji' }).click();
    const picker = page.getByRole('dialog', { name: 'Choose emoji' });
    await picker.getByRole('tab', { name: 'Recently used', selected: true }).waitFor();
    expect(await accessibilityViolations(page)).toEqual([]);
    await page.keyboard.type('dog face');
    await picker.getByRole('button', { name: 'dog face' }).click();
    await expect.poll(() => box.innerText()).toContain('hi 🐶');
    expect(await picker.count()).toBe(0);
    // The picker gives the focus back to the text once it has closed.
    await expect.poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Enter');
    await expect.poll(() => sends(page)).toEqual([{ roomId: '!room:example.org', content: { msgtype: 'm.text', body: 'hi 🐶', markdown: true } }]);
    await finish(page);
  });

  it('reacts with an emoji chosen in the picker of the reaction menu, by pointer', async () => {
    const page = await open([
      { itemId: 'i3', eventId: '$i3', sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false, msgtype: 'm.text', body: 'lunch?', sendState: 'sent', content: { msgtype: 'm.text', body: 'lunch?' } },
    ]);
    await page.getByRole('list', { name: 'Timeline' }).getByText('lunch?').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Add reaction' }).click();
    const picker = page.getByRole('dialog', { name: 'Choose emoji' });
    await picker.getByRole('searchbox', { name: 'Search emoji' }).fill('pizza');
    await picker.getByRole('button', { name: 'pizza' }).click();
    await expect.poll(() => page.evaluate(() => window.__E2E__.calls.filter((c) => c.command === 'matrix_toggle_timeline_reaction').map((c) => c.args)))
      .toEqual([{ roomId: '!room:example.org', threadRootEventId: null, eventId: '$i3', key: '🍕' }]);
    expect(await picker.count()).toBe(0);
    await finish(page);
  });

  it('lays out the reaction menu and the emoji picker whole in Chinese', async () => {
    const page = await open([
      { itemId: 'i4', eventId: '$i4', sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false, msgtype: 'm.text', body: '午饭？', sendState: 'sent', content: { msgtype: 'm.text', body: '午饭？' } },
    ], undefined, 'zh-CN');
    await page.getByText('午饭？').click({ button: 'right' });
    const more = page.getByRole('menuitem', { name: '添加表情回应' });
    // The text stands on one line.
    expect(await more.evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    })).toBe(1);
    // The desktop's scroll bars take room beside the content, as WebKitGTK's do.
    await page.addStyleTag({ content: '::-webkit-scrollbar { width: 14px; height: 14px; } ::-webkit-scrollbar-thumb { background: gray; }' });
    await more.click();
    const picker = page.getByRole('dialog', { name: '选择表情' });
    await picker.getByRole('group').getByRole('button').first().waitFor();
    // Neither the tabs nor the grid scroll sideways, and every tab and cell shows whole.
    const sideways = (part: 'tablist' | 'group') => picker.getByRole(part).evaluate((el) => {
      const box = el.getBoundingClientRect();
      const cut = [...el.querySelectorAll('button')].filter((b) => b.getBoundingClientRect().right > box.right + 0.5).length;
      return { scrolls: el.scrollWidth > el.clientWidth, cut };
    });
    expect(await sideways('tablist')).toEqual({ scrolls: false, cut: 0 });
    expect(await sideways('group')).toEqual({ scrolls: false, cut: 0 });
    await finish(page);
  });

  it('keeps its height while the placeholder comes and goes', async () => {
    const page = await open();
    const box = page.getByRole('textbox', { name: 'Message' });
    const height = () => box.evaluate((el) => el.getBoundingClientRect().height);
    const empty = await height();
    await box.click();
    await page.keyboard.type('a');
    expect(await height()).toBe(empty);
    await page.keyboard.press('Backspace');
    await page.getByText('Write a message…').waitFor();
    expect(await height()).toBe(empty);
    await finish(page);
  });

  it('keeps a draft in the window only: nothing typed is stored, and a reload starts empty', async () => {
    const page = await open();
    await page.getByRole('textbox', { name: 'Message' }).click();
    await page.keyboard.type('not finished yet');
    await expect.poll(() => page.evaluate(() => JSON.stringify({ ...window.localStorage }))).not.toContain('not finished');
    await open([], page);
    await page.getByText('Write a message…').waitFor();
    expect(await page.getByRole('textbox', { name: 'Message' }).innerText()).not.toContain('not finished yet');
    await finish(page);
  });

  it('renders hostile bodies inert and the reply menu by keyboard', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><a href="javascript:window.__pwned=2">x</a><script>window.__pwned=3</script><b>bold</b>';
    const page = await open([
      { itemId: 'i2', eventId: '$i2', sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false, msgtype: 'm.text', body: 'x', sendState: 'sent', content: { msgtype: 'm.text', body: 'x', formattedBody: hostile } },
    ]);
    const timeline = page.getByRole('list', { name: 'Timeline' });
    await timeline.locator('b', { hasText: 'bold' }).waitFor();
    await timeline.getByText('x', { exact: true }).click();
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    expect(await timeline.locator('img, script, a').count()).toBe(0);
    await timeline.locator('b', { hasText: 'bold' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Reply' }).focus();
    await page.keyboard.press('Enter');
    await page.locator('.composer-reply button > span:first-child', { hasText: /^Bob$/ }).waitFor();
    await page.keyboard.type('ok');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await sends(page))[0]?.content).toMatchObject({
      body: '[@Bob](@bob) ok',
      replyTo: { eventId: '$i2' },
    });
    await finish(page);
  });
});
