// The room's workspace sections: the bound workspaces (open, select, bind), the member's own
// execution environment for platform workspaces, and the selected workspace's tasks.
import { useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, CircleDot, MessageSquare, RefreshCw } from 'lucide-react';
import { useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { errorLogText, matrixErrorStatus } from '../../../api/command-errors';
import { matrixApi } from '../../../api/matrix-api';
import { queryKeys } from '../../../data/query-keys';
import { openChat } from '../../../shared/tasks/task-common';
import { BindingDialog } from './binding-dialog';
import { SourceBadge } from './source-badge';
import { useOnce } from './use-once';
import { useWorkspaceSelection } from './workspace-selection';
import { windowWorkspace, workspaceCommands, type ExplorerWindowOptions } from './workspace-commands';
import {
  environmentSettings, isExplorable, isOtherSource, isOwnBridgeWorkspace, isPlatformWorkspace, isTamsiWorkspace,
  environmentMatches, kMenuSearchThreshold, kRecentCap, knownGridStatuses, conversationLinks, phaseOf, selectedEnvironment, showsEnvironments, taskStats,
  type BoundWorkspace, type EnvironmentSettings, type Provider, type RecentTask,
} from '../../../shared/workspaces/workspace-model';
import styles from './workspace.module.css';

const logFailure = (what: string, error: unknown) => void matrixApi.logFrontend('warn', `${what}: ${errorLogText(error)}`).catch(() => {});

// The execution environment sections come in this order, whatever the room's order of workspaces.
const kEnvironmentSourceTypes = ['wexel', 'tovra'] as const;

const rowKey = (w: BoundWorkspace) => `${w.bridgeProvider ?? ''}\n${w.id}`;
const environmentKey = queryKeys.executionEnvironment;
const statsKey = (w: BoundWorkspace, bridge: string) => queryKeys.bridgeWorkspaceTaskStats(bridge, w.id, w.sourceType, w.sourceId);

interface Props {
  roomId: string;
  /** The signed-in user, whose choice of workspace is remembered per room. */
  ownUserId?: string | null;
  workspaces: readonly BoundWorkspace[];
  providers: readonly Provider[];
  /** Whether the member may bind and unbind: at least a moderator. */
  canManage: boolean;
  /** The room's binding changed: the room is read again. */
  onChanged: () => void;
  /** A message asked to bind a workspace of this source type; each token opens the settings once. */
  bindingRequest?: { sourceType: string | null; token: number } | null;
}

export function RoomWorkspacePanel({ roomId, ownUserId = null, workspaces, providers, canManage, onChanged, bindingRequest = null }: Props) {
  const [selected, select] = useWorkspaceSelection(ownUserId, roomId, workspaces);
  return (
    <div>
      <WorkspaceSection roomId={roomId} workspaces={workspaces} providers={providers} canManage={canManage} onChanged={onChanged}
        selected={selected} onSelect={select} bindingRequest={bindingRequest} />
      {kEnvironmentSourceTypes.flatMap((type) => workspaces.filter((w) => w.sourceType === type && w.bridgeProvider)).map((w) => (
        <EnvironmentSection key={`${w.bridgeProvider}\n${w.id}`} roomId={roomId} workspace={w} bridge={w.bridgeProvider as string} />
      ))}
      {selected && selected.bridgeProvider && isExplorable(selected) ? (
        <TasksSection key={`${selected.bridgeProvider}\n${selected.id}`} roomId={roomId} workspace={selected} bridge={selected.bridgeProvider} />
      ) : null}
    </div>
  );
}

interface SectionProps extends Props {
  selected: BoundWorkspace | null;
  onSelect: (w: BoundWorkspace) => void;
}

function WorkspaceSection({ roomId, workspaces, providers, canManage, onChanged, selected, onSelect, bindingRequest }: SectionProps) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const [binding, setBinding] = useState(false);
  const [requestedType, setRequestedType] = useState<string | null>(null);
  const [seenRequest, setSeenRequest] = useState<number | null>(null);
  if (bindingRequest && bindingRequest.token !== seenRequest) {
    setSeenRequest(bindingRequest.token);
    // Only those who may bind get the settings; for others the request lapses.
    if (canManage) {
      setRequestedType(bindingRequest.sourceType);
      setBinding(true);
    }
  }
  const [failed, setFailed] = useState(false);
  // The row whose window is opening shows it: a click meanwhile is dropped, not queued.
  const [openingKey, setOpeningKey] = useState<string | null>(null);
  const [open] = useOnce(async (w: BoundWorkspace) => {
    setFailed(false);
    const bridge = w.bridgeProvider as string;
    setOpeningKey(rowKey(w));
    try {
      const options: ExplorerWindowOptions = { roomId, uploadMaxBytes: w.uploadMaxBytes };
      if (isPlatformWorkspace(w)) {
        const key = environmentKey(bridge, w.id, roomId);
        let settings = client.getQueryData<EnvironmentSettings>(key);
        if (!settings) {
          settings = await workspaceCommands.getEnvironment(bridge, w.id, roomId).then(environmentSettings, () => undefined);
        }
        const env = settings?.selectedEnvironmentId ?? null;
        options.readOnly = true;
        options.source = env ? 'EXECUTION' : 'PRIMARY';
        options.executionEnvironmentId = env;
      }
      await workspaceCommands.openExplorer(windowWorkspace(w, bridge), options);
    } catch (error) {
      setFailed(true);
      logFailure('opening the workspace failed', error);
    } finally {
      setOpeningKey(null);
    }
  });
  const many = workspaces.length > 1;

  return (
    <section className={styles.section} aria-label={t('workspace.title')}>
      <div className={styles.heading}>
        <span className={styles.grow}>{t('workspace.title')}</span>
        {/* Without a provider the settings say that none is configured. */}
        {canManage ? (
          <button type="button" className={`${styles.row} ${styles.headingAction}`} onClick={() => setBinding(true)}>
            {t('workspace.settings.open')}
          </button>
        ) : null}
      </div>
      {workspaces.length === 0 ? (
        canManage ? (
          <button type="button" className={`${styles.row} ${styles.muted}`} onClick={() => setBinding(true)}>{t('workspace.unbound')}</button>
        ) : (
          <span className={styles.muted}>{t('workspace.unbound')}</span>
        )
      ) : (
        <div role={many ? 'radiogroup' : undefined} aria-label={t('workspace.title')}>
          {workspaces.map((w) => {
            const openable = isExplorable(w) || isOwnBridgeWorkspace(w);
            const selectable = isTamsiWorkspace(w) || isOtherSource(w);
            const label = openable ? t('workspace.open', { name: w.name }) : t('workspace.select', { name: w.name });
            // The row's button is named by what it does; the source label beside its name is outside
            // the button (its whole text is in that name) but in the row's label, so a click on it
            // acts as one on the button.
            return (
              <label key={rowKey(w)} className={styles.task}>
                <button type="button" className={styles.row} aria-label={label} title={label}
                  data-selected={many && selected?.id === w.id ? 'true' : undefined}
                  aria-busy={openingKey === rowKey(w) ? true : undefined}
                  onClick={() => {
                    onSelect(w);
                    if (openable && w.bridgeProvider) void open(w);
                  }}>
                  <span className={styles.name}>{w.name}</span>
                  {openingKey === rowKey(w) ? <span className="spinner spinner-small" aria-hidden="true" /> : null}
                </button>
                <SourceBadge sourceType={w.sourceType} />
                {!openable && !selectable ? <span className={styles.muted}>{t('workspace.unsupported')}</span> : null}
                {many ? (
                  // Chooses the workspace the sections below follow, without opening it.
                  <button type="button" role="radio" className={styles.selectButton} aria-checked={selected?.id === w.id}
                    aria-label={t('workspace.select', { name: w.name })} title={t('workspace.select', { name: w.name })}
                    onClick={(e) => {
                      e.preventDefault();
                      onSelect(w);
                    }}>
                    <Check size={12} aria-hidden="true" />
                  </button>
                ) : null}
              </label>
            );
          })}
        </div>
      )}
      {failed ? <span role="alert" className={styles.error}>{t('workspace.openFailed')}</span> : null}
      {binding ? (
        <BindingDialog roomId={roomId} providers={providers} bound={workspaces} requestedSourceType={requestedType}
          onClose={() => {
            setBinding(false);
            setRequestedType(null);
          }}
          onChanged={() => {
            setBinding(false);
            onChanged();
          }} />
      ) : null}
    </section>
  );
}

