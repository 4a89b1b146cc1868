// The room's member list: joined members, then pending invitations, searchable and virtualised
// so that a room of thousands opens at once. Roles change and members go where the user's
// power level allows it.
import * as Dialog from '@radix-ui/react-dialog';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useVirtualizer } from '@tanstack/react-virtual';
import { X } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../../api/command-errors';
import type { RoomCapabilities, RoomMember, RolePowerLevel } from '../../../api/people-commands';
import { matrixApi } from '../../../api/matrix-api';
import { queryKeys } from '../../../data/query-keys';
import { PersonAvatar } from '../../../shared/people/member-picker';
import { localpartLabel, memberName, personMatches, roleOf, sortPeople, type Role } from '../../../shared/people/people-model';
import styles from '../../../shared/people/people.module.css';
import { Select } from '../../../ui/select';

const kRowHeight = 48;
const kHeadingHeight = 28;
const kRoleLevels: readonly { role: Role; level: RolePowerLevel }[] = [
  { role: 'admin', level: 100 }, { role: 'moderator', level: 50 }, { role: 'member', level: 0 },
];

type Row = { kind: 'heading'; text: string } | { kind: 'member'; member: RoomMember };

interface Props {
  roomId: string;
  members: readonly RoomMember[];
  ownUserId: string | null;
  capabilities: RoomCapabilities | undefined;
}

/** What the user may do to a member, by their power levels. */
export function memberPermissions(member: RoomMember, own: RoomMember | undefined, capabilities: RoomCapabilities | undefined) {
  const ownLevel = own?.powerLevel ?? 0;
  const isOwn = own !== undefined && member.userId === own.userId;
  return {
    changeRole: capabilities?.canManageMemberRoles === true && (isOwn || member.powerLevel < ownLevel),
    levels: kRoleLevels.filter((r) => r.level <= ownLevel),
    remove: capabilities?.canKickMembers === true && !isOwn && member.powerLevel < ownLevel,
  };
}

