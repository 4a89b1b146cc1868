import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import type { TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { MessageItem } from '../message-item';
import { kRoom, message } from '../testing/timeline-fixtures';
import { ThreadsContext } from '../threads/threads-context';
import { AgentPaneProvider } from './agent-pane';
import { resetSentAnswers } from './send-once';
import { minutesFailureText, minutesLayout, readServiceNotification } from './service-notice';
import type { WorkspacesSection } from '../../../api/contract.generated';
import { bridgeProvider, tamsiConfig, workspacesSection } from '../../../testing/tamsi-config';

const kMe = '@ana:example.org';
const kBot = '@_agent_bot:example.org';
const kHostile = '<img src=x onerror="window.pwned=1"><script>window.pwned=1</script>';

const row = (over: Partial<TimelineMessage>) =>
  (message(1, { sender: kBot, senderDisplayName: 'Bot', isOwn: false, body: 'fallback body', ...over }) as { message: TimelineMessage }).message;

let ipc: IpcDouble;
afterEach(() => {
  ipc?.uninstall();
  resetSentAnswers();
  delete (window as { pwned?: unknown }).pwned;
});

function draw(m: TimelineMessage, seed: (c: QueryClient) => void = () => {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: kMe });
  seed(client);
  const tree = (children: ReactNode) => (
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <AgentPaneProvider>{children}</AgentPaneProvider>
      </I18nextProvider>
    </QueryClientProvider>
  );
  const router = createMemoryRouter([
    { path: '/rooms', element: tree(<MessageItem message={m} roomId={kRoom} groupStart nameOf={(id) => (id === kMe ? 'Ana' : id)} />) },
    { path: '*', element: <p>elsewhere</p> },
  ], { initialEntries: ['/rooms'] });
  const view = render(<RouterProvider router={router} />);
  return { ...view, router, client };
}

