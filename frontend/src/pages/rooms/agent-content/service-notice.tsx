// Notices the services post: a service notification (shown as such only in the service-notification
// room; elsewhere the same event is an ordinary message) with its fields and, for minutes, the
// summary of the minutes or the reason they failed; and the prompt under an agent's reply that
// asks to invite the workspace's assistant.
import { useQuery } from '@tanstack/react-query';
import { useCallback, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useInRouterContext, useLocation, useNavigate } from 'react-router';
import { matrixApi } from '../../../api/matrix-api';
import type { TimelineMessage } from '../../../api/room-types';
import { openUrlWithSystem } from '../../../api/shell-calls';
import { queries } from '../../../data/queries';
import { queryKeys } from '../../../data/query-keys';
import { Button } from '../../../ui/button';
import { useAgentPane } from './agent-pane';
import { isRecord, listOf, nonBlank, safeWebUrl, textOf } from '../../../shared/agent-values';
import { useSendOnce } from './send-once';
import styles from './agent-content.module.css';

const count = (v: unknown) => (typeof v === 'number' && Number.isSafeInteger(v) && v >= 0 ? v : 0);

interface Field {
  label: string;
  value: string;
}

export interface MinutesAction {
  meetingId: string;
  state: 'completed' | 'failed' | 'no_transcript';
  preview: { topics: number; chapters: number; decisions: number; actions: number } | null;
  reason: string;
}

export interface ServiceNotification {
  title: string;
  fields: Field[];
  url: string | null;
  minutes: MinutesAction | null;
}

export function readServiceNotification(v: unknown): ServiceNotification | null {
  if (!isRecord(v) || v.kind !== 'serviceNotification') return null;
  const fields = listOf(v.fields, (f) => (isRecord(f) && typeof f.label === 'string' && typeof f.value === 'string' ? { label: f.label, value: f.value } : null));
  const a = isRecord(v.meetingAction) ? v.meetingAction : null;
  const state: MinutesAction['state'] | null = a?.state === 'completed' || a?.state === 'failed' || a?.state === 'no_transcript' ? a.state : null;
  const meetingId = nonBlank(a?.meetingId);
  const minutes = a && a.type === 'minutes' && state && meetingId ? {
    meetingId,
    state,
    preview: isRecord(a.preview)
      ? { topics: count(a.preview.topicCount), chapters: count(a.preview.chapterCount), decisions: count(a.preview.decisionCount), actions: count(a.preview.actionItemCount) }
      : null,
    reason: textOf(a.failureReason) ?? '',
  } : null;
  const url = nonBlank(v.url);
  return { title: textOf(v.title) ?? '', fields, url: url ? safeWebUrl(url) : null, minutes };
}

// The service's own texts for a failure that says nothing more than that it failed.
const kGenericMinutesFailures = new Set([
  '', 'Minutes 同步失败', 'Minutes 同步失败，请联系管理员', 'Minutes 处理失败，请联系管理员', 'Minutes 导入失败：Wexel 导入任务执行异常。',
]);

/** The reason shown for failed minutes. */
export function minutesFailureText(action: MinutesAction, t: (key: 'serviceNotification.minutesNoTranscript' | 'serviceNotification.minutesFailed') => string) {
  if (action.state === 'no_transcript') return t('serviceNotification.minutesNoTranscript');
  return kGenericMinutesFailures.has(action.reason.trim()) ? t('serviceNotification.minutesFailed') : action.reason;
}

interface Row {
  label: string;
  value: string;
}

/**
 * A minutes notification's rows and title: the duration stands beside the time, and the title
 * names who started the meeting and its day.
 */
export function minutesLayout(n: ServiceNotification): { title: string; rows: Row[] } {
  const time = n.fields.find((f) => f.label === '时间');
  const duration = time ? n.fields.find((f) => f.label === '时长') : undefined;
  const rows = n.fields.filter((f) => f !== duration).map((f) =>
    f === time && duration ? { label: f.label, value: `${f.value} · ${duration.label}: ${duration.value}` } : f);
  const day = time ? /^(\d{4})-(\d{2})-(\d{2}) /.exec(time.value) : null;
  if (!day) return { title: n.title, rows };
  const initiator = n.fields.find((f) => f.label === '发起人')?.value.trim();
  const who = !initiator || initiator === '-' ? '用户' : initiator;
  return { title: `${who}发起的会议_${day[2]}${day[3]}`, rows };
}

function MinutesLinks({ action }: { action: MinutesAction }) {
  const { t } = useTranslation('message');
  const navigate = useNavigate();
  const location = useLocation();
  const open = () => void navigate(`/meeting/minutes/${encodeURIComponent(action.meetingId)}`, { state: { from: location.pathname } });
  if (action.state === 'completed') {
    if (!action.preview) return null;
    const p = action.preview;
    return (
      <div className={styles.actions}>
        <Button size="sm" variant="outline" onClick={open}>
          {t('serviceNotification.previewStats', { topics: p.topics, chapters: p.chapters, decisions: p.decisions, actions: p.actions })}
        </Button>
        <Button size="sm" onClick={open}>{t('serviceNotification.viewNow')}</Button>
      </div>
    );
  }
  return (
    <>
      <p className={styles.error}>{minutesFailureText(action, t)}</p>
      <div className={styles.actions}>
        <Button size="sm" variant="outline" onClick={() => void navigate('/meeting')}>{t('serviceNotification.goToMeetingRecords')}</Button>
      </div>
    </>
  );
}

