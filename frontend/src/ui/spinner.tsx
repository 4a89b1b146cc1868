// The progress indicator of every page, announced as "Loading…".
import { useTranslation } from 'react-i18next';

/** `label` names what is loading, in place of the generic "Loading…". */
export function Spinner({ label }: { label?: string } = {}) {
  const { t } = useTranslation('common');
  return <div className="spinner" role="status" aria-label={label ?? t('loading')} />;
}
