// The card of a user, opened from a message's avatar: the picture, the name and id, "Message",
// and for agents the model and effort they use for the signed-in user and in this room, each
// changed in a dialog of its own.
import * as Dialog from '@radix-ui/react-dialog';
import * as Popover from '@radix-ui/react-popover';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import { useInRouterContext, useNavigate } from 'react-router';
import { localizeCommandError } from '../../api/command-errors';
import { matrixApi } from '../../api/matrix-api';
import type { ContactCandidate } from '../../api/people-commands';
import { queryKeys } from '../../data/query-keys';
import { useRefreshedUserAvatar } from '../../data/avatar-refresh';
import { queries } from '../../data/queries';
import { useSession } from '../../main/auth-guard';
import { displayName } from '../helpers';
import { Button } from '../../ui/button';
import { Avatar } from '../../ui/avatar';
import { composerKeys, leaveFocusToComposer } from '../../ui/held-keys';
import { openDirectChat } from './connect-assistants';
import { useRoomMembers } from './use-people';
import { mayMessage } from './people-model';
import { useSharedTranslation } from '../../i18n/shared-translation';
import {
  agentIdentity, agentSettingsCommands, changedScopes, isClaudeRuntime, kEffortLevels, withMillionContext, withoutMillionContext,
  type AgentIdentity, type Effort, type ModelOption, type Platform,
} from './agent-settings';
import { platformProvider } from '../workspaces/platform-workspaces-model';
import { platformWorkspaceOf, type PlatformWorkspace } from '../workspaces/workspace-group-chat';
import styles from './user-card.module.css';
import { Select } from '../../ui/select';

// Outside a room the key holds null for the room.
const settingsKey = (kind: 'agent-model-settings' | 'agent-effort-settings' | 'agent-models', a: AgentIdentity, roomId: string, workspaceId: string | null = null) =>
  queryKeys.agentSettings(kind, a.provider, a.botId, roomId || null, workspaceId);

const kReferenceWorkspacePageSize = 100;

/** The workspace visited last, or null when none says when it was visited. */
export function lastVisitedWorkspace(workspaces: readonly PlatformWorkspace[]): string | null {
  let best: { id: string; at: number } | null = null;
  for (const w of workspaces) {
    const at = w.lastVisitedAt ? Date.parse(w.lastVisitedAt) : NaN;
    if (Number.isFinite(at) && (best === null || at > best.at)) best = { id: w.id, at };
  }
  return best?.id ?? null;
}

/**
 * Outside a room a platform agent's models belong to a workspace: the platform's workspaces to
 * choose from, the one visited last chosen at first.
 */
function useReferenceWorkspace(agent: AgentIdentity, wanted: boolean) {
  const config = useQuery(queries.tamsiConfig());
  const platform = agent.workspacePlatform;
  const provider = platform ? (platformProvider(platform, config.data) ?? agent.provider) : null;
  const options = { page: 1, pageSize: kReferenceWorkspacePageSize };
  const listing = useQuery({
    queryKey: queryKeys.bridgeWorkspaces(provider, options),
    queryFn: () => matrixApi.listBridgeWorkspaces(provider!, options),
    select: (answer) => answer.workspaces.map(platformWorkspaceOf).filter((w): w is PlatformWorkspace => w !== null),
    enabled: wanted && provider !== null && config.isSuccess,
  });
  const [picked, setPicked] = useState<string | null>(null);
  const workspaces = listing.data ?? [];
  const id = picked !== null && workspaces.some((w) => w.id === picked) ? picked : lastVisitedWorkspace(workspaces);
  return { wanted, listing, workspaces, id: wanted ? id : null, pick: setPicked };
}

