import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { useRefreshContactAvatars, useRefreshedUserAvatar, usersWithoutAvatar } from './avatar-refresh';

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  vi.useRealTimers();
});

function wrapper() {
  const client = new QueryClient();
  return ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

describe('refreshing contact avatars', () => {
  const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  it('names the people without an avatar, each once', () => {
    expect(usersWithoutAvatar([
      { userId: '@b:x', avatarUrl: null }, { userId: '@a:x', avatarUrl: 'mxc://x/a' }, { userId: '@c:x' }, { userId: '@b:x' },
    ])).toEqual(['@b:x', '@c:x']);
  });

  it.each([
    ['the listed identifiers, sorted', ['@b:x', '@a:x'], [{ userIds: ['@a:x', '@b:x'] }]],
    ['no identifiers as all candidates', undefined, [{ userIds: null }]],
    ['nothing for an empty list', [], []],
  ])('asks 250 ms after the key settled for %s', async (_, userIds, asked) => {
    vi.useFakeTimers();
    ipc = installIpcDouble({ handlers: { matrix_refresh_contact_avatars: () => ({ version: null, contacts: [] }) } });
    renderHook(() => useRefreshContactAvatars(true, userIds), { wrapper: wrapper() });
    await wait(249);
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([]);
    await wait(1);
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual(asked);
  });

  it('waits for the key to settle, asks nothing when disabled or unmounted, and lets a failure go', async () => {
    vi.useFakeTimers();
    ipc = installIpcDouble({ handlers: { matrix_refresh_contact_avatars: () => Promise.reject({ code: 'NotLoggedIn' }) } });
    const hook = renderHook(({ ids, enabled }) => useRefreshContactAvatars(enabled, ids), {
      wrapper: wrapper(), initialProps: { ids: ['@a:x'], enabled: true },
    });
    await wait(200);
    hook.rerender({ ids: ['@a:x', '@b:x'], enabled: true });
    await wait(200);
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([]);
    await wait(50);
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([{ userIds: ['@a:x', '@b:x'] }]);
    // The same set in another order is the same key: not asked again.
    hook.rerender({ ids: ['@b:x', '@a:x'], enabled: true });
    await wait(500);
    hook.rerender({ ids: ['@c:x'], enabled: false });
    await wait(500);
    hook.rerender({ ids: ['@d:x'], enabled: true });
    await wait(100);
    hook.unmount();
    await wait(500);
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toHaveLength(1);
  });
});

describe('a user\'s refreshed avatar', () => {
  it('asks once per user while enabled and gives the answer', async () => {
    ipc = installIpcDouble({ handlers: { matrix_refresh_user_avatar: () => '/media/ana.png' } });
    const hook = renderHook(({ userId, enabled }) => useRefreshedUserAvatar(userId, enabled), {
      wrapper: wrapper(), initialProps: { userId: '@ana:x', enabled: false },
    });
    expect(hook.result.current).toBeNull();
    expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([]);
    hook.rerender({ userId: '@ana:x', enabled: true });
    await waitFor(() => expect(hook.result.current).toBe('/media/ana.png'));
    hook.rerender({ userId: '@ana:x', enabled: false });
    hook.rerender({ userId: '@ana:x', enabled: true });
    expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([{ userId: '@ana:x' }]);
  });

  it('gives nothing after a failure, without asking again', async () => {
    ipc = installIpcDouble({ handlers: { matrix_refresh_user_avatar: () => Promise.reject({ code: 'Matrix', arg: '[502] gateway' }) } });
    const hook = renderHook(() => useRefreshedUserAvatar('@bo:x', true), { wrapper: wrapper() });
    await waitFor(() => expect(ipc!.callsOf('matrix_refresh_user_avatar')).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(hook.result.current).toBeNull();
    expect(ipc.callsOf('matrix_refresh_user_avatar')).toHaveLength(1);
  });
});
