// The Wexel task list window: a workspace's tasks on the task platform, page by page, with a
// keyword search and a phase filter; a row opens the task in the task detail window.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { ChevronLeft, ChevronRight, ExternalLink, RefreshCw, X } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isForbiddenError, matrixErrorMessage } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import { openWebUrl, relativeOf, requestScope, workspaceRequest } from '../../shared/tasks/task-common';
import { ActorCell, wexelPriorityText, wexelStatusText } from '../../shared/tasks/wexel-task-cells';
import {
  kListPageSize,
  kPhases,
  kSearchDelayMs,
  listPriorityTone,
  pageButtons,
  pageCount,
  pageRange,
  platformTaskListUrl,
  rowKeys,
  statusTone,
  wexelTaskPage,
  type PhaseFilter,
  type TaskListPayload,
  type WexelTaskItem,
} from '../../shared/tasks/wexel-task-list-model';
import { queryKeys } from '../../data/query-keys';

type T = ReturnType<typeof useTranslation<'room'>>['t'];

const phaseLabel = (t: T, phase: PhaseFilter) =>
  phase === 'ALL' ? t('taskListWindow.phase.all') : t(`tasks.status.${phase.toLowerCase() as 'backlog'}`);

export function TaskListPage({ payload }: { payload: TaskListPayload | null }) {
  const { t } = useTranslation('room');
  if (!payload) return <main className="task-centred">{t('taskListWindow.payloadMissing')}</main>;
  return <TaskList payload={payload} />;
}