function ReferenceWorkspaceRow({ reference, disabled }: { reference: ReturnType<typeof useReferenceWorkspace>; disabled: boolean }) {
  const { t } = useTranslation('room');
  const { listing, workspaces } = reference;
  return (
    <div className={styles.field}>
      <label className={styles.field}>
        <span className={styles.fieldLabel}>{t('userCard.modelSettings.referenceWorkspace')}</span>
        <span className={styles.optionDescription}>{t('userCard.modelSettings.referenceWorkspaceDescription')}</span>
        <Select className={styles.input} value={reference.id ?? ''} disabled={disabled || workspaces.length === 0}
          onChange={(e) => reference.pick(e.target.value || null)}>
          <option value="" disabled>{t('userCard.modelSettings.selectWorkspace')}</option>
          {workspaces.map((w) => <option key={w.id} value={w.id}>{w.name}</option>)}
        </Select>
      </label>
      {listing.isError ? <LoadFailure text={t('userCard.modelSettings.workspacesLoadFailed')} onRetry={() => void listing.refetch()} /> : null}
      {listing.isSuccess && workspaces.length === 0 ? <p className={styles.hint}>{t('userCard.modelSettings.noWorkspaces')}</p> : null}
    </div>
  );
}

function ScopeRow<T extends string>({ label, hint, inherit, value, options, nameOf, onChange, disabled, searchable = false }: {
  label: string; hint?: string; inherit: string; value: T | null; options: readonly T[]; nameOf: (v: T) => string;
  onChange: (v: T | null) => void; disabled: boolean;
  /** A long list (the models) can be narrowed by a search; the chosen entry stays listed. */
  searchable?: boolean;
}) {
  const { t } = useTranslation('room');
  const [query, setQuery] = useState('');
  const wanted = query.trim().toLowerCase();
  const matching = wanted ? options.filter((o) => nameOf(o).toLowerCase().includes(wanted)) : options;
  const listed = value !== null && !matching.includes(value) && options.includes(value) ? [value, ...matching] : matching;
  return (
    <div className={styles.field}>
      <label className={styles.field}>
        <span className={styles.fieldLabel}>{label}</span>
        {hint ? <span className={styles.optionDescription}>{hint}</span> : null}
        <Select className={styles.input} value={value ?? ''} disabled={disabled}
          onChange={(e) => onChange(e.target.value === '' ? null : (e.target.value as T))}>
          <option value="">{inherit}</option>
          {listed.map((o) => <option key={o} value={o}>{nameOf(o)}</option>)}
        </Select>
      </label>
      {searchable ? (
        <>
          <input type="search" className={styles.input} value={query} disabled={disabled}
            aria-label={`${label}: ${t('userCard.modelSettings.searchModels')}`} placeholder={t('userCard.modelSettings.searchModels')}
            onChange={(e) => setQuery(e.target.value)} />
          {wanted && matching.length === 0 ? <span className={styles.optionDescription}>{t('userCard.modelSettings.noModels')}</span> : null}
        </>
      ) : null}
    </div>
  );
}

/** A load failure with the way to ask again. */
function LoadFailure({ text, onRetry }: { text: string; onRetry: () => void }) {
  const { t } = useTranslation('room');
  return (
    <div className={styles.actions}>
      <p className={styles.error} role="alert">{text}</p>
      <Button size="sm" variant="outline" onClick={onRetry}>{t('userCard.modelSettings.retry')}</Button>
    </div>
  );
}

