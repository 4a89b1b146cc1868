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
const sync = (status: string, code: string | null = null) =>
  act(async () => ipc.fire('matrix:sync-state', { status, error: status === 'syncing' ? null : 'down', code }));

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
    ['en', 'Not enough disk space', 'Free some space on this computer: new messages are not kept until there is room.'],
    ['zh-CN', '磁盘空间不足', '请释放这台电脑的磁盘空间：空间不足时新消息无法保存。'],
  ])('says in %s that the disk is full while every sync fails on it, and no more once one is stored', async (lang, text, hint) => {
    await i18n.changeLanguage(lang);
    try {
      await renderRooms('/rooms');
      await screen.findByText('Room 1');
      await sync('error', 'DiskFull');
      const status = await screen.findByRole('status');
      expect(status).toHaveTextContent(text);
      expect(status).toHaveAttribute('title', hint);

      await sync('error');
      await waitFor(() => expect(screen.getByRole('status')).not.toHaveTextContent(text));
      await sync('error', 'DiskFull');
      await waitFor(() => expect(screen.getByRole('status')).toHaveTextContent(text));
      await sync('syncing');
      await waitFor(() => expect(screen.queryByRole('status')).toBeNull());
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
