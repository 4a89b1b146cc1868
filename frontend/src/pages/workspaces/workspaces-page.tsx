// The workspaces page: the messenger's hosted workspaces and those of the user's Messenger Agents,
// with creating, configuring, deleting and restoring them and opening one in the bridge explorer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FolderOpen, Plus, RefreshCw, Settings } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { useAuthGuardContext } from '../../main/auth-guard';
import { usePlatformState } from '../../main/nav-rail';
import { Button } from '../../ui/button';
import { codingProvider } from '../../shared/workspaces/client-agents-model';
import { DiscoverFrame, PageHeader } from '../../shared/discover/discover-frame';
import discover from '../../shared/discover/discover.module.css';
import { AddAgentWorkspaceDialog, ConfirmDialog, CreateHostedDialog, DeleteDialog, SettingsDialog } from './workspace-dialogs';
import {
  agentsWithPaths, groupWorkspaces, managedListingOf, tunnelOf, workspacesSection,
  type AgentWithPaths, type DeletedWorkspace, type ManagedWorkspace, type WorkspaceGroup,
} from '../../shared/workspaces/workspaces-model';
import styles from './workspaces.module.css';
import { queryKeys } from '../../data/query-keys';

export const managedWorkspacesKey = queryKeys.managedWorkspaces;


type Dialog =
  | { kind: 'create' }
  | { kind: 'add'; agent: AgentWithPaths }
  | { kind: 'settings'; workspace: ManagedWorkspace; agent: AgentWithPaths | null }
  | { kind: 'delete'; workspace: ManagedWorkspace; agent: AgentWithPaths | null }
  | { kind: 'restore' | 'permanentDelete'; workspace: DeletedWorkspace };

function WorkspaceCard({ workspace, path, onSettings, onOpen }: {
  workspace: ManagedWorkspace; path: string | null; onSettings: () => void; onOpen: () => void;
}) {
  const { t } = useTranslation('workspaces');
  return (
    <li className={styles.card}>
      <div className={styles.cardHead}>
        <h4 className={styles.cardTitle} title={workspace.name}>{workspace.name}</h4>
        <Button size="icon-sm" variant="ghost" aria-label={t('settings.open', { name: workspace.name })} title={t('settings.open', { name: workspace.name })}
          onClick={onSettings}>
          <Settings size={16} aria-hidden="true" />
        </Button>
      </div>
      {path ? <p className={styles.path} title={path}>{path}</p> : null}
      <div className={styles.badges}>
        {workspace.tunnel ? <span className={styles.badge}>{t('clientAgent')}</span> : null}
        <span className={styles.badge}>{t(workspace.visibility)}</span>
      </div>
      <div className={styles.cardActions}>
        <Button size="sm" variant="outline" aria-label={t('open', { name: workspace.name })} onClick={onOpen}>
          <FolderOpen size={14} aria-hidden="true" />
          {t('openAction')}
        </Button>
      </div>
    </li>
  );
}

function Group({ group, hostedFull, onDialog, onOpen }: {
  group: WorkspaceGroup; hostedFull: boolean;
  onDialog: (d: Dialog) => void; onOpen: (w: ManagedWorkspace, path: string | null) => void;
}) {
  const { t } = useTranslation('workspaces');
  const hosted = group.key === 'hosted';
  const title = hosted ? t('groups.hosted') : group.title ? t('groups.clientAgent', { id: group.title }) : t('clientAgent');
  const agent = group.agent;
  return (
    <section className={styles.group} aria-label={title}>
      <h3 className={styles.groupTitle}>{title}</h3>
      <ul className={styles.grid}>
        {group.workspaces.map((w) => {
          const path = agent?.paths.get(w.id) ?? null;
          return (
            <WorkspaceCard key={w.id} workspace={w} path={path} onOpen={() => onOpen(w, path)}
              onSettings={() => onDialog({ kind: 'settings', workspace: w, agent })} />
          );
        })}
        {hosted ? (
          <li className={styles.addItem}>
            <button type="button" className={styles.add} disabled={hostedFull} title={hostedFull ? t('quotaReached') : undefined}
              onClick={() => onDialog({ kind: 'create' })}>
              <Plus size={20} aria-hidden="true" />
              <span>{t('create.open')}</span>
            </button>
          </li>
        ) : agent ? (
          <li className={styles.addItem}>
            <button type="button" className={styles.add} disabled={!agent.online}
              title={agent.online ? undefined : t('clientAgents.workspaces.onlineRequired')}
              onClick={() => onDialog({ kind: 'add', agent })}>
              <Plus size={20} aria-hidden="true" />
              <span>{t('clientAgents.workspaces.create.open', { agentName: agent.label })}</span>
            </button>
          </li>
        ) : null}
      </ul>
    </section>
  );
}

