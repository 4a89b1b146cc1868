import { describe, expect, it } from 'vitest';
import type { CallCommand } from '../../api/matrix-api';
import { explorerPayload, type ExplorerPayload } from './explorer-model';
import { kTovraWebOrigin, kWexelWebOrigin, resolvePlatformPayload, settingsFailure, workspaceWebUrl } from './platform-settings';

const payload = (extra: Record<string, unknown> = {}) =>
  explorerPayload({ workspaceId: 'w1', workspaceName: 'W', bridgeProvider: 'wexel-bridge', sourceType: 'wexel', roomId: '!r', ...extra }) as ExplorerPayload;

function recording(answer: unknown) {
  const calls: Record<string, unknown>[] = [];
  const invoke: CallCommand = (_command, args) => {
    calls.push({ ...args });
    return Promise.resolve(answer as never);
  };
  return { calls, invoke };
}

const settings = {
  accountId: 'acc',
  downloadAllowed: true,
  candidates: [{ id: 'e1', name: 'Build box', online: true }, { id: 'e2', online: false }],
  conversationEnvironmentId: 'e2',
  selectedEnvironmentId: 'e1',
};

describe('platform workspace settings', () => {
  it.each([
    ['no source, no conversation: the selected environment', {}, 'EXECUTION', 'e1'],
    ['a conversation: its environment', { conversationId: 'c1' }, 'EXECUTION', 'e2'],
    ['PRIMARY: none', { source: 'PRIMARY' }, 'PRIMARY', undefined],
    ['EXECUTION: the payload’s own', { source: 'EXECUTION', executionEnvironmentId: 'e9' }, 'EXECUTION', 'e9'],
  ])('%s', async (_what, extra, source, environment) => {
    const { calls, invoke } = recording(settings);
    const resolved = await resolvePlatformPayload(payload(extra), invoke);
    expect(resolved).toMatchObject({ readOnly: true, accountId: 'acc', downloadEnabled: true, source, executionEnvironmentId: environment });
    expect(resolved.environmentCandidates).toEqual([
      { id: 'e1', name: 'Build box', online: true },
      { id: 'e2', name: 'e2', online: false },
    ]);
    // The conversation goes only without a source; source and environment always, as null when unset.
    expect(calls[0]).toEqual({
      provider: 'wexel-bridge',
      workspaceId: 'w1',
      roomId: '!r',
      sourceType: 'wexel',
      ...('conversationId' in extra && !('source' in extra) ? { conversationId: 'c1' } : {}),
      source: (extra as Record<string, unknown>).source ?? null,
      executionEnvironmentId: (extra as Record<string, unknown>).executionEnvironmentId ?? null,
    });
  });

  it('fails for a conversation whose environment the platform does not name, and hides downloads unless allowed', async () => {
    await expect(resolvePlatformPayload(payload({ conversationId: 'c1' }), recording({}).invoke)).rejects.toThrow(
      'Conversation execution environment is unavailable',
    );
    expect((await resolvePlatformPayload(payload(), recording({}).invoke)).downloadEnabled).toBe(false);
  });

  const matrix = (status: number | undefined, body: unknown) => ({
    code: 'Matrix',
    message: status === undefined ? 'connection refused' : `settings [${status}] ${JSON.stringify(body)}`,
    ...(status === undefined ? {} : { status }),
  });
  it.each([
    [matrix(401, {}), 'settingsError.sessionExpired'],
    [matrix(400, { code: 'conversation_environment_unavailable' }), 'settingsError.environmentUnavailable'],
    [matrix(403, { error: 'Matrix user is not joined to the room' }), 'settingsError.notRoomMember'],
    [matrix(403, { error: 'wexel_workspace_not_bound_to_room' }), 'settingsError.workspaceNotBound'],
    // Only the body's error text says so, not its code.
    [matrix(403, { code: 'tovra_workspace_not_bound_to_room', error: 'Forbidden' }), 'settingsError.forbidden'],
    [matrix(403, { error: 'nope' }), 'settingsError.forbidden'],
    [matrix(404, { error: 'Conversation execution environment unavailable' }), 'settingsError.environmentUnavailable'],
    [matrix(404, {}), 'settingsError.workspaceNotFound'],
    [matrix(502, {}), 'settingsError.serviceUnavailable'],
    [matrix(undefined, {}), 'settingsError.network'],
    [matrix(418, {}), 'loadSettingsFailed'],
    [new Error('Conversation execution environment unavailable'), 'settingsError.environmentUnavailable'],
    [{ code: 'Storage', arg: 'x' }, 'loadSettingsFailed'],
  ])('%j reads %s', (error, failure) => expect(settingsFailure(error)).toBe(failure));
});

describe('the workspace on its platform', () => {
  const utm = 'utm_source=tovra-app&utm_medium=app&utm_campaign=promotion';
  it.each([
    ['wexel', {}, undefined, `${kWexelWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['wexel', { source: 'EXECUTION', executionEnvironmentId: 'e1' }, undefined, `${kWexelWebOrigin}/workspaces/w%201?executionEnvironmentId=e1&${utm}`],
    ['tovra', { browserUrl: 'https://t.example/workspaces/w%201?x=1' }, undefined, `https://t.example/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', { browserUrl: 'https://t.example/workspaces/other' }, undefined, `${kTovraWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', { browserUrl: 'https://u:p@t.example/workspaces/w%201' }, undefined, `${kTovraWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', { browserUrl: 'http://t.example/workspaces/w%201' }, undefined, `${kTovraWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', {}, { browserOrigin: 'https://o.example/' }, `https://o.example/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', {}, { browserOrigin: 'https://o.example/app' }, `${kTovraWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', {}, { browserOrigin: 'https://o.example/?q' }, `${kTovraWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
    ['tovra', {}, { browserOrigin: 'javascript:alert(1)' }, `${kTovraWebOrigin}/workspaces/w%201?executionEnvironmentId=PRIMARY&${utm}`],
  ])('%s %j with origin %j opens %s', async (sourceType, extra, origin, url) => {
    const p = payload({ sourceType, workspaceId: 'w 1', ...extra });
    expect(await workspaceWebUrl(p, recording(origin).invoke)).toBe(url);
  });
});
