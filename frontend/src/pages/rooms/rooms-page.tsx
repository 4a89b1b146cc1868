// The rooms page: the room sidebar beside the routed room, and the page state the room page reads
// through the outlet.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Outlet, useOutletContext, useParams } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import { setLastConversation } from '../../data/page-stores';
import { queries } from '../../data/queries';
import { Spinner } from '../../ui/spinner';
import { normalisePinnedRooms } from './room-list-model';
import { RoomListSidebar } from './room-list-sidebar';
import styles from './rooms.module.css';

export interface RoomsOutletContext {
  roomsReady: boolean;
  /** Raised when the user selects the room that is already open. */
  revealToken: number;
}

export const useRoomsOutlet = () => useOutletContext<RoomsOutletContext>();

const pinnedRoomsQuery = {
  queryKey: ['pinned-rooms'] as const,
  queryFn: async () => normalisePinnedRooms(await matrixApi.getPinnedRooms()),
  retry: false,
};

export function RoomsPage() {
  const { t } = useTranslation('rooms');
  const { roomId, threadRootEventId } = useParams();
  const rooms = useQuery(queries.rooms());
  const pinned = useQuery(pinnedRoomsQuery);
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
        loading={rooms.isPending || !rooms.data?.roomListReady} onSelectCurrent={() => setRevealToken((n) => n + 1)} />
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
