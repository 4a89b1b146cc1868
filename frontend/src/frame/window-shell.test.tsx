import { act, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { matrixApi } from '../api/matrix-api';
import { afterEach, describe, expect, it } from 'vitest';
import { followAnswers } from '../testing/answers';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { WindowShell } from './window-shell';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

function backend(windowLabel: string, hasSession: boolean) {
  const session = () => ({ hasSession, userId: hasSession ? '@a:hs' : null });
  ipc = installIpcDouble({
    windowLabel,
    handlers: {
      matrix_restore_session: session,
      matrix_get_login_state: session,
      matrix_get_tamsi_config: () => ({ meeting: { baseUrl: 'https://meet.example', seamlessLogin: true } }),
      matrix_get_organization_context: () => ({ organization: { id: 'o', name: 'O' }, role: 'member' }),
      matrix_get_effective_meeting_config: () => ({}),
      matrix_list_rooms: () => ({ roomListReady: true, rooms: [{ roomId: '!a:hs', unreadCount: 3 }, { roomId: '!b:hs', membership: 'invite' }] }),
      update_tray_badge: () => null,
      update_desktop_unread: () => null,
    },
  });
}

const matrixCalls = () => ipc.calls.map((c) => c.command).filter((c) => c.startsWith('matrix_'));

describe('window frame', () => {
  it('in the signed-in main window keeps the configuration loaded, the meeting one for the configured meeting section', async () => {
    backend('main', true);
    render(<WindowShell><p>page</p></WindowShell>);
    await waitFor(() =>
      expect(ipc.callsOf('matrix_get_effective_meeting_config')).toEqual([
        { advertised: { baseUrl: 'https://meet.example', seamlessLogin: true } },
      ]),
    );
    expect(ipc.callsOf('matrix_get_organization_context')).toHaveLength(1);
  });

  it('reports the unread count of the rooms to the tray and the desktop with no room page shown', async () => {
    backend('main', true);
    render(<WindowShell><p>page</p></WindowShell>);
    await waitFor(() => expect(ipc.callsOf('update_tray_badge')).toContainEqual({ count: 4, syncStatus: null }));
    expect(ipc.callsOf('update_desktop_unread')).toContainEqual({ count: 4 });
  });

  it('reports count 0 and no sync status once the user signs out, even while the sync was down', async () => {
    backend('main', true);
    render(<WindowShell><p>page</p></WindowShell>);
    await waitFor(() => expect(ipc.listenerCount('matrix:session-changed')).toBe(1));
    act(() => ipc.fire('matrix:sync-state', { status: 'error' }));
    await waitFor(() => expect(ipc.callsOf('update_tray_badge').at(-1)).toEqual({ count: 4, syncStatus: 'disconnected' }));
    // The back end answers for no session now.
    for (const command of ['matrix_restore_session', 'matrix_get_login_state']) ipc.handle(command, () => ({ hasSession: false, userId: null }));
    act(() => ipc.fire('matrix:session-changed', { hasSession: false, userId: null }));
    await waitFor(() => expect(ipc.callsOf('update_tray_badge').at(-1)).toEqual({ count: 0, syncStatus: null }));
    expect(ipc.callsOf('update_desktop_unread').at(-1)).toEqual({ count: 0 });
  });

  it.each([
    ['a signed-out main window only restores the session', 'main', false, ['matrix_restore_session']],
    ['a signed-in main window learns the session from the restore', 'main', true, ['matrix_restore_session']],
  ])('%s, and nothing else reads the session', async (_, label, hasSession, expected) => {
    backend(label, hasSession);
    const landed = followAnswers();
    render(<WindowShell><p>page</p></WindowShell>);
    await waitFor(() => expect(matrixCalls().length).toBeGreaterThan(0));
    await landed();
    expect(matrixCalls().filter((c) => c.includes('session') || c.includes('login_state'))).toEqual(expected);
  });

  it('in an auxiliary window keeps only the session loaded: no configuration, no rooms', async () => {
    backend('settings', true);
    const landed = followAnswers();
    render(<WindowShell><p>page</p></WindowShell>);
    await waitFor(() => expect(matrixCalls().length).toBeGreaterThan(0));
    await landed();
    expect(matrixCalls()).toEqual(['matrix_get_login_state']);
  });

  it('shows no notice of its own for a command the back end does not have', async () => {
    backend('task-board-w1', true);
    const landed = followAnswers();
    function Page() {
      useEffect(() => void matrixApi.getAppInfo().catch(() => {}), []);
      return <p>page</p>;
    }
    render(<WindowShell><Page /></WindowShell>);
    await landed();
    expect(ipc.calls.map((c) => c.command)).toContain('app_get_info');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText(/not found/)).toBeNull();
  });
});
