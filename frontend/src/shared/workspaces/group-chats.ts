// The page's one set of workspace group chats, speaking to the back end: results and creations in
// flight are shared by every caller of the page.
import type { CreateGroupRoomRequestInput } from '../../api/contract.generated';
import { matrixApi } from '../../api/matrix-api';
import { WorkspaceGroupChats } from './workspace-group-chat';

async function createGroupRoom(request: CreateGroupRoomRequestInput): Promise<string> {
  const roomId: unknown = await matrixApi.createGroupRoom(request);
  if (typeof roomId !== 'string' || roomId === '') throw new Error('the back end answered no room identifier');
  return roomId;
}

export const workspaceGroupChats = new WorkspaceGroupChats({
  listRooms: () => matrixApi.listRooms(),
  createGroupRoom,
  ensureAssistants: (provider, workspaceId) => matrixApi.ensureWorkspaceAssistants(provider, workspaceId),
  inviteRoomUsers: (roomId, userIds) => matrixApi.inviteRoomUsers({ roomId, userIds, allowDirectRoomConversion: false }),
  provisionMembers: (provider, workspaceId) => matrixApi.provisionWorkspaceMembers(provider, workspaceId),
  log: (level, message) => void matrixApi.logFrontend(level, message).catch(() => {}),
  now: () => Date.now(),
});
