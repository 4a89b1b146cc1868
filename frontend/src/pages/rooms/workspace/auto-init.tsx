// The background run that gives the user's recently visited platform workspaces their group
// chats, when the user has turned it on: in the main window only, at once and then every 12 hours,
// again when the user, the organisation or the platform changes, never two runs at a time.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { commandErrorText } from '../../../api/command-errors';
import { isMainWindow, matrixApi, type CommandResult } from '../../../api/matrix-api';
import { queries } from '../../../data/queries';
import { isPlatformAvailable, type PlatformName, type TamsiConfig } from '../../../data/platforms';
import { useAuthGuardContext } from '../../../main/session-context';
import { useWorkspaceGroupAutoInitSetting } from '../../../main/use-legacy-discovery';
import { usePlatformState } from '../../../main/nav-rail';
import { platformProvider } from '../../../shared/workspaces/platform-workspaces-model';
import { workspaceGroupChats } from '../../../shared/workspaces/group-chats';
import {
  autoInitCandidates,
  homeserverHost,
  platformWorkspaceOf,
  roomBelongsTo,
  runAutoInitBatch,
  type GroupChatDeps,
  type PlatformWorkspace,
  type WorkspaceGroupChats,
} from '../../../shared/workspaces/workspace-group-chat';

export const kAutoInitIntervalMs = 12 * 60 * 60 * 1000;
const kLog = '[workspace-group-init]';

// Whether a run is creating chats now: the room list shows a spinner next to "Recent".
let initializing = false;
let initializingPlatform: PlatformName | null = null;
const listeners = new Set<() => void>();
function setInitializing(value: boolean, platform: PlatformName | null = null) {
  initializingPlatform = value ? platform : null;
  if (initializing === value) return;
  initializing = value;
  for (const l of [...listeners]) l();
}

/** The platform whose workspaces a running setup is for, if it is known. */
export const workspaceGroupInitializingPlatform = (): PlatformName | null => initializingPlatform;
export function useWorkspaceGroupInitializing(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    () => initializing,
  );
}

// The workspaces tried so far, for the page's lifetime; another user starts afresh.
let tried: { user: string; ids: Set<string> } = { user: '', ids: new Set() };
function triedFor(user: string): Set<string> {
  if (tried.user !== user) tried = { user, ids: new Set() };
  return tried.ids;
}

export interface AutoInitRun {
  platform: PlatformName;
  provider: string;
  userId: string;
  homeserver: string;
  isCurrent: () => boolean;
}

export interface AutoInitDeps {
  listRooms: () => Promise<unknown>;
  listCreatedWorkspaces: (provider: string) => Promise<CommandResult<'bridge_workspaces_list'>>;
  chats: WorkspaceGroupChats;
  log: GroupChatDeps['log'];
  now: () => number;
}

const record = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});
// A command's error is an object: its message, not "[object Object]".
const errorText = (error: unknown): string => commandErrorText(error) ?? String(error);

/** One run: the rooms and the user's created workspaces read afresh, then the batch. */
export async function runAutoInit(run: AutoInitRun, deps: AutoInitDeps): Promise<void> {
  const listed = record(await deps.listRooms());
  if (listed.roomListReady !== true) {
    deps.log('debug', `${kLog} skipped: room list is not ready`);
    return;
  }
  const rooms = Array.isArray(listed.rooms) ? listed.rooms : [];
  let workspaces: PlatformWorkspace[];
  try {
    const answer = await deps.listCreatedWorkspaces(run.provider);
    workspaces = answer.workspaces.map(platformWorkspaceOf).filter((w): w is PlatformWorkspace => w !== null);
  } catch (error) {
    deps.log('debug', `${kLog} skipped: workspaces unavailable: ${errorText(error)}`);
    return;
  }
  if (!run.isCurrent()) return;
  const ids = triedFor(run.userId);
  const candidates = autoInitCandidates(workspaces, (w) => rooms.some((r) => roomBelongsTo(r, w.id, run.provider, run.platform)), ids, deps.now());
  if (candidates.length === 0) {
    deps.log('debug', `${kLog} check completed: no workspaces need a group chat`);
    return;
  }
  setInitializing(true, run.platform);
  try {
    await runAutoInitBatch(
      deps.chats,
      candidates,
      ids,
      (w) => ({
        providerId: run.provider,
        sourceType: run.platform,
        workspace: w,
        rooms,
        currentUserId: run.userId,
        homeserver: run.homeserver,
        inviteHumanMembers: true,
        isSessionCurrent: run.isCurrent,
      }),
      deps.log,
    );
  } finally {
    setInitializing(false);
  }
}

