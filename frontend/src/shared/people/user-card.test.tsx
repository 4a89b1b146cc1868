import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { platformSection, tamsiConfig } from '../../testing/tamsi-config';
import { agentIdentity, changedScopes } from './agent-settings';
import { lastVisitedWorkspace, ModelDialog, modelSource, UserCard } from './user-card';
import { workspacesSection } from '../../testing/tamsi-config';

const kRoom = '!room:example.org';
const kConfig = tamsiConfig({
  bridges: [{ id: 'ops-bridge', name: 'Ops', botPrefixes: ['_agent_'] }, { id: 'other-bridge', name: 'Other', botPrefixes: ['@_code_bot:example.org'] }],
  wexel: platformSection({ workspaceBots: ['_wexel_workspace'] }),
});

describe('which agent a user is', () => {
  it.each([
    ['a bot of a prefix', '@_agent_helper:example.org', { provider: 'ops-bridge', workspacePlatform: null, platformAssistant: false }],
    ['a bot named in full', '@_code_bot:example.org', { provider: 'other-bridge', workspacePlatform: null, platformAssistant: false }],
    ['a platform assistant no prefix names', '@_wexel_ana:example.org', { provider: 'ops-bridge', workspacePlatform: 'wexel', platformAssistant: true }],
    ['a workspace bot', '@_wexel_workspace:example.org', { provider: 'ops-bridge', workspacePlatform: 'wexel', platformAssistant: false }],
  ])('finds %s', (_what, userId, expected) => {
    expect(agentIdentity(userId, kConfig)).toMatchObject({ botId: userId, ...expected });
  });

  it('finds no agent in a person', () => {
    expect(agentIdentity('@ana:example.org', kConfig)).toBeNull();
  });

  it.each([
    ['without the "@"', '_agent_helper:example.org'],
    ['without a server', '@_agent_helper'],
    ['with an empty server', '@_wexel_ana:'],
    ['with an empty local part', '@:example.org'],
    ['a bare platform name', '_wexel_ana'],
  ])('finds no agent in an id %s', (_what, userId) => {
    expect(agentIdentity(userId, kConfig)).toBeNull();
  });

  it.each([
    ['a platform assistant when the first bridge has no id', '@_wexel_ana:example.org', [{ id: '', name: 'Nameless', botPrefixes: [] }, { id: 'ops-bridge', name: 'Ops', botPrefixes: [] }]],
    ['a bot whose matching bridge has no id', '@_agent_helper:example.org', [{ id: '', name: 'Nameless', botPrefixes: ['_agent_'] }, { id: 'ops-bridge', name: 'Ops', botPrefixes: ['_agent_'] }]],
  ])('gives no bridge to %s', (_what, userId, bridges) => {
    expect(agentIdentity(userId, tamsiConfig({ bridges }))).toBeNull();
  });

  it('writes only the scopes that changed, the user first', () => {
    expect(changedScopes({ user: 'a', room: null }, { user: 'a', room: 'b' })).toEqual([{ scope: 'room', value: 'b' }]);
    expect(changedScopes({ user: 'a', room: 'b' }, { user: null, room: null })).toEqual([
      { scope: 'user', value: null }, { scope: 'room', value: null },
    ]);
    expect(changedScopes({ user: 'a', room: null }, { user: 'x', room: null }, false)).toEqual([]);
  });
});

describe('the texts of the reference workspace', () => {
  it.each([
    ['en', 'referenceWorkspaceDescription', 'Choose a workspace to load the models available to this Agent.'],
    ['en', 'noWorkspaces', 'No workspace is available for this Agent. Ask a workspace admin to add you to one.'],
    ['zh-CN', 'referenceWorkspaceDescription', '选择一个空间，以加载此智能体可用的模型。'],
    ['zh-CN', 'noWorkspaces', '此智能体暂无可用的空间。请联系空间管理员将你加入空间。'],
  ] as const)('in %s, %s reads %j', (language, key, text) => {
    expect(i18n.getFixedT(language, 'room')(`userCard.modelSettings.${key}`)).toBe(text);
  });
});

let ipc: IpcDouble;
afterEach(() => ipc?.uninstall());

