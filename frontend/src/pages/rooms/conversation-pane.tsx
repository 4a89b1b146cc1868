// One conversation pane: its header, the timeline of the room or of a thread, and the place where
// the composer goes.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, type ReactNode } from 'react';
import { matrixApi } from '../../api/matrix-api';
import type { TimelineMessage } from '../../api/room-types';
import { queries } from '../../data/queries';
import { queryKeys } from '../../data/query-keys';
import { refreshAfterTimelineChange } from '../../data/timeline-refresh';
import { markRead } from '../../data/unread-clearing';
import { AgentPaneProvider } from './agent-content/agent-pane';
import { kOutboxPrefix, useLocalOutbox } from './composer';
import { useImagePreview } from './image-preview';
import type { RenderActions } from './message-item';
import { PaneOutboxContext, snapshotMessageIds } from './pane-outbox';
import { RoomTimelineView, type TimelineNavigationTarget } from './room-timeline-view';
import { PaneNavigateContext } from './pane-focus';
import { useReactionToggle } from './reaction-toggle';
import { useMemberNames } from './member-names';
import { useTimelineWindow } from './use-timeline-window';
import styles from './rooms.module.css';
import { errorLogText } from '../../api/command-errors';

export interface ConversationPaneProps {
  roomId: string;
  threadRootEventId?: string | null;
  header?: ReactNode;
  isDirect?: boolean;
  serviceRoom?: boolean;
  forceScrollToken?: number;
  renderBody?: (message: TimelineMessage) => ReactNode;
  renderActions?: RenderActions;
  /** The composer of the pane; read-only panes have none. */
  composer?: ReactNode;
  onNavigateToEvent?: (eventId: string) => void;
  /** A message to bring into view in the pane's timeline. */
  target?: TimelineNavigationTarget | null;
  /** The error of the last jump to a message, above the timeline. */
  navigationError?: string | null;
  /**
   * A focused timeline shown in place of the live one; the live one stays mounted underneath, so
   * its rows are there at once on the way back (it marks nothing read while it is hidden).
   */
  focused?: ReactNode;
  /** A strip between the timeline and the composer. */
  strip?: ReactNode;
}

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

export function ConversationPane(props: ConversationPaneProps) {
  const { roomId, threadRootEventId = null } = props;
  const client = useQueryClient();
  const { query, onLoadEarlier, onReadingDepth, loadingEarlier } = useTimelineWindow({ roomId, threadRootEventId });
  const syncStatus = useQuery(queries.syncState()).data?.status;
  // Kept while the pane's timeline stays, so the rows' callbacks built on it do too (a new
  // callback would draw every row again on each update of the pane).
  const timelineKey = useMemo(
    () => (threadRootEventId ? queryKeys.threadTimeline(roomId, threadRootEventId) : queryKeys.timeline(roomId)),
    [roomId, threadRootEventId],
  );
  const refresh = useCallback(() => client.invalidateQueries({ queryKey: timelineKey }), [client, timelineKey]);

  // A service-notification room shows its messages only, not its state changes.
  const serviceRoom = props.serviceRoom === true;
  const data = query.data;
  // The outbox shows what the user sent at once, as pending rows after the snapshot's items;
  // an item is delivered once the snapshot holds what its send returned.
  const liveIds = useMemo(() => (data ? snapshotMessageIds(data.items) : null), [data]);
  const session = useQuery(queries.session()).data;
  const ownId = session?.userId ?? null;
  const { outbox, pending } = useLocalOutbox(liveIds, { userId: ownId, roomId, threadRootEventId });
  // What the composer handed over and is not sent yet keeps it busy (a failed item waits for the user).
  const composerBusy = pending.some((m) => m.sendState !== 'failed');

  const nameOf = useMemberNames(roomId);

  const onMarkRead = useCallback(
    () => markRead(client, threadRootEventId ? { kind: 'thread', roomId, threadRootEventId } : { kind: 'room', roomId }),
    [client, roomId, threadRootEventId],
  );
  const onRetrySend = useCallback((m: TimelineMessage) => {
    if (m.itemId.startsWith(kOutboxPrefix)) {
      outbox.retry(m.itemId);
      return;
    }
    matrixApi.retryTimelineMessage(roomId, m.itemId).then(() => refreshAfterTimelineChange(client, 'retry', roomId, threadRootEventId ?? null), logFailure('Failed to retry send'));
  }, [client, roomId, threadRootEventId, outbox]);
  const toggleReaction = useReactionToggle();
  const onToggleReaction = useCallback((m: TimelineMessage, key: string) => {
    if (m.eventId) toggleReaction(roomId, threadRootEventId, m.eventId, key);
  }, [toggleReaction, roomId, threadRootEventId]);

  const onOpenImage = useImagePreview(roomId);

  return (
    <PaneOutboxContext.Provider value={outbox}>
    <section className={styles.pane} aria-label={typeof props.header === 'string' ? props.header : undefined}>
      {props.header}
      {props.navigationError ? <p className={styles.navigationError} role="alert">{props.navigationError}</p> : null}
      <div className={styles.timelineStack}>
      <div className={styles.timelineLayer} style={props.focused ? { visibility: 'hidden' } : undefined} inert={props.focused ? true : undefined}>
      <AgentPaneProvider threadRootEventId={threadRootEventId} readOnly={serviceRoom} collapseLiveDetails={!threadRootEventId}
        composerBusy={composerBusy}>
      <RoomTimelineView roomId={roomId} window={data} pending={pending} isLoading={query.isPending} isLoadingEarlier={loadingEarlier}
        isError={query.isError} onRetryLoad={refresh} onLoadEarlier={onLoadEarlier} onReadingDepth={onReadingDepth}
        onMarkRead={props.focused ? undefined : onMarkRead} syncStatus={syncStatus}
        isDirect={props.isDirect} serviceRoom={props.serviceRoom} forceScrollToken={props.forceScrollToken}
        renderBody={props.renderBody} renderActions={props.renderActions}
        onRetrySend={onRetrySend} onToggleReaction={onToggleReaction} onNavigateToEvent={props.onNavigateToEvent}
        onOpenImage={onOpenImage} target={props.focused ? null : props.target} nameOf={nameOf} />
      </AgentPaneProvider>
      </div>
      {props.focused ? <div className={styles.timelineLayer}>{props.focused}</div> : null}
      </div>
      {props.strip}
      {props.composer ? (
        <PaneNavigateContext.Provider value={props.onNavigateToEvent ?? null}>
          <div className={styles.composerSlot}>{props.composer}</div>
        </PaneNavigateContext.Provider>
      ) : null}
    </section>
    </PaneOutboxContext.Provider>
  );
}
