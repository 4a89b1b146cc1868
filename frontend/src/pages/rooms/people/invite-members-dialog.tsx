// The invite dialog. People cannot be added to a direct chat: there the dialog creates a group
// with the chat's members and the chosen people instead, and it turns into that form when the
// back end finds that the room has become a direct chat.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { hasErrorCode, localizeCommandError } from '../../../api/command-errors';
import type { RoomMember } from '../../../api/people-commands';
import { matrixApi } from '../../../api/matrix-api';
import { answeredRoomId } from '../../../shared/people/answered-room';
import type { RoomSummary } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { connectAssistants } from '../../../shared/people/connect-assistants';
import type { FixedPerson } from '../../../shared/people/member-picker';
import { localpartLabel, memberName, platformFiltered, type InviteCandidate } from '../../../shared/people/people-model';
import { GroupNameField, PickerDialog, usePickerLabels } from './picker-dialog';
import { untilRoomKnown } from '../../../shared/people/room-arrival';
import { useOwnUserId, usePlatformAccess } from '../../../shared/people/use-people';
import styles from '../../../shared/people/people.module.css';

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  room: RoomSummary;
  members: readonly RoomMember[];
  /** The contacts less the room's joined, invited and knocking members. */
  candidates: readonly InviteCandidate[];
  contactsFailed: boolean;
  onRoomCreated: (roomId: string) => void;
}

/** The people a group made from this direct chat starts with: its joined members and the partner. */
export function conversionPeople(room: RoomSummary, members: readonly RoomMember[], candidates: readonly InviteCandidate[], ownUserId: string | null): FixedPerson[] {
  const people: FixedPerson[] = members
    .filter((m) => m.membership === 'join' && m.userId !== ownUserId)
    .map((m) => ({ userId: m.userId, displayName: memberName(m), localpartLabel: localpartLabel(m.userId) }));
  const partner = room.directUserId;
  if (partner && partner !== ownUserId && !people.some((p) => p.userId === partner)) {
    // Name and picture from the candidates, else from the room.
    const known = candidates.find((c) => c.userId === partner);
    const fromRoom = room.avatarMembers?.find((m) => m.userId === partner);
    people.push({
      userId: partner,
      displayName: known?.displayName || fromRoom?.displayName?.trim() || memberName({ userId: partner, displayName: null }),
      localpartLabel: localpartLabel(partner),
      avatarUrl: known?.avatarUrl || fromRoom?.avatarUrl || null,
    });
  }
  return people;
}

export function InviteMembersDialog({ open, onOpenChange, room, members, candidates, contactsFailed, onRoomCreated }: Props) {
  const { t } = useTranslation('room');
  const { t: tRooms } = useTranslation('rooms');
  const { t: tAll } = useTranslation();
  const client = useQueryClient();
  const ownUserId = useOwnUserId();
  const access = usePlatformAccess();
  const [converting, setConverting] = useState(false);
  const conversion = converting || room.isDirect === true;
  const [selected, setSelected] = useState<string[]>([]);
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const inviteLabels = usePickerLabels('invite');

  const fixed = useMemo(
    () => (conversion ? conversionPeople(room, members, candidates, ownUserId) : []),
    [conversion, room, members, candidates, ownUserId],
  );
  const shown = useMemo(() => {
    const fixedIds = new Set(fixed.map((f) => f.userId));
    return platformFiltered(candidates, access).filter((c) => c.userId !== ownUserId && !fixedIds.has(c.userId));
  }, [candidates, access, ownUserId, fixed]);
  const chosen = selected.filter((id) => shown.some((c) => c.userId === id));

  const reset = () => {
    setSelected([]);
    setName('');
    setError(null);
    setConverting(false);
  };
  const finish = () => {
    reset();
    onOpenChange(false);
  };
  const invite = useMutation({
    mutationFn: async () => {
      await connectAssistants(client, chosen);
      return matrixApi.inviteRoomUsers({ roomId: room.roomId, userIds: chosen, allowDirectRoomConversion: false });
    },
    onSuccess: () => {
      for (const key of [queryKeys.rooms(), queryKeys.members(room.roomId), queryKeys.timeline(room.roomId),
        queryKeys.room(room.roomId), queryKeys.contactCandidates()]) {
        void client.invalidateQueries({ queryKey: key });
      }
      finish();
    },
    onError: (e) => {
      if (hasErrorCode(e, 'DirectRoomConversionRequired')) setConverting(true);
      else setError(localizeCommandError(e, tAll));
    },
  });
  const create = useMutation({
    mutationFn: async () => {
      if (!ownUserId) throw new Error(JSON.stringify({ code: 'NotLoggedIn' }));
      const invitees = [...new Set([...fixed.map((f) => f.userId), ...chosen])].filter((id) => id !== ownUserId);
      await connectAssistants(client, invitees);
      const roomId = answeredRoomId(await matrixApi.createGroupRoom({ name: name.trim(), topic: null, invitees, encrypted: room.isEncrypted === true }));
      await untilRoomKnown(roomId);
      return roomId;
    },
    onSuccess: (roomId) => {
      void client.invalidateQueries({ queryKey: queryKeys.rooms() });
      finish();
      onRoomCreated(roomId);
    },
    onError: (e) => setError(localizeCommandError(e, tAll)),
  });
  const busy = invite.isPending || create.isPending;
  const close = () => {
    if (!busy) finish();
  };
  const unavailable = contactsFailed ? <p className={styles.notice}>{t('invite.contactsUnavailable')}</p> : null;
  return (
    <PickerDialog open={open} onClose={close} busy={busy}
      title={conversion ? tRooms('create.groupTitle') : t('invite.title')}
      description={conversion ? tRooms('create.description') : t('invite.description')}
      labels={inviteLabels}
      candidates={shown} selected={selected} onSelectedChange={setSelected} fixed={fixed} access={access} error={error}
      notice={conversion ? <><GroupNameField value={name} onChange={setName} disabled={busy} />{unavailable}</> : unavailable}
      submitText={conversion ? tRooms('create.createGroup') : t('invite.submitAction')}
      busyText={conversion ? tRooms('create.creating') : undefined} cancelText={t('invite.cancel')}
      submitDisabled={chosen.length === 0}
      onSubmit={() => {
        setError(null);
        if (conversion) create.mutate();
        else invite.mutate();
      }} />
  );
}
