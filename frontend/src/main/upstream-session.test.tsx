import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpstreamReauthorizationStatus } from '../api/contract.generated';
import { i18n } from '../i18n';
import { eventually } from '../testing/eventually';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { keepAliveDay, settledOutcome, UpstreamReauthDialog, UpstreamSessionWatcher } from './upstream-session';

let ipc: IpcDouble;
let session: string;
let statuses: unknown[];

beforeEach(() => {
  session = 'reauth_required';
  statuses = [];
  ipc = installIpcDouble({
    handlers: {
      matrix_get_upstream_session_status: () => ({ state: session }),
      matrix_keep_alive_upstream_session: () => null,
      matrix_start_upstream_reauthorization: () => ({ ticket: 't-1', authorizeUrl: 'https://id.example/authorize', expiresIn: 300, allowedOrigins: ['https://id.example'] }),
      matrix_open_upstream_reauthorization_window: () => null,
      matrix_close_upstream_reauthorization_window: () => null,
      matrix_cancel_upstream_reauthorization: () => null,
      matrix_get_upstream_reauthorization_status: () => statuses.shift() ?? { state: 'pending' },
      matrix_logout: () => null,
      log_frontend: () => null,
    },
  });
});

afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

const mount = (now?: () => Date) =>
  render(
    <I18nextProvider i18n={i18n}>
      <UpstreamSessionWatcher account={`hs|@a:x-${Math.random()}`} now={now} />
    </I18nextProvider>,
  );

// The re-authorisation's status has been asked `count` times (and answered: the double answers at once).
const polled = (count: number) => eventually(() => expect(ipc.callsOf('matrix_get_upstream_reauthorization_status')).toHaveLength(count));

// The status poll's interval is set once the window has opened, a render after the call: time is
// moved on only once it runs.
const pollerStarted = () => eventually(() => expect(vi.getTimerCount()).toBeGreaterThan(0));

// The dialog mounted with the status poll's timers faked, Authorize pressed and the window opened.
async function authorizeWithTimers() {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  mount();
  fireEvent.click(await screen.findByRole('button', { name: 'Authorize' }));
  await eventually(() => expect(ipc.callsOf('matrix_open_upstream_reauthorization_window')).toHaveLength(1));
}