describe('schedule proposals', () => {
  const claim = {
    proposalVersion: 1, proposalId: 'p1', proposalDigest: 'd1', operation: 'create', assignee: kMe, expiresAt: '',
    snapshot: { message: `Stand-up ${kHostile}`, normalizedRuleSummary: 'Every weekday at 09:30', nextRunAt: '2026-12-28T09:30:00Z', mentionUserIds: [kMe, kMe] },
  };
  const served = (over: Record<string, unknown> = {}) => ({
    id: 'p1', roomId: kRoom, createdBy: kMe, operation: 'create', proposalDigest: 'd1', status: 'pending', expectedRevision: 3,
    snapshot: claim.snapshot, ...over,
  });

  it('verifies the proposal with the service and shows it as text', async () => {
    ipc = installIpcDouble({ handlers: { room_schedule_proposal: () => served(), room_schedule_capabilities: () => ({ canDismissProposal: false }) } });
    const { container } = draw(row({ scheduleProposal: claim }));
    expect(screen.getByText('Verifying proposal...')).toBeInTheDocument();
    expect(await screen.findByText(`Stand-up ${kHostile}`)).toBeInTheDocument();
    expect(screen.getByText('Every weekday at 09:30')).toBeInTheDocument();
    expect(screen.getByText('Ana')).toBeInTheDocument();
    expect(screen.getByText('3')).toBeInTheDocument();
    expect(container.querySelector('script, img')).toBeNull();
    const request = ipc.callsOf('room_schedule_proposal')[0].request as Record<string, unknown>;
    expect(request).toMatchObject({ roomId: kRoom, resourceId: 'p1' });
    expect(typeof request.requestId).toBe('string');
    expect(screen.getByRole('button', { name: 'Confirm create' })).toBeEnabled();
    expect(screen.queryByRole('button', { name: 'Dismiss' })).toBeNull();
    // The card is the proposal itself, with no heading of its own.
    expect(screen.queryByText('Schedule proposal')).toBeNull();
  });

  it.each([
    ['digest', { proposalDigest: 'other' }],
    ['room', { roomId: '!other:example.org' }],
    ['creator', { createdBy: '@mallory:example.org' }],
    ['operation', { operation: 'update' }],
    ['id', { id: 'p2' }],
  ])('shows no actions when the service proposal differs in its %s', async (_what, over) => {
    ipc = installIpcDouble({ handlers: { room_schedule_proposal: () => served(over) } });
    draw(row({ scheduleProposal: claim }));
    expect(await screen.findByText('This proposal cannot be verified for the current Room.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Confirm/ })).toBeNull();
  });

  it('offers a retry when the service cannot be reached', async () => {
    let answers = 0;
    ipc = installIpcDouble({ handlers: { room_schedule_proposal: () => (answers++ === 0 ? Promise.reject(new Error('down')) : served()), room_schedule_capabilities: () => ({}) } });
    draw(row({ scheduleProposal: claim }));
    fireEvent.click(await screen.findByRole('button', { name: 'Retry' }));
    expect(await screen.findByRole('button', { name: 'Confirm create' })).toBeInTheDocument();
  });

  it('confirms once with the verified digest, and says so when it does not complete', async () => {
    let release: (v: unknown) => void = () => {};
    ipc = installIpcDouble({ handlers: {
      room_schedule_proposal: () => served(), room_schedule_capabilities: () => ({}),
      room_schedule_confirm_proposal: () => new Promise((_resolve, reject) => { release = reject; }),
    } });
    draw(row({ scheduleProposal: claim }));
    const confirm = await screen.findByRole('button', { name: 'Confirm create' });
    fireEvent.click(confirm);
    fireEvent.click(confirm);
    await waitFor(() => expect(ipc.callsOf('room_schedule_confirm_proposal')).toHaveLength(1));
    expect(ipc.callsOf('room_schedule_confirm_proposal')[0].request).toMatchObject({ roomId: kRoom, proposalId: 'p1', expectedProposalDigest: 'd1' });
    expect(await screen.findByRole('button', { name: 'Confirming result' })).toBeDisabled();
    release(new Error('timed out'));
    expect(await screen.findByText('Confirmation did not complete. Refresh to reconcile the final result.')).toBeInTheDocument();
    expect(ipc.callsOf('room_schedule_confirm_proposal')).toHaveLength(1);
    // The card asks the service again for the final state.
    await waitFor(() => expect(ipc.callsOf('room_schedule_proposal').length).toBeGreaterThan(1));
  });

  it('dismisses after asking, and shows the proposal the service answers', async () => {
    ipc = installIpcDouble({ handlers: {
      room_schedule_proposal: () => served(), room_schedule_capabilities: () => ({ canDismissProposal: true }),
      room_schedule_dismiss_proposal: () => served({ status: 'dismissed' }),
    } });
    draw(row({ scheduleProposal: claim }));
    fireEvent.click(await screen.findByRole('button', { name: 'Dismiss' }));
    expect(screen.getByText('Dismiss this schedule proposal?')).toBeInTheDocument();
    expect(ipc.callsOf('room_schedule_dismiss_proposal')).toHaveLength(0);
    ipc.handle('room_schedule_proposal', () => served({ status: 'dismissed' }));
    fireEvent.click(screen.getAllByRole('button', { name: 'Dismiss' })[1]);
    expect(await screen.findByText('Proposal dismissed')).toBeInTheDocument();
    expect(ipc.callsOf('room_schedule_dismiss_proposal')).toHaveLength(1);
  });

  it.each([
    ['pending', 'Waiting for @bo:example.org to confirm', { assignee: '@bo:example.org' }],
    ['claimed', 'Confirming result', {}],
    ['activated', 'Schedule activated', {}],
    ['expired', 'Proposal expired. Ask the Agent to prepare a new proposal.', {}],
    ['superseded', 'Proposal superseded. Ask the Agent to prepare a new proposal.', {}],
  ])('a %s proposal reads "%s"', async (status, text, over) => {
    const ownClaim = { ...claim, ...over };
    ipc = installIpcDouble({ handlers: { room_schedule_proposal: () => served({ status, createdBy: ownClaim.assignee }) } });
    draw(row({ scheduleProposal: ownClaim }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Confirm/ })).toBeNull();
  });

  it('gives a malformed proposal the neutral line', () => {
    ipc = installIpcDouble();
    draw(row({ scheduleProposal: { proposalId: 'p1', snapshot: 'nope' } }));
    expect(screen.getByText('This agent content cannot be shown in this version.')).toBeInTheDocument();
    expect(ipc.callsOf('room_schedule_proposal')).toHaveLength(0);
  });
});

describe('service notifications', () => {
  const minutes = (over: Record<string, unknown>) => ({
    kind: 'serviceNotification', version: 1, serviceId: 'meeting', title: 'Minutes ready',
    fields: [{ label: '发起人', value: 'Ana' }, { label: '时间', value: '2026-03-07 10:00' }, { label: '时长', value: '30 分钟' }],
    meetingAction: { type: 'minutes', meetingId: '6f1c1d1e-2b3a-4c5d-8e9f-0a1b2c3d4e5f', state: 'completed',
      preview: { topicCount: 2, chapterCount: 3, decisionCount: 1, actionItemCount: 4 } },
    ...over,
  });
  const serviceRoom = (c: QueryClient) => c.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, isServiceNotification: true });

  it('shows the title and fields as text in the service room, and opens only https details', () => {
    ipc = installIpcDouble({ handlers: { 'plugin:opener|open_url': () => null } });
    const { container } = draw(row({ content: {
      kind: 'serviceNotification', title: kHostile, url: 'https://example.org/n/1',
      fields: [{ label: 'Status', value: kHostile }, { label: 7, value: 'dropped' }],
    } }), serviceRoom);
    expect(screen.getAllByText(kHostile)).toHaveLength(2);
    expect(screen.queryByText('dropped')).toBeNull();
    expect(container.querySelector('script, img')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'View details' }));
    expect(ipc.callsOf('plugin:opener|open_url')).toEqual([{ url: 'https://example.org/n/1' }]);
  });

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'https://user:pw@example.org/'])('has no details button for the link %j', (url) => {
    ipc = installIpcDouble();
    draw(row({ content: { kind: 'serviceNotification', title: 'T', fields: [], url } }), serviceRoom);
    expect(screen.queryByRole('button', { name: 'View details' })).toBeNull();
  });

  it('opens a plain http link too', () => {
    ipc = installIpcDouble();
    draw(row({ content: { kind: 'serviceNotification', title: 'T', fields: [], url: 'http://intranet.example/n/2' } }), serviceRoom);
    fireEvent.click(screen.getByRole('button', { name: 'View details' }));
    expect(ipc.callsOf('plugin:opener|open_url')).toEqual([{ url: 'http://intranet.example/n/2' }]);
  });

  it('is an ordinary message outside the service room', () => {
    ipc = installIpcDouble();
    draw(row({ content: { kind: 'serviceNotification', title: 'Looks official', fields: [] } }), (c) => c.setQueryData(queryKeys.room(kRoom), { roomId: kRoom }));
    expect(screen.getByText('fallback body')).toBeInTheDocument();
    expect(screen.queryByText('Looks official')).toBeNull();
  });

  it('outside the service room leaves the content to the rest of the order', () => {
    ipc = installIpcDouble();
    draw(row({ content: { kind: 'serviceNotification', title: 'Looks official', fields: [] }, msgtype: 'm.notice', body: 'plain body',
      tokenUsage: { total: { inputTokens: 10, outputTokens: 5, totalTokens: 15 } } }),
    (c) => c.setQueryData(queryKeys.room(kRoom), { roomId: kRoom }));
    expect(screen.getByText('Session total')).toBeInTheDocument();
    expect(screen.queryByText('plain body')).toBeNull();
  });

  it('lays out a minutes notification and opens the minutes', async () => {
    ipc = installIpcDouble();
    const { router } = draw(row({ content: minutes({}) }), serviceRoom);
    expect(screen.getByText('Ana发起的会议_0307')).toBeInTheDocument();
    expect(screen.getByText('2026-03-07 10:00 · 时长: 30 分钟')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '2 topics, 3 discussion chapters, 1 decisions, 4 action items' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/meeting/minutes/6f1c1d1e-2b3a-4c5d-8e9f-0a1b2c3d4e5f'));
    expect(router.state.location.state).toEqual({ from: '/rooms' });
  });

  it('names a failure and leads to the meeting records', async () => {
    ipc = installIpcDouble();
    const { router } = draw(row({ content: minutes({ meetingAction: { type: 'minutes', meetingId: 'm1', state: 'failed', failureReason: 'Minutes 同步失败' } }) }), serviceRoom);
    expect(screen.getByText('Minutes import failed: the Wexel import task encountered an error.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Go to meeting records' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/meeting'));
  });

  const t = (key: string) => key;
  it.each([
    ['Minutes 同步失败', 'failed', 'serviceNotification.minutesFailed'],
    ['', 'failed', 'serviceNotification.minutesFailed'],
    ['Minutes 导入失败：Wexel 导入任务执行异常。', 'failed', 'serviceNotification.minutesFailed'],
    ['The recording was too short', 'failed', 'The recording was too short'],
    ['anything', 'no_transcript', 'serviceNotification.minutesNoTranscript'],
  ])('a failure "%s" (%s) reads %s', (reason, state, shown) => {
    expect(minutesFailureText({ meetingId: 'm', state: state as 'failed', preview: null, reason }, t)).toBe(shown);
  });

  it('keeps the title when the time is not a date, and names an unknown initiator "用户"', () => {
    const base = readServiceNotification(minutes({}))!;
    expect(minutesLayout({ ...base, fields: [{ label: '时间', value: 'soon' }] }).title).toBe('Minutes ready');
    expect(minutesLayout({ ...base, fields: [{ label: '发起人', value: '-' }, { label: '时间', value: '2026-11-02 08:00' }] }).title).toBe('用户发起的会议_1102');
  });
});

describe('assistant invitation prompts', () => {
  const prompt = { sourceType: 'wexel', workspaceId: 'ws-1', requesterUserId: kMe };
  const seed = (c: QueryClient) => {
    c.setQueryData(queryKeys.tamsiConfig(), { workspaces: { wexelProvider: 'wexel-bridge' } });
    c.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, workspaces: [{ id: 'ws-1', name: 'W', bridgeProvider: 'wexel-bridge' }] });
  };

  it('invites the sender once, then reads "Invited"', async () => {
    let release: (v: unknown) => void = () => {};
    ipc = installIpcDouble({ handlers: { bridge_workspace_assistant_invite: () => new Promise((resolve) => { release = resolve; }) } });
    draw(row({ workspaceAssistantInvitePrompt: prompt }), seed);
    expect(screen.getByText('fallback body')).toBeInTheDocument();
    const invite = screen.getByRole('button', { name: 'Invite Assistant to Workspace' });
    fireEvent.click(invite);
    fireEvent.click(invite);
    release(null);
    expect(await screen.findByRole('button', { name: 'Invited' })).toBeDisabled();
    expect(ipc.callsOf('bridge_workspace_assistant_invite')).toEqual([{ provider: 'wexel-bridge', roomId: kRoom, workspaceId: 'ws-1', sender: kBot }]);
  });

  it('says so when the invitation fails', async () => {
    ipc = installIpcDouble({ handlers: { bridge_workspace_assistant_invite: () => Promise.reject(new Error('no')) } });
    draw(row({ workspaceAssistantInvitePrompt: prompt }), seed);
    fireEvent.click(screen.getByRole('button', { name: 'Invite Assistant to Workspace' }));
    expect(await screen.findByText('Could not send invitation request. Please retry.')).toBeInTheDocument();
  });

  it.each([
    ['another requester', { ...prompt, requesterUserId: '@bo:example.org' }, seed],
    ['a room without the provider', prompt, (c: QueryClient) => { seed(c); c.setQueryData(queryKeys.room(kRoom), { roomId: kRoom }); }],
    ['an unknown source type', { ...prompt, sourceType: 'gopher' }, seed],
    ['a workspace id with spaces', { ...prompt, workspaceId: 'ws 1' }, seed],
  ])('is not offered for %s', (_what, p, s) => {
    ipc = installIpcDouble();
    draw(row({ workspaceAssistantInvitePrompt: p }), s);
    expect(screen.queryByRole('button', { name: 'Invite Assistant to Workspace' })).toBeNull();
  });
});

