// Asked before an edit replaces what the composer holds.
import * as Dialog from '@radix-ui/react-dialog';
import { useTranslation } from 'react-i18next';

export function EditConfirmDialog({
  onKeep,
  onClearAndEdit,
  returnFocus,
}: {
  onKeep: () => void;
  onClearAndEdit: () => void;
  /** Where the focus goes once the dialog has closed: no button of its own opened it. */
  returnFocus: () => void;
}) {
  const { t } = useTranslation('room');
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onKeep()}>
      <Dialog.Portal>
        <Dialog.Overlay className="composer-dialog-overlay" />
        <Dialog.Content
          role="alertdialog"
          className="composer-dialog"
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            returnFocus();
          }}
        >
          <Dialog.Title className="composer-dialog-title">{t('edit.confirmTitle')}</Dialog.Title>
          <Dialog.Description>{t('edit.confirmDescription')}</Dialog.Description>
          <div className="composer-dialog-buttons">
            <button type="button" className="btn btn-outline" onClick={onKeep}>
              {t('edit.keepDraft')}
            </button>
            <button type="button" className="btn btn-destructive" onClick={onClearAndEdit}>
              {t('edit.clearAndEdit')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
