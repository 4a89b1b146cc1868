// The account's key backup: whether its encrypted history would outlive this device, setting a
// backup up (the recovery key is shown once; the user keeps it) and, after signing in again,
// reading the backup with that key so that older encrypted messages can be read. A new backup in
// place of the account's existing one is set up only once the user confirmed that the old one
// stops being used.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { callCommand } from '../../api/matrix-api';
import { localizeCommandError } from '../../api/command-errors';
import type { KeyBackupState } from '../../api/contract.generated';
import { queryKeys } from '../../data/query-keys';
import { ConfirmDialog } from './confirm-dialog';
import { Row } from './settings-controls';

export const keyBackupQuery = () => ({
  queryKey: queryKeys.keyBackup(),
  queryFn: () => callCommand('matrix_get_key_backup_state'),
  staleTime: 0,
});

/** Signing out would leave the account's encrypted history unreadable. */
export const historyAtRisk = (state: KeyBackupState | undefined) =>
  !!state && state.hasEncryptedRooms && !state.backupEnabled;

/** Sets a backup up; the recovery key it answers is the caller's to show. */
export function useCreateKeyBackup() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async () => (await callCommand('matrix_create_key_backup')).recoveryKey,
    onSuccess: () => {
      client.setQueryData<KeyBackupState>(queryKeys.keyBackup(), (s) =>
        s ? { ...s, backupEnabled: true, serverBackup: true } : s,
      );
    },
  });
}

/** The recovery key of a backup set up just now, with a way to copy it. */
export function RecoveryKeyNotice({ recoveryKey }: { recoveryKey: string }) {
  const { t } = useTranslation('common');
  const [copied, setCopied] = useState<boolean | null>(null);
  const copy = () => {
    navigator.clipboard.writeText(recoveryKey).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return (
    <div className="settings__recovery-key" role="status">
      <p className="settings__row-hint">{t('recoveryKeyShown')}</p>
      <code aria-label={t('recoveryKey')} className="settings__recovery-key-text">
        {recoveryKey}
      </code>
      <button type="button" className="settings__button" onClick={copy}>
        {copied === true ? t('copied') : copied === false ? t('copyFailed') : t('copy')}
      </button>
    </div>
  );
}

function RestoreForm({ onRestored }: { onRestored: (imported: number) => void }) {
  const { t } = useTranslation('common');
  const { t: tAny } = useTranslation();
  const client = useQueryClient();
  const [key, setKey] = useState('');
  const restore = useMutation({
    mutationFn: async (recoveryKey: string) =>
      (await callCommand('matrix_restore_key_backup', { recoveryKey })).imported,
    onSuccess: (imported) => {
      setKey('');
      onRestored(imported);
      void client.invalidateQueries({ queryKey: queryKeys.keyBackup() });
    },
  });
  return (
    <form
      className="settings__field"
      onSubmit={(e) => {
        e.preventDefault();
        if (key.trim()) restore.mutate(key);
      }}
    >
      <input
        aria-label={t('recoveryKey')}
        value={key}
        autoComplete="off"
        spellCheck={false}
        disabled={restore.isPending}
        onChange={(e) => setKey(e.target.value)}
      />
      <button type="submit" className="settings__button" disabled={restore.isPending || !key.trim()}>
        {restore.isPending ? t('restoringKeyBackup') : t('restoreKeyBackup')}
      </button>
      {restore.isError && (
        <p role="alert" className="settings__error">
          {localizeCommandError(restore.error, tAny)}
        </p>
      )}
    </form>
  );
}

/**
 * A new backup where the account has one already: the old one stops being used, so it is only
 * set up once the user has confirmed that.
 */
function ReplaceBackup({ create }: { create: ReturnType<typeof useCreateKeyBackup> }) {
  const { t } = useTranslation('common');
  const { t: tAny } = useTranslation();
  const [asking, setAsking] = useState(false);
  return (
    <div className="settings__field">
      <button type="button" className="settings__button" disabled={create.isPending} onClick={() => setAsking(true)}>
        {t('setUpNewKeyBackup')}
      </button>
      {asking && (
        <ConfirmDialog
          title={t('replaceKeyBackupTitle')}
          body={t('replaceKeyBackupBody')}
          action={t('setUpNewKeyBackup')}
          error={create.isError ? localizeCommandError(create.error, tAny) : null}
          running={create.isPending}
          onConfirm={() => create.mutate(undefined, { onSuccess: () => setAsking(false) })}
          onClose={() => {
            create.reset();
            setAsking(false);
          }}
        />
      )}
    </div>
  );
}

export function KeyBackupCard() {
  const { t } = useTranslation('common');
  const { t: tAny } = useTranslation();
  const state = useQuery(keyBackupQuery());
  const create = useCreateKeyBackup();
  const [restored, setRestored] = useState<number | null>(null);
  const s = state.data;
  // Where the account has a backup this device does not use yet, the card restores it; a new
  // one would take its place for every device.
  const restorable = !!s && !s.backupEnabled && s.serverBackup;
  let hint: string;
  if (state.isError) hint = t('keyBackupLoadFailed');
  else if (!s) hint = t('loading');
  else if (s.backupEnabled) hint = t('keyBackupOn');
  else if (s.serverBackup) hint = t('keyBackupRestoreHint');
  else hint = t('keyBackupOff');
  return (
    <div className="settings__card" data-card="key-backup">
      <Row label={t('keyBackup')} hint={hint}>
        {s && !s.backupEnabled && !s.serverBackup && (
          <button type="button" className="settings__button" disabled={create.isPending} onClick={() => create.mutate()}>
            {create.isPending ? t('settingUpKeyBackup') : t('setUpKeyBackup')}
          </button>
        )}
      </Row>
      {restorable && <RestoreForm onRestored={setRestored} />}
      {restorable && !create.data && <ReplaceBackup create={create} />}
      {restored !== null && (
        <p role="status" className="settings__row-hint">
          {t('keyBackupRestored', { count: restored })}
        </p>
      )}
      {create.data && <RecoveryKeyNotice recoveryKey={create.data} />}
      {create.isError && !restorable && (
        <p role="alert" className="settings__error">
          {localizeCommandError(create.error, tAny)}
        </p>
      )}
    </div>
  );
}
