// The side panel right of the room's panes: the member avatars that open the member list, the
// invite button and the room actions menu (with the dialogs they open), the room's workspace
// sections and, when threads are listed in the panel, the room's thread list.
import * as Menu from '@radix-ui/react-dropdown-menu';
import { useQuery } from '@tanstack/react-query';
import { Ellipsis, UserPlus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import type { RoomSummary } from '../../../api/room-types';
import { queries } from '../../../data/queries';
import { usePendingMutes, useRoomMute } from '../../../data/room-mute';
import { RoomSettingsDialog, type SettingsSection } from '../room-settings/room-settings-dialog';
import { ThreadListPanel } from '../threads/thread-list-panel';
import type { RoomThreads } from '../threads/use-room-threads';
import { RoomWorkspaceSections } from '../workspace/room-workspace-sections';
import { InviteMembersDialog } from './invite-members-dialog';
import { LeaveRoomDialog } from './leave-room-dialog';
import { PersonAvatar } from '../../../shared/people/member-picker';
import { isAgentPartner } from '../../../shared/people/connect-assistants';
import { inviteCandidates, joinedByRole, mayLeave, memberName } from '../../../shared/people/people-model';
import { useContactCandidates, useOwnUserId, useRoomCapabilities, useRoomMembers } from '../../../shared/people/use-people';
import styles from '../../../shared/people/people.module.css';
import { errorLogText } from '../../../api/command-errors';

interface Props {
  room: RoomSummary;
  title: string;
  /** Opens a room: one created from the invite dialog. */
  onOpenRoom: (roomId: string) => void;
  /** The user left or dissolved the room. */
  onGone: () => void;
  /** The room's threads, listed here when given. */
  threadList?: {
    threads: RoomThreads;
    selectedThreadId: string | null;
    onOpenThread: (root: string) => void;
    onLocateThread?: (root: string) => void;
  } | null;
  /** A message asked to bind a workspace of this source type: the binding settings open. */
  bindingRequest?: { sourceType: string | null; token: number } | null;
  /** Whether the room is pinned, whether a pin change runs, and the toggle: the rooms page's. */
  pinned?: boolean;
  pinPending?: boolean;
  onTogglePin?: () => void;
}

/** How many avatars the members button shows: five and "+N", or all six when there are six. */
export function shownAvatarCount(joined: number): number {
  return joined === 6 ? 6 : Math.min(joined, 5);
}

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

export function RoomSidePanel({
  room, title, onOpenRoom, onGone, threadList = null, bindingRequest = null, pinned = false, pinPending = false, onTogglePin,
}: Props) {
  const { t } = useTranslation('room');
  const { t: tRooms } = useTranslation('rooms');
  const roomId = room.roomId;
  const ownUserId = useOwnUserId();
  const members = useRoomMembers(roomId);
  const capabilities = useRoomCapabilities(roomId);
  const [settings, setSettings] = useState<SettingsSection | null>(null);
  const [inviting, setInviting] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const partnerId = room.isDirect ? (room.directUserId ?? null) : null;
  const contacts = useContactCandidates((inviting && capabilities.data?.canInvite === true) || partnerId !== null);
  const config = useQuery({ ...queries.tamsiConfig(), enabled: partnerId !== null });
  // A direct chat with a person has no workspace; one with an assistant or bot has.
  const showsWorkspaces = partnerId === null || isAgentPartner(partnerId, contacts.data ?? [], config.data);

  const joined = useMemo(() => joinedByRole(members.data ?? []), [members.data]);
  const candidates = useMemo(
    () => inviteCandidates(contacts.data ?? [], ownUserId, members.data ?? []),
    [contacts.data, ownUserId, members.data],
  );
  const mute = useRoomMute(logFailure('Failed to change notifications'));
  const pendingMute = usePendingMutes().get(roomId);
  const muted = pendingMute ?? room.isMuted === true;
  const canLeave = mayLeave(members.data, ownUserId);
  const shown = shownAvatarCount(joined.length);
  const loadingMembers = members.isPending && joined.length === 0;

  return (
    <div className={styles.sidePanel}>
      <div className={styles.panel}>
      <button type="button" className={styles.membersButton}
        title={t('settings.viewAllMembers', { count: joined.length })}
        onClick={() => setSettings('members')}>
        {/* The hidden text names the count; what shows is a picture of it. */}
        <span className="visually-hidden">{t('settings.viewAllMembers', { count: joined.length })}</span>
        {loadingMembers ? <span className={styles.more} aria-hidden="true">...</span>
          : joined.slice(0, shown).map((m) => <PersonAvatar key={m.userId} name={memberName(m)} source={m.avatarUrl} small />)}
        {joined.length > shown ? <span className={styles.more} aria-hidden="true">{`+${joined.length - shown}`}</span> : null}
      </button>
      {capabilities.data?.canInvite ? (
        <button type="button" className={styles.iconButton} aria-label={t('invite.open')} title={t('invite.open')}
          onClick={() => setInviting(true)}>
          <UserPlus size={18} aria-hidden="true" />
        </button>
      ) : null}
      <Menu.Root>
        <Menu.Trigger className={styles.iconButton} aria-label={t('actions.open')} title={t('actions.open')}>
          <Ellipsis size={18} aria-hidden="true" />
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content className={styles.menu} align="end" sideOffset={4}>
            <Menu.Item className={styles.menuItem} disabled={pinPending} onSelect={() => onTogglePin?.()}>
              {pinned ? tRooms('unpinRoom') : tRooms('pinRoom')}
            </Menu.Item>
            <Menu.Item className={styles.menuItem} disabled={pendingMute !== undefined} onSelect={() => mute.mutate({ roomId, muted: !muted })}>
              {muted ? t('notifications.unmute') : t('notifications.mute')}
            </Menu.Item>
            <Menu.Item className={styles.menuItem} onSelect={() => setSettings('general')}>{t('settings.menu')}</Menu.Item>
            <Menu.Item className={`${styles.menuItem} ${styles.danger}`} disabled={!canLeave}
              title={canLeave ? undefined : t('leave.lastAdminWithMembers')} onSelect={() => setLeaving(true)}>
              {t('leave.menu')}
            </Menu.Item>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      </div>
      {showsWorkspaces ? (
        <div className={styles.sidePanelSection}>
          <RoomWorkspaceSections room={room} members={members.data ?? []} ownUserId={ownUserId} bindingRequest={bindingRequest} />
        </div>
      ) : null}
      {threadList ? (
        <ThreadListPanel threads={threadList.threads} isDirect={room.isDirect === true} selectedThreadId={threadList.selectedThreadId}
          onOpenThread={threadList.onOpenThread} onLocateThread={threadList.onLocateThread} />
      ) : null}
      {inviting ? (
        <InviteMembersDialog open onOpenChange={setInviting} room={room} members={members.data ?? []}
          candidates={candidates} contactsFailed={contacts.isError} onRoomCreated={onOpenRoom} />
      ) : null}
      {settings ? (
        <RoomSettingsDialog section={settings} onSectionChange={setSettings} onClose={() => setSettings(null)}
          room={room} title={title} members={members.data ?? []} membersLoading={members.isPending}
          capabilities={capabilities.data} ownUserId={ownUserId}
          onLeave={() => {
            setSettings(null);
            setLeaving(true);
          }}
          onDissolved={() => {
            setSettings(null);
            onGone();
          }} />
      ) : null}
      <LeaveRoomDialog open={leaving} roomId={roomId} onOpenChange={setLeaving} onLeft={onGone} />
    </div>
  );
}
