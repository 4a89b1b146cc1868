// The message menu of the room page as the window mounts it: a message's "Forward", selection
// mode from "Select messages" with the selection bar in place of the composer, "View source" in
// developer mode, and how a received bundle of forwarded messages shows.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { TFunction } from 'i18next';
import type { RouteObject } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEventBridge } from '../../data/event-bridge';
import { createPageQueryClient } from '../../frame/query-client';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRoutes } from '../../testing/render-routes';
import { ChatRoomPage } from './chat-room-page';
import { itemPreview, readForwardBundle } from './forward-bundle';
import { RoomsPage } from './rooms-page';
import { InMainLayout } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import './composer/editable-dom';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';

globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const kOther = '!other:example.org';
const kInvited = '!invited:example.org';
const routes: RouteObject[] = [
  { path: '/rooms', element: <InMainLayout><RoomsPage /></InMainLayout>, children: [{ path: ':roomId', element: <ChatRoomPage /> }] },
];

let ipc: IpcDouble;
type Request = { sourceRoomId: string; targets: { roomId: string }[]; eventIds: string[]; mode: string };
let answer: (request: Request) => unknown;
let timeline: () => unknown;
let devMode = false;

beforeEach(() => {
  stubViewport();
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((fn) => {
    fn(0);
    return 0;
  });
  // As the back end answers: a target that received everything has no "error" key.
  answer = (request) => request.targets.map((target) => ({ target, eventIds: request.eventIds }));
  devMode = false;
  timeline = () => snapshot([message(1, { body: 'first note' }), message(2, { body: 'second note' }), message(3, { body: 'third note' })]);
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_list_rooms: () => ({
        rooms: [
          { roomId: kRoom, name: 'Design', membership: 'join' },
          { roomId: kOther, name: 'Launch', membership: 'join' },
          { roomId: kInvited, name: 'Invited', membership: 'invite' },
        ],
        ready: true,
        roomListReady: true,
      }),
      matrix_get_room_timeline_snapshot: () => timeline(),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_forward_messages: ({ request }) => answer(request as Request),
      settings_get_dev_mode: () => devMode,
      open_event_source_window: () => null,
      matrix_download_message_thumbnail: () => '/media/thumb',
      media_read_file_bytes: () => [137, 80, 78, 71],
      matrix_download_message_media: ({ request }) => `/media/${(request as { filename?: string }).filename ?? 'x'}`,
      open_media_preview_window: () => null,
      matrix_create_focused_timeline: ({ targetEventId }) => ({
        focusId: 4, roomId: kRoom, threadRootEventId: null,
        items: [message(40, { eventId: targetEventId as string, body: 'far.png', msgtype: 'm.image',
          content: { kind: 'image', media: { source: 'mxc://example.org/far', mimetype: 'image/png' }, width: 20, height: 10 } })],
        pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null, isForwardPaginating: false, hasReachedEnd: false, forwardPaginationError: null },
        latestLiveEventId: null, bridgeState: 'seeking', bridgeError: null,
      }),
      matrix_get_focused_timeline_snapshot: () => null,
      matrix_paginate_focused_timeline: () => null,
      matrix_close_focused_timeline: () => null,
    },
  });
});
afterEach(() => ipc.uninstall());

const kStart = { timeout: 5000 };

async function open(shown = 'second note') {
  const client = createPageQueryClient();
  await installEventBridge(client, { mainWindow: true });
  renderRoutes(routes, `/rooms/${encodeURIComponent(kRoom)}`, client);
  await screen.findByText(shown, undefined, kStart);
}

async function menuOf(body: string, entry: string) {
  const row = screen.getByText(body).closest('article') as HTMLElement;
  fireEvent.contextMenu(row);
  await userEvent.click(await screen.findByRole('menuitem', { name: entry }));
}

