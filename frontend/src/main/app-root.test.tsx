import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { earlyStartRead, resetEarlyRestoreForTests, startSessionRestore } from '../data/session';
import { i18n } from '../i18n';
import { followAnswers } from '../testing/answers';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { MainWindowRoot } from './app-root';
import { kDefaultHomeserver } from './defaults';
import { resetAutoLoginForTests } from './login-page';

const noSession = { hasSession: false, homeserver: null, userId: null, displayName: null, avatarUrl: null };
const signedIn = { hasSession: true, homeserver: kDefaultHomeserver, userId: '@ana:tovra.chat', displayName: 'Ana', avatarUrl: null };

const kLinuxAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15';
const kWindowsAgent = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';

let ipc: IpcDouble;

function renderMain(hash: string) {
  window.location.hash = hash;
  render(<MainWindowRoot />);
}

beforeEach(async () => {
  resetAutoLoginForTests();
  await i18n.changeLanguage('en');
  ipc = installIpcDouble({
    handlers: {
      matrix_restore_session: () => signedIn,
      matrix_list_rooms: () => ({ rooms: [], ready: true, roomListReady: true }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
      matrix_list_accounts: () => [],
      matrix_get_signed_out_by_user: () => false,
      settings_get_custom_homeserver: () => ({ enabled: false, homeserver: null }),
      matrix_discover_homeserver: ({ homeserver }) => ({ homeserver }),
      matrix_get_tamsi_config: () => ({ tovra: { allowedOrganizationIds: [] } }),
      matrix_get_organization_context: () => ({ organization: { id: 'org1', name: 'Org' }, role: 'member' }),
      settings_get_legacy_messenger_discovery: () => false,
    },
  });
});
afterEach(() => {
  resetEarlyRestoreForTests();
  ipc.uninstall();
});

describe('main window', () => {
  it('draws nothing of a signed-in page until the restore has finished', async () => {
    let restore!: (session: unknown) => void;
    ipc.handle('matrix_restore_session', () => new Promise((resolve) => (restore = resolve)));
    renderMain('#/rooms');
    await waitFor(() => expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1));
    expect(screen.queryByRole('navigation', { name: 'Tovra' })).toBeNull();
    await act(async () => restore(signedIn));
    await screen.findByRole('navigation', { name: 'Tovra' });
    // The rooms page then shows its own progress only until the room list has answered.
    await waitFor(() => expect(screen.queryByRole('status', { name: 'Loading…' })).not.toBeInTheDocument());
  });

  it('sends a start without a session to the sign-in page, listing its saved accounts, without passing the rooms', async () => {
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_list_accounts', () => [
      { id: 'a1', userId: '@ana:tovra.chat', homeserver: kDefaultHomeserver, displayName: 'Ana', avatarUrl: null, isActive: true },
    ]);
    const replaced = vi.spyOn(window.history, 'replaceState');
    renderMain('');
    expect(await screen.findByRole('button', { name: /^Ana/ })).toBeEnabled();
    expect(window.location.hash).toBe('#/login');
    const addresses = replaced.mock.calls.map(([, , url]) => String(url ?? ''));
    expect(addresses.filter((url) => url.includes('#/rooms'))).toEqual([]);
    expect(ipc.callsOf('matrix_list_rooms')).toEqual([]);
  });

  it.each([
    ['without a session in its first frame: the sign-in page with the saved accounts', noSession, '#/login'],
    ['with a session without asking again: the rooms', signedIn, '#/rooms'],
  ])('shows what a restore started with the page found %s', async (_, restored, address) => {
    ipc.handle('matrix_restore_session', () => restored);
    ipc.handle('matrix_list_accounts', () => [
      { id: 'a1', userId: '@ana:tovra.chat', homeserver: kDefaultHomeserver, displayName: 'Ana', avatarUrl: null, isActive: true },
    ]);
    window.location.hash = '';
    const landed = followAnswers();
    startSessionRestore();
    await landed();
    await earlyStartRead();
    render(<MainWindowRoot />);
    if (restored.hasSession) {
      await screen.findByRole('navigation', { name: 'Tovra' });
    } else {
      // Rendered at once, without the progress of a restore still running.
      expect(screen.getByRole('button', { name: /^Ana/ })).toBeEnabled();
      expect(screen.queryByRole('status', { name: 'Loading…' })).not.toBeInTheDocument();
    }
    expect(window.location.hash).toBe(address);
    expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1);
    expect(ipc.callsOf('matrix_list_accounts')).toHaveLength(restored.hasSession ? 0 : 1);
  });

  it('reads no login state while the restore runs, so a stale answer cannot send the user to sign in', async () => {
    let restore!: (session: unknown) => void;
    const loginStates: ((session: unknown) => void)[] = [];
    ipc.handle('matrix_restore_session', () => new Promise((resolve) => (restore = resolve)));
    ipc.handle('matrix_get_login_state', () => new Promise((resolve) => loginStates.push(resolve)));
    const landed = followAnswers();
    renderMain('#/rooms');
    await waitFor(() => expect(ipc.callsOf('matrix_restore_session')).toHaveLength(1));
    await act(async () => restore(signedIn));
    await screen.findByRole('navigation', { name: 'Tovra' });
    // Whatever read started before the restore answered now answers for the time before it.
    await act(async () => loginStates.forEach((answer) => answer(noSession)));
    await landed();
    expect(window.location.hash).toBe('#/rooms');
    expect(screen.getByRole('navigation', { name: 'Tovra' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_get_login_state')).toEqual([]);
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([]);
  });

  it.each([
    ['Settings', 'open_settings_window'],
    ['Account settings', 'open_settings_window'],
    ['Listening note', 'open_minutes_window'],
  ])('adds no notice of the window when the rail button %s calls a command the back end lacks', async (label, command) => {
    renderMain('#/rooms');
    const rail = await screen.findByRole('navigation', { name: 'Tovra' });
    await userEvent.click(within(rail).getByRole('button', { name: label }));
    await waitFor(() => expect(ipc.calls.map((c) => c.command)).toContain(command));
    await act(async () => {});
    expect(screen.queryByText(`Command ${command} not found`)).not.toBeInTheDocument();
  });

  it('after the user signs out, the sign-in page waits for a click instead of opening the browser', async () => {
    renderMain('#/rooms');
    await screen.findByRole('navigation', { name: 'Tovra' });
    // The settings window signed the last account out; the back end answers for no session now
    // and remembers that the user asked for it.
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_get_login_state', () => noSession);
    ipc.handle('matrix_get_signed_out_by_user', () => true);
    act(() => ipc.fire('matrix:session-changed', noSession));
    const button = await screen.findByRole('button', { name: 'Continue' });
    await waitFor(() => expect(button).toBeEnabled());
    expect(screen.getByRole('heading', { name: 'Sign in to continue to Tovra App' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([]);
    // The user signs in when they choose to.
    ipc.handle('matrix_start_oidc_login', () => signedIn);
    await userEvent.click(button);
    await screen.findByRole('navigation', { name: 'Tovra' });
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: kDefaultHomeserver, newAccount: false }]);
  });

  it('a session that ended without a sign-out of the user starts the sign-in by itself, once', async () => {
    renderMain('#/rooms');
    await screen.findByRole('navigation', { name: 'Tovra' });
    // The server ended the session and no account is saved: nothing else is possible.
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_get_login_state', () => noSession);
    ipc.handle('matrix_start_oidc_login', () => signedIn);
    act(() => ipc.fire('matrix:session-changed', noSession));
    await waitFor(() => expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: kDefaultHomeserver, newAccount: false }]));
    await screen.findByRole('navigation', { name: 'Tovra' });
    // A second ending on the same page waits for the user.
    act(() => ipc.fire('matrix:session-changed', noSession));
    const button = await screen.findByRole('button', { name: 'Continue' });
    await waitFor(() => expect(button).toBeEnabled());
    expect(ipc.callsOf('matrix_start_oidc_login')).toHaveLength(1);
  });

  it('a start after the user signed out waits for a click too', async () => {
    ipc.handle('matrix_get_signed_out_by_user', () => true);
    ipc.handle('matrix_restore_session', () => noSession);
    renderMain('');
    const button = await screen.findByRole('button', { name: 'Continue' });
    await waitFor(() => expect(button).toBeEnabled());
    await waitFor(() => expect(ipc.callsOf('matrix_get_signed_out_by_user')).not.toEqual([]));
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([]);
    ipc.handle('matrix_start_oidc_login', () => signedIn);
    await userEvent.click(button);
    await screen.findByRole('navigation', { name: 'Tovra' });
  });

  it('the login page removes what the pages kept of accounts no longer saved', async () => {
    const storage = window.localStorage;
    storage.setItem('recentComposerInputs::%40alice%3Aexample.org:!r%3Ae:main', '[{"body":"secret"}]');
    storage.setItem('recentUserMentions:%40alice%3Aexample.org', '{}');
    storage.setItem('roomWorkspaceSelection:v1:%40alice%3Aexample.org:!r%3Ae', 'x');
    storage.setItem('roomStackingPaneStates', '{}');
    storage.setItem('roomSidebar:width', '300');
    ipc.handle('matrix_get_signed_out_by_user', () => true);
    ipc.handle('matrix_restore_session', () => noSession);
    renderMain('');
    await screen.findByRole('button', { name: 'Continue' });
    await waitFor(() => expect(storage.getItem('recentComposerInputs::%40alice%3Aexample.org:!r%3Ae:main')).toBeNull());
    expect(storage.getItem('recentUserMentions:%40alice%3Aexample.org')).toBeNull();
    expect(storage.getItem('roomWorkspaceSelection:v1:%40alice%3Aexample.org:!r%3Ae')).toBeNull();
    expect(storage.getItem('roomStackingPaneStates')).toBeNull();
    // Layout that belongs to no account stays.
    expect(storage.getItem('roomSidebar:width')).toBe('300');
  });

  it('labels the window buttons Minimize, Maximize and Close in every language', async () => {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(kWindowsAgent);
    await i18n.changeLanguage('zh-CN');
    renderMain('#/rooms');
    for (const name of ['Minimize', 'Maximize', 'Close']) expect(await screen.findByRole('button', { name })).toBeInTheDocument();
  });
});

