import { describe, expect, it } from 'vitest';
import type { Answer } from './browser-ipc-double';
import { callsOf, darkScreenshot, kSignedIn, kStartAnswers, pixelsOf, setAnswer, sharedHarness } from './harness';
import { kRoomPath, roomsAnswers, timelineSnapshot } from './rooms-fixtures';

const kDefaultHomeserver = 'https://matrix.tovra.chat';
const noSession = { hasSession: false, homeserver: null, userId: null, displayName: null, avatarUrl: null };
const savedAccount = (over: Record<string, unknown>) => ({
  id: 'a1', userId: '@ana:matrix.tovra.chat', homeserver: kDefaultHomeserver, displayName: null, avatarUrl: null, isActive: false, ...over,
});

function loginAnswers(accounts: unknown[], extra: Record<string, Answer> = {}): Record<string, Answer> {
  return {
    ...kStartAnswers,
    matrix_restore_session: { value: noSession },
    matrix_list_accounts: { value: accounts },
    settings_get_custom_homeserver: { value: { enabled: false, homeserver: null } },
    matrix_discover_homeserver: { value: { homeserver: kDefaultHomeserver } },
    // No sign-out the user asked for holds the automatic sign-in back.
    matrix_get_signed_out_by_user: { value: false },
    ...extra,
  };
}

const harness = sharedHarness();

