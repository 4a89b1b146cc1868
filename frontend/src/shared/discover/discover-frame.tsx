// The frame of the discover pages: the fixed sidebar with the people directory, the role experts
// and, with the legacy discovery setting, the messenger's workspace pages, beside the page.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation } from 'react-router';
import { isMessengerAllowed } from '../../data/platforms';
import { useLegacyDiscovery } from '../../main/use-legacy-discovery';
import { useAuthGuardContext } from '../../main/auth-guard';
import { usePlatformState } from '../../main/nav-rail';
import { desktopPlatform } from '../platform';
import styles from './discover.module.css';

function Entry({ to, label }: { to: string; label: string }) {
  const { pathname } = useLocation();
  return (
    <Link to={to} className={styles.entry} aria-current={pathname === to ? 'page' : undefined}>{label}</Link>
  );
}

export function DiscoverSidebar() {
  const { t } = useTranslation('workspaces');
  const { t: tc } = useTranslation('contacts');
  const session = useAuthGuardContext();
  const { platform, known, loading, config, orgId } = usePlatformState(session);
  const legacy = useLegacyDiscovery(session.hasSession);
  const showExperts = loading || !known || platform !== null;
  const showMessenger = legacy.enabled === true && known && isMessengerAllowed(config, orgId);
  return (
    <nav className={`${styles.sidebar} ${desktopPlatform() === 'macOS' ? styles.mac : ''}`} aria-label={t('discoverTitle')}>
      <h2 className={styles.sidebarTitle}>{t('discoverTitle')}</h2>
      <div className={styles.group}>
        <h3 className={styles.groupTitle}>{tc('title')}</h3>
        <Entry to="/discover/contacts" label={tc('menu.people')} />
        {showExperts ? <Entry to="/discover/experts" label={tc('menu.experts')} /> : null}
      </div>
      {showMessenger ? (
        <div className={styles.group}>
          <h3 className={styles.groupTitle}>{t('menuGroups.messenger')}</h3>
          <Entry to="/workspaces" label={t('menu.workspaces')} />
          <Entry to="/workspaces/client-agents" label={t('menu.clientAgents')} />
        </div>
      ) : null}
    </nav>
  );
}

/** A page beside the discover sidebar. */
export function DiscoverFrame({ children }: { children: ReactNode }) {
  return (
    <div className={styles.frame}>
      <DiscoverSidebar />
      <div className={styles.page}>{children}</div>
    </div>
  );
}

/** The page's heading row, whose free space moves the window. */
export function PageHeader({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <header className={styles.header}>
      <h2 className={styles.title}>{title}</h2>
      <div className={styles.drag} data-drag-region />
      {children}
    </header>
  );
}
