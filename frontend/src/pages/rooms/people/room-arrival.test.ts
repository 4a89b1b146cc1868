import { afterEach, describe, expect, it, vi } from 'vitest';
import { MatrixEvents } from '../../../api/matrix-api';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { untilRoomKnown } from './room-arrival';

let ipc: IpcDouble;
afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

const kRoom = '!new:example.org';
const joined = { roomId: kRoom, name: 'Launch', membership: 'join' };

// Lets the double's answers and the helper's follow-ups run.
const settle = async () => {
  for (let i = 0; i < 5; ++i) await Promise.resolve();
};

describe('waiting for a new room', () => {
  it('ends once the room list brings the room, not on news of other rooms', async () => {
    let room: unknown = null;
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => room } });
    let arrived = false;
    void untilRoomKnown(kRoom).then(() => (arrived = true));
    await settle();
    expect(arrived).toBe(false);
    room = joined;
    ipc.fire(MatrixEvents.RoomsUpdated, { roomIds: ['!other:example.org'] });
    await settle();
    expect(arrived).toBe(false);
    ipc.fire(MatrixEvents.RoomsUpdated, { roomIds: [kRoom] });
    await vi.waitFor(() => expect(arrived).toBe(true));
    // It stops listening.
    expect(ipc.listenerCount(MatrixEvents.RoomsUpdated)).toBe(0);
  });

  it('a room already known, or one the back end cannot read, does not wait', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => joined } });
    await untilRoomKnown(kRoom);
    ipc.uninstall();
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => Promise.reject({ code: 'Matrix', arg: 'down' }) } });
    await untilRoomKnown(kRoom);
    expect(ipc.callsOf('matrix_get_room')).toEqual([{ roomId: kRoom }]);
  });

  it('a room that stays unknown, or shows as left, opens after the bound', async () => {
    vi.useFakeTimers();
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => ({ ...joined, membership: 'leave' }) } });
    let arrived = false;
    void untilRoomKnown(kRoom, 1000).then(() => (arrived = true));
    await vi.advanceTimersByTimeAsync(999);
    ipc.fire(MatrixEvents.RoomsUpdated, {});
    await vi.advanceTimersByTimeAsync(0);
    expect(arrived).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(arrived).toBe(true);
    expect(ipc.callsOf('matrix_get_room').length).toBe(2);
  });
});
