// The room's workspace sections in its side panel, with the binding providers and the member's right
// to manage them.
import { useQueries, useQuery, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import type { RoomMember } from '../../../api/people-commands';
import type { RoomSummary } from '../../../api/room-types';
import { queries } from '../../../data/queries';
import { queryKeys } from '../../../data/query-keys';
import { usePlatformAccess } from '../../../shared/people/use-people';
import { RoomWorkspacePanel } from './room-workspace-panel';
import { workspaceCommands } from './workspace-commands';
import type { WorkspacePermissionFilter } from '../../../api/contract.generated';
import {
  bindingProviders, enrichedWorkspaces, isOwnBridgeWorkspace, isPlatformWorkspace, kDialogPageSize, roomWorkspaces, workspaceListing,
  type BoundWorkspace, type WorkspaceListing,
} from '../../../shared/workspaces/workspace-model';

const kModerator = 50;
const kOwnListing = { sourceType: 'coding' };
const listingsOf = (results: readonly { data?: WorkspaceListing }[]) => results.map((r) => r.data?.workspaces);

interface ListingLookup {
  bridge: string;
  options: { sourceType: string; keyword?: string; page?: number; pageSize?: number; permissionFilter?: WorkspacePermissionFilter };
}

/** The listings that tell about the room's workspaces: one per own bridge, one per platform workspace. */
export function listingLookups(bound: readonly BoundWorkspace[]): ListingLookup[] {
  const out: ListingLookup[] = [];
  const own = new Set<string>();
  for (const w of bound) {
    const bridge = w.bridgeProvider;
    if (!bridge) continue;
    if (isOwnBridgeWorkspace(w)) {
      if (!own.has(bridge)) out.push({ bridge, options: kOwnListing });
      own.add(bridge);
    } else if (isPlatformWorkspace(w) && w.sourceType) {
      // Every workspace the member can see, whatever their part in it.
      out.push({ bridge, options: { sourceType: w.sourceType, keyword: w.name, page: 1, pageSize: kDialogPageSize, permissionFilter: 'all' } });
    }
  }
  return out;
}

interface Props {
  room: RoomSummary;
  members: readonly RoomMember[];
  ownUserId: string | null;
  bindingRequest?: { sourceType: string | null; token: number } | null;
}

export function RoomWorkspaceSections({ room, members, ownUserId, bindingRequest = null }: Props) {
  const client = useQueryClient();
  const config = useQuery(queries.tamsiConfig());
  const access = usePlatformAccess();
  const bound = useMemo(() => roomWorkspaces(room), [room]);
  // The bridges' listings say what the room's record may lack, such as the upload limit: an own
  // bridge's listing whole (it is not paged), a Wexel or Tovra workspace from a search for its name
  // (their listings are paged).
  const lookups = useMemo(() => listingLookups(bound), [bound]);
  const listings = useQueries({
    queries: lookups.map(({ bridge, options }) => ({
      queryKey: queryKeys.bridgeWorkspaces(bridge, options),
      queryFn: () => workspaceCommands.listWorkspaces(bridge, options).then(workspaceListing),
    })),
    combine: listingsOf,
  });
  const workspaces = useMemo(() => {
    const byBridge = new Map<string, BoundWorkspace[]>();
    lookups.forEach(({ bridge }, i) => byBridge.set(bridge, [...(byBridge.get(bridge) ?? []), ...(listings[i] ?? [])]));
    return enrichedWorkspaces(bound, byBridge);
  }, [bound, lookups, listings]);
  const providers = useMemo(() => bindingProviders(config.data, access, workspaces), [config.data, access, workspaces]);
  const own = members.find((m) => m.userId === ownUserId);
  const canManage = (own?.powerLevel ?? 0) >= kModerator;
  return (
    <RoomWorkspacePanel roomId={room.roomId} ownUserId={ownUserId} workspaces={workspaces} providers={providers} canManage={canManage}
      bindingRequest={bindingRequest}
      onChanged={() => {
        void client.invalidateQueries({ queryKey: queryKeys.rooms() });
        void client.invalidateQueries({ queryKey: queryKeys.room(room.roomId) });
      }} />
  );
}
