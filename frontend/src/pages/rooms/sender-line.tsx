// Who a message row is drawn as, and the name line above a group of another member's messages:
// the name (a button that mentions the sender in the composer when that is possible), the "Bot"
// badge of organisation bots, and the relay forms (a schedule relayed by a member, a message
// relayed from DingTalk for the signed-in user).
import { useQuery } from '@tanstack/react-query';
import { createContext, useContext } from 'react';
import { matrixApi } from '../../api/matrix-api';
import type { TimelineMessage } from '../../api/room-types';
import { queryKeys } from '../../data/query-keys';
import { displayName } from '../../shared/helpers';
import { UserCard } from '../../shared/people/user-card';
import { useRoomMembers } from '../../shared/people/use-people';
import { useSharedTranslation } from '../../i18n/shared-translation';
import styles from './rooms.module.css';

/** Inserts a mention of a member into the pane's composer; provided by the pane that has one. */
export type MentionSender = (mention: { userId: string; displayName: string }) => void;
export const MentionSenderContext = createContext<MentionSender | null>(null);

export interface SenderIdentity {
  userId: string;
  displayName?: string | null;
  avatarUrl?: string | null;
  /** The member who relayed a schedule's message, when it was relayed. */
  relay: { userId: string; displayName?: string | null } | null;
  /** Relayed from DingTalk on behalf of the signed-in user: drawn as the user's own. */
  dingtalkOwn: boolean;
}

const text = (v: unknown) => (typeof v === 'string' && v.trim() ? v : null);

/** The sender a row shows: the schedule's creator for a relayed schedule, else the message's sender. */
export function senderIdentity(m: TimelineMessage, ownUserId: string | null): SenderIdentity {
  const dingtalkOwn = ownUserId !== null && m.dingtalkRelayOwnerId === ownUserId;
  const relay = m.scheduleRelayDisplay && typeof m.scheduleRelayDisplay === 'object'
    ? (m.scheduleRelayDisplay as Record<string, unknown>) : null;
  const creator = relay ? text(relay.createdBy) : null;
  if (relay && creator) {
    const relayer = text(relay.relaySender) ?? m.sender;
    return {
      userId: creator, displayName: text(relay.createdByDisplayName), avatarUrl: text(relay.createdByAvatarUrl),
      relay: { userId: relayer, displayName: text(relay.relaySenderDisplayName) ?? (relayer === m.sender ? m.senderDisplayName : null) },
      dingtalkOwn,
    };
  }
  return { userId: m.sender, displayName: m.senderDisplayName, avatarUrl: m.senderAvatarUrl, relay: null, dingtalkOwn };
}

/** Whether a message is drawn on the signed-in user's side: their own, or relayed from DingTalk for them. */
export const onOwnSide = (m: TimelineMessage, ownUserId: string | null): boolean =>
  m.isOwn === true || senderIdentity(m, ownUserId).dingtalkOwn;

const serverOf = (id: string) => {
  const colon = id.indexOf(':');
  return colon >= 0 ? id.slice(colon + 1) : '';
};

/** An organisation bot: a local part "_orgbot_…" longer than the prefix, on the room's own server. */
export function isOrgBot(userId: string, roomId: string): boolean {
  if (!userId.startsWith('@')) return false;
  const colon = userId.indexOf(':');
  const local = colon >= 0 ? userId.slice(1, colon) : '';
  const server = serverOf(userId);
  return local.startsWith('_orgbot_') && local.length > 8 && server !== '' && server === serverOf(roomId);
}

/**
 * Whether the composer may mention the sender: a joined member, the members loaded, and a room of
 * more than two members (the member list's size, else the room's active member count).
 */
export function canMentionSender(
  userId: string,
  members: readonly { userId: string; membership?: string | null }[] | undefined,
  activeMemberCount?: number | null,
): boolean {
  if (!members) return false;
  if (!members.some((m) => m.userId === userId && m.membership === 'join')) return false;
  const count = members.length > 0 ? members.length : activeMemberCount ?? 0;
  return count > 2;
}

// The badge and relay texts read their own table only when drawn, so a plain name line loads nothing.
function Marks({ identity, roomId, relayName }: { identity: SenderIdentity; roomId: string; relayName: string }) {
  const { t } = useSharedTranslation('message');
  return (
    <>
      {isOrgBot(identity.userId, roomId) ? <span className={styles.botTag}>{t('botTag')}</span> : null}
      {identity.relay ? (
        <span className={styles.relay}>
          {t('scheduleRelay.relayedByPrefix')}
          <UserCard userId={identity.relay.userId} name={identity.relay.displayName} roomId={roomId} resolveAvatar>{relayName}</UserCard>
          {t('scheduleRelay.relayedBySuffix')}
        </span>
      ) : null}
      {identity.dingtalkOwn ? <span className={styles.relay}>{t('dingtalk.relayed')}</span> : null}
    </>
  );
}

/**
 * A member's name: a button that mentions them in the pane's composer when the pane has one and
 * the member can be mentioned there, else plain text.
 */
export function MentionableName({ userId, roomId, name, className, disabled = false }: {
  userId: string;
  roomId: string;
  name: string;
  className?: string;
  /** Drawn as plain text whatever the room (a name that stands for the signed-in user). */
  disabled?: boolean;
}) {
  const mention = useContext(MentionSenderContext);
  const wanted = mention !== null && !disabled;
  const members = useRoomMembers(roomId, wanted).data;
  const activeMemberCount = useQuery({
    queryKey: queryKeys.room(roomId), queryFn: () => matrixApi.getRoom(roomId), enabled: wanted && roomId !== '',
    select: (room) => room?.activeMemberCount ?? null,
  }).data;
  const mentionable = wanted && canMentionSender(userId, members, activeMemberCount);
  return mentionable ? (
    <button type="button" className={`${styles.senderMention}${className ? ` ${className}` : ''}`} onClick={() => mention({ userId, displayName: name })}>
      {name}<span className={styles.senderMentionHint} aria-hidden="true"> @</span>
    </button>
  ) : <span className={className}>{name}</span>;
}

export function SenderNameLine({ identity, roomId, name }: { identity: SenderIdentity; roomId: string; name: string }) {
  const relayName = identity.relay ? displayName(identity.relay.displayName, identity.relay.userId) : '';
  return (
    <div className={styles.senderName}>
      <MentionableName userId={identity.userId} roomId={roomId} name={name} disabled={identity.dingtalkOwn} />
      {isOrgBot(identity.userId, roomId) || identity.relay || identity.dingtalkOwn
        ? <Marks identity={identity} roomId={roomId} relayName={relayName} /> : null}
    </div>
  );
}