function renderCard(userId: string, roomId: string = kRoom, external = false, card: { resolveAvatar?: boolean } = { resolveAvatar: true }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org' });
  render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <MemoryRouter initialEntries={['/rooms/here']}>
          <Routes>
            <Route path="/rooms/here" element={<UserCard userId={userId} name="Helper" roomId={roomId} external={external} {...card}><span>H</span></UserCard>} />
            <Route path="/rooms/:roomId" element={<p>direct chat</p>} />
          </Routes>
        </MemoryRouter>
      </I18nextProvider>
    </QueryClientProvider>,
  );
  return client;
}

function drawCard(userId: string, roomId: string = kRoom, external = false, card?: { resolveAvatar?: boolean }) {
  renderCard(userId, roomId, external, card);
  fireEvent.click(screen.getByRole('button', { name: 'Open the card of Helper' }));
  return screen.getByRole('dialog');
}

describe('the user card', () => {
  it('opens the direct chat with a person', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => kConfig, matrix_start_direct_chat: () => '!dm:example.org' } });
    const card = drawCard('@bo:example.org');
    expect(within(card).getByText('@bo:example.org')).toBeInTheDocument();
    fireEvent.click(within(card).getByRole('button', { name: 'Message' }));
    expect(await screen.findByText('direct chat')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([{ request: { userId: '@bo:example.org' } }]);
    expect(ipc.callsOf('agent_effort_settings_get')).toEqual([]);
  });

  it('opens the direct chat through the window\'s location when drawn outside the router', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => kConfig, matrix_start_direct_chat: () => '!dm:example.org', matrix_get_room_members: () => [], matrix_refresh_user_avatar: () => null } });
    window.location.hash = '';
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org' });
    render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}><UserCard userId="@bo:example.org" name="Helper" roomId={kRoom}><span>H</span></UserCard></I18nextProvider>
      </QueryClientProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Open the card of Helper' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Message' }));
    await waitFor(() => expect(window.location.hash).toBe('#/rooms/!dm%3Aexample.org'));
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([{ request: { userId: '@bo:example.org' } }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('stands next to its trigger and leaves the page around it reachable', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => kConfig, matrix_get_room_members: () => [], matrix_refresh_user_avatar: () => null } });
    const card = drawCard('@bo:example.org');
    expect(card).toHaveAccessibleName('Helper');
    expect(card.closest('[data-radix-popper-content-wrapper]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Open the card of Helper' })).toHaveAttribute('aria-expanded', 'true');
    fireEvent.keyDown(card, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('shows the room member\'s picture and looks no further', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        matrix_get_room_members: () => [{ roomId: kRoom, userId: '@bo:example.org', displayName: 'Bo', avatarUrl: '/store/member.png', membership: 'join', powerLevel: 0 }],
        media_read_file_bytes: () => new Uint8Array([1]),
        matrix_refresh_user_avatar: () => null,
      },
    });
    drawCard('@bo:example.org', kRoom, false, { resolveAvatar: true });
    await waitFor(() => expect(ipc.callsOf('media_read_file_bytes').map((c) => c.path)).toContain('/store/member.png'));
    expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([]);
  });

  it('looks up no picture unless asked to', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => kConfig, matrix_get_room_members: () => [], matrix_refresh_user_avatar: () => null } });
    drawCard('@bo:example.org', '', false, {});
    await waitFor(() => expect(ipc.callsOf('matrix_get_tamsi_config')).toHaveLength(1));
    expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([]);
  });

  it('names the chips "Model" and "Effort" until the settings are read, and the agent\'s default when no model is given', async () => {
    let answer: (v: unknown) => void = () => {};
    const pending = new Promise((done) => { answer = done; });
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        matrix_get_room_members: () => [],
        matrix_refresh_user_avatar: () => null,
        agent_model_settings_get: () => pending,
        agent_effort_settings_get: () => pending,
      },
    });
    const card = drawCard('@_agent_helper:example.org');
    expect(await within(card).findByRole('button', { name: 'Model' })).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: 'Effort' })).toBeInTheDocument();
    expect(within(card).queryByText(/…/)).toBeNull();
    answer({ effective: { model: null, source: 'agent-default' }, user: { model: null }, room: null });
    expect(await within(card).findByRole('button', { name: 'Model: Agent default' })).toBeInTheDocument();
    expect(within(card).getByRole('button', { name: 'Effort: Medium' })).toBeInTheDocument();
  });

  it('offers no "Message" on the own card', () => {
    ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => kConfig, matrix_get_room_members: () => [], matrix_refresh_user_avatar: () => null } });
    const card = drawCard('@ana:example.org');
    expect(within(card).queryByRole('button', { name: 'Message' })).toBeNull();
  });

  it('changes only the room\'s effort of an agent', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5', source: 'botDefault' }, user: { model: null }, room: null }),
        agent_effort_settings_get: () => ({ botId: '@_agent_helper:example.org', user: { effort: 'high' }, room: null, effective: { effort: 'high', source: 'user' } }),
        agent_effort_setting_set: () => ({ user: { effort: 'high' }, room: { roomId: kRoom, effort: 'low' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org');
    expect(await within(card).findByRole('button', { name: 'Model: gpt-5' })).toBeInTheDocument();
    fireEvent.click(await within(card).findByRole('button', { name: 'Effort: High' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper effort settings' });
    fireEvent.change(within(dialog).getByLabelText(/^This room/), { target: { value: 'low' } });
    expect(within(dialog).getByText(/Now: Low · This room/)).toBeInTheDocument();
    const reads = ipc.callsOf('agent_effort_settings_get').length;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Helper effort settings' })).toBeNull());
    // The agent's settings are read again after the save.
    await waitFor(() => expect(ipc.callsOf('agent_effort_settings_get').length).toBeGreaterThan(reads));
    expect(ipc.callsOf('agent_effort_setting_set')).toEqual([
      { provider: 'ops-bridge', botId: '@_agent_helper:example.org', scope: 'room', roomId: kRoom, effort: 'low' },
    ]);
  });

  it('saves the user\'s model before the room\'s, with the model\'s runtime', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5', source: 'botDefault' }, user: { model: null }, room: { roomId: kRoom, model: null } }),
        agent_models_get: () => ({ models: ['gpt-5', 'opus'], modelOptions: [{ id: 'gpt-5', runtimeType: 'codex' }, { id: 'opus', runtimeType: 'claude-code' }] }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
        agent_model_setting_set: () => ({ effective: { model: 'opus' }, user: { model: 'opus' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org');
    fireEvent.click(await within(card).findByRole('button', { name: 'Model: gpt-5' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper model settings' });
    await waitFor(() => expect(within(dialog).getAllByRole('option', { name: 'opus', hidden: true })).toHaveLength(2));
    const [room, user] = within(dialog).getAllByRole('combobox');
    fireEvent.change(room, { target: { value: 'gpt-5' } });
    fireEvent.change(user, { target: { value: 'opus' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(ipc.callsOf('agent_model_setting_set')).toHaveLength(2));
    expect(ipc.callsOf('agent_model_setting_set')).toEqual([
      { provider: 'ops-bridge', botId: '@_agent_helper:example.org', scope: 'user', roomId: kRoom, workspaceId: null, model: 'opus', runtimeType: 'claude-code' },
      { provider: 'ops-bridge', botId: '@_agent_helper:example.org', scope: 'room', roomId: kRoom, workspaceId: null, model: 'gpt-5', runtimeType: 'codex' },
    ]);
  });

  it('offers a Claude model\'s 1M context per row, sends it as a mark on the model, and drops it for another model', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5', source: 'botDefault' }, user: { model: null }, room: { roomId: kRoom, model: 'opus[1m]' } }),
        agent_models_get: () => ({ modelOptions: [{ id: 'gpt-5', runtimeType: 'codex' }, { id: 'opus', runtimeType: 'claude-code' }] }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
        agent_model_setting_set: () => ({ effective: { model: 'opus' }, user: { model: 'opus[1m]' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org');
    fireEvent.click(await within(card).findByRole('button', { name: 'Model: gpt-5' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper model settings' });
    await waitFor(() => expect(within(dialog).getAllByRole('option', { name: 'opus', hidden: true })).toHaveLength(2));
    const [room, user] = within(dialog).getAllByRole('combobox');
    // The stored room value is the model with the mark: the model is chosen, the box ticked.
    expect(room).toHaveValue('opus');
    expect(within(dialog).getByRole('checkbox', { name: 'This chat 1M context' })).toBeChecked();
    expect(within(dialog).queryByRole('checkbox', { name: 'My default setting 1M context' })).toBeNull();
    fireEvent.change(user, { target: { value: 'opus' } });
    fireEvent.click(within(dialog).getByRole('checkbox', { name: 'My default setting 1M context' }));
    fireEvent.change(room, { target: { value: 'gpt-5' } });
    expect(within(dialog).queryByRole('checkbox', { name: 'This chat 1M context' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(ipc.callsOf('agent_model_setting_set')).toHaveLength(2));
    expect(ipc.callsOf('agent_model_setting_set').map((c) => [c.scope, c.model, c.runtimeType])).toEqual([
      ['user', 'opus[1m]', 'claude-code'], ['room', 'gpt-5', 'codex'],
    ]);
  });

  it.each([
    ['a workspace bot in a room', '@_wexel_workspace:example.org', kRoom, ['Model: Wexel workspace default']],
    ['a workspace bot outside a room', '@_wexel_workspace:example.org', '', []],
    ['a platform\'s assistant', '@_wexel_ana:example.org', kRoom, []],
    ['another agent outside a room', '@_agent_helper:example.org', '', ['Model: gpt-5', 'Effort: Medium']],
  ])('offers %s the chips it may set', async (_name, userId, roomId, chips) => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: userId.includes('wexel') ? null : 'gpt-5' }, user: { model: null } }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
        matrix_get_room_members: () => [],
        matrix_refresh_user_avatar: () => null,
      },
    });
    const card = drawCard(userId, roomId);
    if (chips.length) await within(card).findByRole('button', { name: chips[0] });
    else await waitFor(() => expect(ipc.callsOf('matrix_get_tamsi_config')).toHaveLength(1));
    await waitFor(() => {
      const shown = within(card).queryAllByRole('button').map((b) => b.textContent).filter((l) => /^(Model|Effort):/.test(l ?? ''));
      expect(shown).toEqual(chips);
    });
  });

  it.each([
    ['connected', () => null],
    ['not connected', () => { throw new Error('bridge down'); }],
  ])('connects a platform\'s assistant before opening the chat with it, and opens it when it could not be %s', async (_name, connect) => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        wexel_bot_connect: connect,
        matrix_start_direct_chat: () => '!dm:example.org',
        log_frontend: () => null,
        matrix_get_room_members: () => [],
        matrix_refresh_user_avatar: () => null,
      },
    });
    const card = drawCard('@_wexel_ana:example.org');
    fireEvent.click(within(card).getByRole('button', { name: 'Message' }));
    expect(await screen.findByText('direct chat')).toBeInTheDocument();
    const order = ipc.calls.map((c) => c.command).filter((c) => c === 'wexel_bot_connect' || c === 'matrix_start_direct_chat');
    expect(order).toEqual(['wexel_bot_connect', 'matrix_start_direct_chat']);
    expect(ipc.callsOf('wexel_bot_connect')).toEqual([{ provider: 'ops-bridge', botId: 'ana' }]);
  });

  it('marks an external contact and looks up the picture it was not given', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        matrix_get_room_members: () => [{ roomId: kRoom, userId: '@bo:example.org', displayName: 'Bo', avatarUrl: null, membership: 'join', powerLevel: 0 }],
        matrix_refresh_user_avatar: () => null,
      },
    });
    const card = drawCard('@bo:example.org', kRoom, true);
    expect(within(card).getByText('External')).toBeInTheDocument();
    await waitFor(() => expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([{ userId: '@bo:example.org' }]));
  });

  it('looks nothing up while it is closed (a timeline draws one for every sender)', async () => {
    const handlers = {
      matrix_get_tamsi_config: () => kConfig,
      matrix_get_room_members: () => [],
      matrix_refresh_user_avatar: () => null,
    };
    ipc = installIpcDouble({ handlers });
    renderCard('@bo:example.org');
    await new Promise((done) => setTimeout(done, 50));
    expect(ipc.calls.filter((c) => c.command in handlers)).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Open the card of Helper' }));
    await waitFor(() => expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([{ userId: '@bo:example.org' }]));
    expect(ipc.callsOf('matrix_get_tamsi_config')).toHaveLength(1);
  });

  it('offers the room row of the effort dialog only in a room', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: null } }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org', '');
    fireEvent.click(await within(card).findByRole('button', { name: 'Effort: Medium' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper effort settings' });
    expect(within(dialog).getByLabelText(/^My default setting/)).toBeInTheDocument();
    expect(within(dialog).queryByLabelText(/^This room/)).toBeNull();
    // Outside a room the room is sent as null.
    expect(ipc.callsOf('agent_effort_settings_get')[0]).toEqual({ provider: 'ops-bridge', botId: '@_agent_helper:example.org', roomId: null });
    expect(ipc.callsOf('agent_model_settings_get')[0]).toEqual({ provider: 'ops-bridge', botId: '@_agent_helper:example.org', roomId: null, workspaceId: null });
  });

  it.each([
    ['model settings', 'agent_model_settings_get', 'Model: unknown', 'Helper model settings', 'Failed to load model settings.'],
    ['model list', 'agent_models_get', 'Model: gpt-5', 'Helper model settings', 'Failed to load available models.'],
  ])('offers "Retry" when the %s cannot be loaded', async (_name, command, chip, title, text) => {
    let fail = true;
    const answers: Record<string, () => unknown> = {
      agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
      agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: null } }),
      agent_models_get: () => ({ models: ['gpt-5'] }),
    };
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        ...answers,
        [command]: () => {
          if (fail) throw new Error('offline');
          return answers[command]();
        },
      },
    });
    const card = drawCard('@_agent_helper:example.org');
    fireEvent.click(await within(card).findByRole('button', { name: chip }));
    const dialog = await screen.findByRole('dialog', { name: title });
    expect(await within(dialog).findByText(text)).toBeInTheDocument();
    fail = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(within(dialog).queryByText(text)).toBeNull());
  });

  it('says only that the effort settings could not be loaded', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: null } }),
        agent_effort_settings_get: () => { throw new Error('offline'); },
      },
    });
    const card = drawCard('@_agent_helper:example.org');
    fireEvent.click(await within(card).findByRole('button', { name: 'Effort' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper effort settings' });
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(/^Failed to load effort settings\.$/);
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Save']);
  });

  it.each([
    ['Model: gpt-5', 'Helper model settings'],
    ['Effort: Medium', 'Helper effort settings'],
  ])('offers only "Save" in the dialog of %s, which Escape closes', async (chip, title) => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: null } }),
        agent_models_get: () => ({ models: ['gpt-5'] }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org', '');
    fireEvent.click(await within(card).findByRole('button', { name: chip }));
    const dialog = await screen.findByRole('dialog', { name: title });
    await within(dialog).findAllByLabelText(/^My default setting/);
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Save']);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: title })).toBeNull());
  });

  it('keeps the settings outside a room under a null room', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: null } }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
      },
    });
    const client = renderCard('@_agent_helper:example.org', '');
    fireEvent.click(screen.getByRole('button', { name: 'Open the card of Helper' }));
    await screen.findByRole('button', { name: 'Effort: Medium' });
    const keys = client.getQueryCache().getAll().map((q) => q.queryKey).filter((k) => String(k[0]).startsWith('agent-'));
    expect(keys).toEqual(expect.arrayContaining([
      ['agent-model-settings', 'ops-bridge', '@_agent_helper:example.org', null, null],
      ['agent-effort-settings', 'ops-bridge', '@_agent_helper:example.org', null, null],
    ]));
    expect(keys.filter((k) => k[3] === '')).toEqual([]);
  });

  it('narrows the model list by a search, keeps the chosen model, and says when nothing matches', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: 'gpt-5' } }),
        agent_models_get: () => ({ models: ['gpt-5', 'opus', 'sonnet'] }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org', '');
    fireEvent.click(await within(card).findByRole('button', { name: 'Model: gpt-5' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper model settings' });
    const list = () => within(dialog).getAllByRole('option', { hidden: true }).map((o) => o.textContent);
    await waitFor(() => expect(list()).toEqual(['Follow Agent default', 'gpt-5', 'opus', 'sonnet']));
    const search = within(dialog).getByRole('searchbox', { name: 'My default setting: Search models' });
    expect(search).toHaveAttribute('placeholder', 'Search models');
    fireEvent.change(search, { target: { value: 'SON' } });
    expect(list()).toEqual(['Follow Agent default', 'gpt-5', 'sonnet']);
    expect(within(dialog).queryByText('No matching models')).toBeNull();
    fireEvent.change(search, { target: { value: 'llama' } });
    expect(within(dialog).getByText('No matching models')).toBeInTheDocument();
  });

  it('asks for the bot\'s model list again after a save', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kConfig,
        agent_model_settings_get: () => ({ effective: { model: 'gpt-5' }, user: { model: null } }),
        agent_models_get: () => ({ models: ['gpt-5', 'opus'] }),
        agent_effort_settings_get: () => ({ user: {}, effective: { effort: 'medium' } }),
        agent_model_setting_set: () => ({ effective: { model: 'opus' }, user: { model: 'opus' } }),
      },
    });
    const card = drawCard('@_agent_helper:example.org', '');
    fireEvent.click(await within(card).findByRole('button', { name: 'Model: gpt-5' }));
    const dialog = await screen.findByRole('dialog', { name: 'Helper model settings' });
    await waitFor(() => expect(within(dialog).getAllByRole('option', { name: 'opus', hidden: true })).toHaveLength(1));
    const asked = ipc.callsOf('agent_models_get').length;
    fireEvent.change(within(dialog).getByRole('combobox'), { target: { value: 'opus' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Helper model settings' })).toBeNull());
    await waitFor(() => expect(ipc.callsOf('agent_models_get').length).toBeGreaterThan(asked));
  });

  it.each([
    [{ user: 'a', room: null }, 'bot-default', null, 'Custom'],
    [{ user: null, room: null }, 'bot-default', 'wexel', 'Wexel workspace default'],
    [{ user: null, room: null }, 'bot-default', 'tovra', 'Tovra workspace default'],
    [{ user: 'a', room: null }, 'bot-default', 'tovra', 'Custom'],
    [{ user: null, room: null }, 'agent-default', null, 'Agent default'],
    [{ user: null, room: null }, '', null, 'Agent default'],
    [{ user: null, room: null }, 'bot-default', null, 'Bot default'],
    [{ user: null, room: null }, 'organization', null, 'organization'],
  ] as const)('names the source of %j with %j (platform %s) %j', (chosen, given, platform, shown) => {
    expect(modelSource(chosen, given, platform, i18n.getFixedT('en', 'room'))).toBe(shown);
  });

  it('names the workspace default of a platform agent in Chinese', () => {
    expect(modelSource({ user: null, room: null }, 'bot-default', 'wexel', i18n.getFixedT('zh-CN', 'room'))).toBe('Wexel 空间默认配置');
  });

  it.each([
    ['a DingTalk bridge user', '@_dingtalk_42:example.org', true],
    ['the service notifications', '@_service_notification:example.org', true],
    ['a person', '@bo:example.org', false],
  ])('offers "Message" to %s disabled: %s', async (_name, userId, disabled) => {
    ipc = installIpcDouble({ handlers: { matrix_get_tamsi_config: () => kConfig, matrix_get_room_members: () => [], matrix_refresh_user_avatar: () => null } });
    const card = drawCard(userId);
    expect(within(card).getByRole('button', { name: 'Message' }).hasAttribute('disabled')).toBe(disabled);
  });
});