describe('main window title bar', () => {
  afterEach(() => vi.restoreAllMocks());

  // Linux: the window manager's title bar, then the menu bar, then the page; nothing of the page's
  // own says "Tovra" above it. Elsewhere the page draws the bar the window lacks.
  it.each([
    ['Linux, on the sign-in page', kLinuxAgent, noSession, 'Continue', false],
    ['Linux, on the rooms', kLinuxAgent, signedIn, null, false],
    ['Windows', kWindowsAgent, signedIn, null, true],
  ])('%s', async (_, agent, restored, button, drawn) => {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(agent);
    ipc.handle('matrix_restore_session', () => restored);
    ipc.handle('matrix_get_signed_out_by_user', () => true);
    renderMain(restored.hasSession ? '#/rooms' : '');
    if (button) await screen.findByRole('button', { name: button });
    else await screen.findByRole('navigation', { name: 'Tovra' });
    expect(screen.queryAllByRole('button', { name: 'Minimize' })).toHaveLength(drawn ? 1 : 0);
    expect(document.querySelectorAll('.titlebar')).toHaveLength(drawn ? 1 : 0);
  });
});

describe('main window sign-in that comes back at once', () => {
  // A first start: the sign-in starts by itself and its command has not answered yet. The back
  // end has committed the session (the login state has it) and the first sync or the completing
  // notice reach the page before the answer: the page waits for the answer, reading nothing.
  it.each([
    ['the first sync', () => ipc.fire('matrix:sync-state', { status: 'syncing', error: null })],
    ['the committed sign-in', () => ipc.fire('app:login-completing', null)],
  ])('on %s waits for the answer, then reaches the rooms', async (_, first) => {
    let answer!: (session: unknown) => void;
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_get_login_state', () => signedIn);
    ipc.handle('matrix_start_oidc_login', () => new Promise((resolve) => (answer = resolve)));
    renderMain('');
    await screen.findByRole('button', { name: 'Waiting for sign-in…' });
    await waitFor(() => expect(ipc.callsOf('matrix_start_oidc_login')).toHaveLength(1));
    act(first);
    await act(async () => {});
    expect(window.location.hash).toBe('#/login');
    expect(ipc.callsOf('matrix_get_login_state')).toEqual([]);
    await act(async () => answer(signedIn));
    await screen.findByRole('navigation', { name: 'Tovra' });
    expect(window.location.hash).toBe('#/rooms');
  });

  it('stays waiting until the session event comes', async () => {
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_get_login_state', () => noSession);
    ipc.handle('matrix_start_oidc_login', () => new Promise(() => {}));
    renderMain('');
    await screen.findByRole('button', { name: 'Waiting for sign-in…' });
    await waitFor(() => expect(ipc.callsOf('matrix_start_oidc_login')).toHaveLength(1));
    act(() => ipc.fire('matrix:sync-state', { status: 'syncing', error: null }));
    await act(async () => {});
    expect(window.location.hash).toBe('#/login');
    expect(screen.getByRole('button', { name: 'Waiting for sign-in…' })).toBeInTheDocument();
    act(() => ipc.fire('matrix:session-changed', signedIn));
    await screen.findByRole('navigation', { name: 'Tovra' });
  });

  it('a late answer does not take the user back from the room they opened meanwhile', async () => {
    let answer!: (session: unknown) => void;
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_start_oidc_login', () => new Promise((resolve) => (answer = resolve)));
    renderMain('');
    await waitFor(() => expect(ipc.callsOf('matrix_start_oidc_login')).toHaveLength(1));
    act(() => ipc.fire('matrix:session-changed', signedIn));
    await screen.findByRole('navigation', { name: 'Tovra' });
    act(() => {
      window.location.hash = '#/discover/contacts';
    });
    await waitFor(() => expect(window.location.hash).toBe('#/discover/contacts'));
    await act(async () => answer(signedIn));
    await act(async () => {});
    expect(window.location.hash).toBe('#/discover/contacts');
  });

  it('a sign-out before the sign-in answered is not undone by the late answer', async () => {
    let answer!: (session: unknown) => void;
    ipc.handle('matrix_restore_session', () => noSession);
    ipc.handle('matrix_get_login_state', () => signedIn);
    ipc.handle('matrix_start_oidc_login', () => new Promise((resolve) => (answer = resolve)));
    renderMain('');
    await waitFor(() => expect(ipc.callsOf('matrix_start_oidc_login')).toHaveLength(1));
    act(() => ipc.fire('matrix:session-changed', signedIn));
    await screen.findByRole('navigation', { name: 'Tovra' });
    act(() => ipc.fire('matrix:session-changed', noSession));
    await waitFor(() => expect(window.location.hash).toBe('#/login'));
    await act(async () => answer(signedIn));
    await act(async () => {});
    expect(window.location.hash).toBe('#/login');
    expect(screen.queryByRole('navigation', { name: 'Tovra' })).not.toBeInTheDocument();
  });
});

