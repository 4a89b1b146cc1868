// The add-contact dialog: a user's local part opens the direct chat with them.
import * as Dialog from '@radix-ui/react-dialog';
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { localizeCommandError } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { answeredRoomId } from './answered-room';
import { queryKeys } from '../../data/query-keys';
import { composerKeys, leaveFocusToComposer } from '../../ui/held-keys';
import { untilRoomKnown } from './room-arrival';
import styles from './people.module.css';

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onOpened: (roomId: string) => void;
}

export function AddContactDialog({ open, onOpenChange, onOpened }: Props) {
  const { t } = useTranslation('contacts');
  const { t: tAll } = useTranslation();
  const { t: tRoom } = useTranslation('room');
  const client = useQueryClient();
  const [value, setValue] = useState('');
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const add = useMutation({
    mutationFn: async (localpart: string) => {
      const roomId = answeredRoomId(await matrixApi.startDirectChatByLocalpart(localpart));
      await untilRoomKnown(roomId);
      return roomId;
    },
    onSuccess: (roomId) => {
      void client.invalidateQueries({ queryKey: queryKeys.rooms() });
      void client.invalidateQueries({ queryKey: queryKeys.contactCandidates() });
      setValue('');
      setError(null);
      onOpenChange(false);
      onOpened(roomId);
    },
    onError: (e) => {
      composerKeys.stop();
      setError(localizeCommandError(e, tAll));
    },
  });
  // A refused identifier leaves the field to be corrected: the focus goes back to it once it is
  // enabled again.
  const refused = error !== null && !add.isPending;
  useEffect(() => {
    if (refused) field.current?.focus();
  }, [refused, error]);
  const close = () => {
    if (add.isPending) return;
    setValue('');
    setError(null);
    onOpenChange(false);
  };
  const localpart = value.trim();
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        {/* The dialog exists to type this one value: its field takes the keys, not the close button before it. */}
        <Dialog.Content className={styles.dialog} onCloseAutoFocus={leaveFocusToComposer}
          onOpenAutoFocus={(e) => {
            e.preventDefault();
            field.current?.focus();
          }}>
          <div className={styles.dialogHead}>
            <Dialog.Title>{t('add.title')}</Dialog.Title>
            {/* While the chat is being opened the dialog stays: it has no close button then. */}
            {add.isPending ? null : (
              <Dialog.Close className={styles.iconButton} aria-label={tRoom('settings.close')}><X size={16} aria-hidden="true" /></Dialog.Close>
            )}
          </div>
          <Dialog.Description hidden>{t('add.description')}</Dialog.Description>
          <form className={styles.label} onSubmit={(e) => {
            e.preventDefault();
            if (localpart === '' || add.isPending) return;
            setError(null);
            // What is typed while the chat opens goes to its composer.
            composerKeys.hold(document, e.currentTarget.closest('[role="dialog"]') ?? e.currentTarget);
            add.mutate(localpart);
          }}>
            <label className={styles.label} htmlFor="contact-localpart">{t('add.userId')}</label>
            <input ref={field} id="contact-localpart" className={styles.field} value={value} autoCapitalize="off"
              autoCorrect="off" spellCheck={false} maxLength={255} disabled={add.isPending}
              aria-invalid={error !== null} aria-describedby={error ? 'contact-localpart-error' : undefined}
              onChange={(e) => setValue(e.target.value)} />
            {error ? <p id="contact-localpart-error" role="alert" className={styles.error}>{error}</p> : null}
            <div className={styles.buttons}>
              <button type="button" className="btn btn-outline" disabled={add.isPending} onClick={close}>{t('add.cancel')}</button>
              <button type="submit" className="btn btn-default" disabled={localpart === '' || add.isPending}>
                {add.isPending ? t('add.adding') : t('add.submit')}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
