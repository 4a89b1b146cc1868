// The room page as the window mounts it, seen from its composer and message bodies: opening a
// room puts the caret in the composer, "@" offers the room's members, markdown is sent as the
// body alone, and received mentions show as pills.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { ChatRoomPage } from './chat-room-page';
import './composer/editable-dom';
import { holdsFocusOnPurpose, kUnknownRoomAskMs, kUnknownRoomAsks } from './room-page';
import { RoomsPage } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const kOther = '!launch:example.org';
const routes: RouteObject[] = [
  { path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>, children: [{ path: ':roomId', element: <ChatRoomPage /> }] },
];
const member = (userId: string, displayName: string) => ({ roomId: kRoom, userId, displayName, avatarUrl: null, membership: 'join', powerLevel: 0 });

let ipc: IpcDouble;
let members: ReturnType<typeof member>[];

beforeEach(() => {
  // Drafts and recent inputs are kept in the page's storage.
  localStorage.clear();
  stubViewport();
  members = [member('@ana:example.org', 'Ana'), member('@bob:example.org', 'Bob'), member('@carol:example.org', 'Carol')];
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_list_rooms: () => ({
        rooms: [
          { roomId: kRoom, name: 'Design', membership: 'join' },
          { roomId: kOther, name: 'Launch', membership: 'join' },
        ],
        ready: true,
        roomListReady: true,
      }),
      matrix_get_room: ({ roomId }) => ({ roomId, name: roomId === kRoom ? 'Design' : 'Launch', membership: 'join', isDirect: false }),
      matrix_get_room_timeline_snapshot: ({ roomId }) =>
        snapshot(roomId === kRoom ? [
          message(1, {
            sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false,
            body: '[@Ana](@ana) can you look?',
            formattedBody: '<a href="https://matrix.to/#/@ana:example.org">Ana</a> can you look?',
            mentions: { userIds: ['@ana:example.org'] },
          }),
          message(3, {
            sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false, body: 'notes at https://example.org/notes。thanks',
            threadSummary: {
              roomId: kRoom, threadRootEventId: '$e3', topic: 'Notes', rootBody: 'notes', rootSender: '@bob:example.org', replyCount: 1,
              firstReplySender: '@carol:example.org', firstReplySenderDisplayName: 'Carol', latestSender: '@carol:example.org',
              latestSenderDisplayName: 'Carol', latestBody: 'read them', unreadCount: 0,
            },
          }),
          message(7, {
            sender: '@bob:example.org', senderDisplayName: 'Bob', isOwn: false,
            body: '[@Everyone](@room) standup', markdown: true, mentions: { room: true },
          }),
        ] : [message(5, { body: 'launch plan' })]),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => members,
      matrix_get_room_capabilities: () => ({
        canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: false, canKickMembers: false,
      }),
      matrix_send_text_message: () => 'event:$sent',
    },
  });
});
afterEach(() => ipc.uninstall());

async function open(roomId = kRoom, shown = 'can you look?') {
  const client = createPageQueryClient();
  await installEventBridge(client, { mainWindow: true });
  renderRoutes(routes, `/rooms/${encodeURIComponent(roomId)}`, client);
  await screen.findByText(shown, { exact: false }, { timeout: 5000 });
  return screen.getByRole('textbox', { name: 'Message' });
}

/** Keys as the editor reads them in this page: one key press a character. */
function type(box: HTMLElement, text: string) {
  for (const ch of text) fireEvent.keyPress(box, { key: ch, charCode: ch.charCodeAt(0), which: ch.charCodeAt(0) });
}

