// One message row: the sender column, the reply quote, the content, the edited mark, the send
// state, and the reactions. The body renderer and the actions menu come from the caller, so the
// rich-text renderer and the message menu plug in without changes here.
import { AlertTriangle, CheckCheck, RotateCw } from 'lucide-react';
import { memo, type ReactNode } from 'react';
import type { TimelineMessage } from '../../api/room-types';
import { avatarColour, displayName } from '../../shared/helpers';
import { AgentContent, agentContentShowsBody, hasAgentContent } from './agent-content/agent-content';
import { StageConclusionPreview } from './agent-content/stage-conclusion';
import { UserCard } from '../../shared/people/user-card';
import { Avatar } from '../../ui/avatar';
import { useEmojiOnlyCount } from './emoji-only';
import { MessageBody } from './message-body';
import { BundledMessageView } from './bundled-message';
import { MessageContent } from './message-content';
import { MessageReferences } from './message-references';
import { ReactionsRow } from './reactions-row';
import { ReplyQuote } from './reply-quote';
import { SenderNameLine, senderIdentity } from './sender-line';
import { useSharedTranslation } from '../../i18n/shared-translation';
import { ThreadSummary } from './threads/thread-summary';
import styles from './rooms.module.css';
import { useHeldFor } from './use-held-for';

/**
 * Draws a message's actions: called with the message and the row, which takes the menu's button
 * (a focusable button) and draws the whole message around it; returns that row, wrapped in
 * whatever opens the same menu on a right click or the context-menu key.
 */
export type RenderActions = (message: TimelineMessage, row: (button: ReactNode) => ReactNode) => ReactNode;

export interface MessageItemProps {
  message: TimelineMessage;
  roomId: string;
  /** The first message of a sender's group shows the avatar and, in group rooms, the name. */
  groupStart: boolean;
  isDirect?: boolean;
  highlighted?: boolean;
  /** Draws the body of text messages; the plain-text body when absent. */
  renderBody?: (message: TimelineMessage) => ReactNode;
  /** The message's actions: wraps the row (drawn around the menu's button) in its context menu. */
  renderActions?: RenderActions;
  nameOf?: (userId: string) => string;
  /**
   * The signed-in user, read once by the list that draws the rows: a row never subscribes to the
   * session itself, so a row redraws only when its own message or props change.
   */
  ownUserId?: string | null;
  onRetry?: (message: TimelineMessage) => void;
  onToggleReaction?: (message: TimelineMessage, key: string) => void;
  onNavigateToEvent?: (eventId: string) => void;
  onOpenImage?: (message: TimelineMessage) => void;
  /** A service-notification room's row: the content alone, full width, no sender column. */
  contentOnly?: boolean;
}

const plainBody = (message: TimelineMessage) => <MessageBody message={message} />;
const emojiBody = (message: TimelineMessage) => <p className={styles.emojiOnlyBody}>{message.body}</p>;

/** Whether the message was removed (redacted). */
export const isRemoved = (m: TimelineMessage) => m.content?.kind === 'redacted';

/** Whether the message takes reactions: sent, with an event, not removed, not an agent notice. */
export function acceptsReactions(m: TimelineMessage): boolean {
  if (m.sendState !== 'sent' || !m.eventId || isRemoved(m)) return false;
  if (m.tokenUsage && m.msgtype === 'm.notice') return false;
  return !m.agentActivity && !m.suggestions;
}

function SendState({ message, onRetry }: { message: TimelineMessage; onRetry?: (m: TimelineMessage) => void }) {
  const { t } = useSharedTranslation('room');
  // The spinner shows only once a send has taken a second.
  const late = useHeldFor(message.sendState === 'sending', 1000);
  if (late) return <span className={styles.sending} role="status" aria-label={t('sendState.sending')} />;
  if (message.sendState !== 'failed') return null;
  // A full disk is the user's to mend: it is said in words, with the promise of a resend.
  const reason = message.sendErrorCode === 'DiskFull'
    ? <span className={styles.sendFailureReason} role="alert">{t('sendState.diskFull')}</span>
    : null;
  if (message.sendStateRetryable && onRetry) {
    return (
      <>
        {reason}
        <button type="button" className={styles.iconButton} aria-label={t('sendState.retry')} onClick={() => onRetry(message)}>
          <RotateCw size={14} aria-hidden="true" />
        </button>
      </>
    );
  }
  return <>{reason}<AlertTriangle size={14} className={styles.failedIcon} role="img" aria-label={t('sendState.failed')} /></>;
}

function AcknowledgedMark() {
  const { t } = useSharedTranslation('message');
  return (
    <CheckCheck size={14} className={styles.acknowledged} role="img" aria-label={t('agentAcknowledged')}>
      <title>{t('agentAcknowledged')}</title>
    </CheckCheck>
  );
}

/**
 * Whether an edited message says so: not once removed, and not for what an agent rewrites as it
 * works (tool calls, process streams, questions, activity lines).
 */
export function showsEditedMark(message: TimelineMessage): boolean {
  if (!message.edited || isRemoved(message)) return false;
  return !message.toolCall && !message.processSse && !message.askUser && !message.agentActivity;
}

