import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { createPageQueryClient } from '../../frame/query-client';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { pageButtons, platformTaskListUrl, taskListPayload, wexelTaskPage } from '../../shared/tasks/wexel-task-list-model';
import { TaskListPage } from './task-list-page';

const kGlobals = payloadGlobals('WexelTaskList');
type Globals = Record<string, unknown>;
type Pending = { args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void };

let ipc: IpcDouble;
let pages: Pending[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T12:00:00Z'));
  pages = [];
  ipc = installIpcDouble({
    windowLabel: 'wexel-task-list-w',
    handlers: {
      wexel_tasks_list: (args) => new Promise((resolve, reject) => pages.push({ args, resolve, reject })),
      open_wexel_task_detail_window: () => null,
      'plugin:opener|open_url': () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
  vi.useRealTimers();
});

const settle = async (ms = 1) => {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  for (let i = 0; i < 4; i++) await act(() => Promise.resolve());
};

const kPayload = { workspaceId: 'ws 1', workspaceName: 'Apollo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel' };

function mount(initial: unknown) {
  (window as unknown as Globals)[kGlobals.initial] = initial;
  const client = createPageQueryClient();
  return render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={client}>
        <AuxiliaryPage page="wexel-task-list" globals={kGlobals} normalize={taskListPayload}>
          {(payload) => <TaskListPage payload={payload} />}
        </AuxiliaryPage>
      </QueryClientProvider>
    </I18nextProvider>,
  );
}
const receive = (payload: unknown) =>
  act(() => ((window as unknown as Globals)[kGlobals.receive] as (p: unknown) => void)(payload));

const item = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `id${n}`,
  taskId: `T-${n}`,
  title: `Task ${n}`,
  status: '进行中',
  statusKind: 'in_progress',
  priority: '',
  updatedAt: '2026-03-01T11:00:00Z',
  ...extra,
});

