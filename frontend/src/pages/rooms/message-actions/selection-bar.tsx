// Shown in place of the composer in selection mode: the count and the two ways to forward.
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import type { ForwardMode } from '../../../api/message-commands';

interface Props {
  count: number;
  busy: boolean;
  /** Escape is left to the dialog while it is open. */
  dialogOpen: boolean;
  onCancel: () => void;
  onForward: (mode: ForwardMode) => void;
}

export function SelectionBar({ count, busy, dialogOpen, onCancel, onForward }: Props) {
  const { t } = useTranslation('message');
  useEffect(() => {
    if (dialogOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dialogOpen, onCancel]);
  const disabled = busy || count === 0;
  return (
    <div className="message-selection-bar" role="toolbar" aria-label={t('selection.selectedCount', { count })}>
      <button type="button" onClick={onCancel}>
        {t('selection.cancel')}
      </button>
      <span className="count" aria-live="polite">
        {t('selection.selectedCount', { count })}
      </span>
      <button type="button" disabled={disabled} onClick={() => onForward('individually')}>
        {t('selection.forwardIndividually')}
      </button>
      <button type="button" disabled={disabled} onClick={() => onForward('bundle')}>
        {t('selection.forwardBundle')}
      </button>
    </div>
  );
}
