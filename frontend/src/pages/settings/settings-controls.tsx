// The controls and hooks every section of the settings window is built from: a labelled row, a
// switch, a back-end event subscription for the component's life, and a setting that is read
// once and then follows its change event.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { logWarning } from '../../api/frontend-log';
import { listenBackendEvent } from '../../api/matrix-api';

/** A failure handler that writes a warning about `what` to the back-end log. */
export const warn = (what: string) => (error: unknown) => logWarning(what, error);

/** Subscribes to a back-end event for the component's life; a late subscription is released. */
export function useAppEvent<T>(name: string, handler: (payload: T) => void) {
  useEffect(() => {
    let done = false;
    let unlisten: (() => void) | undefined;
    void listenBackendEvent<T>(name, (payload) => handler(payload)).then((off) => {
      if (done) off();
      else unlisten = off;
    });
    return () => {
      done = true;
      unlisten?.();
    };
  }, [name]); // eslint-disable-line react-hooks/exhaustive-deps
}

export function Row({ label, hint, children }: { label: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="settings__row">
      <div className="settings__row-text">
        <div className="settings__row-label">{label}</div>
        {hint && <div className="settings__row-hint">{hint}</div>}
      </div>
      <div className="settings__row-control">{children}</div>
    </div>
  );
}

export function Switch({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled?: boolean; onChange: (on: boolean) => void }) {
  return (
    <input
      type="checkbox"
      role="switch"
      aria-label={label}
      className="settings__switch"
      checked={checked}
      disabled={disabled}
      onChange={(e) => onChange(e.target.checked)}
    />
  );
}

export function useSetting<T>(read: () => Promise<unknown>, accept: (raw: unknown) => T | undefined, event: string, fromEvent: (p: unknown) => T | undefined) {
  const [value, setValue] = useState<T | undefined>(undefined);
  useEffect(() => {
    let current = true;
    read().then((raw) => {
      const v = accept(raw);
      if (current && v !== undefined) setValue(v);
    }, warn(`read ${event} failed`));
    return () => {
      current = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  useAppEvent<unknown>(event, (payload) => {
    const v = fromEvent(payload);
    if (v !== undefined) setValue(v);
  });
  return [value, setValue] as const;
}

export const asBool = (raw: unknown) => (typeof raw === 'boolean' ? raw : undefined);
export const field = (key: string) => (p: unknown) => (p && typeof p === 'object' ? (p as Record<string, unknown>)[key] : undefined);


/** A server address field with its Save button ("Saving…", then "Saved" until the next edit). */
export function AddressForm(props: {
  label: string;
  id: string;
  placeholder: string;
  value: string;
  required?: boolean;
  saving: boolean;
  saved: boolean;
  busy?: boolean;
  onEdit: (text: string) => void;
  onSave: () => void;
}) {
  const { t } = useTranslation('common');
  const { label, id, placeholder, value, required, saving, saved, busy, onEdit, onSave } = props;
  return (
    <form
      className="settings__row"
      onSubmit={(e) => {
        e.preventDefault();
        onSave();
      }}
    >
      <label className="settings__field settings__row-text">
        <span>{label}</span>
        <input id={id} name={id} placeholder={placeholder} required={required} value={value} onChange={(e) => onEdit(e.target.value)} />
      </label>
      <button type="submit" className="settings__button" disabled={!!busy || saving || saved || !value.trim()}>
        {saving ? t('saving') : saved ? t('saved') : t('save')}
      </button>
    </form>
  );
}

/** The error line under a block, when there is one. */
export function ErrorLine({ error }: { error: string | null }) {
  return error ? (
    <p role="alert" className="settings__error">
      {error}
    </p>
  ) : null;
}
