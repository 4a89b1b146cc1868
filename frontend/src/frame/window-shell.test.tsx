import { act, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { WindowShell } from './window-shell';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

function backend(windowLabel: string, hasSession: boolean) {
  ipc = installIpcDouble({
    windowLabel,
    handlers: {
      matrix_get_login_state: () => ({ hasSession, userId: hasSession ? '@a:hs' : null }),
      matrix_get_tamsi_config: () => ({ meeting: { baseUrl: 'https://meet.example', seamlessLogin: true } }),
      matrix_get_organization_context: () => ({ organization: { id: 'o', name: 'O' }, role: 'member' }),
      matrix_get_effective_meeting_config: () => ({}),
      update_tray_badge: () => null,
      update_desktop_unread: () => null,
    },
  });
}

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

  it.each([
    ['an auxiliary window', 'settings', true],
    ['a signed-out main window', 'main', false],
  ])('in %s reads only the session', async (_, label, hasSession) => {
    backend(label, hasSession);
    render(<WindowShell><p>page</p></WindowShell>);
    await waitFor(() => expect(ipc.callsOf('matrix_get_login_state')).toHaveLength(1));
    for (let i = 0; i < 5; i++) await act(() => Promise.resolve());
    expect(ipc.calls.map((c) => c.command).filter((c) => c.startsWith('matrix_'))).toEqual(['matrix_get_login_state']);
  });
});