function EnvironmentSection({ roomId, workspace, bridge }: { roomId: string; workspace: BoundWorkspace; bridge: string }) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const key = environmentKey(bridge, workspace.id, roomId);
  const query = useQuery({ queryKey: key, queryFn: () => workspaceCommands.getEnvironment(bridge, workspace.id, roomId).then(environmentSettings) });
  const [menu, setMenu] = useState(false);
  const [search, setSearch] = useState('');
  const [failed, setFailed] = useState(false);
  const [choose, busy] = useOnce(async (id: string | null) => {
    setFailed(false);
    try {
      if (id === null) await workspaceCommands.clearEnvironment(bridge, workspace.id, roomId);
      else await workspaceCommands.setEnvironment(bridge, workspace.id, roomId, id);
      await client.invalidateQueries({ queryKey: key });
      setMenu(false);
    } catch (error) {
      setFailed(true);
      logFailure('switching the execution environment failed', error);
    }
  });
  const settings = query.data;
  const searchable = (settings?.candidates.length ?? 0) > kMenuSearchThreshold;
  const field = useRef<HTMLInputElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  if (!settings || !showsEnvironments(settings)) return null;
  const chosen = selectedEnvironment(settings);
  const unavailable = chosen === null;
  const hint = unavailable ? t('workspace.executionEnvironment.unavailableHint') : t('workspace.executionEnvironment.hint');
  let candidates = settings.candidates;
  if (searchable && search.trim() !== '') candidates = candidates.filter((c) => environmentMatches(c.name, search));
  const items = () => [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('[role="menuitemradio"]:not(:disabled)') ?? [])];
  // Arrow keys: from the field to the first or last item, between items, and from the first item back to the field.
  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    const enabled = items();
    const down = event.key === 'ArrowDown';
    let next: HTMLElement | null | undefined;
    if (event.target === field.current) next = down ? enabled[0] : enabled.at(-1);
    else {
      const at = enabled.indexOf(event.target as HTMLButtonElement);
      if (at < 0) return;
      if (down) next = enabled[Math.min(at + 1, enabled.length - 1)];
      else next = at === 0 ? (field.current ?? enabled[0]) : enabled[at - 1];
    }
    if (!next) return;
    event.preventDefault();
    next.focus();
  };

  return (
    <section className={styles.section} aria-label={t('workspace.executionEnvironment.open')}>
      <div className={styles.heading} title={t('workspace.executionEnvironment.personalHint')}>
        <span className={styles.grow}>{t('workspace.executionEnvironment.open')}</span>
        <SourceBadge sourceType={workspace.sourceType} />
      </div>
      <button type="button" className={styles.row} title={hint} aria-expanded={menu} onClick={() => setMenu((m) => !m)}>
        <span className={`${styles.name} ${unavailable ? styles.warning : ''}`}>
          {chosen ? chosen.name : unavailable ? t('workspace.executionEnvironment.unavailable') : t('workspace.executionEnvironment.default')}
        </span>
      </button>
      {unavailable ? <span className={styles.warning}>{t('workspace.executionEnvironment.unavailableHint')}</span> : null}
      {menu ? (
        <div role="menu" tabIndex={-1} className={styles.menu} ref={menuRef} onKeyDown={onMenuKey}>
          {searchable ? (
            <div className={styles.task}>
              <input ref={field} type="search" value={search} placeholder={t('workspace.executionEnvironment.searchPlaceholder')}
                aria-label={t('workspace.executionEnvironment.searchPlaceholder')} onChange={(e) => setSearch(e.target.value)} />
              {search ? <button type="button" className="btn btn-ghost btn-size-icon-xs" aria-label={t('workspace.executionEnvironment.clearSearch')} onClick={() => setSearch('')}>×</button> : null}
            </div>
          ) : null}
          <button type="button" role="menuitemradio" aria-checked={settings.selectedEnvironmentId === null} className={styles.row}
            disabled={busy} onClick={() => void choose(null)}>
            <span className={styles.name}>{t('workspace.executionEnvironment.default')}</span>
            {settings.selectedEnvironmentId === null ? <Check size={14} aria-hidden="true" /> : null}
          </button>
          {candidates.map((c) => {
            const isSelected = c.id === settings.selectedEnvironmentId;
            return (
              <button key={c.id} type="button" role="menuitemradio" aria-checked={isSelected} className={styles.row}
                disabled={busy || (!c.online && !isSelected)} onClick={() => void choose(c.id)}>
                <span className={styles.name}>{c.name}</span>
                {isSelected ? <Check size={14} aria-hidden="true" /> : null}
              </button>
            );
          })}
          {searchable && search.trim() !== '' && candidates.length === 0 ? <span className={styles.muted}>{t('workspace.executionEnvironment.noMatches')}</span> : null}
          {failed ? <span role="alert" className={styles.error}>{t('workspace.executionEnvironment.saveFailed')}</span> : null}
        </div>
      ) : null}
    </section>
  );
}

