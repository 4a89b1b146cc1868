import { notifyManager, QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { Profiler } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, onTestFinished } from 'vitest';
import type { TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { MessageItem } from '../message-item';
import { kRoom, message } from '../testing/timeline-fixtures';
import { managedTaskSlug, resetToldTaskChanges, toolFileChange, unifiedPatch } from './activity-links';
import { readToolCall } from '../../../shared/agent-values';
import { explorerRequest } from '../../../testing/explorer-request';

const kBot = '@_agent_bot:example.org';
const kWorkspace = { id: 'ws-1', name: 'Shop', bridgeProvider: 'tamsi-bridge', sourceType: 'hosted' };

const row = (over: Partial<TimelineMessage>) =>
  (message(1, { sender: kBot, senderDisplayName: 'Bot', isOwn: false, body: '', agentSession: { provider: 'tamsi-bridge', conversationId: 'c-9' }, ...over }) as { message: TimelineMessage }).message;

let ipc: IpcDouble;
afterEach(() => {
  ipc?.uninstall();
  resetToldTaskChanges();
});

function draw(m: TimelineMessage, workspaces: unknown[] = [kWorkspace]) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org' });
  client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, workspaces });
  return render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}><MessageItem message={m} roomId={kRoom} groupStart /></I18nextProvider>
    </QueryClientProvider>,
  );
}

const call = (name: string, input: unknown, over: Record<string, unknown> = {}) => readToolCall({ name, input, status: 'completed', ...over })!;

describe('generated patches', () => {
  it('keeps the shared lines as context and counts the rest', () => {
    const before = 'a\nb\nc\nd\ne\nf\ng\nh\n';
    const after = 'a\nb\nc\nd\nE\nF2\nF3\ng\nh\n';
    expect(unifiedPatch('x.ts', before, after)).toEqual({
      added: 3, deleted: 2,
      patch: '--- a/x.ts\n+++ b/x.ts\n@@ -2,7 +2,8 @@\n b\n c\n d\n-e\n-f\n+E\n+F2\n+F3\n g\n h\n',
    });
  });

  it('adds a whole new file', () => {
    expect(unifiedPatch('n.md', '', 'one\r\ntwo')).toEqual({ added: 2, deleted: 0, patch: '--- /dev/null\n+++ b/n.md\n@@ -0,0 +1,2 @@\n+one\n+two\n' });
  });

  it('stays linear on large texts that differ only in the middle', () => {
    const lines = Array.from({ length: 200_000 }, (_, i) => `line ${i}`);
    const changed = [...lines];
    changed[100_000] = 'changed';
    const { added, deleted } = unifiedPatch('big.txt', lines.join('\n'), changed.join('\n'));
    expect([added, deleted]).toEqual([1, 1]);
  });

  it.each([
    ['an edit', call('Edit', { file_path: 'src/a.ts', old_string: 'x = 1', new_string: 'x = 2' }), { path: 'src/a.ts', status: 'modified', added: 1, deleted: 1 }],
    ['an add with content', call('add', JSON.stringify({ file_path: 'b.ts', content: 'one\ntwo\n' })), { path: 'b.ts', status: 'added', added: 2, deleted: 0 }],
    ['an add with a diff', call('ADD', { path: 'c.ts', diff: '--- a/c.ts\n+++ b/c.ts\n@@ -1 +1 @@\n-a\n+b\n+c' }), { path: 'c.ts', status: 'added', added: 2, deleted: 1 }],
  ])('makes one changed file of %s', (_what, c, expected) => {
    expect(toolFileChange(c)).toMatchObject(expected);
  });

  it.each([
    ['an edit that changes nothing', call('edit', { file_path: 'a.ts', old_string: 'same', new_string: 'same' })],
    ['an edit without a path', call('edit', { old_string: 'a', new_string: 'b' })],
    ['an edit with strings of the wrong type', call('edit', { file_path: 'a.ts', old_string: 1, new_string: ['b'] })],
    ['another tool', call('write', { file_path: 'a.ts', content: 'x' })],
  ])('makes no change of %s', (_what, c) => {
    expect(toolFileChange(c)).toBeNull();
  });

  it('reads the task slug from the input, else from the output or its task', () => {
    expect(managedTaskSlug(call('mcp__managed_tasks__update_managed_task', { slug: 'T-1' }))).toBe('T-1');
    expect(managedTaskSlug(call('create_managed_task', {}, { output: JSON.stringify({ task: { slug: 'T-2' } }) }))).toBe('T-2');
    expect(managedTaskSlug(call('read', { slug: 'T-3' }))).toBeNull();
  });
});

