// "Sync notes": the user picks a room bound to a Wexel or Tovra workspace, and the meeting's notes
// are synced into that workspace.
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../api/matrix-api';
import type { RoomSummary } from '../../api/room-types';
import { queries } from '../../data/queries';
import { Spinner } from '../../ui/spinner';
import { matchingCandidates, syncCandidates, type SyncCandidate } from './sync-candidates';
import styles from './meeting.module.css';

interface Props {
  origin: string;
  meetingId: string;
  onClose: () => void;
  /** The sync was accepted: the meeting's notes are pending now. */
  onSynced: () => void;
}

export function SyncMinutesDialog({ origin, meetingId, onClose, onSynced }: Props) {
  const { t } = useTranslation('workspaces');
  const client = useQueryClient();
  const config = useQuery(queries.tamsiConfig());
  const [rooms, setRooms] = useState<readonly RoomSummary[] | null>(null);
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<SyncCandidate | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [failed, setFailed] = useState(false);

  // Opening reads the room list afresh; without it the dialog offers nothing.
  useEffect(() => {
    let current = true;
    client.fetchQuery({ ...queries.rooms(), staleTime: 0 }).then(
      (answer) => current && setRooms(answer.rooms ?? []),
      () => {
        if (!current) return;
        setRooms([]);
        setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [client]);

  const candidates = useMemo(
    // A room without a name is named by its identifier, which tells it apart from the others.
    () => syncCandidates(rooms ?? [], config.data, (room) => room.name ?? ''),
    [rooms, config.data],
  );
  const shown = matchingCandidates(candidates, search);

  const close = () => {
    if (!submitting) onClose();
  };
  const confirm = async () => {
    if (!chosen || submitting) return;
    setSubmitting(true);
    setFailed(false);
    try {
      await matrixApi.syncMeetingMinutes(origin, meetingId, chosen.workspace.id);
      onSynced();
      onClose();
    } catch {
      setFailed(true);
      setSubmitting(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={styles.syncDialog}
          onEscapeKeyDown={(e) => {
            // Escape first empties the search; it closes the dialog only when there is none. While
            // the sync is sent nothing changes.
            if (submitting) e.preventDefault();
            else if (search) {
              e.preventDefault();
              setSearch('');
            }
          }}
          onPointerDownOutside={(e) => submitting && e.preventDefault()}>
          <Dialog.Title className={styles.syncTitle}>{t('meetingPage.syncDialogTitle')}</Dialog.Title>
          <Dialog.Description className={styles.syncHint}>{t('meetingPage.syncDialogDescription')}</Dialog.Description>
          <div className={styles.syncColumns}>
            <div className={styles.syncList}>
              <input type="search" className={styles.syncSearch} placeholder={t('meetingPage.syncSearchPlaceholder')}
                aria-label={t('meetingPage.syncSearchPlaceholder')} value={search} disabled={submitting}
                onChange={(e) => setSearch(e.target.value)} />
              <h3 id="sync-available-rooms">{t('meetingPage.syncAvailableRooms')}</h3>
              {rooms === null ? (
                <Spinner />
              ) : shown.length === 0 ? (
                <p className={styles.syncHint}>{search.trim() ? t('meetingPage.syncNoMatchingRooms') : t('meetingPage.syncNoRooms')}</p>
              ) : (
                <ul role="listbox" aria-labelledby="sync-available-rooms" className={styles.syncOptions}>
                  {shown.map((c) => {
                    const selected = chosen?.roomId === c.roomId;
                    return (
                      <li key={c.roomId} role="option" aria-selected={selected} aria-disabled={submitting} tabIndex={0}
                        className={selected ? styles.syncOptionSelected : styles.syncOption}
                        onClick={() => !submitting && setChosen(c)}
                        onKeyDown={(e) => {
                          if (e.key !== 'Enter' && e.key !== ' ') return;
                          e.preventDefault();
                          if (!submitting) setChosen(c);
                        }}>
                        <span className={styles.syncName}>{c.name}</span>
                        <span className={styles.syncDetail}>{c.workspace.name}</span>
                        {selected ? <Check size={14} aria-hidden="true" /> : null}
                      </li>
                    );
                  })}
                </ul>
              )}
            </div>
            <div className={styles.syncChoice}>
              <h3>{t('meetingPage.syncSelectedRoom')}</h3>
              {chosen ? (
                <div className={styles.syncChosen}>
                  <span className={styles.syncName}>{chosen.name}</span>
                  <span className={styles.syncDetail}>{chosen.workspace.name}</span>
                  <button type="button" className={styles.iconButton} aria-label={t('meetingPage.syncClearSelection')}
                    title={t('meetingPage.syncClearSelection')} disabled={submitting} onClick={() => setChosen(null)}>
                    <X size={14} aria-hidden="true" />
                  </button>
                </div>
              ) : (
                <p className={styles.syncHint}>{t('meetingPage.syncSelectionEmpty')}</p>
              )}
            </div>
          </div>
          {failed ? <p role="alert" className={styles.failed}>{t('meetingPage.syncFailed')}</p> : null}
          <div className={styles.syncButtons}>
            <button type="button" className="btn btn-outline btn-size-sm" disabled={submitting} onClick={close}>{t('meetingPage.cancel')}</button>
            <button type="button" className="btn btn-default btn-size-sm" disabled={!chosen || submitting} onClick={() => void confirm()}>
              {submitting ? t('meetingPage.syncSubmitting') : t('meetingPage.confirm')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
