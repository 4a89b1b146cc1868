// A platform's workspaces (the rail's "Spaces"): a paged list filtered by name, permission and
// category, each workspace with a button that opens it on the platform's web site and one that
// opens its group chat in the messenger, creating it the first time.
import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate, useParams, useSearchParams } from 'react-router';
import { localizeCommandError } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import { openUrlWithSystem } from '../../api/shell-calls';
import { isPlatformAvailable, type PlatformName } from '../../data/platforms';
import { useAuthGuardContext } from '../../main/auth-guard';
import { usePlatformState } from '../../main/nav-rail';
import { Button } from '../../ui/button';
import { workspaceGroupChats } from '../../shared/workspaces/group-chats';
import { homeserverHost } from '../../shared/workspaces/workspace-group-chat';
import { PageHeader } from '../../shared/discover/discover-frame';
import discover from '../../shared/discover/discover.module.css';
import { relativeTime } from '../../shared/workspaces/client-agents-model';
import {
  categoriesOf, kPageSize, kRoles, kUncategorized, pageOf, paramsOf, permissionFilterOf, platformListingOf, platformProvider,
  workspaceWebAddress, type PlatformWorkspace, type Role,
} from '../../shared/workspaces/platform-workspaces-model';
import styles from './workspaces.module.css';
import { queryKeys } from '../../data/query-keys';
import { Select } from '../../ui/select';

const kKeywordDelayMs = 300;

const kRoleKeys = {
  canEdit: 'workspacesPermissionCanEdit', createdByMe: 'workspacesPermissionCreatedByMe', admin: 'workspacesPermissionAdmin',
  editor: 'workspacesPermissionEditor', viewer: 'workspacesPermissionViewer', all: 'workspacesPermissionAll',
} as const satisfies Record<Role, string>;

interface CardProps {
  platform: PlatformName;
  workspace: PlatformWorkspace;
  now: number;
  onOpen: () => void;
  onChat: () => void;
  // This card's group chat is being prepared; another card's is.
  chatting: boolean;
  chatLocked: boolean;
}

function Card({ platform, workspace, now, onOpen, onChat, chatting, chatLocked }: CardProps) {
  const { t, i18n } = useTranslation(platform);
  return (
    <li className={styles.card}>
      <h3 className={styles.cardTitle} title={workspace.name}>{workspace.name}</h3>
      {workspace.memberCount !== null ? <p className={styles.muted}>{t('workspaceMembers', { count: workspace.memberCount })}</p> : null}
      {workspace.updatedAt !== null ? (
        <p className={styles.muted}>{`${t('workspaceUpdatedPrefix')} ${relativeTime(workspace.updatedAt, now, i18n.language)}`}</p>
      ) : null}
      <div className={styles.cardActions}>
        <Button size="sm" variant="outline" onClick={onOpen}>{t('openWorkspace')}</Button>
        <Button size="sm" disabled={chatting || chatLocked} onClick={onChat}>
          {chatting ? t('chatWorkspaceInitializing') : t('chatWorkspace')}
        </Button>
      </div>
    </li>
  );
}

