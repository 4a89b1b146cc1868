// The dialog that binds the room to a workspace of one of the offered bridges, or unbinds it.
import * as Dialog from '@radix-ui/react-dialog';
import { useQuery } from '@tanstack/react-query';
import { Check } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { matrixApi } from '../../../api/matrix-api';
import { queryKeys } from '../../../data/query-keys';
import { openUrlWithSystem } from '../../../api/shell-calls';
import { tovraSiteFor, workspacesPage } from '../../../data/platform-site';
import { kDefaultWexelSite } from '../../../main/defaults';
import { Spinner } from '../../../ui/spinner';
import { useOnce } from './use-once';
import { workspaceCommands } from './workspace-commands';
import {
  bindingWorkspace, clampPage, initialProvider, isOtherSource, kDialogPageSize, kSearchDelayMs, sameBinding, workspaceListing,
  type BoundWorkspace, type Provider,
} from '../../../shared/workspaces/workspace-model';
import { SourceBadge } from './source-badge';
import styles from './workspace.module.css';
import { errorLogText } from '../../../api/command-errors';
import { Select } from '../../../ui/select';

const kPermissionFilters = ['can_edit', 'created_by_me', 'admin', 'editor', 'viewer', 'all'] as const;
const kFilterKeys = {
  can_edit: 'permissionCanEdit', created_by_me: 'permissionCreatedByMe', admin: 'permissionAdmin',
  editor: 'permissionEditor', viewer: 'permissionViewer', all: 'permissionAll',
} as const;
const kProviderKeys = { wexel: 'wexelProvider', tovra: 'tovraProvider', tamsi: 'tamsiProvider', coding: 'messengerProvider' } as const;
const kNoticeKeys = { wexel: 'wexelBindingNotice', tovra: 'tovraBindingNotice', tamsi: 'tamsiBindingNotice', coding: 'bindingNotice' } as const;

interface Props {
  roomId: string;
  providers: readonly Provider[];
  bound: readonly BoundWorkspace[];
  /** The source type a message asked to bind, when the dialog opened for one. */
  requestedSourceType: string | null;
  onClose: () => void;
  onChanged: () => void;
}

