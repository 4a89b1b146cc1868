import { act, fireEvent, getConfig, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { stubViewport } from '../../testing/viewport';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { chatLabelText, linkedChats, recentChat, shortRoomId, taskBoardPayload, taskDocs, taskPage, taskRecord } from '../../shared/tasks/task-board-model';
import type { TaskDetailDto, TaskListResponseDto, TaskMatrixEventDto, TaskSummaryDto } from '../../api/contract.generated';
import { TaskBoardPage } from './task-board-page';
import { workspacePathOf } from '../../shared/tasks/task-common';
import { explorerRequest } from '../../testing/explorer-request';

const kGlobals = payloadGlobals('TaskBoard');
type Globals = Record<string, unknown>;
type Pending<T = unknown> = { args: Record<string, unknown>; resolve: (v: T) => void; reject: (e: unknown) => void };

let ipc: IpcDouble;
let lists: Pending<TaskListResponseDto>[];
let details: Pending<TaskDetailDto>[];
const held = <T,>(into: Pending<T>[]) => (args: Record<string, unknown>) =>
  new Promise<T>((resolve, reject) => into.push({ args, resolve, reject }));

// jsdom lays nothing out: every element gets a viewport, so the virtual lists show a screenful.
beforeEach(() => {
  stubViewport(600, 5000);
  lists = [];
  details = [];
  ipc = installIpcDouble({
    windowLabel: 'task-board-w1',
    handlers: {
      bridge_tasks_list: held(lists),
      bridge_tasks_get_detail: held(details),
      matrix_get_room: ({ roomId }) => ({ roomId, name: roomId === '!named:s' ? '  Design room ' : '' }),
      matrix_load_thread_summaries: ({ threadRootEventIds }) =>
        (threadRootEventIds as string[]).map((id) => ({ threadRootEventId: id, topic: id === '$t1' ? 'Plan talk' : '' })),
      focus_main_window: () => null,
      open_bridge_explorer_window: () => null,
      app_log_frontend: () => null,
      'plugin:window|close': () => null,
    },
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
});

// The window has asked `count` times of `asks` (held until the test answers).
const asked = <T,>(asks: Pending<T>[], count: number) => waitFor(() => expect(asks).toHaveLength(count));

const kPayload = { workspaceId: 'ws1', workspaceName: 'Apollo', bridgeProvider: 'code-bridge' };

function mount(initial: unknown) {
  (window as unknown as Globals)[kGlobals.initial] = initial;
  return render(
    <I18nextProvider i18n={i18n}>
      <AuxiliaryPage page="task-board" globals={kGlobals} normalize={taskBoardPayload} closeOnEscape={false}>
        {(payload) => <TaskBoardPage payload={payload} />}
      </AuxiliaryPage>
    </I18nextProvider>,
  );
}
const receive = (payload: unknown) =>
  act(() => ((window as unknown as Globals)[kGlobals.receive] as (p: unknown) => void)(payload));

// A task as the back end answers it; an event given without a thread root names the room.
type TaskExtra = Partial<Omit<TaskSummaryDto, 'matrixEvents'>> & { matrixEvents?: Partial<TaskMatrixEventDto>[] };
const task = (slug: string, { matrixEvents = [], ...extra }: TaskExtra = {}): TaskSummaryDto => ({
  slug,
  taskItemId: null,
  title: `Task ${slug}`,
  status: 'backlog',
  author: '@ann:s',
  assignee: null,
  createdAt: '2026-01-01T00:00:00Z',
  updatedAt: '2026-01-02T00:00:00Z',
  matrixEvents: matrixEvents.map((e) => ({ roomId: '', eventId: '', threadRootEventId: null, kind: null, ...e })),
  threads: [],
  externalUrl: null,
  ...extra,
});
const pageOf = (tasks: TaskSummaryDto[], more: { hasMore?: boolean; nextCursor?: string | null } = {}): TaskListResponseDto => ({
  tasks,
  hasMore: more.hasMore ?? false,
  nextCursor: more.nextCursor ?? null,
});

describe('task board: reading the bridge', () => {
  // Each row: what the bridge sent, and what the list shows of it.
  it.each([
    ['a title with markup stays text', pageOf([task('a', { title: '<img src=x onerror=alert(1)><script>x()</script>' })]), ['a']],
    ['a task without a slug is dropped, one with empty fields kept', pageOf([task('', { title: 'no slug' }), task('b', { title: '', status: '' })]), ['b']],
    ['a repeated slug shows once', pageOf([task('d'), task('d', { title: 'later' })]), ['d']],
    ['no tasks', pageOf([], { hasMore: true, nextCursor: 'x' }), []],
  ])('%s', (_name, answer, slugs) => {
    const page = taskPage(answer);
    expect(page.tasks.map((t) => t.slug)).toEqual(slugs);
    for (const t of page.tasks) {
      expect(typeof t.title).toBe('string');
      expect(recentChat(t) === null || typeof recentChat(t)?.roomId === 'string').toBe(true);
    }
  });

  it('keeps the cursor only while the answer has more', () => {
    expect(taskPage(pageOf([], { hasMore: false, nextCursor: 'c' })).nextCursor).toBeNull();
    expect(taskPage(pageOf([], { hasMore: true, nextCursor: 'c' })).nextCursor).toBe('c');
    expect(taskPage(pageOf([], { hasMore: true, nextCursor: '' })).nextCursor).toBeNull();
  });

  it('finds the chats of a task: last event first for the list, every chat once for the drawer', () => {
    const t = taskRecord(task('x', {
      matrixEvents: [
        { roomId: '!a:s', eventId: '$1' },
        { roomId: '!b:s', eventId: '$2', threadRootEventId: '$t1' },
        { roomId: '!a:s', eventId: '$3' },
        { roomId: '' },
      ],
      threads: ['!b:s/$t1', ' !c:s / $t2 ', '/$t3', 'no-slash', '!d:s/ '],
    }))!;
    expect(recentChat(t)).toEqual({ kind: 'thread', roomId: '!c:s', threadId: '$t2' });
    expect(linkedChats(t)).toEqual([
      { kind: 'room', roomId: '!a:s', eventId: '$3' },
      { kind: 'thread', roomId: '!b:s', threadId: '$t1' },
      { kind: 'thread', roomId: '!c:s', threadId: '$t2' },
    ]);
    const inThread = taskRecord(task('y', { matrixEvents: [{ roomId: '!a:s', eventId: '$1', threadRootEventId: '$r' }] }))!;
    expect(recentChat(inThread)).toEqual({ kind: 'thread', roomId: '!a:s', threadId: '$r' });
  });

  it('shortens room identifiers longer than 18 characters', () => {
    expect(shortRoomId('!abcdefghijklmnop')).toBe('!abcdefghijklmnop');
    expect(shortRoomId('!abcdefghijklmnopq:s')).toBe('!abcdefgh...nopq:s');
    expect(shortRoomId('!123456789012345678')).toBe('!12345678...345678');
    expect(chatLabelText({ kind: 'thread', roomId: '!r:s', threadId: '$t' }, undefined, 'Thread')).toBe('!r:s / Thread');
  });

  it('takes documents under their names, then with ".md", skipping blank ones', () => {
    expect(taskDocs({ 'plan.md': 'P', requirement: '  ', notes: { error: 'denied' }, result: 'R', extra: 'E' })).toEqual([
      { name: 'notes', error: 'denied' },
      { name: 'plan', text: 'P' },
      { name: 'result', text: 'R' },
    ]);
    expect(taskDocs({ requirement: null, 'requirement.md': 'Q' })).toEqual([{ name: 'requirement', text: 'Q' }]);
    expect(taskDocs({})).toEqual([]);
  });

  it.each([
    ['src/main.cpp', 'src/main.cpp'],
    ['docs/a%20b.md#top', 'docs/a b.md'],
    ['file:///workspace/notes.md', '/workspace/notes.md'],
    ['../../etc/passwd', null],
    ['src/..%2f..%2fsecret', null],
    ['src\\..\\..\\x', null],
    ['a%00b', null],
    ['%E0%A4%A', null],
    ['#heading', null],
    ['mailto:a@b.c', null],
    ['vscode://open', null],
  ])('reads the workspace path of the link %s as %s', (href, path) => {
    expect(workspacePathOf(href)).toBe(path);
  });
});

describe('task board window', () => {
  it('asks for a valid payload and says so without one', async () => {
    mount({ workspaceId: 'ws1', workspaceName: '', bridgeProvider: 'b' });
    expect(await screen.findByText('Task board payload is missing.')).toBeInTheDocument();
    expect(lists).toEqual([]);
  });

  it('loads the active tasks with the scope and shows hostile titles as text', async () => {
    const view = mount({ ...kPayload, roomId: '!named:s' });
    await asked(lists, 1);
    expect(await screen.findByText('Loading tasks')).toBeInTheDocument();
    expect(lists.map((l) => l.args)).toEqual([{
      provider: 'code-bridge', workspaceId: 'ws1', roomId: '!named:s', sourceType: null, sourceId: null, tunnelId: null,
      filters: { limit: 20, status: ['backlog', 'planned', 'in_progress'] },
    }]);
    lists[0].resolve(
      pageOf([
        task('s1', { title: '<script>window.owned=1</script>', matrixEvents: [{ roomId: '!named:s', eventId: '$e' }] }),
        task('s2', { status: 'mystery', assignee: '@bob:example.org', updatedAt: 'not a time', threads: ['!named:s/$t1'] }),
      ]),
    );
    expect(await screen.findByText('<script>window.owned=1</script>')).toBeInTheDocument();
    expect(view.container.querySelector('script')).toBeNull();
    // Newest first by the stamp's text, whatever it holds.
    const rows = view.container.querySelectorAll('tr.task-row');
    expect([...rows].map((r) => r.getAttribute('data-slug'))).toEqual(['s2', 's1']);
    // An unknown status shows as it is, a time that does not parse as its text, the assignee short.
    expect(within(rows[0] as HTMLElement).getByText('mystery')).toBeInTheDocument();
    expect(within(rows[0] as HTMLElement).getByText('not a time')).toBeInTheDocument();
    expect(within(rows[0] as HTMLElement).getByText('@bob')).toBeInTheDocument();
    // Chat labels come from the room's name and the thread's topic.
    expect(await within(rows[1] as HTMLElement).findByRole('button', { name: 'Design room' })).toBeInTheDocument();
    expect(await within(rows[0] as HTMLElement).findByRole('button', { name: 'Design room / Plan talk' })).toBeInTheDocument();
  });

  it('opens a chat without selecting the row: the main window hears of it and comes forward', async () => {
    mount(kPayload);
    await asked(lists, 1);
    lists[0].resolve(pageOf([task('s1', { matrixEvents: [{ roomId: '!r:s', eventId: '$e', threadRootEventId: '$root' }] })]));
    fireEvent.click(await screen.findByRole('button', { name: '!r:s / $root' }));
    await waitFor(() => expect(ipc.callsOf('focus_main_window')).toHaveLength(1));
    expect(ipc.emitted).toContainEqual({ event: 'app:task-thread-selected', payload: { roomId: '!r:s', threadId: '$root' } });
    // A selected row would have opened the drawer and asked for the task in the click's own commit.
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(details).toHaveLength(0);
  });

  it('keeps the list and the open detail through a language change, asking for neither again', async () => {
    mount({ ...kPayload, initialTaskSlug: 's1' });
    await asked(lists, 1);
    await asked(details, 1);
    lists[0].resolve(pageOf([task('s1')]));
    details[0].resolve({ task: task('s1', { title: 'Ship it' }), docs: {} });
    await screen.findByRole('dialog', { name: 'Ship it' });
    expect(lists).toHaveLength(1);
    try {
      await act(() => i18n.changeLanguage('zh-CN'));
      await screen.findByText('列表');
      expect(lists).toHaveLength(1);
      expect(details).toHaveLength(1);
    } finally {
      await act(() => i18n.changeLanguage('en'));
    }
  });

  it('reloads for every search change and lets only the newest answer through', async () => {
    mount(kPayload);
    await asked(lists, 1);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search tasks' }), { target: { value: ' a' } });
    await asked(lists, 2);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search tasks' }), { target: { value: ' ab ' } });
    await asked(lists, 3);
    expect(lists.map((l) => (l.args.filters as { query?: string }).query)).toEqual([undefined, 'a', 'ab']);
    lists[2].resolve(pageOf([task('new')]));
    expect(await screen.findByText('Task new')).toBeInTheDocument();
    // The late answers are read once everything they set off has run.
    await act(async () => {
      lists[1].resolve(pageOf([task('old')]));
      lists[0].reject({ code: 'Matrix', message: 'late failure' });
    });
    expect(screen.getByText('Task new')).toBeInTheDocument();
    expect(screen.queryByText('Task old')).toBeNull();
    expect(screen.queryByText('late failure')).toBeNull();
  });

  it('loads more after the cursor and merges by slug', async () => {
    mount(kPayload);
    await asked(lists, 1);
    lists[0].resolve(pageOf([task('a', { updatedAt: '2026-01-03' }), task('b', { updatedAt: '2026-01-01' })], { hasMore: true, nextCursor: 'c1' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Load more' }));
    // While the page loads the button is gone, so the page is asked for once.
    expect(await screen.findByText('Loading more')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Load more' })).toBeNull();
    await asked(lists, 2);
    expect(lists[1].args.filters).toEqual({ limit: 20, status: ['backlog', 'planned', 'in_progress'], cursor: 'c1' });
    lists[1].resolve(pageOf([task('b', { title: 'B again', updatedAt: '2026-01-04' }), task('c', { updatedAt: '2026-01-02' })], { hasMore: false }));
    expect(await screen.findByText('B again')).toBeInTheDocument();
    expect(screen.getAllByRole('row').slice(1).map((r) => r.getAttribute('data-slug'))).toEqual(['b', 'a', 'c']);
    expect(screen.queryByRole('button', { name: 'Load more' })).toBeNull();
  });

  it('drops a page of more tasks that arrives after the filter changed', async () => {
    mount(kPayload);
    await asked(lists, 1);
    lists[0].resolve(pageOf([task('a')], { hasMore: true, nextCursor: 'c1' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Load more' }));
    await asked(lists, 2);
    fireEvent.change(screen.getByRole('combobox', { name: 'Status' }), { target: { value: 'all' } });
    await asked(lists, 3);
    expect(lists[2].args.filters).toEqual({ limit: 20 });
    lists[2].resolve(pageOf([task('fresh')]));
    expect(await screen.findByText('Task fresh')).toBeInTheDocument();
    // The late page is read once everything it sets off has run.
    await act(async () => lists[1].resolve(pageOf([task('stale')], { hasMore: true, nextCursor: 'c2' })));
    expect(screen.queryByText('Task stale')).toBeNull();
    expect(screen.getAllByRole('row').slice(1).map((r) => r.getAttribute('data-slug'))).toEqual(['fresh']);
    expect(screen.queryByRole('button', { name: 'Load more' })).toBeNull();
  });

  it('shows the offline agent, the Matrix message or the fallback, with a retry', async () => {
    mount(kPayload);
    await asked(lists, 1);
    lists[0].reject({ code: 'Matrix', message: 'Bridge says [503] {"code":"CLIENT_AGENT_OFFLINE"}' });
    expect(await screen.findByText('The Messenger Agent is offline. Connect it, then try again.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await asked(lists, 2);
    lists[1].reject('weird');
    expect(await screen.findByText('Failed to load tasks')).toBeInTheDocument();
  });

  it('opens completed tasks in the list even when the payload asks for the board', async () => {
    mount({ ...kPayload, initialStatus: 'completed', initialView: 'board' });
    await asked(lists, 1);
    expect((lists[0].args.filters as { status: string[] }).status).toEqual(['completed']);
    expect(screen.getByRole('combobox', { name: 'Status' })).toHaveValue('completed');
    expect(screen.getByRole('button', { name: 'List' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('starts on the active tasks for a status the board does not know', async () => {
    mount({ ...kPayload, initialStatus: 'blocked' });
    await asked(lists, 1);
    expect(lists[0].args.filters).toEqual({ limit: 20, status: ['backlog', 'planned', 'in_progress'] });
    expect(screen.getByRole('combobox', { name: 'Status' })).toHaveValue('active');
  });

  it.each([
    ['review', 'review'],
    ['blocked', 'blocked'],
    ['in_progress', 'In progress'],
  ])('labels the status %j as %j', async (status, shown) => {
    mount(kPayload);
    await asked(lists, 1);
    lists[0].resolve(pageOf([task('x', { status })]));
    const row = (await screen.findByText('Task x')).closest('tr')!;
    expect(within(row).getByText(shown)).toBeInTheDocument();
  });

  it('shows the board: a column per active status only, no completed or other tasks, author for unassigned cards', async () => {
    mount({ ...kPayload, initialView: 'board' });
    await asked(lists, 1);
    lists[0].resolve(
      pageOf([
        task('p', { status: 'planned', assignee: '@zed:s' }),
        task('b'),
        task('done', { status: 'completed' }),
        task('odd', { status: '<b>odd</b>' }),
      ]),
    );
    await waitFor(() =>
      expect(screen.getAllByRole('region').map((c) => within(c).getByRole('heading').textContent)).toEqual(['Not started1', 'Planned1', 'In progress0']),
    );
    const columns = screen.getAllByRole('region');
    expect(within(columns[0]).getByText('@ann:s')).toBeInTheDocument();
    expect(within(columns[1]).getByText('@zed')).toBeInTheDocument();
    expect(within(columns[2]).getByText('No tasks')).toBeInTheDocument();
    expect(screen.queryByText('Task done')).toBeNull();
    expect(screen.queryByText('Task odd')).toBeNull();
  });

  it('keeps 5,000 tasks in the list without rendering them all', async () => {
    const view = mount(kPayload);
    await asked(lists, 1);
    const many = Array.from({ length: 5000 }, (_, i) => task(`t${i}`, { updatedAt: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}Z`, matrixEvents: [{ roomId: `!room${i}:s`, eventId: '$e' }] }));
    lists[0].resolve(pageOf(many));
    await waitFor(() => expect(view.container.querySelectorAll('tr.task-row').length).toBeGreaterThan(0));
    const rows = view.container.querySelectorAll('tr.task-row');
    expect(rows.length).toBeLessThan(60);
    // Only the shown rows' rooms are read for their labels: each shown row's room once the labels are asked.
    await waitFor(() => expect(ipc.callsOf('matrix_get_room').length).toBeGreaterThanOrEqual(rows.length));
    expect(ipc.callsOf('matrix_get_room').length).toBeLessThan(60);
  });

  it('opens a task in the drawer with its documents, and links in them stay safe', async () => {
    mount({ ...kPayload, initialTaskSlug: 's1', roomId: '!r:s' });
    await asked(details, 1);
    expect(details.map((d) => d.args.slug)).toEqual(['s1']);
    expect(await screen.findByText('Loading detail')).toBeInTheDocument();
    details[0].resolve({
      task: task('s1', { status: 'in_progress', title: 'Ship it', matrixEvents: [{ roomId: '!r:s', eventId: '$e' }] }),
      docs: {
        requirement: 'Need [evil](javascript:alert(1)) and <img src=x onerror=alert(1)>',
        'plan.md': '---\nowner: ann\n---\nSee [main](src/main.cpp) and [site](https://example.org/a)',
        result: { error: 'denied' },
      },
    });
    const drawer = await screen.findByRole('dialog', { name: 'Ship it' });
    await waitFor(() =>
      expect(ipc.emitted).toContainEqual({ event: 'app:task-reference-selected', payload: { slug: 's1', title: 'Ship it', status: 'in_progress' } }),
    );
    // In progress: the plan is shown first, with its front matter apart.
    expect(within(drawer).getByRole('tab', { name: 'Plan' })).toHaveAttribute('aria-selected', 'true');
    const frontMatter = drawer.querySelector('[data-markdown-frontmatter]')!;
    expect(within(frontMatter as HTMLElement).getByRole('rowheader', { name: 'owner' })).toBeInTheDocument();
    expect(within(frontMatter as HTMLElement).getByRole('cell', { name: 'ann' })).toBeInTheDocument();
    fireEvent.click(within(drawer).getByRole('link', { name: 'main' }));
    await waitFor(() =>
      expect(ipc.callsOf('open_bridge_explorer_window')).toEqual([{ request: explorerRequest({
        workspaceId: 'ws1', workspaceName: 'Apollo', bridgeProvider: 'code-bridge', roomId: '!r:s', initialFilePath: 'src/main.cpp',
      }) }]),
    );
    fireEvent.click(within(drawer).getByRole('tab', { name: 'Requirement' }));
    expect(drawer.querySelector('img, [onerror]')).toBeNull();
    expect(drawer.querySelector('a[href^="javascript"]')).toBeNull();
    fireEvent.click(within(drawer).getByRole('tab', { name: 'Result' }));
    expect(within(drawer).getByText('Document could not be read: denied')).toBeInTheDocument();
    expect(within(drawer).getByRole('button', { name: 'Copy document' })).toBeDisabled();
  });

  it('shows a task that is gone as unavailable, and closing clears the selection', async () => {
    mount({ ...kPayload, initialTaskSlug: 'gone' });
    await asked(details, 1);
    details[0].reject({ code: 'Matrix', message: 'not there', arg: 'HTTP status 404' });
    expect(await screen.findByText('Task unavailable')).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[1]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('closes the drawer on Escape, and a detail failure can be retried', async () => {
    mount({ ...kPayload, initialTaskSlug: 's1' });
    await asked(details, 1);
    details[0].reject({ code: 'Matrix', message: 'Bridge down' });
    expect(await screen.findByText('Bridge down')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Retry' }));
    await asked(details, 2);
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(0);
    // With no task open, Escape closes the window, unless an input method is composing: of the two
    // presses, only the later one closes it.
    fireEvent.keyDown(document, { key: 'Escape', keyCode: 229 });
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(0);
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(ipc.callsOf('plugin:window|close')).toHaveLength(1));
  });

  it('closes the drawer, not the window, on an Escape pressed as soon as a new payload shows its task', async () => {
    mount(kPayload);
    await asked(lists, 1);
    // Presses Escape in the same task as the render that shows the drawer, before React's effects of it run.
    let pressed = false;
    const observer = new MutationObserver(() => {
      if (!pressed && screen.queryByRole('dialog')) {
        pressed = true;
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    try {
      // The back end delivers the payload outside any act scope, so React commits on its own schedule.
      await getConfig().asyncWrapper(async () => {
        ((window as unknown as Globals)[kGlobals.receive] as (p: unknown) => void)({ ...kPayload, initialTaskSlug: 's1' });
        await waitFor(() => expect(pressed).toBe(true));
      });
    } finally {
      observer.disconnect();
    }
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(0);
  });

  // A task with no title and no author: each place shows what the task holds, and nothing in its stead.
  const bare = () => task('bare-slug', { title: '', author: '', assignee: null });
  it.each([
    ['the list row\'s title', 'list', (c: HTMLElement) => c.querySelector('tr[data-slug="bare-slug"] td:first-child')],
    ['the card\'s title', 'board', (c: HTMLElement) => c.querySelector('button.task-card[data-slug="bare-slug"] .task-card__title')],
    ['the card\'s author for an unassigned task', 'board', (c: HTMLElement) => c.querySelector('button.task-card[data-slug="bare-slug"] .task-card__title')?.nextElementSibling ?? null],
  ])('shows %s as the task holds it, empty', async (_name, initialView, cell) => {
    const view = mount({ ...kPayload, initialView });
    await asked(lists, 1);
    lists[0].resolve(pageOf([bare()]));
    await waitFor(() => expect(cell(view.container)).not.toBeNull());
    expect(cell(view.container)!.textContent).toBe('');
  });

  it('loads the detail afresh for the same task of a new payload, and always has its linked chats section', async () => {
    mount({ ...kPayload, initialTaskSlug: 's1' });
    await asked(details, 1);
    details[0].resolve({ task: task('s1'), docs: { requirement: 'Old workspace text' } });
    expect(await screen.findByText('Old workspace text')).toBeInTheDocument();
    const drawer = () => screen.getByRole('dialog');
    expect(within(drawer()).getByRole('heading', { name: 'Linked chats' })).toBeInTheDocument();
    receive({ ...kPayload, workspaceId: 'ws2', initialTaskSlug: 's1' });
    await asked(details, 2);
    expect(details[1].args).toMatchObject({ workspaceId: 'ws2' });
    expect(await within(drawer()).findByText('Loading detail')).toBeInTheDocument();
    expect(screen.queryByText('Old workspace text')).toBeNull();
    details[1].resolve({ task: task('s1'), docs: { requirement: 'New workspace text' } });
    expect(await screen.findByText('New workspace text')).toBeInTheDocument();
  });

  it('shows an empty author as empty in the drawer', async () => {
    mount({ ...kPayload, initialTaskSlug: 'bare-slug' });
    await asked(details, 1);
    details[0].resolve({ task: bare(), docs: {} });
    const drawer = await screen.findByRole('dialog', { name: 'Task detail' });
    const author = within(drawer).getByText('Author').nextElementSibling!;
    expect(author.textContent).toBe('');
    expect(within(drawer).getByText('Assignee').nextElementSibling!.textContent).toBe('-');
  });

  it('gives the view switcher no label of its own', async () => {
    mount(kPayload);
    await asked(lists, 1);
    const group = screen.getByRole('button', { name: 'List' }).parentElement!;
    expect(group).toHaveAttribute('role', 'group');
    expect(group).not.toHaveAttribute('aria-label');
    expect(i18n.exists('room:taskBoard.view.label')).toBe(false);
  });

  it('starts over on a new payload, keeping the search text; ignores an invalid one', async () => {
    mount(kPayload);
    await asked(lists, 1);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'keep' } });
    await asked(lists, 2);
    lists[1].resolve(pageOf([task('a')]));
    expect(await screen.findByText('Task a')).toBeInTheDocument();
    receive({ bogus: true });
    expect(screen.getByText('Task a')).toBeInTheDocument();
    expect(lists).toHaveLength(2);
    receive({ ...kPayload, workspaceId: 'ws2', initialStatus: 'planned' });
    await waitFor(() => expect(screen.queryByText('Task a')).toBeNull());
    await asked(lists, 3);
    expect(lists.at(-1)!.args).toMatchObject({ workspaceId: 'ws2', filters: { query: 'keep', status: ['planned'] } });
    expect(screen.getByRole('searchbox')).toHaveValue('keep');
  });
});
