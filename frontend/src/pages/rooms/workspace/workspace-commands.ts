// The bridge and window commands the room's workspace sections send.
import {
  matrixApi,
  type BridgeExplorerWindowOptions,
  type TaskBoardWindowOptions,
  type WexelTaskDetailWindowOptions,
  type WexelTaskListWindowOptions,
  type WindowWorkspace,
} from '../../../api/matrix-api';
import type { WorkspacePermissionFilter } from '../../../api/contract.generated';
import type { BoundWorkspace } from '../../../shared/workspaces/workspace-model';

const scope = (w: BoundWorkspace, roomId: string) => ({
  roomId,
  sourceType: w.sourceType ?? '',
  sourceId: w.sourceId ?? '',
  tunnelId: w.tunnelId ?? '',
});

/** Explorer options that are filled in field by field. */
export type ExplorerWindowOptions = { -readonly [K in keyof BridgeExplorerWindowOptions]: BridgeExplorerWindowOptions[K] };

/** The workspace as the window openers take it, opened through `bridge`. */
export function windowWorkspace(w: BoundWorkspace, bridge: string): WindowWorkspace {
  return { id: w.id, name: w.name, bridgeProvider: bridge, sourceType: w.sourceType, sourceId: w.sourceId, tunnelId: w.tunnelId };
}

export const workspaceCommands = {
  // A filter, keyword or page not given is left out: the back end refuses an empty filter word
  // and a page of 0.
  listWorkspaces: (provider: string, o: { sourceType: string; keyword?: string; page?: number; pageSize?: number; permissionFilter?: WorkspacePermissionFilter }) =>
    matrixApi.listBridgeWorkspaces(provider, {
      permissionFilter: o.permissionFilter ?? null,
      keyword: o.keyword ?? '',
      page: o.page ?? null,
      pageSize: o.pageSize ?? null,
      sourceType: o.sourceType,
    }),
  getEnvironment: (provider: string, workspaceId: string, roomId: string) =>
    matrixApi.getExecutionEnvironmentSettings(provider, workspaceId, roomId),
  setEnvironment: (provider: string, workspaceId: string, roomId: string, executionEnvironmentId: string) =>
    matrixApi.setExecutionEnvironment(provider, workspaceId, roomId, executionEnvironmentId),
  clearEnvironment: (provider: string, workspaceId: string, roomId: string) =>
    matrixApi.clearExecutionEnvironment(provider, workspaceId, roomId),
  taskStats: (w: BoundWorkspace, bridge: string, roomId: string) =>
    matrixApi.getBridgeWorkspaceTaskStats(bridge, w.id, scope(w, roomId)),
  conversationLinks: (w: BoundWorkspace, bridge: string, roomId: string, taskItemIds: string[]) =>
    matrixApi.getWexelTaskConversationLinksBatch(bridge, w.id, taskItemIds, scope(w, roomId)),
  openExplorer: (workspace: WindowWorkspace, options: BridgeExplorerWindowOptions) => matrixApi.openBridgeExplorerWindow(workspace, options),
  openTaskBoard: (workspace: WindowWorkspace, options: TaskBoardWindowOptions) => matrixApi.openTaskBoardWindow(workspace, options),
  openWexelTaskList: (workspace: WindowWorkspace, options: WexelTaskListWindowOptions) => matrixApi.openWexelTaskListWindow(workspace, options),
  openWexelTaskDetail: (workspace: WindowWorkspace, options: WexelTaskDetailWindowOptions) => matrixApi.openWexelTaskDetailWindow(workspace, options),
};