describe('forwarding from the room page', { timeout: 20_000 }, () => {
  it('forwards one message from its menu to the rooms chosen, offering joined rooms only', async () => {
    await open();
    await menuOf('second note', 'Forward');
    const dialog = await screen.findByRole('dialog', { name: 'Forward to' });
    expect(within(dialog).getAllByRole('checkbox').map((box) => box.closest('label')?.textContent)).toEqual(['Design', 'Launch']);
    await userEvent.click(within(dialog).getByRole('checkbox', { name: 'Launch' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Forward to 1' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Forward to' })).not.toBeInTheDocument());
    expect(ipc.callsOf('matrix_forward_messages')).toEqual([
      { request: { sourceRoomId: kRoom, targets: [{ roomId: kOther }], eventIds: ['$e2'], mode: 'individually' } },
    ]);
  });

  it('selects messages in place of the composer and forwards them in timeline order as a bundle', async () => {
    await open();
    await menuOf('third note', 'Select messages');
    const bar = await screen.findByRole('toolbar');
    expect(screen.queryByRole('textbox')).not.toBeInTheDocument();
    // A right click on a row opens no menu while selecting.
    fireEvent.contextMenu(screen.getByText('first note').closest('article') as HTMLElement);
    expect(screen.queryByRole('menu')).not.toBeInTheDocument();
    // A click on a row toggles it.
    await userEvent.click(screen.getByText('first note'));
    expect(within(bar).getByText('2 messages selected')).toBeInTheDocument();
    await userEvent.click(within(bar).getByRole('button', { name: 'Forward as bundle' }));
    const dialog = await screen.findByRole('dialog', { name: 'Forward to' });
    await userEvent.click(within(dialog).getByRole('checkbox', { name: 'Launch' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Forward to 1' }));
    await waitFor(() => expect(screen.queryByRole('toolbar')).not.toBeInTheDocument());
    expect(ipc.callsOf('matrix_forward_messages')).toEqual([
      { request: { sourceRoomId: kRoom, targets: [{ roomId: kOther }], eventIds: ['$e1', '$e3'], mode: 'bundle' } },
    ]);
    // Out of selection mode the rows have their menus again.
    fireEvent.contextMenu(screen.getByText('first note').closest('article') as HTMLElement);
    expect(await screen.findByRole('menuitem', { name: 'Forward' })).toBeInTheDocument();
  });

  it('keeps the selection and the failed target when a forward fails, and Escape leaves selection mode', async () => {
    answer = (request) => request.targets.map((target) => ({ target, eventIds: [], error: 'forbidden' }));
    await open();
    await menuOf('second note', 'Select messages');
    const bar = await screen.findByRole('toolbar');
    await userEvent.click(within(bar).getByRole('button', { name: 'Forward individually' }));
    const dialog = await screen.findByRole('dialog', { name: 'Forward to' });
    await userEvent.click(within(dialog).getByRole('checkbox', { name: 'Launch' }));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Forward to 1' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Could not forward to 1 destination.');
    expect(within(dialog).getByRole('checkbox', { name: 'Launch' })).toBeChecked();
    // Escape closes the dialog first; the selection stays until a second Escape.
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Forward to' })).not.toBeInTheDocument());
    expect(within(screen.getByRole('toolbar')).getByText('1 messages selected')).toBeInTheDocument();
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('toolbar')).not.toBeInTheDocument());
  });
});

describe('view source', { timeout: 20_000 }, () => {
  it.each([
    [false, []],
    [true, [{ request: { roomId: kRoom, eventId: '$e2', mergedEventIds: [] } }]],
  ])('developer mode %s', async (on, calls) => {
    devMode = on;
    await open();
    const row = screen.getByText('second note').closest('article') as HTMLElement;
    fireEvent.contextMenu(row);
    await screen.findByRole('menuitem', { name: 'Forward' });
    const entry = screen.queryByRole('menuitem', { name: 'View source' });
    if (on) await userEvent.click(entry as HTMLElement);
    else expect(entry).not.toBeInTheDocument();
    await waitFor(() => expect(ipc.callsOf('open_event_source_window')).toEqual(calls));
  });
});

