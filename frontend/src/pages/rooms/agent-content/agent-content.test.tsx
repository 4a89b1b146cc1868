import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import type { TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { MessageItem } from '../message-item';
import { kRoom, message } from '../testing/timeline-fixtures';
import { AgentPaneProvider } from './agent-pane';
import { kMaxListEntries } from '../../../shared/agent-values';
import { resetSentAnswers } from './send-once';

const kMe = '@ana:example.org';
const kBot = '@_agent_bot:example.org';

const agentMessage = (over: Partial<TimelineMessage>, n = 1) =>
  (message(n, { sender: kBot, senderDisplayName: 'Bot', isOwn: false, body: '', ...over }) as { message: TimelineMessage }).message;

function wrap(children: ReactNode, threadRootEventId: string | null = null) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: kMe });
  return (
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <AgentPaneProvider threadRootEventId={threadRootEventId}>{children}</AgentPaneProvider>
      </I18nextProvider>
    </QueryClientProvider>
  );
}

const draw = (m: TimelineMessage, thread: string | null = null) =>
  render(wrap(<MessageItem message={m} roomId={kRoom} groupStart />, thread));

/** A back end whose answer sends stay open until the test settles them. */
function heldSends(ipc: IpcDouble, command: string) {
  const pending: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  ipc.handle(command, () => new Promise((resolve, reject) => pending.push({ resolve, reject })));
  return pending;
}

let ipc: IpcDouble;
afterEach(() => {
  ipc?.uninstall();
  resetSentAnswers();
});

