import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useEffect } from 'react';
import { Outlet } from 'react-router';
import { installEventBridge } from '../../../data/event-bridge';
import { createPageQueryClient } from '../../../frame/query-client';
import { renderRoutes } from '../../../testing/render-routes';
import { fromPlainText } from '../composer/document';
import { ComposerDraftsProvider, useComposerDrafts } from '../composer/drafts-provider';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { kRoomsRoutes, renderRooms } from '../testing/render-rooms';
import { stubViewport } from '../../../testing/viewport';
import { kBase, kDesignRoomHandlers, kRoom, message, snapshot } from '../testing/timeline-fixtures';
import { dayNumber, type ArchivedThreads, type StarredThreads, type ThreadSummary } from './thread-model';

let ipc: IpcDouble;
let archived: ArchivedThreads;
let starred: StarredThreads;
const kNow = kBase + 3_600_000;
const path = `/rooms/${encodeURIComponent(kRoom)}`;

const summary = (id: string, over: Partial<ThreadSummary> = {}): ThreadSummary => ({
  roomId: kRoom, threadRootEventId: id, topic: null, rootBody: `root of ${id}`, rootSender: '@ana:example.org',
  latestBody: `latest in ${id}`, latestSender: '@bo:example.org', latestSenderDisplayName: 'Bo', latestTs: kNow - 120_000,
  replyCount: 2, unreadCount: 0, currentUserParticipated: true, ...over,
});
const kPlan = summary('$e1', { topic: 'Launch plan', unreadCount: 3 });
const kOld = summary('$e3', { latestTs: kNow - 20 * 86_400_000 });

beforeEach(() => {
  stubViewport();
  vi.spyOn(Date, 'now').mockReturnValue(kNow);
  archived = { rooms: [] };
  starred = { threads: [] };
  const root = message(1, { body: 'Shall we launch?', threadSummary: kPlan });
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_get_room_timeline_snapshot: () => snapshot([root, message(2), message(3, { threadSummary: kOld })]),
      matrix_get_thread_timeline_snapshot: () => snapshot([root, message(4, { body: 'Yes, Monday' })], { hasReachedStart: true }),
      matrix_paginate_thread_timeline: () => null,
      matrix_mark_thread_timeline_read: () => true,
      matrix_get_room_threads: ({ filter }) => ({
        threads: filter === 'participated' ? [kPlan] : [kPlan, kOld],
        pagination: { isLoadingMore: false, hasReachedEnd: false, loadMoreError: null },
      }),
      matrix_load_more_room_threads: () => null,
      matrix_load_thread_summaries: () => [],
      matrix_get_starred_threads: () => starred,
      matrix_set_starred_threads: ({ content }) => void (starred = content as StarredThreads),
      matrix_get_archived_threads: () => archived,
      matrix_set_archived_threads: ({ content }) => void (archived = content as ArchivedThreads),
      matrix_set_thread_topic: () => null,
    },
  });
});
afterEach(() => ipc.uninstall());

// Ceilings for a loaded machine (the whole suite runs in parallel), not timings the tests rely on.
const kStart = { timeout: 5000 };

// In panel mode the room's side panel lists its threads.
const openList = () => screen.findByRole('complementary', { name: 'Threads' }, kStart);

/** Picks a filter from the list's filter menu. */
async function chooseFilter(list: HTMLElement, name: string) {
  await userEvent.click(within(list).getByRole('button', { name: /^(Active|Participated|All|Archived)/ }));
  await userEvent.click(await screen.findByRole('menuitemradio', { name: new RegExp(`^${name}`) }));
}

