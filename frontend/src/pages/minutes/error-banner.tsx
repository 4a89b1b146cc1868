// The window's one error banner: the text of the failure and, when it has one, its action.
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import { isTranslatedCode, type MinutesErrorState } from './model/errors';

/** The text of an error: its code's own text, else the failed operation's, else the back end's. */
export function minutesErrorMessage(t: TFunction<'workspaces'>, error: MinutesErrorState): string {
  if (isTranslatedCode(error.code)) return t(`minutesWindow.error.${error.code}`);
  // The operation keys come from the window's own calls, all of them in the table.
  if (error.localKey) return t(error.localKey as 'minutesWindow.error.fallback');
  return error.detail ?? t('minutesWindow.error.fallback');
}

export function ErrorBanner({
  error,
  onRetry,
  onRefresh,
  onReconnect,
}: {
  error: MinutesErrorState;
  onRetry: () => void;
  onRefresh: () => void;
  onReconnect: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const run = { retry: onRetry, refresh: onRefresh, reconnect: onReconnect };
  return (
    <div className="minutes-error" role="alert">
      <span>{minutesErrorMessage(t, error)}</span>
      {error.action !== 'none' && (
        <Button
          size="sm"
          variant="outline"
          disabled={error.action === 'retry' && !error.retry}
          onClick={run[error.action]}
        >
          {t(`minutesWindow.error.${error.action}`)}
        </Button>
      )}
    </div>
  );
}
