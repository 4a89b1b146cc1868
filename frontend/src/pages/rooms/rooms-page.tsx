// The rooms page: the room sidebar beside the routed room, and the page state the room page reads
// through the outlet.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Outlet, useOutletContext, useParams } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import type { RoomListAnswer } from '../../api/room-types';
import { setLastConversation } from '../../data/page-stores';
import { queries } from '../../data/queries';
import { Spinner } from '../../ui/spinner';
import { normalisePinnedRooms, pinnedRoomsKey } from './room-list-model';
import { RoomListSidebar } from './room-list-sidebar';
import styles from './rooms.module.css';
import { useHeldFor } from './use-held-for';

export interface RoomsOutletContext {
  roomsReady: boolean;
  /** Raised when the user selects the room that is already open. */
  revealToken: number;
}

export const useRoomsOutlet = () => useOutletContext<RoomsOutletContext>();

export const pinnedRoomsQuery = {
  queryKey: pinnedRoomsKey,
  queryFn: async () => normalisePinnedRooms(await matrixApi.getPinnedRooms()),
  retry: false,
};

/**
 * Whether the first sync is still to deliver the rooms: the list has stayed empty and not synchronised
 * for 300 ms while the connection is neither failing nor offline.
 */
function useInitialSyncPending(answer: RoomListAnswer | undefined, status: string | undefined): boolean {
  const waiting = answer !== undefined && answer.rooms.length === 0 && !answer.roomListReady
    && status !== 'error' && status !== 'offline';
  return useHeldFor(waiting, 300);
}

export function RoomsPage() {
  const { t } = useTranslation('rooms');
  const { roomId, threadRootEventId } = useParams();
  const rooms = useQuery(queries.rooms());
  const pinned = useQuery(pinnedRoomsQuery);
  const sync = useQuery(queries.syncState());
  const syncing = useInitialSyncPending(rooms.data, sync.data?.status);
  const [revealToken, setRevealToken] = useState(0);
  const list = rooms.data?.rooms;
  const ready = rooms.data?.ready === true;

  useEffect(() => {
    if (roomId) setLastConversation({ roomId, threadRootEventId: threadRootEventId ?? null });
  }, [roomId, threadRootEventId]);
  const context = useMemo<RoomsOutletContext>(() => ({ roomsReady: ready, revealToken }), [ready, revealToken]);

  if ((rooms.isPending || !ready) && !list?.length) {
    return <div className={styles.centred}><Spinner /><p>{t('splashLoading')}</p></div>;
  }
  return (
    <div className={styles.page}>
      <RoomListSidebar rooms={list ?? []} pinned={pinned.data} currentRoomId={roomId ?? null}
        loading={rooms.isPending} syncing={syncing} syncStatus={sync.data?.status} onSelectCurrent={() => setRevealToken((n) => n + 1)} />
      <div className={styles.roomContent}>
        <Outlet context={context} />
      </div>
    </div>
  );
}

/** The rooms page without a room: a placeholder, or a spinner while the list loads. */
export function EmptyRoomView() {
  const { t } = useTranslation('rooms');
  const { roomsReady } = useRoomsOutlet();
  if (!roomsReady) return <div className={styles.centred}><Spinner /><p>{t('loading')}</p></div>;
  return <div className={styles.centred}><p>{t('room.emptyView')}</p></div>;
}