describe('Wexel task list: reading the platform', () => {
  it.each([
    ['markup in a title is kept as text', { list: [item(1, { title: '<script>x</script>' })], total: 1 }, ['<script>x</script>']],
    ['entries that are not objects go', { list: [null, 'y', 7, item(2)], total: 4 }, ['Task 2']],
    ['an item without a task identifier is kept', { list: [{ id: 'x', title: 'no ref' }, item(2)], total: 2 }, ['no ref', 'Task 2']],
    ['an item without an identifier is kept', { list: [item(6, { id: '' }), item(7, { id: undefined })], total: 2 }, ['Task 6', 'Task 7']],
    ['a repeated item shows each time', { list: [item(3), item(3, { title: 'again' })], total: 2 }, ['Task 3', 'again']],
    ['actors of the wrong shape are none', { list: [item(4, { assignedUser: 'bob', assignedBot: { name: '  ' } })] }, ['Task 4']],
    ['no list at all', { total: 'many' }, []],
    ['an answer of 5,000 items keeps one page', { list: Array.from({ length: 5000 }, (_, i) => item(i)), total: 5000 },
      Array.from({ length: 20 }, (_, i) => `Task ${i}`)],
    ['an unknown status kind is shown as its text', { list: [item(5, { statusKind: 'frozen', status: '<b>冻结</b>' })] }, ['Task 5']],
  ])('%s', (_n, answer, titles) => {
    const page = wexelTaskPage(answer);
    expect(page.list.map((i) => i.title)).toEqual(titles);
    expect(page.list.every((i) => i.assignedUser === null || typeof i.assignedUser.name === 'string')).toBe(true);
    expect(Number.isInteger(page.total)).toBe(true);
  });

  it('numbers the page buttons with gaps', () => {
    expect(pageButtons(5, 10)).toEqual([1, 'gap', 4, 5, 6, 'gap', 10]);
    expect(pageButtons(1, 10)).toEqual([1, 2, 'gap', 10]);
    expect(pageButtons(3, 7)).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it.each([
    ['Wexel default', {}, 'https://wexel.tovra.chat/workspaces/ws%201?type=task&category=__all__&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
    ['a Wexel task page', { workspaceUrl: 'https://wexel.tovra.chat/tasks/0f8fad5b-d9cb-469f-a165-70867728950e' },
      'https://wexel.tovra.chat/tasks/0f8fad5b-d9cb-469f-a165-70867728950e?utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
    ['another origin is refused', { workspaceUrl: 'https://evil.example/workspaces/ws%201' }, 'https://wexel.tovra.chat/workspaces/ws%201?type=task&category=__all__&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
    ['a script address is refused', { workspaceUrl: 'javascript:alert(1)' }, 'https://wexel.tovra.chat/workspaces/ws%201?type=task&category=__all__&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
    ['Tovra with its own https page', { sourceType: 'tovra', workspaceUrl: 'https://tovra.example/workspaces/ws%201?type=doc' },
      'https://tovra.example/workspaces/ws%201?type=doc&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion&category=__all__'],
    ['Tovra refuses credentials', { sourceType: 'tovra', workspaceUrl: 'https://u:p@tovra.example/workspaces/ws%201' },
      'https://tovra.chat/workspaces/ws%201?type=task&category=__all__&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
    ['a workspace page with a trailing slash is not the workspace page', { workspaceUrl: 'https://wexel.tovra.chat/workspaces/ws%201/' },
      'https://wexel.tovra.chat/workspaces/ws%201?type=task&category=__all__&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
    ['a task page with a trailing slash is not a task page', { workspaceUrl: 'https://wexel.tovra.chat/tasks/0f8fad5b-d9cb-469f-a165-70867728950e/' },
      'https://wexel.tovra.chat/workspaces/ws%201?type=task&category=__all__&utm_source=tovra-app&utm_medium=app&utm_campaign=promotion'],
  ])('the platform address: %s', (_n, extra, expected) => {
    expect(platformTaskListUrl(taskListPayload({ ...kPayload, ...extra })!)).toBe(expected);
  });
});

describe('Wexel task list window', () => {
  it('says so without a valid payload', async () => {
    mount({ workspaceId: 'w', bridgeProvider: 'b' });
    await settle();
    expect(screen.getByText('Task list window context is missing.')).toBeInTheDocument();
    expect(pages).toEqual([]);
  });

  it('loads page 1 with the initial phase and shows rows, pills and actors', async () => {
    const view = mount({ ...kPayload, roomId: '!r:s', initialPhase: ' review ' });
    await settle();
    expect(screen.getByText('Loading tasks')).toBeInTheDocument();
    expect(pages.map((p) => p.args)).toEqual([{
      provider: 'wexel-bridge', workspaceId: 'ws 1', keyword: null, phase: 'REVIEW', page: 1, pageSize: 20,
      roomId: '!r:s', sourceType: 'wexel', sourceId: null, tunnelId: null,
    }]);
    pages[0].resolve({
      list: [
        item(1, { priority: '紧急', statusKind: 'backlog', assignedUser: { id: 'u1', name: 'Ann' } }),
        item(2, { priority: '中', assignedBot: { id: 'b1', name: 'Coder', avatarColor: 'red;background:url(x)' }, updatedAt: 'garbage' }),
      ],
      total: 2,
    });
    await settle();
    const rows = view.container.querySelectorAll('tr.task-row');
    expect(rows).toHaveLength(2);
    expect(within(rows[0] as HTMLElement).getByText('紧急')).toHaveClass('task-pill--destructive');
    expect(within(rows[0] as HTMLElement).getByText('Not started')).toBeInTheDocument();
    expect(within(rows[1] as HTMLElement).getByText('中')).toHaveClass('task-pill--warning');
    expect(within(rows[1] as HTMLElement).getByText('Coder')).toBeInTheDocument();
    expect(within(rows[1] as HTMLElement).getByText('—')).toBeInTheDocument();
    // A colour that is not a plain hex value never reaches the style.
    expect(view.container.innerHTML).not.toContain('url(x)');
    expect(screen.getByText('1–2 / 2')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Review' })).toHaveAttribute('aria-pressed', 'true');
  });

  it.each([
    ['en', ['Not started', 'In review', 'Awaiting QA'], ['MEDIUM', '高', 'P2']],
    ['zh-CN', ['未开始', 'In review', 'Awaiting QA'], ['MEDIUM', '高', 'P2']],
  ] as const)('in %s translates only the backlog status and shows priorities as the platform wrote them', async (language, statuses, priorities) => {
    await i18n.changeLanguage(language);
    try {
      const view = mount(kPayload);
      await settle();
      pages[0].resolve({
        list: [
          item(1, { status: 'Doing', statusKind: 'backlog', priority: 'MEDIUM' }),
          item(2, { status: 'In review', statusKind: 'review', priority: '高' }),
          item(3, { status: 'Awaiting QA', statusKind: 'qa', priority: 'P2' }),
        ],
        total: 3,
      });
      await settle();
      const pills = [...view.container.querySelectorAll('tr.task-row')].map((row) => [...row.querySelectorAll('.task-pill')].map((p) => p.textContent));
      expect(pills).toEqual(statuses.map((status, i) => [status, priorities[i]]));
      // Only the platform's Chinese words are coloured.
      const rows = view.container.querySelectorAll('tr.task-row');
      expect(rows[0].querySelectorAll('.task-pill')[1]).toHaveClass('task-pill--muted');
      expect(rows[1].querySelectorAll('.task-pill')[1]).toHaveClass('task-pill--destructive');
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('shows a task without a title with an empty title, its identifier in its own cell', async () => {
    const view = mount(kPayload);
    await settle();
    pages[0].resolve({ list: [item(1, { title: '' })], total: 1 });
    await settle();
    const row = view.container.querySelector('tr.task-row') as HTMLElement;
    expect(within(row).getAllByText('T-1')).toHaveLength(1);
  });

  it('starts with the toolbar, with no heading of its own', async () => {
    const view = mount(kPayload);
    await settle();
    expect(screen.queryByRole('heading', { level: 1 })).toBeNull();
    expect(view.container.querySelector('main')!.firstElementChild).toHaveClass('task-toolbar');
  });

  it('shows every item of a page, repeats and items without identifiers alike, through a new page', async () => {
    const warn = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      const view = mount(kPayload);
      await settle();
      pages[0].resolve({ list: [item(1), item(1, { title: 'again' }), item(2, { id: '', taskId: '' }), item(3, { id: '' })], total: 60 });
      await settle();
      const titles = () => [...view.container.querySelectorAll('tr.task-row')].map((r) => r.querySelectorAll('button')[1].textContent);
      expect(titles()).toEqual(['Task 1', 'again', 'Task 2', 'Task 3']);
      fireEvent.click(screen.getByRole('button', { name: 'Page 2' }));
      await settle();
      pages.at(-1)!.resolve({ list: [item(1, { title: 'again' }), item(4, { id: '' }), item(1)], total: 60 });
      await settle();
      expect(titles()).toEqual(['again', 'Task 4', 'Task 1']);
      expect(warn).not.toHaveBeenCalled();
    } finally {
      warn.mockRestore();
    }
  });

  it('labels the footer\'s buttons by page and direction, and nothing else in the footer', async () => {
    const view = mount(kPayload);
    await settle();
    pages[0].resolve({ list: [item(1)], total: 60 });
    await settle();
    const footer = view.container.querySelector('nav.task-pages')!;
    expect(footer).not.toHaveAttribute('aria-label');
    expect([...footer.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label'))).toEqual([
      'Previous page', 'Page 1', 'Page 2', 'Page 3', 'Next page',
    ]);
  });

  it('waits 280 ms after the last key, then asks once for page 1', async () => {
    mount(kPayload);
    await settle();
    pages[0].resolve({ list: [item(1)], total: 60 });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Page 3' }));
    await settle();
    expect(pages.at(-1)!.args.page).toBe(3);
    pages.at(-1)!.resolve({ list: [item(41)], total: 60 });
    await settle();
    const box = screen.getByRole('searchbox');
    for (const v of ['a', 'ab', 'abc']) {
      fireEvent.change(box, { target: { value: v } });
      await settle(100);
    }
    const before = pages.length;
    await settle(170);
    expect(pages.length).toBe(before);
    await settle(20);
    expect(pages.slice(before).map((p) => [p.args.keyword, p.args.page])).toEqual([['abc', 1]]);
  });

  it('moves to the last page when a refresh shrinks the total', async () => {
    mount(kPayload);
    await settle();
    pages[0].resolve({ list: [item(1)], total: 100 });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Page 5' }));
    await settle();
    pages.at(-1)!.resolve({ list: [item(81)], total: 100 });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh task list' }));
    await settle();
    pages.at(-1)!.resolve({ list: [], total: 60, pageSize: 20 });
    await settle();
    expect(pages.at(-1)!.args.page).toBe(3);
    pages.at(-1)!.resolve({ list: [item(41)], total: 60, pageSize: 20 });
    await settle();
    expect(screen.getByRole('button', { name: 'Page 3' })).toHaveAttribute('aria-current', 'page');
  });

  // The page's query asks once more after a failure, a second after the first.
  const failWith = async (error: unknown) => {
    pages.at(-1)!.reject(error);
    await settle(1000);
    pages.at(-1)!.reject(error);
    await settle();
  };

  it('asks for a failed page once more before it shows the error', async () => {
    mount(kPayload);
    await settle();
    pages[0].reject({ code: 'Matrix', message: 'Platform busy' });
    await settle();
    expect(screen.queryByText('Platform busy')).toBeNull();
    await settle(1000);
    expect(pages).toHaveLength(2);
    expect(pages[1].args).toEqual(pages[0].args);
    pages[1].resolve({ list: [item(1)], total: 1 });
    await settle();
    expect(screen.getByText('Task 1')).toBeInTheDocument();
  });

  it('shows the empty texts and the errors, keeping earlier rows under a banner', async () => {
    mount(kPayload);
    await settle();
    await failWith({ code: 'Matrix', message: 'nope', arg: 'HTTP status 403' });
    expect(screen.getByText('Not allowed to view tasks')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await settle();
    pages.at(-1)!.resolve({ list: [], total: 0 });
    await settle();
    expect(screen.getByText('This workspace has no tasks yet.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Completed' }));
    await settle();
    pages.at(-1)!.resolve({ list: [item(1)], total: 1 });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh task list' }));
    await settle();
    await failWith({ code: 'Matrix', message: 'Platform busy' });
    expect(screen.getByRole('alert')).toHaveTextContent('Platform busy');
    expect(screen.getByText('Task 1')).toBeInTheDocument();
  });

  it('opens a task in the detail window, and says so when that fails', async () => {
    mount({ ...kPayload, roomId: '!r:s' });
    await settle();
    pages[0].resolve({ list: [item(7)], total: 1 });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'T-7' }));
    await settle();
    expect(ipc.callsOf('open_wexel_task_detail_window')).toEqual([{ request: {
      workspaceId: 'ws 1', workspaceName: 'Apollo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', roomId: '!r:s', initialTaskRef: 'T-7',
    } }]);
    ipc.handle('open_wexel_task_detail_window', () => Promise.reject(new Error('no')));
    fireEvent.click(screen.getByRole('button', { name: 'Task 7' }));
    await settle();
    expect(screen.getByText('Failed to open task detail')).toBeInTheDocument();
  });

  it('starts over from page 1 with a cleared search on a payload for the same workspace', async () => {
    mount(kPayload);
    await settle();
    pages[0].resolve({ list: [item(1)], total: 40 });
    await settle();
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'x' } });
    await settle(300);
    pages.at(-1)!.resolve({ list: [item(1)], total: 40 });
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Page 2' }));
    await settle();
    const before = pages.length;
    receive({ ...kPayload });
    await settle();
    expect(screen.getByRole('searchbox')).toHaveValue('');
    expect(pages.slice(before).map((p) => [p.args.keyword, p.args.page])).toEqual([[null, 1]]);
  });
});