describe('links of a tool call', () => {
  it('opens the change of an edit in the code view window', async () => {
    ipc = installIpcDouble({ handlers: { open_code_view_window: () => null } });
    draw(row({ toolCall: { name: 'Edit', status: 'completed', input: { file_path: 'src/<b>a</b>.ts', old_string: 'x', new_string: 'y' } } }));
    fireEvent.click(screen.getByRole('button', { name: 'Open changes for src/<b>a</b>.ts' }));
    await waitFor(() => expect(ipc.callsOf('open_code_view_window')).toHaveLength(1));
    expect(ipc.callsOf('open_code_view_window')[0]).toEqual({ payload: {
      title: 'Code changes',
      diff: { files: [{ path: 'src/<b>a</b>.ts', status: 'modified', added: 1, deleted: 1, patch: expect.stringContaining('-x\n+y') as unknown }], totalFiles: 1, added: 1, deleted: 1 },
      bridgeWorkspace: { id: 'ws-1', name: 'Shop', bridgeProvider: 'tamsi-bridge' },
    } });
  });

  it('says so when the code view window does not open', async () => {
    ipc = installIpcDouble({ handlers: { open_code_view_window: () => Promise.reject(new Error('no')) } });
    draw(row({ toolCall: { name: 'edit', status: 'completed', input: { file_path: 'a.ts', old_string: 'x', new_string: 'y' } } }));
    fireEvent.click(screen.getByRole('button', { name: 'Open changes for a.ts' }));
    expect(await screen.findByText('Failed to open code changes')).toBeInTheDocument();
  });

  it('opens the file a read read in the explorer of the session workspace', async () => {
    ipc = installIpcDouble({ handlers: { open_bridge_explorer_window: () => null } });
    draw(row({ toolCall: { name: 'Read', status: 'completed', input: { file_path: 'docs/x.md' } } }),
      [{ id: 'other', name: 'Other', bridgeProvider: 'wexel-bridge' }, kWorkspace]);
    fireEvent.click(screen.getByRole('button', { name: 'Open docs/x.md' }));
    await waitFor(() => expect(ipc.callsOf('open_bridge_explorer_window')).toEqual([{ request: explorerRequest({
      workspaceId: 'ws-1', workspaceName: 'Shop', bridgeProvider: 'tamsi-bridge', sourceType: 'hosted', roomId: kRoom,
      conversationId: 'c-9', initialFilePath: 'docs/x.md', initialPathKind: 'file',
    }) }]));
  });

  it.each([
    ['an edit', { name: 'Edit', input: { file_path: 'a.ts', old_string: 'x', new_string: 'y' } }, [kWorkspace], 'Open changes for a.ts'],
    ['a read', { name: 'Read', input: { file_path: 'docs/x.md' } }, [kWorkspace], 'Open docs/x.md'],
    ['a managed task', { name: 'get_managed_task', input: { slug: 'T-7' } }, [kWorkspace], 'T-7'],
    ['a todo list', { name: 'TodoWrite', output: { todos: [{ content: 'Ship', status: 'pending' }] } }, [kWorkspace], null],
    ['an edit that changes nothing', { name: 'Edit', input: { file_path: 'a.ts', old_string: 'x', new_string: 'x' } }, [kWorkspace], 'Open details for Edit'],
    ['a read without a workspace', { name: 'Read', input: { file_path: 'docs/x.md' } }, [], 'Open details for Read'],
    ['any other tool', { name: 'Bash', input: { command: 'make test' } }, [kWorkspace], 'Open details for Bash'],
    ['a managed task without its slug', { name: 'get_managed_task', input: { description: 'not shown' } }, [kWorkspace], 'Open details for Get Managed Task'],
  ])('leads %s where it worked, and only any other call to its details', (_, toolCall, workspaces, button) => {
    ipc = installIpcDouble();
    draw(row({ toolCall: { status: 'completed', ...toolCall } }), workspaces);
    const details = screen.queryByRole('button', { name: /^Open details for/ });
    if (button?.startsWith('Open details for')) {
      expect(details).toHaveAccessibleName(button);
      // The card's heading, with the tool's name, is the button.
      expect(details).toHaveTextContent(button.replace('Open details for ', ''));
      expect(screen.queryByText('not shown')).toBeNull();
    } else {
      expect(details).toBeNull();
      if (button) expect(screen.getByRole('button', { name: button })).toBeInTheDocument();
    }
  });

  it('leaves the subtitle plain when the room has no workspace to open the file in', () => {
    ipc = installIpcDouble();
    draw(row({ toolCall: { name: 'read', status: 'completed', input: { file_path: 'docs/x.md' } } }), []);
    expect(screen.getByText('docs/x.md')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Open docs/x.md' })).toBeNull();
  });

  it('shows a managed task as a link to the task board, and says so when it fails', async () => {
    ipc = installIpcDouble({ handlers: { open_task_board_window: () => Promise.reject(new Error('no')) } });
    draw(row({ toolCall: { name: 'update_managed_task', status: 'completed', input: { slug: 'T-7', description: 'not shown' } } }));
    expect(screen.queryByText('not shown')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'T-7' }));
    expect(await screen.findByText('Failed to open task')).toBeInTheDocument();
    expect(ipc.callsOf('open_task_board_window')[0]).toEqual({ request: {
      workspaceId: 'ws-1', workspaceName: 'Shop', bridgeProvider: 'tamsi-bridge', sourceType: 'hosted', roomId: kRoom, initialTaskSlug: 'T-7', initialView: 'list',
      initialStatus: null,
    } });
  });
});

