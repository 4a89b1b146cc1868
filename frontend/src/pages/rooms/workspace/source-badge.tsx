// The small label naming where a workspace comes from (none for the platforms' own).
import { useTranslation } from 'react-i18next';
import { sourceBadgeKey } from '../../../shared/workspaces/workspace-model';
import styles from './workspace.module.css';

export function SourceBadge({ sourceType }: { sourceType: string | null }) {
  const { t } = useTranslation('room');
  const key = sourceBadgeKey(sourceType);
  return key ? <span className={styles.badge}>{t(`workspace.settings.${key}`)}</span> : null;
}
