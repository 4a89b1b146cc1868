// The settings window: a column of sections and the selected section's content. Every value is
// read and written through the back end and follows the settings events of other windows.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import type { AppInfo, BackendEventPayloads, MessageNotificationState } from '../../api/contract.generated';
import { AppEvents, matrixApi, SettingsEvents } from '../../api/matrix-api';
import type { Session } from '../../api/types';
import { applyTheme, getThemePreference, isThemePreference, subscribeTheme } from '../../bootstrap/theme';
import { isMessengerAllowed } from '../../data/platforms';
import { queries } from '../../data/queries';
import { i18n, isSupportedLanguage, setLanguage } from '../../i18n';
import { desktopPlatform } from '../../shared/platform';
import { Spinner } from '../../ui/spinner';
import { renderMarkdown } from '../../ui/rich-text';
import {
  formatSize,
  initialSection,
  isDingtalkAllowed,
  sectionFromEvent,
  shownSection,
  testVersionLabel,
  updateButtonText,
  updateStatusText,
  visibleSections,
  type Section,
  type TestVersion,
  type UpdateState,
} from './settings-model';
import { LoginDevicesCard } from './login-devices-card';
import { OrganizationCard } from './organization-card';
import { AdvancedSection } from './advanced-section';
import { IntegrationsSection } from './integrations-section';
import { asBool, field, Row, Switch, useAppEvent, useSetting, warn } from './settings-controls';
import { ProfileCard } from './profile-card';
import { SavedAccountsCard } from './saved-accounts-card';
import { KeyBackupCard } from './key-backup';
import { SignOutCard } from './sign-out-card';
import './settings.css';
import { queryKeys } from '../../data/query-keys';
import { Select } from '../../ui/select';
import { useThreadListMode } from '../../data/thread-list-mode';

const kSignedOut: Session = { hasSession: false, homeserver: null, userId: null, displayName: null, emailAddress: null, avatarUrl: null };

function AccountSection({ session }: { session: Session }) {
  const { t } = useTranslation('common');
  return (
    <>
      <h2 className="settings__heading">{t('account')}</h2>
      <ProfileCard session={session} />
      <OrganizationCard />
      <SavedAccountsCard />
      <LoginDevicesCard />
      <KeyBackupCard />
      <SignOutCard />
    </>
  );
}

/** Whether contact invitations of this account are accepted without asking; on while unknown. */
function AutoAcceptInvitesRow({ userId }: { userId: string }) {
  const { t } = useTranslation('common');
  const client = useQueryClient();
  const key = queryKeys.autoAcceptContactInvites(userId);
  const value = useQuery({
    queryKey: key,
    queryFn: async () => asBool(await matrixApi.getAutoAcceptContactInvites()) ?? true,
  });
  const save = useMutation({
    mutationFn: (enabled: boolean) => matrixApi.setAutoAcceptContactInvites(enabled),
    onSuccess: (_, enabled) => client.setQueryData(key, enabled),
    onError: warn('save auto accept contact invites failed'),
  });
  return (
    <Row label={t('autoAcceptContactInvites')} hint={t('autoAcceptContactInvitesDescription')}>
      <Switch
        label={t('autoAcceptContactInvites')}
        checked={value.data ?? true}
        disabled={value.isPending || save.isPending}
        onChange={(on) => save.mutate(on)}
      />
    </Row>
  );
}

