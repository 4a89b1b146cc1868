// A room this client has just created is in the back end's read model only once the next sync
// has brought it; the room page leaves a room it cannot find, so opening it earlier would close
// it again at once. Opening waits until the room is known, hearing of it through the room list's
// change events, for at most a bound (after which it opens anyway). While this device's disk is
// full no sync is kept, and the room would not come however long it waited: it opens at once, and
// the room page stays for it while the sidebar says the disk is why.
import type { QueryClient } from '@tanstack/react-query';
import { listenBackendEvent, matrixApi, MatrixEvents } from '../../api/matrix-api';
import type { SyncState } from '../../data/event-bridge';
import { queryKeys } from '../../data/query-keys';

export const kRoomArrivalMs = 20_000;

/** Whether the last sync state the page heard of says this device's disk is full. */
const diskFullNow = (client: QueryClient | null) =>
  client?.getQueryData<SyncState>(queryKeys.syncState())?.code === 'DiskFull';

export function untilRoomKnown(roomId: string, client: QueryClient | null = null, timeoutMs = kRoomArrivalMs): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    let unlisten: (() => void) | null = null;
    let checking = false;
    let again = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      unlisten?.();
      resolve();
    };
    const timer = setTimeout(finish, timeoutMs);
    const check = () => {
      if (done) return;
      if (diskFullNow(client)) {
        finish();
        return;
      }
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