describe('tool calls', () => {
  const call = {
    toolCallId: 'call-1', name: 'run_shell_command', status: 'completed',
    input: JSON.stringify({ command: 'ls <img src=x onerror=alert(1)>' }),
    output: '<script>window.pwned = 1</script>done',
  };

  it('shows the name and the subtitle as text, and leaves the arguments and result to the detail window', () => {
    ipc = installIpcDouble();
    const { container } = draw(agentMessage({ toolCall: call }));
    expect(screen.getByText('Run Shell Command')).toBeInTheDocument();
    expect(screen.getByText('ls <img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(container.querySelector('script, img')).toBeNull();
    expect(screen.queryByText(/window\.pwned/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Show arguments and result' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Open details for Run Shell Command' })).toBeInTheDocument();
  });

  it('cuts a long title to 93 characters and three dots', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ toolCall: { ...call, title: 'x'.repeat(120) } }));
    expect(screen.getByText(`${'x'.repeat(93)}...`)).toBeInTheDocument();
  });

  it('opens the detail window with the call, and says so when it cannot', async () => {
    ipc = installIpcDouble({ handlers: { open_tool_call_detail_window: () => null } });
    draw(agentMessage({ toolCall: call }));
    fireEvent.click(screen.getByRole('button', { name: 'Open details for Run Shell Command' }));
    await waitFor(() => expect(ipc.callsOf('open_tool_call_detail_window')).toHaveLength(1));
    expect(ipc.callsOf('open_tool_call_detail_window')[0].payload).toMatchObject({
      revision: 0, name: 'Run Shell Command', status: 'completed', input: call.input, output: call.output,
    });
    ipc.handle('open_tool_call_detail_window', () => Promise.reject(new Error('no window')));
    fireEvent.click(screen.getByRole('button', { name: 'Open details for Run Shell Command' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to open tool call details');
  });
});

describe('approvals', () => {
  const waiting = {
    toolCallId: 'call-9', name: 'ExitPlanMode', status: 'inprogress', state: 'approval-requested',
    approval: { id: 'ap-9', approved: null }, input: { plan: '1. **Build** it' }, assignee: kMe,
  };

  it.each([
    ['en', 'inprogress', 'approval-requested', null, 'Tool call in progress'],
    ['zh-CN', 'inprogress', 'approval-requested', null, '工具调用进行中'],
    ['en', 'inprogress', 'approval-requested', true, 'Tool call in progress'],
    ['en', 'inprogress', null, null, 'Tool call in progress'],
    ['en', 'failed', 'approval-requested', null, 'Tool call failed'],
    ['zh-CN', 'completed', 'approval-requested', false, '工具调用已完成'],
  ] as const)('shows a %s call %s in state %s (approved %s) by the status dot "%s"', async (language, status, state, approved, label) => {
    ipc = installIpcDouble();
    await i18n.changeLanguage(language);
    try {
      const { container } = draw(agentMessage({
        toolCall: { toolCallId: 'call-3', name: 'run_shell_command', status, state, approval: { id: 'ap-3', approved }, assignee: kMe },
      }));
      const header = container.querySelector('[data-agent-content="tool-call"]')!.firstElementChild!;
      expect(within(header as HTMLElement).getByRole('img', { name: label })).toHaveClass('tool-call-dot');
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('puts only a plan to the user: another tool call waiting for approval has no buttons', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ toolCall: { ...waiting, toolCallId: 'call-4', name: 'run_shell_command', input: { command: 'ls' } } }));
    expect(screen.queryByRole('button', { name: 'Approve' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Deny' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Implement plan' })).toBeNull();
    expect(screen.queryByText('Only the requesting user can respond.')).toBeNull();
  });

  it.each([
    ['approved', true],
    ['refused', false],
  ])('shows no decision under an ordinary tool call that was %s', (_what, approved) => {
    ipc = installIpcDouble();
    draw(agentMessage({
      toolCall: { ...waiting, toolCallId: 'call-5', name: 'run_shell_command', input: { command: 'ls' }, approval: { id: 'ap-5', approved } },
    }));
    expect(screen.getByRole('button', { name: 'Open details for Run Shell Command' })).toBeInTheDocument();
    expect(screen.queryByText('Approved')).toBeNull();
    expect(screen.queryByText('Rejected')).toBeNull();
  });

  it('sends one approval for a double click and shows it sent', async () => {
    ipc = installIpcDouble();
    const pending = heldSends(ipc, 'matrix_send_thread_tool_approval_message');
    draw(agentMessage({ toolCall: waiting }), '$root');
    expect(screen.getByText('Build')).toBeInTheDocument();
    const approve = screen.getByRole('button', { name: 'Implement plan' });
    fireEvent.click(approve);
    fireEvent.click(approve);
    expect(approve).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Reject' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Reject' }));
    expect(ipc.callsOf('matrix_send_thread_tool_approval_message')).toHaveLength(1);
    expect(ipc.callsOf('matrix_send_thread_tool_approval_message')[0]).toMatchObject({
      roomId: kRoom, threadRootEventId: '$root',
      content: { toolEventId: '$e1', toolCallId: 'call-9', approveId: 'ap-9', approved: true, mentions: { userIds: [kBot] } },
    });
    await act(async () => pending[0].resolve('local:1'));
    expect(approve).toBeDisabled();
  });

  it('retries a failed send with the first answer, not with the button pressed next', async () => {
    ipc = installIpcDouble();
    const pending = heldSends(ipc, 'matrix_send_tool_approval_message');
    draw(agentMessage({ toolCall: waiting }));
    fireEvent.click(screen.getByRole('button', { name: 'Reject' }));
    await act(async () => pending[0].reject({ status: 'timeout' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to send. You can retry.');
    fireEvent.click(screen.getByRole('button', { name: 'Implement plan' }));
    const sent = ipc.callsOf('matrix_send_tool_approval_message');
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect(sent[1].content).toMatchObject({ approved: false, reason: 'Rejected by user' });
  });

  it.each([
    ['someone else\'s call', { ...waiting, assignee: '@bo:example.org' }, 'Only the requesting user can respond.'],
    ['an approved call', { ...waiting, approval: { id: 'ap-9', approved: true } }, 'Approved'],
    ['a refused call', { ...waiting, approval: { id: 'ap-9', approved: false } }, 'Rejected'],
  ])('offers no buttons for %s', (_what, toolCall, text) => {
    ipc = installIpcDouble();
    draw(agentMessage({ toolCall }));
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Implement plan' })).toBeNull();
  });
});

describe('ask-user questions', () => {
  const ask = {
    questions: [
      { type: 'choice', id: 'env', header: 'Environment', question: 'Where to?', options: [{ label: 'A' }, { label: 'B' }] },
      { type: 'form', id: 'deploy', header: 'Details', question: 'Fill in', fields: [
        { name: 'branch', label: 'Branch', fieldType: 'text', required: true, defaultValue: 'main' },
        { name: 'note', label: 'Note', fieldType: 'textarea' },
      ] },
    ],
    answers: null, assignee: kMe,
  };

  it('moves on after a single pick, waits for the text of "Other", and answers once', async () => {
    ipc = installIpcDouble();
    const pending = heldSends(ipc, 'matrix_send_ask_user_answer_message');
    draw(agentMessage({ askUser: ask }));
    fireEvent.click(screen.getByLabelText('Other'));
    expect(screen.getByRole('tab', { name: 'Environment' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('button', { name: 'Continue' })).toBeDisabled();
    fireEvent.click(screen.getByLabelText('A'));
    expect(screen.getByRole('tab', { name: 'Details' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByLabelText('Branch *')).toHaveValue('main');
    fireEvent.change(screen.getByLabelText('Note'), { target: { value: 'after <lunch>' } });
    const submit = screen.getByRole('button', { name: 'Submit' });
    fireEvent.click(submit);
    fireEvent.click(submit);
    const sent = ipc.callsOf('matrix_send_ask_user_answer_message');
    expect(sent).toHaveLength(1);
    expect(sent[0].content).toMatchObject({
      questionEventId: '$e1',
      answers: { env: { answers: ['A'] }, deploy: { fields: { branch: 'main', note: 'after <lunch>' } } },
      body: '@_agent_bot env: A\ndeploy: branch: main, note: after <lunch>',
    });
    await act(async () => pending[0].resolve('local:2'));
    expect(screen.getByRole('button', { name: 'Submitted' })).toBeDisabled();
  });

  it.each([
    ['its header', ask.questions[0], 'Environment'],
    ['its number without a header', { ...ask.questions[0], header: undefined }, 'Question 1'],
  ])('shows a single question as one tab titled by %s', (_, question, title) => {
    ipc = installIpcDouble();
    draw(agentMessage({ askUser: { ...ask, questions: [question] } }));
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual([title]);
    expect(screen.getByRole('tab', { name: title })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tabpanel')).toHaveTextContent('Where to?');
  });

  it('takes a refusal of an answer given before (another device, an earlier run) as answered', async () => {
    ipc = installIpcDouble();
    const pending = heldSends(ipc, 'matrix_send_ask_user_answer_message');
    draw(agentMessage({ askUser: { ...ask, questions: [ask.questions[0]] } }));
    fireEvent.click(screen.getByLabelText('A'));
    fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    await act(async () => pending[0].reject({ code: 'InvalidArgument', arg: 'this question has already been answered' }));
    expect(screen.getByRole('button', { name: 'Submitted' })).toBeDisabled();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the answered questions read-only', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ askUser: { ...ask, answers: { env: { answers: ['B'] }, deploy: { fields: { branch: 'dev' } } } } }));
    expect(screen.getByText('User answered questions')).toBeInTheDocument();
    expect(screen.getByText('branch: dev')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Submit|Continue/ })).toBeNull();
  });

  it.each([
    ['no answer to read', {}],
    ['answers of another shape', 'B'],
    ['unreadable answers', { env: 5, deploy: { fields: 'dev' } }],
  ])('shows an answered question with %s as answered, not as a form', (_, answers) => {
    ipc = installIpcDouble();
    draw(agentMessage({ askUser: { ...ask, answers } }));
    expect(screen.getByText('User answered questions')).toBeInTheDocument();
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByRole('button', { name: /Submit|Continue/ })).toBeNull();
  });

  it('draws a form field as an input of its own type', () => {
    ipc = installIpcDouble();
    const question = { type: 'form', id: 'when', question: 'When?', fields: [
      { name: 'day', label: 'Day', fieldType: 'datetime-local' },
      { name: 'secret', label: 'Secret', fieldType: 'hidden' },
    ] };
    draw(agentMessage({ askUser: { ...ask, questions: [question] } }));
    expect(screen.getByLabelText('Day')).toHaveAttribute('type', 'datetime-local');
    expect(screen.getByLabelText('Secret')).toHaveAttribute('type', 'text');
  });

  it('leaves a question assigned to someone else to them', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ askUser: { ...ask, assignee: '@bo:example.org', assigneeDisplayName: 'Bo' } }));
    expect(screen.getByText('This question will be answered by Bo')).toBeInTheDocument();
    expect(screen.getByLabelText('A')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Continue' })).toBeNull();
  });
});