describe('upstream session', () => {
  it('reads settled states of a re-authorisation', () => {
    const table: [UpstreamReauthorizationStatus, ReturnType<typeof settledOutcome>][] = [
      [{ state: 'completed' }, { done: true }],
      [{ state: 'expired' }, { failed: 'expired' }],
      [{ state: 'failed', error: 'IDENTITY_MISMATCH' }, { failed: 'mismatch' }],
      [{ state: 'failed', error: 'NETWORK' }, { failed: 'expired' }],
      [{ state: 'failed', error: 'CANCELED' }, { failed: 'expired' }],
      [{ state: 'pending' }, null],
    ];
    for (const [status, outcome] of table) expect(settledOutcome(status)).toEqual(outcome);
    // Only the dialog's own cancelling, after the user closed the window, leads back to the prompt.
    expect(settledOutcome({ state: 'failed', error: 'CANCELED' }, true)).toEqual({ canceled: true });
    expect(settledOutcome({ state: 'failed', error: 'IDENTITY_MISMATCH' }, true)).toEqual({ failed: 'mismatch' });
    expect(keepAliveDay(new Date('2026-12-27T17:00:00Z'))).toBe('2026-12-28');
  });

  it('asks for a re-authorisation the dialog cannot be dismissed from, and closes it once completed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    mount();
    const dialog = await screen.findByRole('dialog', { name: 'Authorization required' });
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Authorize' }));
    await waitFor(() => expect(screen.getByText('Complete the authorization. This dialog continues automatically.')).toBeInTheDocument());
    expect(ipc.callsOf('matrix_open_upstream_reauthorization_window')).toEqual([{ authorizeUrl: 'https://id.example/authorize', allowedOrigins: ['https://id.example'] }]);
    expect(screen.getByRole('button', { name: 'Authorize' })).toBeDisabled();
    statuses.push({ state: 'pending' }, { state: 'completed' });
    await pollerStarted();
    await act(async () => vi.advanceTimersByTime(3000));
    await polled(1);
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(3000));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('matrix_get_upstream_reauthorization_status')).toHaveLength(2);
    expect(ipc.callsOf('matrix_close_upstream_reauthorization_window')).toHaveLength(1);
  });

  it('names an account mismatch and offers to try again; a window the user closed returns to the prompt', async () => {
    await authorizeWithTimers();
    statuses.push({ state: 'failed', error: 'IDENTITY_MISMATCH' });
    await pollerStarted();
    await act(async () => vi.advanceTimersByTime(3000));
    expect(await screen.findByText('A different account finished the authorization. Authorize again with this account.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await eventually(() => expect(ipc.callsOf('matrix_open_upstream_reauthorization_window')).toHaveLength(2));
    statuses.push({ state: 'pending' }, { state: 'failed', error: 'CANCELED' });
    act(() => ipc.fire('app:upstream-reauth-window-closed'));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Authorize' })).toBeEnabled());
    expect(ipc.callsOf('matrix_cancel_upstream_reauthorization')).toEqual([{ ticket: 't-1' }]);
    expect(screen.getByText(/Your account authorization has expired/)).toBeInTheDocument();
  });

  it('logs a failed status read after cancelling the ticket of a window the user closed', async () => {
    await authorizeWithTimers();
    ipc.handle('app_log_frontend', () => null);
    let reads = 0;
    ipc.handle('matrix_get_upstream_reauthorization_status', () => {
      reads += 1;
      if (reads === 1) return { state: 'pending' };
      throw { code: 'Network', message: 'down' };
    });
    act(() => ipc.fire('app:upstream-reauth-window-closed'));
    await waitFor(() => expect(ipc.callsOf('matrix_cancel_upstream_reauthorization')).toEqual([{ ticket: 't-1' }]));
    await waitFor(() => expect(ipc.callsOf('app_log_frontend').map((args) => args.message)).toContain(
      'Failed to read the re-authorisation status: {"code":"Network","message":"down"}',
    ));
    expect(reads).toBe(2);
  });

  it('closes the dialog when the status cannot be read but the session is fine again, leaving the window to the user', async () => {
    await authorizeWithTimers();
    ipc.handle('matrix_get_upstream_reauthorization_status', () => { throw { code: 'Network', message: 'down' }; });
    session = 'ok';
    await pollerStarted();
    await act(async () => vi.advanceTimersByTime(3000));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('matrix_close_upstream_reauthorization_window')).toEqual([]);
  });

  it('closes the dialog when the authorisation is found completed only after the user closed the window', async () => {
    await authorizeWithTimers();
    statuses.push({ state: 'pending' }, { state: 'completed' });
    act(() => ipc.fire('app:upstream-reauth-window-closed'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('matrix_cancel_upstream_reauthorization')).toEqual([{ ticket: 't-1' }]);
  });

  it('ends the wait after 10 minutes with the expired failure even when the ticket lasts an hour', async () => {
    ipc.handle('matrix_start_upstream_reauthorization', () => ({ ticket: 't-1', authorizeUrl: 'https://id.example/authorize', expiresIn: 3600, allowedOrigins: ['https://id.example'] }));
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let clock = 1_000_000;
    const onDone = vi.fn();
    render(<I18nextProvider i18n={i18n}><UpstreamReauthDialog onDone={onDone} now={() => clock} /></I18nextProvider>);
    fireEvent.click(await screen.findByRole('button', { name: 'Authorize' }));
    await eventually(() => expect(ipc.callsOf('matrix_open_upstream_reauthorization_window')).toHaveLength(1));
    await pollerStarted();
    clock += 10 * 60 * 1000;
    await act(async () => vi.advanceTimersByTime(3000));
    await polled(1);
    expect(screen.queryByText('Authorization did not complete. Try again, or sign out.')).toBeNull();
    clock += 1;
    await act(async () => vi.advanceTimersByTime(3000));
    expect(await screen.findByText('Authorization did not complete. Try again, or sign out.')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_get_upstream_reauthorization_status')).toHaveLength(1);
    expect(ipc.callsOf('matrix_close_upstream_reauthorization_window')).toHaveLength(1);
    expect(onDone).not.toHaveBeenCalled();
  });

  it('fails and closes the window when the platform cancels the ticket while the dialog waits', async () => {
    await authorizeWithTimers();
    statuses.push({ state: 'failed', error: 'CANCELED' });
    await pollerStarted();
    await act(async () => vi.advanceTimersByTime(3000));
    expect(await screen.findByText('Authorization did not complete. Try again, or sign out.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeEnabled();
    expect(ipc.callsOf('matrix_close_upstream_reauthorization_window')).toHaveLength(1);
    expect(ipc.callsOf('matrix_cancel_upstream_reauthorization')).toHaveLength(0);
  });

  it('keeps the session alive once a day when the window comes back, and not while it stays', async () => {
    session = 'ok';
    let now = new Date('2026-12-27T03:00:00Z');
    mount(() => now);
    await eventually(() => expect(ipc.callsOf('matrix_get_upstream_session_status')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
    const regain = () => {
      act(() => {
        ipc.fire('app:window-focus-changed', false, 'main');
      });
      act(() => {
        ipc.fire('app:window-focus-changed', true, 'main');
      });
    };
    act(() => {
        ipc.fire('app:window-focus-changed', true, 'main');
      });
    regain();
    regain();
    // The keep-alive is asked in the focus itself: once for the day, however often it comes back.
    expect(ipc.callsOf('matrix_keep_alive_upstream_session')).toHaveLength(1);
    now = new Date('2026-12-27T17:00:00Z');
    regain();
    expect(ipc.callsOf('matrix_keep_alive_upstream_session')).toHaveLength(2);
    session = 'reauth_required';
    act(() => ipc.fire('matrix:upstream-session-reauth-required'));
    expect(await screen.findByRole('dialog', { name: 'Authorization required' })).toBeInTheDocument();
  });

  // Every failed call is logged, also the answers of an account that signed out meanwhile.
  it.each([
    ['signed out meanwhile', { code: 'NotLoggedIn', message: 'not logged in' }, [
      'Failed to read the upstream session: {"code":"NotLoggedIn","message":"not logged in"}',
      'Failed to keep the upstream session alive: {"code":"NotLoggedIn","message":"not logged in"}',
      'Failed to read the upstream session: {"code":"NotLoggedIn","message":"not logged in"}',
      'Failed to read the upstream session: {"code":"NotLoggedIn","message":"not logged in"}',
    ]],
    ['another failure', { code: 'Matrix', message: 'matrix error: boom' }, [
      'Failed to read the upstream session: {"code":"Matrix","message":"matrix error: boom"}',
      'Failed to keep the upstream session alive: {"code":"Matrix","message":"matrix error: boom"}',
      'Failed to read the upstream session: {"code":"Matrix","message":"matrix error: boom"}',
      'Failed to read the upstream session: {"code":"Matrix","message":"matrix error: boom"}',
    ]],
  ])('a read and a keep-alive that fail when the window comes back, %s', async (_, failure, logged) => {
    ipc.handle('matrix_get_upstream_session_status', () => Promise.reject(failure));
    ipc.handle('matrix_keep_alive_upstream_session', () => Promise.reject(failure));
    ipc.handle('plugin:window|is_focused', () => true);
    ipc.handle('app_log_frontend', () => null);
    mount(() => new Date('2026-12-28T03:00:00Z'));
    await eventually(() => expect(ipc.callsOf('matrix_get_upstream_session_status')).toHaveLength(1));
    act(() => {
      ipc.fire('app:window-focus-changed', false, 'main');
    });
    act(() => {
      ipc.fire('app:window-focus-changed', true, 'main');
    });
    await eventually(() => expect(ipc.callsOf('matrix_keep_alive_upstream_session')).toHaveLength(1));
    await eventually(() => expect(ipc.callsOf('matrix_get_upstream_session_status')).toHaveLength(3));
    await act(async () => {});
    const warnings = ipc.callsOf('app_log_frontend').map((args) => String(args.message));
    expect(warnings.sort()).toEqual([...logged].sort());
  });
});
