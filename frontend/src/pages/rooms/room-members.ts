// The joined members of a room as the composer's mention menu and the message view's mention
// pills read them: by user id, with the display name.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { matrixApi } from '../../api/matrix-api';
import type { RoomMember } from '../../api/people-commands';
import { queryKeys } from '../../data/query-keys';
import type { MemberInfo } from '../../ui/rich-text';
import { useRoomCapabilities, useRoomMembers } from '../../shared/people/use-people';

const kNone: ReadonlyMap<string, MemberInfo> = new Map();

/** The joined members of `members`, in their order, by user id. */
export function joinedMemberMap(members: readonly RoomMember[] | undefined): ReadonlyMap<string, MemberInfo> {
  if (!members?.length) return kNone;
  const out = new Map<string, MemberInfo>();
  for (const m of members) {
    if (m.membership === 'join' && typeof m.userId === 'string') out.set(m.userId, { displayName: m.displayName ?? null });
  }
  return out;
}

/**
 * The room's joined members (empty while they load) and whether the user may mention the whole
 * room: only in a group, and when the room's power levels let them.
 */
export function useRoomMentionTargets(roomId: string | undefined): { members: ReadonlyMap<string, MemberInfo>; canMentionRoom: boolean } {
  const id = roomId ?? '';
  const members = useRoomMembers(id).data;
  const direct = useQuery({
    queryKey: queryKeys.room(id), queryFn: () => matrixApi.getRoom(id), enabled: id !== '', select: (room) => room?.isDirect === true,
  }).data;
  const canMentionRoom = useRoomCapabilities(id).data?.canMentionRoom === true && direct === false;
  const map = useMemo(() => joinedMemberMap(members), [members]);
  return { members: map, canMentionRoom };
}