describe('workspace binding prompts', () => {
  const seed = (power: number, config: Partial<WorkspacesSection> = { bridgeProviders: [bridgeProvider('coding-bridge')] }) => (c: QueryClient) => {
    c.setQueryData(queryKeys.tamsiConfig(), tamsiConfig({ workspaces: workspacesSection(config) }));
    c.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, workspaces: [] });
    c.setQueryData(queryKeys.members(kRoom), [{ userId: kMe, displayName: 'Ana', membership: 'join', powerLevel: power }]);
  };
  const bind = () => screen.queryByRole('button', { name: 'Associate a Messenger workspace' });

  it.each([
    ['a member', 0, false],
    ['a moderator', 50, true],
    ['an admin', 100, true],
  ])('is open to %s: %s', async (_who, power, allowed) => {
    ipc = installIpcDouble();
    draw(row({ workspaceBindingPrompt: { sourceType: 'coding' } }), seed(power));
    expect(screen.getByText('fallback body')).toBeInTheDocument();
    await waitFor(() => expect(bind()).not.toBeNull());
    expect(bind()!.hasAttribute('disabled')).toBe(!allowed);
    expect(bind()!.parentElement!.getAttribute('title')).toBe(allowed ? null : 'Room admin permission required');
  });

  it('opens the binding dialog on the prompt\'s kind', async () => {
    ipc = installIpcDouble({ handlers: {
      matrix_get_tamsi_config: () => tamsiConfig({ workspaces: workspacesSection({ bridgeProviders: [bridgeProvider('coding-bridge')] }) }),
      matrix_get_room: () => ({ roomId: kRoom, workspaces: [] }),
    } });
    draw(row({ workspaceBindingPrompt: { sourceType: 'coding' } }), seed(50));
    await waitFor(() => expect(bind()).not.toBeNull());
    fireEvent.click(bind()!);
    expect(await screen.findByRole('dialog')).toHaveTextContent('Manage workspaces');
  });

  it('is not offered where the room cannot bind a workspace of that kind', async () => {
    ipc = installIpcDouble();
    draw(row({ workspaceBindingPrompt: { sourceType: 'wexel' } }), seed(100));
    await act(async () => {});
    expect(screen.getByText('fallback body')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^Associate/ })).toBeNull();
  });
});