export const MessageItem = memo(function MessageItem(props: MessageItemProps) {
  const { message, roomId, groupStart, isDirect, highlighted, renderBody = plainBody, renderActions } = props;
  const { t } = useSharedTranslation('message');
  const identity = senderIdentity(message, props.ownUserId ?? null);
  // A message relayed from DingTalk for the signed-in user sits on the user's side.
  const own = message.isOwn === true || identity.dingtalkOwn;
  const name = displayName(identity.displayName, identity.userId);
  const failed = message.sendState === 'failed';
  const reactions = message.reactions ?? [];
  const toggle = props.onToggleReaction && acceptsReactions(message)
    ? (key: string) => props.onToggleReaction?.(message, key)
    : undefined;
  // A removed message shows that it was removed and nothing of what it was: no quote of what it
  // answered, no agent content, no references, no edited mark.
  const removed = isRemoved(message);
  const agent = !removed && hasAgentContent(message);
  const emojiCount = useEmojiOnlyCount(message);
  // "Edited" sits beside an own bubble and below anyone else's.
  const edited = showsEditedMark(message);
  // Agent content whose content is the text (token usage or suggestions after it) draws its
  // emoji large too.
  const emojiOnly = emojiCount > 0 && !removed && (!agent || agentContentShowsBody(message));
  const bubbleClass = emojiOnly
    ? `${styles.emojiOnly} ${failed ? styles.failed : ''} emoji-only-message emoji-only-message-${emojiCount}`
    : `${styles.bubble} ${failed ? styles.failed : ''}`;
  if (props.contentOnly) {
    return (
      <BundledMessageView.Provider value={MessageItem}>
        <article className={`${styles.message} ${styles.contentOnly} ${highlighted ? styles.highlighted : ''}`}
          aria-label={name} data-event-id={message.eventId ?? undefined}>
          <div className={styles.contentOnlyMain}>
            {agent ? <AgentContent message={message} roomId={roomId} renderBody={renderBody} nameOf={props.nameOf} onOpenImage={props.onOpenImage} />
              : <MessageContent message={message} roomId={roomId} renderBody={renderBody} onOpenImage={props.onOpenImage} />}
          </div>
        </article>
      </BundledMessageView.Provider>
    );
  }
  const row = (button: ReactNode) => (
    <article className={`${styles.message} ${own ? styles.own : ''} ${highlighted ? styles.highlighted : ''}`}
      aria-label={name} data-event-id={message.eventId ?? undefined}
      // A row with a menu takes the focus, so the context-menu key opens the menu on it.
      // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
      tabIndex={renderActions ? 0 : undefined}>
      <div className={styles.avatarColumn}>
        {groupStart ? (
          <UserCard userId={identity.userId} name={identity.displayName} roomId={roomId} resolveAvatar>
            <Avatar source={identity.avatarUrl} name={name} className={`${styles.messageAvatar} ${avatarColour(identity.userId)}`} />
          </UserCard>
        ) : null}
      </div>
      <div className={styles.messageMain}>
        {groupStart && !isDirect && (!own || identity.dingtalkOwn) ? <SenderNameLine identity={identity} roomId={roomId} name={name} /> : null}
        <div className={styles.bubbleLine}>
          <div className={bubbleClass} data-message-bubble="">
            {message.replySummary && !removed ? <ReplyQuote reply={message.replySummary} ownUserId={props.ownUserId ?? null} nameOf={props.nameOf} onNavigate={props.onNavigateToEvent} /> : null}
            {agent ? <AgentContent message={message} roomId={roomId} renderBody={emojiOnly ? emojiBody : renderBody} nameOf={props.nameOf}
                onOpenImage={props.onOpenImage} />
              : emojiOnly ? emojiBody(message)
              : <MessageContent message={message} roomId={roomId} renderBody={renderBody} onOpenImage={props.onOpenImage} />}
          </div>
          {own && message.agentAcknowledged ? <AcknowledgedMark /> : null}
          {message.isOwn ? <SendState message={message} onRetry={props.onRetry} /> : null}
          {edited && own ? <span className={styles.edited} data-edited-mark="beside">{t('edited')}</span> : null}
          {button ? <div className={styles.actions}>{button}</div> : null}
        </div>
        {edited && !own ? <span className={styles.edited} data-edited-mark="below">{t('edited')}</span> : null}
        {!removed && (message.fileReference || message.taskReference) ? <MessageReferences message={message} roomId={roomId} /> : null}
        <ReactionsRow reactions={reactions} onToggle={toggle} nameOf={props.nameOf} roomId={roomId} />
        {message.threadSummary ? <><ThreadSummary message={message} /><StageConclusionPreview message={message} /></> : null}
      </div>
    </article>
  );
  // A forwarded bundle in the content draws its messages as rows like this one.
  return (
    <BundledMessageView.Provider value={MessageItem}>
      {renderActions ? renderActions(message, row) : row(null)}
    </BundledMessageView.Provider>
  );
});
