import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import type { IpcDouble } from '../../testing/ipc-double';
import { assistantsOf, assistantUserId, categoryGroups, isUsableOrigin, listedAssistants } from '../../shared/workspaces/assistants-model';
import { kKeywordDelayMs, PlatformAssistantsPage, RoleExpertsPage } from './assistants-page';
import { installDiscoverDouble, kConfig, renderDiscover } from '../../testing/discover-support';
import { composerKeys } from '../../ui/held-keys';

let ipc: IpcDouble;
let bots: unknown[] = [];
const bot = (id: string, over: Record<string, unknown> = {}) =>
  ({ id, name: `Bot ${id}`, description: `About ${id}`, category: null, connected: false, assistantScope: null, avatarUrl: null, tags: [], ...over });

const renderBots = (path = '/tovra/assistants') => renderDiscover('/:platform/assistants', <PlatformAssistantsPage />, path);
const renderExperts = (path = '/discover/experts') => renderDiscover('/discover/experts', <RoleExpertsPage />, path);
const cards = async () => within(await screen.findByRole('list', { name: /Bots|Role experts/ })).getAllByRole('heading').map((h) => h.textContent);

beforeEach(async () => {
  await i18n.changeLanguage('en');
  bots = [];
  ipc = installDiscoverDouble({ tovra_bots_list: () => ({ bots }), wexel_bots_list: () => ({ bots }) });
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
});

describe('assistants model', () => {
  it('keeps only bots with an identifier, each once, with texts for every field', () => {
    const listed = assistantsOf({
      bots: [null, 3, { name: 'no id' }, bot('a', { name: null, tags: ['  x ', 4, '', 'y', 'z', 'w'], category: { name: ' Ops ' } }),
        bot('a'), bot('b', { description: { html: '<b>' }, avatarUrl: 7 })],
    });
    expect(listed).toEqual([
      { id: 'a', name: 'a', description: 'About a', category: 'Ops', marketplace: false, avatarUrl: null, tags: ['x', 'y', 'z'] },
      { id: 'b', name: 'Bot b', description: '', category: '', marketplace: false, avatarUrl: null, tags: [] },
    ]);
    expect(assistantsOf({ bots: 'nope' })).toEqual([]);
    expect(assistantsOf(null)).toEqual([]);
  });

  it('lists a scope by name or description and groups categories by name with Uncategorized last', () => {
    const all = assistantsOf({ bots: [bot('a', { category: { name: 'Zeta' } }), bot('b', { description: 'Writes SQL' }),
      bot('c', { category: { name: 'Alpha' } }), bot('m', { assistantScope: 'marketplace' })] });
    expect(listedAssistants(all, 'owned', 'sql').map((b) => b.id)).toEqual(['b']);
    expect(listedAssistants(all, 'marketplace', '').map((b) => b.id)).toEqual(['m']);
    expect(categoryGroups(listedAssistants(all, 'owned', ''), 'Uncategorized'))
      .toEqual([{ name: 'Alpha', count: 1 }, { name: 'Zeta', count: 1 }, { name: 'Uncategorized', count: 1 }]);
  });

  it.each([
    ['https://tovra.example.com/', true], ['https://tovra.example.com', true], ['http://tovra.example.com/', false],
    ['https://u:p@tovra.example.com/', false], ['https://tovra.example.com/x', false], ['https://tovra.example.com/?a=1', false],
    ['https://tovra.example.com/#f', false], ['javascript:alert(1)', false], [42, false],
  ])('takes %s as a site origin: %s', (origin, usable) => {
    expect(isUsableOrigin(origin)).toBe(usable);
  });

  it('names the bot as a user of the homeserver when its host is known', () => {
    expect(assistantUserId('tovra', 'helper', 'https://hs.example:8448')).toBe('@_tovra_helper:hs.example:8448');
    expect(assistantUserId('wexel', 'helper', null)).toBe('helper');
  });
});

