// Dissolving a group: what it will remove or what blocks it, a typed confirmation, and the
// back end's progress while members are removed, workspaces unbound and the room left.
import * as Dialog from '@radix-ui/react-dialog';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../../api/command-errors';
import { MatrixEvents } from '../../../api/matrix-api';
import type { DissolveProgress, DissolveResult } from '../../../api/people-commands';
import { matrixApi } from '../../../api/matrix-api';
import { useBackendEvent } from '../../../data/hooks';
import { queryKeys } from '../../../data/query-keys';
import { dropRoomCaches } from '../../../shared/people/use-people';
import styles from '../../../shared/people/people.module.css';

interface Props {
  roomId: string;
  roomName: string;
  onClose: () => void;
  onLeave: () => void;
  onDissolved: () => void;
}

const dissolvePreviewKey = queryKeys.roomDissolvePreview;

export function DissolveRoomDialog({ roomId, roomName, onClose, onLeave, onDissolved }: Props) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [typed, setTyped] = useState('');
  const [progress, setProgress] = useState<DissolveProgress | null>(null);
  const [partial, setPartial] = useState<DissolveResult | null>(null);
  const preview = useQuery({ queryKey: dissolvePreviewKey(roomId), queryFn: () => matrixApi.previewRoomDissolve(roomId), retry: false });
  const dissolve = useMutation({
    mutationFn: () => matrixApi.dissolveRoom(roomId),
    onMutate: () => {
      setPartial(null);
      setProgress(null);
    },
    // Whatever the answer, the room list, the members and the preview may have changed.
    onSettled: () => {
      void client.invalidateQueries({ queryKey: queryKeys.rooms() });
      void client.invalidateQueries({ queryKey: queryKeys.members(roomId) });
      void client.invalidateQueries({ queryKey: dissolvePreviewKey(roomId) });
    },
    onSuccess: (result) => {
      if (result.left) {
        dropRoomCaches(client, roomId);
        client.removeQueries({ queryKey: dissolvePreviewKey(roomId) });
        onDissolved();
      } else {
        setPartial(result);
      }
    },
  });
  const running = dissolve.isPending;
  useBackendEvent<DissolveProgress>(MatrixEvents.RoomDissolveProgress, (p) => {
    if (p?.roomId === roomId) setProgress(p);
  }, running);

  const progressText = () => {
    if (progress?.phase === 'members') return t('dissolve.phaseMembers', { completed: progress.completed, total: progress.total });
    if (progress?.phase === 'unbinding') return t('dissolve.phaseUnbinding', { completed: progress.completed, total: progress.total });
    if (progress?.phase === 'leaving') return t('dissolve.phaseLeaving');
    return t('dissolve.dissolving');
  };
  const data = preview.data;
  const blocked = data?.blocked ?? [];
  const confirmed = typed.trim() === roomName.trim();
  let body;
  if (preview.isPending) body = <p className={styles.notice}>{t('dissolve.loading')}</p>;
  else if (preview.isError) {
    body = (
      <>
        <p role="alert" className={styles.error}>{t('dissolve.loadFailed')}</p>
        <div className={styles.buttons}><button type="button" className="btn btn-outline" onClick={() => void preview.refetch()}>{t('dissolve.retry')}</button></div>
      </>
    );
  } else if (blocked.length > 0) {
    body = (
      <>
        <p>{t('dissolve.blockedDescription')}</p>
        <p>{t('dissolve.blockedAdminIntro', { names: blocked.map((b) => b.displayName?.trim() || b.userId).join(', ') })}</p>
        <p className={styles.notice}>{t('dissolve.blockedAdminHint')}</p>
        <div className={styles.buttons}>
          <button type="button" className="btn btn-outline" onClick={onClose}>{t('dissolve.cancel')}</button>
          <button type="button" className="btn btn-destructive" onClick={onLeave}>{t('dissolve.leaveOnly')}</button>
        </div>
      </>
    );
  } else {
    const count = data?.removable.length ?? 0;
    body = (
      <>
        <p>{(data?.boundWorkspaces.length ?? 0) > 0 ? t('dissolve.descriptionWithWorkspaces', { count }) : t('dissolve.descriptionMembersOnly', { count })}</p>
        <label className={styles.label}>
          {t('dissolve.confirmLabel', { name: roomName })}
          <input className={styles.field} value={typed} disabled={running} onChange={(e) => setTyped(e.target.value)} />
        </label>
        {running ? <p role="status" className={styles.notice}>{progressText()}</p> : null}
        {partial ? (
          <div role="alert">
            {partial.error ? <p className={styles.error}>{partial.error}</p> : null}
            <p className={styles.error}>{t('dissolve.partialFailure')}</p>
            <ul>{partial.failed.map((f) => <li key={f.userId}>{f.userId}</li>)}</ul>
          </div>
        ) : null}
        {dissolve.isError ? <p role="alert" className={styles.error}>{commandErrorText(dissolve.error) ?? t('errors:unknown')}</p> : null}
        <div className={styles.buttons}>
          <button type="button" className="btn btn-outline" disabled={running} onClick={onClose}>{t('dissolve.cancel')}</button>
          <button type="button" className="btn btn-destructive" disabled={!confirmed || running} onClick={() => dissolve.mutate()}>
            {partial ? t('dissolve.retry') : t('dissolve.confirm')}
          </button>
        </div>
      </>
    );
  }
  return (
    <Dialog.Root open onOpenChange={(o) => !o && !running && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content role="alertdialog" className={styles.dialog}
          onEscapeKeyDown={(e) => running && e.preventDefault()} onPointerDownOutside={(e) => running && e.preventDefault()}>
          <Dialog.Title>{t('dissolve.title')}</Dialog.Title>
          <Dialog.Description hidden>{t('dissolve.title')}</Dialog.Description>
          {body}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
