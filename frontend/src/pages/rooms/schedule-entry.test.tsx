import { screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { renderRooms } from './testing/render-rooms';
import { stubViewport } from '../../testing/viewport';
import { kDesignRoomHandlers, kRoom, message, snapshot } from './testing/timeline-fixtures';

let ipc: IpcDouble;
const path = `/rooms/${encodeURIComponent(kRoom)}`;
const kStart = { timeout: 5000 };

function install(capabilities: CommandHandler, room: Record<string, unknown> = {}) {
  ipc = installIpcDouble({
    handlers: {
      ...kDesignRoomHandlers,
      matrix_get_room: () => ({ roomId: kRoom, name: 'Design', membership: 'join', ...room }),
      matrix_get_room_timeline_snapshot: () => snapshot([message(1, { body: 'hello' })]),
      matrix_get_room_threads: () => ({ threads: [], pagination: { isLoadingMore: false, hasReachedEnd: true, loadMoreError: null } }),
      matrix_get_room_members: () => [],
      room_schedule_capabilities: capabilities,
      open_schedule_window: () => null,
    },
  });
}

beforeEach(() => stubViewport());
afterEach(() => ipc.uninstall());

describe('room header: schedules', { timeout: 20_000 }, () => {
  it('opens the schedule window of the room with its title when the room has schedules', async () => {
    install(() => ({ enabled: true, canRead: true, canDismissProposal: false }));
    await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Open schedules' }, kStart));
    expect(ipc.callsOf('open_schedule_window')).toEqual([{ request: { roomId: kRoom, roomName: 'Design' } }]);
    const [asked] = ipc.callsOf('room_schedule_capabilities') as { request: Record<string, unknown> }[];
    expect(asked.request).toMatchObject({ roomId: kRoom, resourceId: 'capabilities' });
    expect(asked.request.requestId).toEqual(expect.any(String));
  });

  it('offers nothing when schedules are off in the room', async () => {
    install(() => ({ enabled: false, canRead: false }));
    await renderRooms(path);
    await waitFor(() => expect(ipc.callsOf('room_schedule_capabilities')).toHaveLength(1), kStart);
    await screen.findByRole('button', { name: 'Search messages' });
    expect(screen.queryByRole('button', { name: 'Open schedules' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('shows a failed check as a red retry that asks once more, without retrying by itself', async () => {
    const capabilities = vi.fn<CommandHandler>()
      .mockRejectedValueOnce({ status: 503, message: 'unavailable' })
      .mockResolvedValue({ enabled: true, canRead: true });
    install(capabilities);
    await renderRooms(path);
    const retry = await screen.findByRole('button', { name: 'Retry' }, kStart);
    expect(retry.title).toBe('Schedule capability could not be checked.');
    expect(capabilities).toHaveBeenCalledTimes(1);
    await userEvent.click(retry);
    await screen.findByRole('button', { name: 'Open schedules' });
    expect(capabilities).toHaveBeenCalledTimes(2);
  });

  it('asks nothing for a room the user is only invited to', async () => {
    install(() => ({ enabled: true, canRead: true }), { membership: 'invite' });
    await renderRooms(path);
    await screen.findByRole('heading', { name: 'Design' }, kStart);
    expect(screen.queryByRole('button', { name: 'Open schedules' })).toBeNull();
    expect(ipc.callsOf('room_schedule_capabilities')).toEqual([]);
  });
});
