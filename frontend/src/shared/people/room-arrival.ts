// A room this client has just created is in the back end's read model only once the next sync
// has brought it; the room page leaves a room it cannot find, so opening it earlier would close
// it again at once. Opening waits until the room is known, hearing of it through the room list's
// change events, for at most a bound (after which it opens anyway). Keys held for the room's
// composer stay held while it waits: what is typed meanwhile is for that composer.
import { listenBackendEvent, matrixApi, MatrixEvents } from '../../api/matrix-api';
import { composerKeys } from '../../ui/held-keys';

export const kRoomArrivalMs = 20_000;
// How often a standing hold of keys is renewed while the room is awaited.
const kProlongHoldMs = 1000;

export function untilRoomKnown(roomId: string, timeoutMs = kRoomArrivalMs): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    let unlisten: (() => void) | null = null;
    let checking = false;
    let again = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      clearInterval(holding);
      unlisten?.();
      resolve();
    };
    const timer = setTimeout(finish, timeoutMs);
    const holding = setInterval(() => composerKeys.prolong(), kProlongHoldMs);
    const check = () => {
      if (done) return;
      if (checking) {
        again = true;
        return;
      }
      checking = true;
      matrixApi
        .getRoom(roomId)
        .then((room) => {
          if (room && (room.membership === 'join' || room.membership === 'invite')) finish();
        }, finish)
        .finally(() => {
          checking = false;
          if (again) {
            again = false;
            check();
          }
        });
    };
    void listenBackendEvent<{ roomIds?: unknown }>(MatrixEvents.RoomsUpdated, (p) => {
      const ids = Array.isArray(p?.roomIds) ? p.roomIds : null;
      if (!ids || ids.includes(roomId)) check();
    }).then((off) => {
      if (done) off();
      else unlisten = off;
    });
    check();
  });
}
