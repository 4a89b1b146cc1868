// The Messenger Agent page: the user's agents with their state, the install card that creates one
// and shows the command installing it, and deleting (revoking) an agent.
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Plus, RefreshCw } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commandErrorText } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { writeClipboardText } from '../../api/shell-calls';
import { useAuthGuardContext } from '../../main/auth-guard';
import { usePlatformState } from '../../main/nav-rail';
import { Button } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import { DiscoverFrame, PageHeader } from '../../shared/discover/discover-frame';
import discover from '../../shared/discover/discover.module.css';
import {
  agentLabel, clientAgentsOf, codingProvider, defaultWorkspaceName, installCommand, relativeTime,
  type ClientAgent, type ClientAgentCredentials,
} from '../../shared/workspaces/client-agents-model';
import styles from './client-agents.module.css';
import { queryKeys } from '../../data/query-keys';

export const clientAgentsKey = queryKeys.clientAgents;

function InstallDialog({ command, onDone }: { command: string; onDone: () => void }) {
  const { t } = useTranslation('workspaces');
  const { t: tCommon } = useTranslation('common');
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onDone()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={styles.dialog}>
          <Dialog.Title className={styles.dialogTitle}>{t('clientAgents.install.title')}</Dialog.Title>
          <Dialog.Description className={styles.muted}>{t('clientAgents.install.requirements')}</Dialog.Description>
          <div className={styles.commandHead}>
            <span>{t('clientAgents.install.command')}</span>
            <Button size="xs" variant="outline" onClick={() => {
              writeClipboardText(command).then(() => setCopy('copied'), () => setCopy('failed'));
            }}>{tCommon(copy === 'copied' ? 'copied' : copy === 'failed' ? 'copyFailed' : 'copy')}</Button>
          </div>
          <pre className={styles.command} aria-label={t('clientAgents.install.command')}>{command}</pre>
          <div className={styles.actions}>
            <Button onClick={onDone}>{t('clientAgents.install.installed')}</Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function RevokeDialog({ agent, provider, onClose, onDeleted }: {
  agent: ClientAgent; provider: string; onClose: () => void; onDeleted: () => void;
}) {
  const { t } = useTranslation('workspaces');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const impacts = agent.online || agent.workspaceCount > 0 || agent.lastActiveAt !== null;
  const revoke = () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    matrixApi.deleteClientAgent(provider, agent.tunnelId).then(
      () => onDeleted(),
      (e: unknown) => {
        setBusy(false);
        setError(commandErrorText(e) ?? t('clientAgents.revoke.failed'));
      },
    );
  };
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={styles.dialog} onEscapeKeyDown={(e) => busy && e.preventDefault()}
          onPointerDownOutside={(e) => busy && e.preventDefault()}>
          <Dialog.Title className={styles.dialogTitle}>{t('clientAgents.revoke.title')}</Dialog.Title>
          <Dialog.Description>{t('clientAgents.revoke.description', { tunnelId: agent.tunnelId })}</Dialog.Description>
          {impacts ? (
            <ul className={styles.impacts}>
              {agent.online ? <li>{t('clientAgents.revoke.onlineImpact')}</li> : null}
              {agent.workspaceCount > 0 ? <li>{t('clientAgents.revoke.workspaceImpact', { count: agent.workspaceCount })}</li> : null}
              <li>{t('clientAgents.revoke.localImpact')}</li>
            </ul>
          ) : null}
          {error ? <p className={discover.error} role="alert">{error}</p> : null}
          <div className={styles.actions}>
            <Button variant="outline" disabled={busy} onClick={onClose}>{t('clientAgents.revoke.cancel')}</Button>
            <Button variant="destructive" disabled={busy} onClick={revoke}>
              {t(busy ? 'clientAgents.revoke.revoking' : 'clientAgents.revoke.confirm')}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function AgentCard({ agent, now, onRevoke }: { agent: ClientAgent; now: number; onRevoke: () => void }) {
  const { t, i18n } = useTranslation('workspaces');
  return (
    <li className={styles.card}>
      <div className={styles.cardHead}>
        <h3 className={styles.cardTitle} title={agentLabel(agent)}>{agentLabel(agent)}</h3>
        <span className={agent.online ? styles.online : styles.offline}>
          {t(agent.online ? 'clientAgents.online' : 'clientAgents.offline')}
        </span>
      </div>
      {agent.hostname ? <p className={styles.muted}>{t('clientAgents.tunnelId')} {agent.tunnelId}</p> : null}
      <p className={styles.muted}>
        {agent.clientVersion ? t('clientAgents.clientVersion', { version: agent.clientVersion })
          : t('clientAgents.clientVersion', { version: t('clientAgents.unknownVersion') })}
      </p>
      <p className={styles.muted}>{t('clientAgents.workspaceCount', { count: agent.workspaceCount })}</p>
      <p className={styles.muted}>
        {agent.lastActiveAt !== null
          ? `${t('clientAgents.lastActive')} ${relativeTime(agent.lastActiveAt, now, i18n.language)}`
          : t('clientAgents.neverConnected')}
      </p>
      <div className={styles.cardActions}>
        <Button size="sm" variant="outline" className={styles.revoke} onClick={onRevoke}
          title={t('clientAgents.revoke.open', { tunnelId: agent.tunnelId })}>
          <span className={styles.ellipsis}>{t('clientAgents.revoke.open', { tunnelId: agent.tunnelId })}</span>
        </Button>
      </div>
    </li>
  );
}

export function ClientAgentsPage() {
  const { t } = useTranslation('workspaces');
  const session = useAuthGuardContext();
  const client = useQueryClient();
  const state = usePlatformState(session);
  const provider = codingProvider(state.config);
  const listing = useQuery({
    queryKey: clientAgentsKey(provider),
    queryFn: () => matrixApi.listClientAgents(provider),
    enabled: provider !== null,
    select: clientAgentsOf,
  });
  const creating = useRef(false);
  const [busy, setBusy] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const [command, setCommand] = useState<string | null>(null);
  const [revoking, setRevoking] = useState<ClientAgent | null>(null);
  // An agent added or revoked changes the provider's workspaces as well: its workspaces come and go with it.
  const refetch = () => {
    void client.invalidateQueries({ queryKey: clientAgentsKey(provider) });
    void client.invalidateQueries({ queryKey: queryKeys.managedWorkspaces(provider) });
  };
  const quotaUsed = listing.data?.remaining === 0;

  const create = () => {
    if (!provider || creating.current || quotaUsed) return;
    creating.current = true;
    setBusy(true);
    setCreateError(null);
    matrixApi.createClientAgent(provider).then(
      (answer) => {
        const c = (answer ?? {}) as Partial<Record<keyof ClientAgentCredentials, unknown>>;
        const value = (v: unknown) => (typeof v === 'string' ? v : '');
        if (!value(c.tunnelId) || !value(c.token)) throw new Error(t('clientAgents.install.failed'));
        setCommand(installCommand(session.homeserver, {
          tunnelId: value(c.tunnelId), token: value(c.token), workspace: value(c.workspace),
          workspaceName: defaultWorkspaceName(session.displayName, session.userId),
        }));
        refetch();
      },
    ).catch((e: unknown) => setCreateError(commandErrorText(e) ?? t('clientAgents.install.failed')))
      .finally(() => {
        creating.current = false;
        setBusy(false);
      });
  };

  let body;
  if (state.loading || (provider !== null && listing.isPending)) body = <p className={discover.state} role="status">{t('clientAgents.loading')}</p>;
  else if (state.failed || listing.isError) body = <p className={`${discover.state} ${discover.error}`} role="alert">{t('clientAgents.loadFailed')}</p>;
  else if (provider === null) body = <p className={discover.state}>{t('providerMissing')}</p>;
  else {
    // Times are told relative to when the listing came.
    const now = listing.dataUpdatedAt;
    const data = listing.data;
    body = (
      <>
        {createError ? <p className={discover.error} role="alert">{createError}</p> : null}
        {quotaUsed ? <p className={styles.muted}>{t('clientAgents.quotaReached', { limit: data?.limit ?? 5 })}</p> : null}
        <ul className={styles.grid}>
          {(data?.agents ?? []).map((agent) => (
            <AgentCard key={agent.tunnelId} agent={agent} now={now} onRevoke={() => setRevoking(agent)} />
          ))}
          <li className={styles.installItem}>
            <button type="button" className={styles.install} disabled={busy || quotaUsed} onClick={create}>
              {busy ? <Spinner /> : <Plus size={20} aria-hidden="true" />}
              <span>{t(busy ? 'clientAgents.install.creating' : 'clientAgents.install.card')}</span>
            </button>
          </li>
        </ul>
      </>
    );
  }
  const fetching = state.fetching || listing.isFetching;
  return (
    <DiscoverFrame>
      <PageHeader title={t('clientAgents.title')}>
        <Button size="icon-sm" variant="ghost" aria-label={t('clientAgents.refresh')} title={t('clientAgents.refresh')}
          disabled={provider === null || fetching} onClick={() => void state.refetch().then(refetch)}>
          <RefreshCw size={16} aria-hidden="true" className={fetching ? discover.spin : undefined} />
        </Button>
      </PageHeader>
      <p className={discover.description}>{t('clientAgents.description')}</p>
      <div className={discover.body}>{body}</div>
      {command !== null ? <InstallDialog command={command} onDone={() => { setCommand(null); refetch(); }} /> : null}
      {revoking && provider ? (
        <RevokeDialog agent={revoking} provider={provider} onClose={() => setRevoking(null)}
          onDeleted={() => { setRevoking(null); refetch(); }} />
      ) : null}
    </DiscoverFrame>
  );
}
