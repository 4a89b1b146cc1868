// What a room the user is only invited to shows in place of its panes: who invited, the reason,
// and accepting, rejecting, or ignoring an invitation that can no longer be used.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { hasErrorCode } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import type { RoomSummary } from '../../../api/room-types';
import { Avatar } from '../../../ui/avatar';
import { dropInvitedRoom, refreshAcceptedRoom, refreshInvitedRoom } from '../../../shared/people/use-people';
import { composerKeys } from '../../../ui/held-keys';
import styles from '../../../shared/people/people.module.css';

interface Invitation {
  inviterDisplayName?: string | null;
  inviterUserId?: string | null;
  inviterAvatarUrl?: string | null;
  reason?: string | null;
}

interface Props {
  room: RoomSummary;
  title: string;
  topic?: string | null;
  /** The invitation was accepted: the room's composer is to take the keyboard. */
  onAccepted?: () => void;
}

type Answer = 'accept' | 'reject' | 'ignore';

// How often the hold of the keys typed for the room's composer is renewed while an accepted
// invitation waits for the room to reach this device.
const kProlongHoldMs = 1000;

export function InvitationView({ room, title, topic, onAccepted }: Props) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const invitation = (room.invitation ?? {}) as Invitation;
  // Set when accepting finds the invitation gone, before the room list says so.
  const [foundUnavailable, setFoundUnavailable] = useState(false);
  const unavailable = room.invitationUnavailable === true || foundUnavailable;
  // The room the homeserver joined the user to at their answer while this device still shows the
  // invitation: it has not stored the join yet (its disk may be full). The view says so, and the
  // keys typed meanwhile stay held for the room's composer, which opens once the room is here.
  const [acceptedRoom, setAcceptedRoom] = useState<string | null>(null);
  const joinedAwaiting = acceptedRoom === room.roomId;
  const refreshRoom = () => refreshInvitedRoom(client, room.roomId);
  const navigate = useNavigate();
  const answer = useMutation({
    mutationFn: (kind: Answer) =>
      kind === 'accept' ? matrixApi.acceptRoomInvitation(room.roomId)
        : kind === 'reject' ? matrixApi.rejectRoomInvitation(room.roomId)
          : matrixApi.ignoreRoomInvitation(room.roomId),
    onSuccess: (_, kind) => {
      if (kind !== 'accept') {
        dropInvitedRoom(client, room.roomId);
        // The room is gone from the list: the page leaves it for the room list.
        void navigate('/rooms');
        return;
      }
      refreshAcceptedRoom(client, room.roomId);
      // What is typed while the room opens goes to its composer, however long the join took.
      composerKeys.hold();
      setAcceptedRoom(room.roomId);
      onAccepted?.();
    },
    onError: (e, kind) => {
      if (kind !== 'accept') return;
      composerKeys.stop();
      setAcceptedRoom(null);
      // Only an invitation found gone changes what the room list knows; the view turns into its
      // unavailable form at once.
      if (hasErrorCode(e, 'RoomInvitationUnavailable')) {
        setFoundUnavailable(true);
        refreshRoom();
      }
    },
  });
  const running = answer.isPending ? answer.variables : null;
  // However long the join and the room's arrival take.
  const holdingForRoom = running === 'accept' || (joinedAwaiting && !answer.isPending);
  useEffect(() => {
    if (!holdingForRoom) return;
    const holding = setInterval(() => composerKeys.prolong(), kProlongHoldMs);
    return () => clearInterval(holding);
  }, [holdingForRoom]);
  const inviter = invitation.inviterDisplayName?.trim() || invitation.inviterUserId || t('invitation.unknown');
  const count = room.activeMemberCount ?? 0;
  const reason = invitation.reason?.trim() ? invitation.reason : null;
  return (
    <section className={styles.invitation} aria-label={title}>
      <header>
        <h2>{room.isDirect ? title : `# ${title}`}</h2>
        {topic ? <p className={styles.notice}>{topic}</p> : null}
      </header>
      <Avatar source={invitation.inviterAvatarUrl} name={inviter} className={styles.inviterAvatar} />
      <p>{room.isServiceNotification ? t('invitation.serviceNotification') : t('invitation.invitedBy', { name: inviter })}</p>
      {reason ? (
        <div>
          <h3 className={styles.sectionHeading}>{t('invitation.reason')}</h3>
          <p className={styles.reason}>{reason}</p>
        </div>
      ) : null}
      <div className={styles.chips}>
        {count > 0 ? <span className={styles.chip}>{t('invitation.memberCount', { count })}</span> : null}
        {room.isEncrypted ? <span className={styles.chip}>{t('invitation.encrypted')}</span> : null}
      </div>
      {unavailable ? (
        <div role="status">
          <h3>{t('invitation.unavailableTitle')}</h3>
          <p className={styles.notice}>{t('invitation.unavailableNotice')}</p>
        </div>
      ) : null}
      {answer.isError ? <p role="alert" className={styles.error}>{t('invitation.failed')}</p> : null}
      {!unavailable && joinedAwaiting && !answer.isPending ? (
        <p role="status" className={styles.notice}>{t('invitation.joinedNotStored')}</p>
      ) : null}
      <div className={styles.buttons}>
        {unavailable ? (
          <button type="button" className="btn btn-outline" disabled={running !== null} onClick={() => answer.mutate('ignore')}>
            {running === 'ignore' ? t('invitation.ignoring') : t('invitation.ignore')}
          </button>
        ) : (
          <>
            <button type="button" className="btn btn-outline" disabled={running !== null} onClick={() => answer.mutate('reject')}>
              {running === 'reject' ? t('invitation.rejecting') : t('invitation.reject')}
            </button>
            <button type="button" className="btn btn-default" disabled={running !== null} onClick={(e) => {
              // Keys typed from the click on are the room's, not the page's.
              composerKeys.hold(document, e.currentTarget.closest('section'));
              answer.mutate('accept');
            }}>
              {running === 'accept' ? t('invitation.accepting') : t('invitation.accept')}
            </button>
          </>
        )}
      </div>
    </section>
  );
}
