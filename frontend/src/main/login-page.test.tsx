import { act, screen, waitFor, within } from '@testing-library/react';
import type { QueryClient } from '@tanstack/react-query';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SavedAccount } from '../api/types';
import { i18n } from '../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../testing/ipc-double';
import { renderRoutes } from '../testing/render-routes';
import { kDefaultHomeserver } from './defaults';
import { LoginPage, resetAutoLoginForTests } from './login-page';

const noSession = { hasSession: false, homeserver: null, userId: null, displayName: null, avatarUrl: null };
const signedIn = { hasSession: true, homeserver: kDefaultHomeserver, userId: '@ana:tovra.chat', displayName: 'Ana', avatarUrl: null };

const account = (over: Partial<SavedAccount>): SavedAccount => ({
  id: 'a1', userId: '@ana:matrix.tovra.chat', homeserver: kDefaultHomeserver, displayName: null, avatarUrl: null, isActive: false, ...over,
});

let ipc: IpcDouble;

function renderLogin(client?: QueryClient) {
  return renderRoutes(
    [
      { path: '/login', element: <LoginPage /> },
      { path: '/rooms', element: <p>rooms page</p> },
    ],
    '/login',
    client,
  );
}

function backend(accounts: SavedAccount[], login: CommandHandler = () => signedIn) {
  ipc.handle('matrix_restore_session', () => noSession);
  ipc.handle('matrix_list_accounts', () => accounts);
  ipc.handle('matrix_get_signed_out_by_user', () => false);
  ipc.handle('settings_get_custom_homeserver', () => ({ enabled: false, homeserver: null }));
  ipc.handle('matrix_discover_homeserver', ({ homeserver }) => ({ homeserver }));
  ipc.handle('matrix_start_oidc_login', login);
}

beforeEach(async () => {
  resetAutoLoginForTests();
  ipc = installIpcDouble();
  await i18n.changeLanguage('en');
});
afterEach(() => ipc.uninstall());