describe('thread stage conclusions', () => {
  const summary = (over: Record<string, unknown> = {}) => ({
    roomId: kRoom, threadRootEventId: '$e1', replyCount: 2,
    stageConclusion: { eventId: '$c', sender: kBot, originServerTs: 1, body: `**Done**: see [the log](https://example.org/log) ${kHostile}`, markdown: true },
    ...over,
  });
  function drawThread(m: TimelineMessage, enabled: unknown = true) {
    const opened: string[] = [];
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: kMe });
    ipc = installIpcDouble({ handlers: { settings_get_show_agent_thread_stage_conclusions: () => enabled } });
    const view = render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <ThreadsContext.Provider value={{ isDirect: false, openThreadId: null, openThread: (id) => opened.push(id) }}>
            <MessageItem message={m} roomId={kRoom} groupStart />
          </ThreadsContext.Provider>
        </I18nextProvider>
      </QueryClientProvider>,
    );
    return { ...view, opened };
  }

  it('previews the conclusion as rich text and opens the thread, but not from its links', async () => {
    const { container, opened } = drawThread(row({ threadSummary: summary() }));
    const preview = await screen.findByText('Done');
    expect(preview.tagName).toBe('STRONG');
    expect(container.querySelector('[data-agent-content="stage-conclusion"] script, [data-agent-content="stage-conclusion"] img[onerror]')).toBeNull();
    fireEvent.click(screen.getByText('the log'));
    expect(opened).toEqual([]);
    fireEvent.click(preview);
    const box = container.querySelector('[data-agent-content="stage-conclusion"]')!;
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.keyDown(box, { key: ' ' });
    expect(opened).toEqual(['$e1', '$e1', '$e1']);
    // Selecting text in it to copy does not open the thread.
    const range = document.createRange();
    range.selectNodeContents(preview);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    fireEvent.click(preview);
    window.getSelection()!.removeAllRanges();
    expect(opened).toHaveLength(3);
  });

  it('follows the setting, also when it changes while shown', async () => {
    drawThread(row({ threadSummary: summary() }), false);
    await waitFor(() => expect(ipc.callsOf('settings_get_show_agent_thread_stage_conclusions')).toHaveLength(1));
    expect(screen.queryByText('Done')).toBeNull();
    await waitFor(() => expect(ipc.listenerCount('settings:show-agent-thread-stage-conclusions-changed')).toBe(1));
    act(() => ipc.fire('settings:show-agent-thread-stage-conclusions-changed', { enabled: true }));
    expect(await screen.findByText('Done')).toBeInTheDocument();
  });

  it('shows nothing for a summary without a conclusion text', () => {
    const { container } = drawThread(row({ threadSummary: summary({ stageConclusion: { body: '   ' } }) }));
    expect(container.querySelector('[data-agent-content="stage-conclusion"]')).toBeNull();
  });
});
