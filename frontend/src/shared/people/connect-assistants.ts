// Platform assistants must be connected to the user before a room can bring them in: this is
// done for the assistants among the people of a group creation or an invitation.
import type { QueryClient } from '@tanstack/react-query';
import { matrixApi } from '../../api/matrix-api';
import { answeredRoomId } from './answered-room';
import type { ContactCandidate } from '../../api/people-commands';
import type { TamsiConfig } from '../../data/platforms';
import { queryKeys } from '../../data/query-keys';
import { localpartOf, userIdLocalPart } from './people-model';

const kAssistantId = /^@_(wexel|tovra)_[^:]+:/u;
const kGroupSize = 4;

/**
 * The bridge whose bot prefixes name the user, else the first bridge for a platform assistant;
 * none for an id that is not a user id, or when the bridge chosen has no id.
 */
export function bridgeProviderOf(userId: string, config: Pick<TamsiConfig, 'bridges'> | null | undefined): string | null {
  const local = userIdLocalPart(userId);
  if (local === null) return null;
  const bridges = config?.bridges ?? [];
  const named = bridges.find((b) =>
    (b.botPrefixes ?? []).some((p) => p !== '' && (p.startsWith('@') ? userId.startsWith(p) : local.startsWith(p))),
  );
  const chosen = named ?? (/^_(wexel|tovra)_/u.test(local) ? bridges[0] : undefined);
  return chosen?.id ? chosen.id : null;
}

/**
 * Whether a direct partner is an assistant or bot rather than a person: an identifier beginning
 * "@_", a contact of kind "agent", or a user a configured bridge's bot prefixes name.
 */
export function isAgentPartner(userId: string, contacts: readonly { userId: string; kind?: string | null }[], config: Pick<TamsiConfig, 'bridges'> | undefined): boolean {
  if (userId.startsWith('@_')) return true;
  if (contacts.some((c) => c.userId === userId && c.kind === 'agent')) return true;
  return bridgeProviderOf(userId, config) !== null;
}

const workspaceBots = (config: TamsiConfig | null, platform: 'wexel' | 'tovra') => config?.[platform]?.workspaceBots ?? [];

/** Connects the Wexel and Tovra assistants among `userIds`; a failure fails the room operation. */
export async function connectAssistants(client: QueryClient, userIds: readonly string[]): Promise<void> {
  const sources = new Map(
    (client.getQueryData<ContactCandidate[]>(queryKeys.contactCandidates()) ?? []).map((c) => [c.userId, c.agentSource]),
  );
  const assistants = [...new Set(userIds)].filter((id) => {
    const source = sources.get(id);
    if (source === 'wexel_assistant' || source === 'tovra_assistant') return true;
    return !source && kAssistantId.test(id);
  });
  if (assistants.length === 0) return;
  const config = await matrixApi.getTamsiConfig();
  const connections: (() => Promise<unknown>)[] = [];
  for (const userId of assistants) {
    const local = localpartOf(userId);
    if (workspaceBots(config, 'wexel').includes(local) || workspaceBots(config, 'tovra').includes(local)) continue;
    const tovra = sources.get(userId) === 'tovra_assistant' || local.startsWith('_tovra_');
    const botId = local.replace(/^_(wexel|tovra)_/u, '');
    const provider = bridgeProviderOf(userId, config);
    if (!provider) throw new Error(`Wexel bridge provider is unavailable for ${userId}`);
    connections.push(() => (tovra ? matrixApi.connectTovraBot(provider, botId) : matrixApi.connectWexelBot(provider, botId)));
  }
  for (let i = 0; i < connections.length; i += kGroupSize) {
    await Promise.all(connections.slice(i, i + kGroupSize).map((connect) => connect()));
  }
}

/**
 * Opens (or makes) the direct chat with `userId`, connecting the user first when a platform
 * assistant; a failed connection is logged and the chat opened anyway. Resolves to the room.
 */
export async function openDirectChat(client: QueryClient, userId: string): Promise<string> {
  try {
    await connectAssistants(client, [userId]);
  } catch {
    void matrixApi
      .logFrontend('warn', 'Failed to connect Wexel assistant before opening direct chat')
      .catch(() => {});
  }
  const roomId = answeredRoomId(await matrixApi.startDirectChat({ userId }));
  void client.invalidateQueries({ queryKey: queryKeys.rooms() });
  void client.invalidateQueries({ queryKey: queryKeys.contactCandidates() });
  return roomId;
}
