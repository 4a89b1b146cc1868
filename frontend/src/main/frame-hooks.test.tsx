import { QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Session } from '../api/types';
import { createPageQueryClient } from '../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { SessionContext, useCurrentUser } from './session-context';
import { useWorkspaceGroupAutoInitSetting } from './use-legacy-discovery';

let ipc: IpcDouble;
let stored: boolean;

beforeEach(() => {
  stored = false;
  ipc = installIpcDouble({
    handlers: {
      settings_get_workspace_group_auto_init: () => stored,
      settings_set_workspace_group_auto_init: ({ enabled }) => {
        stored = enabled as boolean;
        return null;
      },
    },
  });
});
afterEach(() => ipc.uninstall());

const withClient = () => {
  const client = createPageQueryClient();
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
};

describe('hooks of the frame', () => {
  it('reads the workspace group auto-init setting, stores a new value and follows its change event', async () => {
    const hook = renderHook(() => useWorkspaceGroupAutoInitSetting(true), { wrapper: withClient() });
    expect(hook.result.current.enabled).toBeNull();
    await waitFor(() => expect(hook.result.current.enabled).toBe(false));
    await act(() => hook.result.current.setEnabled(true));
    expect(ipc.callsOf('settings_set_workspace_group_auto_init')).toEqual([{ enabled: true }]);
    expect(hook.result.current).toMatchObject({ enabled: true, saving: false });
    act(() => ipc.fire('settings:workspace-group-auto-init-changed', { enabled: false }));
    await waitFor(() => expect(hook.result.current.enabled).toBe(false));
  });

  it('gives the current user with absent fields as null', () => {
    const session = { hasSession: true, homeserver: 'https://hs', userId: '@a:hs', displayName: null, avatarUrl: null } as Session;
    const hook = renderHook(() => useCurrentUser(), {
      wrapper: ({ children }: { children: ReactNode }) => <SessionContext.Provider value={session}>{children}</SessionContext.Provider>,
    });
    expect(hook.result.current).toEqual({ userId: '@a:hs', displayName: null, avatarUrl: null, homeserver: 'https://hs' });
  });
});
