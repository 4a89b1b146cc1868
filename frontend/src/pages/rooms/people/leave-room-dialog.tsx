// Asks before the user leaves a room; on success the room's cached data go and the page moves on.
import * as Dialog from '@radix-ui/react-dialog';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { matrixApi } from '../../../api/matrix-api';
import { dropLeftRoom } from '../../../shared/people/use-people';
import styles from '../../../shared/people/people.module.css';

interface Props {
  open: boolean;
  roomId: string;
  onOpenChange: (open: boolean) => void;
  onLeft: () => void;
}

export function LeaveRoomDialog({ open, roomId, onOpenChange, onLeft }: Props) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const leave = useMutation({
    mutationFn: () => matrixApi.leaveRoom(roomId),
    onSuccess: () => {
      onOpenChange(false);
      onLeft();
      dropLeftRoom(client, roomId);
    },
  });
  const close = () => {
    if (leave.isPending) return;
    leave.reset();
    onOpenChange(false);
  };
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content role="alertdialog" className={styles.dialog}>
          <div className={styles.dialogHead}>
            <Dialog.Title>{t('leave.title')}</Dialog.Title>
            {/* While leaving, the dialog cannot be closed and shows no close button. */}
            {leave.isPending ? null : (
              <Dialog.Close className={styles.iconButton} aria-label={t('settings.close')}><X size={16} aria-hidden="true" /></Dialog.Close>
            )}
          </div>
          <Dialog.Description>{t('leave.description')}</Dialog.Description>
          {leave.isError ? <p role="alert" className={styles.error}>{t('leave.failed')}</p> : null}
          <div className={styles.buttons}>
            <button type="button" className="btn btn-outline" disabled={leave.isPending} onClick={close}>{t('leave.cancel')}</button>
            <button type="button" className="btn btn-destructive" disabled={leave.isPending} onClick={() => leave.mutate()}>
              {leave.isPending ? t('leave.leaving') : t('leave.confirm')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
