// A destructive confirmation of the settings window: a title, a text, "Cancel" and the action.
// While the action runs the dialog cannot be dismissed.
import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

interface Props {
  title: string;
  body: string;
  action: string;
  error: string | null;
  running: boolean;
  onConfirm: () => void;
  onClose: () => void;
  /** What the user should know or do before confirming, below the text. */
  children?: ReactNode;
}

export function ConfirmDialog({ title, body, action, error, running, onConfirm, onClose, children }: Props) {
  const { t } = useTranslation('common');
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !running && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="settings__overlay" />
        <Dialog.Content className="settings__dialog" aria-describedby={undefined}>
          <Dialog.Title className="settings__subheading">{title}</Dialog.Title>
          <p className="settings__row-hint">{body}</p>
          {children}
          {error && (
            <p role="alert" className="settings__error">
              {error}
            </p>
          )}
          <div className="settings__dialog-buttons">
            <button type="button" className="settings__button" disabled={running} onClick={onClose}>
              {t('cancel')}
            </button>
            <button type="button" className="settings__button settings__button--destructive" disabled={running} onClick={onConfirm}>
              {running && <span className="spinner settings__button-spinner" aria-hidden="true" />}
              {action}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
