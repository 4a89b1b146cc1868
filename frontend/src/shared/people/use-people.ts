// The queries the people views read: a room's members and capabilities, the contact candidates
// and what the signed-in user's platforms let them see.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { matrixApi } from '../../api/matrix-api';
import { fetchContactCandidates, kContactPollIntervalMs } from '../../data/contact-directory';
import { isMessengerAllowed, isPlatformAvailable, wantsOrganizationContext } from '../../data/platforms';
import { queries } from '../../data/queries';
import { queryKeys } from '../../data/query-keys';
import { kNoPlatformAccess, type PlatformAccess } from './people-model';

export function useRoomMembers(roomId: string, enabled = true) {
  return useQuery({
    // Without a room the hook waits on a placeholder entry of its own.
    queryKey: queryKeys.members(roomId || 'none'),
    queryFn: () => matrixApi.getRoomMembers(roomId),
    enabled: enabled && roomId !== '',
  });
}

export function useRoomCapabilities(roomId: string, enabled = true) {
  return useQuery({
    queryKey: queryKeys.roomCapabilities(roomId || 'none'),
    queryFn: () => matrixApi.getRoomCapabilities(roomId),
    enabled: enabled && roomId !== '',
  });
}

/**
 * The contact candidates: a long poll on the directory's version while observed and the page is
 * visible (the event bridge takes the contacts-updated event's avatars). On mount it is read again
 * when stale, or always when the caller asks (`onMount` "always").
 */
export function useContactCandidates(enabled = true, onMount: 'whenStale' | 'always' = 'whenStale') {
  return useQuery({
    queryKey: queryKeys.contactCandidates(),
    queryFn: fetchContactCandidates,
    enabled,
    refetchOnMount: onMount === 'always' ? 'always' : true,
    refetchInterval: kContactPollIntervalMs,
    refetchIntervalInBackground: false,
    refetchOnReconnect: 'always',
    refetchOnWindowFocus: false,
  });
}

/** The signed-in user's identifier, or null. */
export function useOwnUserId(): string | null {
  const session = useQuery(queries.session());
  return session.data?.hasSession ? (session.data.userId ?? null) : null;
}

/** Which platforms the signed-in user may use; none while nobody is signed in. */
export function usePlatformAccess(): PlatformAccess {
  const session = useQuery(queries.session());
  const signedIn = session.data?.hasSession === true;
  const config = useQuery({ ...queries.tamsiConfig(), enabled: signedIn });
  const tamsiOrgs = config.data?.tamsi?.allowedOrganizationIds ?? [];
  const wantsOrg = config.isSuccess && (wantsOrganizationContext(config.data) || tamsiOrgs.length > 0);
  const org = useQuery({ ...queries.organizationContext(), enabled: signedIn && wantsOrg });
  if (!signedIn || !config.isSuccess) return kNoPlatformAccess;
  const orgId = org.data?.organization?.id ?? null;
  return {
    messenger: isMessengerAllowed(config.data, orgId),
    wexel: isPlatformAvailable('wexel', config.data, orgId),
    tovra: isPlatformAvailable('tovra', config.data, orgId),
    tamsi: orgId !== null && tamsiOrgs.includes(orgId),
  };
}

/** An accepted invitation: the room, the room list and what the joined room shows are read again. */
export function refreshAcceptedRoom(client: QueryClient, roomId: string) {
  for (const queryKey of [
    queryKeys.rooms(),
    queryKeys.room(roomId),
    queryKeys.timeline(roomId),
    queryKeys.members(roomId),
    queryKeys.threads(roomId),
  ]) void client.invalidateQueries({ queryKey });
}

/** An invitation found gone: the room and the room list are read again. */
export function refreshInvitedRoom(client: QueryClient, roomId: string) {
  void client.invalidateQueries({ queryKey: queryKeys.rooms() });
  void client.invalidateQueries({ queryKey: queryKeys.room(roomId) });
}

/** A rejected or ignored invitation: what the page holds of the room goes and the room list is read again. */
export function dropInvitedRoom(client: QueryClient, roomId: string) {
  client.removeQueries({ queryKey: queryKeys.room(roomId) });
  client.removeQueries({ queryKey: queryKeys.timeline(roomId) });
  client.removeQueries({ queryKey: queryKeys.members(roomId) });
  client.removeQueries({ queryKey: queryKeys.threads(roomId) });
  void client.invalidateQueries({ queryKey: queryKeys.rooms() });
}

/** A room the user left: its cached room, timelines, members, threads and capabilities go, and the room list is read again. */
export function dropLeftRoom(client: QueryClient, roomId: string) {
  dropRoomCaches(client, roomId);
}

/** Drops what the page holds of a room the user is no longer in, and refreshes the room list. */
export function dropRoomCaches(client: QueryClient, roomId: string) {
  client.removeQueries({ queryKey: queryKeys.room(roomId) });
  client.removeQueries({ queryKey: queryKeys.members(roomId) });
  client.removeQueries({ queryKey: queryKeys.roomCapabilities(roomId) });
  client.removeQueries({ queryKey: queryKeys.roomTimelines(roomId) });
  client.removeQueries({ queryKey: queryKeys.roomFocusedTimelines(roomId) });
  client.removeQueries({ queryKey: queryKeys.threads(roomId) });
  void client.invalidateQueries({ queryKey: queryKeys.rooms() });
}