describe('login page in the browser', () => {
  it('lays glows and a grid under the form side, in both themes', async () => {
    const page = await harness.open('/#/login', loginAnswers([savedAccount({})]));
    await page.getByRole('button', { name: /ana/ }).first().waitFor();
    await page.setViewportSize({ width: 1200, height: 800 });
    for (const scheme of ['light', 'dark'] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(scheme === 'dark');
      // The form side's top and bottom strips, where the form is not: more than its plain fill.
      const side = (await page.getByRole('main').boundingBox())!;
      for (const y of [side.y, side.y + side.height - 120]) {
        const px = await pixelsOf(page, await page.screenshot({ clip: { x: side.x, y, width: side.width, height: 120 }, animations: 'disabled' }));
        const colours = new Set<number>();
        for (let i = 0; i < px.length; i += 4) colours.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
        expect(colours.size).toBeGreaterThan(8);
      }
    }
    await harness.finish(page);
  });

  it('signs in by itself when no account is saved and lands on the rooms route', async () => {
    const page = await harness.open('/#/login', loginAnswers([], {
      matrix_start_oidc_login: { value: kSignedIn },
      matrix_list_rooms: { value: { rooms: [] } },
    }));
    await expect.poll(() => page.url(), { timeout: 10_000 }).toMatch(/#\/rooms$/);
    expect(await callsOf(page, 'matrix_start_oidc_login')).toEqual([{ homeserver: kDefaultHomeserver, newAccount: false }]);
    await page.getByRole('navigation', { name: 'Tovra' }).waitFor();
    await harness.finish(page);
  });

  it('shows the not-found error of a sign-in command without a back-end body and stays usable', async () => {
    const page = await harness.open('/#/login', loginAnswers([]));
    const alert = page.getByRole('main').getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toBe('Command matrix_start_oidc_login not found');
    expect(await page.getByRole('button', { name: 'Continue' }).isEnabled()).toBe(true);
    // The sign-in page says it; the window adds no notice of its own.
    expect(await page.getByRole('alert').count()).toBe(1);
    await harness.finish(page);
  });

  it('says a sign-in without a session did not complete', async () => {
    const page = await harness.open('/#/login', loginAnswers([], { matrix_start_oidc_login: { value: noSession } }));
    await page.getByText('Login did not complete. Please try again.').waitFor();
    await harness.finish(page);
  });

  it('lists saved accounts, starts nothing by itself and removes a signed-out one', async () => {
    const page = await harness.open('/#/login', loginAnswers(
      [
        savedAccount({ id: 'a1', displayName: 'Ana', isActive: true }),
        savedAccount({ id: 'a2', userId: '@bo:other.example', homeserver: 'https://other.example' }),
      ],
      { matrix_remove_logged_out_account: { value: noSession } },
    ));
    await page.getByRole('button', { name: 'Add another account' }).waitFor();
    expect(await page.getByText('bo (other.example)').count()).toBe(2);
    expect(await page.getByRole('button', { name: 'Ana ana Sign in again' }).isVisible()).toBe(true);
    expect(await callsOf(page, 'matrix_start_oidc_login')).toEqual([]);
    await darkScreenshot(page, 'login');

    await page.getByRole('button', { name: 'Remove account' }).click();
    const dialog = page.getByRole('dialog', { name: 'Remove this account?' });
    await dialog.waitFor();
    await setAnswer(page, 'matrix_list_accounts', { value: [savedAccount({ id: 'a2', userId: '@bo:other.example', homeserver: 'https://other.example' })] });
    await dialog.getByRole('button', { name: 'Remove account' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Ana ana Sign in again' }).waitFor({ state: 'detached' });
    expect(await callsOf(page, 'matrix_remove_logged_out_account')).toHaveLength(1);
    await harness.finish(page);
  });

  it.each(['light', 'dark'] as const)('wraps a long error inside the card in the %s theme', async (colorScheme) => {
    const line = `[400] POST https://matrix.tovra.chat/_matrix/client/v3/login?${'redirect_url=tovra%3A%2F%2Foauth'.repeat(12)}`;
    const page = await harness.open('/#/login', loginAnswers([], {
      matrix_start_oidc_login: { reject: { code: 'Matrix', arg: line, message: `matrix error: ${line}` } },
    }), { colorScheme });
    const alert = page.getByRole('alert').filter({ hasText: 'redirect_url' });
    await alert.waitFor();
    const box = await alert.evaluate((el) => {
      const card = el.parentElement!.getBoundingClientRect();
      const own = el.getBoundingClientRect();
      return { overflow: el.scrollWidth - el.clientWidth, left: own.left - card.left, right: card.right - own.right };
    });
    expect(box.overflow).toBeLessThanOrEqual(0);
    expect(box.left).toBeGreaterThanOrEqual(0);
    expect(box.right).toBeGreaterThanOrEqual(0);
    await harness.finish(page);
  });

  it('offers to cancel the sign-in it waits for', async () => {
    const page = await harness.open('/#/login', loginAnswers([], {
      matrix_start_oidc_login: { pending: true },
      matrix_cancel_oidc_login: { value: null },
    }));
    await page.getByRole('button', { name: 'Cancel sign-in' }).click();
    await expect.poll(() => callsOf(page, 'matrix_cancel_oidc_login')).toEqual([{}]);
    await harness.finish(page);
  });

  it('names a font that covers Simplified Chinese', async () => {
    const page = await harness.open('/#/login', loginAnswers([savedAccount({})]));
    await page.getByRole('button', { name: 'Add another account' }).waitFor();
    const stack = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    const fonts = stack.split(',').map((f) => f.trim().replace(/^["']|["']$/g, ''));
    expect(fonts).toContain('Noto Sans CJK SC');
    expect(fonts.indexOf('Noto Sans CJK SC')).toBeLessThan(fonts.indexOf('sans-serif'));
    await harness.finish(page);
  });

  it('switches the interface language at once and stores it', async () => {
    const page = await harness.open('/#/login', loginAnswers([savedAccount({})], { settings_set_language: { value: null } }));
    await page.getByRole('button', { name: '中文', exact: true }).click();
    await page.getByText('登录以继续使用 Tovra App').waitFor();
    await page.getByRole('button', { name: '添加其他账号' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    expect(await callsOf(page, 'settings_set_language')).toEqual([{ language: 'zh-CN' }]);
    await page.getByRole('button', { name: 'English' }).click();
    await page.getByText('Sign in to continue to Tovra App').waitFor();
    await harness.finish(page);
  });
});

describe('main window in the browser', () => {
  const signedInAnswers: Record<string, Answer> = {
    ...kStartAnswers,
    matrix_restore_session: { value: kSignedIn },
    matrix_list_rooms: { value: { rooms: [{ membership: 'join', unreadCount: 120 }] } },
    matrix_get_tamsi_config: { value: { tovra: { allowedOrganizationIds: [] } } },
    matrix_get_organization_context: { value: { organization: { id: 'org1', name: 'Org' }, role: 'member' } },
    settings_get_legacy_messenger_discovery: { value: false },
  };

  it('reaches every rail entry by keyboard with a visible focus ring and opens it with Enter', async () => {
    const page = await harness.open('/#/rooms', signedInAnswers);
    const rail = page.getByRole('navigation', { name: 'Tovra' });
    await rail.getByText('99+').waitFor();
    await rail.getByRole('button', { name: 'Spaces' }).and(page.locator(':enabled')).waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    // The window's own title bar buttons come first; the rail is one tab stop after them.
    for (let i = 0; i < 8 && (await focused()) !== 'Account settings'; i++) await page.keyboard.press('Tab');
    expect(await focused()).toBe('Account settings');
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement as Element).outlineStyle);
    expect(outline).not.toBe('none');
    // Each arrow press moves the focus one entry; wait for it to land before the next one.
    const move = async (key: 'ArrowDown' | 'ArrowUp') => {
      const before = await focused();
      await page.keyboard.press(key);
      await expect.poll(focused).not.toBe(before);
      return focused();
    };
    const seen: (string | null | undefined)[] = [];
    for (let i = 0; i < 6; i++) seen.push(await move('ArrowDown'));
    expect(seen).toEqual(['Collab99+', 'Spaces', 'Bots', 'Discover', 'Meeting', 'Listening note']);
    expect(await move('ArrowUp')).toBe('Meeting');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.url(), { timeout: 10_000 }).toMatch(/#\/meeting$/);
    expect(await move('ArrowUp')).toBe('Discover');
    expect(await move('ArrowUp')).toBe('Bots');
    expect(await move('ArrowUp')).toBe('Spaces');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.url(), { timeout: 10_000 }).toMatch(/#\/tovra\/workspaces$/);
    await harness.finish(page);
  });

  it('follows the system dark preference', async () => {
    const page = await harness.open('/#/rooms', signedInAnswers, { colorScheme: 'dark' });
    await page.getByRole('navigation', { name: 'Tovra' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(background).toBe('rgb(50, 50, 50)');
    await harness.finish(page);
  });

  it('asks for the upstream platform\'s authorization over the room once its session is refused, and signs out from it', async () => {
    const page = await harness.open(kRoomPath, {
      ...roomsAnswers(3, timelineSnapshot(1, 10, true)),
      matrix_get_effective_meeting_config: { value: {} },
      update_get_state: { value: { enabled: false } },
      matrix_get_upstream_session_status: { value: { state: 'reauth_required' } },
      matrix_logout: { value: null },
    });
    const dialog = page.getByRole('dialog', { name: 'Authorization required' });
    await dialog.getByRole('button', { name: 'Authorize' }).waitFor();
    // It cannot be put aside: Escape leaves it open.
    await page.keyboard.press('Escape');
    await dialog.getByRole('button', { name: 'Sign out' }).click();
    await expect.poll(() => callsOf(page, 'matrix_logout')).toHaveLength(1);
    await harness.finish(page);
  });
});
