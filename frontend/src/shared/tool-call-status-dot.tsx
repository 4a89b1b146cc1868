// A tool call's status as a dot: a spinning ring while it runs, green once done, red when it failed.
import { useTranslation } from 'react-i18next';
import './tool-call-status-dot.css';

export function ToolCallStatusDot({ status }: { status: string }) {
  const { t } = useTranslation('message');
  const label = status === 'inprogress' ? t('toolCall.inProgress') : status === 'failed' ? t('toolCall.failed') : t('toolCall.completed');
  const kind = status === 'inprogress' ? 'inprogress' : status === 'completed' ? 'completed' : 'failed';
  return <span role="img" aria-label={label} className={`tool-call-dot tool-call-dot--${kind}`} />;
}
