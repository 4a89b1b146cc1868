// The assistants of the active platform (the rail's "Bots") and its role experts (a discover
// page): searchable, grouped by category, each card starting a chat with its bot.
import { useQuery } from '@tanstack/react-query';
import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate, useParams, useSearchParams } from 'react-router';
import { matrixApi } from '../../api/matrix-api';
import { answeredRoomId } from '../../shared/people/answered-room';
import { openUrlWithSystem } from '../../api/shell-calls';
import { platformSiteOrigin } from '../../data/platform-site';
import { isPlatformAvailable, type PlatformName, type TamsiConfig } from '../../data/platforms';
import { useAuthGuardContext } from '../../main/auth-guard';
import { usePlatformState } from '../../main/nav-rail';
import { Button } from '../../ui/button';
import { composerKeys } from '../../ui/held-keys';
import { Spinner } from '../../ui/spinner';
import { firstBridgeProvider } from '../../data/platforms';
import {
  assistantsOf, assistantUserId, capabilitiesAddress, categoryGroups, categoryOf, httpsAddress,
  listedAssistants, type Assistant, type AssistantScope,
} from '../../shared/workspaces/assistants-model';
import { DiscoverFrame, PageHeader } from '../../shared/discover/discover-frame';
import styles from '../../shared/discover/discover.module.css';
import { queryKeys } from '../../data/query-keys';

export const kKeywordDelayMs = 300;

export const assistantsKey = (platform: PlatformName, bridge: string | null, org: string | null) =>
  queryKeys.platformAssistants(platform, bridge, org);

/** The platform's capabilities page: Tovra under the organisation's own origin when it names one. */
async function managementAddress(platform: PlatformName, config: TamsiConfig | undefined): Promise<string> {
  return capabilitiesAddress(await platformSiteOrigin(platform, config));
}

function BotAvatar({ bot, identifier }: { bot: Assistant; identifier: string }) {
  const address = httpsAddress(bot.avatarUrl);
  const [failed, setFailed] = useState<string | null>(null);
  const shown = address !== null && failed !== address;
  return (
    <span className={styles.botAvatar} aria-hidden="true" data-identifier={identifier}>
      {shown ? (
        <img src={address} alt="" referrerPolicy="no-referrer" draggable={false} onError={() => setFailed(address)} />
      ) : ([...bot.name.trim()][0] ?? '?').toUpperCase()}
    </span>
  );
}

/** A failure as text for the log, whatever was thrown. */
function describeError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

function AssistantCard({ bot, platform, bridge, homeserver }: {
  bot: Assistant; platform: PlatformName; bridge: string; homeserver: string | null;
}) {
  const { t } = useTranslation(platform);
  const navigate = useNavigate();
  const [opening, setOpening] = useState(false);
  const [failed, setFailed] = useState(false);
  const chat = async (card: Element | null) => {
    if (opening) return;
    // What is typed while the chat opens goes to its composer.
    composerKeys.hold(document, card);
    setOpening(true);
    setFailed(false);
    try {
      const connect = platform === 'tovra' ? matrixApi.connectTovraBot : matrixApi.connectWexelBot;
      const connected = (await connect(bridge, bot.id)) as { botUserId?: unknown } | null;
      const userId = typeof connected?.botUserId === 'string' ? connected.botUserId.trim() : '';
      if (!userId.startsWith('@')) throw new Error('the connection named no Matrix user for the bot');
      const roomId = answeredRoomId(await matrixApi.startDirectChat({ userId }));
      void navigate(`/rooms/${encodeURIComponent(roomId)}`);
    } catch (e) {
      // The bridge's own words (a method, an address, a status) are for the log; the card says
      // in the interface's words that the chat could not be opened.
      void matrixApi.logFrontend('warn', `Failed to open a chat with the bot ${bot.id}: ${describeError(e)}`).catch(() => {});
      composerKeys.stop();
      setFailed(true);
      setOpening(false);
    }
  };
  return (
    <li className={styles.card}>
      <div className={styles.cardHead}>
        <BotAvatar bot={bot} identifier={assistantUserId(platform, bot.id, homeserver)} />
        <h3 className={styles.cardName} title={bot.name}>{bot.name}</h3>
      </div>
      {bot.description ? <p className={styles.cardText}>{bot.description}</p> : null}
      {bot.tags.length > 0 ? (
        <ul className={styles.tags} aria-label={t('tags')}>
          {bot.tags.map((tag, i) => <li key={`${i}:${tag}`} className={styles.tag} title={tag}>{tag}</li>)}
        </ul>
      ) : null}
      <div className={styles.cardActions}>
        <Button size="sm" disabled={opening} aria-label={t('chatWith', { name: bot.name })} onClick={(e) => void chat(e.currentTarget.closest('li'))}>
          {opening ? t('chatting') : t('chat')}
        </Button>
      </div>
      {failed ? <p className={`${styles.error} ${styles.cardError}`} role="alert">{t('chatFailed')}</p> : null}
    </li>
  );
}

