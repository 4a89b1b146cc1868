// The developer settings: developer mode, and with it the custom homeserver, meeting server and
// Minutes backend and the account data; the Agent thread stage conclusions; the legacy Messenger
// switch.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { matrixApi, SettingsEvents } from '../../api/matrix-api';
import { AccountDataPanel, CustomMinutesBlock, minutesRefusalKey } from './developer-blocks';
import { AddressForm, asBool, ErrorLine, field, Row, Switch, useAppEvent, useSetting, warn } from './settings-controls';

/** The text of a failed developer-mode switch: the Minutes backend's two known refusals, else a retry. */
export function devModeFailureKey(error: unknown): 'customMinutesServerBusy' | 'customMinutesServerBindingFailed' | 'developerModeSaveFailed' {
  return minutesRefusalKey(error) ?? 'developerModeSaveFailed';
}

interface CustomServer {
  enabled: boolean;
  server: string;
}
const asCustomServer =
  (key: 'homeserver' | 'server') =>
  (raw: unknown): CustomServer | undefined => {
    const enabled = asBool(field('enabled')(raw));
    const server = field(key)(raw);
    return enabled === undefined ? undefined : { enabled, server: typeof server === 'string' ? server : '' };
  };

/** Whether an event payload is this setting's change: its flag and its address, nothing of another shape. */
const isChangeOf = (key: 'homeserver' | 'server', payload: unknown): boolean =>
  typeof field('enabled')(payload) === 'boolean' && typeof field(key)(payload) === 'string';

/** What differs between the custom homeserver and the custom meeting server. */
interface CustomServerKind {
  read: () => Promise<unknown>;
  write: (enabled: boolean, server: string) => Promise<unknown>;
  /** The name of the address in the answers and the change event. */
  key: 'homeserver' | 'server';
  event: string;
  switchLabel: 'enableCustomHomeserver' | 'enableCustomMeetingServer';
  fieldLabel: 'customHomeserver' | 'customMeetingServer';
  fieldId: string;
  placeholder: string;
  failure: 'customHomeserverSaveFailed' | 'customMeetingServerSaveFailed';
  /** Switching on with an empty field only shows the form. */
  waitsForAddress: boolean;
}

const kCustomHomeserver: CustomServerKind = {
  read: () => matrixApi.getCustomHomeserver(),
  write: (enabled, homeserver) => matrixApi.setCustomHomeserver(enabled, homeserver),
  key: 'homeserver',
  event: SettingsEvents.CustomHomeserverChanged,
  switchLabel: 'enableCustomHomeserver',
  fieldLabel: 'customHomeserver',
  fieldId: 'custom-homeserver',
  placeholder: 'matrix.example.org',
  failure: 'customHomeserverSaveFailed',
  waitsForAddress: false,
};

const kCustomMeetingServer: CustomServerKind = {
  read: () => matrixApi.getCustomMeetingServer(),
  write: (enabled, server) => matrixApi.setCustomMeetingServer(enabled, server),
  key: 'server',
  event: SettingsEvents.CustomMeetingServerChanged,
  switchLabel: 'enableCustomMeetingServer',
  fieldLabel: 'customMeetingServer',
  fieldId: 'custom-meeting-server',
  placeholder: 'https://meet.example.org',
  failure: 'customMeetingServerSaveFailed',
  waitsForAddress: true,
};

