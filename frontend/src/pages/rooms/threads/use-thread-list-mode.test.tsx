import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { useThreadListMode } from './use-thread-list-mode';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

describe('the thread-list mode follows its change event', () => {
  it.each([
    ['an unknown mode', { mode: 'sideways' }],
    ['a bare text', 'panel'],
    ['no payload', null],
  ])('ignores %s and reads nothing again', async (_, payload) => {
    ipc = installIpcDouble({ handlers: { settings_get_thread_list_mode: () => 'quickEntry' } });
    const client = new QueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { result } = renderHook(() => useThreadListMode(), { wrapper });
    await waitFor(() => expect(result.current).toBe('quickEntry'));
    await waitFor(() => expect(ipc.listenerCount('settings:thread-list-mode-changed')).toBe(1));
    act(() => ipc.fire('settings:thread-list-mode-changed', payload));
    expect(result.current).toBe('quickEntry');
    act(() => ipc.fire('settings:thread-list-mode-changed', { mode: 'panel' }));
    await waitFor(() => expect(result.current).toBe('panel'));
    expect(ipc.callsOf('settings_get_thread_list_mode')).toHaveLength(1);
  });
});