describe('task counts after task changes', () => {
  const statsKey = ['bridge-workspace-task-stats', 'tamsi-bridge', 'ws-1', 'hosted', 'ws-1'];
  function drawWithStats(messages: TimelineMessage[]) {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org' });
    client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, workspaces: [kWorkspace] });
    client.setQueryData(statsKey, { total: 1 });
    client.setQueryData(['bridge-workspace-task-stats', 'wexel-bridge', 'other'], { total: 1 });
    const tree = (list: TimelineMessage[]) => (
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>{list.map((m) => <MessageItem key={m.itemId} message={m} roomId={kRoom} groupStart />)}</I18nextProvider>
      </QueryClientProvider>
    );
    const view = render(tree(messages));
    const stale = () => client.getQueryState(statsKey)?.isInvalidated === true;
    const resetStale = () => client.setQueryData(statsKey, { total: 2 });
    return { ...view, client, stale, resetStale, redraw: (list: TimelineMessage[]) => view.rerender(tree(list)) };
  }

  it('reads the room\'s task counts again once per completed task change, and not for a read', () => {
    ipc = installIpcDouble();
    const running = row({ toolCall: { toolCallId: 't1', name: 'mcp__managed_tasks__update_managed_task', status: 'inprogress', input: { slug: 'T-1' } } });
    const { stale, resetStale, redraw, client } = drawWithStats([running]);
    expect(stale()).toBe(false);
    const done = { ...running, toolCall: { ...(running.toolCall as object), status: 'completed' } };
    redraw([done]);
    expect(stale()).toBe(true);
    expect(client.getQueryState(['bridge-workspace-task-stats', 'wexel-bridge', 'other'])?.isInvalidated).toBe(false);
    resetStale();
    redraw([{ ...done, body: 'drawn again' }]);
    expect(stale()).toBe(false);
    redraw([{ ...done, itemId: 'event:$e2', eventId: '$e2', toolCall: { toolCallId: 't2', name: 'get_managed_task', status: 'completed', input: { slug: 'T-1' } } }]);
    expect(stale()).toBe(false);
  });

  it('reads them again for a message of task changes', () => {
    ipc = installIpcDouble();
    const { stale } = drawWithStats([row({ tasks: { tasks: [{ slug: 'T-1', title: 'Fix', action: 'create' }] } })]);
    expect(stale()).toBe(true);
  });
});

describe('the room a row reads', () => {
  it('does not draw a tool call again when only the room\'s counts change', async () => {
    // The cache tells its watchers at once here (it would on a task of its own), so that each
    // change has been drawn, or not, when the change returns.
    notifyManager.setScheduler((tell) => tell());
    onTestFinished(() => notifyManager.setScheduler((tell) => setTimeout(tell, 0)));
    ipc = installIpcDouble();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org' });
    client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, unreadCount: 0, workspaces: [kWorkspace] });
    let commits = 0;
    render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <Profiler id="row" onRender={() => void commits++}>
            <MessageItem message={row({ toolCall: { name: 'read', status: 'completed', input: { file_path: 'a.md' } } })} roomId={kRoom} groupStart />
          </Profiler>
        </I18nextProvider>
      </QueryClientProvider>,
    );
    const before = commits;
    act(() => void client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, unreadCount: 5, latestBody: 'new', workspaces: [{ ...kWorkspace }] }));
    expect(commits).toBe(before);
    act(() => void client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, workspaces: [] }));
    expect(commits).toBeGreaterThan(before);
    expect(screen.queryByRole('button', { name: 'Open a.md' })).toBeNull();
  });
});