function CustomServerBlock({ kind }: { kind: CustomServerKind }) {
  const { t } = useTranslation('common');
  const accept = asCustomServer(kind.key);
  // The change event only says that the setting changed: the block reads it again, and only the
  // latest read's answer counts.
  const [setting, setSetting] = useSetting<CustomServer>(kind.read, accept, kind.event, () => undefined);
  const reads = useRef(0);
  useAppEvent<unknown>(kind.event, (payload) => {
    if (!isChangeOf(kind.key, payload)) return;
    const read = ++reads.current;
    kind.read().then((raw) => {
      const next = accept(raw);
      if (read === reads.current && next !== undefined) setSetting(next);
    }, warn(`read ${kind.event} failed`));
  });
  const [text, setText] = useState<string | null>(null);
  const [error, setError] = useState<CustomServerKind['failure'] | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const shownText = text ?? setting?.server ?? '';
  const save = (enabled: boolean, server: string, previous: CustomServer | undefined) => {
    setError(null);
    setSetting({ enabled, server });
    return kind.write(enabled, server).catch(() => {
      if (previous) setSetting(previous);
      setError(kind.failure);
      throw new Error('not saved');
    });
  };
  return (
    <>
      <Row label={t(kind.switchLabel)}>
        <Switch
          label={t(kind.switchLabel)}
          checked={!!setting?.enabled}
          disabled={setting === undefined}
          onChange={(on) => {
            if (on && kind.waitsForAddress && !shownText.trim()) {
              setError(null);
              setSetting({ enabled: true, server: shownText });
              return;
            }
            void save(on, shownText, setting).catch(() => {});
          }}
        />
      </Row>
      {setting?.enabled && (
        <AddressForm
          label={t(kind.fieldLabel)}
          id={kind.fieldId}
          placeholder={kind.placeholder}
          value={shownText}
          saving={saving}
          saved={saved}
          onEdit={(next) => {
            setText(next);
            setSaved(false);
          }}
          onSave={() => {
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
        />
      )}
      <ErrorLine error={error && t(error)} />
    </>
  );
}

function LegacyMessengerRow() {
  const { t } = useTranslation('common');
  const [legacy, setLegacy] = useSetting(
    () => matrixApi.getLegacyMessengerDiscovery(),
    (raw) => asBool(field('enabled')(raw) ?? raw),
    SettingsEvents.LegacyMessengerDiscoveryChanged,
    (p) => asBool(field('enabled')(p)),
  );
  const [saving, setSaving] = useState(false);
  return (
    <Row label={t('legacyMessengerDiscovery')}>
      <Switch
        label={t('legacyMessengerDiscovery')}
        checked={legacy ?? false}
        disabled={legacy === undefined || saving}
        onChange={(on) => {
          setSaving(true);
          matrixApi.setLegacyMessengerDiscovery(on)
            .then(() => setLegacy(on), warn('save legacy messenger discovery failed'))
            .finally(() => setSaving(false));
        }}
      />
    </Row>
  );
}

export function AdvancedSection({ hasSession, legacyAvailable }: { hasSession: boolean; legacyAvailable: boolean }) {
  const { t } = useTranslation('common');
  const enabledOf = (raw: unknown) => asBool(field('enabled')(raw) ?? raw);
  const [devMode, setDevMode] = useSetting(
    () => matrixApi.getDevMode(),
    enabledOf,
    SettingsEvents.DevModeChanged,
    (p) => asBool(field('enabled')(p)),
  );
  const [devError, setDevError] = useState<ReturnType<typeof devModeFailureKey> | null>(null);
  const [conclusions, setConclusions] = useSetting(
    () => matrixApi.getShowAgentThreadStageConclusions(),
    enabledOf,
    SettingsEvents.ShowAgentThreadStageConclusionsChanged,
    (p) => asBool(field('enabled')(p)),
  );
  return (
    <>
      <h2 className="settings__heading">{t('advanced')}</h2>
      <div className="settings__card">
        <Row label={t('developerMode')} hint={devError ? t(devError) : undefined}>
          <Switch
            label={t('developerMode')}
            checked={devMode ?? false}
            onChange={(on) => {
              setDevError(null);
              matrixApi.setDevMode(on).then(
                () => setDevMode(on),
                (e: unknown) => setDevError(devModeFailureKey(e)),
              );
            }}
          />
        </Row>
        {devMode && (
          <>
            <CustomServerBlock kind={kCustomHomeserver} />
            <CustomServerBlock kind={kCustomMeetingServer} />
            <CustomMinutesBlock />
          </>
        )}
        <Row label={t('showAgentThreadStageConclusions')}>
          <Switch
            label={t('showAgentThreadStageConclusions')}
            checked={conclusions ?? true}
            onChange={(on) => {
              setConclusions(on);
              matrixApi.setShowAgentThreadStageConclusions(on).catch(
                warn('save stage conclusions failed'),
              );
            }}
          />
        </Row>
        {legacyAvailable && <LegacyMessengerRow />}
      </div>
      {devMode && hasSession && <AccountDataPanel />}
    </>
  );
}