describe('threads beside the room', { timeout: 20_000 }, () => {
  it('opens a thread from the card under its root, with its own timeline and title', async () => {
    const { router } = await renderRooms(path);
    // The card under the root, not the thread's row in the side panel's list.
    const card = (await screen.findAllByRole('button', { name: /^Launch plan/ }, kStart)).find((b) => !b.closest('aside'));
    if (!card) throw new Error('no thread card in the timeline');
    expect(card).toHaveTextContent('2 replies');
    expect(within(card).getByRole('img', { name: 'Unread thread' })).toBeInTheDocument();
    await userEvent.click(card);
    await waitFor(() => expect(router.state.location.pathname).toBe(`${path}/thread/%24e1`));
    expect(await screen.findByText('Yes, Monday', {}, kStart)).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Launch plan' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_get_thread_timeline_snapshot')[0]).toMatchObject({ roomId: kRoom, threadRootEventId: '$e1' });
    // The root's sender may name the thread.
    await userEvent.click(screen.getByRole('button', { name: 'Edit thread topic' }));
    const title = screen.getByRole('textbox', { name: 'Title' });
    expect(title).toHaveAttribute('maxLength', '120');
    await userEvent.clear(title);
    await userEvent.type(title, '  Launch day  ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(ipc.callsOf('matrix_set_thread_topic')).toEqual([{ roomId: kRoom, threadRootEventId: '$e1', topic: 'Launch day' }]));
    await userEvent.click(screen.getByRole('button', { name: 'Close thread' }));
    await waitFor(() => expect(router.state.location.pathname).toBe(path));
  });

  it('shows the first replier\'s avatar, the latest reply\'s age, and the own draft of a thread that is not open', async () => {
    const Writer = () => {
      const { setComposerDraft } = useComposerDrafts();
      useEffect(() => setComposerDraft(kRoom, '$e3', { value: fromPlainText('my answer so far') }), [setComposerDraft]);
      return null;
    };
    const client = createPageQueryClient();
    const unlisten = await installEventBridge(client, { mainWindow: true });
    renderRoutes([{ element: <ComposerDraftsProvider userId="@me:x"><Writer /><Outlet /></ComposerDraftsProvider>, children: kRoomsRoutes }], path, client);
    const card = (await screen.findAllByRole('button', { name: /^Launch plan/ }, kStart)).find((b) => !b.closest('aside'))!;
    // The latest line: the latest sender's small avatar and the reply, not their name.
    const latest = card.querySelector('[data-line="latest"]')!;
    expect(latest).toHaveTextContent('latest in $e1');
    expect(latest).not.toHaveTextContent('Bo:');
    const time = card.querySelector('time')!;
    expect(time).toHaveTextContent('2 minutes ago');
    expect(time.getAttribute('title')).toBe(new Date(kNow - 120_000).toLocaleString('en'));
    const summary = card.closest('[class*="summary"]')!.parentElement!;
    expect(summary.textContent).toContain('Bo');
    const drafted = (await screen.findAllByRole('button', { name: /root of \$e3/ })).find((b) => !b.closest('aside'))!;
    await waitFor(() => expect(drafted).toHaveTextContent('my answer so far'));
    expect(drafted).not.toHaveTextContent('[Draft]');
    expect(drafted.querySelector('time')).toBeNull();
    unlisten();
  });

  it.each([
    ['sending', { latestSendState: 'sending' }, 'Sending'],
    ['failed', { latestSendState: 'failed', latestSendStateRetryable: true }, 'Failed to send'],
  ] as const)('marks a latest reply that is %s in the summary and the list row', async (_, over, label) => {
    const plan = { ...kPlan, ...over };
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot([message(1, { body: 'Shall we launch?', threadSummary: plan })]));
    ipc.handle('matrix_get_room_threads', () => ({ threads: [plan], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    await renderRooms(path);
    const card = (await screen.findAllByRole('button', { name: /^Launch plan/ }, kStart)).find((b) => !b.closest('aside'))!;
    expect(within(card).getByRole('img', { name: label })).toBeInTheDocument();
    const list = await openList();
    const row = await within(list).findByRole('button', { name: /Launch plan/ });
    expect(within(row).getByRole('img', { name: label })).toBeInTheDocument();
  });

  it.each([
    ['an own reply under a root relayed from DingTalk for the user', { firstReplySender: '@ana:example.org', firstReplyIsOwn: true }, 'straight'],
    ['a reply relayed for the user under a root relayed for them', { firstReplySender: '@relay:example.org', firstReplyDingtalkRelayOwnerId: '@ana:example.org' }, 'straight'],
    ['another user\'s reply under a root relayed for the user', { firstReplySender: '@cy:example.org', firstReplyIsOwn: false }, 'corner'],
  ])('draws the connector for %s by the side the root is drawn on', async (_, firstReply, connector) => {
    // The root's avatar above, the summary's below it: room for a line either way.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const column = this.parentElement;
      const box = (top: number, height: number) => ({ left: 0, top, width: 32, height, right: 32, bottom: top + height, x: 0, y: top, toJSON: () => ({}) });
      if (column?.parentElement?.tagName === 'ARTICLE' && column === column.parentElement.firstElementChild) return box(0, 32);
      if (column?.hasAttribute('data-summary-row') && this === column.firstElementChild) return box(100, 24);
      if (this.querySelector(':scope > [data-summary-row]')) return box(90, 40);
      return box(0, 0);
    });
    ipc.handle('matrix_get_login_state', () => ({ hasSession: true, userId: '@ana:example.org' }));
    const plan = { ...kPlan, ...firstReply };
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot([
      message(1, { body: 'Shall we launch?', isOwn: false, dingtalkRelayOwnerId: '@ana:example.org', threadSummary: plan }),
    ]));
    await renderRooms(path);
    await waitFor(() => expect(document.querySelector('[data-connector]')).toHaveAttribute('data-connector', connector), kStart);
  });

  it('moves the summary time beside the title and drops the latest line while a stage conclusion shows', async () => {
    ipc.handle('settings_get_show_agent_thread_stage_conclusions', () => true);
    const plan = { ...kPlan, stageConclusion: { body: 'Stage done' } };
    ipc.handle('matrix_get_room_timeline_snapshot', () => snapshot([message(1, { body: 'Shall we launch?', threadSummary: plan })]));
    await renderRooms(path);
    expect(await screen.findByText('Stage done', {}, kStart)).toBeInTheDocument();
    const card = (await screen.findAllByRole('button', { name: /^Launch plan/ })).find((b) => !b.closest('aside'))!;
    await waitFor(() => expect(card.querySelector('[data-line="latest"]')).toBeNull());
    expect(card).not.toHaveTextContent('latest in $e1');
    expect(card.querySelector('time')).toHaveTextContent('2 minutes ago');
  });

  it('lists active threads, leaves old ones to the All filter, and pages on', async () => {
    await renderRooms(path);
    const list = await openList();
    const rows = await within(list).findByRole('list', { name: 'Threads' }, kStart);
    expect(within(rows).getAllByRole('listitem')).toHaveLength(1);
    expect(within(rows).getByText('Launch plan')).toBeInTheDocument();
    expect(within(rows).getByText('Bo: latest in $e1')).toBeInTheDocument();
    expect(within(rows).getByText('2m')).toBeInTheDocument();
    await chooseFilter(list, 'All');
    expect(within(rows).getAllByRole('listitem')).toHaveLength(2);
    await userEvent.click(within(list).getByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(ipc.callsOf('matrix_load_more_room_threads')).toEqual([{ roomId: kRoom, filter: 'all' }]));
    await chooseFilter(list, 'Participated');
    await userEvent.click(within(list).getByRole('button', { name: 'Load more' }));
    await waitFor(() => expect(ipc.callsOf('matrix_load_more_room_threads').at(-1)).toEqual({ roomId: kRoom, filter: 'participated' }));
  });

  it('names a thread whose root was removed by the removal, not by its placeholder', async () => {
    const removed = summary('$e5', { rootBody: '[redacted]', rootPreview: { kind: 'redacted' }, latestTs: kNow - 60_000 });
    ipc.handle('matrix_get_room_threads', () => ({ threads: [kPlan, removed], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    await renderRooms(path);
    const list = await openList();
    const rows = await within(list).findByRole('list', { name: 'Threads' }, kStart);
    expect(await within(rows).findByText('Message removed', {}, kStart)).toBeInTheDocument();
    expect(within(rows).queryByText('[redacted]')).not.toBeInTheDocument();
    expect(within(rows).getByText('Launch plan')).toBeInTheDocument();
  });

  it('archives a thread out of the active list and keeps stars and archive apart', async () => {
    await renderRooms(path);
    const list = await openList();
    await within(list).findByText('Launch plan', {}, kStart);
    await userEvent.click(within(list).getByRole('button', { name: 'Archive thread' }));
    await waitFor(() => expect(archived).toEqual({ rooms: [{ roomId: kRoom, threadIds: ['$e1'], archivedDays: [dayNumber(kNow)] }] }));
    expect(await within(list).findByText('No active threads in the last 2 weeks.')).toBeInTheDocument();
    // The archived filter counts the archived thread with new messages.
    expect(within(list).getByRole('img', { name: '1 archived thread has new messages' })).toBeInTheDocument();
    await chooseFilter(list, 'Archived');
    // An archived thread has no hover button; its menu keeps the star off and unarchives it.
    const row = await within(list).findByRole('button', { name: /Launch plan/ });
    expect(within(list).queryByRole('button', { name: 'Archive thread' })).toBeNull();
    fireEvent.contextMenu(row, { clientX: 40, clientY: 50 });
    expect(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Star thread' })).toBeDisabled();
    await userEvent.click(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Unarchive thread' }));
    await waitFor(() => expect(archived).toEqual({ rooms: [] }));
    await chooseFilter(list, 'Active');
    fireEvent.contextMenu(await within(list).findByRole('button', { name: /Launch plan/ }), { clientX: 40, clientY: 50 });
    await userEvent.click(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Star thread' }));
    await waitFor(() => expect(starred.threads).toEqual([{ roomId: kRoom, threadId: '$e1', title: 'Launch plan', starredAt: kNow }]));
    // A starred thread keeps no hover archive button, and its menu cannot archive it.
    await waitFor(() => expect(within(list).queryByRole('button', { name: 'Archive thread' })).toBeNull());
    fireEvent.contextMenu(within(list).getByRole('button', { name: /Launch plan/ }), { clientX: 40, clientY: 50 });
    expect(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Archive thread' })).toBeDisabled();
  });

  it.each([
    ['the archive is full', { code: 'Matrix', arg: 'HTTP status 413 M_TOO_LARGE', message: 'too large' },
      'Failed to archive: the archive limit has been reached. Unarchive some threads first.'],
    ['another failure', { code: 'Matrix', arg: 'HTTP status 500', message: 'boom' }, 'Failed to archive. Please try again.'],
  ])('says so when archiving fails because %s, and puts the thread back', async (_, error, text) => {
    ipc.handle('matrix_set_archived_threads', () => Promise.reject(error));
    await renderRooms(path);
    const list = await openList();
    await userEvent.click(await within(list).findByRole('button', { name: 'Archive thread' }, kStart));
    expect(await within(list).findByRole('alert')).toHaveTextContent(text);
    expect(within(list).getByText('Launch plan')).toBeInTheDocument();
  });

  it('shows a thread\'s draft and agent status in its row, and its menu locates, stars and archives it', async () => {
    const withAgent = summary('$e3', { latestTs: kNow - 60_000, unreadAgentTurnStatus: 'failed' });
    ipc.handle('matrix_get_room_threads', () => ({ threads: [kPlan, withAgent], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    const Writer = () => {
      const { setComposerDraft } = useComposerDrafts();
      useEffect(() => setComposerDraft(kRoom, '$e1', { value: fromPlainText('  half a reply ') }), [setComposerDraft]);
      return null;
    };
    const client = createPageQueryClient();
    const unlisten = await installEventBridge(client, { mainWindow: true });
    renderRoutes([{ element: <ComposerDraftsProvider userId="@me:x"><Writer /><Outlet /></ComposerDraftsProvider>, children: kRoomsRoutes }], path, client);
    const list = await openList();
    const plan = await within(list).findByRole('button', { name: /Launch plan/ });
    expect(plan).toHaveTextContent('Launch planhalf a reply');
    expect(plan).not.toHaveTextContent('latest in $e1');
    const other = within(list).getByRole('button', { name: /root of \$e3/ });
    expect(within(other).getByRole('img', { name: 'Agent reply failed' })).toBeTruthy();
    expect(other).toHaveTextContent('latest in $e3');

    fireEvent.contextMenu(plan, { clientX: 40, clientY: 50 });
    let menu = screen.getByRole('menu');
    expect(within(menu).getAllByRole('menuitem').map((i) => i.textContent)).toEqual(['Go to chat location', 'Star thread', 'Archive thread']);
    await userEvent.click(within(menu).getByRole('menuitem', { name: 'Star thread' }));
    await waitFor(() => expect(starred.threads.map((t) => t.threadId)).toEqual(['$e1']));
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.contextMenu(other, { clientX: 40, clientY: 90 });
    menu = screen.getByRole('menu');
    await userEvent.click(within(menu).getByRole('menuitem', { name: 'Archive thread' }));
    await waitFor(() => expect(archived.rooms.flatMap((r) => r.threadIds)).toEqual(['$e3']));

    fireEvent.contextMenu(await within(list).findByRole('button', { name: /Launch plan/ }), { clientX: 40, clientY: 50 });
    await userEvent.click(within(screen.getByRole('menu')).getByRole('menuitem', { name: 'Go to chat location' }));
    await waitFor(() => expect(document.querySelector('[data-event-id="$e1"]')?.className).toMatch(/highlighted/));
    unlisten();
  });

  it('marks a chip whose agent turn ended unread with the agent mark, not the red dot', async () => {
    const answered = summary('$e1', { topic: 'Launch plan', unreadCount: 3, unreadAgentTurnStatus: 'completed' });
    ipc.handle('settings_get_thread_list_mode', () => 'quickEntry');
    ipc.handle('matrix_get_room_threads', () => ({ threads: [answered], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    await renderRooms(path);
    const chip = await screen.findByRole('button', { name: 'Launch plan' }, kStart);
    expect(within(chip).getByRole('img', { name: 'Agent reply completed' })).toBeInTheDocument();
    expect(within(chip).queryByRole('img', { name: 'Unread thread' })).toBeNull();
  });

  it('names the latest sender in a list row by their own name, never the root sender\'s', async () => {
    const other = { ...kPlan, rootSenderDisplayName: 'Ana', latestSenderDisplayName: null, latestSender: '@cy:example.org' };
    const own = summary('$e5', { topic: 'Own follow-up', rootSenderDisplayName: 'Ana', latestSenderDisplayName: null, latestSender: '@ana:example.org' });
    ipc.handle('matrix_get_room_threads', () => ({ threads: [other, own], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    await renderRooms(path);
    const list = await openList();
    const row = await within(list).findByRole('button', { name: /Launch plan/ }, kStart);
    expect(row).not.toHaveTextContent('Ana:');
    expect(row).toHaveTextContent('latest in $e1');
    expect(within(list).getByRole('button', { name: /Own follow-up/ })).toHaveTextContent('Ana: latest in $e5');
  });

  it('lets three chips with long titles share a strip 330 px wide', async () => {
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(330);
    const long = ['$a', '$b', '$c'].map((id, i) => summary(id, { topic: `A rather long thread title number ${i}`, latestTs: kNow - (i + 1) * 60_000 }));
    ipc.handle('settings_get_thread_list_mode', () => 'quickEntry');
    ipc.handle('matrix_get_room_threads', () => ({ threads: long, pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    await renderRooms(path);
    const chips = await Promise.all(long.map((s) => screen.findByRole('button', { name: s.topic! }, kStart)));
    expect(chips.map((c) => (c.parentElement as HTMLElement).style.width)).toEqual(['105px', '105px', '105px']);
    expect(chips[0]).toHaveTextContent('…');
    expect(screen.getByRole('button', { name: 'Topics' })).toBeInTheDocument();
  });

  it('puts the threads on chips above the main composer in quick-entry mode, with the list behind "Topics"', async () => {
    ipc.handle('settings_get_thread_list_mode', () => 'quickEntry');
    const { router } = await renderRooms(path);
    const chip = await screen.findByRole('button', { name: 'Launch plan' }, kStart);
    expect(within(chip).getByRole('img', { name: 'Unread thread' })).toBeInTheDocument();
    // The old thread is not active, so it has no chip; the list sits behind "Topics" instead of beside the room.
    expect(screen.queryByRole('button', { name: 'root of $e3' })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Thread list' })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Topics' }));
    let list = screen.getByRole('complementary', { name: 'Threads' });
    // The popover holds the filter menu and the list, and has no close button: Escape closes it.
    expect(within(list).queryByRole('button', { name: 'Close thread list' })).toBeNull();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('complementary', { name: 'Threads' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Topics' })).toHaveFocus();
    await userEvent.click(screen.getByRole('button', { name: 'Topics' }));
    list = screen.getByRole('complementary', { name: 'Threads' });
    await chooseFilter(list, 'All');
    await userEvent.click(within(list).getByText('root of $e3'));
    await waitFor(() => expect(router.state.location.pathname).toBe(`${path}/thread/%24e3`));
    expect(screen.queryByRole('complementary', { name: 'Threads' })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Launch plan' }));
    await waitFor(() => expect(router.state.location.pathname).toBe(`${path}/thread/%24e1`));
  });
});