describe('view source of a row with folded events', { timeout: 20_000 }, () => {
  it('names the stream message a reply was folded into', async () => {
    devMode = true;
    timeline = () => snapshot([
      message(1, { body: '', processSse: { processId: 'p' } }),
      message(3, { body: 'the answer', processRef: { eventId: '$e1', processId: 'p' } }),
    ]);
    await open('the answer');
    fireEvent.contextMenu(screen.getByText('the answer').closest('article') as HTMLElement);
    await userEvent.click(await screen.findByRole('menuitem', { name: 'View source' }));
    await waitFor(() => expect(ipc.callsOf('open_event_source_window')).toEqual([{ request: { roomId: kRoom, eventId: '$e3', mergedEventIds: ['$e1'] } }]));
  });
});

describe('reply, edit and fork while the composer is busy', { timeout: 20_000 }, () => {
  const entryOf = async (body: string, name: string) => {
    // The composer shows the text of the message it edits too: the row is the timeline's.
    const row = screen.getAllByText(body).map((text) => text.closest('article')).find((found) => found !== null);
    fireEvent.contextMenu(row as HTMLElement);
    return screen.findByRole('menuitem', { name });
  };
  const closeMenu = async () => {
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('menu')).not.toBeInTheDocument());
  };

  it('shows them disabled while the composer edits and while it saves', async () => {
    let save: (v: unknown) => void = () => {};
    timeline = () => snapshot([
      message(1, { body: 'first note', agentSession: { provider: 'coding-agent', conversationId: 'c1' } }),
      message(2, { body: 'second note' }),
    ]);
    ipc.handle('matrix_edit_text_message', () => new Promise((resolve) => (save = resolve)));
    await open();
    expect(await entryOf('first note', 'Reply')).not.toHaveAttribute('aria-disabled');
    expect(screen.getByRole('menuitem', { name: 'Fork' })).not.toHaveAttribute('aria-disabled');
    await closeMenu();
    await userEvent.click(await entryOf('second note', 'Edit again'));
    await screen.findByText('Editing again');
    expect(await entryOf('first note', 'Reply')).toHaveAttribute('aria-disabled', 'true');
    expect(screen.getByRole('menuitem', { name: 'Fork' })).toHaveAttribute('aria-disabled', 'true');
    await closeMenu();
    // While the edit is saved, editing again waits too.
    const box = screen.getByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(box).toHaveTextContent('second note'));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_edit_text_message')).toHaveLength(1));
    expect(await entryOf('second note', 'Edit again')).toHaveAttribute('aria-disabled', 'true');
    await closeMenu();
    save(null);
    await waitFor(() => expect(screen.queryByText('Editing again')).not.toBeInTheDocument());
    expect(await entryOf('second note', 'Edit again')).not.toHaveAttribute('aria-disabled');
    expect(screen.getByRole('menuitem', { name: 'Reply' })).not.toHaveAttribute('aria-disabled');
  });

  it('saves an edit with the message\'s own file and task references', async () => {
    const fileReference = { path: 'src/main.ts', kind: 'file', workspaceId: 'w1', workspaceName: 'Web', executionEnvironmentId: null, conversationId: null };
    const taskReference = { slug: 'T-7', title: 'Ship it', status: 'open', sourceType: null };
    timeline = () => snapshot([message(1, { body: 'first note' }), message(2, { body: 'second note', fileReference, taskReference })]);
    ipc.handle('matrix_edit_text_message', () => '$edit');
    await open();
    await userEvent.click(await entryOf('second note', 'Edit again'));
    await screen.findByText('Editing again');
    const box = screen.getByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(box).toHaveTextContent('second note'));
    // The composer shows no reference chips while it edits; the saved edit still carries them.
    expect(screen.queryByRole('button', { name: 'Toggle file reference' })).not.toBeInTheDocument();
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_edit_text_message')).toHaveLength(1));
    const [call] = ipc.callsOf('matrix_edit_text_message') as { eventId: string; content: Record<string, unknown> }[];
    expect(call.eventId).toBe('$e2');
    expect(call.content).toMatchObject({
      body: 'second note',
      fileReference: { path: 'src/main.ts', kind: 'file', workspaceId: 'w1', workspaceName: 'Web' },
      taskReference: { slug: 'T-7', title: 'Ship it', status: 'open' },
    });
    expect(call.content.fileReference).not.toHaveProperty('executionEnvironmentId');
    await waitFor(() => expect(screen.queryByText('Editing again')).not.toBeInTheDocument());
  });

  it('saves an edit of a message without references with none', async () => {
    ipc.handle('matrix_edit_text_message', () => '$edit');
    await open();
    await userEvent.click(await entryOf('second note', 'Edit again'));
    const box = await screen.findByRole('textbox', { name: 'Message' });
    await waitFor(() => expect(box).toHaveTextContent('second note'));
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(ipc.callsOf('matrix_edit_text_message')).toHaveLength(1));
    const [call] = ipc.callsOf('matrix_edit_text_message') as { content: Record<string, unknown> }[];
    expect(call.content).not.toHaveProperty('fileReference');
    expect(call.content).not.toHaveProperty('taskReference');
  });
});