function TasksSection({ roomId, workspace, bridge }: { roomId: string; workspace: BoundWorkspace; bridge: string }) {
  const { t } = useTranslation('room');
  const platform = isPlatformWorkspace(workspace);
  const stats = useQuery({
    queryKey: statsKey(workspace, bridge),
    queryFn: () => workspaceCommands.taskStats(workspace, bridge, roomId).then(taskStats),
  });
  const itemIds = useMemo(
    () => (platform ? [...new Set((stats.data?.recent ?? []).map((r) => r.taskItemId).filter((id): id is string => id !== null))].slice(0, kRecentCap) : []),
    [platform, stats.data],
  );
  const [links] = useQueries({
    queries: [{
      queryKey: queryKeys.wexelTaskConversationLinks(bridge, workspace.id, roomId, itemIds),
      queryFn: () => workspaceCommands.conversationLinks(workspace, bridge, roomId, itemIds).then(conversationLinks),
      enabled: platform && itemIds.length > 0,
      staleTime: 60_000,
      retry: false,
    }],
  });
  const [openFailed, setOpenFailed] = useState(false);
  const [openView, opening] = useOnce(async (status: string | null, task: RecentTask | null) => {
    setOpenFailed(false);
    const base = windowWorkspace(workspace, bridge);
    try {
      if (platform && task) await workspaceCommands.openWexelTaskDetail(base, { roomId, initialTaskRef: task.slug });
      else if (platform) {
        await workspaceCommands.openWexelTaskList(base, { roomId, initialPhase: phaseOf(status) || null, workspaceUrl: stats.data?.workspaceUrl || null });
      } else {
        await workspaceCommands.openTaskBoard(base, { roomId, initialView: 'list', initialStatus: status || null, initialTaskSlug: task?.slug ?? null });
      }
    } catch (error) {
      setOpenFailed(true);
      logFailure('opening the task board failed', error);
    }
  });
  const refreshing = stats.isFetching || links.isFetching;
  const refresh = () => {
    void stats.refetch();
    if (platform && itemIds.length > 0) void links.refetch();
  };

  let body;
  if (stats.isPending) body = <span className={styles.muted}>{t('tasks.loading')}</span>;
  else if (stats.isError) {
    body = (
      <div className={styles.task}>
        <span role="alert" className={styles.error}>{matrixErrorStatus(stats.error) === 403 ? t('tasks.permissionDenied') : t('tasks.loadFailed')}</span>
        <button type="button" className="btn btn-outline btn-size-xs" onClick={() => void stats.refetch()}>{t('tasks.retry')}</button>
      </div>
    );
  } else if (stats.data.total === 0) {
    body = <button type="button" className={styles.row} onClick={() => void openView(null, null)}>{t('tasks.empty')}</button>;
  } else {
    const data = stats.data;
    body = (
      <>
        <div className={styles.grid}>
          {knownGridStatuses(workspace).map((s) => (
            <button key={s} type="button" className={styles.stat} onClick={() => void openView(s, null)}>
              <span>{t(`tasks.status.${s}` as 'tasks.status.backlog')}</span>
              <span>{data.byStatus[s] ?? 0}</span>
            </button>
          ))}
        </div>
        {data.recent.length > 0 ? (
          <>
            <span className={styles.muted}>{t('tasks.recentActive')}</span>
            <ul aria-label={t('tasks.recentActive')} style={{ listStyle: 'none', margin: 0, padding: 0 }}>
              {data.recent.map((task) => {
                const link = platform && task.taskItemId ? links.data?.get(task.taskItemId) : undefined;
                const chat = platform ? (link?.chat ?? null) : task.latestChat;
                const chatLabel = platform ? (link?.title || t('tasks.openLinkedChat')) : t('tasks.openRecentChat');
                return (
                  <li key={task.slug} className={styles.task}>
                    <CircleDot size={12} aria-hidden="true" />
                    <button type="button" className={`${styles.row} ${task.status === 'completed' ? styles.done : ''}`}
                      onClick={() => void openView(task.status, task)}>
                      <span className={styles.name}>{task.title}</span>
                    </button>
                    {chat ? (
                      <button type="button" className={`btn btn-ghost btn-size-icon-xs ${styles.chat}`} aria-label={chatLabel} title={chatLabel}
                        onClick={() => void openChat(chat)}>
                        <MessageSquare size={14} aria-hidden="true" />
                      </button>
                    ) : null}
                  </li>
                );
              })}
            </ul>
          </>
        ) : null}
      </>
    );
  }

  return (
    <section className={styles.section} aria-label={t('tasks.title')} aria-busy={opening ? true : undefined}>
      <div className={styles.heading}>
        <span className={styles.grow}>{t('tasks.title')}</span>
        {opening ? <span className="spinner spinner-small" aria-hidden="true" /> : null}
        <SourceBadge sourceType={workspace.sourceType} />
        <button type="button" className="btn btn-ghost btn-size-icon-xs" aria-label={t('tasks.refresh')} title={t('tasks.refresh')} onClick={refresh}>
          <RefreshCw size={14} aria-hidden="true" className={refreshing ? 'spin' : undefined} />
        </button>
      </div>
      {body}
      {openFailed ? <span role="alert" className={styles.error}>{t('tasks.openFailed')}</span> : null}
    </section>
  );
}
