// Turns the back end's events into cache changes: invalidations (coalesced for room and timeline
// bursts), resets on organisation and session changes, and the sync state.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { listenBackendEvent, MatrixEvents, SettingsEvents, type UnlistenFn } from '../api/matrix-api';
import type { BackendEventPayloads, SyncStatePayload } from '../api/contract.generated';
import { Coalescer, kSystemClock, type Clock } from './coalescer';
import { sweepAccountPageStorage } from './account-page-storage';
import { kOrganizationScopedFamilies, kSessionClearedFamilies, queryKeys } from './query-keys';
import { contactDirectoryInUse, refreshMembersWithAvatars, takeUpdatedContacts } from './contact-directory';
import { reloadSavedPhrases } from '../pages/rooms/composer/saved-phrases';
import { resetPageStores } from './page-stores';
import { setSendQueueNotice } from './send-queue-notice';
import { kNoSession } from './session';

export type SyncState = SyncStatePayload;

export const kInitialSyncState: SyncState = { status: 'idle', error: null };

const isDisconnected = (s: SyncState | undefined) => s?.status === 'error' || s?.status === 'offline';
const text = (v: unknown) => (typeof v === 'string' && v.length > 0 ? v : null);
const familyOf = (key: QueryKey) => key[0] as string;

export interface EventBridgeOptions {
  /** Room, thread and timeline events are followed only in the main window. */
  mainWindow: boolean;
  clock?: Clock;
}

interface MemberLike {
  membership?: unknown;
}

