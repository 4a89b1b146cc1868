// The bridge and window commands the room's workspace sections send.
import { callCommand, matrixApi } from '../../../api/matrix-api';
import type {
  OpenBridgeExplorerWindowRequestInput,
  OpenTaskBoardWindowRequestInput,
  OpenWexelTaskDetailWindowRequestInput,
  OpenWexelTaskListWindowRequestInput,
  WorkspacePermissionFilter,
} from '../../../api/contract.generated';
import type { BoundWorkspace } from '../../../shared/workspaces/workspace-model';

const scope = (w: BoundWorkspace, roomId: string) => ({
  roomId,
  sourceType: w.sourceType ?? '',
  sourceId: w.sourceId ?? '',
  tunnelId: w.tunnelId ?? '',
});

/** The fields every window-opening command takes of the workspace. */
export interface WindowWorkspace {
  workspaceId: string;
  workspaceName: string;
  bridgeProvider: string;
  roomId: string;
  sourceType?: string;
  sourceId?: string;
  tunnelId?: string;
}

/** An explorer window request that is filled in field by field. */
export type ExplorerWindowRequest = { -readonly [K in keyof OpenBridgeExplorerWindowRequestInput]: OpenBridgeExplorerWindowRequestInput[K] };

/** The workspace as the window-opening commands take it, unset fields left out. */
export function windowWorkspace(w: BoundWorkspace, bridge: string, roomId: string): WindowWorkspace {
  const out: WindowWorkspace = { workspaceId: w.id, workspaceName: w.name, bridgeProvider: bridge, roomId };
  if (w.sourceType) out.sourceType = w.sourceType;
  if (w.sourceId) out.sourceId = w.sourceId;
  if (w.tunnelId) out.tunnelId = w.tunnelId;
  return out;
}

export const workspaceCommands = {
  // A filter, keyword or page not given is left out: the back end refuses an empty filter word
  // and a page of 0.
  listWorkspaces: (provider: string, o: { sourceType: string; keyword?: string; page?: number; pageSize?: number; permissionFilter?: WorkspacePermissionFilter }) =>
    callCommand('bridge_workspaces_list', {
      provider,
      permissionFilter: o.permissionFilter ?? null,
      keyword: o.keyword ?? '',
      page: o.page ?? null,
      pageSize: o.pageSize ?? null,
      sourceType: o.sourceType,
    }),
  getEnvironment: (provider: string, workspaceId: string, roomId: string) =>
    callCommand('bridge_execution_environment_get', { provider, workspaceId, roomId }),
  setEnvironment: (provider: string, workspaceId: string, roomId: string, executionEnvironmentId: string) =>
    callCommand('bridge_execution_environment_set', { provider, workspaceId, roomId, executionEnvironmentId }),
  clearEnvironment: (provider: string, workspaceId: string, roomId: string) =>
    callCommand('bridge_execution_environment_clear', { provider, workspaceId, roomId }),
  taskStats: (w: BoundWorkspace, bridge: string, roomId: string) =>
    callCommand('bridge_tasks_get_stats', { provider: bridge, workspaceId: w.id, ...scope(w, roomId) }),
  conversationLinks: (w: BoundWorkspace, bridge: string, roomId: string, taskItemIds: string[]) =>
    callCommand('wexel_task_conversation_links_batch', { provider: bridge, workspaceId: w.id, taskItemIds, ...scope(w, roomId) }),
  openExplorer: (request: OpenBridgeExplorerWindowRequestInput) => matrixApi.openBridgeExplorerWindow(request),
  openTaskBoard: (request: OpenTaskBoardWindowRequestInput) => matrixApi.openTaskBoardWindow(request),
  openWexelTaskList: (request: OpenWexelTaskListWindowRequestInput) => matrixApi.openWexelTaskListWindow(request),
  openWexelTaskDetail: (request: OpenWexelTaskDetailWindowRequestInput) => matrixApi.openWexelTaskDetailWindow(request),
};