export function BindingDialog({ roomId, providers, bound, requestedSourceType, onClose, onChanged }: Props) {
  const { t } = useTranslation('room');
  const navigate = useNavigate();
  const [providerId, setProviderId] = useState(() => initialProvider(providers, bound, requestedSourceType)?.id ?? null);
  const provider = providers.find((p) => p.id === providerId) ?? providers[0] ?? null;
  const [typed, setTyped] = useState('');
  const search = useRef<HTMLInputElement>(null);
  const [query, setQuery] = useState('');
  const [permission, setPermission] = useState<(typeof kPermissionFilters)[number]>('can_edit');
  const [page, setPage] = useState(1);
  const [writingId, setWritingId] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [manageFailed, setManageFailed] = useState(false);

  useEffect(() => {
    const timer = setTimeout(() => {
      setQuery(typed.trim());
      setPage(1);
    }, kSearchDelayMs);
    return () => clearTimeout(timer);
  }, [typed]);

  const kind = provider?.kind ?? 'coding';
  const serverPaged = kind !== 'coding';
  const platform = kind === 'wexel' || kind === 'tovra';
  const options = serverPaged
    ? { sourceType: kind, keyword: query, page, pageSize: kDialogPageSize, ...(platform ? { permissionFilter: permission } : {}) }
    : { sourceType: kind };
  const listing = useQuery({
    queryKey: queryKeys.bridgeWorkspaces(provider?.id, options),
    queryFn: () => workspaceCommands.listWorkspaces(provider.id, options).then(workspaceListing),
    enabled: provider !== null && !provider.deprecated,
  });
  const current = provider ? bound.find((w) => w.bridgeProvider === provider.id) ?? null : null;

  const [write] = useOnce(async (w: BoundWorkspace, remove: boolean) => {
    if (!provider) return;
    setFailed(false);
    setWritingId(w.id);
    try {
      const binding = bindingWorkspace(w, provider.id);
      await (remove ? matrixApi.unbindRoomBridgeWorkspace(roomId, binding) : matrixApi.setRoomBridgeWorkspace(roomId, binding));
      onChanged();
    } catch (error) {
      setFailed(true);
      void matrixApi.logFrontend('warn', `binding the room's workspace failed: ${errorLogText(error)}`).catch(() => {});
    } finally {
      setWritingId(null);
    }
  });

  // The platform's own workspaces page, in the system browser: Tovra's under the listing's origin.
  const [openManagePage] = useOnce(async () => {
    setManageFailed(false);
    try {
      await openUrlWithSystem(workspacesPage(kind === 'tovra' ? tovraSiteFor(listing.data?.browserOrigin) : kDefaultWexelSite));
    } catch (error) {
      setManageFailed(true);
      void matrixApi.logFrontend('warn', `opening the workspaces page failed: ${errorLogText(error)}`).catch(() => {});
    }
  });

  const switchTo = (p: Provider) => {
    setProviderId(p.id);
    setTyped('');
    setQuery('');
    setPage(1);
    setPermission('can_edit');
    setFailed(false);
    setManageFailed(false);
  };

  let body;
  if (!provider) body = <p>{t('workspace.settings.providerMissing')}</p>;
  else if (provider.deprecated) {
    body = current ? (
      <button type="button" className={styles.row} disabled={writingId !== null} onClick={() => void write(current, true)}>
        {t('workspace.settings.removeDeprecated')}
      </button>
    ) : null;
  } else if (listing.isPending) body = <p className={styles.muted}>{t('workspace.settings.loading')}</p>;
  else if (listing.isError) {
    body = (
      <div className={styles.task}>
        <span role="alert" className={styles.error}>{t('workspace.settings.loadFailed')}</span>
        <button type="button" className="btn btn-outline btn-size-sm" onClick={() => void listing.refetch()}>{t('workspace.settings.retry')}</button>
      </div>
    );
  } else {
    const data = listing.data;
    let rows = data.workspaces;
    if (current && !query && !rows.some((w) => sameBinding(current, w, provider.id))) rows = [{ ...current, visibility: null }, ...rows];
    const deleted = current !== null && kind === 'coding' && data.total === null && data.complete && !query && !data.workspaces.some((w) => sameBinding(current, w, provider.id));
    let total: number;
    let pageRows: BoundWorkspace[];
    let pages: number;
    if (data.total === null) {
      const needle = query.toLowerCase();
      const filtered = needle ? rows.filter((w) => w.name.toLowerCase().includes(needle)) : rows;
      total = filtered.length;
      pages = Math.max(1, Math.ceil(total / kDialogPageSize));
      const shown = clampPage(page, pages);
      pageRows = filtered.slice((shown - 1) * kDialogPageSize, shown * kDialogPageSize);
    } else {
      total = data.total;
      pages = Math.max(1, Math.ceil(total / kDialogPageSize));
      pageRows = rows;
    }
    const shownPage = clampPage(page, pages);
    if (shownPage !== page) queueMicrotask(() => setPage(shownPage));
    body = (
      <>
        {pageRows.length === 0 ? (
          <p className={styles.muted}>{query ? t('workspace.settings.noMatch') : t('workspace.settings.empty')}</p>
        ) : (
          <ul style={{ listStyle: 'none', margin: 0, padding: 0 }} aria-label={t('workspace.settings.title')}>
            {pageRows.map((w) => {
              const isBound = current !== null && sameBinding(current, w, provider.id);
              return (
                <li key={w.id}>
                  <button type="button" className={styles.row} disabled={writingId !== null} aria-pressed={isBound}
                    onClick={() => void write(w, isBound)}>
                    {isBound ? <Check size={14} aria-label="" /> : null}
                    <span className={styles.name}>{w.name}</span>
                    <SourceBadge sourceType={w.sourceType} />
                    {w.visibility === 'public' ? <span className={styles.badge}>{t('workspace.settings.public')}</span> : null}
                    {isBound && deleted ? <span className={styles.badge}>{t('workspace.settings.deleted')}</span> : null}
                    {writingId === w.id ? <Spinner /> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <div className={styles.footer}>
          <span>{t('workspace.settings.workspaceCount', { count: total })}</span>
          <span>
            <button type="button" className="btn btn-outline btn-size-sm" disabled={shownPage <= 1} onClick={() => setPage(shownPage - 1)}>{t('workspace.settings.previousPage')}</button>
            {' '}{shownPage} / {pages}{' '}
            <button type="button" className="btn btn-outline btn-size-sm" disabled={shownPage >= pages} onClick={() => setPage(shownPage + 1)}>{t('workspace.settings.nextPage')}</button>
          </span>
        </div>
      </>
    );
  }

  return (
    <Dialog.Root open onOpenChange={(open) => !open && writingId === null && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content
          className={styles.dialog}
          aria-describedby={undefined}
          onOpenAutoFocus={(e) => {
            // What is typed as soon as the dialog opens goes into the search.
            if (!search.current) return;
            e.preventDefault();
            search.current.focus();
          }}
        >
          <Dialog.Title>{t('workspace.settings.title')}</Dialog.Title>
          {providers.length > 1 ? (
            <div role="tablist" className={styles.tabs}>
              {providers.map((p) => (
                <button key={p.id} type="button" role="tab" className={styles.tab} aria-selected={p.id === provider?.id} onClick={() => switchTo(p)}>
                  {t(`workspace.settings.${kProviderKeys[p.kind]}`)}
                </button>
              ))}
            </div>
          ) : null}
          {provider ? (
            <>
              <p className={styles.muted}>
                {kind === 'coding' && current && isOtherSource(current)
                  ? t('workspace.settings.unknownBindingNotice')
                  : t(`workspace.settings.${kNoticeKeys[kind]}`)}
              </p>
              <p className={styles.muted}>{t('workspace.settings.description')}</p>
              {kind === 'coding' && !(current && isOtherSource(current)) ? (
                <button type="button" className="btn btn-outline btn-size-sm" onClick={() => {
                  onClose();
                  void navigate('/workspaces');
                }}>{t('workspace.settings.manage')}</button>
              ) : null}
              {platform ? (
                <button type="button" className="btn btn-outline btn-size-sm" onClick={() => void openManagePage()}>
                  {t(kind === 'tovra' ? 'workspace.settings.manageTovra' : 'workspace.settings.manageWexel')}
                </button>
              ) : null}
              {manageFailed ? <span role="alert" className={styles.error}>{t('workspace.settings.manageOpenFailed')}</span> : null}
            </>
          ) : null}
          {provider && !provider.deprecated ? (
            <div className={styles.task}>
              <input ref={search} type="search" className={styles.field} value={typed} aria-label={t('workspace.settings.search')} placeholder={t('workspace.settings.search')}
                onChange={(e) => setTyped(e.target.value)} />
              {platform ? (
                <Select className={styles.field} aria-label={t('workspace.settings.permissionFilter')} value={permission}
                  onChange={(e) => {
                    setPermission(e.target.value as (typeof kPermissionFilters)[number]);
                    setPage(1);
                  }}>
                  {kPermissionFilters.map((f) => <option key={f} value={f}>{t(`workspace.settings.${kFilterKeys[f]}`)}</option>)}
                </Select>
              ) : null}
            </div>
          ) : null}
          {body}
          {failed ? <span role="alert" className={styles.error}>{t('workspace.settings.bindFailed')}</span> : null}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
