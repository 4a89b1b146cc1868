import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { RoomListAnswer, RoomSummary } from '../api/room-types';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { queryKeys } from './query-keys';
import { usePendingMutes, useRoomMute } from './room-mute';

let ipc: IpcDouble | undefined;
afterEach(() => ipc?.uninstall());

const room: RoomSummary = { roomId: '!r:s', name: 'Design', membership: 'join', isMuted: false };

function setup(answer: () => Promise<unknown>) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
  client.setQueryData<RoomListAnswer>(queryKeys.rooms(), { rooms: [room], ready: true, roomListReady: true });
  client.setQueryData<RoomSummary>(queryKeys.room(room.roomId), room);
  ipc = installIpcDouble({ handlers: { matrix_set_room_muted: answer, app_log_frontend: () => null } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  const hook = renderHook(() => ({ mute: useRoomMute(), pending: usePendingMutes() }), { wrapper });
  const shown = () => ({
    list: client.getQueryData<RoomListAnswer>(queryKeys.rooms())?.rooms[0].isMuted,
    room: client.getQueryData<RoomSummary>(queryKeys.room(room.roomId))?.isMuted,
  });
  return { hook, shown };
}

describe('muting a room', () => {
  it.each([
    ['the back end agrees: the new state stays', () => Promise.resolve(null), true],
    ['the back end refuses: the old state comes back', () => Promise.reject(new Error('refused')), false],
  ] as const)('shows the new state at once; when %s', async (_, answer, after) => {
    let settle!: () => void;
    const gate = new Promise<void>((resolve) => (settle = resolve));
    const { hook, shown } = setup(async () => {
      await gate;
      return answer();
    });
    act(() => hook.result.current.mute.mutate({ roomId: room.roomId, muted: true }));
    await waitFor(() => expect(shown()).toEqual({ list: true, room: true }));
    expect(hook.result.current.pending.get(room.roomId)).toBe(true);
    settle();
    await waitFor(() => expect(hook.result.current.pending.size).toBe(0));
    expect(shown()).toEqual({ list: after, room: after });
    expect(ipc?.callsOf('matrix_set_room_muted')).toEqual([{ roomId: room.roomId, muted: true }]);
  });
});
