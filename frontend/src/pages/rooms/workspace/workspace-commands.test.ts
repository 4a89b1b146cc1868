import { afterEach, expect, it } from 'vitest';
import type { IpcDouble } from '../../../testing/ipc-double';
import { installPeopleDouble } from '../../../testing/people-support';
import { workspaceCommands } from './workspace-commands';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

it('lists a bridge\'s workspaces without a filter word or page it was not given', async () => {
  ipc = installPeopleDouble({ bridge_workspaces_list: () => ({ workspaces: [], total: 0 }) });
  await workspaceCommands.listWorkspaces('coding-bridge', { sourceType: 'coding' });
  await workspaceCommands.listWorkspaces('wexel-bridge', { sourceType: 'wexel', keyword: 'x', page: 2, pageSize: 24, permissionFilter: 'can_edit' });
  const [coding, wexel] = ipc.callsOf('bridge_workspaces_list');
  for (const key of ['permissionFilter', 'page', 'pageSize'] as const) expect(coding?.[key] ?? null).toBeNull();
  expect(wexel).toMatchObject({ provider: 'wexel-bridge', sourceType: 'wexel', keyword: 'x', page: 2, pageSize: 24, permissionFilter: 'can_edit' });
});
