// Typed calls of the commands about people: direct chats and groups, members and their roles,
// invitations, leaving and dissolving, and the contact candidates.
import type {
  ContactCandidatePage,
  ContactsSnapshotPage,
  RoomCapabilities,
  RoomDissolveMember,
  RoomDissolveOutcome,
  RoomDissolvePreview,
  RoomMember,
} from './contract.generated';
import { callCommand } from './matrix-api';

export type { RoomCapabilities, RoomMember };

/** A contact candidate as the back end writes it (the list, the snapshot and the update event). */
export type ContactCandidate = ContactCandidatePage;

/** The contact directory's snapshot: its version (for the long poll) and the candidates. */
export type ContactsSnapshot = ContactsSnapshotPage;

export interface CreateGroupRoomRequest {
  name: string;
  topic: string | null;
  invitees: string[];
  encrypted: boolean;
}

export type DissolveMember = RoomDissolveMember;
export type DissolvePreview = RoomDissolvePreview;
export type DissolveResult = RoomDissolveOutcome;

export interface DissolveProgress {
  roomId: string;
  /** "members", "unbinding" or "leaving". */
  phase: string;
  completed: number;
  total: number;
}

/** The power levels a role is written as. */
export type RolePowerLevel = 0 | 50 | 100;

const asText = (answer: string): string => {
  if (answer === '') throw new Error('the back end answered no room identifier');
  return answer;
};

export const peopleCommands = {
  startDirectChat: async (userId: string) => asText(await callCommand('matrix_start_direct_chat', { request: { userId } })),
  startDirectChatByLocalpart: async (localpart: string) =>
    asText(await callCommand('matrix_start_direct_chat_by_localpart', { localpart })),
  createDirectChatByLocalpart: async (localpart: string) =>
    asText(await callCommand('matrix_create_direct_chat_by_localpart', { localpart })),
  createGroupRoom: async (request: CreateGroupRoomRequest) =>
    asText(await callCommand('matrix_create_group_room', { request })),
  inviteRoomUsers: (roomId: string, userIds: string[], allowDirectRoomConversion = false) =>
    callCommand('matrix_invite_room_users', { request: { roomId, userIds, allowDirectRoomConversion } }).then(() => undefined),
  leaveRoom: (roomId: string) => callCommand('matrix_leave_room', { roomId }).then(() => undefined),
  acceptRoomInvitation: (roomId: string) => callCommand('matrix_accept_room_invitation', { roomId }).then(() => undefined),
  rejectRoomInvitation: (roomId: string) => callCommand('matrix_reject_room_invitation', { roomId }).then(() => undefined),
  ignoreRoomInvitation: (roomId: string) => callCommand('matrix_ignore_room_invitation', { roomId }).then(() => undefined),
  previewRoomDissolve: (roomId: string) => callCommand('matrix_preview_room_dissolve', { roomId }),
  dissolveRoom: (roomId: string) => callCommand('matrix_dissolve_room', { roomId }),
  getRoomMembers: (roomId: string) => callCommand('matrix_get_room_members', { roomId }),
  updateRoomMemberRole: (roomId: string, userId: string, powerLevel: RolePowerLevel) =>
    callCommand('matrix_update_room_member_role', { request: { roomId, userId, powerLevel } }).then(() => undefined),
  removeRoomMember: (roomId: string, userId: string, expectedMembership: 'join' | 'invite') =>
    callCommand('matrix_remove_room_member', { request: { roomId, userId, expectedMembership } }).then(() => undefined),
  getRoomCapabilities: (roomId: string) => callCommand('matrix_get_room_capabilities', { roomId }),
  listSharedRoomUsers: (userIds: string[]) => callCommand('matrix_list_shared_room_users', { userIds }),
  listContactCandidates: () => callCommand('matrix_list_contact_candidates'),
  listContactCandidatesSnapshot: () => callCommand('matrix_list_contact_candidates_snapshot'),
  waitForContactCandidates: (since: string | null, timeoutMs?: number) =>
    callCommand('matrix_wait_for_contact_candidates', { since, timeoutMs }),
  refreshContactAvatars: (userIds: string[]) => callCommand('matrix_refresh_contact_avatars', { userIds }),
  setRoomName: (roomId: string, name: string) => callCommand('matrix_set_room_name', { roomId, name }).then(() => undefined),
  setRoomMuted: (roomId: string, muted: boolean) => callCommand('matrix_set_room_muted', { roomId, muted }).then(() => undefined),
};