function GeneralSection({ userId }: { userId: string | null }) {
  const { t } = useTranslation('common');
  const [theme, setThemeState] = useState(getThemePreference());
  useEffect(() => subscribeTheme(setThemeState), []);
  const language = isSupportedLanguage(i18n.language) ? i18n.language : 'en';
  const mode = (raw: unknown) => (raw === 'panel' || raw === 'quickEntry' ? raw : undefined);
  // The page's one reading of the thread list mode, which its change event keeps current.
  const client = useQueryClient();
  const threadMode = useThreadListMode();
  const [groupAutoInit, setGroupAutoInit] = useSetting(
    () => matrixApi.getWorkspaceGroupAutoInit(),
    (raw) => asBool(field('enabled')(raw) ?? raw),
    SettingsEvents.WorkspaceGroupAutoInitChanged,
    (p) => asBool(field('enabled')(p)),
  );
  const [savingGroupAutoInit, setSavingGroupAutoInit] = useState(false);
  const [enterNewline, setEnterNewline] = useSetting(
    () => matrixApi.getEnterForNewline(),
    (raw) => asBool(field('enabled')(raw) ?? raw),
    SettingsEvents.EnterForNewlineChanged,
    (p) => asBool(field('enabled')(p)),
  );
  return (
    <>
      <h2 className="settings__heading">{t('general')}</h2>
      <div className="settings__card">
        <Row label={t('theme')}>
          <Select
            aria-label={t('theme')}
            value={theme}
            onChange={(e) => {
              const next = e.target.value;
              if (!isThemePreference(next)) return;
              applyTheme(next);
              matrixApi.setTheme(next).catch(warn('save theme failed'));
            }}
          >
            <option value="device">{t('themeDevice')}</option>
            <option value="light">{t('themeLight')}</option>
            <option value="dark">{t('themeDark')}</option>
          </Select>
        </Row>
        <Row label={t('language')}>
          <Select
            aria-label={t('language')}
            value={language}
            onChange={(e) => {
              const next = e.target.value;
              if (!isSupportedLanguage(next)) return;
              void setLanguage(next);
              matrixApi.setLanguage(next).catch(warn('save language failed'));
            }}
          >
            <option value="en">{t('english')}</option>
            <option value="zh-CN">{t('chinese')}</option>
          </Select>
        </Row>
        <Row label={t('threadListMode')}>
          <Select
            aria-label={t('threadListMode')}
            value={threadMode}
            onChange={(e) => {
              const next = mode(e.target.value);
              if (!next) return;
              client.setQueryData(queryKeys.threadListMode(), next);
              matrixApi.setThreadListMode(next).catch(warn('save thread list mode failed'));
            }}
          >
            <option value="panel">{t('threadListModePanel')}</option>
            <option value="quickEntry">{t('threadListModeQuickEntry')}</option>
          </Select>
        </Row>
        <Row
          label={t('enterForNewline')}
          hint={desktopPlatform() === 'macOS' ? t('enterForNewlineShortcutMac') : t('enterForNewlineShortcutOther')}
        >
          <Switch
            label={t('enterForNewline')}
            checked={enterNewline ?? false}
            onChange={(on) => {
              setEnterNewline(on);
              matrixApi.setEnterForNewline(on).catch(warn('save enter for newline failed'));
            }}
          />
        </Row>
        {userId && <AutoAcceptInvitesRow userId={userId} />}
        <Row label={t('workspaceGroupAutoInit')} hint={t('workspaceGroupAutoInitDescription')}>
          <Switch
            label={t('workspaceGroupAutoInit')}
            checked={groupAutoInit ?? true}
            disabled={groupAutoInit === undefined || savingGroupAutoInit}
            onChange={(on) => {
              setSavingGroupAutoInit(true);
              matrixApi.setWorkspaceGroupAutoInit(on)
                .then(() => setGroupAutoInit(on), warn('save workspace group auto init failed'))
                .finally(() => setSavingGroupAutoInit(false));
            }}
          />
        </Row>
      </div>
    </>
  );
}

function NotificationsSection() {
  const { t } = useTranslation('common');
  const [state, setState] = useState<MessageNotificationState | null>(null);
  useEffect(() => {
    let current = true;
    const read = () => {
      matrixApi.getMessageNotificationState().then(
        (s) => current && setState(s),
        warn('read notification state failed'),
      );
    };
    read();
    // A permission granted in the system settings shows on return.
    window.addEventListener('focus', read);
    return () => {
      current = false;
      window.removeEventListener('focus', read);
    };
  }, []);
  useAppEvent<unknown>(SettingsEvents.MessageNotificationsEnabledChanged, (p) => {
    const enabled = asBool(field('enabled')(p));
    if (enabled !== undefined) setState((s) => (s ? { ...s, enabled } : s));
  });
  useAppEvent<unknown>(SettingsEvents.AgentMessageNotificationsEnabledChanged, (p) => {
    const agentEnabled = asBool(field('enabled')(p));
    if (agentEnabled !== undefined) setState((s) => (s ? { ...s, agentEnabled } : s));
  });
  const permission = state?.systemPermissionGranted ?? null;
  // Opening the desktop's settings can fail (a desktop without any): the row says so.
  const agentAvailable = permission === true && !!state?.enabled;
  return (
    <>
      <h2 className="settings__heading">{t('notifications')}</h2>
      <div className="settings__card">
        <Row
          label={t('messageNotifications')}
          hint={
            permission === false ? (
              <>
                {t('systemNotificationsDisabled')}{' '}
                <button
                  type="button"
                  className="settings__link"
                  onClick={() => {
                    matrixApi.openSystemNotificationSettings().catch(warn('open system settings failed'));
                  }}
                >
                  {t('enable')}
                </button>
              </>
            ) : undefined
          }
        >
          <Switch
            label={t('messageNotifications')}
            checked={permission !== false && !!state?.enabled}
            disabled={permission !== true}
            onChange={(on) => {
              setState((s) => (s ? { ...s, enabled: on } : s));
              matrixApi.setMessageNotificationsEnabled(on).catch(
                warn('save message notifications failed'),
              );
            }}
          />
        </Row>
        <Row label={t('agentMessageNotifications')} hint={t('agentMessageNotificationsDescription')}>
          <Switch
            label={t('agentMessageNotifications')}
            checked={agentAvailable && !!state?.agentEnabled}
            disabled={!agentAvailable}
            onChange={(on) => {
              setState((s) => (s ? { ...s, agentEnabled: on } : s));
              matrixApi.setAgentMessageNotificationsEnabled(on).catch(
                warn('save agent message notifications failed'),
              );
            }}
          />
        </Row>
      </div>
    </>
  );
}