/** The search field: its text reaches the `keyword` parameter once typing pauses. */
function KeywordField({ platform }: { platform: PlatformName }) {
  const { t } = useTranslation(platform);
  const [params, setParams] = useSearchParams();
  const keyword = params.get('keyword') ?? '';
  const [text, setText] = useState(keyword);
  const [seen, setSeen] = useState(keyword);
  if (seen !== keyword) {
    setSeen(keyword);
    if (text.trim() !== keyword) setText(keyword);
  }
  useEffect(() => {
    const wanted = text.trim();
    if (wanted === keyword) return;
    const timer = setTimeout(() => {
      setParams((old) => {
        const next = new URLSearchParams(old);
        if (wanted === '') next.delete('keyword');
        else next.set('keyword', wanted);
        return next;
      }, { replace: true });
    }, kKeywordDelayMs);
    return () => clearTimeout(timer);
  }, [text, keyword, setParams]);
  return (
    <input type="search" className={styles.search} aria-label={t('search')} placeholder={t('searchPlaceholder')}
      value={text} onChange={(e) => setText(e.target.value)} />
  );
}

export interface AssistantsPageProps {
  platform: PlatformName;
  scope: AssistantScope;
  sidebar?: boolean;
}

export function AssistantsPage({ platform, scope, sidebar = false }: AssistantsPageProps) {
  const { t } = useTranslation(platform);
  const session = useAuthGuardContext();
  const state = usePlatformState(session);
  const [params, setParams] = useSearchParams();
  const [manageError, setManageError] = useState(false);
  const configLoaded = state.config !== undefined;
  const available = configLoaded && isPlatformAvailable(platform, state.config, state.orgId);
  const bridge = firstBridgeProvider(state.config);
  const bots = useQuery({
    queryKey: assistantsKey(platform, bridge, state.orgId),
    queryFn: () => (platform === 'tovra' ? matrixApi.listTovraBots(bridge) : matrixApi.listWexelBots(bridge)),
    enabled: available && bridge !== null && !state.loading,
    select: assistantsOf,
  });
  const keyword = params.get('keyword') ?? '';
  const category = params.get('category');
  const marketplaceTab = params.get('tab') === 'marketplace';
  const uncategorized = t('uncategorized');
  const listed = useMemo(() => listedAssistants(bots.data ?? [], scope, keyword), [bots.data, scope, keyword]);
  const groups = useMemo(() => categoryGroups(listed, uncategorized), [listed, uncategorized]);
  const chips = bots.isSuccess && groups.length >= 2;
  const staleCategory = bots.isSuccess && category !== null && !groups.some((g) => g.name === category) && !marketplaceTab;
  useEffect(() => {
    if (!staleCategory) return;
    setParams((old) => {
      const next = new URLSearchParams(old);
      next.delete('category');
      return next;
    }, { replace: true });
  }, [staleCategory, setParams]);

  if (scope === 'owned' && marketplaceTab) {
    const rest = new URLSearchParams(params);
    rest.delete('tab');
    const query = rest.toString();
    return <Navigate to={`/discover/experts${query ? `?${query}` : ''}`} replace />;
  }

  const chooseCategory = (name: string | null) => {
    setParams((old) => {
      const next = new URLSearchParams(old);
      if (name === null) next.delete('category');
      else next.set('category', name);
      return next;
    }, { replace: true });
  };
  const manage = () => {
    setManageError(false);
    managementAddress(platform, state.config)
      .then((address) => openUrlWithSystem(address))
      .catch((error: unknown) => {
        setManageError(true);
        void matrixApi.logFrontend('warn', `Failed to open the management page: ${String(error)}`).catch(() => {});
      });
  };
  const fetching = state.fetching || bots.isFetching;
  const refresh = () => {
    void state.refetch().then(() => (bots.isEnabled ? bots.refetch() : undefined));
  };

  const visible = category !== null && groups.some((g) => g.name === category)
    ? listed.filter((b) => categoryOf(b, uncategorized) === category)
    : listed;

  let body;
  if (state.loading || (bots.isPending && bots.fetchStatus !== 'idle')) body = <Spinner />;
  else if (state.failed || bots.isError) body = <p className={`${styles.state} ${styles.error}`} role="alert">{t('loadFailed')}</p>;
  else if (!available) body = <p className={styles.state}>{t('unavailable')}</p>;
  else if (bridge === null) body = <p className={styles.state}>{t('providerMissing')}</p>;
  else if (visible.length === 0) body = <p className={styles.state}>{t('noResults')}</p>;
  else {
    body = (
      <>
        <ul className={styles.grid} aria-label={t(scope === 'marketplace' ? 'marketplaceAssistants' : 'title')}>
          {visible.map((bot) => (
            <AssistantCard key={bot.id} bot={bot} platform={platform} bridge={bridge} homeserver={session.homeserver} />
          ))}
        </ul>
      </>
    );
  }

  const page = (
    <>
      <PageHeader title={t(scope === 'marketplace' ? 'marketplaceAssistants' : 'title')}>
        <Button size="sm" variant="outline" onClick={manage}>{t(scope === 'marketplace' ? 'manageExperts' : 'manageBots')}</Button>
        <Button size="icon-sm" variant="ghost" aria-label={t('refresh')} title={t('refresh')} aria-busy={fetching} onClick={refresh}>
          <RefreshCw size={16} aria-hidden="true" className={fetching ? styles.spin : undefined} />
        </Button>
      </PageHeader>
      <div className={styles.body}>
        {manageError ? <p className={styles.error} role="alert">{t('manageBotsFailed')}</p> : null}
        <KeywordField platform={platform} />
        {chips ? (
          <div className={styles.chips} role="group" aria-label={t('categories')}>
            <button type="button" className={styles.chip} aria-pressed={category === null || staleCategory}
              onClick={() => chooseCategory(null)}>{`${t('allCategories')} ${listed.length}`}</button>
            {groups.map((g) => (
              <button key={g.name} type="button" className={styles.chip} aria-pressed={category === g.name}
                onClick={() => chooseCategory(g.name)}>{`${g.name} ${g.count}`}</button>
            ))}
          </div>
        ) : null}
        {body}
      </div>
    </>
  );
  return sidebar ? <DiscoverFrame>{page}</DiscoverFrame> : <div className={styles.page}>{page}</div>;
}

