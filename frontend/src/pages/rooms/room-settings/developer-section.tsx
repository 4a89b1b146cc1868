// What a developer wants of a room: its identifier and its state, to copy.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import { writeClipboardText } from '../../../api/shell-calls';
import { queryKeys } from '../../../data/query-keys';
import styles from '../../../shared/people/people.module.css';
import { RoomMemorySection } from './room-memory';

export function DeveloperSection({ roomId }: { roomId: string }) {
  const { t } = useTranslation('room');
  const [notice, setNotice] = useState<string | null>(null);
  const state = useQuery({
    queryKey: queryKeys.roomStateData(roomId),
    queryFn: () => matrixApi.getRoomStateData(roomId),
  });
  const json = state.data === undefined ? '' : JSON.stringify(state.data, null, 2);
  const copy = (text: string, done: string, failed: string) =>
    writeClipboardText(text).then(() => setNotice(done), () => setNotice(failed));
  return (
    <div className={styles.label}>
      <h3 className={styles.sectionHeading}>{t('settings.roomId')}</h3>
      <div className={styles.buttons} style={{ justifyContent: 'flex-start' }}>
        <code>{roomId}</code>
        <button type="button" className="btn btn-outline"
          onClick={() => void copy(roomId, t('settings.roomIdCopied'), t('settings.roomIdCopyFailed'))}>
          {t('settings.copy')}
        </button>
      </div>
      <h3 className={styles.sectionHeading}>{t('settings.roomStateData')}</h3>
      {state.isError ? <p className={styles.error}>{t('settings.developerDataLoadFailed')}</p> : null}
      {json ? (
        <>
          <pre style={{ maxHeight: 240, overflow: 'auto', margin: 0 }}>{json}</pre>
          <div className={styles.buttons}>
            <button type="button" className="btn btn-outline"
              onClick={() => void copy(json, t('settings.copied'), t('errors:unknown'))}>
              {t('settings.copy')}
            </button>
          </div>
        </>
      ) : null}
      {notice ? <p role="status" className={styles.notice}>{notice}</p> : null}
      <RoomMemorySection roomId={roomId} />
    </div>
  );
}