describe('a reply target', { timeout: 20_000 }, () => {
  it('goes once the text of the reply is cleared, and a fresh reply keeps it while empty', async () => {
    await open();
    await menuOf('first note', 'Reply');
    const box = screen.getByRole('textbox', { name: 'Message' });
    await screen.findByRole('button', { name: 'Cancel reply' });
    box.focus();
    for (const ch of 'hi') fireEvent.keyPress(box, { key: ch, charCode: ch.charCodeAt(0), which: ch.charCodeAt(0) });
    await waitFor(() => expect(box).toHaveTextContent('hi'));
    expect(screen.getByRole('button', { name: 'Cancel reply' })).toBeInTheDocument();
    // The caret outside the text, as after a click elsewhere: the composer deletes each key itself.
    for (let i = 0; i < 'hi'.length; i++) {
      act(() => window.getSelection()!.removeAllRanges());
      fireEvent.keyDown(box, { key: 'Backspace' });
    }
    await waitFor(() => expect(box.textContent?.replace(/\ufeff/g, '')).toBe(''));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Cancel reply' })).not.toBeInTheDocument());
    await menuOf('second note', 'Reply');
    expect(await screen.findByRole('button', { name: 'Cancel reply' })).toBeInTheDocument();
  });
});

const item = (sender: string, content: Record<string, unknown>, at = 0) => ({
  sender, senderDisplayName: sender === '@bo:example.org' ? 'Bo' : null, senderAvatarUrl: null, originServerTs: 1_700_000_000_000 + at, content,
});