describe('assistants page', () => {
  it('lists the platform\'s own bots, shows hostile texts as text and loads only https avatars', async () => {
    bots = [
      bot('x', { name: '<script>window.hit=1</script>', avatarUrl: 'https://cdn.example/x.png', tags: ['<b>t</b>'] }),
      bot('h', { avatarUrl: 'http://cdn.example/h.png' }),
      bot('j', { avatarUrl: 'javascript:alert(1)' }),
      bot('m', { assistantScope: 'marketplace' }),
    ];
    renderBots();
    expect(await cards()).toEqual(['<script>window.hit=1</script>', 'Bot h', 'Bot j']);
    expect([...document.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual(['https://cdn.example/x.png']);
    expect(screen.getByText('<b>t</b>')).toBeInTheDocument();
    expect(ipc.callsOf('tovra_bots_list')).toEqual([{ provider: 'tovra-bridge' }]);
  });

  it.each([
    ['no bots', () => ({ bots: [] }), 'No matching Tovra assistants.'],
    ['an answer without a list', () => ({ bots: { a: 1 } }), 'No matching Tovra assistants.'],
    ['a failed listing', () => Promise.reject({ code: 'Matrix', message: 'down' }), 'Unable to load Tovra assistants.'],
  ])('says so for %s', async (_, answer, text) => {
    ipc.handle('tovra_bots_list', answer);
    renderBots();
    expect(await screen.findByText(text, {}, { timeout: 4000 })).toBeInTheDocument();
  });

  it.each([
    ['no bridge', { ...kConfig, bridges: [] }, 'The Tovra assistant service is not configured.'],
    ['a platform the organisation may not use', { ...kConfig, tovra: { allowedOrganizationIds: ['other'] } }, 'Tovra assistants are not available for this account.'],
  ])('says so with %s and asks nothing', async (_, config, text) => {
    ipc.handle('matrix_get_tamsi_config', () => config);
    renderBots();
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(ipc.callsOf('tovra_bots_list')).toEqual([]);
  });

  it('lists every matching bot of a long listing at once', async () => {
    bots = Array.from({ length: 300 }, (_, i) => bot(`b${i}`));
    renderBots();
    expect(await cards()).toHaveLength(300);
    expect(screen.queryByRole('button', { name: /Show more/ })).toBeNull();
  });

  it.each([
    ['the configuration', 'matrix_get_tamsi_config'],
    ['the organisation context', 'matrix_get_organization_context'],
  ])('says the assistants could not be loaded when %s fails', async (_, command) => {
    ipc.handle(command, () => Promise.reject({ code: 'Network', message: 'offline' }));
    renderBots();
    expect(await screen.findByText('Unable to load Tovra assistants.', {}, { timeout: 4000 })).toBeInTheDocument();
    expect(screen.queryByText('The Tovra service cannot be reached. Retrying…')).toBeNull();
  });

  it('offers categories only for two or more, filters by the chosen one and drops one that is gone', async () => {
    const user = userEvent.setup();
    bots = [bot('a', { category: { name: 'Ops' } }), bot('b', { category: { name: 'Ops' } }), bot('c')];
    const router = renderBots('/tovra/assistants?category=Gone');
    await waitFor(() => expect(router.state.location.search).toBe(''));
    const chips = await screen.findByRole('group', { name: 'Categories' });
    expect(within(chips).getAllByRole('button').map((b) => b.textContent)).toEqual(['All 3', 'Ops 2', 'Uncategorized 1']);
    await user.click(within(chips).getByRole('button', { name: 'Uncategorized 1' }));
    await waitFor(() => expect(router.state.location.search).toBe('?category=Uncategorized'));
    expect(await cards()).toEqual(['Bot c']);
  });

  it('shows no chips for a single category', async () => {
    bots = [bot('a', { category: { name: 'Ops' } }), bot('b', { category: { name: 'Ops' } })];
    renderBots();
    await cards();
    expect(screen.queryByRole('group', { name: 'Categories' })).not.toBeInTheDocument();
  });

  it('writes the trimmed search to the address once typing pauses, and follows the address', async () => {
    bots = [bot('a', { name: 'Alpha' }), bot('b', { name: 'Beta', description: 'writes ALPHA tests' }), bot('c', { name: 'Gamma' })];
    const router = renderBots();
    await cards();
    // On the virtual clock from here: the testing library's own waits need the real one, so the
    // page is read as it stands after each step.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    const shown = () => within(screen.getByRole('list', { name: 'Bots' })).getAllByRole('heading').map((h) => h.textContent);
    const search = screen.getByRole('searchbox', { name: 'Search assistants' });
    fireEvent.change(search, { target: { value: '  al' } });
    await pass(kKeywordDelayMs - 1);
    fireEvent.change(search, { target: { value: '  alpha ' } });
    await pass(kKeywordDelayMs - 1);
    expect(router.state.location.search).toBe('');
    await pass(1);
    expect(router.state.location.search).toBe('?keyword=alpha');
    expect(shown()).toEqual(['Alpha', 'Beta']);
    await act(() => router.navigate('/tovra/assistants?keyword=gam'));
    expect(search).toHaveValue('gam');
    expect(shown()).toEqual(['Gamma']);
    await pass(kKeywordDelayMs);
    expect(router.state.location.search).toBe('?keyword=gam');
    fireEvent.change(search, { target: { value: '' } });
    await pass(kKeywordDelayMs);
    expect(router.state.location.search).toBe('');
  });

  it('sends the role-experts tab of the bots page to the experts page with the rest of its address', async () => {
    const router = renderBots('/wexel/assistants?tab=marketplace&keyword=law');
    await waitFor(() => expect(router.state.location.pathname).toBe('/discover/experts'));
    expect(router.state.location.search).toBe('?keyword=law');
  });

  it('connects the bot and opens the direct chat with it', async () => {
    const user = userEvent.setup();
    bots = [bot('helper')];
    ipc.handle('tovra_bot_connect', () => ({ bot: bot('helper'), botUserId: '@_tovra_helper:hs.example' }));
    ipc.handle('matrix_start_direct_chat', () => '!dm:hs.example');
    const router = renderBots();
    await user.click(await screen.findByRole('button', { name: 'Chat with Bot helper' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!dm%3Ahs.example'));
    expect(ipc.callsOf('tovra_bot_connect')).toEqual([{ provider: 'tovra-bridge', botId: 'helper' }]);
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([{ request: { userId: '@_tovra_helper:hs.example' } }]);
  });

  it.each([
    ['opens: they wait for its composer', '@_tovra_helper:hs.example', [{ kind: 'text', text: 'hi bot' }]],
    ['cannot be opened: they are the page\'s again', '<img>', []],
  ])('keys typed while the chat %s', async (_name, botUserId, held) => {
    const user = userEvent.setup();
    bots = [bot('helper')];
    let connect: (answer: unknown) => void = () => {};
    ipc.handle('tovra_bot_connect', () => new Promise((resolve) => (connect = resolve)));
    ipc.handle('matrix_start_direct_chat', () => '!dm:hs.example');
    ipc.handle('app_log_frontend', () => null);
    renderBots();
    await user.click(await screen.findByRole('button', { name: 'Chat with Bot helper' }));
    await waitFor(() => expect(ipc.callsOf('tovra_bot_connect')).toHaveLength(1));
    [...'hi bot'].forEach((key) => fireEvent.keyDown(document.body, { key }));
    await act(async () => connect({ bot: bot('helper'), botUserId }));
    if (held.length === 0) await screen.findByRole('alert');
    else await waitFor(() => expect(ipc.callsOf('matrix_start_direct_chat')).toHaveLength(1));
    expect(composerKeys.take()).toEqual(held);
  });

  it('says so when the bot cannot be reached, and starts no chat with a user id the answer lacks', async () => {
    const user = userEvent.setup();
    bots = [bot('helper')];
    ipc.handle('tovra_bot_connect', () => ({ bot: bot('helper'), botUserId: '<img>' }));
    renderBots();
    await user.click(await screen.findByRole('button', { name: 'Chat with Bot helper' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Unable to open a chat with this assistant.');
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([]);
  });

  it('says a refused connection in the interface\'s words inside the card, in Chinese too', async () => {
    const user = userEvent.setup();
    bots = [bot('helper')];
    ipc.handle('tovra_bot_connect', () => {
      throw {
        code: 'Matrix',
        message: 'wexel bot connect: POST https://127.0.0.1:8208/tovra/wexel/bots/helper/connect: HTTP status 404 M_NOT_FOUND (unknown bot)',
      };
    });
    ipc.handle('app_log_frontend', () => null);
    renderBots();
    await user.click(await screen.findByRole('button', { name: 'Chat with Bot helper' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent(/^Unable to open a chat with this assistant\.$/);
    expect(alert.closest('li')).toHaveTextContent('Bot helper');
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([]);
    // The bridge's words go to the log only.
    await waitFor(() => expect(JSON.stringify(ipc.callsOf('app_log_frontend'))).toContain('M_NOT_FOUND'));
    await act(async () => { await i18n.changeLanguage('zh-CN'); });
    expect(screen.getByRole('alert')).toHaveTextContent(/^无法与该助手开始聊天。$/);
  });

  it('takes a search of any length', async () => {
    renderBots();
    expect(await screen.findByRole('searchbox', { name: 'Search assistants' })).not.toHaveAttribute('maxlength');
  });

  it('opens the capabilities page under the organisation\'s origin, with the tracking parameters', async () => {
    const user = userEvent.setup();
    bots = [bot('a')];
    ipc.handle('bridge_workspace_browser_origin', () => ({ browserOrigin: 'https://org.tovra.example/' }));
    ipc.handle('plugin:opener|open_url', () => null);
    renderBots();
    await user.click(await screen.findByRole('button', { name: 'Manage bots' }));
    await waitFor(() => expect(ipc.callsOf('plugin:opener|open_url')).toEqual([{
      url: 'https://org.tovra.example/capabilities?utm_source=tovra-app&utm_medium=app&utm_campaign=promotion',
    }]));
    expect(ipc.callsOf('bridge_workspace_browser_origin')).toEqual([{ provider: 'tovra-bridge' }]);
  });

  it('says so when the management page cannot be opened', async () => {
    const user = userEvent.setup();
    ipc.handle('bridge_workspace_browser_origin', () => ({ browserOrigin: 'http://insecure.example/' }));
    ipc.handle('plugin:opener|open_url', () => Promise.reject('no opener'));
    renderBots();
    await user.click(await screen.findByRole('button', { name: 'Manage bots' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Unable to open the management page.');
    expect(ipc.callsOf('plugin:opener|open_url')[0].url).toMatch(/^https:\/\/tovra\.chat\/capabilities\?/);
  });
});

describe('role experts page', () => {
  it('lists the marketplace bots of the active platform beside the discover sidebar', async () => {
    bots = [bot('own'), bot('expert', { assistantScope: 'marketplace', name: 'Tax expert' })];
    renderExperts();
    expect(await cards()).toEqual(['Tax expert']);
    expect(screen.getByRole('link', { name: 'Role experts' })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('link', { name: 'Messenger Agent' })).toBeInTheDocument();
  });

  it('drops the Messenger group of the sidebar when the legacy discovery setting is turned off elsewhere', async () => {
    bots = [bot('expert', { assistantScope: 'marketplace', name: 'Tax expert' })];
    renderExperts();
    expect(await screen.findByRole('link', { name: 'Messenger Agent' })).toBeInTheDocument();
    act(() => ipc.fire('settings:legacy-messenger-discovery-changed', { enabled: false }));
    await waitFor(() => expect(screen.queryByRole('link', { name: 'Messenger Agent' })).toBeNull());
  });

  it('says role experts are not available without a platform, and hides their entry', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({ bridges: [] }));
    renderExperts();
    expect(await screen.findByText('Role experts are not available for this account.')).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole('link', { name: 'Role experts' })).not.toBeInTheDocument());
  });

  it('offers to retry when the configuration failed, and lists the experts once it loads', async () => {
    const user = userEvent.setup();
    ipc.handle('matrix_get_tamsi_config', () => Promise.reject({ code: 'Matrix', message: 'down' }));
    bots = [bot('e', { assistantScope: 'marketplace' })];
    renderExperts();
    expect(await screen.findByText('Unable to load role experts.', {}, { timeout: 4000 })).toBeInTheDocument();
    ipc.handle('matrix_get_tamsi_config', () => kConfig);
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await cards()).toEqual(['Bot e']);
  });
});
