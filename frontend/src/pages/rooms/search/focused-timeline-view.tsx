// A pane's focused timeline: the messages around the one jumped to, paged back by scrolling up and
// forward by the button below them, with the way back to the live timeline.
import { ArrowDownToLine } from 'lucide-react';
import { useCallback, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import type { RenderActions } from '../message-item';
import { RoomTimelineView } from '../room-timeline-view';
import { focusedWindow, forwardEnded, type Direction, type FocusedSession } from './use-focused-timeline';
import styles from './search.module.css';

interface Props {
  session: FocusedSession;
  target: { eventId: string; token: number } | null;
  paging: Direction | null;
  isDirect?: boolean;
  onPaginate: (direction: Direction) => Promise<void>;
  onReturn: () => void;
  renderBody?: (message: TimelineMessage) => ReactNode;
  renderActions?: RenderActions;
  onNavigateToEvent?: (eventId: string) => void;
}

export function FocusedTimelineView({ session, target, paging, isDirect, onPaginate, onReturn, ...rest }: Props) {
  const { t } = useTranslation('room');
  const onLoadEarlier = useCallback(() => onPaginate('backward'), [onPaginate]);
  return (
    <>
      <RoomTimelineView roomId={session.roomId} window={focusedWindow(session)} isLoading={false} isError={false}
        onRetryLoad={() => {}} onLoadEarlier={onLoadEarlier} isDirect={isDirect} target={target}
        renderBody={rest.renderBody} renderActions={rest.renderActions} onNavigateToEvent={rest.onNavigateToEvent} />
      <div className={styles.focusBar}>
        {!forwardEnded(session) ? (
          <button type="button" className={styles.more} disabled={paging === 'forward'} onClick={() => void onPaginate('forward')}>
            {t('focusedTimeline.loadNewer')}
          </button>
        ) : null}
        <button type="button" className={styles.more} onClick={onReturn}>
          <ArrowDownToLine size={14} aria-hidden="true" />{t('focusedTimeline.returnToLatest')}
        </button>
      </div>
    </>
  );
}