/** The rail's "Bots": the platform's own assistants. */
export function PlatformAssistantsPage() {
  const { platform } = useParams();
  if (platform !== 'wexel' && platform !== 'tovra') return <Navigate to="/rooms" replace />;
  return <AssistantsPage key={platform} platform={platform} scope="owned" />;
}

/** The role experts of the active platform, beside the discover sidebar. */
export function RoleExpertsPage() {
  const { t } = useTranslation('workspaces');
  const { t: tc } = useTranslation('contacts');
  const { t: tCommon } = useTranslation('common');
  const session = useAuthGuardContext();
  const state = usePlatformState(session);
  if (state.platform) return <AssistantsPage key={state.platform} platform={state.platform} scope="marketplace" sidebar />;
  let body;
  if (state.loading) body = <Spinner />;
  else if (state.failed) {
    body = (
      <>
        <p className={`${styles.state} ${styles.error}`} role="alert">{t('expertsLoadFailed')}</p>
        <Button size="sm" variant="outline" disabled={state.fetching} onClick={() => void state.refetch()}>{tCommon('retry')}</Button>
      </>
    );
  } else body = <p className={styles.state}>{t('expertsUnavailable')}</p>;
  return (
    <DiscoverFrame>
      <PageHeader title={tc('menu.experts')} />
      <div className={styles.body}>{body}</div>
    </DiscoverFrame>
  );
}
