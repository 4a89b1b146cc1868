// The choice of a space: the list of the platform's spaces with a search, and more on demand.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import type { useSpaces } from './use-spaces';

export function SpaceChooser({
  spaces,
  current,
  switching,
  compact = false,
  onChoose,
}: {
  spaces: ReturnType<typeof useSpaces>;
  current: string | null;
  switching: string | null;
  compact?: boolean;
  onChoose: (id: string) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [search, setSearch] = useState('');
  if (compact) {
    return (
      <select
        className="minutes-space-select"
        aria-label={t('minutesWindow.workspaces')}
        value={current ?? ''}
        disabled={switching !== null}
        onChange={(e) => onChoose(e.target.value)}
      >
        {spaces.spaces.map((s) => (
          <option key={s.id} value={s.id}>
            {s.name}
          </option>
        ))}
      </select>
    );
  }
  const needle = search.trim().toLowerCase();
  const shown = needle ? spaces.spaces.filter((s) => s.name.toLowerCase().includes(needle)) : spaces.spaces;
  let content;
  if (spaces.loading) content = <p className="minutes-muted" role="status">{t('menu.minutesWorkspacesLoading')}</p>;
  else if (spaces.failed) {
    content = (
      <p role="alert">
        {t('menu.minutesWorkspacesFailed')}{' '}
        <Button size="sm" variant="outline" onClick={() => void spaces.retry()}>
          {t('minutesWindow.retry')}
        </Button>
      </p>
    );
  } else if (spaces.spaces.length === 0) content = <p className="minutes-muted">{t('menu.minutesWorkspacesEmpty')}</p>;
  else {
    content = (
      <>
        <ul className="minutes-spaces">
          {shown.map((s) => (
            <li key={s.id}>
              <Button variant="outline" disabled={switching !== null} aria-busy={switching === s.id} onClick={() => onChoose(s.id)}>
                {s.name}
              </Button>
            </li>
          ))}
        </ul>
        {shown.length === 0 && <p className="minutes-muted">{t('minutesWindow.workspacesNoMatch')}</p>}
        <p className="minutes-muted">
          {spaces.loadingMore
            ? t('minutesWindow.workspacesLoadingMore')
            : spaces.moreFailed
              ? t('minutesWindow.workspacesLoadMoreFailed')
              : spaces.hasMore
                ? t('minutesWindow.workspacesScrollForMore')
                : t('minutesWindow.workspacesLoadedAll')}
          {spaces.hasMore && !spaces.loadingMore && (
            <Button size="sm" variant="ghost" onClick={() => void spaces.loadMore()}>
              {spaces.moreFailed ? t('minutesWindow.retry') : t('minutesWindow.workspacesScrollForMore')}
            </Button>
          )}
        </p>
      </>
    );
  }
  return (
    <section className="minutes-chooser">
      <h2>{t('minutesWindow.selectWorkspace')}</h2>
      <p className="minutes-muted">{t('minutesWindow.selectWorkspaceDescription')}</p>
      <input
        type="search"
        aria-label={t('minutesWindow.workspacesSearchPlaceholder')}
        placeholder={t('minutesWindow.workspacesSearchPlaceholder')}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {content}
    </section>
  );
}
