// The room settings dialog: the room's name and avatar, its members and their roles, and for
// administrators of a group the dissolving of the group.
import * as Dialog from '@radix-ui/react-dialog';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import type { RoomCapabilities, RoomMember } from '../../../api/people-commands';
import type { RoomSummary } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { Spinner } from '../../../ui/spinner';
import { MemberList } from '../people/member-list';
import styles from '../../../shared/people/people.module.css';
import { AgentResponseSection } from './agent-response-section';
import { DeveloperSection } from './developer-section';
import { DissolveRoomDialog } from './dissolve-room-dialog';
import { useDevMode } from '../use-dev-mode';

export type SettingsSection = 'general' | 'agent' | 'members' | 'advanced' | 'developer';

interface Props {
  section: SettingsSection;
  onSectionChange: (section: SettingsSection) => void;
  onClose: () => void;
  room: RoomSummary;
  title: string;
  members: readonly RoomMember[];
  membersLoading: boolean;
  capabilities: RoomCapabilities | undefined;
  ownUserId: string | null;
  onLeave: () => void;
  onDissolved: () => void;
}

/** Whether the user is an administrator of a group room, who alone sees the advanced section. */
export function showsAdvanced(room: RoomSummary, members: readonly RoomMember[], ownUserId: string | null): boolean {
  const own = members.find((m) => m.userId === ownUserId);
  return room.isDirect !== true && own !== undefined && own.powerLevel >= 100;
}

function GeneralSection({ room, capabilities }: { room: RoomSummary; capabilities: RoomCapabilities | undefined }) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [name, setName] = useState(room.name ?? '');
  const [nameError, setNameError] = useState<string | null>(null);
  const [avatarError, setAvatarError] = useState<string | null>(null);
  // The file chooser opens from a button of the design: a bare file field draws the browser's own
  // button and "no file selected" in the browser's language, not the interface's.
  const avatarInput = useRef<HTMLInputElement>(null);
  const refresh = () => {
    void client.invalidateQueries({ queryKey: queryKeys.room(room.roomId) });
    void client.invalidateQueries({ queryKey: queryKeys.rooms() });
  };
  const saveName = useMutation({
    mutationFn: (value: string) => matrixApi.setRoomName(room.roomId, value),
    onSuccess: refresh,
    onError: (e) => setNameError(commandErrorText(e) ?? t('settings.saveFailed')),
  });
  const saveAvatar = useMutation({
    mutationFn: async (file: File) => void (await matrixApi.setRoomAvatar(room.roomId, file)),
    onSuccess: refresh,
    onError: (e) => setAvatarError(commandErrorText(e) ?? t('settings.avatarSaveFailed')),
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const value = name.trim();
    if (value === '') {
      setNameError(t('settings.nameRequired'));
      return;
    }
    setNameError(null);
    saveName.mutate(value);
  };
  return (
    <div className={styles.label}>
      {capabilities?.canSetRoomName ? (
        <form className={styles.label} noValidate onSubmit={submit}>
          <label className={styles.label}>
            {t('settings.roomName')}
            <input className={styles.field} value={name} required aria-invalid={nameError !== null}
              disabled={saveName.isPending} onChange={(e) => setName(e.target.value)} />
          </label>
          {nameError ? <p role="alert" className={styles.error}>{nameError}</p> : null}
          <div className={styles.buttons}>
            <button type="submit" className="btn btn-default" disabled={saveName.isPending}>
              {saveName.isPending ? t('settings.saving') : t('settings.save')}
            </button>
          </div>
        </form>
      ) : null}
      {capabilities?.canSetRoomAvatar ? (
        <div className={styles.buttons}>
          <button type="button" className="btn btn-outline btn-size-sm" disabled={saveAvatar.isPending}
            onClick={() => avatarInput.current?.click()}>
            {t('settings.changeAvatar')}
          </button>
          <input ref={avatarInput} type="file" accept="image/*" hidden tabIndex={-1} aria-hidden="true" disabled={saveAvatar.isPending} onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (!file) return;
            if (!file.type.startsWith('image/')) {
              setAvatarError(t('settings.avatarImageOnly'));
              return;
            }
            setAvatarError(null);
            saveAvatar.mutate(file);
          }} />
        </div>
      ) : null}
      {avatarError ? <p role="alert" className={styles.error}>{avatarError}</p> : null}
    </div>
  );
}

export function RoomSettingsDialog(p: Props) {
  const { t } = useTranslation('room');
  const [dissolving, setDissolving] = useState(false);
  const advanced = showsAdvanced(p.room, p.members, p.ownUserId);
  const developer = useDevMode();
  const sections: SettingsSection[] = [
    'general', 'agent', 'members', ...(advanced ? ['advanced' as const] : []), ...(developer ? ['developer' as const] : []),
  ];
  const section = sections.includes(p.section) ? p.section : 'general';
  return (
    <Dialog.Root open onOpenChange={(o) => !o && p.onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={`${styles.dialog} ${styles.tabbedDialog}`} style={{ width: 'min(700px, 94vw)', maxHeight: 'min(720px, 90vh)' }}>
          <div className={styles.buttons} style={{ justifyContent: 'space-between' }}>
            <Dialog.Title>{t('settings.title')}</Dialog.Title>
            <Dialog.Close className={styles.iconButton} aria-label={t('settings.close')}><X size={16} aria-hidden="true" /></Dialog.Close>
          </div>
          <Dialog.Description hidden>{p.title}</Dialog.Description>
          <div role="tablist" aria-label={t('settings.title')} className={styles.chips}>
            {sections.map((s) => (
              <button key={s} type="button" role="tab" aria-selected={s === section} className="btn btn-ghost"
                onClick={() => p.onSectionChange(s)}>
                {t(`settings.${s}`)}
              </button>
            ))}
          </div>
          <div role="tabpanel" aria-label={t(`settings.${section}`)} className={styles.label}>
            {section === 'general' ? <GeneralSection room={p.room} capabilities={p.capabilities} /> : null}
            {section === 'agent' ? <AgentResponseSection roomId={p.room.roomId} /> : null}
            {section === 'developer' ? <DeveloperSection roomId={p.room.roomId} /> : null}
            {section === 'members' ? (
              p.membersLoading ? <Spinner /> : (
                <MemberList roomId={p.room.roomId} members={p.members} ownUserId={p.ownUserId} capabilities={p.capabilities} />
              )
            ) : null}
            {section === 'advanced' ? (
              <>
                <p className={styles.notice}>{t('settings.advancedDescription')}</p>
                <div>
                  <button type="button" className="btn btn-destructive" onClick={() => setDissolving(true)}>{t('dissolve.entry')}</button>
                </div>
              </>
            ) : null}
          </div>
          {dissolving ? (
            <DissolveRoomDialog roomId={p.room.roomId} roomName={p.title} onClose={() => setDissolving(false)}
              onLeave={p.onLeave} onDissolved={p.onDissolved} />
          ) : null}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
