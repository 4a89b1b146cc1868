// The agent-response switch of a room's main composer: whether the room's agent answers the
// messages that mention nobody else, as the first configured bridge keeps it.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { logWarning } from '../../../api/frontend-log';
import { matrixApi } from '../../../api/matrix-api';
import type { TamsiConfig } from '../../../data/platforms';
import { queries } from '../../../data/queries';
import { bridgeProviderOf } from '../../../shared/people/connect-assistants';
import { firstBridgeProvider } from '../../../data/platforms';
import { roomAgentSettingsKey } from '../room-settings/agent-response-section';

export interface AgentResponseSwitch {
  enabled: boolean;
  pending: boolean;
  toggle: () => void;
}

/** How many of the members are people rather than bridge bots. */
export function peopleAmong(memberIds: Iterable<string>, config: Pick<TamsiConfig, 'bridges'> | undefined): number {
  let count = 0;
  for (const id of memberIds) if (bridgeProviderOf(id, config) === null) count += 1;
  return count;
}

/**
 * The switch, offered when `offered`, a bridge is configured, the room has at least two joined
 * members who are not bridge bots and the room's setting could be read; else null.
 */
export function useAgentResponse(roomId: string, memberIds: Iterable<string>, offered: boolean): AgentResponseSwitch | null {
  const client = useQueryClient();
  const config = useQuery(queries.tamsiConfig()).data;
  const provider = firstBridgeProvider(config);
  const shown = offered && provider !== null && peopleAmong(memberIds, config) >= 2;
  const key = roomAgentSettingsKey(provider ?? '', roomId);
  const settings = useQuery({
    queryKey: key,
    queryFn: () => matrixApi.getRoomAgentSettings(provider, roomId),
    enabled: shown,
  });
  const save = useMutation({
    mutationFn: (enabled: boolean) => matrixApi.setRoomAgentSettings(provider, roomId, enabled),
    onSuccess: (answer) => client.setQueryData(key, answer),
    onError: (e) => logWarning('Failed to change the agent response setting', e),
  });
  if (!shown || !settings.data) return null;
  const enabled = save.isPending && typeof save.variables === 'boolean' ? save.variables : settings.data.enabled;
  return { enabled, pending: save.isPending, toggle: () => save.mutate(!enabled) };
}
