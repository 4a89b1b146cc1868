// The main window's navigation rail and the layout that puts it beside the routed page.
import * as Toolbar from '@radix-ui/react-toolbar';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Bot, Compass, Download, Globe, LayoutGrid, MessagesSquare, NotebookPen, Settings, Video, type LucideIcon } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, Outlet, useLocation, useNavigate } from 'react-router';
import { logWarning } from '../api/frontend-log';
import { AppEvents, matrixApi } from '../api/matrix-api';
import { openUrlWithSystem } from '../api/shell-calls';
import { useBackendEvent } from '../data/hooks';
import { platformSiteOrigin, workspacesPage } from '../data/platform-site';
import { Avatar } from '../ui/avatar';
import { Spinner } from '../ui/spinner';
import type { Session } from '../api/types';
import { activePlatform, isMessengerAllowed, wantsOrganizationContext, type PlatformName, type TamsiConfig } from '../data/platforms';
import { lastConversationRoute, lastDiscoverPath, setLastDiscoverPath } from '../data/page-stores';
import type { UpdateState } from '../api/contract.generated';
import { queries } from '../data/queries';
import { useLegacyDiscovery } from './use-legacy-discovery';
import { desktopPlatform } from '../shared/platform';
import { avatarColour, localPart, roomsOf, totalUnreadCount } from '../shared/helpers';
import { useAuthGuardContext } from './session-context';
import { ChatsDoubleClickProvider, useChatsDoubleClick } from './chats-double-click';
import { InLeftNavigationContext } from './left-navigation';
import styles from './nav-rail.module.css';

/** The badge text of an unread total: nothing for none, "99+" above 99. */
export function unreadBadge(total: number): string | null {
  if (total <= 0) return null;
  return total > 99 ? '99+' : String(total);
}

/** The configuration, the organisation and the active platform they give, with their loading state. */
export function usePlatformState(session: Session) {
  const config = useQuery({ ...queries.tamsiConfig(), enabled: session.hasSession });
  const configData = config.data;
  const wantsOrg = configData !== undefined && wantsOrganizationContext(configData);
  const org = useQuery({ ...queries.organizationContext(), enabled: wantsOrg });
  const known = (config.isSuccess || config.isError) && (!wantsOrg || org.isSuccess || org.isError);
  const orgId = org.data?.organization?.id ?? null;
  const platform = configData === undefined ? null : activePlatform(configData, orgId);
  const loading = config.isPending || (wantsOrg && org.isPending);
  const failed = config.isError || (wantsOrg && org.isError);
  const fetching = config.isFetching || org.isFetching;
  const refetch = () => Promise.all([config.refetch(), wantsOrg ? org.refetch() : null]);
  return { config: configData, orgId, platform, known, loading, failed, fetching, refetch };
}

