import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import type { TimelineMessage } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MessageItem } from './message-item';
import { kRoom, message } from './testing/timeline-fixtures';
import { explorerRequest } from '../../testing/explorer-request';
import { workspaceKey, workspaceSelectionKey } from './workspace/workspace-selection';
import type { BoundWorkspace } from '../../shared/workspaces/workspace-model';

const messageOf = (over: Partial<TimelineMessage>) => (message(3, over) as { message: TimelineMessage }).message;
const kCoding = { id: 'ws-c', name: 'Repo', bridgeProvider: 'coding-bridge' };
const kWexel = { id: 'ws-w', name: 'Plan', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', sourceId: 'wx-1' };

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

function draw(m: TimelineMessage, workspaces: unknown[], handlers: Record<string, () => unknown> = {}, ownUserId?: string) {
  ipc = installIpcDouble({ handlers: { matrix_get_room: () => ({ roomId: kRoom, workspaces }), ...handlers } });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, workspaces });
  if (ownUserId) client.setQueryData(queryKeys.session(), { hasSession: true, userId: ownUserId });
  return render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}><MessageItem message={m} roomId={kRoom} groupStart /></I18nextProvider>
    </QueryClientProvider>,
  );
}

describe('file references', () => {
  it.each([
    ['a file of a coding workspace', { path: '/src/app/main.ts', kind: 'file', workspaceId: 'ws-c' }, [kCoding],
      { workspaceId: 'ws-c', workspaceName: 'Repo', bridgeProvider: 'coding-bridge', roomId: kRoom, initialFilePath: '/src/app/main.ts', initialPathKind: 'file' }],
    ['a folder of a Wexel workspace, on an environment', { path: '/docs/', kind: 'directory', workspaceId: 'ws-w', executionEnvironmentId: 'env-2', conversationId: 'c9' }, [kCoding, kWexel],
      { workspaceId: 'ws-w', workspaceName: 'Plan', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', sourceId: 'wx-1', roomId: kRoom, initialFilePath: '/docs/',
        initialPathKind: 'directory', conversationId: 'c9', readOnly: true, source: 'EXECUTION', executionEnvironmentId: 'env-2' }],
    ['a file of a Wexel workspace without an environment, in the room\'s workspace', { path: '/a.md', kind: 'file' }, [kWexel],
      { workspaceId: 'ws-w', workspaceName: 'Plan', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', sourceId: 'wx-1', roomId: kRoom, initialFilePath: '/a.md',
        initialPathKind: 'file', readOnly: true, source: 'PRIMARY' }],
  ])('opens %s in the explorer', async (_what, fileReference, workspaces, request) => {
    draw(messageOf({ fileReference }), workspaces, { open_bridge_explorer_window: () => null });
    const name = fileReference.path.replace(/\/$/, '').split('/').pop();
    const chip = screen.getByRole('button', { name: `Open ${name}` });
    expect(chip).toHaveAttribute('title', fileReference.path);
    fireEvent.click(chip);
    await waitFor(() => expect(ipc!.callsOf('open_bridge_explorer_window')).toEqual([{ request: explorerRequest(request) }]));
  });

  it('opens a reference without a workspace in the room\'s selected workspace', async () => {
    localStorage.setItem(workspaceSelectionKey('@me:example.org', kRoom), workspaceKey(kWexel as unknown as BoundWorkspace));
    try {
      draw(messageOf({ fileReference: { path: '/a.md', kind: 'file' } }), [kCoding, kWexel], {
        matrix_get_login_state: () => ({ hasSession: true, userId: '@me:example.org' }),
        open_bridge_explorer_window: () => null,
      }, '@me:example.org');
      fireEvent.click(screen.getByRole('button', { name: 'Open a.md' }));
      await waitFor(() => expect(ipc!.callsOf('open_bridge_explorer_window')).toHaveLength(1));
      const [call] = ipc!.callsOf('open_bridge_explorer_window') as { request: Record<string, unknown> }[];
      expect(call.request).toMatchObject({ workspaceId: 'ws-w', bridgeProvider: 'wexel-bridge' });
    } finally {
      localStorage.clear();
    }
  });

  it('is off without a usable workspace, and says so when opening fails', async () => {
    draw(messageOf({ fileReference: { path: '/x.ts', kind: 'file', workspaceId: 'gone' } }), [kCoding]);
    expect(screen.getByRole('button', { name: 'Open x.ts' })).toBeDisabled();
    ipc!.uninstall();
    draw(messageOf({ fileReference: { path: '/y.ts', kind: 'file' } }), [kCoding], { open_bridge_explorer_window: () => { throw new Error('no'); } });
    fireEvent.click(screen.getByRole('button', { name: 'Open y.ts' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to open workspace');
  });
});

describe('task references', () => {
  it.each([
    ['a Wexel task in its detail window', [kWexel], 'open_wexel_task_detail_window', { initialTaskRef: 'T-4' }],
    ['a task of a coding workspace in the board\'s list', [kCoding], 'open_task_board_window', { initialView: 'list', initialTaskSlug: 'T-4' }],
  ])('opens %s', async (_what, workspaces, command, extra) => {
    draw(messageOf({ taskReference: { slug: 'T-4', title: 'Ship the chips' } }), workspaces, { [command]: () => null });
    fireEvent.click(screen.getByRole('button', { name: 'Open Ship the chips' }));
    await waitFor(() => expect(ipc!.callsOf(command)).toHaveLength(1));
    const [call] = ipc!.callsOf(command) as { request: Record<string, unknown> }[];
    expect(call.request).toMatchObject({ workspaceId: workspaces[0].id, roomId: kRoom, ...extra });
  });

  it('says so when the task window does not open', async () => {
    draw(messageOf({ taskReference: { slug: 'T-5' } }), [kCoding], { open_task_board_window: () => { throw new Error('no'); } });
    fireEvent.click(screen.getByRole('button', { name: 'Open T-5' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to open task board');
  });
});
