import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { kStartAnswers, startHarness, type Harness } from './harness';

const signedIn = {
  hasSession: true,
  homeserver: 'https://matrix.tovra.chat',
  userId: '@ana:matrix.tovra.chat',
  displayName: 'Ana',
  avatarUrl: null,
  emailAddress: 'ana@example.org',
};
const noSession = { hasSession: false, homeserver: null, userId: null, displayName: null, avatarUrl: null };

function answers(session: unknown, extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    ...kStartAnswers,
    app_get_info: { value: { name: 'Tovra', version: '1.7.0', testChannel: false } },
    matrix_get_login_state: { value: session },
    update_get_state: { value: { enabled: true, autoUpdate: true, checked: true } },
    settings_get_thread_list_mode: { value: 'panel' },
    settings_get_enter_for_newline: { value: false },
    settings_set_theme: { value: null },
    settings_set_enter_for_newline: { value: null },
    update_check: { value: null },
    matrix_logout: { value: null },
    ...extra,
  };
}

const calls = (page: Page, command: string) =>
  page.evaluate((c) => window.__E2E__.calls.filter((x) => x.command === c).map((x) => x.args), command);

let harness: Harness;
beforeAll(async () => {
  harness = await startHarness();
});
afterAll(async () => {
  await harness?.close();
});

describe('settings window in the browser', () => {
  it('opens on About from its address and checks for updates on request', async () => {
    const page = await harness.open('/pages/settings.html?section=about', answers(noSession));
    await page.getByRole('heading', { name: 'About' }).waitFor();
    await page.getByText('Version 1.7.0').waitFor();
    expect(await page.getByRole('button', { name: 'Account' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Check' }).click();
    await expect.poll(() => calls(page, 'update_check')).toEqual([{ manual: true }]);
    await harness.finish(page);
  });

  it('shows the account, moves between sections by keyboard and saves a preference', async () => {
    const page = await harness.open('/pages/settings.html', answers(signedIn));
    await page.getByText('ana@example.org').waitFor();
    const general = page.getByRole('button', { name: 'General' });
    await general.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'General' }).waitFor();
    await page.getByRole('combobox', { name: 'Theme' }).selectOption('dark');
    await expect.poll(() => calls(page, 'settings_set_theme')).toEqual([{ theme: 'dark' }]);
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    await page.getByRole('switch', { name: 'Enter for newline' }).check();
    await expect.poll(() => calls(page, 'settings_set_enter_for_newline')).toEqual([{ enabled: true }]);
    await harness.finish(page);
  });

  it('manages the account: organisation, saved accounts and another login device', async () => {
    const page = await harness.open(
      '/pages/settings.html',
      answers(signedIn, {
        matrix_list_organizations: {
          value: { organizations: [{ id: 'o1', name: 'Acme' }, { id: 'o2', name: 'Globex' }], current: { id: 'o1', name: 'Acme', role: 'member' } },
        },
        matrix_switch_organization: {
          value: { organizations: [{ id: 'o1', name: 'Acme' }, { id: 'o2', name: 'Globex' }], current: { id: 'o2', name: 'Globex', role: 'member' } },
        },
        matrix_list_accounts: {
          value: [
            { id: 'a1', userId: '@ana:matrix.tovra.chat', homeserver: 'https://matrix.tovra.chat', displayName: 'Ana', avatarUrl: null, isActive: true },
            { id: 'a2', userId: '@ana:corp.example', homeserver: 'https://corp.example', displayName: null, avatarUrl: null, isActive: false },
          ],
        },
        matrix_switch_account: { value: signedIn },
        settings_get_custom_homeserver: { value: { enabled: false, homeserver: '' } },
        matrix_get_login_devices: {
          value: [
            { deviceId: 'DESK', displayName: 'Tovra on Linux', lastSeenTs: null, isCurrent: true },
            { deviceId: 'PHONE1', displayName: 'Tovra Android', lastSeenTs: null, isCurrent: false },
          ],
        },
        matrix_logout_device: { value: null },
      }),
    );
    const organisation = page.getByRole('combobox', { name: 'Switch organization' });
    await page.getByRole('option', { name: 'Globex' }).waitFor({ state: 'attached' });
    await organisation.selectOption('o2');
    await expect.poll(() => calls(page, 'matrix_switch_organization')).toEqual([{ organizationId: 'o2' }]);

    await page.getByText('ana (corp.example)').waitFor();
    await page.getByRole('button', { name: 'Switch' }).click();
    await expect.poll(() => calls(page, 'matrix_switch_account')).toEqual([{ accountId: 'a2' }]);

    // By keyboard: manage, the device's own sign-out button, then the dialog's.
    await page.getByRole('button', { name: 'Manage login devices' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Sign out Tovra Android' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Sign out this device?' });
    await dialog.getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => calls(page, 'matrix_logout_device')).toEqual([{ deviceId: 'PHONE1' }]);
    await dialog.waitFor({ state: 'detached' });
    await harness.finish(page);
  });
});
