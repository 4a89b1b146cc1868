// The progress indicator of every page, announced as "Loading…".
import { useTranslation } from 'react-i18next';

export function Spinner() {
  const { t } = useTranslation('common');
  return <div className="spinner" role="status" aria-label={t('loading')} />;
}
