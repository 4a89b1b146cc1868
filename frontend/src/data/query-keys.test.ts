// The page cache's keys come from one registry: a family a page spells itself is missed by the
// invalidations, the organisation switch and the sign-out that name the registry's families.
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { queryKeys } from './query-keys';

const pages = resolve(import.meta.dirname, '../pages');
const sources = (readdirSync(pages, { recursive: true }) as string[])
  .filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) && !f.includes('testing'));

describe('query keys', () => {
  it('are never spelt out by a page', () => {
    const spelt = /queryKey:\s*\[\s*'[a-z-]+'|(?:Key|key)\s*=\s*\[\s*'[a-z-]+'|=>\s*\[\s*'[a-z]+(?:-[a-z]+)+',[^\]]*\]\s*as const/;
    const offenders = sources.filter((f) => spelt.test(readFileSync(join(pages, f), 'utf8')));
    expect(offenders).toEqual([]);
  });

  it('name families by their first element, so a family prefix reaches every entry of it', () => {
    expect(queryKeys.agentSettings('agent-model-settings', 'bridge', 'bot')).toEqual(
      queryKeys.agentSettings('agent-model-settings', 'bridge', 'bot', '!room', null).slice(0, 3));
    expect(queryKeys.roomTimelines('!r')).toEqual(queryKeys.threadTimeline('!r', '$root').slice(0, 2));
    expect(queryKeys.platformWorkspaceCategories('p', null).slice(0, 2)).toEqual(queryKeys.bridgeWorkspaces('p'));
  });
});

describe('workspace listings', () => {
  it('key a provider\'s listing by the provider and the options alone', () => {
    expect(queryKeys.bridgeWorkspaces('p', { page: 1 })).toEqual(['bridge-workspaces', 'p', { page: 1 }]);
  });
});

describe('keys without their main parameter', () => {
  it.each([
    ['room memory', queryKeys.roomMemory(null, '!r'), ['room-memory', 'none', '!r']],
    ['managed workspaces', queryKeys.managedWorkspaces(null), ['managed-workspaces', 'none']],
    ['client agents', queryKeys.clientAgents(null), ['client-agents', 'none']],
    ['platform assistants', queryKeys.platformAssistants('wexel', null, null), ['tovra-assistants', 'wexel', 'none', 'none']],
    ['listing categories', queryKeys.platformWorkspaceCategories(null, null), ['bridge-workspace-categories', 'none']],
    ['listing categories with options', queryKeys.platformWorkspaceCategories('p', { keyword: 'k' }),
      ['bridge-workspaces', 'p', 'categories', { keyword: 'k' }]],
    ['task conversation links', queryKeys.wexelTaskConversationLinks(null, '', null, ['t1']),
      ['wexel-task-conversation-links', 'none', 'none', null, ['t1']]],
    ['bridge workspaces', queryKeys.bridgeWorkspaces(null, null), ['bridge-workspaces', 'none', null]],
  ])('%s', (_, key, expected) => {
    expect(key).toEqual(expected);
  });
});
