// The suggestion lists above the composer (mentions, commands, recent messages, quick phrases):
// a list box whose active entry follows the keys of the editor, which keeps the focus.
export interface MenuOption {
  key: string;
  label: string;
  detail?: string;
  /** Offers a remove button beside the entry, with this accessible label. */
  removeLabel?: string;
}

interface Props {
  id: string;
  label: string;
  options: readonly MenuOption[];
  active: number;
  onChoose: (index: number) => void;
  onRemove?: (index: number) => void;
}

export function ComposerMenu({ id, label, options, active, onChoose, onRemove }: Props) {
  return (
    <div className="composer-menu" role="listbox" id={id} aria-label={label}>
      {options.map((o, i) => (
        <div key={o.key} role="none" className="composer-menu-row">
          <div
            id={`${id}-${i}`}
            role="option"
            tabIndex={-1}
            aria-selected={i === active}
            className={i === active ? 'active' : undefined}
            onMouseDown={(e) => {
              e.preventDefault();
              onChoose(i);
            }}
          >
            <span className="composer-menu-label">{o.label}</span>
            {o.detail ? <span className="composer-menu-detail">{o.detail}</span> : null}
          </div>
          {o.removeLabel && onRemove ? (
            <button
              type="button"
              className="composer-menu-remove"
              aria-label={o.removeLabel}
              title={o.removeLabel}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => onRemove(i)}
            >
              ×
            </button>
          ) : null}
        </div>
      ))}
    </div>
  );
}