function AboutSection({ update, setUpdate }: { update: UpdateState | null; setUpdate: (s: UpdateState) => void }) {
  const { t } = useTranslation('common');
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    matrixApi.getAppInfo().then(
      (i) => current && setInfo(i),
      (e: unknown) => current && setError(commandErrorText(e) ?? t('updateCheckFailed')),
    );
    return () => {
      current = false;
    };
  }, [t]);
  const [testVersions, setTestVersions] = useState<readonly TestVersion[] | null>(null);
  const [testVersionsFailed, setTestVersionsFailed] = useState(false);
  const [testVersion, setTestVersion] = useState('');
  useEffect(() => {
    if (!info?.testChannel) return;
    let current = true;
    matrixApi.listTestVersions().then(
      (list) => current && setTestVersions(list),
      () => current && setTestVersionsFailed(true),
    );
    return () => {
      current = false;
    };
  }, [info?.testChannel]);
  const s = update ?? {};
  const notes = useMemo(() => {
    const body = s.body?.trim();
    return body ? renderMarkdown(body) : '';
  }, [s.body]);
  const act = () => {
    setError(null);
    const run = testVersion
      ? matrixApi.applyUpdate(testVersion)
      : s.updateAvailable || s.updateDownloaded
        ? matrixApi.applyUpdate()
        : matrixApi.checkForUpdates(true);
    run.catch((e: unknown) => setError(commandErrorText(e) ?? t('updateCheckFailed')));
  };
  const progress = s.downloading && s.progress;
  // The status line says that the check failed; the error line says why: the window's own
  // failure, else the update state's.
  const shownError = error ?? (s.error || null);
  return (
    <>
      <h2 className="settings__heading">{t('about')}</h2>
      <div className="settings__card">
        <Row label={info?.name ?? 'Tovra'} hint={t('version', { version: info?.version ?? '-' })}>
          {null}
        </Row>
        {s.enabled !== false && (
          <>
            <Row label={t('automaticUpdates')} hint={t('automaticUpdatesDescription')}>
              <Switch
                label={t('automaticUpdates')}
                checked={s.autoUpdate ?? true}
                onChange={(on) => {
                  setUpdate({ ...s, autoUpdate: on });
                  matrixApi.setAutoUpdate(on).catch(warn('save automatic updates failed'));
                }}
              />
            </Row>
            <Row
              label={t('checkForUpdates')}
              hint={
                <>
                  {updateStatusText(s, t)}
                  {(s.updateAvailable || s.updateDownloaded) && !testVersion && <div>{t('updateDoesNotAffectAgentTasks')}</div>}
                  {testVersionsFailed && <div>{t('testVersionsUnavailable')}</div>}
                  {progress && (
                    <div>
                      {progress.total
                        ? t('updateProgress', { downloaded: formatSize(progress.downloaded ?? 0), total: formatSize(progress.total) })
                        : formatSize(progress.downloaded ?? 0)}
                    </div>
                  )}
                </>
              }
            >
              {testVersions && testVersions.length > 0 && (
                <Select
                  aria-label={t('testVersion')}
                  className="settings__test-version"
                  value={testVersion}
                  onChange={(e) => setTestVersion(e.target.value)}
                >
                  <option value="">{t('latestVersion')}</option>
                  {testVersions.map((v) => (
                    <option key={v.version} value={v.version}>
                      {testVersionLabel(v)}
                    </option>
                  ))}
                </Select>
              )}
              <button type="button" className="settings__button" disabled={!!s.checking || !!s.downloading} onClick={act}>
                {updateButtonText(s, testVersion, t)}
              </button>
            </Row>
          </>
        )}
        {shownError && (
          <p role="alert" className="settings__error">
            {shownError}
          </p>
        )}
      </div>
      {notes && (
        <div className="settings__card">
          <h3 className="settings__subheading">{t('updateNotes')}</h3>
          <div className="settings__notes" dangerouslySetInnerHTML={{ __html: notes }} />
        </div>
      )}
    </>
  );
}