export function PlatformWorkspacesView({ platform }: { platform: PlatformName }) {
  const { t } = useTranslation(platform);
  const { t: tCommon } = useTranslation('common');
  const { t: tAll } = useTranslation();
  const session = useAuthGuardContext();
  const state = usePlatformState(session);
  const [search, setSearch] = useSearchParams();
  const params = paramsOf(search);
  const provider = platformProvider(platform, state.config);
  const available = state.known && !state.failed && isPlatformAvailable(platform, state.config, state.orgId);
  const canLoad = available && provider !== null;
  const permissionFilter = permissionFilterOf(params.role);
  const options = {
    permissionFilter, keyword: params.keyword, page: params.page, pageSize: kPageSize, includeCreatedBy: true,
    ...(params.category === kUncategorized ? { uncategorized: true } : params.category ? { category: params.category } : {}),
  };
  const listing = useQuery({
    queryKey: queryKeys.bridgeWorkspaces(provider, options),
    queryFn: () => matrixApi.listBridgeWorkspaces(provider!, options),
    enabled: canLoad,
    // Paging and filtering keep the cards of the last answer until the next one comes.
    placeholderData: keepPreviousData,
    select: platformListingOf,
  });
  const categories = useQuery({
    queryKey: queryKeys.platformWorkspaceCategories(provider, { permissionFilter, keyword: params.keyword }),
    queryFn: () => matrixApi.listBridgeWorkspaceCategories(provider!, { permissionFilter, keyword: params.keyword }),
    enabled: canLoad,
    select: categoriesOf,
  });
  const [typed, setTyped] = useState(params.keyword);
  const [openError, setOpenError] = useState<string | null>(null);
  const opening = useRef(false);

  const update = (changes: Record<string, string | null>, resetPage = true) => {
    setSearch((prev) => {
      const next = new URLSearchParams(prev);
      for (const [k, v] of Object.entries(changes)) {
        if (v === null || v === '') next.delete(k);
        else next.set(k, v);
      }
      if (resetPage) next.delete('page');
      return next;
    }, { replace: true });
  };

  // The typed text becomes the keyword once typing pauses.
  useEffect(() => {
    const keyword = typed.trim();
    if (keyword === params.keyword) return;
    const timer = setTimeout(() => update({ keyword }), kKeywordDelayMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [typed, params.keyword]);

  const page = listing.data ? pageOf(listing.data, params) : null;
  // A page beyond the last, or a category the platform does not know, is corrected once loaded.
  useEffect(() => {
    if (page && params.page > page.pages) update({ page: String(page.pages) }, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [page?.pages, params.page]);
  const cats = categories.data;
  useEffect(() => {
    if (!cats || params.category === null) return;
    const known = params.category === kUncategorized ? cats.uncategorized > 0 : cats.categories.some((c) => c.name === params.category);
    if (!known) update({ category: null });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cats, params.category]);

  // One group chat at a time: the clicked card waits, the others are disabled.
  const [chatting, setChatting] = useState<string | null>(null);
  const navigate = useNavigate();
  const client = useQueryClient();
  // Who asks for the chat, where and for which platform: a chat asked for under one account or
  // organisation is not created or opened under another.
  const identity = [session.userId ?? '', session.homeserver ?? '', state.orgId ?? '', provider ?? '', platform].join('\n');
  const currentIdentity = useRef(identity);
  useEffect(() => {
    currentIdentity.current = identity;
  }, [identity]);
  const chat = async (w: PlatformWorkspace) => {
    if (chatting !== null || provider === null) return;
    const askedAs = identity;
    const isSessionCurrent = () => currentIdentity.current === askedAs;
    setChatting(w.id);
    setOpenError(null);
    try {
      const listed = (await matrixApi.listRooms()) as { rooms?: unknown } | null;
      const created = w.createdByCurrentUser;
      const result = await workspaceGroupChats(client).getOrCreate({
        providerId: provider,
        sourceType: platform,
        workspace: { id: w.id, name: w.name, sourceType: w.sourceType, sourceId: w.sourceId, lastVisitedAt: null },
        rooms: Array.isArray(listed?.rooms) ? listed.rooms : [],
        currentUserId: session.userId ?? null,
        homeserver: homeserverHost(session.homeserver),
        inviteHumanMembers: created === true,
        aliasPolicy: created === true ? 'reclaim' : created === false ? 'none' : 'reuse',
        isSessionCurrent,
      });
      if (isSessionCurrent()) void navigate(`/rooms/${encodeURIComponent(result.roomId)}`);
    } catch (e) {
      setOpenError(localizeCommandError(e, tAll));
    } finally {
      setChatting(null);
    }
  };

  const open = (w: PlatformWorkspace) => {
    if (opening.current) return;
    opening.current = true;
    setOpenError(null);
    openUrlWithSystem(workspaceWebAddress(platform, w))
      .catch((e: unknown) => setOpenError(localizeCommandError(e, tAll)))
      .finally(() => { opening.current = false; });
  };

  let body;
  if (state.loading) body = <p className={discover.state} role="status">{tCommon('loading')}</p>;
  else if (state.failed) body = <p className={`${discover.state} ${discover.error}`} role="alert">{t('workspacesLoadFailed')}</p>;
  else if (!available) body = <p className={discover.state}>{t('workspacesUnavailable')}</p>;
  else if (provider === null) body = <p className={discover.state}>{t('workspacesProviderMissing')}</p>;
  else if (listing.isPending) body = <p className={discover.state} role="status">{tCommon('loading')}</p>;
  else if (listing.isError || !page) body = <p className={`${discover.state} ${discover.error}`} role="alert">{t('workspacesLoadFailed')}</p>;
  else {
    const current = Math.min(params.page, page.pages);
    body = (
      <>
        {page.workspaces.length === 0 ? <p className={discover.state}>{t('workspacesEmpty')}</p> : (
          <ul className={styles.grid}>
            {page.workspaces.map((w) => (
              <Card
                key={w.id}
                platform={platform}
                workspace={w}
                now={listing.dataUpdatedAt}
                onOpen={() => open(w)}
                onChat={() => void chat(w)}
                chatting={chatting === w.id}
                chatLocked={chatting !== null && chatting !== w.id}
              />
            ))}
          </ul>
        )}
        {openError ? <p className={styles.errorBox} role="alert">{openError}</p> : null}
        <footer className={styles.footer}>
          <span className={styles.muted}>{t('workspaceCount', { count: page.total })}</span>
          <Button size="sm" variant="outline" disabled={current <= 1} onClick={() => update({ page: String(current - 1) }, false)}>{t('previousPage')}</Button>
          <span>{`${current} / ${page.pages}`}</span>
          <Button size="sm" variant="outline" disabled={current >= page.pages} onClick={() => update({ page: String(current + 1) }, false)}>{t('nextPage')}</Button>
        </footer>
      </>
    );
  }
  // "All" and at least two entries beside it.
  const chips = canLoad && cats ? [
    { key: null, label: t('allCategories'), count: cats.categories.reduce((n, c) => n + c.count, 0) + cats.uncategorized },
    ...cats.categories.map((c) => ({ key: c.name, label: c.name, count: c.count })),
    ...(cats.uncategorized > 0 ? [{ key: kUncategorized, label: t('uncategorized'), count: cats.uncategorized }] : []),
  ] : [];
  const fetching = state.fetching || listing.isFetching || categories.isFetching;
  return (
    <div className={discover.page}>
      <PageHeader title={t('workspacesTitle')}>
        <Button size="icon-sm" variant="ghost" aria-label={t('refresh')} title={t('refresh')} aria-busy={fetching}
          onClick={() => void state.refetch().then(() => Promise.all([canLoad ? listing.refetch() : null, canLoad ? categories.refetch() : null]))}>
          <RefreshCw size={16} aria-hidden="true" className={fetching ? discover.spin : undefined} />
        </Button>
      </PageHeader>
      <div className={styles.filters}>
        <input className={discover.search} type="search" aria-label={t('workspacesSearch')} placeholder={t('workspacesSearchPlaceholder')}
          value={typed} onChange={(e) => setTyped(e.target.value)} />
        <Select aria-label={t('workspacesPermissionFilter')} value={params.role}
          onChange={(e) => update({ role: e.target.value === 'canEdit' ? null : e.target.value })}>
          {kRoles.map((r) => <option key={r} value={r}>{t(kRoleKeys[r])}</option>)}
        </Select>
      </div>
      {chips.length > 2 ? (
        <div className={styles.chips} role="group" aria-label={t('categories')}>
          {chips.map((c, i) => (
            // A name the platform gives twice is two chips.
            <button key={`${i}:${c.key ?? ''}`} type="button" className={styles.chip} aria-pressed={params.category === c.key}
              onClick={() => update({ category: c.key })}>{`${c.label} ${c.count}`}</button>
          ))}
        </div>
      ) : null}
      <div className={discover.body}>{body}</div>
    </div>
  );
}

/** The rail's "Spaces" of the platform in the address. */
export function PlatformWorkspacesPage() {
  const { platform } = useParams();
  if (platform !== 'wexel' && platform !== 'tovra') return <Navigate to="/rooms" replace />;
  return <PlatformWorkspacesView key={platform} platform={platform} />;
}
