import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { commentPage, conversations, mergeComments, taskDetailPayload, wexelTaskDetail } from './task-detail-model';
import { TaskDetailPage } from './task-detail-page';

const kGlobals = payloadGlobals('WexelTaskDetail');
type Globals = Record<string, unknown>;
type Pending = { args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void };

let ipc: IpcDouble;
let details: Pending[];
let comments: Pending[];
let conversationsAnswer: unknown;
const held = (into: Pending[]) => (args: Record<string, unknown>) =>
  new Promise((resolve, reject) => into.push({ args, resolve, reject }));

beforeEach(() => {
  details = [];
  comments = [];
  conversationsAnswer = [];
  ipc = installIpcDouble({
    windowLabel: 'wexel-task-detail-w',
    handlers: {
      wexel_tasks_get_detail: held(details),
      wexel_tasks_get_comments: held(comments),
      wexel_tasks_get_conversations: () => conversationsAnswer,
      // Every conversation whose number is even has a place; odd ones have none.
      wexel_conversation_locations: ({ conversationIds }) =>
        (conversationIds as string[])
          .filter((id) => Number(id.slice(1)) % 2 === 0)
          .map((id) => ({ conversationId: id, roomId: '!r:s', eventId: `$e${id}`, threadRootEventId: id === 'c0' ? '$root' : '' })),
      focus_main_window: () => null,
      'plugin:opener|open_url': () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
});

// The window has asked `count` times of `asks` (held until the test answers).
const asked = (asks: Pending[], count: number) => waitFor(() => expect(asks).toHaveLength(count));
// Answers a held ask and lets all it sets off run (for answers that must change nothing).
const answer = (ask: Pending, value: unknown) => act(async () => ask.resolve(value));

/** Mounts the window on `kPayload` and answers its task (titled "Fix login") and its first comment page. */
async function shown(extra: Record<string, unknown>, page: Record<string, unknown>) {
  mount(kPayload);
  await asked(details, 1);
  await asked(comments, 1);
  details[0].resolve(detail(extra));
  comments[0].resolve(page);
  await screen.findByRole('heading', { name: 'Fix login' });
}

const kPayload = { workspaceId: 'ws', workspaceName: 'Apollo', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', initialTaskRef: ' T-1 ' };

function mount(initial: unknown) {
  (window as unknown as Globals)[kGlobals.initial] = initial;
  return render(
    <I18nextProvider i18n={i18n}>
      <AuxiliaryPage page="wexel-task-detail" globals={kGlobals} normalize={taskDetailPayload}>
        {(payload) => <TaskDetailPage payload={payload} />}
      </AuxiliaryPage>
    </I18nextProvider>,
  );
}
const receive = (payload: unknown) =>
  act(() => ((window as unknown as Globals)[kGlobals.receive] as (p: unknown) => void)(payload));

const detail = (extra: Record<string, unknown> = {}) => ({
  id: 'internal-1',
  taskId: 'T-1',
  title: 'Fix login',
  status: '进行中',
  statusKind: 'in_progress',
  priority: '紧急',
  assignedUser: { id: 'u1', name: 'Ann' },
  assignedBot: { id: 'b1', name: 'Coder', avatarColor: '#336699' },
  createdAt: '2026-02-03T04:05:00',
  dueDate: 'never',
  description: 'Steps: [site](https://example.org) [bad](javascript:alert(1)) <img src=x onerror=alert(1)>',
  externalUrl: 'https://wexel.example/tasks/1',
  ...extra,
});
const comment = (id: string, content = `comment ${id}`, extra: Record<string, unknown> = {}) => ({
  id, content, authorType: 'USER', author: { id: 'u', name: 'Ann' }, createdAt: '2026-02-03T04:05:00Z', ...extra,
});

describe('Wexel task detail: reading the platform', () => {
  it.each([
    ['a detail that is not an object', 'boom'],
    ['fields of the wrong type', { id: 3, title: ['x'], assignedUser: 'ann', creator: { name: '' }, externalUrl: 5 }],
    ['markup in the title', { title: '<script>alert(1)</script>' }],
  ])('%s reads as texts and no actors', (_n, raw) => {
    const d = wexelTaskDetail(raw);
    for (const key of ['id', 'taskId', 'title', 'status', 'description'] as const) expect(typeof d[key]).toBe('string');
    expect(d.assignedUser).toBeNull();
    expect(d.creator).toBeNull();
  });

  it('merges a second comment page: repeats replace in place, new ones follow', () => {
    const first = commentPage({ list: [comment('a'), comment('b'), { content: 'no id' }], total: 3, page: 1 }, 1);
    const second = commentPage({ list: [comment('b', 'b edited'), comment('c')], total: 3, page: 2 }, 2);
    expect(mergeComments(first.list, second.list).map((c) => [c.id, c.content])).toEqual([['a', 'comment a'], ['b', 'b edited'], ['c', 'comment c']]);
    expect(commentPage({ list: 'x', total: -1, page: 'two' }, 4)).toEqual({ list: [], total: null, page: 4 });
    // An answer of 5,000 comments keeps the page's 20.
    expect(conversations(Array.from({ length: 5000 }, (_, i) => ({ id: `c${i}` })))).toHaveLength(1000);
    expect(commentPage({ list: Array.from({ length: 5000 }, (_, i) => comment(`k${i}`)), total: 5000 }, 1).list).toHaveLength(20);
  });
});

describe('Wexel task detail window', () => {
  it('says so without a task reference', async () => {
    mount({ ...kPayload, initialTaskRef: '   ' });
    expect(await screen.findByText('Task detail payload is missing.')).toBeInTheDocument();
    expect(details).toEqual([]);
  });

  it('shows the task with its pills, people, dates, safe description and comments', async () => {
    const view = mount(kPayload);
    await asked(details, 1);
    await asked(comments, 1);
    expect(screen.getByText('Loading detail')).toBeInTheDocument();
    expect(details[0].args).toEqual({ provider: 'wexel-bridge', workspaceId: 'ws', taskRef: 'T-1', roomId: null, sourceType: 'wexel', sourceId: null, tunnelId: null });
    expect(comments[0].args).toMatchObject({ taskRef: 'T-1', page: 1, pageSize: 20 });
    details[0].resolve(detail());
    comments[0].resolve({ list: [comment('a', '**bold** <script>x()</script>', { authorType: 'AGENT', author: null })], total: 1, page: 1 });
    expect(await screen.findByRole('heading', { name: 'Fix login' })).toBeInTheDocument();
    // Here an urgent priority is muted; only "高" is destructive.
    expect(screen.getByText('紧急')).toHaveClass('task-pill--muted');
    // Only the backlog kind is named by the window; others keep the platform's text.
    expect(screen.getByText('进行中')).toHaveClass('task-pill--primary');
    expect(screen.getByText('Coder')).toBeInTheDocument();
    expect(screen.getByText('2026-02-03 04:05')).toBeInTheDocument();
    expect(screen.getAllByText('—').length).toBeGreaterThan(0);
    expect(view.container.querySelector('script, img, a[href^="javascript"]')).toBeNull();
    fireEvent.click(screen.getByRole('link', { name: 'site' }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://example.org/' }]));
    expect(await screen.findByRole('heading', { name: 'Comments (1)' })).toBeInTheDocument();
    expect(screen.getByText('Unknown')).toBeInTheDocument();
    expect(screen.getByText('Agent')).toBeInTheDocument();
    expect(screen.getByText('bold').tagName).toBe('STRONG');
    expect(ipc.emitted).toContainEqual({ event: 'app:task-reference-selected', payload: { slug: 'T-1', title: 'Fix login', status: 'in_progress', sourceType: 'wexel' } });
    fireEvent.click(screen.getByRole('button', { name: 'Open in browser' }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url').at(-1)).toEqual({ url: 'https://wexel.example/tasks/1' }));
  });

  it('heads an untitled task with its empty title, the identifier only above it', async () => {
    mount(kPayload);
    await asked(details, 1);
    details[0].resolve(detail({ title: '' }));
    await screen.findByText('进行中');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('');
    expect(screen.getAllByText('T-1')).toHaveLength(1);
  });

  it('never opens an external address that is not a web link', async () => {
    await shown({ externalUrl: 'file:///etc/passwd' }, { list: [], total: 0 });
    expect(await screen.findByText('No comments yet')).toBeInTheDocument();
    // The button opens nothing: a web link of the description, opened after it, is the one address asked.
    fireEvent.click(screen.getByRole('button', { name: 'Open in browser' }));
    fireEvent.click(screen.getByRole('link', { name: 'site' }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toHaveLength(1));
    expect(ipc.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://example.org/' }]);
  });

  it('asks for the places of 250 conversations in slices of 100 and shows only the placed ones', async () => {
    conversationsAnswer = Array.from({ length: 250 }, (_, i) => ({ id: `c${i}`, title: i === 0 ? '  ' : `Talk ${i}`, summary: i === 2 ? ' Sum ' : '' }));
    await shown({}, { list: [], total: 0 });
    const section = (await screen.findByRole('heading', { name: 'Linked conversations' })).parentElement!;
    await waitFor(() => expect(within(section).getAllByRole('button')).toHaveLength(125));
    expect(ipc.callsOf('wexel_tasks_get_conversations')[0]).toMatchObject({ taskId: 'internal-1' });
    expect(ipc.callsOf('wexel_conversation_locations').map((a) => (a.conversationIds as string[]).length)).toEqual([100, 100, 50]);
    expect(within(section).getByText('Untitled conversation')).toBeInTheDocument();
    expect(within(section).getByText('Sum')).toBeInTheDocument();
    fireEvent.click(within(section).getByText('Untitled conversation'));
    await waitFor(() => expect(ipc.emitted).toContainEqual({ event: 'app:task-thread-selected', payload: { roomId: '!r:s', threadId: '$root' } }));
    fireEvent.click(within(section).getByText('Sum'));
    await waitFor(() => expect(ipc.emitted).toContainEqual({ event: 'app:task-thread-selected', payload: { roomId: '!r:s', eventId: '$ec2' } }));
    await waitFor(() => expect(ipc.callsOf('focus_main_window')).toHaveLength(2));
  });

  it('loads more comments, replacing a repeated one in place', async () => {
    await shown({}, { list: [comment('a'), comment('b')], total: 3, page: 1 });
    fireEvent.click(await screen.findByRole('button', { name: 'Load more comments' }));
    await asked(comments, 2);
    expect(comments[1].args).toMatchObject({ page: 2, pageSize: 20 });
    comments[1].resolve({ list: [comment('b', 'b again'), comment('c')], total: 3, page: 2 });
    await waitFor(() =>
      expect([...document.querySelectorAll('.task-comment .task-markdown')].map((n) => n.textContent?.trim())).toEqual(['comment a', 'b again', 'comment c']),
    );
    expect(screen.queryByRole('button', { name: 'Load more comments' })).toBeNull();
  });

  it('keeps the shown task on a payload for the same task, marks Refresh busy and reloads from page 1', async () => {
    await shown({}, { list: [comment('a')], total: 40, page: 1 });
    fireEvent.click(await screen.findByRole('button', { name: 'Load more comments' }));
    await asked(comments, 2);
    comments[1].resolve({ list: [comment('b')], total: 40, page: 2 });
    await screen.findByText('comment b');
    receive({ ...kPayload, roomId: '!other:s' });
    expect(await screen.findByRole('button', { name: 'Refreshing…' })).toBeDisabled();
    expect(screen.getByRole('heading', { name: 'Fix login' })).toBeInTheDocument();
    await asked(details, 2);
    await asked(comments, 3);
    expect(comments.at(-1)!.args).toMatchObject({ page: 1 });
    details[1].resolve(detail({ title: 'Fix login now' }));
    comments.at(-1)!.resolve({ list: [comment('z')], total: 1, page: 1 });
    expect(await screen.findByRole('heading', { name: 'Fix login now' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Refresh' })).toBeEnabled();
  });

  it('clears everything at once for another task, and a late answer of the old one is dropped', async () => {
    await shown({}, { list: [comment('a')], total: 1 });
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await asked(details, 2);
    receive({ ...kPayload, initialTaskRef: 'T-2' });
    expect(screen.queryByText('Fix login')).toBeNull();
    expect(screen.getByText('Loading detail')).toBeInTheDocument();
    await asked(details, 3);
    await answer(details[1], detail({ title: 'stale' }));
    expect(screen.queryByText('stale')).toBeNull();
    details[2].resolve(detail({ taskId: 'T-2', title: 'Second' }));
    expect(await screen.findByRole('heading', { name: 'Second' })).toBeInTheDocument();
  });

  it('shows a missing task as unavailable, and other errors with a retry', async () => {
    mount(kPayload);
    await asked(details, 1);
    details[0].reject({ code: 'Matrix', message: 'gone', arg: 'HTTP status 404' });
    expect(await screen.findByText('Task unavailable')).toBeInTheDocument();
    receive({ ...kPayload, initialTaskRef: 'T-3' });
    await asked(details, 2);
    details[1].reject({ code: 'Matrix', message: 'Platform down' });
    expect(await screen.findByText('Platform down')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await asked(details, 3);
  });
});
