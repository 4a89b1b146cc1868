// The card under a thread's root message, on the side of the first replier with their avatar: its
// title, reply count and unread mark, and the latest reply with its sender and age, or the
// signed-in user's draft of the thread; clicking it opens the thread beside the room. A dashed
// line joins it to the root's avatar.
import { Sparkles } from 'lucide-react';
import { useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TimelineMessage } from '../../../api/room-types';
import { avatarColour, displayName } from '../../../shared/helpers';
import { Avatar } from '../../../ui/avatar';
import { draftPreview } from '../composer/draft-store';
import { useOptionalComposerDrafts } from '../composer/drafts-provider';
import { useOwnUserId, useRoomMembers } from '../../../shared/people/use-people';
import { agentTurnIcon } from '../room-row';
import { MentionableName, onOwnSide } from '../sender-line';
import { connectorPath, isUnreadThread, latestText, summaryAge, threadTitle, type ThreadSummary as ThreadSummaryData } from './thread-model';
import { ThreadSendStateMark } from './thread-send-state';
import { useThreadsContext } from './threads-context';
import { readStageConclusion, useShowConclusionsSetting } from '../agent-content/stage-conclusion';
import { useMinuteClock } from './minute-clock';
import styles from './threads.module.css';

const boxOf = (el: Element) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

/**
 * Where the card sits and the dashed line from the root's avatar, measured again whenever the
 * message or the card changes size. A card on the other side of its root is moved across the
 * message row to that side's edge (the root's column holds only the root's side).
 */
