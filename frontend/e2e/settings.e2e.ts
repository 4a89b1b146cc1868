import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, kSignedIn, kStartAnswers, sharedHarness } from './harness';

const signedIn = { ...kSignedIn, emailAddress: 'ana@example.org' };
// A 4×4 PNG, as the media store holds an avatar.
const kPng = [
  137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0, 38, 147, 9, 41, 0, 0, 0, 16, 73, 68,
  65, 84, 120, 156, 99, 224, 74, 59, 3, 71, 12, 196, 113, 0, 245, 163, 19, 193, 127, 35, 21, 48, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96,
  130,
];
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
    // What the account section and the window frame read, empty unless a test says otherwise.
    matrix_list_accounts: { value: [] },
    matrix_get_login_devices: { value: [] },
    matrix_list_organizations: { value: { organizations: [], current: null } },
    matrix_get_effective_meeting_config: { value: {} },
    matrix_get_organization_context: { value: { organization: null, role: null } },
    matrix_restore_session: { value: session },
    ...extra,
  };
}

const harness = sharedHarness();

describe('settings window in the browser', () => {
  it('opens on About from its address and checks for updates on request', async () => {
    const page = await harness.open('/pages/settings.html?section=about', answers(noSession));
    await page.getByRole('heading', { name: 'About' }).waitFor();
    await page.getByText('Version 1.7.0').waitFor();
    await darkScreenshot(page, 'settings-about');
    expect(await page.getByRole('button', { name: 'Account' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Check' }).click();
    await expect.poll(() => callsOf(page, 'update_check')).toEqual([{ manual: true }]);
    await harness.finish(page);
  });

  it('keeps the test-version picker at most 18 rem wide, whatever its longest version says', async () => {
    const notes = 'Faster start and a much longer note that fills the label to its very end';
    const page = await harness.open('/pages/settings.html?section=about', answers(noSession, {
      app_get_info: { value: { name: 'Tovra', version: '1.7.0', testChannel: true } },
      update_list_test_versions: { value: [{ version: '1.8.0-rc.1', notes }, { version: '1.8.0-rc.2', notes: '' }] },
    }));
    const picker = page.getByRole('combobox', { name: 'Test version' });
    await picker.waitFor();
    const size = await picker.evaluate((el) => ({
      width: el.getBoundingClientRect().width,
      rem: parseFloat(getComputedStyle(document.documentElement).fontSize),
      maxWidth: getComputedStyle(el).maxWidth,
    }));
    expect(size.maxWidth).toBe(`${18 * size.rem}px`);
    expect(size.width).toBeLessThanOrEqual(18 * size.rem);
    await harness.finish(page);
  });

  it('shows the account, moves between sections by keyboard and saves a preference', async () => {
    const page = await harness.open('/pages/settings.html', answers(signedIn));
    await page.getByText('ana@example.org').waitFor();
    await darkScreenshot(page, 'settings-account');
    const general = page.getByRole('button', { name: 'General' });
    await general.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'General' }).waitFor();
    await darkScreenshot(page, 'settings-general');
    await page.getByRole('combobox', { name: 'Theme' }).selectOption('dark');
    await expect.poll(() => callsOf(page, 'settings_set_theme')).toEqual([{ theme: 'dark' }]);
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    await page.getByRole('switch', { name: 'Enter for newline' }).check();
    await expect.poll(() => callsOf(page, 'settings_set_enter_for_newline')).toEqual([{ enabled: true }]);
    await harness.finish(page);
  });

  it('draws the language picker in the page\'s field style in both themes, and switches the language with it', async () => {
    const page = await harness.open('/pages/settings.html', answers(signedIn, { settings_set_language: { value: null } }));
    // The settings window's one size.
    await page.setViewportSize({ width: 720, height: 560 });
    await page.getByRole('button', { name: 'General' }).click();
    const picker = page.getByRole('combobox', { name: 'Language' });
    await picker.waitFor();
    // How the picker is drawn beside how the browser draws a list box no style of the page reaches.
    const look = () => picker.evaluate((el) => {
      const probe = document.createElement('select');
      probe.style.all = 'revert';
      el.parentElement!.append(probe);
      const [own, native] = [getComputedStyle(el), getComputedStyle(probe)];
      const pick = (s: CSSStyleDeclaration) => ({
        appearance: s.appearance, border: `${s.borderTopStyle} ${s.borderTopColor}`, fill: s.backgroundColor, caret: s.backgroundImage !== 'none',
        font: s.fontSize, color: s.color,
      });
      const out = { own: pick(own), native: pick(native), page: { font: getComputedStyle(document.body).fontSize, color: getComputedStyle(document.body).color } };
      probe.remove();
      return out;
    });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(scheme === 'dark');
      const { own, native } = await look();
      expect(own.appearance, scheme).toBe('none');
      expect(own.caret, scheme).toBe(true);
      expect(own.border, scheme).not.toBe(native.border);
      expect(own.fill, scheme).not.toBe(native.fill);
      expect(own.color, scheme).not.toBe(native.color);
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await picker.selectOption('zh-CN');
    await expect.poll(() => callsOf(page, 'settings_set_language')).toEqual([{ language: 'zh-CN' }]);
    await page.getByRole('combobox', { name: '语言' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    await page.getByRole('combobox', { name: '语言' }).selectOption('en');
    await page.getByRole('combobox', { name: 'Language' }).waitFor();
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
    await expect.poll(() => callsOf(page, 'matrix_switch_organization')).toEqual([{ organizationId: 'o2' }]);

    await page.getByText('ana (corp.example)').waitFor();
    await page.getByRole('button', { name: 'Switch' }).click();
    await expect.poll(() => callsOf(page, 'matrix_switch_account')).toEqual([{ accountId: 'a2' }]);

    // By keyboard: manage, the device's own sign-out button, then the dialog's.
    await page.getByRole('button', { name: 'Manage login devices' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Sign out Tovra Android' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Sign out this device?' });
    await dialog.getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => callsOf(page, 'matrix_logout_device')).toEqual([{ deviceId: 'PHONE1' }]);
    await dialog.waitFor({ state: 'detached' });
    await harness.finish(page);
  });

  it('asks for the homeserver of another account when custom homeservers are on, and starts nothing on Cancel', async () => {
    const page = await harness.open('/pages/settings.html', answers(signedIn, {
      settings_get_custom_homeserver: { value: { enabled: true, homeserver: 'https://corp.example' } },
    }));
    await page.getByRole('button', { name: 'Add account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add account' });
    await dialog.getByRole('textbox', { name: 'Homeserver' }).waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => window.__E2E__.calls.filter((c) => c.command.includes('oidc')).length)).toBe(0);
    await harness.finish(page);
  });

  it('shows the account\'s stored picture on the profile card', async () => {
    const page = await harness.open(
      '/pages/settings.html',
      answers({ ...signedIn, avatarUrl: '/media-store/avatars/ana' }, { media_read_file_bytes: { value: kPng } }),
    );
    const picture = page.getByRole('button', { name: 'Change avatar' }).locator('img');
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(4);
    await page.locator('[data-avatar="image"]').first().waitFor();
    expect(await callsOf(page, 'media_read_file_bytes')).toEqual([{ path: '/media-store/avatars/ana', maxBytes: 4 * 1024 * 1024 }]);
    await harness.finish(page);
  });

  it('binds DingTalk from the integrations section by keyboard', async () => {
    const page = await harness.open(
      '/pages/settings.html',
      answers(signedIn, {
        matrix_get_tamsi_config: { value: { dingtalk: { allowedOrganizationIds: ['o1'] } } },
        matrix_get_organization_context: { value: { organization: { id: 'o1', name: 'Acme' }, role: 'member' } },
        dingtalk_status: {
          value: {
            binding: null,
            sync: { conversations: 0, messages: 0, lastSyncedAt: null },
            policy: { initialActiveConversations: 5, historyHours: 72, encrypted: true, futureGroups: 'realtime' },
          },
        },
        dingtalk_binding_start: {
          value: {
            sessionId: 's1',
            userCode: 'WXYZ-1234',
            verificationUri: 'https://login.dingtalk.example/device',
            verificationUriComplete: 'https://login.dingtalk.example/device?code=WXYZ-1234',
            expiresIn: 600,
            interval: 1,
          },
        },
        dingtalk_binding_poll: { value: { status: 'pending' } },
        'plugin:opener|open_url': { value: null },
      }),
    );
    const integrations = page.getByRole('button', { name: 'Integrations' });
    await integrations.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Integrations' }).waitFor();
    await page.getByText('Not bound').waitFor();
    await page.getByText('Mapped automatically when a new message arrives').waitFor();
    await darkScreenshot(page, 'settings-integrations');
    await page.getByRole('button', { name: 'Bind DingTalk' }).focus();
    await page.keyboard.press('Enter');
    await page.getByText('WXYZ-1234').waitFor();
    expect(await callsOf(page, 'plugin:opener|open_url')).toEqual([{ url: 'https://login.dingtalk.example/device?code=WXYZ-1234' }]);
    await expect.poll(() => callsOf(page, 'dingtalk_binding_poll')).toEqual([{ provider: 'dingtalk-bridge', sessionId: 's1' }]);
    // The bridge confirms the binding; the next poll ends the authorisation.
    await page.evaluate(() => {
      window.__E2E__.answers.dingtalk_binding_poll = { value: { status: 'active' } };
      window.__E2E__.answers.dingtalk_status = { value: { binding: { status: 'active', displayName: 'Ana Li' } } };
    });
    await page.getByText('Bound · Ana Li').waitFor();
    await page.getByRole('button', { name: 'Unbind' }).waitFor();
    expect(await page.getByText('Waiting for authorization…').count()).toBe(0);
    await harness.finish(page);
  });

  it('sets the developer servers and reads the account data in developer mode', async () => {
    const page = await harness.open(
      '/pages/settings.html',
      answers(signedIn, {
        settings_get_dev_mode: { value: true },
        settings_get_show_agent_thread_stage_conclusions: { value: true },
        matrix_get_tamsi_config: { value: {} },
        settings_get_custom_homeserver: { value: { enabled: false, homeserver: '' } },
        settings_get_custom_meeting_server: { value: { enabled: false, server: '' } },
        settings_set_custom_meeting_server: { value: null },
        settings_get_custom_minutes_server: { value: { enabled: false, server: '' } },
        settings_set_custom_minutes_server: { reject: { code: 'Other', message: 'MINUTES_BACKEND_SWITCH_BUSY' } },
        settings_get_legacy_messenger_discovery: { value: false },
        settings_set_legacy_messenger_discovery: { value: null },
        matrix_get_account_data: { value: [{ type: 'm.direct', content: { '@bo:hs': ['!r:hs'] } }, { type: 'im.tovra.flags', content: { on: true, n: 3 } }] },
      }),
    );
    await page.getByRole('button', { name: 'Advanced' }).click();
    await page.getByRole('heading', { name: 'Advanced' }).waitFor();

    await page.getByRole('switch', { name: 'Enable custom Meeting Server' }).check();
    await page.getByRole('textbox', { name: 'Meeting Server' }).fill('https://meet.corp.example');
    await page.getByRole('textbox', { name: 'Meeting Server' }).press('Enter');
    await expect.poll(() => callsOf(page, 'settings_set_custom_meeting_server')).toEqual([{ enabled: true, server: 'https://meet.corp.example' }]);

    const minutes = page.getByTestId('custom-minutes');
    await minutes.getByRole('switch', { name: 'Custom Minutes backend' }).check();
    await minutes.getByRole('textbox', { name: 'Minutes backend URL' }).fill('https://minutes.corp.example/');
    await minutes.getByRole('button', { name: 'Save' }).click();
    await minutes.getByText('Stop recording or wait for the current audio operation to finish before changing the backend.').waitFor();

    // It turns on once the back end has saved it.
    const legacy = page.getByRole('switch', { name: 'Legacy Messenger spaces and Agent' });
    await legacy.click();
    await expect.poll(() => legacy.isChecked()).toBe(true);
    expect(await callsOf(page, 'settings_set_legacy_messenger_discovery')).toEqual([{ enabled: true }]);

    await page.getByRole('button', { name: /Account data/ }).click();
    const json = page.getByTestId('account-data-json');
    await json.locator('.settings__json-string', { hasText: '"im.tovra.flags"' }).waitFor();
    expect(await json.locator('.settings__json-literal').allTextContents()).toEqual(['true']);
    await darkScreenshot(page, 'settings-advanced');
    await harness.finish(page);
  });
});
