import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setSendQueueNotice } from '../../data/send-queue-notice';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';

let ipc: IpcDouble;

beforeEach(() => {
  stubViewport();
  ipc = installIpcDouble({
    handlers: {
      matrix_list_rooms: () => ({
        rooms: [{ roomId: '!r1:x', name: 'Room 1', membership: 'join', unreadCount: 0 }],
        ready: true,
        roomListReady: true,
      }),
      matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
      app_log_frontend: () => null,
    },
  });
});
afterEach(() => {
  ipc.uninstall();
  setSendQueueNotice(null);
});

const sidebar = () => screen.getByRole('navigation', { name: 'Chats' });
const sync = (status: string) => act(async () => ipc.fire('matrix:sync-state', { status, error: status === 'syncing' ? null : 'down' }));

describe('sync status in the room sidebar', () => {
  it('says once, plainly, that the homeserver cannot be reached, and goes when it is back', async () => {
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    expect(within(sidebar()).queryByRole('status')).toBeNull();

    await sync('offline');
    expect(await within(sidebar()).findByRole('status')).toHaveTextContent('Disconnected');
    await sync('offline');
    expect(within(sidebar()).getAllByRole('status')).toHaveLength(1);

    await sync('error');
    await waitFor(() => expect(within(sidebar()).getByRole('status')).toHaveTextContent('Sync interrupted'));
    expect(within(sidebar()).getByRole('status')).toHaveAttribute(
      'title', 'Messages may be out of date while we keep retrying.');

    await sync('syncing');
    await waitFor(() => expect(within(sidebar()).queryByRole('status')).toBeNull());
  });

  it.each([
    ['en', 'the store is full', { error: 'database or disk is full', code: 'DiskFull' }, 'Sync interrupted', 'Messages may be out of date while we keep retrying.'],
    ['zh-CN', 'the store is full', { error: 'database or disk is full', code: 'DiskFull' }, '同步已中断', '消息可能无法及时更新，正在自动重试。'],
    ['en', 'the homeserver errs', { error: 'M_UNKNOWN: bad gateway' }, 'Sync interrupted', 'Messages may be out of date while we keep retrying.'],
  ])('in %s, a sync that fails because %s says the one line for every error', async (lang, _, failure, text, hint) => {
    await i18n.changeLanguage(lang);
    try {
      await renderRooms('/rooms');
      await screen.findByRole('link', { name: /Room 1/ });
      await act(async () => ipc.fire('matrix:sync-state', { status: 'error', ...failure }));
      const status = await screen.findByRole('status');
      expect(status).toHaveTextContent(new RegExp(`^${text}$`));
      expect(status).toHaveAttribute('title', hint);
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});

describe('unsent messages that could not be recovered', () => {
  it.each([
    [1, '1 unsent message kept on this device was damaged and could not be recovered.'],
    [3, '3 unsent messages kept on this device were damaged and could not be recovered.'],
    [null, 'Unsent messages kept on this device were damaged and could not be recovered.'],
  ])('lost %s: tells the user until dismissed', async (lost, text) => {
    const user = userEvent.setup();
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    await act(async () => ipc.fire('matrix:send-queue-recovered', { lost }));
    const alert = within(sidebar()).getByRole('alert');
    expect(alert).toHaveTextContent(text);
    await user.click(within(alert).getByRole('button', { name: 'Dismiss' }));
    expect(within(sidebar()).queryByRole('alert')).toBeNull();
  });

  it('says nothing when every message was recovered, and forgets the notice with the session', async () => {
    await renderRooms('/rooms');
    await screen.findByRole('link', { name: /Room 1/ });
    await act(async () => ipc.fire('matrix:send-queue-recovered', { lost: 0 }));
    expect(within(sidebar()).queryByRole('alert')).toBeNull();
    await act(async () => ipc.fire('matrix:send-queue-recovered', { lost: 2 }));
    expect(within(sidebar()).getByRole('alert')).toBeInTheDocument();
    await act(async () => ipc.fire('matrix:session-cleared', { reason: 'logout' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
