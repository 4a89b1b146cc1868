// The choice of a space: the list of the platform's spaces with a search, and more on demand (by
// scrolling near the end, by the footer's control, or when the search matches nothing loaded yet).
import { Loader2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../ui/button';
import type { useSpaces } from './use-spaces';

type Spaces = ReturnType<typeof useSpaces>;

/** How close to the end of the list a scroll loads the next page. */
const kLoadMoreEdgePx = 48;

function SpaceList({ spaces, current, switching, onChoose }: { spaces: Spaces; current: string | null; switching: string | null; onChoose: (id: string) => void }) {
  const { t } = useTranslation('workspaces');
  const [search, setSearch] = useState('');
  const needle = search.toLowerCase();
  const shown = needle ? spaces.spaces.filter((s) => s.name.toLowerCase().includes(needle)) : spaces.spaces;
  const { hasMore, loadingMore, moreFailed, loadMore } = spaces;
  const noMatch = needle !== '' && shown.length === 0;
  useEffect(() => {
    if (noMatch && hasMore && !loadingMore && !moreFailed) void loadMore();
  }, [noMatch, hasMore, loadingMore, moreFailed, loadMore]);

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
        <ul
          className="minutes-spaces"
          onScroll={(e) => {
            const list = e.currentTarget;
            if (list.scrollHeight - list.scrollTop - list.clientHeight <= kLoadMoreEdgePx && hasMore && !loadingMore) void loadMore();
          }}
        >
          {shown.map((s) => (
            <li key={s.id}>
              <Button
                variant={s.id === current ? 'secondary' : 'outline'}
                disabled={switching !== null}
                aria-busy={switching === s.id}
                aria-current={s.id === current || undefined}
                onClick={() => onChoose(s.id)}
              >
                {switching === s.id && <Loader2 size={14} className="minutes-spin" aria-hidden />}
                {s.name}
              </Button>
            </li>
          ))}
        </ul>
        {noMatch && <p className="minutes-muted">{t('minutesWindow.workspacesNoMatch')}</p>}
        <p className="minutes-muted">
          {loadingMore
            ? t('minutesWindow.workspacesLoadingMore')
            : moreFailed
              ? t('minutesWindow.workspacesLoadMoreFailed')
              : hasMore
                ? t('minutesWindow.workspacesScrollForMore')
                : t('minutesWindow.workspacesLoadedAll')}
          {hasMore && !loadingMore && (
            <Button size="sm" variant="ghost" onClick={() => void loadMore()}>
              {moreFailed ? t('minutesWindow.retry') : t('minutesWindow.workspacesScrollForMore')}
            </Button>
          )}
        </p>
      </>
    );
  }
  return (
    <>
      <input
        type="search"
        className="minutes-space-search"
        aria-label={t('minutesWindow.workspacesSearchPlaceholder')}
        placeholder={t('minutesWindow.workspacesSearchPlaceholder')}
        value={search}
        disabled={switching !== null}
        onChange={(e) => setSearch(e.target.value)}
      />
      {content}
    </>
  );
}

export function SpaceChooser({
  spaces,
  current,
  switching,
  compact = false,
  onChoose,
}: {
  spaces: Spaces;
  current: string | null;
  switching: string | null;
  compact?: boolean;
  onChoose: (id: string) => void;
}) {
  const { t } = useTranslation('workspaces');
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    // The key closes the list, not the window.
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      setOpen(false);
    };
    document.addEventListener('mousedown', away);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', away);
      document.removeEventListener('keydown', key);
    };
  }, [open]);

  if (compact) {
    // The popover's search goes when it closes: the list is unmounted with it.
    const name = spaces.spaces.find((s) => s.id === current)?.name ?? current ?? '';
    return (
      <div className="minutes-space-picker" ref={root}>
        <Button
          variant="outline"
          aria-haspopup="dialog"
          aria-expanded={open}
          disabled={switching !== null}
          onClick={() => setOpen((o) => !o)}
        >
          {switching !== null && <Loader2 size={14} className="minutes-spin" aria-hidden />}
          {name}
        </Button>
        {open && (
          <div className="minutes-space-popover" role="dialog" aria-label={t('minutesWindow.workspaces')}>
            <SpaceList
              spaces={spaces}
              current={current}
              switching={switching}
              onChoose={(id) => {
                setOpen(false);
                if (id !== current) onChoose(id);
              }}
            />
          </div>
        )}
      </div>
    );
  }
  return (
    <section className="minutes-chooser">
      <h2>{t('minutesWindow.selectWorkspace')}</h2>
      <p className="minutes-muted">{t('minutesWindow.selectWorkspaceDescription')}</p>
      <SpaceList spaces={spaces} current={current} switching={switching} onChoose={onChoose} />
    </section>
  );
}