describe('opening a room', () => {
  it('puts the caret in the composer, on the way in and when another room is clicked', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    await userEvent.click(screen.getByRole('link', { name: /Launch/ }));
    await screen.findByText('launch plan');
    const next = screen.getByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(document.activeElement).toBe(next));
    type(next, 'hi');
    fireEvent.keyDown(next, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toEqual([
      { roomId: kOther, content: { msgtype: 'm.text', body: 'hi', markdown: true } },
    ]));
  });

  it('hands the keys typed while an invitation is accepted to the room\'s composer', async () => {
    let membership = 'invite';
    let release: () => void = () => {};
    ipc.handle('matrix_get_room', ({ roomId }) => ({ roomId, name: 'Launch', membership: roomId === kOther ? membership : 'join', isDirect: false }));
    ipc.handle('matrix_accept_room_invitation', () => new Promise<null>((done) => (release = () => {
      membership = 'join';
      done(null);
    })));
    const client = createPageQueryClient();
    await installEventBridge(client, { mainWindow: true });
    renderRoutes(routes, `/rooms/${encodeURIComponent(kOther)}`, client);
    await userEvent.click(await screen.findByRole('button', { name: 'Accept' }, { timeout: 5000 }));
    await userEvent.keyboard('hello');
    release();
    const box = await screen.findByRole('textbox', { name: 'Message' }, { timeout: 5000 });
    await waitFor(() => expect(box).toHaveTextContent('hello'), { timeout: 5000 });
    expect(document.activeElement).toBe(box);
  });

  // The homeserver joined the user, but this device could not store the join (its disk is full):
  // the room stays an invitation here until space is freed, which may take a long while.
  it('says that an accepted invitation waits for this device, and hands what was typed meanwhile to the composer', async () => {
    let membership = 'invite';
    ipc.handle('matrix_get_room', ({ roomId }) => ({ roomId, name: 'Launch', membership: roomId === kOther ? membership : 'join', isDirect: false }));
    ipc.handle('matrix_accept_room_invitation', () => null);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
      const client = createPageQueryClient();
      await installEventBridge(client, { mainWindow: true });
      renderRoutes(routes, `/rooms/${encodeURIComponent(kOther)}`, client);
      await user.click(await screen.findByRole('button', { name: 'Accept' }, { timeout: 5000 }));
      await user.keyboard('hello');
      expect(await screen.findByText(
        'You have joined this room. It opens here once this device has stored it; what you type meanwhile goes into its message box.',
      )).toHaveAttribute('role', 'status');
      await act(() => vi.advanceTimersByTimeAsync(8000));
      await user.keyboard(' from');
      await act(() => vi.advanceTimersByTimeAsync(8000));
      await user.keyboard(' here');
      expect(screen.getByRole('button', { name: 'Accept' })).toBeInTheDocument();
      // Space is freed: the next sync brings the joined room.
      membership = 'join';
      await act(async () => ipc.fire('matrix:rooms-updated', { roomIds: [kOther] }));
      const box = await screen.findByRole('textbox', { name: 'Message' }, { timeout: 5000 });
      await waitFor(() => expect(box).toHaveTextContent('hello from here'), { timeout: 5000 });
      expect(document.activeElement).toBe(box);
    } finally {
      vi.useRealTimers();
    }
  });

  // A group made on a full disk: the homeserver has it, this device does not hear of it.
  it('keeps the page of a room this device does not hold yet while the user writes in it, and says so', async () => {
    ipc.handle('matrix_get_room', ({ roomId }) => (roomId === kOther ? null : { roomId, name: 'Design', membership: 'join', isDirect: false }));
    ipc.handle('matrix_list_rooms', () => ({ rooms: [{ roomId: kRoom, name: 'Design', membership: 'join' }], ready: true, roomListReady: true }));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const client = createPageQueryClient();
      await installEventBridge(client, { mainWindow: true });
      const router = renderRoutes(routes, `/rooms/${encodeURIComponent(kOther)}`, client);
      const box = await screen.findByRole('textbox', { name: 'Message' }, { timeout: 5000 });
      await waitFor(() => expect(document.activeElement).toBe(box));
      const words: string[] = [];
      for (let i = 1; i <= 16; i++) {
        words.push(`w${i}`);
        type(box, `w${i} `);
        await act(() => vi.advanceTimersByTimeAsync(kUnknownRoomAskMs * 2));
      }
      expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kOther)}`);
      expect(screen.getByRole('textbox', { name: 'Message' })).toHaveTextContent(words.join(' '));
      expect(screen.getByText('This room has not reached this device yet. The page stays open while you write in it.')).toHaveAttribute('role', 'status');
      // Once the user leaves the composer, a room that never comes closes.
      act(() => box.blur());
      for (let i = 0; i <= kUnknownRoomAsks + 1; i++) await act(() => vi.advanceTimersByTimeAsync(kUnknownRoomAskMs));
      await waitFor(() => expect(router.state.location.pathname).toBe('/rooms'));
    } finally {
      vi.useRealTimers();
    }
  });

  it('puts the caret in the composer of a room opened from the room search', async () => {
    await open();
    const search = screen.getByRole('combobox', { name: 'Search' });
    await userEvent.click(search);
    await userEvent.keyboard('Laun{Enter}');
    await screen.findByText('launch plan');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Message' })));
  });

  it('leaves the focus in a dialog\'s field when the room changes under it', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    const dialog = document.createElement('div');
    dialog.setAttribute('role', 'dialog');
    const field = document.createElement('input');
    dialog.append(field);
    document.body.append(dialog);
    act(() => field.focus());
    // The room changes without the focus moving (as a dialog that opens a room does).
    fireEvent.click(screen.getByRole('link', { name: /Launch/ }));
    await screen.findByText('launch plan');
    await act(async () => {});
    expect(document.activeElement).toBe(field);
    dialog.remove();
  });

  it('leaves the focus in the timeline when the composer comes after the user put it there', async () => {
    // The signed-in user (whose drafts the composer shows) is known only after the timeline.
    let answerSession: () => void = () => {};
    ipc.handle('matrix_get_login_state', () => new Promise((resolve) => {
      answerSession = () => resolve({ state: 'loggedIn', userId: '@ana:example.org' });
    }));
    const client = createPageQueryClient();
    await installEventBridge(client, { mainWindow: true });
    renderRoutes(routes, `/rooms/${encodeURIComponent(kRoom)}`, client);
    await screen.findByText('can you look?', { exact: false }, { timeout: 5000 });
    const log = screen.getByRole('log');
    act(() => log.focus());
    act(() => answerSession());
    const box = await screen.findByRole('textbox', { name: 'Message' });
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    // The same timeline, still focused: the page was not drawn anew when the composer came.
    expect(screen.getByRole('log')).toBe(log);
    expect(document.activeElement).toBe(log);
    // Choosing the room again asks for the caret as before.
    await userEvent.click(screen.getByRole('link', { name: /Launch/ }));
    await screen.findByText('launch plan');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Message' })));
    expect(box.isConnected).toBe(false);
  });

  it.each([
    ['a text field of the page', 'input', 'text', 'div', true],
    ['a field of a dialog', 'textarea', '', 'dialog', true],
    ['a button of a dialog', 'button', '', 'dialog', true],
    ['the room list search', 'input', 'search', 'nav', false],
    ['a room row', 'a', '', 'nav', false],
    ['a checkbox', 'input', 'checkbox', 'div', false],
    ['a button', 'button', '', 'div', false],
    ['an editable area of the page', 'p', '', 'editable', true],
    ['a composer', 'p', '', 'composer', false],
  ])('%s holding the focus keeps it: %s', (_name, tag, inputType, holder, kept) => {
    const el = document.createElement(tag);
    if (inputType) el.setAttribute('type', inputType);
    const parent = document.createElement(['dialog', 'editable', 'composer'].includes(holder) ? 'div' : holder);
    if (holder === 'dialog') parent.setAttribute('role', 'dialog');
    if (holder === 'editable' || holder === 'composer') parent.setAttribute('contenteditable', 'true');
    if (holder === 'composer') parent.className = 'composer';
    parent.append(el);
    document.body.append(parent);
    expect(holdsFocusOnPurpose(el)).toBe(kept);
    parent.remove();
  });
});

describe('a send on its way', () => {
  it('shows a spinner in the send button until the send is answered', async () => {
    let answer: (id: string) => void = () => {};
    ipc.handle('matrix_send_text_message', () => new Promise<string>((done) => (answer = done)));
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    type(box, 'hi');
    fireEvent.keyDown(box, { key: 'Enter' });
    const send = screen.getByRole('button', { name: 'Send message' });
    await waitFor(() => expect(send).toHaveAttribute('aria-busy', 'true'));
    expect(screen.getByTestId('composer-send-spinner')).toBeInTheDocument();
    await act(async () => answer('event:$sent'));
    await waitFor(() => expect(screen.queryByTestId('composer-send-spinner')).toBeNull());
  });
});

describe('mentions in the room page', () => {
  it('"@bo" offers Bob from the room\'s members, and sending carries the mention', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    type(box, '@bo');
    const menu = await screen.findByRole('listbox', { name: 'Mentions' });
    expect(within(menu).getAllByRole('option').map((o) => o.textContent)).toEqual(['@Bob']);
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(box.querySelector('[data-user-id="@bob:example.org"]')).not.toBeNull());
    type(box, 'ok');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0].content).toEqual({
      msgtype: 'm.text',
      body: '[@Bob](@bob) ok',
      markdown: true,
      mentions: { userIds: ['@bob:example.org'] },
    });
  });

  it('with the room first among the mentions, preselects the first user', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    type(box, '@');
    const menu = await screen.findByRole('listbox', { name: 'Mentions' });
    expect(within(menu).getAllByRole('option').map((o) => [o.textContent, o.getAttribute('aria-selected')])).toEqual([
      ['@Everyone', 'false'], ['@Bob', 'true'], ['@Carol', 'false'],
    ]);
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(box.querySelector('[data-user-id="@bob:example.org"]')).not.toBeNull());
  });

  it('offers the members last chosen in this room first, newest first, and keeps them per room', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    const offered = async () => {
      const menu = await screen.findByRole('listbox', { name: 'Mentions' });
      return within(menu).getAllByRole('option').map((o) => o.textContent).filter((l) => l !== '@Everyone');
    };
    type(box, '@');
    expect(await offered()).toEqual(['@Bob', '@Carol']);
    fireEvent.keyDown(box, { key: 'Escape' });
    type(box, ' @ca');
    await offered();
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(box.querySelector('[data-user-id="@carol:example.org"]')).not.toBeNull());
    type(box, '@');
    expect(await offered()).toEqual(['@Carol', '@Bob']);
    const stored = JSON.parse(localStorage.getItem(`recentUserMentions:${encodeURIComponent('@ana:example.org')}`) ?? '{}') as Record<string, { userId: string }[]>;
    expect(Object.keys(stored)).toEqual([kRoom]);
    expect(stored[kRoom].map((e) => e.userId)).toEqual(['@carol:example.org']);
  });

  it('a click on a sender\'s name, or on a thread\'s first replier under its root, mentions them in the composer', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    const [senderName] = await screen.findAllByRole('button', { name: 'Bob' });
    await userEvent.click(senderName);
    await waitFor(() => expect(box.querySelector('[data-user-id="@bob:example.org"]')).not.toBeNull());
    type(box, 'and');
    await userEvent.click(await screen.findByRole('button', { name: 'Carol' }));
    await waitFor(() => expect(box.querySelector('[data-user-id="@carol:example.org"]')).not.toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(box));
    type(box, 'see');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0].content).toMatchObject({
      body: '[@Bob](@bob) and [@Carol](@carol) see',
      mentions: { userIds: ['@bob:example.org', '@carol:example.org'] },
    });
  });

  it('opens no menu in a room of two', async () => {
    members = members.slice(0, 2);
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    type(box, '@bo');
    await act(async () => {});
    expect(screen.queryByRole('listbox', { name: 'Mentions' })).toBeNull();
  });

  it('shows received mentions of a member and of the room as pills and a plain address as text', async () => {
    await open();
    const pill = await screen.findByRole('button', { name: '@Ana' });
    expect(pill).toHaveAttribute('data-user-id', '@ana:example.org');
    expect(pill).toHaveClass('mention-pill', 'self');
    expect(screen.queryByRole('link', { name: 'https://example.org/notes' })).toBeNull();
    expect(screen.getByText('notes at https://example.org/notes。thanks')).toBeInTheDocument();
    expect(screen.getByText('@所有人')).toHaveAttribute('data-room-mention');
  });

  it('opens the card of the user a pill mentions on a click', async () => {
    await open();
    fireEvent.click(await screen.findByRole('button', { name: '@Ana' }));
    const card = await screen.findByRole('dialog', { name: 'Ana' });
    expect(within(card).getByText('@ana:example.org')).toBeInTheDocument();
    fireEvent.keyDown(card, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});

describe('markdown typed in the room page', () => {
  it('is sent as a markdown body, without formatted HTML', async () => {
    const box = await open();
    await waitFor(() => expect(document.activeElement).toBe(box));
    type(box, '**bold** <i>x</i>');
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0].content).toEqual({
      msgtype: 'm.text', body: '**bold** <i>x</i>', markdown: true,
    });
  });
});

vi.setConfig({ testTimeout: 15000 });

// Last: the room is left with its thread open, which the room keeps for its next opening.
describe('a thread chosen in the room\'s thread list', () => {
  it('gets the keys typed at once, also those typed into the main composer the focus stayed in', async () => {
    const thread = {
      roomId: kRoom, threadRootEventId: '$e3', topic: 'Notes', rootBody: 'notes', rootSender: '@bob:example.org', replyCount: 1,
      latestSender: '@carol:example.org', latestSenderDisplayName: 'Carol', latestBody: 'read them', latestTs: Date.now(),
      unreadCount: 0, currentUserParticipated: true,
    };
    ipc.handle('matrix_get_room_threads', () => ({ threads: [thread], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }));
    ipc.handle('matrix_get_thread_timeline_snapshot', () => snapshot([message(3, { body: 'notes' }), message(8, { body: 'read them' })], { hasReachedStart: true }));
    ipc.handle('matrix_paginate_thread_timeline', () => null);
    ipc.handle('matrix_mark_thread_timeline_read', () => true);
    const client = createPageQueryClient();
    await installEventBridge(client, { mainWindow: true });
    const router = renderRoutes([{ path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>, children: [
      { path: ':roomId', element: <ChatRoomPage /> },
      { path: ':roomId/thread/:threadRootEventId', element: <ChatRoomPage /> },
    ] }], `/rooms/${encodeURIComponent(kRoom)}`, client);
    const main = await screen.findByRole('textbox', { name: 'Message' }, { timeout: 5000 });
    await waitFor(() => expect(document.activeElement).toBe(main));
    const list = await screen.findByRole('complementary', { name: 'Threads' }, { timeout: 5000 });
    // A click on the row that leaves the focus where it was, as the web view may, and a key typed
    // before the page has drawn the thread (the navigation's drawing waits for nothing).
    let kept = true;
    act(() => {
      fireEvent.click(within(list).getByRole('button', { name: /Notes/ }));
      kept = main.dispatchEvent(new KeyboardEvent('keydown', { key: 'R', bubbles: true, cancelable: true }));
    });
    expect(kept).toBe(false);
    await waitFor(() => expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent(kRoom)}/thread/%24e3`));
    await waitFor(() => {
      const field = document.activeElement;
      expect(field?.closest('.composer')).not.toBeNull();
      expect(field).not.toBe(main);
      expect(field?.textContent?.replace(/\ufeff/g, '')).toBe('R');
    }, { timeout: 5000 });
  });
});
