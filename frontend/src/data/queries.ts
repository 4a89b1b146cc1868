// Every query of the page cache in one place: its key, the command that fills it and the type of
// what it holds. Components read them with `useQuery(queries.x(...))`, adding only when they read
// (`enabled`); events and commands write the same keys through `queries.x(...).queryKey`, which
// carries the type of the entry.
import { queryOptions, skipToken } from '@tanstack/react-query';
import { callCommand, matrixApi } from '../api/matrix-api';
import type { Session } from '../api/types';
import type { SyncState } from './event-bridge';
import type { MeetingSection } from './platforms';
import { queryKeys } from './query-keys';
import { resetContactDirectory } from './contact-directory';
import { keepAvatar, restoreSessionInto, takeEarlySavedAccounts } from './session';

export const queries = {
  /** The login state, keeping a known avatar of the same user that the answer did not send again. */
  session: () =>
    queryOptions({
      queryKey: queryKeys.session(),
      queryFn: async ({ client }): Promise<Session> => {
        const cached = client.getQueryData<Session>(queryKeys.session());
        const next = await matrixApi.getLoginState();
        // Another user's contacts are not this one's.
        if (cached && (next.userId ?? null) !== (cached.userId ?? null)) resetContactDirectory();
        return keepAvatar(cached, next);
      },
    }),
  /** The main window's session restore: once per page, no retry; it writes the session entry. */
  sessionRestore: () =>
    queryOptions({
      queryKey: queryKeys.sessionRestore(),
      queryFn: async ({ client }) => {
        const session = await restoreSessionInto(client);
        // Without a session the sign-in page comes next: its saved accounts are read now, so that
        // its first frame lists them.
        if (!session.hasSession) {
          const saved = await takeEarlySavedAccounts();
          if (saved) client.setQueryData(queryKeys.accounts(), saved);
          else await client.prefetchQuery(queries.accounts());
        }
        return session;
      },
      retry: false,
      staleTime: Infinity,
    }),
  accounts: () =>
    queryOptions({
      queryKey: queryKeys.accounts(),
      queryFn: async () => (await matrixApi.listAccounts()) ?? [],
    }),
  signedOutByUser: () =>
    queryOptions({
      queryKey: queryKeys.signedOutByUser(),
      queryFn: async () => (await callCommand('matrix_get_signed_out_by_user')) === true,
    }),
  /** Written by the sync state events only; nothing reads it from the back end. */
  syncState: () =>
    queryOptions<SyncState>({
      queryKey: queryKeys.syncState(),
      queryFn: skipToken,
      staleTime: Infinity,
    }),
  customHomeserver: () =>
    queryOptions({
      queryKey: queryKeys.customHomeserver(),
      queryFn: () => matrixApi.getCustomHomeserver(),
    }),
  homeserverDiscovery: (address: string) =>
    queryOptions({
      queryKey: queryKeys.homeserverDiscovery(address),
      queryFn: () => matrixApi.discoverHomeserver(address),
      enabled: address.length > 0,
    }),
  tamsiConfig: () =>
    queryOptions({
      queryKey: queryKeys.tamsiConfig(),
      queryFn: () => matrixApi.getTamsiConfig(),
    }),
  organizationContext: () =>
    queryOptions({
      queryKey: queryKeys.organizationContext(),
      queryFn: () => matrixApi.getOrganizationContext(),
      staleTime: 60_000,
      retry: false,
    }),
  /** The meeting configuration in effect for the meeting server the configuration names. */
  effectiveMeetingConfig: (meeting: MeetingSection | null) =>
    queryOptions({
      queryKey: [...queryKeys.effectiveMeetingConfig(), meeting?.baseUrl || 'default', meeting?.seamlessLogin ?? null],
      queryFn: () => matrixApi.getEffectiveMeetingConfig(meeting),
      staleTime: Infinity,
      retry: false,
    }),
  rooms: () =>
    queryOptions({
      queryKey: queryKeys.rooms(),
      queryFn: () => matrixApi.listRooms(),
    }),
  updateState: () =>
    queryOptions({
      queryKey: queryKeys.updateState(),
      queryFn: () => matrixApi.getUpdateState(),
      retry: false,
    }),
  legacyMessengerDiscovery: () =>
    queryOptions({
      queryKey: queryKeys.legacyMessengerDiscovery(),
      queryFn: () => matrixApi.getLegacyMessengerDiscovery(),
    }),
  workspaceGroupAutoInit: () =>
    queryOptions({
      queryKey: queryKeys.workspaceGroupAutoInit(),
      queryFn: () => matrixApi.getWorkspaceGroupAutoInit(),
    }),
};
