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
import {
  bindingProviders, enrichedWorkspaces, isOwnBridgeWorkspace, roomWorkspaces, workspaceListing, type WorkspaceListing,
} from '../../../shared/workspaces/workspace-model';

const kModerator = 50;
const kOwnListing = { sourceType: 'coding' };
const listingsOf = (results: readonly { data?: WorkspaceListing }[]) => results.map((r) => r.data?.workspaces);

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
  // The own bridges' listings (not paged) say what the room's record may lack, such as the upload limit.
  const bridges = useMemo(() => [...new Set(bound.filter(isOwnBridgeWorkspace).map((w) => w.bridgeProvider as string))], [bound]);
  const listings = useQueries({
    queries: bridges.map((bridge) => ({
      queryKey: queryKeys.bridgeWorkspaces(bridge, kOwnListing),
      queryFn: () => workspaceCommands.listWorkspaces(bridge, kOwnListing).then(workspaceListing),
    })),
    combine: listingsOf,
  });
  const workspaces = useMemo(() => enrichedWorkspaces(bound, new Map(bridges.map((b, i) => [b, listings[i] ?? []]))), [bound, bridges, listings]);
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
