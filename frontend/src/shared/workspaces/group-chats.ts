// The page's one set of workspace group chats, speaking to the back end: results and creations in
// flight are shared by every caller of the page. Its room creations and invitations do to the
// page's cache what the dialogs' do: assistants among the people are connected first, and the
// room list (and, for an invitation, the room's members, timeline and record and the contact
// candidates) is read again afterwards.
import type { QueryClient } from '@tanstack/react-query';
import type { CreateGroupRoomRequestInput } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { queryKeys } from '../../data/query-keys';
import { connectAssistants } from '../people/connect-assistants';
import { WorkspaceGroupChats, type GroupChatDeps } from './workspace-group-chat';

function groupChatDeps(client: QueryClient): GroupChatDeps {
  return {
    listRooms: () => matrixApi.listRooms(),
    createGroupRoom: async (request: CreateGroupRoomRequestInput) => {
      await connectAssistants(client, request.invitees ?? []);
      const roomId: unknown = await matrixApi.createGroupRoom(request);
      if (typeof roomId !== 'string' || roomId === '') throw new Error('the back end answered no room identifier');
      void client.invalidateQueries({ queryKey: queryKeys.rooms() });
      return roomId;
    },
    ensureAssistants: (provider, workspaceId) => matrixApi.ensureWorkspaceAssistants(provider, workspaceId),
    inviteRoomUsers: async (roomId, userIds) => {
      await connectAssistants(client, userIds);
      const answer = await matrixApi.inviteRoomUsers({ roomId, userIds, allowDirectRoomConversion: false });
      for (const queryKey of [queryKeys.members(roomId), queryKeys.timeline(roomId), queryKeys.room(roomId), queryKeys.rooms(), queryKeys.contactCandidates()]) {
        void client.invalidateQueries({ queryKey });
      }
      return answer;
    },
    provisionMembers: (provider, workspaceId) => matrixApi.provisionWorkspaceMembers(provider, workspaceId),
    log: (level, message) => void matrixApi.logFrontend(level, message).catch(() => {}),
    now: () => Date.now(),
  };
}

const perPage = new WeakMap<QueryClient, WorkspaceGroupChats>();

/** The group chats of the page whose cache is `client`. */
export function workspaceGroupChats(client: QueryClient): WorkspaceGroupChats {
  let chats = perPage.get(client);
  if (!chats) {
    chats = new WorkspaceGroupChats(groupChatDeps(client));
    perPage.set(client, chats);
  }
  return chats;
}