function TaskList({ payload }: { payload: TaskListPayload }) {
  const { t, i18n } = useTranslation('room');
  const [shown, setShown] = useState(payload);
  const [field, setField] = useState('');
  const [keyword, setKeyword] = useState('');
  const [phase, setPhase] = useState<PhaseFilter>(payload.initialPhase ?? 'ALL');
  const [page, setPage] = useState(1);
  const [token, setToken] = useState(0);
  const [openError, setOpenError] = useState(false);

  // A new payload starts over, even for the same workspace.
  if (shown !== payload) {
    setShown(payload);
    setField('');
    setKeyword('');
    setPhase(payload.initialPhase ?? 'ALL');
    setPage(1);
    setToken((n) => n + 1);
    setOpenError(false);
  }

  useEffect(() => {
    const next = field.trim();
    if (next === keyword) return;
    const timer = setTimeout(() => {
      setKeyword(next);
      setPage(1);
    }, kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [field, keyword]);

  const scope = useMemo(() => requestScope(payload), [payload]);
  const query = useQuery({
    queryKey: queryKeys.wexelTaskList(payload.bridgeProvider, payload.workspaceId, payload.sourceType, payload.sourceId, payload.tunnelId, token, keyword, phase, page, kListPageSize),
    queryFn: async () =>
      wexelTaskPage(
        await matrixApi.getWexelTaskList(
          payload.bridgeProvider, payload.workspaceId,
          { keyword: keyword || null, phase: phase === 'ALL' ? null : phase, page, pageSize: kListPageSize }, scope,
        ),
      ),
    placeholderData: keepPreviousData,
  });
  const data = query.data;

  // An answer whose total no longer reaches this page moves to its last page.
  useEffect(() => {
    if (!data || query.isPlaceholderData) return;
    const last = pageCount(data.total, data.pageSize);
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (page > last) setPage(last);
  }, [data, page, query.isPlaceholderData]);

  const errorText = query.error
    ? isForbiddenError(query.error)
      ? t('tasks.permissionDenied')
      : (matrixErrorMessage(query.error) ?? t('taskListWindow.loadFailed'))
    : null;

  const openTask = (item: WexelTaskItem) => {
    setOpenError(false);
    matrixApi
      .openWexelTaskDetailWindow(workspaceRequest(payload), { roomId: payload.roomId, initialTaskRef: item.taskId })
      .catch(() => setOpenError(true));
  };

  const pages = pageCount(data?.total ?? 0);
  const range = pageRange(page, data?.total ?? 0);
  const filtered = keyword !== '' || phase !== 'ALL';
  const keys = useMemo(() => rowKeys(data?.list ?? []), [data]);
  const empty = t('taskDetailWindow.emptyValue');

  let card;
  if (!data && query.isPending) {
    card = <div className="task-centred"><Spinner /><p>{t('tasks.loading')}</p></div>;
  } else if (!data) {
    card = (
      <div className="task-centred" role="alert">
        <p>{errorText}</p>
        <Button variant="outline" size="sm" onClick={() => void query.refetch()}>{t('tasks.retry')}</Button>
      </div>
    );
  } else if (data.list.length === 0) {
    card = (
      <div className="task-centred">
        <h2>{t('taskListWindow.emptyTitle')}</h2>
        <p>{filtered ? t('taskListWindow.emptyFiltered') : t('taskListWindow.empty')}</p>
      </div>
    );
  } else {
    card = (
      <>
        <div className="task-scroll">
          <table className="task-table">
            <colgroup>
              <col style={{ width: 126 }} />
              <col />
              <col style={{ width: 92 }} />
              <col style={{ width: 76 }} />
              <col style={{ width: 146 }} />
              <col style={{ width: 130 }} />
            </colgroup>
            <thead>
              <tr>
                <th scope="col">{t('taskListWindow.table.id')}</th>
                <th scope="col">{t('taskListWindow.table.title')}</th>
                <th scope="col" className="task-cell--chip">{t('taskListWindow.table.status')}</th>
                <th scope="col" className="task-cell--chip">{t('taskListWindow.table.priority')}</th>
                <th scope="col">{t('taskListWindow.table.assignee')}</th>
                <th scope="col">{t('taskListWindow.table.updated')}</th>
              </tr>
            </thead>
            <tbody>
              {data.list.map((item, i) => (
                <tr key={keys[i]} className="task-row" style={{ height: 44 }} data-task-id={item.taskId} onClick={() => openTask(item)}>
                  <td>
                    <button type="button" className="task-link task-link--mono" onClick={(e) => { e.stopPropagation(); openTask(item); }}>
                      {item.taskId}
                    </button>
                  </td>
                  <td>
                    <button type="button" className="task-link task-link--plain" title={item.title} onClick={(e) => { e.stopPropagation(); openTask(item); }}>
                      {item.title}
                    </button>
                  </td>
                  <td className="task-cell--chip"><span className={`task-pill task-pill--${statusTone(item.statusKind)}`}>{wexelStatusText(t, item)}</span></td>
                  <td className="task-cell--chip">{item.priority ? <span className={`task-pill task-pill--${listPriorityTone(item.priority)}`}>{wexelPriorityText(item.priority)}</span> : empty}</td>
                  <td>
                    <ActorCell actor={item.assignedUser ?? item.assignedBot} agent={!item.assignedUser && !!item.assignedBot} empty={empty} />
                  </td>
                  <td title={item.updatedAt}>{relativeOf(item.updatedAt, i18n.language) ?? empty}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <nav className="task-pages">
          <span className="task-pages__range">{t('taskListWindow.range', { start: range.start, end: range.end, total: data.total })}</span>
          <Button variant="ghost" size="icon-sm" aria-label={t('taskListWindow.previousPage')} disabled={page <= 1} onClick={() => setPage(page - 1)}>
            <ChevronLeft size={16} />
          </Button>
          {pageButtons(page, pages).map((p, i) =>
            p === 'gap' ? (
              <span key={`gap-${i}`} className="task-muted" aria-hidden="true">…</span>
            ) : (
              <Button
                key={p}
                variant={p === page ? 'secondary' : 'ghost'}
                size="xs"
                aria-label={t('taskListWindow.pageNumber', { page: p })}
                aria-current={p === page ? 'page' : undefined}
                onClick={() => setPage(p)}
              >
                {p}
              </Button>
            ),
          )}
          <Button variant="ghost" size="icon-sm" aria-label={t('taskListWindow.nextPage')} disabled={page >= pages} onClick={() => setPage(page + 1)}>
            <ChevronRight size={16} />
          </Button>
        </nav>
      </>
    );
  }

  return (
    <main className="task-window task-list-window">
      <div className="task-toolbar">
        <span className="task-inline task-search-field">
          <input
            type="search"
            className="task-search"
            value={field}
            placeholder={t('taskListWindow.searchPlaceholder')}
            aria-label={t('taskListWindow.searchPlaceholder')}
            onChange={(e) => setField(e.target.value)}
          />
          {field !== '' && (
            <Button variant="ghost" size="icon-xs" aria-label={t('taskListWindow.clearSearch')} onClick={() => { setField(''); setKeyword(''); setPage(1); }}>
              <X size={14} />
            </Button>
          )}
        </span>
        <div className="task-switch" role="group" aria-label={t('taskListWindow.filterLabel')}>
          {(['ALL', ...kPhases] as PhaseFilter[]).map((p) => (
            <button key={p} type="button" className="task-view-button" aria-pressed={phase === p} onClick={() => { setPhase(p); setPage(1); }}>
              {phaseLabel(t, p)}
            </button>
          ))}
        </div>
        <Button variant="ghost" size="icon-sm" className="task-toolbar__end" aria-label={t('taskListWindow.refresh')} title={t('taskListWindow.refresh')} disabled={query.isFetching} onClick={() => void query.refetch()}>
          <RefreshCw size={16} className={query.isFetching ? 'task-spin' : undefined} />
        </Button>
        <Button variant="ghost" size="icon-sm" aria-label={t('taskListWindow.openExternally')} title={t('taskListWindow.openExternally')} onClick={() => openWebUrl(platformTaskListUrl(payload))}>
          <ExternalLink size={16} />
        </Button>
      </div>
      {data && errorText !== null && (
        <div className="task-banner" role="alert">
          <span className="task-error">{errorText}</span>
          <Button variant="outline" size="xs" onClick={() => void query.refetch()}>{t('tasks.retry')}</Button>
        </div>
      )}
      {openError && <p className="task-error task-banner" role="alert">{t('taskListWindow.openTaskFailed')}</p>}
      <div className="task-card-frame">{card}</div>
    </main>
  );
}
