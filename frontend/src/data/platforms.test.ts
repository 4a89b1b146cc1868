import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../testing/ipc-double';
import { assistantPlatforms } from './platforms';

let ipc: IpcDouble | null = null;
afterEach(() => {
  ipc?.uninstall();
  ipc = null;
});

const config = {
  wexel: { allowedOrganizationIds: ['o1'] },
  tovra: { blockedOrganizationIds: ['o2'] },
  workspaces: { wexelProvider: { id: 'wexel-bridge' }, tovraProvider: { id: 'tovra-bridge' } },
} as never;

describe('assistant platforms', () => {
  it.each([
    ['wexel', '_wexel_', 'wexel_bots_list', 'wexel_bot_connect', 'wexel-bridge', [true, false], true],
    ['tovra', '_tovra_', 'tovra_bots_list', 'tovra_bot_connect', 'tovra-bridge', [true, false], true],
  ] as const)('%s: prefix, source, commands, provider and availability', async (name, prefix, list, connect, provider, available, context) => {
    ipc = installIpcDouble({ handlers: { [list]: () => [], [connect]: () => null } });
    const platform = assistantPlatforms[name];
    expect(platform.assistantLocalpartPrefix).toBe(prefix);
    expect(platform.workspaceSource).toBe(name);
    await platform.listAssistants('p');
    await platform.connectAssistant('p', 'bot');
    expect(ipc.callsOf(list)).toEqual([{ provider: 'p' }]);
    expect(ipc.callsOf(connect)).toEqual([{ provider: 'p', botId: 'bot' }]);
    expect(platform.workspaceProvider(config)).toBe(provider);
    expect(platform.workspaceProvider(undefined)).toBeNull();
    expect([platform.isAvailable(config, 'o1'), platform.isAvailable(config, name === 'wexel' ? 'o3' : 'o2')]).toEqual(available);
    expect(platform.organizationContextEnabled(config)).toBe(context);
  });

  it('links a workspace on the platform site, Tovra\'s under a usable origin', () => {
    expect(assistantPlatforms.tovra.workspaceUrl('w 1', 'https://tovra.example.org')).toMatch(/^https:\/\/tovra\.example\.org\/workspaces\/w%201/);
    expect(assistantPlatforms.tovra.workspaceUrl('w', 'http://insecure.example')).not.toContain('insecure.example');
    expect(assistantPlatforms.wexel.workspaceUrl('w', 'https://tovra.example.org')).not.toContain('tovra.example.org');
  });
});