describe('links of code changes and task changes', () => {
  it('reviews the changes in the code view window', async () => {
    ipc = installIpcDouble({ handlers: { open_code_view_window: () => null } });
    draw(row({ diff: { files: [{ path: 'a.ts', added: 2, deleted: 1, patch: '@@ -1 +1,2 @@\n-a\n+b\n+c' }, { added: 1 }] } }));
    fireEvent.click(screen.getByRole('button', { name: 'Review' }));
    await waitFor(() => expect(ipc.callsOf('open_code_view_window')).toHaveLength(1));
    const payload = ipc.callsOf('open_code_view_window')[0].payload as { diff: { files: { path: string }[]; totalFiles: number } };
    expect(payload.diff.files.map((f) => f.path)).toEqual(['a.ts', 'Unknown file']);
    expect(payload.diff.totalFiles).toBe(2);
  });

  it('names a file without a path "Unknown file" in every language, as the code view window knows it', async () => {
    await i18n.changeLanguage('zh-CN');
    onTestFinished(async () => void (await i18n.changeLanguage('en')));
    ipc = installIpcDouble({ handlers: { open_code_view_window: () => null } });
    draw(row({ diff: { files: [{ added: 1 }], totalFiles: 1 } }));
    expect(screen.getByText('Unknown file')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '查看' }));
    await waitFor(() => expect(ipc.callsOf('open_code_view_window')).toHaveLength(1));
    const payload = ipc.callsOf('open_code_view_window')[0].payload as { diff: { files: { path: string }[] } };
    expect(payload.diff.files.map((f) => f.path)).toEqual(['Unknown file']);
  });

  it('loads a diff given by reference first, and says so when it cannot', async () => {
    ipc = installIpcDouble({ handlers: {
      matrix_get_diff_detail: () => ({ diff: { rawDiff: 'diff --git a/x b/y\n+1\n+2\n-3' } }),
      open_code_view_window: () => null,
    } });
    draw(row({ diff: { summary: { files: 1, added: 2, deleted: 1 }, ref: { bridgeId: 'tamsi-bridge', diffPath: 'turns/1.diff' } } }));
    fireEvent.click(screen.getByRole('button', { name: 'Review' }));
    await waitFor(() => expect(ipc.callsOf('open_code_view_window')).toHaveLength(1));
    expect(ipc.callsOf('matrix_get_diff_detail')).toEqual([{ bridgeId: 'tamsi-bridge', diffPath: 'turns/1.diff' }]);
    const payload = ipc.callsOf('open_code_view_window')[0].payload as { diff: { files: { path: string; added: number }[]; rawDiff: string } };
    expect(payload.diff.files).toEqual([{ path: 'y', added: 2, deleted: 1, status: '' }]);
    ipc.handle('matrix_get_diff_detail', () => Promise.reject(new Error('gone')));
    fireEvent.click(screen.getByRole('button', { name: 'Review' }));
    expect(await screen.findByText('Failed to load diff')).toBeInTheDocument();
    expect(ipc.callsOf('open_code_view_window')).toHaveLength(1);
  });

  it('links each task with a slug to the task board', async () => {
    ipc = installIpcDouble({ handlers: { open_task_board_window: () => null } });
    draw(row({ tasks: { tasks: [{ slug: 'T-1', title: '<i>Fix</i>', status: 'completed' }, { title: 'No slug', action: 'create' }] } }));
    expect(screen.getByText('No slug').tagName).toBe('LI');
    fireEvent.click(screen.getByRole('button', { name: '<i>Fix</i>' }));
    await waitFor(() => expect(ipc.callsOf('open_task_board_window')).toHaveLength(1));
    expect(ipc.callsOf('open_task_board_window')[0].request).toMatchObject({ initialTaskSlug: 'T-1', initialView: 'list', workspaceId: 'ws-1' });
  });
});
