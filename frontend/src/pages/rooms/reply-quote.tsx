// The quote of the replied-to message above a reply; a button that jumps to it.
import type { ReplySummary } from '../../api/room-types';
import { displayName } from '../../shared/helpers';
import { previewLabel } from '../../shared/room-list-model';
import { useSharedTranslation } from '../../i18n/shared-translation';
import styles from './rooms.module.css';

// Reads its table only when a relayed quote is drawn.
function RelayedMark() {
  const { t } = useSharedTranslation('message');
  return <>{t('dingtalk.relayed')}</>;
}

interface Props {
  reply: ReplySummary;
  /** The signed-in user: a quote of a message relayed from DingTalk for them carries their name. */
  ownUserId?: string | null;
  nameOf?: (userId: string) => string;
  onNavigate?: (eventId: string) => void;
  /** Named by what it shows (the jump as its description), where a row quotes it as its own line. */
  nameFromContent?: boolean;
}

export function ReplyQuote({ reply, ownUserId = null, nameOf, onNavigate, nameFromContent = false }: Props) {
  const { t } = useSharedTranslation('message');
  const { t: tRooms } = useSharedTranslation('rooms');
  const relayedForMe = ownUserId !== null && reply.dingtalkRelayOwnerId === ownUserId;
  const name = relayedForMe
    ? <>{nameOf?.(ownUserId) ?? displayName(null, ownUserId)} <RelayedMark /></>
    : displayName(reply.senderDisplayName, reply.sender ?? '');
  const removed = reply.preview?.kind === 'redacted' || (!reply.preview && reply.body === '[redacted]');
  // The quote reads as the room list would: "[Image]", "[File] name", "[Encrypted message]", ...
  const preview = reply.preview;
  const text = (preview ? previewLabel(preview, reply.body ?? '', tRooms) : '') || reply.body || t('reply.empty');
  return (
    <button type="button" className={styles.reply} {...(nameFromContent ? { title: t('reply.navigate') } : { 'aria-label': t('reply.navigate') })}
      onClick={() => onNavigate?.(reply.eventId)}>
      <span className={styles.replyName}>{name}</span>
      <span className={`${styles.replyText} ${removed ? styles.removed : ''}`}>{removed ? t('redacted') : text}</span>
    </button>
  );
}