export function ServiceNotificationCard({ notification }: { notification: ServiceNotification }) {
  const { t } = useTranslation('message');
  const routed = useInRouterContext();
  const { title, rows } = notification.minutes ? minutesLayout(notification) : { title: notification.title, rows: notification.fields };
  const url = notification.url;
  return (
    <div className={styles.card} data-agent-content="service-notification">
      {title ? <div className={styles.cardTitle}>{title}</div> : null}
      {rows.length > 0 ? (
        <dl className={styles.fields}>
          {rows.map((f, i) => <div key={i} className={styles.fieldRow}><dt>{f.label}</dt><dd>{f.value}</dd></div>)}
        </dl>
      ) : null}
      {notification.minutes && routed ? <MinutesLinks action={notification.minutes} /> : null}
      {url ? (
        <div className={styles.actions}>
          <Button size="sm" variant="outline" onClick={() => void openUrlWithSystem(url).catch(() => {})}>{t('serviceNotification.openDetails')}</Button>
        </div>
      ) : null}
    </div>
  );
}

/** What the agent content reads of its room. */
export interface RoomFacts {
  isServiceNotification: boolean;
  isDirect: boolean;
  workspaces: unknown[];
}

const factsOf = (room: unknown): RoomFacts => {
  const r = isRecord(room) ? room : {};
  return {
    isServiceNotification: r.isServiceNotification === true,
    isDirect: r.isDirect === true,
    workspaces: Array.isArray(r.workspaces) ? r.workspaces : r.workspace ? [r.workspace] : [],
  };
};

/**
 * The facts of a row's room, from the cache the room page fills. Only these are watched, so a
 * row is not drawn again for every change of the room's unread counts or latest message.
 */
export function useRoomFacts(roomId: string) {
  return useQuery({ queryKey: queryKeys.room(roomId), queryFn: () => matrixApi.getRoom(roomId), enabled: roomId !== '', select: factsOf });
}

/** A service notification where it belongs; the ordinary body elsewhere. */
export function ServiceNotice({ message, roomId, notification, body }: {
  message: TimelineMessage; roomId: string; notification: ServiceNotification; body: (m: TimelineMessage) => ReactNode;
}) {
  const room = useRoomFacts(roomId);
  return room.data?.isServiceNotification === true ? <ServiceNotificationCard notification={notification} /> : <>{body(message)}</>;
}

// ---- the assistant invitation prompt ----

export interface AssistantInvitePrompt {
  sourceType: 'wexel' | 'tovra';
  workspaceId: string;
  requesterUserId: string | null;
}

export function readAssistantInvitePrompt(v: unknown): AssistantInvitePrompt | null {
  if (!isRecord(v) || (v.sourceType !== 'wexel' && v.sourceType !== 'tovra')) return null;
  const workspaceId = nonBlank(v.workspaceId);
  if (!workspaceId || /\s/u.test(workspaceId)) return null;
  return { sourceType: v.sourceType, workspaceId, requesterUserId: nonBlank(v.requesterUserId) };
}

/** The bridge of a platform's workspaces, as the configuration names it. */
export function workspaceProviderOf(config: unknown, sourceType: 'wexel' | 'tovra'): string | null {
  const section = isRecord(config) && isRecord(config.workspaces) ? config.workspaces : null;
  return nonBlank(section?.[sourceType === 'wexel' ? 'wexelProvider' : 'tovraProvider']);
}

/** Whether one of the room's workspaces is served by `provider`. */
export const roomHasProvider = (room: RoomFacts | undefined, provider: string) =>
  listOf(room?.workspaces, (w) => (isRecord(w) ? textOf(w.bridgeProvider) : null)).includes(provider);

export function AssistantInvite({ message, roomId, prompt }: { message: TimelineMessage; roomId: string; prompt: AssistantInvitePrompt }) {
  const { t } = useTranslation('message');
  const { ownUserId, readOnly } = useAgentPane();
  const config = useQuery(queries.tamsiConfig());
  const room = useRoomFacts(roomId);
  const provider = workspaceProviderOf(config.data, prompt.sourceType);
  const run = useCallback(
    (content: { provider: string; workspaceId: string; sender: string }) =>
      matrixApi.inviteWorkspaceAssistant(content.provider, roomId, content.workspaceId, content.sender),
    [roomId],
  );
  const { status, send } = useSendOnce(`assistant-invite:${roomId}:${message.eventId ?? message.itemId}`, run);
  if (prompt.requesterUserId !== null && prompt.requesterUserId !== ownUserId) return null;
  if (!provider || !roomHasProvider(room.data, provider)) return null;
  const invite = () => send(() => ({ provider, workspaceId: prompt.workspaceId, sender: message.sender }));
  return (
    <div className={styles.actions} data-agent-content="assistant-invite">
      <Button size="sm" variant="outline" disabled={status === 'sending' || status === 'sent' || readOnly} onClick={invite}>
        {t(status === 'sent' ? 'workspaceAssistantInvite.sent' : 'workspaceAssistantInvite.invite')}
      </Button>
      {status === 'failed' ? <span className={styles.error} role="alert">{t('workspaceAssistantInvite.failed')}</span> : null}
    </div>
  );
}