describe('login page', () => {
  it('starts the sign-in by itself once when no account is saved, then goes to the rooms', async () => {
    backend([]);
    const router = renderLogin();
    await screen.findByText('rooms page');
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: kDefaultHomeserver, newAccount: false }]);
    expect(router.state.location.pathname).toBe('/rooms');
  });

  it('with saved accounts starts nothing and offers to add another, labelling hosts that differ', async () => {
    backend([
      account({ id: 'a1', displayName: 'Ana' }),
      account({ id: 'a2', userId: '@bo:other.example', homeserver: 'https://other.example' }),
    ]);
    renderLogin();
    const button = await screen.findByRole('button', { name: 'Add another account' });
    await waitFor(() => expect(button).toBeEnabled());
    expect(screen.getByText('Saved accounts')).toBeInTheDocument();
    expect(screen.getByText('ana')).toBeInTheDocument();
    expect(screen.getAllByText('bo (other.example)')).toHaveLength(2);
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([]);
    await userEvent.click(button);
    await screen.findByText('rooms page');
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: kDefaultHomeserver, newAccount: true }]);
  });

  it('says nothing of why the last session ended', async () => {
    backend([account({ isActive: true, displayName: 'Ana' })], () => new Promise(() => {}));
    renderLogin();
    await screen.findByRole('button', { name: /Ana/ });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('offers no homeserver settings button: the homeserver is a setting of the settings window', async () => {
    backend([account({ isActive: true, displayName: 'Ana' })], () => new Promise(() => {}));
    renderLogin();
    await screen.findByRole('button', { name: /Ana/ });
    expect(screen.queryByRole('button', { name: 'Homeserver settings' })).toBeNull();
  });

  it('says so when a sign-in returns without a session', async () => {
    backend([], () => noSession);
    renderLogin();
    expect(await screen.findByRole('alert')).toHaveTextContent('Login did not complete. Please try again.');
    expect(screen.getByRole('button', { name: 'Continue' })).toBeEnabled();
  });

  it('shows the back end error of a command that does not exist yet', async () => {
    backend([]);
    ipc.handle('matrix_start_oidc_login', () => Promise.reject('Command matrix_start_oidc_login not found'));
    renderLogin();
    expect(await screen.findByRole('alert')).toHaveTextContent('Command matrix_start_oidc_login not found');
  });

  it('switches to a saved account, and signs in again for the one whose session ended', async () => {
    backend([account({ id: 'a1', displayName: 'Ana', isActive: true }), account({ id: 'a2', userId: '@bo:matrix.tovra.chat' })]);
    ipc.handle('matrix_switch_account', () => signedIn);
    renderLogin();
    const row = await screen.findByRole('button', { name: 'Ana ana Sign in again' });
    expect(row).toBeInTheDocument();
    await userEvent.click(await screen.findByRole('button', { name: 'bo bo' }));
    await screen.findByText('rooms page');
    expect(ipc.callsOf('matrix_switch_account')).toEqual([{ accountId: 'a2' }]);
  });

  it('shows a failed switch with the command error\'s text, the back end\'s message for a code without a text of its own', async () => {
    backend([account({ id: 'a1', displayName: 'Ana', isActive: true }), account({ id: 'a2', userId: '@bo:matrix.tovra.chat' })]);
    ipc.handle('matrix_switch_account', () =>
      Promise.reject({ code: 'AccountSwitchFailed', message: 'switching to the saved account failed' }));
    renderLogin();
    await userEvent.click(await screen.findByRole('button', { name: 'bo bo' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^switching to the saved account failed$/);
    ipc.handle('matrix_switch_account', () => Promise.reject({ code: 'RoomNotFound', arg: '!gone:x' }));
    await userEvent.click(await screen.findByRole('button', { name: 'bo bo' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent(/^Room not found: !gone:x$/));
    expect(screen.queryByText('rooms page')).not.toBeInTheDocument();
  });

  it('shows a refused homeserver with the back end\'s reason', async () => {
    backend([], () =>
      Promise.reject({ code: 'InvalidArgument', arg: 'homeserver must use https unless it runs on this computer' }));
    renderLogin();
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Invalid request: homeserver must use https unless it runs on this computer');
    expect(screen.getByRole('button', { name: 'Continue' })).toBeEnabled();
  });

  it('removes a signed-out account after confirmation and keeps the dialog open while removing', async () => {
    let finish!: (v: unknown) => void;
    backend([account({ id: 'a1', displayName: 'Ana', isActive: true })]);
    ipc.handle('matrix_remove_logged_out_account', () => new Promise((r) => (finish = r)));
    renderLogin();
    await userEvent.click(await screen.findByRole('button', { name: 'Remove account' }));
    const dialog = await screen.findByRole('dialog', { name: 'Remove this account?' });
    ipc.handle('matrix_list_accounts', () => []);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Remove account' }));
    expect(within(dialog).getByRole('button', { name: 'Removing…' })).toBeDisabled();
    await userEvent.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await act(async () => finish(noSession));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());
    expect(screen.queryByText('Saved accounts')).not.toBeInTheDocument();
  });

  it('signs in to the default homeserver when the custom homeserver setting cannot be read', async () => {
    backend([]);
    ipc.handle('settings_get_custom_homeserver', () =>
      Promise.reject('Command settings_get_custom_homeserver not found'));
    renderLogin();
    // After the query's one retry.
    await screen.findByText('rooms page', {}, { timeout: 5000 });
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([{ homeserver: kDefaultHomeserver, newAccount: false }]);
  });

  it('switches the language at once and stores it', async () => {
    backend([account({})]);
    ipc.handle('settings_set_language', () => null);
    renderLogin();
    await userEvent.click(await screen.findByRole('button', { name: '中文' }));
    expect(await screen.findByText('登录以继续使用 Tovra App')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '添加其他账号' })).toBeInTheDocument();
    expect(ipc.callsOf('settings_set_language')).toEqual([{ language: 'zh-CN' }]);
  });

  it('keeps the chosen language when it cannot be stored, and logs a warning', async () => {
    backend([account({})]);
    ipc.handle('settings_set_language', () => Promise.reject({ code: 'Settings', message: 'settings file is read-only' }));
    ipc.handle('app_log_frontend', () => null);
    renderLogin();
    await userEvent.click(await screen.findByRole('button', { name: '中文' }));
    expect(await screen.findByText('登录以继续使用 Tovra App')).toBeInTheDocument();
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: 'Failed to store language: settings file is read-only' },
    ]));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('while it waits for the browser offers Cancel, which ends the wait quietly', async () => {
    let fail!: (error: unknown) => void;
    backend([], () => new Promise((_, reject) => (fail = reject)));
    ipc.handle('matrix_cancel_oidc_login', () => {
      fail({ code: 'LoginCancelled', message: 'login cancelled' });
      return null;
    });
    renderLogin();
    const cancel = await screen.findByRole('button', { name: 'Cancel sign-in' });
    expect(screen.getByRole('button', { name: 'Waiting for sign-in…' })).toBeDisabled();
    await userEvent.click(cancel);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Continue' })).toBeEnabled());
    expect(ipc.callsOf('matrix_cancel_oidc_login')).toEqual([{}]);
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Cancel sign-in' })).not.toBeInTheDocument();
    expect(ipc.callsOf('matrix_start_oidc_login')).toHaveLength(1);
  });

  it('once the browser returned shows only the showcase and the finishing spinner until the answer', async () => {
    let finish!: (session: unknown) => void;
    backend([account({ id: 'a1', displayName: 'Ana' })], () => new Promise((resolve) => (finish = resolve)));
    renderLogin();
    await userEvent.click(await screen.findByRole('button', { name: 'Add another account' }));
    await act(async () => ipc.fire('app:login-completing', null));
    expect(await screen.findByText('Finishing sign-in…')).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'Tovra' })).toBeInTheDocument();
    expect(screen.queryByText('Saved accounts')).toBeNull();
    expect(screen.queryByRole('button', { name: /Ana/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Waiting for sign-in…' })).toBeNull();
    expect(screen.queryByText('中文')).toBeNull();
    expect(screen.getByRole('button', { name: 'Cancel sign-in' })).toBeInTheDocument();
    await act(async () => finish(signedIn));
    await screen.findByText('rooms page');
  });

  it('keeps waiting and says why when the cancel itself fails, and shows a cancel from elsewhere', async () => {
    let fail!: (error: unknown) => void;
    backend([], () => new Promise((_, reject) => (fail = reject)));
    renderLogin();
    await userEvent.click(await screen.findByRole('button', { name: 'Cancel sign-in' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Command matrix_cancel_oidc_login not found');
    expect(screen.getByRole('button', { name: 'Cancel sign-in' })).toBeEnabled();
    // The sign-in window closed by the user, not the button: the back end's reason is shown.
    await act(async () => fail({ code: 'LoginCancelled', message: 'login cancelled' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Sign-in cancelled');
    expect(screen.getByRole('button', { name: 'Continue' })).toBeEnabled();
  });

  it('is one main landmark with a heading', async () => {
    backend([account({})]);
    renderLogin();
    const heading = await screen.findByRole('heading', { level: 1, name: 'Sign in to continue to Tovra App' });
    expect(screen.getAllByRole('main')).toEqual([heading.closest('main')]);
  });

  it('on a first start whose homeserver cannot be reached shows the command error text until the next sign-in, which a changed setting sends to its homeserver', async () => {
    const unreachable = {
      code: 'Matrix',
      arg: "the homeserver's versions could not be read: could not connect: Could not resolve host: matrix.tovra.chat",
      message: "homeserver discovery failed: the homeserver's versions could not be read",
    };
    backend([], ({ homeserver }) => (homeserver === kDefaultHomeserver ? Promise.reject(unreachable) : signedIn));
    ipc.handle('matrix_discover_homeserver', ({ homeserver }) =>
      homeserver === kDefaultHomeserver ? Promise.reject(unreachable) : { homeserver });
    renderLogin();
    expect(await screen.findByRole('alert')).toHaveTextContent(
      "A Matrix error occurred: the homeserver's versions could not be read: could not connect: Could not resolve host: matrix.tovra.chat");
    // The user names their own homeserver in the settings window.
    act(() => ipc.fire('settings:custom-homeserver-changed', { enabled: true, homeserver: 'https://hs.example' }));
    await waitFor(() => expect(ipc.callsOf('matrix_discover_homeserver')).toContainEqual({ homeserver: 'https://hs.example' }));
    const button = await screen.findByRole('button', { name: 'Continue' });
    await waitFor(() => expect(button).toBeEnabled());
    expect(screen.getByRole('alert')).toHaveTextContent("A Matrix error occurred: the homeserver's versions could not be read");
    await userEvent.click(button);
    await screen.findByText('rooms page');
    expect(ipc.callsOf('matrix_start_oidc_login')).toEqual([
      { homeserver: kDefaultHomeserver, newAccount: false },
      { homeserver: 'https://hs.example', newAccount: false },
    ]);
  });

  it('uses the custom homeserver and follows its change event', async () => {
    backend([account({})]);
    ipc.handle('settings_get_custom_homeserver', () => ({ enabled: true, homeserver: ' https://custom.example ' }));
    renderLogin();
    await waitFor(() => expect(ipc.callsOf('matrix_discover_homeserver')).toEqual([{ homeserver: 'https://custom.example' }]));
    act(() => ipc.fire('settings:custom-homeserver-changed', { enabled: false, homeserver: null }));
    await waitFor(() => expect(ipc.callsOf('matrix_discover_homeserver')).toContainEqual({ homeserver: kDefaultHomeserver }));
  });
});
