// Asks before a message is withdrawn for everyone or a failed one is deleted locally.
import * as Dialog from '@radix-ui/react-dialog';
import { useState } from 'react';
import { localizeCommandError } from '../../../api/command-errors';
import { useSharedTranslation } from '../../../i18n/shared-translation';

interface Props {
  kind: 'redact' | 'delete' | null;
  onConfirm: () => Promise<unknown>;
  onClose: () => void;
}

export function ConfirmRemoveDialog({ kind, onConfirm, onClose }: Props) {
  const { t } = useSharedTranslation('message');
  const { t: tCommon } = useSharedTranslation('common');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const close = () => {
    if (running) return;
    setError(null);
    onClose();
  };
  return (
    <Dialog.Root open={kind !== null} onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        {kind && (
          <Dialog.Content className="dialog-content message-confirm">
            <Dialog.Title>{t(`confirmRedact.${kind}.title`)}</Dialog.Title>
            <Dialog.Description>{t(`confirmRedact.${kind}.description`)}</Dialog.Description>
            {error && <p role="alert">{error}</p>}
            <div className="dialog-buttons">
              <button type="button" className="btn btn-outline" onClick={close} disabled={running}>
                {t('confirmRedact.cancel')}
              </button>
              <button
                type="button"
                className="btn btn-destructive"
                disabled={running}
                onClick={() => {
                  setRunning(true);
                  onConfirm().then(
                    () => {
                      setRunning(false);
                      onClose();
                    },
                    (e: unknown) => {
                      setRunning(false);
                      setError(localizeCommandError(e, tCommon));
                    },
                  );
                }}
              >
                {t(kind === 'redact' ? 'actions.redact' : 'actions.delete')}
              </button>
            </div>
          </Dialog.Content>
        )}
      </Dialog.Portal>
    </Dialog.Root>
  );
}
