// What the main window shows while the stored session is restored: the rail's place beside a
// progress indicator, so that the window is never blank below its title bar. A restore that takes
// longer than a moment is waiting for the homeserver (the back end retries a server that is away
// rather than giving up the stored session): the wait is then named.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../ui/spinner';
import styles from './nav-rail.module.css';

/** How long a restore runs before the window says it is connecting. */
export const kNameTheWaitAfterMs = 3000;

export function StartupFrame() {
  const { t } = useTranslation('common');
  const [waiting, setWaiting] = useState(false);
  useEffect(() => {
    const timer = window.setTimeout(() => setWaiting(true), kNameTheWaitAfterMs);
    return () => window.clearTimeout(timer);
  }, []);
  return (
    <div className={styles.layout}>
      <div className={styles.rail} aria-hidden="true" />
      <main className={`${styles.content} center-fill`}>
        <div className={styles.startupWait}>
          <Spinner label={waiting ? t('connectingToHomeserver') : undefined} />
          {waiting && <p className={styles.startupWaitText}>{t('connectingToHomeserver')}</p>}
        </div>
      </main>
    </div>
  );
}
