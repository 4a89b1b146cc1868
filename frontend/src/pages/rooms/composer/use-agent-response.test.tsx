import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { peopleAmong, useAgentResponse } from './use-agent-response';

const config = { bridges: [{ id: 'coding-bridge', name: 'Coding', botPrefixes: ['_bridge_', '@relay:'] }] };

describe('people among the members', () => {
  it.each([
    [['@alice:x', '@bob:x'], 2],
    [['@alice:x', '@_bridge_bot:x'], 1],
    [['@alice:x', '@relay:x', '@relayer:x'], 2],
    [['@alice:x', '@_wexel_helper:x'], 1],
    [[], 0],
  ])('%j counts %i', (ids, count) => expect(peopleAmong(ids, config)).toBe(count));
});

describe('the agent-response switch', () => {
  let ipc: IpcDouble;
  afterEach(() => ipc.uninstall());

  function mount(members: string[], offered: boolean) {
    let enabled = false;
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => config,
        room_agent_settings_get: () => ({ roomId: '!r:x', userId: '@_bridge_bot:x', enabled }),
        room_agent_settings_set: ({ enabled: next }) => {
          enabled = next as boolean;
          return { roomId: '!r:x', userId: '@_bridge_bot:x', enabled };
        },
      },
    });
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    return renderHook(() => useAgentResponse('!r:x', members, offered), { wrapper });
  }

  it('reads the setting and toggles it', async () => {
    const { result } = mount(['@me:x', '@bob:x', '@_bridge_bot:x'], true);
    await waitFor(() => expect(result.current?.enabled).toBe(false));
    act(() => result.current!.toggle());
    await waitFor(() => expect(result.current?.enabled).toBe(true));
    expect(ipc.callsOf('room_agent_settings_set')).toEqual([{ provider: 'coding-bridge', roomId: '!r:x', enabled: true }]);
  });

  it.each([
    ['a thread composer', ['@me:x', '@bob:x'], false],
    ['one person and a bot', ['@me:x', '@_bridge_bot:x'], true],
  ])('is not offered for %s', async (_name, members, offered) => {
    const { result } = mount(members, offered);
    await waitFor(() => expect(ipc.callsOf('matrix_get_tamsi_config')).toHaveLength(1));
    expect(result.current).toBeNull();
    expect(ipc.callsOf('room_agent_settings_get')).toEqual([]);
  });
});