function DeletedList({ deleted, onDialog }: { deleted: DeletedWorkspace[]; onDialog: (d: Dialog) => void }) {
  const { t, i18n } = useTranslation('workspaces');
  const format = new Intl.DateTimeFormat(i18n.language, { dateStyle: 'medium', timeStyle: 'short' });
  return (
    <section className={styles.group} aria-label={t('deleted.title')}>
      <h3 className={styles.groupTitle}>{t('deleted.title')}</h3>
      <ul className={styles.deletedList}>
        {deleted.map((w) => (
          <li key={w.id} className={styles.deletedRow}>
            <span className={styles.deletedName} title={w.name}>{w.name}</span>
            {w.deletedAt !== null ? <span className={styles.muted}>{t('deleted.deletedAt', { date: format.format(w.deletedAt) })}</span> : null}
            <Button size="sm" variant="outline" onClick={() => onDialog({ kind: 'restore', workspace: w })}>{t('restore.open')}</Button>
            <details className={styles.menu}>
              <summary aria-label={t('deleted.actions', { name: w.name })} title={t('deleted.actions', { name: w.name })}>⋯</summary>
              <button type="button" className={styles.menuItem} onClick={(e) => {
                (e.currentTarget.parentElement as HTMLDetailsElement).open = false;
                onDialog({ kind: 'permanentDelete', workspace: w });
              }}>{t('permanentDelete.open')}</button>
            </details>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function WorkspacesPage() {
  const { t } = useTranslation('workspaces');
  const session = useAuthGuardContext();
  const client = useQueryClient();
  const state = usePlatformState(session);
  const provider = codingProvider(state.config);
  const switches = workspacesSection(state.config);
  const managed = useQuery({
    queryKey: managedWorkspacesKey(provider),
    queryFn: () => matrixApi.listManagedWorkspaces(provider),
    enabled: provider !== null,
    select: managedListingOf,
  });
  const agents = useQuery({
    queryKey: queryKeys.clientAgents(provider),
    queryFn: () => matrixApi.listClientAgents(provider),
    enabled: provider !== null,
    select: agentsWithPaths,
  });
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const opening = useRef(false);

  // What a change of this provider's workspaces touches: its own three lists, not other providers'.
  const refresh = () =>
    Promise.all([managedWorkspacesKey(provider), queryKeys.bridgeWorkspaces(provider), queryKeys.clientAgents(provider)]
      .map((queryKey) => client.invalidateQueries({ queryKey })));
  const done = () => {
    setDialog(null);
    void refresh();
  };

  const open = (w: ManagedWorkspace, path: string | null) => {
    if (!provider || opening.current) return;
    opening.current = true;
    setOpenError(null);
    matrixApi.openBridgeExplorerWindow({
      id: w.id, name: w.name, bridgeProvider: provider, sourceType: w.sourceType, sourceId: w.sourceId, tunnelId: w.tunnelId, sourcePath: path,
    }).catch((e: unknown) => setOpenError(commandErrorText(e) ?? t('openFailed')))
      .finally(() => { opening.current = false; });
  };

  let body;
  if (state.loading || (provider !== null && (managed.isPending || agents.isPending))) {
    body = <p className={discover.state} role="status">{t('loading')}</p>;
  } else if (state.failed || managed.isError || agents.isError) {
    body = <p className={`${discover.state} ${discover.error}`} role="alert">{t('loadFailed')}</p>;
  } else if (provider === null) {
    body = <p className={discover.state}>{t('providerMissing')}</p>;
  } else {
    const listing = managed.data!;
    const groups = groupWorkspaces(listing.workspaces, agents.data ?? []);
    body = (
      <>
        {openError ? <p className={discover.error} role="alert">{openError}</p> : null}
        {groups.map((g) => (
          <Group key={g.key} group={g} hostedFull={listing.hostedRemaining === 0} onDialog={setDialog} onOpen={open} />
        ))}
        {listing.deleted.length > 0 ? <DeletedList deleted={listing.deleted} onDialog={setDialog} /> : null}
      </>
    );
  }
  const fetching = state.fetching || managed.isFetching || agents.isFetching;
  const close = () => setDialog(null);
  return (
    <DiscoverFrame>
      <PageHeader title={t('title')}>
        <Button size="icon-sm" variant="ghost" aria-label={t('refresh')} title={t('refresh')} disabled={provider === null || fetching}
          onClick={() => void Promise.all([managed.refetch(), agents.refetch()])}>
          <RefreshCw size={16} aria-hidden="true" className={fetching ? discover.spin : undefined} />
        </Button>
      </PageHeader>
      <p className={discover.description}>{t('description')}</p>
      <div className={discover.body}>{body}</div>
      {provider && dialog?.kind === 'create' ? (
        <CreateHostedDialog provider={provider} allowDeveloper={switches.allowDeveloperImageProfile} onClose={close} onCreated={done}
          onUnknownOutcome={() => void refresh()} />
      ) : null}
      {provider && dialog?.kind === 'add' ? (
        <AddAgentWorkspaceDialog provider={provider} agent={dialog.agent} onClose={close} onAdded={done} onUnknownOutcome={() => void refresh()} />
      ) : null}
      {provider && dialog?.kind === 'settings' ? (
        <SettingsDialog provider={provider} workspace={dialog.workspace} allowPublic={switches.allowPublicWorkspace}
          deleteBlocked={dialog.workspace.tunnel && !(dialog.agent?.online ?? false)}
          onClose={close} onSaved={done} onDelete={() => setDialog({ kind: 'delete', workspace: dialog.workspace, agent: dialog.agent })} />
      ) : null}
      {provider && dialog?.kind === 'delete' ? (
        <DeleteDialog provider={provider} workspace={dialog.workspace} tunnel={tunnelOf(dialog.workspace)} onClose={close} onDeleted={close} onSettled={() => void refresh()} />
      ) : null}
      {provider && (dialog?.kind === 'restore' || dialog?.kind === 'permanentDelete') ? (
        <ConfirmDialog provider={provider} action={dialog.kind} workspace={dialog.workspace} onClose={close} onDone={close} onSettled={() => void refresh()} />
      ) : null}
    </DiscoverFrame>
  );
}
