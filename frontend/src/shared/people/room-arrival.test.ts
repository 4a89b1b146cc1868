import { afterEach, describe, expect, it, vi } from 'vitest';
import { MatrixEvents } from '../../api/matrix-api';
import { followAnswers } from '../../testing/answers';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { composerKeys, kHoldKeysMs } from '../../ui/held-keys';
import { kRoomArrivalMs, untilRoomKnown } from './room-arrival';

let ipc: IpcDouble;
afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

const kRoom = '!new:example.org';
const joined = { roomId: kRoom, name: 'Launch', membership: 'join' };

describe('waiting for a new room', () => {
  it('ends once the room list brings the room, not on news of other rooms', async () => {
    let room: unknown = null;
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => room } });
    const landed = followAnswers();
    let arrived = false;
    void untilRoomKnown(kRoom).then(() => (arrived = true));
    await vi.waitFor(() => expect(ipc.listenerCount(MatrixEvents.RoomsUpdated)).toBe(1));
    await landed();
    expect(arrived).toBe(false);
    room = joined;
    ipc.fire(MatrixEvents.RoomsUpdated, { roomIds: ['!other:example.org'] });
    await landed();
    expect(arrived).toBe(false);
    ipc.fire(MatrixEvents.RoomsUpdated, { roomIds: [kRoom] });
    await vi.waitFor(() => expect(arrived).toBe(true));
    // Only the news of the room read it again, and it stops listening.
    expect(ipc.callsOf('matrix_get_room')).toHaveLength(2);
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
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => ({ ...joined, membership: 'leave' }) } });
    const landed = followAnswers();
    let arrived = false;
    void untilRoomKnown(kRoom, 1000).then(() => (arrived = true));
    await vi.advanceTimersByTimeAsync(999);
    ipc.fire(MatrixEvents.RoomsUpdated, {});
    // The read the news brought has answered that the room was left.
    await landed();
    expect(arrived).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(arrived).toBe(true);
    expect(ipc.callsOf('matrix_get_room').length).toBe(2);
  });

  it("keeps the keys held for the room's composer while it waits, and lets them lapse after", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'performance'] });
    ipc = installIpcDouble({ handlers: { matrix_get_room: () => null } });
    try {
      composerKeys.hold(document);
      let arrived = false;
      void untilRoomKnown(kRoom).then(() => (arrived = true));
      await vi.advanceTimersByTimeAsync(kRoomArrivalMs - 1);
      expect(arrived).toBe(false);
      expect(composerKeys.holding).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      expect(arrived).toBe(true);
      await vi.advanceTimersByTimeAsync(kHoldKeysMs + 1);
      expect(composerKeys.holding).toBe(false);
    } finally {
      composerKeys.stop();
    }
  });
});