export async function installEventBridge(
  client: QueryClient,
  { mainWindow, clock = kSystemClock }: EventBridgeOptions,
): Promise<UnlistenFn> {
  // A query's first read still on its way when its data changes answers what was true before
  // the change, and an invalidation folds into a fetch in flight when the query has no data yet
  // (only one with data is cancelled and fetched again). Such a query is read again once that
  // first answer lands, or a room list read at start-up keeps what it showed before the first
  // sync until the next change.
  const readAgain = new Set<string>();
  const unsubscribeCache = client.getQueryCache().subscribe((event) => {
    if (event.type !== 'updated') return;
    const kind = event.action.type;
    if (kind !== 'success' && kind !== 'error') return;
    if (!readAgain.delete(event.query.queryHash) || kind === 'error') return;
    void client.invalidateQueries({ queryKey: event.query.queryKey as QueryKey, exact: true });
  });
  const invalidate = (queryKey: QueryKey) => {
    for (const query of client.getQueryCache().findAll({ queryKey })) {
      if (query.state.fetchStatus === 'fetching' && query.state.data === undefined) readAgain.add(query.queryHash);
    }
    void client.invalidateQueries({ queryKey });
  };

  const rooms = new Coalescer<string>(250, (roomIds) => {
    invalidate(queryKeys.rooms());
    for (const id of roomIds) {
      invalidate(queryKeys.room(id));
      const members = client.getQueryData<MemberLike[]>(queryKeys.members(id));
      if (Array.isArray(members) && members.some((m) => m?.membership === 'invite')) {
        invalidate(queryKeys.members(id));
      }
    }
  }, clock);

  // Items are a room identifier alone, or room and thread root joined by a line break.
  const timelines = new Coalescer<string>(150, (items) => {
    for (const item of items) {
      const [room, root] = item.split('\n');
      invalidate(queryKeys.archivedThreadSummaries(room));
      invalidate(queryKeys.starredThreadSummaries(room));
      if (root === undefined) {
        invalidate(queryKeys.timeline(room));
        invalidate(queryKeys.focusedTimeline(room, null));
      } else {
        invalidate(queryKeys.threadTimeline(room, root));
        invalidate(queryKeys.threads(room));
        invalidate(queryKeys.focusedTimeline(room, root));
      }
    }
  }, clock);

  // A member's profile that changed may be the user's own (their name or picture changed in
  // Settings or on another device): the login state is read again, then the saved accounts that
  // show it. A burst of events shares one read.
  const refreshProfile = async () => {
    await client.invalidateQueries({ queryKey: queryKeys.session() }, { cancelRefetch: false }).catch(() => {});
    invalidate(queryKeys.accounts());
  };

  let lastSync: SyncState | undefined;
  const subscriptions: Promise<UnlistenFn>[] = [
    listenBackendEvent(MatrixEvents.SyncState, (state) => {
      const previous = lastSync;
      lastSync = state;
      client.setQueryData(queryKeys.syncState(), state);
      if (isDisconnected(previous) && !isDisconnected(state)) {
        void client.invalidateQueries({ predicate: (q) => familyOf(q.queryKey) !== 'sync-state' });
      }
    }),
    listenBackendEvent<{ roomId?: unknown }>(MatrixEvents.MembersUpdated, (p) => {
      const room = text(p?.roomId);
      // Where the contact directory is in use, the members' new avatars go into it too.
      if (room && contactDirectoryInUse(client)) void refreshMembersWithAvatars(client, room);
      else if (room) invalidate(queryKeys.members(room));
      invalidate(queryKeys.sharedRoomUsers());
      void refreshProfile();
    }),
    listenBackendEvent<BackendEventPayloads['matrix:contacts-updated']>(MatrixEvents.ContactsUpdated, (p) => {
      if (Array.isArray(p?.contacts)) takeUpdatedContacts(client, p);
    }),
    listenBackendEvent<{ userId?: unknown }>(MatrixEvents.SavedPhrasesUpdated, (p) => {
      if (typeof p?.userId === 'string' && p.userId !== '') reloadSavedPhrases(p.userId);
    }),
    listenBackendEvent(MatrixEvents.FeatureHintsUpdated, () => invalidate(queryKeys.featureHintReadState())),
    listenBackendEvent<{ current?: { id?: string; name?: string; role?: string }; organizations?: unknown }>(
      MatrixEvents.OrganizationChanged,
      (p) => {
        resetPageStores('organization');
        client.setQueryData(queryKeys.organizations(), p);
        const current = p?.current;
        client.setQueryData(queryKeys.organizationContext(), {
          organization: current ? { id: current.id, name: current.name } : null,
          role: current?.role ?? null,
        });
        void client.resetQueries({ predicate: (q) => kOrganizationScopedFamilies.has(familyOf(q.queryKey)) });
      },
    ),
    listenBackendEvent(MatrixEvents.SessionChanged, (session) => {
      resetPageStores('session');
      void client.cancelQueries({ queryKey: queryKeys.session() });
      const others = (q: { queryKey: QueryKey }) => familyOf(q.queryKey) !== 'session';
      client.getQueryCache().findAll({ predicate: (q) => others(q) && q.getObserversCount() === 0 })
        .forEach((q) => client.getQueryCache().remove(q));
      void client.resetQueries({ predicate: (q) => others(q) && q.getObserversCount() > 0 });
      client.setQueryData(queryKeys.session(), session);
      // An account signed out here takes what the pages kept of it along.
      if (mainWindow) void sweepAccountPageStorage();
    }),
    listenBackendEvent<{ lost?: unknown }>(MatrixEvents.SendQueueRecovered, (p) => {
      const lost = typeof p?.lost === 'number' && Number.isSafeInteger(p.lost) && p.lost >= 0 ? p.lost : null;
      setSendQueueNotice({ lost });
    }),
    listenBackendEvent(MatrixEvents.SessionCleared, () => {
      resetPageStores('session-cleared');
      setSendQueueNotice(null);
      // A login-state read still on its way answers for the session that just ended.
      void client.cancelQueries({ queryKey: queryKeys.session() });
      client.setQueryData(queryKeys.session(), kNoSession);
      client.removeQueries({ queryKey: queryKeys.organizationContext() });
      client.removeQueries({ predicate: (q) => kSessionClearedFamilies.has(familyOf(q.queryKey)) });
    }),
    listenBackendEvent(SettingsEvents.CustomMinutesServerChanged, () => invalidate(queryKeys.tamsiConfig())),
  ];

  if (mainWindow) {
    subscriptions.push(
      listenBackendEvent<{ roomIds?: unknown }>(MatrixEvents.RoomsUpdated, (p) => {
        const ids = Array.isArray(p?.roomIds) ? p.roomIds.filter((id): id is string => !!text(id)) : [];
        rooms.add(ids);
      }),
      listenBackendEvent<{ roomId?: unknown; threadRootEventId?: unknown }>(MatrixEvents.TimelineUpdated, (p) => {
        const room = text(p?.roomId);
        if (!room) return;
        const root = text(p?.threadRootEventId);
        timelines.add([root ? `${room}\n${root}` : room]);
      }),
      listenBackendEvent<{ roomId?: unknown }>(MatrixEvents.ThreadsUpdated, (p) => {
        const room = text(p?.roomId);
        if (!room) return;
        invalidate(queryKeys.threads(room));
        invalidate(queryKeys.archivedThreadSummaries(room));
        invalidate(queryKeys.starredThreadSummaries(room));
        rooms.add([room]);
      }),
      listenBackendEvent<{ roomId?: unknown }>(MatrixEvents.RoomCapabilitiesUpdated, (p) => {
        const room = text(p?.roomId);
        if (room) invalidate(queryKeys.roomCapabilities(room));
      }),
      listenBackendEvent(SettingsEvents.CustomMeetingServerChanged, () =>
        invalidate(queryKeys.effectiveMeetingConfig()),
      ),
      listenBackendEvent(SettingsEvents.DevModeChanged, () => invalidate(queryKeys.effectiveMeetingConfig())),
    );
  }

  const unlisteners = await Promise.all(subscriptions);
  return () => {
    unsubscribeCache();
    readAgain.clear();
    rooms.dispose();
    timelines.dispose();
    unlisteners.forEach((u) => u());
  };
}
