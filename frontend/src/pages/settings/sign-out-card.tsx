// Signing out of the account. It goes ahead at once, unless the account's encrypted history would
// be lost with this device's keys: then the user is asked first, told that the history will be
// unreadable after signing in again and may set the backup up right there, or, where the account
// has a backup this device does not use yet, sent to restore it. The same question is asked when
// the backup state cannot be read. Once the sign-out settles either way the settings window closes.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { currentWindow, matrixApi } from '../../api/matrix-api';
import { localizeCommandError } from '../../api/command-errors';
import { ConfirmDialog } from './confirm-dialog';
import { historyAtRisk, keyBackupQuery, RecoveryKeyNotice, useCreateKeyBackup } from './key-backup';
import { Row, warn } from './settings-controls';

const signOut = () =>
  matrixApi
    .logout()
    .catch(warn('sign out failed'))
    .finally(() => void currentWindow.close().catch(() => {}));

function SignOutDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation('common');
  const { t: tAny } = useTranslation();
  const backup = useQuery(keyBackupQuery());
  const create = useCreateKeyBackup();
  const [running, setRunning] = useState(false);
  return (
    <ConfirmDialog
      title={t('signOutTitle')}
      body={t('signOutConfirmDescription')}
      action={t('signOut')}
      error={create.isError ? localizeCommandError(create.error, tAny) : null}
      running={running || create.isPending}
      onConfirm={() => {
        setRunning(true);
        void signOut();
      }}
      onClose={onClose}
    >
      {historyAtRisk(backup.data) && backup.data?.serverBackup && (
        // A new backup here would replace the account's for every device: the way to keep this
        // device's keys is restoring the backup, which then takes them in.
        <div className="settings__warning">
          <p className="settings__row-hint">{t('signOutRestoreWarning')}</p>
        </div>
      )}
      {historyAtRisk(backup.data) && !backup.data?.serverBackup && (
        <div className="settings__warning">
          <p className="settings__row-hint">{t('signOutHistoryWarning')}</p>
          <button type="button" className="settings__button" disabled={create.isPending || running} onClick={() => create.mutate()}>
            {create.isPending ? t('settingUpKeyBackup') : t('setUpKeyBackup')}
          </button>
        </div>
      )}
      {create.data && <RecoveryKeyNotice recoveryKey={create.data} />}
    </ConfirmDialog>
  );
}

export function SignOutCard() {
  const { t } = useTranslation('common');
  const client = useQueryClient();
  const [asking, setAsking] = useState(false);
  const [running, setRunning] = useState(false);
  const start = async () => {
    setRunning(true);
    let atRisk = true;
    try {
      atRisk = historyAtRisk(await client.fetchQuery(keyBackupQuery()));
    } catch (error) {
      warn('read key backup state failed')(error);
    }
    if (atRisk) {
      setRunning(false);
      setAsking(true);
    } else {
      void signOut();
    }
  };
  return (
    <div className="settings__card">
      <Row label={t('signOut')} hint={t('signOutDescription')}>
        <button
          type="button"
          className="settings__button settings__button--destructive"
          disabled={running}
          onClick={() => void start()}
        >
          {t('signOut')}
        </button>
      </Row>
      {asking && <SignOutDialog onClose={() => setAsking(false)} />}
    </div>
  );
}