describe('a received bundle of forwarded messages', { timeout: 20_000 }, () => {
  it('shows a card with the first lines and opens every message as a read-only row', async () => {
    const bundle = {
      version: 1, title: 'Planning',
      items: [
        item('@bo:example.org', { msgtype: 'm.text', body: 'the plan is ready' }),
        item('@cy:example.org', { msgtype: 'm.image', body: 'sketch.png', url: 'mxc://example.org/a', info: { w: 10, h: 10 } }, 1000),
        item('@bo:example.org', { msgtype: 'm.text', body: 'third one stays in the dialog' }, 600_000),
      ],
    };
    timeline = () => snapshot([message(1, { body: '[Forwarded messages] Planning', forwardBundle: bundle })]);
    await open("Planning's chat history");
    expect(screen.getByText('Bo: the plan is ready')).toBeInTheDocument();
    expect(screen.getByText('cy: [Image]')).toBeInTheDocument();
    expect(screen.queryByText('third one stays in the dialog')).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: /Planning's chat history/ }));
    const dialog = await screen.findByRole('dialog', { name: "Planning's chat history" });
    expect(within(dialog).getByText('the plan is ready')).toBeInTheDocument();
    expect(within(dialog).getByText('third one stays in the dialog')).toBeInTheDocument();
    // Read-only: the rows have no menu.
    expect(within(dialog).queryByRole('button', { name: 'Message actions' })).not.toBeInTheDocument();
    // A forwarded picture opens as the timeline's own pictures do.
    await userEvent.click(within(dialog).getByRole('button', { name: 'Preview image' }));
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')).toEqual([{ payload: expect.objectContaining({
      viewerType: 'image', title: 'sketch.png', filePath: '/media/sketch.png', width: 10, height: 10,
    }) as unknown }]));
    expect(ipc.callsOf('matrix_download_message_media').at(-1)).toMatchObject({ request: { roomId: kRoom, mxcUri: 'mxc://example.org/a' } });
  });

  it('shows a line for each of two forwarded pictures', async () => {
    const picture = (body: string) => ({ msgtype: 'm.image', body, url: `mxc://example.org/${body}`, info: { w: 10, h: 10 } });
    const bundle = { version: 1, title: 'Photos', items: [item('@bo:example.org', picture('a.png')), item('@cy:example.org', picture('b.png'), 1000)] };
    timeline = () => snapshot([message(1, { body: '[Forwarded messages] Photos', forwardBundle: bundle })]);
    await open("Photos's chat history");
    const card = screen.getByRole('button', { name: /Photos's chat history/ });
    expect(within(card).getByText('Bo: [Image]')).toBeInTheDocument();
    expect(within(card).getByText('cy: [Image]')).toBeInTheDocument();
    expect(within(card).queryByText('2 messages')).toBeNull();
  });

  it('counts the messages when none has a line to show', async () => {
    const bundle = { version: 1, title: 'Ops', items: [item('@bo:example.org', { msgtype: 'm.text', body: '  ' }), item('@bo:example.org', { msgtype: 'm.notice' })] };
    timeline = () => snapshot([message(1, { body: '[Forwarded messages] Ops', forwardBundle: bundle })]);
    await open("Ops's chat history");
    expect(screen.getByText('2 messages')).toBeInTheDocument();
  });

  it.each([
    ['not an object', 'x', null],
    ['items not a list', { title: 'T', items: {} }, null],
    ['bad items left out', { title: 'T', items: [{ sender: 1, content: {} }, { sender: '@a:x', content: 'no' }, { sender: '@a:x', originServerTs: 5, content: { body: 'ok' } }] },
      { title: 'T', items: [{ sender: '@a:x', senderDisplayName: null, senderAvatarUrl: null, originServerTs: 5, content: { body: 'ok' } }] }],
  ])('reads a bundle leniently: %s', (_name, value, expected) => {
    expect(readForwardBundle(value)).toEqual(expected);
  });

  it.each([
    [{ msgtype: 'm.file', filename: 'plan.pdf' }, 'latest.fileWithName:plan.pdf'],
    [{ msgtype: 'm.file' }, 'latest.file'],
    [{ msgtype: 'm.video' }, 'latest.video'],
    [{ msgtype: 'm.text', body: ' hi ' }, 'hi'],
    [{ msgtype: 'm.text', body: '', 'tamsi.forward_bundle': { title: 'x', items: [] } }, 'latest.chatHistory'],
    [{ msgtype: 'm.text', body: ' ' }, null],
  ])('previews %j as %s', (content, expected) => {
    const t = (key: string, options?: Record<string, unknown>) => (typeof options?.filename === "string" ? `${key}:${options.filename}` : key);
    expect(itemPreview(content, t as unknown as TFunction<'rooms'>)).toBe(expected);
  });
});

describe('pictures of a focused timeline', { timeout: 20_000 }, () => {
  it('open in the preview window', async () => {
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:far');
    timeline = () => snapshot([message(1, { body: 'see the sketch', replySummary: { eventId: '$far', sender: '@bo:example.org', body: 'far.png' } })]);
    await open('see the sketch');
    await userEvent.click(screen.getByRole('button', { name: 'Go to referenced message' }));
    await waitFor(() => expect(ipc.callsOf('matrix_create_focused_timeline')).toHaveLength(1));
    const picture = await screen.findByRole('button', { name: 'Preview image' }, kStart);
    await userEvent.click(picture);
    await waitFor(() => expect(ipc.callsOf('open_media_preview_window')).toEqual([{ payload: expect.objectContaining({
      viewerType: 'image', title: 'far.png', filePath: '/media/far.png', width: 20, height: 10,
    }) as unknown }]));
  });
});
