// The create-group dialog: a name and the people to invite, chosen from the contact candidates.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { localizeCommandError } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import { answeredRoomId } from '../../../shared/people/answered-room';
import { queryKeys } from '../../../data/query-keys';
import { composerKeys } from '../../../ui/held-keys';
import { connectAssistants } from '../../../shared/people/connect-assistants';
import { inviteCandidates, platformFiltered } from '../../../shared/people/people-model';
import { untilRoomKnown } from '../../../shared/people/room-arrival';
import { GroupNameField, PickerDialog, usePickerLabels } from './picker-dialog';
import { useContactCandidates, useOwnUserId, usePlatformAccess } from '../../../shared/people/use-people';
import styles from '../../../shared/people/people.module.css';

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onCreated: (roomId: string) => void;
}

export function CreateGroupDialog({ open, onOpenChange, onCreated }: Props) {
  const { t } = useTranslation('rooms');
  const { t: tAll } = useTranslation();
  const client = useQueryClient();
  const ownUserId = useOwnUserId();
  const access = usePlatformAccess();
  const contacts = useContactCandidates(open && ownUserId !== null);
  // The candidates are ordered by the pinyin of Chinese names: they wait for the dictionary.
  const candidates = useMemo(
    () => platformFiltered(inviteCandidates(contacts.data ?? [], ownUserId), access),
    [contacts.data, ownUserId, access],
  );
  const [name, setName] = useState('');
  const [selected, setSelected] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);
  // Only people who are still candidates are sent.
  const invitees = selected.filter((id) => candidates.some((c) => c.userId === id));
  const reset = () => {
    setName('');
    setSelected([]);
    setError(null);
  };
  const create = useMutation({
    mutationFn: async () => {
      await connectAssistants(client, invitees);
      // A group is a private room: its messages are end-to-end encrypted.
      const roomId = answeredRoomId(await matrixApi.createGroupRoom({ name: name.trim(), topic: null, invitees, encrypted: true }));
      await untilRoomKnown(roomId);
      return roomId;
    },
    onSuccess: (roomId) => {
      void client.invalidateQueries({ queryKey: queryKeys.rooms() });
      reset();
      onOpenChange(false);
      onCreated(roomId);
    },
    onError: (e) => {
      composerKeys.stop();
      setError(localizeCommandError(e, tAll));
    },
  });
  const close = () => {
    if (create.isPending) return;
    reset();
    onOpenChange(false);
  };
  return (
    <PickerDialog open={open} onClose={close} busy={create.isPending} title={t('create.groupTitle')}
      description={t('create.description')} labels={usePickerLabels('create')} candidates={candidates}
      selected={selected} onSelectedChange={setSelected} access={access} error={error}
      notice={
        <>
          <GroupNameField value={name} onChange={setName} disabled={create.isPending} />
          {contacts.isError ? <p className={styles.notice}>{t('create.contactsUnavailable')}</p> : null}
        </>
      }
      opensConversation submitText={t('create.createGroup')} busyText={t('create.creating')} cancelText={t('create.cancel')}
      submitDisabled={invitees.length === 0} onSubmit={() => {
        setError(null);
        create.mutate();
      }} />
  );
}
