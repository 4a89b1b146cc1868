// Muting a room: the room list and the room show the new state at once, go back when the back
// end refuses, and are read again either way. Lists read the requests still running to show them.
import { useMutation, useMutationState, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { matrixApi } from '../api/matrix-api';
import type { RoomListAnswer, RoomSummary } from '../api/room-types';
import { queryKeys } from './query-keys';

export const kRoomMuteMutationKey = ['room-mute'] as const;

export interface RoomMuteRequest {
  roomId: string;
  muted: boolean;
}

export function useRoomMute(onError?: (error: unknown) => void) {
  const client = useQueryClient();
  return useMutation({
    mutationKey: kRoomMuteMutationKey,
    mutationFn: ({ roomId, muted }: RoomMuteRequest) => matrixApi.setRoomMuted(roomId, muted),
    onMutate: async ({ roomId, muted }) => {
      await Promise.all([
        client.cancelQueries({ queryKey: queryKeys.rooms() }),
        client.cancelQueries({ queryKey: queryKeys.room(roomId) }),
      ]);
      const list = client.getQueryData<RoomListAnswer>(queryKeys.rooms());
      const room = client.getQueryData<RoomSummary>(queryKeys.room(roomId));
      if (list) {
        client.setQueryData<RoomListAnswer>(queryKeys.rooms(), {
          ...list, rooms: list.rooms.map((r) => (r.roomId === roomId ? { ...r, isMuted: muted } : r)),
        });
      }
      if (room) client.setQueryData<RoomSummary>(queryKeys.room(roomId), { ...room, isMuted: muted });
      return { list, room };
    },
    onError: (error, { roomId }, kept) => {
      if (kept?.list) client.setQueryData(queryKeys.rooms(), kept.list);
      if (kept?.room) client.setQueryData(queryKeys.room(roomId), kept.room);
      onError?.(error);
    },
    onSettled: (_data, _error, { roomId }) =>
      Promise.all([
        client.invalidateQueries({ queryKey: queryKeys.rooms() }),
        client.invalidateQueries({ queryKey: queryKeys.room(roomId) }),
      ]),
  });
}

/** The mute requests still running, by room: the state each asks for. */
export function usePendingMutes(): ReadonlyMap<string, boolean> {
  const pending = useMutationState({
    filters: { mutationKey: kRoomMuteMutationKey, status: 'pending' },
    select: (m) => m.state.variables as RoomMuteRequest | undefined,
  });
  // The same requests give the same map, so that lists built from it stay as they are.
  const key = pending.map((r) => (r ? `${r.muted ? 1 : 0}${r.roomId}` : '')).join('\n');
  return useMemo(() => {
    const map = new Map<string, boolean>();
    for (const line of key ? key.split('\n') : []) if (line) map.set(line.slice(1), line[0] === '1');
    return map;
  }, [key]);
}
