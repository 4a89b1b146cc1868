// The task board window: one bridge workspace's tasks as a searchable, filterable list or as a
// three-column board, and a drawer with a task's detail, its linked chats and its documents.
import { useVirtualizer } from '@tanstack/react-virtual';
import { AlertCircle, Columns3, List, RefreshCw, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { i18n } from '../../i18n';
import { clientAgentErrorText, isNotFoundError } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { copyTextToClipboard } from '../../bootstrap/external';
import { useEscapeCloses } from '../../frame/auxiliary-page';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import {
  assigneeText,
  boardColumns,
  chatLabelText,
  defaultDoc,
  initialFilter,
  initialView,
  isStatus,
  kFilters,
  linkedChats,
  listFilters,
  mergePage,
  recentChat,
  taskDetail,
  taskPage,
  type ChatLabel,
  type DocName,
  type TaskBoardPayload,
  type TaskDetail,
  type TaskFilter,
  type TaskRecord,
} from '../../shared/tasks/task-board-model';
import {
  asArray,
  asObject,
  chatKey,
  openChat,
  relativeOf,
  requestScope,
  text,
  TaskMarkdown,
  useAnnounceTask,
  workspaceRequest,
  type ChatRef,
} from '../../shared/tasks/task-common';
import { Select } from '../../ui/select';

type T = ReturnType<typeof useTranslation<'room'>>['t'];

export function statusLabel(t: T, status: string): string {
  return isStatus(status) ? t(`tasks.status.${status}`) : status;
}

const filterLabel = (t: T, filter: TaskFilter) =>
  filter === 'active' ? t('taskBoard.filter.active') : filter === 'all' ? t('taskBoard.filter.all') : statusLabel(t, filter);

const listErrorText = (t: T, error: unknown) => clientAgentErrorText(error, t('tasks.clientAgentOffline'), t('tasks.loadFailed'));

const kRowHeight = 44;
const kCardHeight = 72;

function TimeCell({ stamp }: { stamp: string }) {
  const { i18n } = useTranslation('room');
  const relative = relativeOf(stamp, i18n.language);
  return <span title={stamp}>{relative ?? stamp}</span>;
}

/** The chat labels of references, read from the rooms and their thread summaries. */
function useChatLabels(payloadKey: unknown, refs: readonly ChatRef[]) {
  const [labels, setLabels] = useState<ReadonlyMap<string, ChatLabel>>(new Map());
  const [forKey, setForKey] = useState(payloadKey);
  if (forKey !== payloadKey) {
    setForKey(payloadKey);
    setLabels(new Map());
  }
  const asked = useRef(new Set<string>());
  const era = useRef(0);
  useEffect(() => {
    era.current += 1;
    asked.current = new Set();
  }, [payloadKey]);
  const missing = refs.filter((r) => !labels.has(chatKey(r)));
  const missingKey = missing.map(chatKey).join('\n');
  useEffect(() => {
    const wanted = missing.filter((r) => !asked.current.has(chatKey(r)));
    if (wanted.length === 0) return;
    const myEra = era.current;
    const byRoom = new Map<string, ChatRef[]>();
    for (const ref of wanted) {
      asked.current.add(chatKey(ref));
      const list = byRoom.get(ref.roomId) ?? [];
      list.push(ref);
      byRoom.set(ref.roomId, list);
    }
    const apply = (entries: [string, ChatLabel][]) => {
      if (era.current !== myEra) return;
      setLabels((old) => {
        const next = new Map(old);
        for (const [k, v] of entries) next.set(k, v);
        return next;
      });
    };
    // The references are marked as asked for before the answers come.
    apply(wanted.map((r) => [chatKey(r), { roomTitle: null, threadTitle: null, status: 'loading' }]));
    for (const [roomId, list] of byRoom) {
      const threadIds = list.flatMap((r) => (r.kind === 'thread' ? [r.threadId] : []));
      void Promise.all([
        matrixApi.getRoom(roomId),
        threadIds.length > 0 ? matrixApi.loadThreadSummaries(roomId, threadIds) : Promise.resolve(null),
      ]).then(
        ([room, summaries]) => {
          const name = text(asObject(room)?.name).trim() || null;
          const byId = new Map<string, Record<string, unknown>>();
          for (const s of asArray(summaries)) {
            const o = asObject(s);
            const id = text(o?.threadRootEventId);
            if (o && id) byId.set(id, o);
          }
          apply(
            list.map((r) => {
              let threadTitle: string | null = null;
              if (r.kind === 'thread') {
                const s = byId.get(r.threadId);
                if (s) threadTitle = text(s.topic).trim() || text(s.rootBody).trim() || r.threadId;
              }
              return [chatKey(r), { roomTitle: name, threadTitle, status: 'resolved' }];
            }),
          );
        },
        () => apply(list.map((r) => [chatKey(r), { roomTitle: null, threadTitle: null, status: 'failed' }])),
      );
    }
    // `missingKey` names the references `missing` holds.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [missingKey]);
  return labels;
}

function ChatButton({ chat, labels, onClickCapture }: { chat: ChatRef; labels: ReadonlyMap<string, ChatLabel>; onClickCapture?: () => void }) {
  const { t } = useTranslation('room');
  const label = chatLabelText(chat, labels.get(chatKey(chat)), t('thread'));
  return (
    <Button
      variant="outline"
      size="xs"
      className="task-chat-button"
      title={label}
      onClick={(e) => {
        e.stopPropagation();
        onClickCapture?.();
        void openChat(chat);
      }}
    >
      <span className="task-ellipsis">{label}</span>
    </Button>
  );
}

interface ListState {
  tasks: TaskRecord[];
  nextCursor: string | null;
  loading: boolean;
  loadedOnce: boolean;
  loadingMore: boolean;
  error: string | null;
  moreError: string | null;
}

const kEmptyList: ListState = {
  tasks: [],
  nextCursor: null,
  loading: false,
  loadedOnce: false,
  loadingMore: false,
  error: null,
  moreError: null,
};

interface DetailState {
  slug: string | null;
  detail: TaskDetail | null;
  loading: boolean;
  error: string | null;
  notFound: boolean;
}

export function TaskBoardPage({ payload }: { payload: TaskBoardPayload | null }) {
  const { t } = useTranslation('room');
  if (!payload) return <main className="task-centred">{t('taskBoard.payloadMissing')}</main>;
  return <TaskBoard payload={payload} />;
}

function TaskBoard({ payload }: { payload: TaskBoardPayload }) {
  const { t } = useTranslation('room');
  const [shownPayload, setShownPayload] = useState(payload);
  const [view, setView] = useState<'list' | 'board'>(() => initialView(payload));
  const [filter, setFilter] = useState<TaskFilter>(() => initialFilter(payload));
  const [search, setSearch] = useState('');
  const [list, setList] = useState<ListState>(kEmptyList);
  const [selected, setSelected] = useState<string | null>(payload.initialTaskSlug);
  const [reloads, setReloads] = useState(0);
  const [detailRetries, setDetailRetries] = useState(0);
  const [detail, setDetail] = useState<DetailState>({ slug: null, detail: null, loading: false, error: null, notFound: false });
  const generation = useRef(0);

  // A new payload starts the board over, keeping only what the user typed into the search.
  if (shownPayload !== payload) {
    setShownPayload(payload);
    setList(kEmptyList);
    setView(initialView(payload));
    setFilter(initialFilter(payload));
    setSelected(payload.initialTaskSlug);
  }

  const scope = useMemo(() => requestScope(payload), [payload]);

  useEffect(() => {
    const mine = ++generation.current;
    // The list shows that a load runs from the moment it is asked for.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setList((s) => ({ ...s, nextCursor: null, error: null, moreError: null, loading: true, loadingMore: false }));
    matrixApi
      .listBridgeWorkspaceTasks(payload.bridgeProvider, payload.workspaceId, listFilters(filter, search, null), scope)
      .then(
        (raw) => {
          if (generation.current !== mine) return;
          const page = taskPage(raw);
          setList((s) => ({ ...s, tasks: page.tasks, nextCursor: page.nextCursor, loadedOnce: true, loading: false }));
        },
        (error: unknown) => {
          if (generation.current !== mine) return;
          // The page's translator, not `t`: a language change does not load the list again.
          setList((s) => ({ ...s, error: listErrorText(i18n.getFixedT(null, 'room'), error), loading: false }));
        },
      );
  }, [payload, scope, filter, search, reloads]);

  const loadMore = () => {
    if (list.nextCursor === null || list.loadingMore) return;
    const mine = generation.current;
    setList((s) => ({ ...s, loadingMore: true, moreError: null }));
    matrixApi
      .listBridgeWorkspaceTasks(payload.bridgeProvider, payload.workspaceId, listFilters(filter, search, list.nextCursor), scope)
      .then(
        (raw) => {
          if (generation.current !== mine) return;
          const page = taskPage(raw);
          setList((s) => ({ ...s, tasks: mergePage(s.tasks, page.tasks), nextCursor: page.nextCursor, loadingMore: false }));
        },
        (error: unknown) => {
          if (generation.current !== mine) return;
          setList((s) => ({ ...s, moreError: listErrorText(t, error), loadingMore: false }));
        },
      );
  };

  useEffect(() => {
    if (selected === null) {
      // eslint-disable-next-line react-hooks/set-state-in-effect
      setDetail({ slug: null, detail: null, loading: false, error: null, notFound: false });
      return;
    }
    let current = true;
    // The detail of a new payload may be another workspace's task of the same slug: none shows
    // until the answer does.
    setDetail({ slug: selected, detail: null, loading: true, error: null, notFound: false });
    matrixApi
      .getBridgeWorkspaceTaskDetail(payload.bridgeProvider, payload.workspaceId, selected, scope)
      .then(
        (raw) => current && setDetail({ slug: selected, detail: taskDetail(raw), loading: false, error: null, notFound: false }),
        (error: unknown) => {
          if (!current) return;
          const notFound = isNotFoundError(error);
          setDetail({
            slug: selected,
            detail: null,
            loading: false,
            notFound,
            error: notFound ? null : clientAgentErrorText(error, i18n.t('tasks.clientAgentOffline', { ns: 'room' }), i18n.t('taskBoard.detail.loadFailed', { ns: 'room' })),
          });
        },
      );
    return () => {
      current = false;
    };
  }, [selected, payload, scope, detailRetries]);

  const listedTask = selected === null ? null : (list.tasks.find((task) => task.slug === selected) ?? null);
  const knownTask = (detail.slug === selected ? detail.detail?.task : null) ?? listedTask;
  useAnnounceTask(knownTask ? { slug: knownTask.slug, title: knownTask.title, status: knownTask.status } : null);

  // Escape closes the window only while no task is open; with one open it closes the drawer.
  useEscapeCloses(selected === null);

  const [visibleChats, setVisibleChats] = useState<ChatRef[]>([]);
  const drawerChats = useMemo(() => (knownTask ? linkedChats(knownTask) : []), [knownTask]);
  const allChats = useMemo(() => [...visibleChats, ...drawerChats], [visibleChats, drawerChats]);
  const labels = useChatLabels(payload, allChats);

  const busy = list.loading;
  let content: ReactNode;
  if (list.error !== null) {
    content = (
      <div className="task-centred" role="alert">
        <p>{list.error}</p>
        <Button variant="outline" size="sm" onClick={() => setReloads((n) => n + 1)}>{t('tasks.retry')}</Button>
      </div>
    );
  } else if (list.loading && !list.loadedOnce) {
    content = (
      <div className="task-centred"><Spinner /><p>{t('tasks.loading')}</p></div>
    );
  } else if (view === 'list') {
    content = (
      <TaskListView
        tasks={list.tasks}
        labels={labels}
        onVisibleChats={setVisibleChats}
        onSelect={setSelected}
        footer={
          list.nextCursor !== null && (
            <div className="task-list-footer">
              {list.moreError !== null && <span className="task-error" role="alert">{list.moreError}</span>}
              {list.loadingMore ? (
                <span className="task-inline"><Spinner />{t('taskBoard.loadingMore')}</span>
              ) : (
                <Button variant="outline" size="sm" onClick={loadMore}>{t('taskBoard.loadMore')}</Button>
              )}
            </div>
          )
        }
      />
    );
  } else {
    content = <TaskBoardView tasks={list.tasks} onSelect={setSelected} />;
  }

  return (
    <div className="task-window">
      <header className="task-header">
        <h1 className="task-ellipsis">{payload.workspaceName}</h1>
        <div className="task-switch task-view-switch" role="group">
          {(['list', 'board'] as const).map((v) => {
            const Icon = v === 'list' ? List : Columns3;
            return (
              <button key={v} type="button" className="task-view-button" aria-pressed={view === v} onClick={() => setView(v)}>
                <Icon size={14} aria-hidden="true" />
                {t(`taskBoard.view.${v}`)}
              </button>
            );
          })}
        </div>
        <Button variant="ghost" size="icon-sm" aria-label={t('tasks.refresh')} title={t('tasks.refresh')} onClick={() => setReloads((n) => n + 1)}>
          <RefreshCw size={16} className={busy ? 'task-spin' : undefined} />
        </Button>
      </header>
      {view === 'list' && (
        <div className="task-toolbar" role="search">
          <input
            type="search"
            className="task-search"
            value={search}
            placeholder={t('taskBoard.search.placeholder')}
            aria-label={t('taskBoard.search.placeholder')}
            onChange={(e) => setSearch(e.target.value)}
          />
          <Select aria-label={t('taskBoard.table.status')} value={filter} onChange={(e) => setFilter(e.target.value as TaskFilter)}>
            {kFilters.map((f) => <option key={f} value={f}>{filterLabel(t, f)}</option>)}
          </Select>
        </div>
      )}
      <main className="task-content">{content}</main>
      {selected !== null && (
        <TaskDrawer
          payload={payload}
          listed={listedTask}
          state={detail.slug === selected ? detail : { slug: selected, detail: null, loading: true, error: null, notFound: false }}
          labels={labels}
          onRetry={() => setDetailRetries((n) => n + 1)}
          onClose={() => setSelected(null)}
        />
      )}
    </div>
  );
}

function TaskListView({ tasks, labels, onSelect, onVisibleChats, footer }: {
  tasks: readonly TaskRecord[];
  labels: ReadonlyMap<string, ChatLabel>;
  onSelect: (slug: string) => void;
  onVisibleChats: (refs: ChatRef[]) => void;
  footer: ReactNode;
}) {
  const { t } = useTranslation('room');
  const scrollRef = useRef<HTMLDivElement>(null);
  // The virtualiser's functions change with every scroll; this component is not memoised for it.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => kRowHeight,
    getItemKey: (i) => tasks[i].slug,
    overscan: 8,
  });
  const items = virtualizer.getVirtualItems();
  const chats = useMemo(() => new Map(tasks.map((task) => [task.slug, recentChat(task)])), [tasks]);
  const visibleKey = items.map((v) => tasks[v.index]?.slug).join('\n');
  useEffect(() => {
    onVisibleChats(items.flatMap((v) => {
      const chat = chats.get(tasks[v.index]?.slug ?? '');
      return chat ? [chat] : [];
    }));
    // `visibleKey` names the rows shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visibleKey, chats, onVisibleChats]);

  if (tasks.length === 0) {
    return (
      <div className="task-centred"><p>{t('tasks.empty')}</p>{footer}</div>
    );
  }
  const top = items[0]?.start ?? 0;
  const bottom = virtualizer.getTotalSize() - (items.length > 0 ? items[items.length - 1].end : 0);
  return (
    <div ref={scrollRef} className="task-scroll">
      <table className="task-table">
        <colgroup>
          <col style={{ width: '30%' }} />
          <col style={{ width: '22%' }} />
          <col style={{ width: '13%' }} />
          <col style={{ width: '17%' }} />
          <col style={{ width: '18%' }} />
        </colgroup>
        <thead>
          <tr>
            <th scope="col">{t('taskBoard.table.title')}</th>
            <th scope="col">{t('taskBoard.table.recentChat')}</th>
            <th scope="col">{t('taskBoard.table.status')}</th>
            <th scope="col">{t('taskBoard.table.assignee')}</th>
            <th scope="col">{t('taskBoard.table.updated')}</th>
          </tr>
        </thead>
        <tbody>
          {top > 0 && <tr aria-hidden="true" style={{ height: top }} />}
          {items.map((v) => {
            const task = tasks[v.index];
            const chat = chats.get(task.slug) ?? null;
            return (
              <tr
                key={v.key}
                className="task-row"
                style={{ height: kRowHeight }}
                tabIndex={0}
                data-slug={task.slug}
                onClick={() => onSelect(task.slug)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    onSelect(task.slug);
                  }
                }}
              >
                <td><span className="task-ellipsis" title={task.title}>{task.title}</span></td>
                <td>{chat && <ChatButton chat={chat} labels={labels} />}</td>
                <td><StatusBadge status={task.status} /></td>
                <td><span className="task-ellipsis" title={task.assignee}>{assigneeText(task.assignee)}</span></td>
                <td><TimeCell stamp={task.updatedAt} /></td>
              </tr>
            );
          })}
          {bottom > 0 && <tr aria-hidden="true" style={{ height: bottom }} />}
        </tbody>
      </table>
      {footer}
    </div>
  );
}

export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation('room');
  const tone = status === 'completed' ? 'success' : status === 'in_progress' ? 'primary' : status === 'planned' ? 'warning' : 'muted';
  return <span className={`task-pill task-pill--${tone}`}>{statusLabel(t, status)}</span>;
}