export function MemberList({ roomId, members, ownUserId, capabilities }: Props) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [query, setQuery] = useState('');
  const [managing, setManaging] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<RoomMember | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const own = members.find((m) => m.userId === ownUserId && m.membership === 'join');
  const joinedAdmins = members.filter((m) => m.membership === 'join' && m.powerLevel >= 100).length;

  // Chinese names are matched and ordered by their pinyin: the list waits for the dictionary.
  const rows = useMemo<Row[]>(() => {
    const person = (m: RoomMember) => ({ ...m, localpartLabel: localpartLabel(m.userId) });
    const matching = members.filter((m) => personMatches(person(m), query));
    const joined = sortPeople(matching.filter((m) => m.membership === 'join').map(person));
    const invited = sortPeople(matching.filter((m) => m.membership === 'invite').map(person));
    const out: Row[] = [];
    if (joined.length > 0) out.push({ kind: 'heading', text: t('settings.joinedMembers', { count: joined.length }) }, ...joined.map((member) => ({ kind: 'member' as const, member })));
    if (invited.length > 0) out.push({ kind: 'heading', text: t('settings.invited', { count: invited.length }) }, ...invited.map((member) => ({ kind: 'member' as const, member })));
    return out;
  }, [members, query, t]);

  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: (i) => (rows[i].kind === 'heading' ? kHeadingHeight : kRowHeight),
    getItemKey: (i) => {
      const row = rows[i];
      return row.kind === 'heading' ? `h:${row.text}` : `m:${row.member.userId}`;
    },
    overscan: 8,
  });

  const role = useMutation({
    mutationFn: ({ userId, level }: { userId: string; level: RolePowerLevel }) => matrixApi.updateRoomMemberRole({ roomId, userId, powerLevel: level }),
    onSuccess: (_, { userId, level }) => {
      client.setQueryData<RoomMember[]>(queryKeys.members(roomId), (list) =>
        list?.map((m) => (m.userId === userId ? { ...m, powerLevel: level } : m)));
      void client.invalidateQueries({ queryKey: queryKeys.roomCapabilities(roomId) });
    },
    onError: (e) => setError(commandErrorText(e) ?? t('settings.memberRoleSaveFailed')),
  });
  const changeRole = (member: RoomMember, level: RolePowerLevel) => {
    setError(null);
    if (member.userId === ownUserId && member.powerLevel >= 100 && level < 100 && joinedAdmins <= 1) {
      setError(t('settings.lastAdminSelf'));
      return;
    }
    role.mutate({ userId: member.userId, level });
  };
  const canManageAny = members.some((m) => memberPermissions(m, own, capabilities).remove);

  return (
    <div className={styles.label}>
      <div className={styles.buttons}>
        <input className={styles.field} type="search" value={query} placeholder={t('settings.memberSearch')}
          aria-label={t('settings.memberSearch')} onChange={(e) => setQuery(e.target.value)} />
        {canManageAny ? (
          <button type="button" className="btn btn-outline" aria-pressed={managing} onClick={() => setManaging((m) => !m)}>
            {managing ? t('settings.finishMemberManagement') : t('settings.manageMembers')}
          </button>
        ) : null}
      </div>
      {error ? <p role="alert" className={styles.error}>{error}</p> : null}
      {rows.length === 0 && members.length > 0 ? <p className={styles.empty}>{t('settings.memberNoMatch')}</p> : null}
      <div ref={scrollRef} className={styles.memberScroll} role="list" aria-label={t('settings.members')}>
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((v) => {
            const row = rows[v.index];
            const style = { position: 'absolute' as const, top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` };
            if (row.kind === 'heading') {
              return <div key={v.key} role="listitem" style={style}><h3 className={styles.sectionHeading}>{row.text}</h3></div>;
            }
            const m = row.member;
            const name = memberName(m);
            const may = memberPermissions(m, own, capabilities);
            const current = roleOf(m.powerLevel);
            return (
              <div key={v.key} role="listitem" className={styles.personRow} style={style}>
                <PersonAvatar name={name} source={m.avatarUrl} />
                <span className={styles.personText}>
                  <span className={styles.personName}>{name}</span>
                  <span className={styles.personLabel}>{localpartLabel(m.userId)}</span>
                </span>
                {may.changeRole ? (
                  <Select className={styles.field} style={{ width: 'auto' }} aria-label={t('settings.changeMemberRole', { name })}
                    value={kRoleLevels.find((r) => r.role === current)?.level} disabled={role.isPending}
                    onChange={(e) => changeRole(m, Number(e.target.value) as RolePowerLevel)}>
                    {kRoleLevels.filter((r) => r.role === current || may.levels.includes(r)).map((r) => (
                      <option key={r.level} value={r.level}>{t(`settings.roles.${r.role}`)}</option>
                    ))}
                  </Select>
                ) : current !== 'member' ? <span className={styles.chip}>{t(`settings.roles.${current}`)}</span> : null}
                {managing && may.remove ? (
                  <button type="button" className={styles.iconButton}
                    aria-label={`${m.membership === 'invite' ? t('settings.revokeInvitation') : t('settings.removeMember')}: ${name}`}
                    onClick={() => setRemoving(m)}>
                    <X size={16} aria-hidden="true" />
                  </button>
                ) : null}
              </div>
            );
          })}
        </div>
      </div>
      {removing ? <RemoveMemberDialog roomId={roomId} member={removing} onClose={() => setRemoving(null)} /> : null}
    </div>
  );
}

function RemoveMemberDialog({ roomId, member, onClose }: { roomId: string; member: RoomMember; onClose: () => void }) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const invite = member.membership === 'invite';
  const name = memberName(member);
  const remove = useMutation({
    mutationFn: () => matrixApi.removeRoomMember({ roomId, userId: member.userId, expectedMembership: invite ? 'invite' : 'join' }),
    onSuccess: async () => {
      await client.cancelQueries({ queryKey: queryKeys.members(roomId) });
      client.setQueryData<RoomMember[]>(queryKeys.members(roomId), (list) => list?.filter((m) => m.userId !== member.userId));
      onClose();
    },
  });
  const failure = remove.isError ? (commandErrorText(remove.error) ?? t(invite ? 'settings.revokeInvitationFailed' : 'settings.removeMemberFailed')) : null;
  return (
    <Dialog.Root open onOpenChange={(o) => !o && !remove.isPending && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content role="alertdialog" className={styles.dialog}>
          <Dialog.Title>{invite ? t('settings.revokeInvitation') : t('settings.removeMember')}</Dialog.Title>
          <Dialog.Description>{invite ? t('settings.revokeInvitationDescription', { name }) : t('settings.removeMemberDescription', { name })}</Dialog.Description>
          {failure ? <p role="alert" className={styles.error}>{failure}</p> : null}
          <div className={styles.buttons}>
            <button type="button" className="btn btn-outline" disabled={remove.isPending} onClick={onClose}>{t('settings.cancel')}</button>
            <button type="button" className="btn btn-destructive" disabled={remove.isPending} onClick={() => remove.mutate()}>
              {invite ? (remove.isPending ? t('settings.revokingInvitation') : t('settings.confirmRevokeInvitation')) : (remove.isPending ? t('settings.removingMember') : t('settings.confirmRemoveMember'))}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
