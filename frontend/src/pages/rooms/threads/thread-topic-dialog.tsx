// Setting a thread's topic: one required field of at most 120 characters; the dialog stays while
// saving, and the thread's lists and timeline are read again afterwards.
import * as Dialog from '@radix-ui/react-dialog';
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import { queryKeys } from '../../../data/query-keys';
import styles from './threads.module.css';

export const kTopicMaxLength = 120;

interface Props {
  roomId: string;
  threadRootEventId: string;
  topic: string;
  onClose: () => void;
}

export function ThreadTopicDialog({ roomId, threadRootEventId, topic, onClose }: Props) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [value, setValue] = useState(topic);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const trimmed = value.trim();
  const save = async () => {
    if (!trimmed || saving) return;
    setSaving(true);
    setFailed(false);
    try {
      await matrixApi.setThreadTopic(roomId, threadRootEventId, trimmed);
      await Promise.all([
        client.invalidateQueries({ queryKey: queryKeys.threads(roomId) }),
        client.invalidateQueries({ queryKey: queryKeys.threadTimeline(roomId, threadRootEventId) }),
      ]);
      onClose();
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !saving && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.dialogOverlay} />
        <Dialog.Content className={styles.dialog}>
          <Dialog.Title>{t('threadTopic.title')}</Dialog.Title>
          <Dialog.Description>{t('threadTopic.description')}</Dialog.Description>
          <form onSubmit={(e) => { e.preventDefault(); void save(); }} style={{ display: 'contents' }}>
            <label style={{ display: 'contents' }}>
              <span>{t('threadTopic.label')}</span>
              <input value={value} required maxLength={kTopicMaxLength} disabled={saving}
                onChange={(e) => setValue(e.target.value.slice(0, kTopicMaxLength))} />
            </label>
            {failed ? <p role="alert" style={{ color: 'var(--destructive-text)' }}>{t('threadTopic.saveFailed')}</p> : null}
            <div className={styles.dialogButtons}>
              <button type="button" disabled={saving} onClick={onClose}>{t('threadTopic.cancel')}</button>
              <button type="submit" disabled={saving || !trimmed}>{saving ? t('threadTopic.saving') : t('threadTopic.save')}</button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