export function SettingsPage({ search = window.location.search }: { search?: string }) {
  const { t } = useTranslation('common');
  const [selected, setSelected] = useState<Section>(() => initialSection(search));
  // The page cache's session entry: switching or adding an account elsewhere in the window
  // writes it, and the back end's session events keep it current.
  const sessionQuery = useQuery({ ...queries.session(), retry: false });
  const session: Session | null = sessionQuery.isError ? kSignedOut : (sessionQuery.data ?? null);
  const [update, setUpdate] = useState<UpdateState | null>(null);

  useEffect(() => {
    let current = true;
    matrixApi.getUpdateState().then((s) => current && setUpdate(s), warn('read update state failed'));
    return () => {
      current = false;
    };
  }, []);
  useAppEvent<BackendEventPayloads['settings:open-section']>(SettingsEvents.OpenSection, (payload) => setSelected((s) => sectionFromEvent(payload, s)));
  useAppEvent<UpdateState>(AppEvents.UpdateStateChanged, (payload) => payload && setUpdate(payload));

  const hasSession = !!session?.hasSession;
  // Which parts the organisation may use: the homeserver's configuration names the organisations.
  const config = useQuery({ ...queries.tamsiConfig(), enabled: hasSession });
  const messengerIds = config.data?.messenger?.allowedOrganizationIds;
  const dingtalkIds = config.data?.dingtalk?.allowedOrganizationIds;
  const wantsContext = hasSession && ((messengerIds?.length ?? 0) > 0 || (dingtalkIds?.length ?? 0) > 0);
  const context = useQuery({ ...queries.organizationContext(), enabled: wantsContext });
  const organization = context.data?.organization?.id ?? null;
  const dingtalkAllowed = isDingtalkAllowed(dingtalkIds, organization);
  const legacyAvailable = config.isSuccess && isMessengerAllowed(config.data, organization);
  const view = { loading: session === null, hasSession, dingtalkAllowed };
  const shown = shownSection(selected, view);
  const updateDot = update?.enabled !== false && !!(update?.updateAvailable || update?.updateDownloaded);

  let content: ReactNode;
  if (shown === 'account') {
    content = session ? (
      <AccountSection session={session} />
    ) : (
      <div className="settings__loading">
        <Spinner />
        <span>{t('loading')}</span>
      </div>
    );
  } else if (shown === 'general') content = <GeneralSection userId={session?.hasSession ? session.userId : null} />;
  else if (shown === 'notifications') content = <NotificationsSection />;
  else if (shown === 'integrations') content = <IntegrationsSection />;
  else if (shown === 'advanced') content = <AdvancedSection hasSession={hasSession} legacyAvailable={legacyAvailable} />;
  else content = <AboutSection update={update} setUpdate={setUpdate} />;

  return (
    <div className="settings" data-section={shown}>
      <nav className="settings__nav" aria-label={t('settingsTitle')}>
        <h1 className="settings__title">{t('settingsTitle')}</h1>
        {visibleSections(view).map((section) => (
          <button
            key={section}
            type="button"
            className="settings__nav-item"
            aria-current={section === shown ? 'page' : undefined}
            onClick={() => setSelected(section)}
          >
            {t(section)}
            {section === 'about' && updateDot && <span className="settings__dot" aria-hidden="true" />}
          </button>
        ))}
      </nav>
      <main className="settings__content">{content}</main>
    </div>
  );
}
