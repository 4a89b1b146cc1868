import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installSettingsListeners } from '../bootstrap/settings-listeners';
import { i18n } from '../i18n';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { useBackendEvent, useProvidersWorkspaces } from './hooks';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

describe('subscriptions to back-end events', () => {
  it('a component gone before its subscription was set up is left with no listener', async () => {
    ipc = installIpcDouble();
    const handler = vi.fn();
    const hook = renderHook(() => useBackendEvent('matrix:rooms-updated', handler));
    // Unmounted in the same turn: the subscription has not resolved yet.
    hook.unmount();
    await waitFor(() => expect(ipc.listenerCount('matrix:rooms-updated')).toBe(0));
    // Settled for good: the late subscription was ended as soon as it resolved.
    await Promise.resolve();
    ipc.fire('matrix:rooms-updated', { roomIds: ['!r:hs'] });
    expect(handler).not.toHaveBeenCalled();
    expect(ipc.listenerCount('matrix:rooms-updated')).toBe(0);
  });

  it.each([
    ['an unknown language', { language: 'fr' }, 'en'],
    ['a language of another form', { language: 'zh' }, 'en'],
    ['no language', {}, 'en'],
    ['a supported language', { language: 'zh-CN' }, 'zh-CN'],
  ])('a language change naming %s', async (_, payload, expected) => {
    ipc = installIpcDouble();
    await i18n.changeLanguage('en');
    const stop = await installSettingsListeners();
    const change = vi.spyOn(i18n, 'changeLanguage');
    try {
      ipc.fire('settings:language-changed', payload);
      // The switch happens in the same turn, or never.
      expect(change.mock.calls.map(([language]) => language)).toEqual(expected === 'en' ? [] : [expected]);
      await waitFor(() => expect(i18n.language).toBe(expected));
    } finally {
      stop();
      change.mockRestore();
      await i18n.changeLanguage('en');
    }
  });
});

describe('the workspaces of every configured bridge', () => {
  const providers = [
    { id: 'ops-bridge', kind: 'coding', deprecated: false },
    { id: 'old-bridge', kind: 'coding', deprecated: true },
    { id: 'wexel-bridge', kind: 'wexel', deprecated: false },
  ];
  const drawHook = () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return { client, hook: renderHook(() => useProvidersWorkspaces(providers), { wrapper }) };
  };

  it('reads each provider still offered for its own kind and gives their lists in order', async () => {
    ipc = installIpcDouble({
      handlers: { bridge_workspaces_list: ({ provider }) => ({ workspaces: [{ id: `${String(provider)}:1`, name: 'One' }] }) },
    });
    const { client, hook } = drawHook();
    await waitFor(() => expect(hook.result.current.data).toBeDefined());
    expect(ipc.callsOf('bridge_workspaces_list')).toEqual([
      { provider: 'ops-bridge', sourceType: 'coding' },
      { provider: 'wexel-bridge', sourceType: 'wexel' },
    ]);
    expect(hook.result.current.data).toEqual([[{ id: 'ops-bridge:1', name: 'One' }], [{ id: 'wexel-bridge:1', name: 'One' }]]);
    // The provider's listings are refreshed under the key a change of its workspaces invalidates.
    expect(client.getQueryData(['bridge-workspaces', 'wexel-bridge'])).toEqual({ workspaces: [{ id: 'wexel-bridge:1', name: 'One' }] });
  });

  it('gives no lists while one provider failed', async () => {
    ipc = installIpcDouble({
      handlers: {
        bridge_workspaces_list: ({ provider }) =>
          provider === 'wexel-bridge' ? Promise.reject({ code: 'Matrix', message: 'down' }) : { workspaces: [] },
      },
    });
    const { hook } = drawHook();
    await waitFor(() => expect(hook.result.current.isError).toBe(true));
    expect(hook.result.current.data).toBeUndefined();
    expect(hook.result.current.isPending).toBe(false);
  });
});
