// A timeline row in selection mode: forwardable rows carry a checkbox and toggle on a click,
// the others are inert.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

interface Props {
  selecting: boolean;
  forwardable: boolean;
  selected: boolean;
  onToggle: () => void;
  children: ReactNode;
}

export function SelectableRow({ selecting, forwardable, selected, onToggle, children }: Props) {
  const { t } = useTranslation('message');
  if (!selecting) return <>{children}</>;
  if (!forwardable) {
    return (
      <div className="message-selectable inert" inert>
        {children}
      </div>
    );
  }
  return (
    // The checkbox is the keyboard's way in; a click anywhere on the row does the same.
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions
    <div className={`message-selectable${selected ? ' selected' : ''}`} onClick={onToggle}>
      <input
        type="checkbox"
        checked={selected}
        aria-label={selected ? t('selection.deselect') : t('selection.select')}
        onClick={(e) => e.stopPropagation()}
        onChange={onToggle}
      />
      <div className="message-selectable-body">{children}</div>
    </div>
  );
}
