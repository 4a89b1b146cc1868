import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import type { IpcDouble } from '../../testing/ipc-double';
import { connectAssistants, isAgentPartner, openDirectChat } from './connect-assistants';
import { contact, installPeopleDouble } from '../../testing/people-support';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

const kConfig = {
  bridges: [
    { id: 'main-bridge', name: 'Main', botPrefixes: ['_agent_'] },
    { id: 'tovra-bridge', name: 'Tovra', botPrefixes: ['@_tovra_'] },
  ],
  wexel: { workspaceBots: ['_wexel_ws1'] },
};

function clientWith(contacts = [contact('@_tovra_writer:x', 'Writer', { agentSource: 'tovra_assistant' })]) {
  const client = new QueryClient();
  client.setQueryData(queryKeys.contactCandidates(), contacts);
  return client;
}

describe('connecting assistants before a room operation', () => {
  it('connects each assistant once with its bridge, and skips workspace bots and people', async () => {
    ipc = installPeopleDouble({ matrix_get_tamsi_config: () => kConfig, tovra_bot_connect: () => ({}), wexel_bot_connect: () => ({}) });
    const client = clientWith([
      contact('@_tovra_writer:x', 'Writer', { agentSource: 'tovra_assistant' }),
      contact('@_wexel_static:x', 'Static', { agentSource: 'static' }),
    ]);
    await connectAssistants(client, ['@bo:x', '@_tovra_writer:x', '@_tovra_writer:x', '@_wexel_coder:x', '@_wexel_ws1:x', '@_wexel_static:x']);
    expect(ipc.callsOf('tovra_bot_connect')).toEqual([{ provider: 'tovra-bridge', botId: 'writer' }]);
    // An assistant the contacts do not know goes to the first bridge.
    expect(ipc.callsOf('wexel_bot_connect')).toEqual([{ provider: 'main-bridge', botId: 'coder' }]);
  });

  it('asks nothing when no assistant is among the people', async () => {
    ipc = installPeopleDouble();
    await connectAssistants(clientWith(), ['@bo:x', '@_agent_x:x']);
    expect(ipc.callsOf('matrix_get_tamsi_config')).toEqual([]);
  });

  it('fails without a bridge for an assistant', async () => {
    ipc = installPeopleDouble({ matrix_get_tamsi_config: () => ({ bridges: [] }) });
    await expect(connectAssistants(clientWith(), ['@_tovra_writer:x'])).rejects.toThrow(
      'Wexel bridge provider is unavailable for @_tovra_writer:x',
    );
  });

  it('connects four at a time, the next four once those are done', async () => {
    const pending: (() => void)[] = [];
    ipc = installPeopleDouble({
      matrix_get_tamsi_config: () => kConfig,
      wexel_bot_connect: () => new Promise<void>((done) => pending.push(done)),
    });
    const ids = Array.from({ length: 6 }, (_, i) => `@_wexel_bot${i}:x`);
    const done = connectAssistants(clientWith([]), ids);
    await expect.poll(() => ipc.callsOf('wexel_bot_connect').length).toBe(4);
    pending.splice(0, 3).forEach((resolve) => resolve());
    // Three answers in, the fourth still out: nothing more may start. The connections wait on
    // promises only, so a turn of the event loop has run all that the three answers set off.
    await new Promise((r) => setTimeout(r, 0));
    expect(ipc.callsOf('wexel_bot_connect')).toHaveLength(4);
    pending.splice(0, 1).forEach((resolve) => resolve());
    await expect.poll(() => ipc.callsOf('wexel_bot_connect').length).toBe(6);
    pending.splice(0).forEach((resolve) => resolve());
    await done;
  });
});

describe('opening a direct chat', () => {
  it('logs a failed connection and opens the chat anyway, then refreshes the rooms and contacts', async () => {
    ipc = installPeopleDouble({
      matrix_get_tamsi_config: () => ({ bridges: [] }),
      matrix_start_direct_chat: () => '!dm:x',
      app_log_frontend: () => null,
    });
    const client = clientWith();
    client.setQueryData(queryKeys.rooms(), { rooms: [] });
    await expect(openDirectChat(client, '@_tovra_writer:x')).resolves.toBe('!dm:x');
    expect(ipc.callsOf('app_log_frontend')).toEqual([
      {
        level: 'warn',
        message: 'Failed to connect Wexel assistant before opening direct chat',
      },
    ]);
    expect(client.getQueryState(queryKeys.contactCandidates())?.isInvalidated).toBe(true);
    expect(client.getQueryState(queryKeys.rooms())?.isInvalidated).toBe(true);
  });
});

describe('direct partners with a workspace', () => {
  it.each([
    ['@_coder:hs', [], true],
    ['@bob:hs', [{ userId: '@bob:hs', kind: 'agent' }], true],
    ['@bob:hs', [{ userId: '@bob:hs', kind: 'person' }], false],
    ['@carol:hs', [{ userId: '@bob:hs', kind: 'agent' }], false],
  ] as const)('%s with contacts %j is an assistant: %s', (userId, contacts, agent) => {
    expect(isAgentPartner(userId, contacts, { bridges: [] })).toBe(agent);
  });
});
