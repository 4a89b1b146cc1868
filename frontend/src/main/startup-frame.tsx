// What the main window shows while the stored session is restored: the rail's place beside a
// progress indicator, so that the window is never blank below its title bar.
import { Spinner } from '../ui/spinner';
import styles from './nav-rail.module.css';

export function StartupFrame() {
  return (
    <div className={styles.layout}>
      <div className={styles.rail} aria-hidden="true" />
      <main className={`${styles.content} center-fill`}>
        <div className={styles.startupWait}>
          <Spinner />
        </div>
      </main>
    </div>
  );
}