function BoardColumn({ status, tasks, onSelect }: { status: string; tasks: readonly TaskRecord[]; onSelect: (slug: string) => void }) {
  const { t } = useTranslation('room');
  const scrollRef = useRef<HTMLDivElement>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: tasks.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => kCardHeight + 8,
    getItemKey: (i) => tasks[i].slug,
    overscan: 4,
  });
  const heading = `task-column-${status}`;
  return (
    <section className="task-column" aria-labelledby={heading}>
      <h2 id={heading} className="task-column__head">
        <span>{statusLabel(t, status)}</span>
        <span className="task-count">{tasks.length}</span>
      </h2>
      {tasks.length === 0 ? (
        <p className="task-muted task-column__empty">{t('tasks.empty')}</p>
      ) : (
        <div ref={scrollRef} className="task-column__cards">
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((v) => {
              const task = tasks[v.index];
              return (
                <button
                  key={v.key}
                  type="button"
                  className="task-card"
                  data-slug={task.slug}
                  style={{ height: kCardHeight, transform: `translateY(${v.start}px)` }}
                  onClick={() => onSelect(task.slug)}
                >
                  <span className="task-card__title">{task.title}</span>
                  <span className="task-muted task-ellipsis">{task.assignee.trim() ? assigneeText(task.assignee) : task.author}</span>
                </button>
              );
            })}
          </div>
        </div>
      )}
    </section>
  );
}

