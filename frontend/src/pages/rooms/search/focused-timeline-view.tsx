// A pane's focused timeline: the messages around the one jumped to, paged back by scrolling up and
// forward by scrolling down, with the way back to the live timeline (by the timeline's jump to the
// latest messages, or by scrolling on past its end once it has reached the live timeline).
import { useCallback, useMemo, type ReactNode } from 'react';
import type { TimelineMessage } from '../../../api/room-types';
import type { RenderActions } from '../message-item';
import { RoomTimelineView, type TimelineNavigationTarget } from '../room-timeline-view';
import { useReactionToggle } from '../reaction-toggle';
import { useImagePreview } from '../image-preview';
import { focusedWindow, forwardEnded, type Direction, type FocusedSession } from './use-focused-timeline';

interface Props {
  session: FocusedSession;
  /** The thread of the pane it is shown in; null for the main pane. */
  threadRootEventId: string | null;
  target: TimelineNavigationTarget | null;
  paging: Direction | null;
  isDirect?: boolean;
  onPaginate: (direction: Direction) => Promise<void>;
  onReturn: () => void;
  renderBody?: (message: TimelineMessage) => ReactNode;
  renderActions?: RenderActions;
  onNavigateToEvent?: (eventId: string) => void;
}

export function FocusedTimelineView({ session, threadRootEventId, target, paging, isDirect, onPaginate, onReturn, ...rest }: Props) {
  const toggleReaction = useReactionToggle();
  const roomId = session.roomId;
  const onToggleReaction = useCallback((m: TimelineMessage, key: string) => {
    if (m.eventId) toggleReaction(roomId, threadRootEventId, m.eventId, key);
  }, [toggleReaction, roomId, threadRootEventId]);
  const onOpenImage = useImagePreview(roomId);
  const onLoadEarlier = useCallback(() => onPaginate('backward'), [onPaginate]);
  const onLoadLater = useCallback(() => onPaginate('forward'), [onPaginate]);
  // One object per answer, so the view tells a page already asked for from a new one.
  const win = useMemo(() => focusedWindow(session), [session]);
  const p = session.pagination;
  const forward = useMemo(() => ({
    isForwardPaginating: p.isForwardPaginating || paging === 'forward',
    hasReachedEnd: forwardEnded(session),
    forwardPaginationError: p.forwardPaginationError,
  }), [session, p.isForwardPaginating, p.forwardPaginationError, paging]);
  return (
    <RoomTimelineView roomId={session.roomId} window={win} isLoading={false} isLoadingEarlier={paging === 'backward'} isError={false}
      onRetryLoad={() => {}} onLoadEarlier={onLoadEarlier} isDirect={isDirect} target={target}
      isFocused hasLiveBridge={session.bridgeState === 'bridged'} focusedPagination={forward}
      onLoadLater={onLoadLater} onReturnToLatest={onReturn} onToggleReaction={onToggleReaction} onOpenImage={onOpenImage}
      renderBody={rest.renderBody} renderActions={rest.renderActions} onNavigateToEvent={rest.onNavigateToEvent} />
  );
}
