// The developer settings: developer mode, and with it the custom homeserver; the Agent thread
// stage conclusions.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import { invokeCommand, SettingsEvents } from '../../api/matrix-api';
import { asBool, field, Row, Switch, useSetting, warn } from './settings-controls';

/** The text of a failed developer-mode switch: the Minutes backend's two known refusals, else a retry. */
export function devModeFailureKey(error: unknown): 'devModeBusy' | 'devModeBindingUnavailable' | 'devModeSaveFailed' {
  const text = commandErrorText(error) ?? '';
  if (text.includes('MINUTES_BACKEND_SWITCH_BUSY')) return 'devModeBusy';
  if (text.includes('MINUTES_BACKEND_BINDING_UNAVAILABLE')) return 'devModeBindingUnavailable';
  return 'devModeSaveFailed';
}

interface CustomHomeserver {
  enabled: boolean;
  homeserver: string;
}
const asCustom = (raw: unknown): CustomHomeserver | undefined => {
  const enabled = asBool(field('enabled')(raw));
  const homeserver = field('homeserver')(raw);
  return enabled === undefined ? undefined : { enabled, homeserver: typeof homeserver === 'string' ? homeserver : '' };
};

function CustomHomeserverBlock() {
  const { t } = useTranslation('common');
  const [setting, setSetting] = useSetting<CustomHomeserver>(
    () => invokeCommand('settings_get_custom_homeserver'),
    asCustom,
    SettingsEvents.CustomHomeserverChanged,
    asCustom,
  );
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const shownText = text ?? setting?.homeserver ?? '';
  const save = (enabled: boolean, homeserver: string, previous: CustomHomeserver | undefined) => {
    setError(null);
    setSetting({ enabled, homeserver });
    return invokeCommand('settings_set_custom_homeserver', { enabled, homeserver }).catch(() => {
      if (previous) setSetting(previous);
      setError(t('customHomeserverSaveFailed'));
      throw new Error('not saved');
    });
  };
  return (
    <>
      <Row label={t('enableCustomHomeserver')}>
        <Switch
          label={t('enableCustomHomeserver')}
          checked={!!setting?.enabled}
          disabled={setting === undefined}
          onChange={(on) => void save(on, shownText, setting).catch(() => {})}
        />
      </Row>
      {setting?.enabled && (
        <form
          className="settings__row"
          onSubmit={(e) => {
            e.preventDefault();
            const trimmed = shownText.trim();
            if (!trimmed) return;
            setSaving(true);
            save(true, trimmed, setting)
              .then(() => {
                setText(trimmed);
                setSaved(true);
                setTimeout(() => setSaved(false), 2000);
              })
              .catch(() => {})
              .finally(() => setSaving(false));
          }}
        >
          <label className="settings__field settings__row-text">
            <span>{t('homeserver')}</span>
            <input
              id="custom-homeserver"
              name="custom-homeserver"
              placeholder="matrix.example.org"
              value={shownText}
              onChange={(e) => {
                setText(e.target.value);
                setSaved(false);
              }}
            />
          </label>
          <button type="submit" className="settings__button" disabled={saving || saved || !shownText.trim()}>
            {saving ? t('saving') : saved ? t('saved') : t('save')}
          </button>
        </form>
      )}
      {error && (
        <p role="alert" className="settings__error">
          {error}
        </p>
      )}
    </>
  );
}

export function AdvancedSection() {
  const { t } = useTranslation('common');
  const enabledOf = (raw: unknown) => asBool(field('enabled')(raw) ?? raw);
  const [devMode, setDevMode] = useSetting(
    () => invokeCommand('settings_get_dev_mode'),
    enabledOf,
    SettingsEvents.DevModeChanged,
    (p) => asBool(field('enabled')(p)),
  );
  const [devError, setDevError] = useState<string | null>(null);
  const [conclusions, setConclusions] = useSetting(
    () => invokeCommand('settings_get_show_agent_thread_stage_conclusions'),
    enabledOf,
    SettingsEvents.ShowAgentThreadStageConclusionsChanged,
    (p) => asBool(field('enabled')(p)),
  );
  return (
    <>
      <h2 className="settings__heading">{t('advanced')}</h2>
      <div className="settings__card">
        <Row label={t('developerMode')} hint={devError ?? undefined}>
          <Switch
            label={t('developerMode')}
            checked={devMode ?? false}
            onChange={(on) => {
              setDevError(null);
              invokeCommand('settings_set_dev_mode', { enabled: on }).then(
                () => setDevMode(on),
                (e: unknown) => setDevError(t(devModeFailureKey(e))),
              );
            }}
          />
        </Row>
        {devMode && <CustomHomeserverBlock />}
        <Row label={t('stageConclusions')}>
          <Switch
            label={t('stageConclusions')}
            checked={conclusions ?? true}
            onChange={(on) => {
              setConclusions(on);
              invokeCommand('settings_set_show_agent_thread_stage_conclusions', { enabled: on }).catch(
                warn('save stage conclusions failed'),
              );
            }}
          />
        </Row>
      </div>
      {!devMode && <p className="settings__row-hint">{t('advancedHint')}</p>}
    </>
  );
}