function useSummaryPlace(frame: React.RefObject<HTMLDivElement | null>, avatar: React.RefObject<HTMLSpanElement | null>,
  sameSide: boolean, ownSide: boolean) {
  const [place, setPlace] = useState<{ path: string | null; shift: number }>({ path: null, shift: 0 });
  useLayoutEffect(() => {
    const el = frame.current;
    const article = el?.closest('article');
    if (!el || !article) return;
    let shift = 0;
    const measure = () => {
      const rootAvatar = article.firstElementChild?.firstElementChild;
      const own = avatar.current;
      const row = el.querySelector('[data-summary-row]');
      // Boxes as they would be without the shift now applied.
      const unshift = (b: { left: number; top: number; width: number; height: number }) => ({ ...b, left: b.left - shift });
      const frameBox = unshift(boxOf(el));
      let next = 0;
      if (!sameSide && row) {
        const rowBox = unshift(boxOf(row));
        const edges = article.getBoundingClientRect();
        next = ownSide ? edges.right - (rowBox.left + rowBox.width) : edges.left - rowBox.left;
      }
      shift = next;
      const moved = (b: { left: number; top: number; width: number; height: number }) => ({ ...b, left: b.left + next });
      const path = rootAvatar && own ? connectorPath(boxOf(rootAvatar), moved(unshift(boxOf(own))), moved(frameBox), sameSide) : null;
      setPlace((p) => (p.path === path && p.shift === next ? p : { path, shift: next }));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(article);
    observer.observe(el);
    return () => observer.disconnect();
  }, [frame, avatar, sameSide, ownSide]);
  return place;
}

export function ThreadSummary({ message }: { message: TimelineMessage }) {
  const threads = useThreadsContext();
  const summary = message.threadSummary as ThreadSummaryData | null | undefined;
  if (!threads || !summary || typeof summary !== 'object' || !message.eventId) return null;
  return <SummaryCard message={message} summary={summary} root={message.eventId} />;
}

function SummaryCard({ message, summary, root }: { message: TimelineMessage; summary: ThreadSummaryData; root: string }) {
  const { t, i18n } = useTranslation('room');
  const threads = useThreadsContext()!;
  const now = useMinuteClock();
  const frame = useRef<HTMLDivElement>(null);
  const avatarBox = useRef<HTMLSpanElement>(null);
  const ownUserId = useOwnUserId();
  const members = useRoomMembers(message.roomId ?? summary.roomId).data;
  const memberOf = (userId: string | null | undefined) => (userId ? members?.find((m) => m.userId === userId) : undefined);
  const drafts = useOptionalComposerDrafts();
  const open = threads.openThreadId === root;
  // Own replies, and replies relayed from DingTalk for the user, sit on the right, as own messages do.
  const own = summary.firstReplyIsOwn === true || (!!ownUserId && summary.firstReplyDingtalkRelayOwnerId === ownUserId);
  // The root's side as its row draws it (a DingTalk relay for the signed-in user is theirs).
  const rootOwn = onOwnSide(message, ownUserId ?? null);
  const { path, shift } = useSummaryPlace(frame, avatarBox, own === rootOwn, own);

  const replier = summary.firstReplySender ?? summary.latestSender ?? summary.rootSender ?? message.sender ?? '';
  const replierName = replier === summary.firstReplySender
    ? displayName(summary.firstReplySenderDisplayName ?? memberOf(replier)?.displayName, replier)
    : replier === summary.latestSender
      ? displayName(summary.latestSenderDisplayName ?? memberOf(replier)?.displayName, replier)
      : displayName(memberOf(replier)?.displayName ?? message.senderDisplayName, replier);
  const title = threadTitle({ ...summary, rootBody: summary.rootBody ?? message.body }) || t('thread');
  const storedDraft = open ? undefined : drafts?.getComposerDraft(summary.roomId || message.roomId || '', root);
  const draft = storedDraft ? draftPreview(storedDraft) : '';
  const latest = latestText(summary);
  const latestSender = summary.latestSender ?? null;
  const latestName = latestSender ? displayName(summary.latestSenderDisplayName ?? memberOf(latestSender)?.displayName, latestSender) : null;
  const agent = agentTurnIcon(summary.unreadAgentTurnStatus);
  const ts = summary.latestTs ?? summary.rootTs ?? null;
  const age = ts === null ? null : (summaryAge(ts, now, i18n.language) ?? t('threadJustNow'));
  const ownName = ownUserId ? displayName(memberOf(ownUserId)?.displayName, ownUserId) : '';
  // With the stage conclusion under the card, the time moves up beside the title and the latest
  // line gives way to the conclusion (a draft still shows). The conclusion under the card follows
  // the setting's changes; the card reads the same cached value.
  const withConclusion = useShowConclusionsSetting() && readStageConclusion(summary) !== null;
  const time = age && ts !== null
    ? <time className={styles.cardTime} dateTime={new Date(ts).toISOString()} title={new Date(ts).toLocaleString(i18n.language)}>{age}</time>
    : null;

  return (
    <div ref={frame} className={`${styles.summary} ${own ? styles.ownSide : ''}`}
      style={{ position: 'relative', transform: shift ? `translateX(${shift}px)` : undefined }}>
      {path ? (
        <svg className={styles.connector} aria-hidden="true" data-connector={own === rootOwn ? 'straight' : 'corner'}>
          <path d={path} fill="none" stroke="currentColor" strokeWidth={2} strokeDasharray="4 4" strokeLinecap="round" opacity={0.6} />
        </svg>
      ) : null}
      <div className={styles.summaryRow} data-summary-row>
        <span ref={avatarBox} className={styles.summaryAvatarBox}>
          <Avatar source={memberOf(replier)?.avatarUrl} name={replierName} className={`${styles.summaryAvatar} ${avatarColour(replier)}`} />
        </span>
        <div className={styles.summaryBody}>
          {!own && !threads.isDirect && replier !== ownUserId
            ? <MentionableName userId={replier} roomId={message.roomId ?? summary.roomId} name={replierName} className={styles.summaryName} />
            : null}
          <button type="button" className={`${styles.card} ${open ? styles.cardOpen : ''}`} aria-pressed={open}
            onClick={() => threads.openThread(root)}>
            <span className={styles.cardTitle}>
              <span>{title}</span>
              {isUnreadThread(summary, threads.isDirect) ? <span className={styles.dot} role="img" aria-label={t('threadUnread')} /> : null}
              <span className={styles.cardCount}>{t('replies', { count: summary.replyCount ?? 0 })}</span>
              {withConclusion ? time : null}
            </span>
            {draft ? (
              <span className={styles.rowLine} data-line="draft">
                <Avatar source={ownUserId ? memberOf(ownUserId)?.avatarUrl : null} name={ownName} className={`${styles.latestAvatar} ${avatarColour(ownUserId ?? '')}`} />
                <span className={styles.rowLineText}>{draft}</span>
              </span>
            ) : !withConclusion && (latest || age) ? (
              <span className={styles.rowLine} data-line="latest">
                {latestSender ? <Avatar source={memberOf(latestSender)?.avatarUrl} name={latestName ?? ''} className={`${styles.latestAvatar} ${avatarColour(latestSender)}`} /> : null}
                {agent ? <Sparkles size={12} className={styles.agentTurn} data-tone={agent.tone} role="img" aria-label={t(agent.label)} /> : null}
                <ThreadSendStateMark summary={summary} />
                <span className={styles.rowLineText}>{latest}</span>
                {time}
              </span>
            ) : null}
          </button>
        </div>
      </div>
    </div>
  );
}