const liveDeps = (chats: WorkspaceGroupChats): AutoInitDeps => ({
  listRooms: () => matrixApi.listRooms(),
  listCreatedWorkspaces: (provider) => matrixApi.listBridgeWorkspaces(provider, { permissionFilter: 'created_by_me', pageSize: 100 }),
  chats,
  log: (level, message) => void matrixApi.logFrontend(level, message).catch(() => undefined),
  now: () => Date.now(),
});

/**
 * The platform whose workspaces get chats: Wexel before Tovra, the first that is available to the
 * organisation and has a workspace provider.
 */
export function autoInitPlatform(config: TamsiConfig | undefined, orgId: string | null): { platform: PlatformName; provider: string } | null {
  for (const platform of ['wexel', 'tovra'] as const) {
    const provider = isPlatformAvailable(platform, config, orgId) ? platformProvider(platform, config) : null;
    if (provider) return { platform, provider };
  }
  return null;
}

/** Mounted once in the main window while an account is signed in. */
export function WorkspaceGroupAutoInit({ deps: given, intervalMs = kAutoInitIntervalMs }: { deps?: AutoInitDeps; intervalMs?: number }) {
  const client = useQueryClient();
  const deps = useMemo(() => given ?? liveDeps(workspaceGroupChats(client)), [given, client]);
  const session = useAuthGuardContext();
  const state = usePlatformState(session);
  // The stored switch, read once and then following its change event's value.
  const enabled = useWorkspaceGroupAutoInitSetting(session.hasSession).enabled === true;

  const chosen = autoInitPlatform(state.config, state.orgId);
  const platform = chosen?.platform ?? null;
  const provider = chosen?.provider ?? null;
  const userId = session.userId ?? '';
  const homeserver = homeserverHost(session.homeserver);
  const orgId = state.orgId;
  // The first sync may still be delivering the rooms: the run waits until the list is complete,
  // and starts as soon as it is, not a whole interval later.
  const roomList = useQuery({ ...queries.rooms(), enabled: session.hasSession });
  const roomsReady = (roomList.data as { roomListReady?: unknown } | undefined)?.roomListReady === true;
  // The run in flight, whichever effect started it: a restarted effect waits for the old run (told
  // to stop) to settle, so two runs never create or invite at once.
  const inFlight = useRef<Promise<void> | null>(null);
  // A run belongs to the user, homeserver, organisation and platform it started for: it stops
  // when one of them changes or the session ends, not when the switch is turned off or the room
  // list is read again (those only hold back the next run).
  const identity = [userId, homeserver, orgId ?? '', provider ?? '', platform ?? ''].join('\n');
  const identityNow = useRef<string | null>(identity);
  useEffect(() => {
    identityNow.current = identity;
    return () => {
      identityNow.current = null;
    };
  }, [identity]);
  useEffect(() => {
    if (!enabled || !platform || !provider || !userId || !roomsReady || !isMainWindow()) return;
    let current = true;
    let queued = false;
    const askedAs = identity;
    const isCurrent = () => identityNow.current === askedAs;
    const run = async () => {
      if (queued) return;
      queued = true;
      while (inFlight.current) await inFlight.current;
      queued = false;
      if (!current) return;
      const pass = runAutoInit({ platform, provider, userId, homeserver, isCurrent }, deps).catch((error: unknown) =>
        deps.log('warn', `${kLog} run failed: ${errorText(error)}`),
      );
      inFlight.current = pass;
      try {
        await pass;
      } finally {
        if (inFlight.current === pass) inFlight.current = null;
      }
    };
    void run();
    const timer = setInterval(() => void run(), intervalMs);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [enabled, platform, provider, userId, homeserver, identity, roomsReady, deps, intervalMs]);
  return null;
}