/** Whether a remembered discover path may be opened again. */
export function isValidDiscoverPath(path: string, platform: PlatformName | null, legacyDiscovery: boolean, messengerAllowed: boolean) {
  const bare = path.split(/[?#]/)[0];
  const under = (prefix: string) => bare === prefix || bare.startsWith(`${prefix}/`);
  if (under('/meeting') || under('/discover/contacts')) return true;
  if (under('/discover/experts')) return platform !== null;
  if (under('/workspaces')) return legacyDiscovery && messengerAllowed;
  return false;
}

interface EntryProps {
  icon: LucideIcon;
  label: string;
  active?: boolean;
  disabled?: boolean;
  onClick: () => void;
  onDoubleClick?: () => void;
  children?: ReactNode;
}

function Entry({ icon: Icon, label, active, disabled, onClick, onDoubleClick, children }: EntryProps) {
  return (
    <Toolbar.Button className={styles.entry} aria-current={active ? 'page' : undefined} disabled={disabled}
      onClick={onClick} onDoubleClick={onDoubleClick}>
      <Icon size={20} aria-hidden="true" />
      <span>{label}</span>
      {children}
    </Toolbar.Button>
  );
}

/** The updater's state, following its change event. */
export function useUpdateState(): UpdateState | undefined {
  const client = useQueryClient();
  useBackendEvent<UpdateState>(AppEvents.UpdateStateChanged, (state) => {
    if (state && typeof state === 'object') client.setQueryData(queries.updateState().queryKey, state);
  });
  return useQuery(queries.updateState()).data;
}

const logFailure = (what: string) => (error: unknown) =>
  void matrixApi.logFrontend('warn', `${what}: ${String(error)}`).catch(() => {});

/** The platform's workspaces page on its web site, with the tracking parameters. */
export async function platformWebAddress(platform: PlatformName, config: TamsiConfig | undefined): Promise<string> {
  return workspacesPage(await platformSiteOrigin(platform, config));
}

/** Opens the active platform's web site in the system browser; clicks meanwhile are ignored. */
function PlatformWebButton({ platform, config }: { platform: PlatformName; config: TamsiConfig | undefined }) {
  const { t } = useTranslation('rooms');
  const [opening, setOpening] = useState(false);
  const open = () => {
    if (opening) return;
    setOpening(true);
    platformWebAddress(platform, config)
      .then((address) => openUrlWithSystem(address))
      .catch(logFailure('Failed to open the platform web site'))
      .finally(() => setOpening(false));
  };
  return (
    <Toolbar.Button className={styles.entry} aria-label={t(platform === 'tovra' ? 'nav.openTovra' : 'nav.openWexel')}
      aria-busy={opening || undefined} onClick={open}>
      {opening ? <Spinner /> : <Globe size={20} aria-hidden="true" />}
      <span>{t('nav.browser')}</span>
    </Toolbar.Button>
  );
}

export function NavigationRail({ unreadTotal, session }: { unreadTotal: number; session: Session }) {
  const { t } = useTranslation('rooms');
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { platform, known, loading, config, orgId } = usePlatformState(session);
  const client = useQueryClient();
  // A Spaces or Bots click reads what it needs (the configuration, and the organisation when the
  // platforms need it) where the cache lacks it, then goes to the active platform's page.
  const [resolving, setResolving] = useState(false);
  const openPlatformPage = (page: 'workspaces' | 'assistants') => {
    if (resolving) return;
    setResolving(true);
    void (async () => {
      const cfg = await client.ensureQueryData(queries.tamsiConfig());
      const org = wantsOrganizationContext(cfg) ? await client.ensureQueryData(queries.organizationContext()) : null;
      const resolved = activePlatform(cfg, org?.organization?.id ?? null);
      // Without a platform (or when the reads fail, which their queries show) nothing happens.
      if (resolved) void navigate(`/${resolved}/${page}`);
    })().catch(() => undefined).finally(() => setResolving(false));
  };
  const legacy = useLegacyDiscovery(session.hasSession);
  const [minutesOpening, setMinutesOpening] = useState(false);
  const update = useUpdateState();
  const updateOn = update !== undefined && update.enabled !== false;
  const os = desktopPlatform();
  const under = (...prefixes: string[]) => prefixes.some((p) => pathname === p || pathname.startsWith(`${p}/`));
  const name = session.displayName?.trim() || (session.userId ? localPart(session.userId) : '') || 'Messenger';
  const badge = unreadBadge(unreadTotal);
  // Shown until the configuration (and the organisation it needs) is known, then only for a platform.
  const showPlatformEntries = !known || platform !== null;
  const chatsDoubleClick = useChatsDoubleClick();

  const discover = () => {
    if (resolving) return;
    const remembered = lastDiscoverPath();
    const valid =
      known && remembered !== null &&
      isValidDiscoverPath(remembered, platform, legacy.enabled === true, isMessengerAllowed(config, orgId));
    void navigate(valid ? remembered : '/discover/contacts');
  };
  const openMinutes = () => {
    setMinutesOpening(true);
    matrixApi.openMinutesWindow().catch(logFailure('Failed to open minutes window')).finally(() => setMinutesOpening(false));
  };

  return (
    <nav className={`${styles.rail} ${os === 'macOS' ? styles.mac : ''}`} aria-label="Tovra">
      <Toolbar.Root orientation="vertical" loop={false} className={styles.group} aria-label="Tovra" style={{ flex: 1 }}>
        <Toolbar.Button className={styles.entry} aria-label={t('nav.accountSettings')}
          onClick={() => void matrixApi.openSettingsWindow('account').catch(logFailure('Failed to open settings'))}>
          <Avatar source={session.avatarUrl} name={name} className={`${styles.avatar} ${avatarColour(session.userId || 'messenger')}`} />
        </Toolbar.Button>
        <div className={`${styles.group} ${styles.entries}`}>
          <Entry icon={MessagesSquare} label={t('nav.chats')} active={under('/rooms')}
            onClick={() => void navigate(lastConversationRoute() ?? '/rooms')} onDoubleClick={chatsDoubleClick.increment}>
            {badge ? <span className={styles.badge} aria-label={badge}>{badge}</span> : null}
          </Entry>
          {showPlatformEntries ? (
            <>
              <Entry icon={LayoutGrid} label={t('nav.spaces')} disabled={loading || resolving}
                active={under('/wexel/workspaces', '/tovra/workspaces')}
                onClick={() => openPlatformPage('workspaces')} />
              <Entry icon={Bot} label={t('nav.bots')} disabled={loading || resolving}
                active={under('/wexel/assistants', '/tovra/assistants')}
                onClick={() => openPlatformPage('assistants')} />
            </>
          ) : null}
          <Entry icon={Compass} label={t('nav.discover')} active={under('/discover', '/workspaces')} onClick={discover} />
          <Entry icon={Video} label={t('nav.meeting')} active={under('/meeting')} onClick={() => void navigate('/meeting')} />
          {os !== 'Windows' ? (
            <Entry icon={NotebookPen} label={t('nav.minutes')} disabled={minutesOpening} onClick={openMinutes} />
          ) : null}
        </div>
        {updateOn && (update.updateDownloaded || (os === 'Windows' && update.updateAvailable)) ? (
          <Entry icon={Download} label={update.downloading ? t('nav.downloadingUpdate') : t('nav.update')}
            disabled={update.checking === true || update.downloading === true}
            onClick={() => void matrixApi.applyUpdate().catch(() => logWarning('Failed to apply update'))}>
            {update.downloading ? <span className="spinner spinner-small" aria-hidden="true" data-testid="update-spinner" /> : null}
          </Entry>
        ) : null}
        {known && platform ? <PlatformWebButton platform={platform} config={config} /> : null}
        <Entry icon={Settings} label={t('nav.settings')}
          onClick={() => void matrixApi.openSettingsWindow().catch(logFailure('Failed to open settings'))}>
          {updateOn && (update.updateAvailable || update.updateDownloaded) ? (
            <span className={styles.dot} role="img" aria-label={t('nav.updateAvailable')} />
          ) : null}
        </Entry>
      </Toolbar.Root>
    </nav>
  );
}

type SectionLabelKey = 'nav.spaces' | 'nav.bots' | 'nav.discover' | 'nav.meeting' | 'nav.chats';

/** The rail entry a path belongs to, whose label is the page's heading. */
export function sectionLabelKey(pathname: string): SectionLabelKey {
  if (/^\/(wexel|tovra)\/workspaces/.test(pathname)) return 'nav.spaces';
  if (/^\/(wexel|tovra)\/assistants/.test(pathname)) return 'nav.bots';
  if (pathname.startsWith('/discover') || pathname.startsWith('/workspaces')) return 'nav.discover';
  if (pathname.startsWith('/meeting')) return 'nav.meeting';
  return 'nav.chats';
}

/** The frame of every signed-in page: the rail beside the routed page. */
export function MainLayout() {
  const { t } = useTranslation('rooms');
  const session = useAuthGuardContext();
  const { pathname, search, hash } = useLocation();
  const rooms = useQuery({ ...queries.rooms(), enabled: session.hasSession });
  const { platform, known } = usePlatformState(session);
  useEffect(() => {
    if (pathname.startsWith('/discover') || pathname.startsWith('/workspaces')) setLastDiscoverPath(pathname + search + hash);
  }, [pathname, search, hash]);
  const other = /^\/(wexel|tovra)\/(workspaces|assistants)/.exec(pathname);
  if (other && known && platform && other[1] !== platform) {
    return <Navigate to={`/${platform}/${other[2]}`} replace />;
  }
  return (
    <ChatsDoubleClickProvider>
      <div className={styles.layout}>
        <NavigationRail unreadTotal={totalUnreadCount(roomsOf(rooms.data))} session={session} />
        <main className={styles.content}>
          <h1 className="visually-hidden">{t(sectionLabelKey(pathname))}</h1>
          <InLeftNavigationContext.Provider value>
            <Outlet />
          </InLeftNavigationContext.Provider>
        </main>
      </div>
    </ChatsDoubleClickProvider>
  );
}
