// The room's memory as the agent of the first configured bridge keeps it, entry by entry, each
// one deletable.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import { queries } from '../../../data/queries';
import styles from '../../../shared/people/people.module.css';
import { firstBridgeProvider } from '../../../data/platforms';
import { queryKeys } from '../../../data/query-keys';
import { relativeTime } from '../../../shared/relative-time';

/** A time the service gives, in milliseconds since the epoch, as a time relative to now. */
function formatTime(value: number, locale: string): string {
  return relativeTime(value, Date.now(), locale);
}

export function RoomMemorySection({ roomId }: { roomId: string }) {
  const { t, i18n } = useTranslation('room');
  const client = useQueryClient();
  const config = useQuery(queries.tamsiConfig());
  const provider = firstBridgeProvider(config.data);
  const key = queryKeys.roomMemory(provider, roomId);
  const memory = useQuery({
    queryKey: key,
    queryFn: () => matrixApi.getRoomMemory(provider, roomId),
    enabled: provider !== null,
  });
  const [confirming, setConfirming] = useState<string | null>(null);
  const remove = useMutation({
    mutationFn: (itemId: string) => matrixApi.deleteRoomMemoryItem(provider, roomId, itemId),
    onSuccess: (answer) => {
      client.setQueryData(key, answer);
      setConfirming(null);
    },
    // The item may be gone all the same: the list is read again.
    onError: () => void client.invalidateQueries({ queryKey: key }),
  });
  let body;
  if (!config.isPending && provider === null) body = <p className={styles.notice}>{t('settings.roomMemoryUnavailable')}</p>;
  else if (memory.isError) body = <p className={styles.error}>{commandErrorText(memory.error) ?? t('errors:unknown')}</p>;
  else if (!memory.data) body = null;
  else if (!memory.data.memoryEnabled) body = <p className={styles.notice}>{t('settings.roomMemoryDisabled')}</p>;
  else if (memory.data.items.length === 0) body = <p className={styles.notice}>{t('settings.roomMemoryEmpty')}</p>;
  else {
    body = (
      <ul className={styles.list} aria-label={t('settings.roomMemory')}>
        {memory.data.items.map((item) => (
          <li key={item.id} className={styles.label}>
            <span>{item.content}</span>
            <span className={styles.personLabel}>
              {item.category}
              {item.confidence !== null ? ` · ${t('settings.roomMemoryConfidence', { value: Math.round(item.confidence * 100) })}` : ''}
              {` · ${t('settings.roomMemoryUpdated')} ${formatTime(item.updatedAt, i18n.language)}`}
              {item.expiresAt !== null ? ` · ${t('settings.roomMemoryExpires')} ${formatTime(item.expiresAt, i18n.language)}` : ''}
            </span>
            {confirming === item.id ? (
              <div className={styles.buttons} role="group" aria-label={t('settings.roomMemoryConfirmDelete')}>
                <span>{t('settings.roomMemoryConfirmDelete')}</span>
                <button type="button" className="btn btn-outline" disabled={remove.isPending} onClick={() => setConfirming(null)}>
                  {t('settings.cancel')}
                </button>
                <button type="button" className="btn btn-destructive" disabled={remove.isPending} onClick={() => remove.mutate(item.id)}>
                  {remove.isPending ? t('settings.deletingRoomMemoryItem') : t('settings.deleteRoomMemoryItem')}
                </button>
              </div>
            ) : (
              <div className={styles.buttons}>
                <button type="button" className="btn btn-ghost" onClick={() => {
                  remove.reset();
                  setConfirming(item.id);
                }}>{t('settings.deleteRoomMemoryItem')}</button>
              </div>
            )}
          </li>
        ))}
      </ul>
    );
  }
  return (
    <>
      <h3 className={styles.sectionHeading}>{t('settings.roomMemory')}</h3>
      {body}
      {remove.isError ? <p role="alert" className={styles.error}>{commandErrorText(remove.error) ?? t('settings.roomMemoryDeleteFailed')}</p> : null}
    </>
  );
}