describe('the reference workspace of a platform agent outside a room', () => {
  const kBot = '@_wexel_workspace:example.org';
  const kPlatformConfig = tamsiConfig({ ...kConfig, workspaces: workspacesSection({ wexelProvider: { id: 'wexel-bridge', name: 'Wexel' } }) });
  const workspace = (id: string, lastVisitedAt: string | null) => ({
    id, name: `Space ${id}`, tunnelId: null, sourceType: null, sourceId: null, uploadMaxBytes: null, visibility: 'private', lastVisitedAt,
  });

  function drawDialog(roomId = '') {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const agent = agentIdentity(kBot, kPlatformConfig)!;
    render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}><ModelDialog agent={agent} roomId={roomId} name="Helper" onClose={() => undefined} /></I18nextProvider>
      </QueryClientProvider>,
    );
    return screen.getByRole('dialog', { name: 'Helper model settings' });
  }

  it('lists the platform\'s workspaces, takes the one visited last, and reads and writes the models of the chosen one', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kPlatformConfig,
        bridge_workspaces_list: () => ({ workspaces: [workspace('a', '2026-12-01T10:00:00Z'), workspace('b', '2026-12-30T10:00:00Z'), workspace('c', null)] }),
        agent_model_settings_get: () => ({ effective: { model: null }, user: { model: null } }),
        agent_models_get: () => ({ models: ['gpt-5'] }),
        agent_model_setting_set: () => ({ effective: { model: 'gpt-5' }, user: { model: 'gpt-5' } }),
      },
    });
    const dialog = drawDialog();
    expect(within(dialog).getByText('Choose a workspace to load the models available to this Agent.')).toBeInTheDocument();
    const chooser = within(dialog).getByRole('combobox', { name: /^Reference workspace/ });
    await waitFor(() => expect(chooser).toHaveValue('b'));
    expect(ipc.callsOf('bridge_workspaces_list')).toEqual([{ provider: 'wexel-bridge', page: 1, pageSize: 100 }]);
    await waitFor(() => expect(ipc.callsOf('agent_models_get')).toEqual([{ provider: 'ops-bridge', botId: kBot, roomId: null, workspaceId: 'b' }]));
    expect(ipc.callsOf('agent_model_settings_get')).toEqual([{ provider: 'ops-bridge', botId: kBot, roomId: null, workspaceId: 'b' }]);
    fireEvent.change(chooser, { target: { value: 'a' } });
    await waitFor(() => expect(ipc.callsOf('agent_model_settings_get').at(-1)).toEqual({ provider: 'ops-bridge', botId: kBot, roomId: null, workspaceId: 'a' }));
    await waitFor(() => expect(within(dialog).getAllByRole('option', { name: 'gpt-5', hidden: true })).toHaveLength(1));
    fireEvent.change(within(dialog).getByRole('combobox', { name: /^My default setting/ }), { target: { value: 'gpt-5' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(ipc.callsOf('agent_model_setting_set')).toHaveLength(1));
    expect(ipc.callsOf('agent_model_setting_set')[0]).toMatchObject({ scope: 'user', roomId: null, workspaceId: 'a', model: 'gpt-5' });
  });

  it('says when no workspace is available, and loads no models', async () => {
    ipc = installIpcDouble({
      handlers: { matrix_get_tamsi_config: () => kPlatformConfig, bridge_workspaces_list: () => ({ workspaces: [] }) },
    });
    const dialog = drawDialog();
    expect(await within(dialog).findByText('No workspace is available for this Agent. Ask a workspace admin to add you to one.')).toBeInTheDocument();
    expect(ipc.callsOf('agent_models_get')).toEqual([]);
    expect(ipc.callsOf('agent_model_settings_get')).toEqual([]);
  });

  it('offers "Retry" when the workspaces cannot be loaded', async () => {
    let fail = true;
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kPlatformConfig,
        bridge_workspaces_list: () => {
          if (fail) throw new Error('offline');
          return { workspaces: [workspace('a', null)] };
        },
      },
    });
    const dialog = drawDialog();
    expect(await within(dialog).findByText('Could not load workspaces.')).toBeInTheDocument();
    fail = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(within(dialog).queryByText('Could not load workspaces.')).toBeNull());
    expect(within(dialog).getByRole('option', { name: 'Space a', hidden: true })).toBeInTheDocument();
  });

  it('asks for no workspace in a room', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_get_tamsi_config: () => kPlatformConfig,
        agent_model_settings_get: () => ({ effective: { model: null }, user: { model: null }, room: { model: null } }),
        agent_models_get: () => ({ models: [] }),
      },
    });
    const dialog = drawDialog(kRoom);
    await waitFor(() => expect(ipc.callsOf('agent_model_settings_get')).toEqual([{ provider: 'ops-bridge', botId: kBot, roomId: kRoom, workspaceId: null }]));
    expect(within(dialog).queryByText('Reference workspace')).toBeNull();
    expect(ipc.callsOf('bridge_workspaces_list')).toEqual([]);
  });

  it.each([
    ['the one visited last', [{ id: 'a', lastVisitedAt: '2026-01-01T00:00:00Z' }, { id: 'b', lastVisitedAt: '2026-02-01T00:00:00Z' }], 'b'],
    ['none when none was visited', [{ id: 'a', lastVisitedAt: null }], null],
  ])('preselects %s', (_name, workspaces, id) => {
    expect(lastVisitedWorkspace(workspaces.map((w) => ({ ...w, name: w.id, sourceType: null, sourceId: null })))).toBe(id);
  });
});
