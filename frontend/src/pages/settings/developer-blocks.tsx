// The developer blocks of the advanced section that have rules of their own: the custom Minutes
// backend (its saves can be refused while audio work runs) and the account data viewer.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import type { BackendEventPayloads } from '../../api/contract.generated';
import { matrixApi, SettingsEvents } from '../../api/matrix-api';
import { writeClipboardText } from '../../api/shell-calls';
import { AddressForm, asBool, ErrorLine, field, Row, Switch, useAppEvent } from './settings-controls';
import { jsonTokens } from './settings-model';
import { queryKeys } from '../../data/query-keys';

/** The Minutes backend's two known refusals of a backend change, or null for any other failure. */
export function minutesRefusalKey(error: unknown): 'customMinutesServerBusy' | 'customMinutesServerBindingFailed' | null {
  const text = commandErrorText(error) ?? '';
  if (text.includes('MINUTES_BACKEND_SWITCH_BUSY')) return 'customMinutesServerBusy';
  if (text.includes('MINUTES_BACKEND_BINDING_UNAVAILABLE')) return 'customMinutesServerBindingFailed';
  return null;
}

export function CustomMinutesBlock() {
  const { t } = useTranslation('common');
  const [enabled, setEnabled] = useState(false);
  const [text, setText] = useState('');
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  // The key of what failed; its text follows a change of language.
  const [error, setError] = useState<'customMinutesServerLoadFailed' | 'customMinutesServerSaveFailed' | 'customMinutesServerBusy' | 'customMinutesServerBindingFailed' | null>(null);
  // Only the latest read's answer is applied: an older one may arrive after a newer one.
  const reads = useRef(0);
  const fetchSetting = () => {
    const seq = ++reads.current;
    matrixApi.getCustomMinutesServer().then(
      (raw) => {
        if (seq !== reads.current) return;
        const server = field('server')(raw);
        setEnabled(asBool(field('enabled')(raw)) ?? false);
        setText(typeof server === 'string' ? server : '');
        setError(null);
        setLoaded(true);
        setLoading(false);
      },
      () => {
        if (seq !== reads.current) return;
        setError('customMinutesServerLoadFailed');
        setLoading(false);
      },
    );
  };
  useEffect(fetchSetting, []);
  useAppEvent<BackendEventPayloads['settings:custom-minutes-server-changed']>(SettingsEvents.CustomMinutesServerChanged, () => {
    setLoading(true);
    fetchSetting();
  });

  const save = (on: boolean, server: string) => {
    setSaving(true);
    setError(null);
    matrixApi.setCustomMinutesServer(on, server)
      .then(
        () => {
          setEnabled(on);
          setSaved(true);
        },
        (e: unknown) => setError(minutesRefusalKey(e) ?? 'customMinutesServerSaveFailed'),
      )
      .finally(() => setSaving(false));
  };
  return (
    <div className="settings__block" data-testid="custom-minutes">
      <Row label={t('customMinutesServer')} hint={t('customMinutesServerHint')}>
        <Switch
          label={t('customMinutesServer')}
          checked={enabled}
          disabled={!loaded || loading || saving}
          onChange={(on) => {
            if (on) {
              setEnabled(true);
              setSaved(false);
            } else save(false, text);
          }}
        />
      </Row>
      {enabled && (
        <AddressForm
          label={t('customMinutesServerUrl')}
          id="custom-minutes"
          placeholder="https://minutes.example.org/"
          required
          value={text}
          saving={saving}
          saved={saved}
          busy={loading}
          onEdit={(next) => {
            setText(next);
            setSaved(false);
          }}
          onSave={() => {
            if (text.trim()) save(true, text);
          }}
        />
      )}
      <ErrorLine error={error && t(error)} />
    </div>
  );
}

const kCopyNoticeMs = 2000;

function ColouredJson({ value, label }: { value: unknown; label: string }) {
  const tokens = useMemo(() => jsonTokens(value), [value]);
  return (
    // It scrolls, so the keyboard must reach it too.
    // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
    <pre className="settings__json" data-testid="account-data-json" tabIndex={0} role="region" aria-label={label}>
      {tokens.map((token, i) =>
        token.kind === 'punctuation' ? token.text : <span key={i} className={`settings__json-${token.kind}`}>{token.text}</span>,
      )}
    </pre>
  );
}

export function AccountDataPanel() {
  const { t } = useTranslation('common');
  const [open, setOpen] = useState(false);
  const [copy, setCopy] = useState<'copied' | 'copyFailed' | null>(null);
  const data = useQuery({
    queryKey: queryKeys.matrixAccountData(),
    queryFn: () => matrixApi.getAccountData(),
    enabled: open,
    retry: false,
  });
  useEffect(() => {
    if (!copy) return;
    const timer = setTimeout(() => setCopy(null), kCopyNoticeMs);
    return () => clearTimeout(timer);
  }, [copy]);
  return (
    <div className="settings__card">
      <div className="settings__card-header">
        <button type="button" className="settings__disclosure" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {open ? '▾' : '▸'} {t('accountData')}
        </button>
        {open && data.isSuccess && (
          <button
            type="button"
            className="settings__button"
            onClick={() =>
              void writeClipboardText(JSON.stringify(data.data, null, 2) ?? 'null').then(
                () => setCopy('copied'),
                () => setCopy('copyFailed'),
              )
            }
          >
            {copy ? t(copy) : t('copy')}
          </button>
        )}
      </div>
      {open && (
        <div className="settings__json-box">
          {data.isPending && <div className="settings__row-hint">{t('loading')}</div>}
          {data.isError && (
            <div className="settings__row">
              <p role="alert" className="settings__error settings__row-text">
                {commandErrorText(data.error) ?? t('developerDataLoadFailed')}
              </p>
              <button type="button" className="settings__button" disabled={data.isFetching} onClick={() => void data.refetch()}>
                {t('retry')}
              </button>
            </div>
          )}
          {data.isSuccess && <ColouredJson value={data.data} label={t('accountData')} />}
        </div>
      )}
    </div>
  );
}
