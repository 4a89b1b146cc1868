// One conversation pane: its header, the timeline of the room or of a thread, and the place where
// the composer goes.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo, type ReactNode } from 'react';
import { matrixApi } from '../../api/matrix-api';
import type { MessageMedia, TimelineMessage } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { AgentPaneProvider } from './agent-content/agent-pane';
import { downloadAttachment } from './media-bytes';
import { RoomTimelineView } from './room-timeline-view';
import { useTimelineWindow } from './use-timeline-window';
import styles from './rooms.module.css';

export interface ConversationPaneProps {
  roomId: string;
  threadRootEventId?: string | null;
  header?: ReactNode;
  isDirect?: boolean;
  serviceRoom?: boolean;
  forceScrollToken?: number;
  renderBody?: (message: TimelineMessage) => ReactNode;
  renderActions?: (message: TimelineMessage) => ReactNode;
  /** The composer of the pane; read-only panes have none. */
  composer?: ReactNode;
  onNavigateToEvent?: (eventId: string) => void;
  /** A message to bring into view in the pane's timeline. */
  target?: { eventId: string; token: number } | null;
  /** The error of the last jump to a message, above the timeline. */
  navigationError?: string | null;
  /**
   * A focused timeline shown in place of the live one; the live one stays mounted underneath, so
   * its scroll position is there again on the way back.
   */
  focused?: ReactNode;
  /** A strip between the timeline and the composer. */
  strip?: ReactNode;
}

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${String(error)}`).catch(() => {});

export function ConversationPane(props: ConversationPaneProps) {
  const { roomId, threadRootEventId = null } = props;
  const client = useQueryClient();
  const { query, onLoadEarlier, onReadingDepth } = useTimelineWindow({ roomId, threadRootEventId });
  const timelineKey = threadRootEventId ? queryKeys.threadTimeline(roomId, threadRootEventId) : queryKeys.timeline(roomId);
  const refresh = useCallback(() => void client.invalidateQueries({ queryKey: timelineKey }), [client, timelineKey]);

  // A service-notification room shows its messages only, not its state changes.
  const serviceRoom = props.serviceRoom === true;
  const data = query.data;
  const shown = useMemo(
    () => (serviceRoom && data ? { ...data, items: data.items.filter((item) => item.kind === 'message') } : data),
    [serviceRoom, data],
  );

  const onMarkRead = useCallback(async () => {
    await (threadRootEventId ? matrixApi.markThreadTimelineRead(roomId, threadRootEventId) : matrixApi.markRoomTimelineRead(roomId));
    void client.invalidateQueries({ queryKey: queryKeys.rooms() });
  }, [client, roomId, threadRootEventId]);
  const onRetrySend = useCallback((m: TimelineMessage) => {
    matrixApi.retryTimelineMessage(roomId, m.itemId).then(refresh, logFailure('Failed to retry send'));
  }, [roomId, refresh]);
  const onToggleReaction = useCallback((m: TimelineMessage, key: string) => {
    if (!m.eventId) return;
    matrixApi.toggleTimelineReaction(roomId, threadRootEventId, m.eventId, key).then(refresh, logFailure('Failed to toggle reaction'));
  }, [roomId, threadRootEventId, refresh]);

  const onOpenImage = useCallback((m: TimelineMessage) => {
    const content = m.content;
    if (content?.kind !== 'image' || !content.media || typeof content.media !== 'object') return;
    const media = content.media as MessageMedia;
    downloadAttachment({ roomId, createdAtMs: m.originServerTs, media })
      .then((filePath) => matrixApi.openMediaPreviewWindow({
        viewerType: 'image', title: m.body ?? '', filePath, mimeType: media.mimetype ?? null,
        width: (content.width as number | null | undefined) ?? media.width ?? null,
        height: (content.height as number | null | undefined) ?? media.height ?? null,
      }))
      .catch(logFailure('Failed to open image preview'));
  }, [roomId]);

  return (
    <section className={styles.pane} aria-label={typeof props.header === 'string' ? props.header : undefined}>
      {props.header}
      {props.navigationError ? <p className={styles.navigationError} role="alert">{props.navigationError}</p> : null}
      <div className={styles.timelineStack}>
      <div className={styles.timelineLayer} style={props.focused ? { visibility: 'hidden' } : undefined} inert={props.focused ? true : undefined}>
      <AgentPaneProvider threadRootEventId={threadRootEventId} readOnly={serviceRoom}>
      <RoomTimelineView roomId={roomId} window={shown} isLoading={query.isPending} isError={query.isError}
        onRetryLoad={refresh} onLoadEarlier={onLoadEarlier} onReadingDepth={onReadingDepth} onMarkRead={onMarkRead}
        isDirect={props.isDirect} serviceRoom={props.serviceRoom} forceScrollToken={props.forceScrollToken}
        renderBody={props.renderBody} renderActions={props.renderActions}
        onRetrySend={onRetrySend} onToggleReaction={onToggleReaction} onNavigateToEvent={props.onNavigateToEvent}
        onOpenImage={onOpenImage} target={props.focused ? null : props.target} />
      </AgentPaneProvider>
      </div>
      {props.focused ? <div className={styles.timelineLayer}>{props.focused}</div> : null}
      </div>
      {props.strip}
      {props.composer ? <div className={styles.composerSlot}>{props.composer}</div> : null}
    </section>
  );
}