function SettingsDialog({ kind, title, open, onClose, busy, error, onSave, children }: {
  kind: 'modelSettings' | 'effortSettings'; title: string; open: boolean; onClose: () => void; busy: boolean; error: string | null; onSave: () => void; children: ReactNode;
}) {
  const { t } = useTranslation('room');
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={styles.overlay} />
        <Dialog.Content className={styles.dialog} aria-describedby={undefined}>
          <Dialog.Title className={styles.cardTitle}>{title}</Dialog.Title>
          {children}
          {error ? <p className={styles.error} role="alert">{error}</p> : null}
          <div className={styles.actions}>
            <Button size="sm" disabled={busy} onClick={onSave}>{t(busy ? `userCard.${kind}.saving` : `userCard.${kind}.saveChanges`)}</Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function EffortDialog({ agent, roomId, name, onClose }: { agent: AgentIdentity; roomId: string; name: string; onClose: () => void }) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const key = settingsKey('agent-effort-settings', agent, roomId);
  const settings = useQuery({ queryKey: key, queryFn: () => agentSettingsCommands.effort(agent, roomId) });
  const [chosen, setChosen] = useState<{ user: Effort | null; room: Effort | null } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const stored = settings.data ? { user: settings.data.user, room: settings.data.room } : null;
  const now = chosen ?? stored;
  const levelName = (e: Effort) => t(`userCard.effortSettings.level.${e}`);
  const save = async () => {
    if (!stored || !now) return;
    setBusy(true);
    setError(null);
    try {
      for (const change of changedScopes(stored, now)) {
        client.setQueryData(key, await agentSettingsCommands.setEffort(agent, change.scope, roomId, change.value));
      }
      // The agent's other entries (another room, no room) may follow the user-wide choice.
      void client.invalidateQueries({ queryKey: queryKeys.agentSettings('agent-effort-settings', agent.provider, agent.botId) });
      onClose();
    } catch {
      setError(t('userCard.effortSettings.saveFailed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <SettingsDialog kind="effortSettings" title={t('userCard.effortSettings.title', { name })} open onClose={onClose} busy={busy} error={error} onSave={() => void save()}>
      {settings.isError ? <p className={styles.error} role="alert">{t('userCard.effortSettings.loadFailed')}</p> : null}
      {now ? (
        <>
          <ScopeRow label={t('userCard.effortSettings.user.title')} hint={t('userCard.effortSettings.user.description')} inherit={t('userCard.effortSettings.user.inherit')}
            value={now.user} options={kEffortLevels} nameOf={levelName} disabled={busy} onChange={(user) => setChosen({ ...now, user })} />
          {roomId ? (
            <ScopeRow label={t('userCard.effortSettings.room.title')} hint={t('userCard.effortSettings.room.description')} inherit={t('userCard.effortSettings.room.inherit')}
              value={now.room} options={kEffortLevels} nameOf={levelName} disabled={busy} onChange={(room) => setChosen({ ...now, room })} />
          ) : null}
          <p className={styles.hint}>
            {t('userCard.effortSettings.effective', { level: levelName(now.room ?? now.user ?? 'medium') })}
            {' · '}
            {t(now.room ? 'userCard.effortSettings.source.room' : now.user ? 'userCard.effortSettings.source.user' : 'userCard.effortSettings.source.agent-default')}
          </p>
        </>
      ) : null}
    </SettingsDialog>
  );
}

/**
 * Where the model in effect comes from: a choice of the room or the user, the workspace's or the
 * agent's default, else the source the setting names.
 */
export function modelSource(chosen: { user: string | null; room: string | null }, given: string, platform: Platform | null, t: TFunction<'room'>): string {
  if (chosen.room || chosen.user) return t('userCard.modelSettings.source.custom');
  if (platform) return t(`userCard.modelSettings.${platform}WorkspaceDefaultModel`);
  const named = given.trim();
  if (named === '' || named === 'agent-default') return t('userCard.modelSettings.source.agent-default');
  return kNamedSources.has(named) ? t(`userCard.modelSettings.source.${named as 'bot-default'}`) : named;
}
const kNamedSources = new Set(['custom', 'user', 'bot-default']);

export function ModelDialog({ agent, roomId, name, onClose }: { agent: AgentIdentity; roomId: string; name: string; onClose: () => void }) {
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const reference = useReferenceWorkspace(agent, roomId === '' && agent.workspacePlatform !== null);
  const workspaceId = reference.id;
  const ready = !reference.wanted || workspaceId !== null;
  const key = settingsKey('agent-model-settings', agent, roomId, workspaceId);
  const settings = useQuery({ queryKey: key, queryFn: () => agentSettingsCommands.modelSettings(agent, roomId, workspaceId), enabled: ready });
  const models = useQuery({
    queryKey: settingsKey('agent-models', agent, roomId, workspaceId), queryFn: () => agentSettingsCommands.models(agent, roomId, workspaceId),
    enabled: ready,
  });
  const [chosenFor, setChosenFor] = useState<{ workspaceId: string | null; user: string | null; room: string | null } | null>(null);
  // Another reference workspace has settings of its own: the choices made for the last one go.
  const chosen = chosenFor && chosenFor.workspaceId === workspaceId ? { user: chosenFor.user, room: chosenFor.room } : null;
  const setChosen = (next: { user: string | null; room: string | null }) => setChosenFor({ ...next, workspaceId });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const data = settings.data;
  const stored = data ? { user: data.user.model, room: data.room?.model ?? null } : null;
  const now = chosen ?? stored;
  const options: ModelOption[] = models.data ?? [];
  const ids = options.map((o) => o.id);
  const runtimeOf = (model: string | null) => {
    const base = model === null ? null : withoutMillionContext(model);
    return base === null || data?.fixedRuntimeType ? null : (options.find((o) => o.id === base)?.runtimeType ?? null);
  };
  // The one-million-token context is a Claude runtime's, and not for a workspace's setting.
  const offersMillion = (model: string | null) => {
    if (!model || !data || agent.workspacePlatform) return false;
    const base = withoutMillionContext(model);
    const runtime = data.fixedRuntimeType ?? options.find((o) => o.id === base)?.runtimeType ?? null;
    return isClaudeRuntime(runtime, data.agentType);
  };
  const modelRow = (scope: 'room' | 'user', label: string, inherit: string) => {
    if (!now) return null;
    const value = now[scope];
    const base = value === null ? null : withoutMillionContext(value);
    const million = value !== null && value !== base;
    const pick = (next: string | null) => setChosen({ ...now, [scope]: next });
    return (
      <>
        <ScopeRow label={label} inherit={inherit} value={base} options={base && !ids.includes(base) ? [base, ...ids] : ids}
          nameOf={(m) => m} disabled={busy} searchable
          onChange={(next) => pick(next !== null && million && offersMillion(next) ? withMillionContext(next) : next)} />
        {offersMillion(base) ? (
          <label className={styles.optionDescription}>
            <input type="checkbox" checked={million} disabled={busy}
              onChange={(e) => pick(e.target.checked ? withMillionContext(base!) : base)} />{' '}
            {t('userCard.modelSettings.oneMillionContextFor', { scope: label })}
          </label>
        ) : null}
      </>
    );
  };
  const save = async () => {
    if (!stored || !now || !data) return;
    setBusy(true);
    setError(null);
    try {
      for (const change of changedScopes(stored, now, data.userScope)) {
        const written = await agentSettingsCommands.setModel(agent, change.scope, roomId, change.value, runtimeOf(change.value), workspaceId);
        client.setQueryData(key, written);
      }
      void client.invalidateQueries({ queryKey: queryKeys.agentSettings('agent-model-settings', agent.provider, agent.botId) });
      void client.invalidateQueries({ queryKey: queryKeys.agentSettings('agent-models', agent.provider, agent.botId) });
      onClose();
    } catch {
      setError(t('userCard.modelSettings.saveFailed'));
    } finally {
      setBusy(false);
    }
  };
  const source = !now || !data ? '' : modelSource(now, data.effective.source, agent.workspacePlatform, t);
  return (
    <SettingsDialog kind="modelSettings" title={t('userCard.modelSettings.title', { name })} open onClose={onClose} busy={busy} error={error} onSave={() => void save()}>
      {reference.wanted ? <ReferenceWorkspaceRow reference={reference} disabled={busy} /> : null}
      {settings.isError ? <LoadFailure text={t('userCard.modelSettings.loadFailed')} onRetry={() => void settings.refetch()} /> : null}
      {models.isError ? <LoadFailure text={t('userCard.modelSettings.modelsLoadFailed')} onRetry={() => void models.refetch()} /> : null}
      {now && data ? (
        <>
          {roomId ? modelRow('room', t('userCard.modelSettings.room.title'), t('userCard.modelSettings.room.inherit')) : null}
          {data.userScope ? modelRow('user', t('userCard.modelSettings.user.title'), t('userCard.modelSettings.user.inherit')) : null}
          <p className={styles.hint}>
            {t('userCard.modelSettings.effective', { model: now.room ?? now.user ?? data.effective.model ?? t('userCard.unknown') })} · {source}
          </p>
        </>
      ) : null}
    </SettingsDialog>
  );
}

/** The agent's chips: its effective model and effort, each opening its dialog. */
function AgentSection({ agent, roomId, name }: { agent: AgentIdentity; roomId: string; name: string }) {
  const { t } = useTranslation('room');
  const [dialog, setDialog] = useState<'model' | 'effort' | null>(null);
  const workspaceBot = agent.workspacePlatform !== null && !agent.platformAssistant;
  // A workspace bot's model belongs to a room's workspace; a platform's own assistant has none to set.
  const modelChip = workspaceBot ? roomId !== '' : !agent.platformAssistant;
  const effortChip = !agent.platformAssistant && agent.workspacePlatform === null;
  const model = useQuery({
    queryKey: settingsKey('agent-model-settings', agent, roomId), queryFn: () => agentSettingsCommands.modelSettings(agent, roomId),
    enabled: modelChip,
  });
  const effort = useQuery({
    queryKey: settingsKey('agent-effort-settings', agent, roomId), queryFn: () => agentSettingsCommands.effort(agent, roomId),
    enabled: effortChip,
  });
  // Until the setting is read a chip names only what it sets.
  const platformDefault = agent.workspacePlatform ? t(`userCard.modelSettings.${agent.workspacePlatform}WorkspaceDefaultModel`) : null;
  const modelText = model.isError ? t('userCard.unknown')
    : model.data ? (model.data.effective.model ?? platformDefault ?? t('userCard.modelSettings.agentDefaultModel')) : platformDefault;
  return (
    <div className={styles.actions}>
      {modelChip ? (
        <Button size="sm" variant="outline" onClick={() => setDialog('model')}>
          {modelText === null ? t('userCard.model') : t('userCard.modelSettings.open', { model: modelText })}
        </Button>
      ) : null}
      {effortChip ? (
        <Button size="sm" variant="outline" onClick={() => setDialog('effort')}>
          {effort.data ? t('userCard.effortSettings.open', { effort: t(`userCard.effortSettings.level.${effort.data.effective}`) }) : t('userCard.effort')}
        </Button>
      ) : null}
      {dialog === 'model' ? <ModelDialog agent={agent} roomId={roomId} name={name} onClose={() => setDialog(null)} /> : null}
      {dialog === 'effort' ? <EffortDialog agent={agent} roomId={roomId} name={name} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}

/** "Message" where the card is drawn inside the router: it goes to the chat through it. */
function RoutedMessageButton({ userId, onDone }: { userId: string; onDone: () => void }) {
  const navigate = useNavigate();
  return <MessageButton userId={userId} onDone={onDone} go={(path) => void navigate(path)} />;
}

/** Outside the router the main window's hash router is reached through the location's hash. */
const goByHash = (path: string) => {
  window.location.hash = `#${path}`;
};

/** Opens or creates the direct chat with the user and goes there. */
function MessageButton({ userId, onDone, go }: { userId: string; onDone: () => void; go: (path: string) => void }) {
  const allowed = mayMessage(userId);
  const { t } = useTranslation('room');
  const client = useQueryClient();
  const { t: tAny } = useTranslation();
  const [opening, setOpening] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const message = (card: Element | null) => {
    // What is typed while the chat opens goes to its composer.
    composerKeys.hold(document, card);
    setOpening(true);
    setError(null);
    openDirectChat(client, userId).then(
      (room) => {
        setOpening(false);
        onDone();
        go(`/rooms/${encodeURIComponent(room)}`);
      },
      (e: unknown) => {
        composerKeys.stop();
        setOpening(false);
        setError(localizeCommandError(e, tAny));
      },
    );
  };
  return (
    <>
      <Button size="sm" disabled={opening || !allowed} onClick={(e) => message(e.currentTarget.closest('[role="dialog"]'))}>{t(opening ? 'userCard.messaging' : 'userCard.message')}</Button>
      {error ? <p className={styles.error} role="alert">{error}</p> : null}
    </>
  );
}

export interface UserCardProps {
  userId: string;
  name?: string | null;
  roomId: string;
  /** An external contact: the card says so. */
  external?: boolean;
  /** Look the picture up (contacts, the user's profile) when the room has none. */
  resolveAvatar?: boolean;
  /** The control that opens the card. */
  children: ReactNode;
}

/**
 * The user's picture, while the card is open: the room member's, else, when the card is asked to
 * resolve it, a contact's or the profile's.
 */
function useCardAvatar(userId: string, roomId: string, resolve: boolean) {
  const client = useQueryClient();
  const members = useRoomMembers(roomId, roomId !== '');
  const member = members.data?.find((m) => m.userId === userId)?.avatarUrl ?? null;
  // Nothing is looked up while the room's member list is still on its way.
  const lookUp = resolve && !member && (roomId === '' || !members.isPending);
  const contact = lookUp
    ? (client.getQueryData<ContactCandidate[]>(queryKeys.contactCandidates()) ?? []).find((c) => c.userId === userId)?.avatarUrl ?? null
    : null;
  const refreshed = useRefreshedUserAvatar(userId, lookUp && !contact);
  return member || contact || refreshed || null;
}

export function UserCard({ userId, name, roomId, external, resolveAvatar = false, children }: UserCardProps) {
  const { t } = useSharedTranslation('room');
  const [open, setOpen] = useState(false);
  const shown = displayName(name, userId);
  // The card's lookups live in its content, which is drawn only while the card is open: a list
  // draws a trigger for every sender it shows.
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button type="button" className={styles.avatarButton} aria-label={t('userCard.open', { name: shown })}>{children}</button>
      </Popover.Trigger>
      <Popover.Portal>
        {open ? (
          <UserCardContent userId={userId} shown={shown} roomId={roomId} external={external}
            resolveAvatar={resolveAvatar} onClose={() => setOpen(false)} />
        ) : null}
      </Popover.Portal>
    </Popover.Root>
  );
}

/**
 * The card of a user opened from elsewhere than its own trigger (a mention in a message), next to
 * the element that was clicked; open while drawn.
 */
export function UserCardPopover({ userId, name, roomId, anchor, onClose }: {
  userId: string; name?: string | null; roomId: string; anchor: Element | null; onClose: () => void;
}) {
  const anchorRef = useMemo(() => ({ current: anchor ?? kNoAnchor }), [anchor]);
  return (
    <Popover.Root open onOpenChange={(open) => (open ? undefined : onClose())}>
      <Popover.Anchor virtualRef={anchorRef} />
      <Popover.Portal>
        <UserCardContent userId={userId} shown={displayName(name, userId)} roomId={roomId} resolveAvatar onClose={onClose} />
      </Popover.Portal>
    </Popover.Root>
  );
}

type Measurable = { getBoundingClientRect(): DOMRect };
/** Without the clicked element the card stands at the top left of the window. */
const kNoAnchor: Measurable = { getBoundingClientRect: () => new DOMRect(0, 0, 0, 0) };

function UserCardContent({ userId, shown, roomId, external, resolveAvatar, onClose }: {
  userId: string;
  shown: string;
  roomId: string;
  external?: boolean;
  resolveAvatar: boolean;
  onClose: () => void;
}) {
  const { t: tc } = useTranslation('contacts');
  const picture = useCardAvatar(userId, roomId, resolveAvatar);
  const inRouter = useInRouterContext();
  const own = useSession().data?.userId === userId;
  const config = useQuery(queries.tamsiConfig());
  const agent = config.data ? agentIdentity(userId, config.data) : null;
  return (
    <Popover.Content className={`${styles.popover} ${styles.userCard}`} aria-label={shown} side="right" align="start" sideOffset={6}
      collisionPadding={8} onCloseAutoFocus={leaveFocusToComposer}>
      <div className={styles.userHeader}>
        <Avatar source={picture} name={shown} className={styles.userAvatar} />
        <div>
          <div className={styles.cardTitle}>
            {shown}
            {external ? <> <span className={styles.externalBadge}>{tc('external')}</span></> : null}
          </div>
          <div className={styles.hint}>{userId}</div>
        </div>
      </div>
      {own ? null : inRouter ? <RoutedMessageButton userId={userId} onDone={onClose} />
        : <MessageButton userId={userId} onDone={onClose} go={goByHash} />}
      {agent ? <AgentSection agent={agent} roomId={roomId} name={shown} /> : null}
    </Popover.Content>
  );
}