describe('interactive cards', () => {
  const card = {
    title: 'Deploy request',
    blocks: [
      { type: 'markdown', markdown: '**Ready** to ship' },
      { type: 'fields', fields: [
        { label: 'Docs', value: 'javascript:alert(1)', valueType: 'link' },
        { label: 'Site', value: 'https://example.org/x', valueType: 'link' },
        { label: 'State', value: 'green', valueType: 'badge' },
      ] },
    ],
    actions: [
      { actionId: 'approve', label: 'Approve', style: 'primary', enabled: true, inputSchema: { type: 'none' } },
      { actionId: 'login', label: 'Sign in', enabled: true, inputSchema: { type: 'form', fields: [
        { name: 'user', label: 'User', fieldType: 'text', required: true },
        { name: 'secret', label: 'Password', fieldType: 'password', required: true },
      ] } },
      { actionId: 'later', label: 'Later', enabled: false, disabledReason: 'Not yet', inputSchema: { type: 'none' } },
    ],
  };

  it('links only web addresses and sends a press without input at once, once', async () => {
    ipc = installIpcDouble();
    const pending = heldSends(ipc, 'matrix_send_card_receipt_message');
    const { container } = draw(agentMessage({ card }));
    expect(screen.getByText('Ready').tagName).toBe('STRONG');
    expect(screen.getByText('javascript:alert(1)').closest('a')).toBeNull();
    expect(screen.getByRole('link', { name: 'https://example.org/x' })).toHaveAttribute('href', 'https://example.org/x');
    expect(screen.getByRole('button', { name: 'Later' })).toBeDisabled();
    expect(screen.getByText('Not yet')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    fireEvent.click(screen.getByRole('button', { name: 'Submitting...' }));
    expect(ipc.callsOf('matrix_send_card_receipt_message')).toEqual([{
      roomId: kRoom,
      content: { msgtype: 'm.text', body: 'approve: null', cardEventId: '$e1', actionId: 'approve', input: null, idempotencyKey: '$e1:approve' },
    }]);
    await act(async () => pending[0].resolve('local:3'));
    expect(screen.getByText('Submitted')).toBeInTheDocument();
    expect(within(container).queryByRole('button', { name: 'Sign in' })).toBeNull();
  });

  it('answers a form with the declared fields, the password masked in the body', async () => {
    ipc = installIpcDouble({ handlers: { matrix_send_card_receipt_message: () => 'local:4' } });
    draw(agentMessage({ card: { ...card, idempotencyKey: 'k-1' } }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    const submit = screen.getByRole('button', { name: 'Submit' });
    expect(submit).toBeDisabled();
    fireEvent.change(screen.getByLabelText('User *'), { target: { value: 'ana' } });
    fireEvent.change(screen.getByLabelText('Password *'), { target: { value: 'hunter2' } });
    fireEvent.click(submit);
    const [sent] = ipc.callsOf('matrix_send_card_receipt_message');
    expect(sent.content).toEqual({
      msgtype: 'm.text', body: 'login: {"fields":{"user":"ana","secret":"••••••"}}', cardEventId: '$e1', actionId: 'login',
      input: { fields: { user: 'ana', secret: 'hunter2' } }, idempotencyKey: 'k-1',
    });
    expect(await screen.findByText('Submitted')).toBeInTheDocument();
  });

  it.each([
    ['another failure', { code: 'Matrix', message: 'M_NOT_FOUND' }, 'en', 'Build graph', 'Build graph'],
    ['a full disk', { code: 'DiskFull', message: 'not enough disk space' }, 'en', 'Build graph', 'Build graph'],
    ['a full disk, in Chinese', { code: 'DiskFull', message: 'not enough disk space' }, 'zh-CN', 'Build graph', 'Build graph'],
    ['a full disk, with no text', { code: 'DiskFull', message: 'not enough disk space' }, 'en', undefined, 'Image unavailable'],
  ])('shows a picture that cannot be shown for %s as a placeholder of its text alone', async (_, failure, lang, alt, label) => {
    await i18n.changeLanguage(lang);
    try {
      ipc = installIpcDouble({ handlers: { matrix_download_message_media: () => Promise.reject(failure) } });
      draw(agentMessage({ card: { title: 'Graph', blocks: [{ type: 'image', mxcUri: 'mxc://example.org/graph', alt }], actions: [] } }));
      const placeholder = await screen.findByRole('img', { name: label });
      expect(placeholder).toHaveTextContent(new RegExp(`^${label}$`));
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it('fetches a card\'s picture itself, not a scaled thumbnail of it', async () => {
    ipc = installIpcDouble({ handlers: { matrix_download_message_media: () => Promise.reject(new Error('offline')) } });
    const message = agentMessage({ card: { title: 'Graph', blocks: [{ type: 'image', mxcUri: 'mxc://example.org/graph', alt: 'Graph' }], actions: [] } });
    draw(message);
    await screen.findByRole('img', { name: 'Graph' });
    const calls = ipc.callsOf('matrix_download_message_media').map((c) => c.request as Record<string, unknown>);
    expect(calls.map((r) => [r.roomId, r.mxcUri, r.createdAtMs])).toEqual([[kRoom, 'mxc://example.org/graph', message.originServerTs]]);
    expect(ipc.callsOf('matrix_download_message_thumbnail')).toEqual([]);
  });

  it('shows the result in place of the actions', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ card: { ...card, result: { status: 'rejected', operatorDisplayName: 'Bo', completedAt: Date.UTC(2026, 0, 2, 3, 4) } } }));
    expect(screen.getByText(/^↩ Returned · Bo · 2026-01-0\d \d\d:04$/)).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Approve' })).toBeNull();
  });
});

// What an agent may put into a card that must neither run nor break the row.
const kScript = '<script>window.pwned=1</script><img src=x onerror="window.pwned=1">';
const nested = (depth: number): unknown =>
  depth === 0 ? { type: 'markdown', markdown: 'bottom' } : { type: 'collapsible', summary: `level ${depth}`, blocks: [nested(depth - 1)] };

describe.each([
  ['scripts in every field', {
    card: {
      title: kScript,
      blocks: [
        { type: 'markdown', markdown: kScript }, { type: 'note', markdown: kScript },
        { type: 'fields', fields: [{ label: kScript, value: kScript, valueType: 'link', href: 'javascript:window.pwned=1' }] },
        { type: 'collapsible', summary: kScript, blocks: [] },
        { type: 'image', mxcUri: 'javascript:window.pwned=1', alt: kScript },
      ],
      actions: [{ actionId: kScript, label: kScript, disabledReason: kScript, enabled: false, inputSchema: { type: 'none' } }],
    },
  }, kScript],
  ['a deep nesting', { card: { title: 'deep', blocks: [nested(500)], actions: [] } }, 'level 500'],
  ['huge lists', {
    card: {
      title: 'huge',
      blocks: Array.from({ length: 5000 }, (_, i) => ({ type: 'fields', fields: [{ label: `label ${i}`, value: 'v', valueType: 'text' }] })),
      actions: [],
    },
  }, `label ${kMaxListEntries - 1}`],
  ['unknown kinds', {
    card: { title: 'odd', blocks: [{ type: 'hologram', data: kScript }, 7, null], actions: [{ actionId: 'x', label: 'Go', inputSchema: { type: 'telepathy' } }] },
  }, 'This agent content cannot be shown in this version.'],
  ['a card that is no object', { card: kScript }, 'This agent content cannot be shown in this version.'],
  ['questions of unknown types', { askUser: { questions: [{ type: 'dream', id: 'q' }, 'x'] } }, 'This agent content cannot be shown in this version.'],
  ['a tool call with broken values', { toolCall: { name: 'x', displayName: kScript, title: kScript, input: '{"a":', output: [[[[[]]]]], status: 'weird' } }, kScript],
  ['a bot card with hostile links', {
    content: { kind: 'botCard', text: kScript, markdown: true, actions: [{ type: 'open_url', label: 'Open', url: 'javascript:window.pwned=1' }, { type: 'warp' }] },
  }, 'Open'],
])('a hostile card: %s', (_what, over, shown) => {
  it('renders as text, never runs a script, and keeps the row', () => {
    ipc = installIpcDouble({ handlers: { open_url_with_system: () => null } });
    (window as { pwned?: number }).pwned = undefined;
    const { container } = draw(agentMessage(over));
    expect(container.querySelector('article')).not.toBeNull();
    expect(container.querySelector('script, iframe, img[onerror], [onerror], a[href^="javascript"]')).toBeNull();
    expect(screen.getAllByText((_t, el) => el?.textContent === shown || (el?.children.length === 0 && !!el.textContent?.includes(shown))).length)
      .toBeGreaterThan(0);
    for (const button of screen.queryAllByRole('button')) fireEvent.click(button);
    expect((window as { pwned?: number }).pwned).toBeUndefined();
    expect(container.querySelectorAll('dl').length).toBeLessThanOrEqual(kMaxListEntries);
  });
});

describe('bot cards', () => {
  const member = (userId: string, membership: string) => ({ roomId: kRoom, userId, displayName: null, avatarUrl: null, membership, powerLevel: 0 });

  it('opens only https links and asks the agent with a mention', async () => {
    ipc = installIpcDouble({
      handlers: { matrix_send_text_message: () => 'local:5', matrix_get_room_members: () => [member('@_agent_help:example.org', 'join')] },
    });
    draw(agentMessage({
      sender: '@_orgbot_helpdesk:example.org',
      content: { kind: 'botCard', text: 'Need help?', markdown: false, actions: [
        { type: 'open_url', label: 'Plain web', url: 'http://example.org' },
        { type: 'ask_agent', label: 'Ask', agent: '@_agent_help:example.org', message: 'reset <my> password' },
      ] },
    }));
    fireEvent.click(screen.getByRole('button', { name: 'Plain web' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Could not open the link');
    fireEvent.click(await screen.findByRole('button', { name: 'Ask' }));
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0].content).toEqual({
      msgtype: 'm.text', body: '@_agent_help reset <my> password',
      formattedBody: '<a href="https://matrix.to/#/@_agent_help:example.org">@_agent_help</a> reset &lt;my&gt; password',
      mentions: { userIds: ['@_agent_help:example.org'] },
    });
  });
});

describe('bot cards asking a named agent', () => {
  it('mentions the agent by its member name', async () => {
    ipc = installIpcDouble({
      handlers: {
        matrix_send_text_message: () => 'local:6',
        matrix_get_room_members: () => [
          { roomId: kRoom, userId: '@_agent_help:example.org', displayName: 'Help Desk', avatarUrl: null, membership: 'join', powerLevel: 0 },
        ],
      },
    });
    draw(agentMessage({
      sender: '@_orgbot_helpdesk:example.org',
      content: { kind: 'botCard', text: 'Need help?', markdown: false, actions: [
        { type: 'ask_agent', label: 'Ask', agent: '@_agent_help:example.org', message: 'hi' },
        { type: 'ask_agent', label: 'Ask away', agent: '@_agent_gone:example.org', message: 'hi' },
      ] },
    }));
    // The absent agent's hint shows once the members are loaded.
    await screen.findByText('This assistant is not in the room');
    fireEvent.click(screen.getByRole('button', { name: 'Ask' }));
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0].content).toEqual({
      msgtype: 'm.text', body: '@Help Desk hi',
      formattedBody: '<a href="https://matrix.to/#/@_agent_help:example.org">@Help Desk</a> hi',
      mentions: { userIds: ['@_agent_help:example.org'] },
    });
  });
});

describe('bot cards of an absent agent', () => {
  it('says the assistant is not in the room once the members are known', async () => {
    ipc = installIpcDouble({
      handlers: { matrix_get_room_members: () => [{ roomId: kRoom, userId: '@_agent_help:example.org', displayName: null, avatarUrl: null, membership: 'leave', powerLevel: 0 }] },
    });
    draw(agentMessage({
      sender: '@_orgbot_helpdesk:example.org',
      content: { kind: 'botCard', text: 'Need help?', markdown: false, actions: [{ type: 'ask_agent', label: 'Ask', agent: '@_agent_help:example.org', message: 'hi' }] },
    }));
    expect(await screen.findByText('This assistant is not in the room')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Ask' })).toBeNull();
  });
});

describe('reasoning', () => {
  it('streams into the same row and keeps it open while the text grows', () => {
    ipc = installIpcDouble();
    const first = agentMessage({ body: 'Looking at the', reasoning: { streaming: true } });
    const { rerender, container } = draw(first);
    expect(screen.getByText('Thinking')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Thinking' }));
    const row = container.querySelector('[data-agent-content="reasoning"]');
    rerender(wrap(<MessageItem message={{ ...first, body: 'Looking at the failing test' }} roomId={kRoom} groupStart />));
    expect(container.querySelector('[data-agent-content="reasoning"]')).toBe(row);
    expect(screen.getByText('Looking at the failing test')).toBeInTheDocument();
    rerender(wrap(<MessageItem message={{ ...first, body: 'Done looking', reasoning: { durationMs: 1200 } }} roomId={kRoom} groupStart />));
    expect(screen.getByRole('button', { name: 'Thought for 2 seconds' })).toHaveAttribute('aria-expanded', 'true');
    expect(screen.getByText('Done looking')).toBeInTheDocument();
  });

  it('gives the duration once it is known, even while the turn still streams', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ body: 'Looking', reasoning: { streaming: true, durationMs: 2500 } }));
    expect(screen.getByRole('button', { name: 'Thought for 3 seconds' })).toBeInTheDocument();
    expect(screen.queryByText('Thinking')).toBeNull();
  });

  it('loads the full text a bridge keeps when opened', async () => {
    ipc = installIpcDouble({ handlers: { matrix_get_reasoning_detail: () => ({ text: 'the whole <thought>' }) } });
    draw(agentMessage({ body: 'short', reasoning: { durationMs: 400, ref: { bridgeId: 'b1', reasoningPath: 'r/1' } } }));
    fireEvent.click(screen.getByRole('button', { name: 'Thought for 1 seconds' }));
    expect(await screen.findByText('the whole <thought>')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_get_reasoning_detail')).toEqual([{ bridgeId: 'b1', reasoningPath: 'r/1' }]);
  });

  it('does not open an empty reasoning', () => {
    ipc = installIpcDouble();
    draw(agentMessage({ body: '', reasoning: { empty: true } }));
    expect(screen.getByRole('button', { name: 'Thought' })).toBeDisabled();
  });
});