function TaskBoardView({ tasks, onSelect }: { tasks: readonly TaskRecord[]; onSelect: (slug: string) => void }) {
  const columns = useMemo(() => boardColumns(tasks), [tasks]);
  return (
    <div className="task-board">
      {columns.map((c) => <BoardColumn key={c.status} status={c.status} tasks={c.tasks} onSelect={onSelect} />)}
    </div>
  );
}

const kCopyResetMs = 1600;

function TaskDrawer({ payload, listed, state, labels, onRetry, onClose }: {
  payload: TaskBoardPayload;
  listed: TaskRecord | null;
  state: DetailState;
  labels: ReadonlyMap<string, ChatLabel>;
  onRetry: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation('room');
  const task = state.detail?.task ?? listed;
  const title = state.detail?.task?.title || listed?.title || t('taskBoard.detail.title');
  const drawer = useRef<HTMLElement>(null);
  useEffect(() => {
    drawer.current?.focus({ preventScroll: true });
  }, []);
  // Listening from the commit that shows the drawer: an Escape can come before its passive effects run.
  useLayoutEffect(() => {
    let lastCompositionEnd = 0;
    const onEnd = () => (lastCompositionEnd = Date.now());
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.isComposing || e.keyCode === 229 || Date.now() - lastCompositionEnd < 100) return;
      onClose();
    };
    document.addEventListener('compositionend', onEnd, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('compositionend', onEnd, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [onClose]);

  let body: ReactNode;
  if (state.loading && !state.detail) {
    body = <div className="task-centred"><Spinner /><p>{t('taskBoard.detail.loadingDetail')}</p></div>;
  } else if (state.notFound) {
    body = (
      <div className="task-centred">
        <AlertCircle size={32} aria-hidden="true" />
        <h3>{t('taskBoard.detail.notFoundTitle')}</h3>
        <p className="task-muted">{t('taskBoard.detail.notFound')}</p>
        <Button variant="outline" size="sm" onClick={onClose}>{t('taskBoard.detail.close')}</Button>
      </div>
    );
  } else if (state.error !== null) {
    body = (
      <div className="task-centred" role="alert">
        <p>{state.error}</p>
        <Button variant="outline" size="sm" onClick={onRetry}>{t('tasks.retry')}</Button>
      </div>
    );
  } else {
    body = (
      <>
        {task && (
          <dl className="task-meta">
            <dt>{t('taskBoard.detail.author')}</dt><dd>{task.author}</dd>
            <dt>{t('taskBoard.detail.assignee')}</dt><dd title={task.assignee}>{assigneeText(task.assignee)}</dd>
            <dt>{t('taskBoard.detail.created')}</dt><dd><TimeCell stamp={task.createdAt} /></dd>
            <dt>{t('taskBoard.detail.updated')}</dt><dd><TimeCell stamp={task.updatedAt} /></dd>
          </dl>
        )}
        {task && <LinkedChats task={task} labels={labels} />}
        <TaskDocuments payload={payload} status={task?.status ?? ''} docs={state.detail?.docs ?? []} />
      </>
    );
  }

  return (
    <aside ref={drawer} className="task-drawer" role="dialog" aria-label={title} tabIndex={-1}>
      <header className="task-drawer__head">
        <h2 className="task-ellipsis" title={title}>{title}</h2>
        {task && <StatusBadge status={task.status} />}
        <Button variant="ghost" size="icon-sm" aria-label={t('taskBoard.detail.close')} onClick={onClose}>
          <X size={16} />
        </Button>
      </header>
      <div className="task-drawer__body">{body}</div>
    </aside>
  );
}

function LinkedChats({ task, labels }: { task: TaskRecord; labels: ReadonlyMap<string, ChatLabel> }) {
  const { t } = useTranslation('room');
  const chats = useMemo(() => linkedChats(task), [task]);
  return (
    <section className="task-section">
      <h3>{t('taskBoard.detail.linkedThreads')}</h3>
      <div className="task-chips">
        {chats.map((chat) => <ChatButton key={chatKey(chat)} chat={chat} labels={labels} />)}
      </div>
    </section>
  );
}

function TaskDocuments({ payload, status, docs }: { payload: TaskBoardPayload; status: string; docs: TaskDetail['docs'] }) {
  const { t } = useTranslation('room');
  const chosen = defaultDoc(status, docs);
  const docsKey = docs.map((d) => d.name).join(',');
  const [tab, setTab] = useState<{ name: DocName | null; key: string }>({ name: chosen, key: `${status}|${docsKey}` });
  if (tab.key !== `${status}|${docsKey}`) setTab({ name: chosen, key: `${status}|${docsKey}` });
  const [copied, setCopied] = useState<'ok' | 'failed' | null>(null);
  useEffect(() => {
    if (copied === null) return;
    const timer = setTimeout(() => setCopied(null), kCopyResetMs);
    return () => clearTimeout(timer);
  }, [copied]);
  const openPath = useCallback((path: string) => {
    matrixApi
      .openBridgeExplorerWindow(workspaceRequest(payload), { roomId: payload.roomId, initialFilePath: path })
      .catch((error: unknown) => void matrixApi.logFrontend('warn', `opening a workspace path failed: ${String(error)}`).catch(() => {}));
  }, [payload]);

  if (docs.length === 0) return <p className="task-muted">{t('taskBoard.detail.noDocuments')}</p>;
  const current = docs.find((d) => d.name === tab.name) ?? docs[0];
  const copyLabel =
    copied === 'ok' ? t('taskBoard.detail.documentCopied') : copied === 'failed' ? t('taskBoard.detail.documentCopyFailed') : t('taskBoard.detail.copyDocument');
  return (
    <section className="task-section">
      <div className="task-doc-bar">
        <div role="tablist" aria-label={t('taskBoard.detail.documents')} className="task-tabs">
          {docs.map((d) => (
            <button
              key={d.name}
              type="button"
              role="tab"
              id={`task-doc-tab-${d.name}`}
              aria-selected={d.name === current.name}
              aria-controls="task-doc-panel"
              className="task-tab"
              onClick={() => setTab({ name: d.name, key: tab.key })}
            >
              {t(`taskBoard.detail.docs.${d.name}`)}
            </button>
          ))}
        </div>
        <Button
          variant="outline"
          size="xs"
          disabled={'error' in current}
          onClick={() => {
            if ('text' in current) copyTextToClipboard(current.text).then(() => setCopied('ok'), () => setCopied('failed'));
          }}
        >
          {copyLabel}
        </Button>
        <span className="task-sr-only" aria-live="polite">{copied === null ? '' : copyLabel}</span>
      </div>
      <div role="tabpanel" id="task-doc-panel" aria-labelledby={`task-doc-tab-${current.name}`} className="task-doc">
        {'error' in current ? (
          <p className="task-error">{`${t('taskBoard.detail.docUnreadable')}: ${current.error}`}</p>
        ) : (
          <TaskMarkdown source={current.text} onWorkspacePath={openPath} />
        )}
      </div>
    </section>
  );
}