describe('the main window guards', () => {
  const backspaceOn = (element: Element) => {
    const key = new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true, cancelable: true });
    element.dispatchEvent(key);
    return key.defaultPrevented;
  };
  const dragOver = (type: 'dragover' | 'drop', transfer: { types?: string[]; items?: { kind: string }[] } | null) => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  };
  const field = (html: string) => {
    const holder = document.createElement('div');
    holder.innerHTML = html;
    document.body.append(holder);
    return holder.querySelector('[data-target]') ?? holder.firstElementChild!;
  };

  it.each([
    ['a read-only input', '<input type="text" readonly data-target>', true],
    ['a disabled text area', '<textarea disabled data-target></textarea>', true],
    ['a checkbox', '<input type="checkbox" data-target>', true],
    ['a button', '<button data-target>b</button>', true],
    ['an element of a contenteditable="false" block', '<div contenteditable="false"><span data-target>x</span></div>', true],
    ['a text area', '<textarea data-target></textarea>', false],
    ['a search field', '<input type="search" data-target>', false],
    ['an element inside an editor', '<div contenteditable="true"><p><span data-target>x</span></p></div>', false],
  ])('Backspace on %s (%s): default prevented %s', async (_, html, prevented) => {
    renderMain('#/rooms');
    await screen.findByRole('navigation', { name: 'Tovra' });
    const target = field(html);
    expect(backspaceOn(target)).toBe(prevented);
    target.closest('body > div')?.remove();
  });

  it('keeps a file dropped outside a drop target from replacing the page, and leaves other drags alone', async () => {
    renderMain('#/rooms');
    await screen.findByRole('navigation', { name: 'Tovra' });
    expect(dragOver('dragover', { types: ['Files'] })).toBe(true);
    expect(dragOver('drop', { types: [], items: [{ kind: 'file' }] })).toBe(true);
    expect(dragOver('dragover', { types: ['text/plain'], items: [{ kind: 'string' }] })).toBe(false);
    expect(dragOver('drop', null)).toBe(false);
  });
});
