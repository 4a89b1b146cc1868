import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Profiler, type ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../../api/room-types';
import { processStreams } from '../../../data/process-stream';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { MessageItem } from '../message-item';
import { RoomTimelineView } from '../room-timeline-view';
import { stubViewport } from '../../../testing/viewport';
import type { TimelineWindow } from '../timeline-window';
import { kRoom, message } from '../testing/timeline-fixtures';
import { filesOfRawDiff, formatTokens } from './agent-activity';
import { AgentPaneProvider } from './agent-pane';

const kBot = '@_agent_bot:example.org';
const agentMessage = (n: number, over: Partial<TimelineMessage>) =>
  (message(n, { sender: kBot, senderDisplayName: 'Bot', isOwn: false, body: '', ...over }) as { message: TimelineMessage }).message;

function wrap(children: ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@ana:example.org', homeserver: 'https://hs.example' });
  return (
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>{children}</I18nextProvider>
    </QueryClientProvider>
  );
}
const draw = (m: TimelineMessage) => render(wrap(<MessageItem message={m} roomId={kRoom} groupStart />));

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
  processStreams.reset();
  vi.restoreAllMocks();
});

describe('token usage', () => {
  it.each([
    [999, '999'],
    [1000, '1K'],
    [12_345, '12.3K'],
    [1_234_567, '1.23M'],
    [9_870_000_000, '9.87G'],
    [999_499, '999K'],
    [999_500, '1M'],
    [999_999, '1M'],
    [999_499_999, '999M'],
    [999_999_999, '1G'],
    [1_234_567_890_123, '1230G'],
  ])('shows %d tokens as %s', (n, shown) => {
    expect(formatTokens(n)).toBe(shown);
  });

  it('draws a notice of the last turn with its context fill, capped at 100 %', () => {
    ipc = installIpcDouble();
    draw(agentMessage(1, {
      msgtype: 'm.notice',
      tokenUsage: { last: { inputTokens: 1200, outputTokens: 34, totalTokens: 1234 }, context: { usedTokens: 300_000, windowTokens: 200_000 } },
    }));
    expect(screen.getByText('Last turn token usage')).toBeInTheDocument();
    expect(screen.getByText('1.23K')).toBeInTheDocument();
    expect(screen.getByText('Context 100%')).toBeInTheDocument();
    expect(screen.getByTitle('Input: 1.2K, Output: 34')).toBeInTheDocument();
  });

  it.each([
    ['a text message', { kind: 'text' }, 'the body', true],
    ['an image', { kind: 'image', media: { source: 'mxc://example.org/i', mimetype: 'image/png' }, width: 10, height: 10 }, null, false],
    ['a file', { kind: 'file', media: { source: 'mxc://example.org/f', filename: 'report.pdf', size: 2048 } }, 'report.pdf', false],
  ] as const)('with %s: usage card only under rich text', (_, content, text, usage) => {
    ipc = installIpcDouble();
    const { container } = draw(agentMessage(1, {
      msgtype: content.kind === 'text' ? 'm.text' : content.kind === 'image' ? 'm.image' : 'm.file', body: 'the body', content,
      tokenUsage: { total: { inputTokens: 10, outputTokens: 5, totalTokens: 15 } },
    }));
    if (text) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    if (content.kind === 'image') expect(screen.getByRole('button', { name: 'Preview image' })).toBeInTheDocument();
    expect(screen.queryByText('Session total') !== null).toBe(usage);
    expect(container.textContent).not.toContain('This agent content cannot be shown');
  });

  it('titles a usage without a last turn as the session total', () => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { msgtype: 'm.notice', tokenUsage: { total: { inputTokens: 10, outputTokens: 5, totalTokens: 15 } } }));
    expect(screen.getByText('Session total')).toBeInTheDocument();
    expect(screen.getByTitle('Input: 10, Output: 5')).toBeInTheDocument();
  });
});

describe('agent errors and activity', () => {
  it.each([
    ['a known code', { code: 'agent.reauth_required', message: 'Sign-in needed' }, 'Your sign-in to the workspace has expired. Sign in again and retry.'],
    ['a forbidden environment', { code: 'agent.execution_environment_forbidden', message: 'Forbidden' }, "You are not allowed to use this execution environment. Choose another one in the room's workspace settings."],
    ['an unavailable environment', { code: 'agent.execution_environment_unavailable', message: 'Down' }, 'The execution environment is not available. Check that it is running and try again.'],
    ['denied access', { code: 'agent.access_denied', message: 'Denied' }, 'You do not have access to this Agent. Ask a workspace admin for access.'],
    ['a sign-in not set up', { code: 'agent.auth_not_configured', message: 'No auth' }, "The Agent's sign-in is not set up. Ask a workspace admin to configure it."],
    ['missing credentials', { code: 'agent.credentials_missing', message: 'No keys' }, 'The Agent has no credentials for this workspace. Ask a workspace admin to add them.'],
    ['a pending interaction', { code: 'agent.pending_interaction', message: 'Waiting', details: 'Answer the question above first.' }, 'Answer the question above first.'],
  ])('gives %s its hint', (_what, agentError, hint) => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { agentError }));
    expect(screen.getByText(agentError.message)).toBeInTheDocument();
    expect(screen.getByText(hint)).toBeInTheDocument();
  });

  it('folds the details of an unknown code', () => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { agentError: { code: 'agent.other', message: 'Broke', details: 'stack <trace>' } }));
    expect(screen.queryByText('stack <trace>')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show details' }));
    expect(screen.getByText('stack <trace>')).toBeInTheDocument();
  });

  it.each([
    [{ phase: 'start' }, 'Context compaction started'],
    [{ phase: 'end', status: 'failed' }, 'Context compaction failed'],
    [{ phase: 'end', status: 'completed' }, 'Context compaction completed'],
  ])('says what a compaction did: %o', (agentActivity, text) => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { agentActivity }));
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe('code and task changes', () => {
  it('splits a raw diff at its file headers and counts the changed lines', () => {
    const raw = ['diff --git a/src/a.ts b/src/a.ts', '--- a/src/a.ts', '+++ b/src/a.ts', '+one', '+two', '-gone',
      'diff --git a/old.md b/new.md', '+++ b/new.md', '+x'].join('\n');
    expect(filesOfRawDiff(raw)).toEqual([{ path: 'src/a.ts', added: 2, deleted: 1 }, { path: 'new.md', added: 1, deleted: 0 }]);
    ipc = installIpcDouble();
    draw(agentMessage(1, { diff: { rawDiff: raw, files: [] } }));
    expect(screen.getByText('2 files, +3 -1')).toBeInTheDocument();
  });

  it('names each task change by what happened to it', () => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { tasks: { tasks: [
      { action: 'create', slug: 'T-1', title: 'Write docs', status: 'planned' },
      { action: 'update', slug: 'T-2', title: 'Fix build', status: 'completed' },
      { action: 'update', slug: 'T-3', title: '', status: 'in_progress' },
    ] } }));
    expect(screen.getByText('Task changes')).toBeInTheDocument();
    expect(screen.getByText('Created task').parentElement).toHaveTextContent('Write docs');
    expect(screen.getByText('Completed task').parentElement).toHaveTextContent('Fix build');
    expect(screen.getByText('Updated task').parentElement).toHaveTextContent('T-3');
    // Each row carries the mark of its task's status.
    const marks = Array.from(document.querySelectorAll('[data-agent-content="tasks"] li')).map((li) => li.querySelector('svg')?.getAttribute('data-task-icon'));
    expect(marks).toEqual(['planned', 'completed', 'in_progress']);
  });
});

/** A stream response whose body the test writes, event by event. */
function streamResponse() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const encoder = new TextEncoder();
  return {
    response: new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } }),
    send: (event: object) => controller.enqueue(encoder.encode(`data: ${JSON.stringify(event)}\n\n`)),
  };
}

describe('a live turn', () => {
  it('grows its streamed reasoning in its own row without redrawing the others', async () => {
    ipc = installIpcDouble();
    const stream = streamResponse();
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(stream.response);
    const live = agentMessage(1, { processSse: { processId: 'p1', bridgeId: 'ops', streaming: true } });
    const other = agentMessage(2, { toolCall: { name: 'read_file', status: 'completed', input: { file_path: 'a.ts' } } });
    const renders = new Map<string, number>();
    const count = (id: string) => renders.set(id, (renders.get(id) ?? 0) + 1);
    render(wrap(
      <>
        <Profiler id="live" onRender={count}><MessageItem message={live} roomId={kRoom} groupStart /></Profiler>
        <Profiler id="other" onRender={count}><MessageItem message={other} roomId={kRoom} groupStart /></Profiler>
      </>,
    ));
    expect(screen.getByText('Working...')).toBeInTheDocument();
    expect(fetch.mock.calls[0][0]).toBe('https://hs.example/ops-bridge/process/p1/stream');
    const before = renders.get('other');
    act(() => {
      stream.send({ type: 'reasoning-start', id: 'r1' });
      stream.send({ type: 'reasoning-delta', id: 'r1', delta: 'Reading the ' });
    });
    expect(await screen.findByText('Reading the')).toBeInTheDocument();
    const row = screen.getByText('Reading the').closest('article');
    act(() => stream.send({ type: 'reasoning-delta', id: 'r1', delta: 'failing test' }));
    expect(await screen.findByText('Reading the failing test')).toBeInTheDocument();
    expect(screen.getByText('Reading the failing test').closest('article')).toBe(row);
    expect(renders.get('other')).toBe(before);
  });

  it('folds a finished turn and reads its stream only when opened', async () => {
    ipc = installIpcDouble();
    const stream = streamResponse();
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(stream.response);
    draw(agentMessage(1, { body: 'All **done**', processSse: { processId: 'p2', bridgeId: 'ops', streaming: false } }));
    expect(screen.getByText('done').tagName).toBe('STRONG');
    expect(fetch).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Process details' }));
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Loading process details')).toBeInTheDocument();
  });

  it('opens a finished turn known to have no details without reading its stream', () => {
    ipc = installIpcDouble();
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(streamResponse().response);
    draw(agentMessage(1, { body: 'Done', processSse: { processId: 'p3', bridgeId: 'ops', streaming: false, hasProcessContent: false } }));
    fireEvent.click(screen.getByRole('button', { name: 'Process details' }));
    expect(fetch).not.toHaveBeenCalled();
    expect(screen.getByText('No process details available')).toBeInTheDocument();
  });
});

describe('a turn and its folded reply', () => {
  const reply = (over: Partial<TimelineMessage> = {}) => ({
    itemId: 'r1', eventId: '$r1', sender: kBot, originServerTs: 2, msgtype: 'm.text', body: 'The fix is in', content: { kind: 'text' },
    tokenUsage: { last: { inputTokens: 1200, outputTokens: 34, totalTokens: 1234 } }, ...over,
  });

  it.each([
    ['a finished turn', false],
    ['a running turn', true],
  ])('%s shows the reply and its token usage', (_what, streaming) => {
    ipc = installIpcDouble();
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(streamResponse().response);
    draw(agentMessage(1, { body: 'stream text', processSse: { processId: `p-${streaming}`, bridgeId: 'ops', streaming }, processResponse: reply() }));
    expect(screen.getByText('The fix is in')).toBeInTheDocument();
    expect(screen.getByText('Last turn token usage')).toBeInTheDocument();
    expect(screen.queryByText('Working...')).toBeNull();
  });

  it('draws a reply of emoji alone large', () => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { processSse: { processId: 'p-e', bridgeId: 'ops', streaming: false }, processResponse: reply({ body: '👍👍', tokenUsage: undefined }) }));
    return vi.waitFor(() => expect(screen.getByText('👍👍').closest('.emoji-only-message-2')).not.toBeNull());
  });

  it('a running turn in a pane that collapses live details keeps reasoning under "Process details" and the text in view', async () => {
    ipc = installIpcDouble();
    const stream = streamResponse();
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(stream.response);
    render(wrap(
      <AgentPaneProvider collapseLiveDetails>
        <MessageItem message={agentMessage(1, { processSse: { processId: 'p-c', bridgeId: 'ops', streaming: true } })} roomId={kRoom} groupStart />
      </AgentPaneProvider>,
    ));
    const toggle = screen.getByRole('button', { name: 'Process details' });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    // The running turn's toggle shimmers (the shared pending-text class of the global sheet).
    expect(within(toggle).getByText('Process details')).toHaveClass('shimmer');
    act(() => {
      stream.send({ type: 'reasoning-start', id: 'r1' });
      stream.send({ type: 'reasoning-delta', id: 'r1', delta: 'Weighing options' });
      stream.send({ type: 'text-start', id: 't1' });
      stream.send({ type: 'text-delta', id: 't1', delta: 'Half an answer' });
    });
    expect(await screen.findByText('Half an answer')).toBeInTheDocument();
    expect(screen.queryByText('Weighing options')).toBeNull();
    fireEvent.click(toggle);
    expect(await screen.findByText('Weighing options')).toBeInTheDocument();
  });

  it('keeps a turn seen running in its live view once it ends', async () => {
    ipc = installIpcDouble();
    const stream = streamResponse();
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(stream.response);
    const running = agentMessage(1, { processSse: { processId: 'p-l', bridgeId: 'ops', streaming: true } });
    const { rerender } = render(wrap(<MessageItem message={running} roomId={kRoom} groupStart />));
    act(() => {
      stream.send({ type: 'reasoning-start', id: 'r1' });
      stream.send({ type: 'reasoning-delta', id: 'r1', delta: 'Weighing options' });
    });
    expect(await screen.findByText('Weighing options')).toBeInTheDocument();
    const ended = { ...running, processSse: { processId: 'p-l', bridgeId: 'ops', streaming: false } } as TimelineMessage;
    rerender(wrap(<MessageItem message={ended} roomId={kRoom} groupStart />));
    expect(screen.getByText('Weighing options')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Process details' })).toBeNull();
  });
});

describe('a reasoning that grows by edits', () => {
  it('redraws its own row of the timeline only, in place', () => {
    ipc = installIpcDouble();
    stubViewport();
    const text = message(1, { body: 'plain words' });
    const first = message(2, { sender: kBot, isOwn: false, body: 'Thinking about', reasoning: { streaming: true } });
    const windowOf = (items: typeof text[]): TimelineWindow => ({
      items, latestLiveEventId: '$e2', pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null },
    });
    const bodies: string[] = [];
    const renderBody = (m: TimelineMessage) => {
      bodies.push(m.body ?? '');
      return <p>{m.body}</p>;
    };
    const view = (win: TimelineWindow) => wrap(
      <RoomTimelineView roomId={kRoom} window={win} isLoading={false} isError={false} onRetryLoad={() => {}}
        onLoadEarlier={() => Promise.resolve()} renderBody={renderBody} />,
    );
    const { rerender, container } = render(view(windowOf([text, first])));
    expect(bodies).toEqual(['plain words']);
    fireEvent.click(screen.getByRole('button', { name: 'Thinking' }));
    const row = container.querySelector('[data-agent-content="reasoning"]');
    const grown = { kind: 'message' as const, message: { ...(first as { message: TimelineMessage }).message, body: 'Thinking about the fix' } };
    rerender(view(windowOf([text, grown])));
    expect(screen.getByText('Thinking about the fix')).toBeInTheDocument();
    expect(container.querySelector('[data-agent-content="reasoning"]')).toBe(row);
    expect(bodies).toEqual(['plain words']);
  });
});

describe('meeting invitations', () => {
  it('lists the invited people once and opens the meeting window to join', async () => {
    ipc = installIpcDouble({ handlers: { open_meeting_window: () => true } });
    render(wrap(<MessageItem roomId={kRoom} groupStart nameOf={(id) => (id === '@bo:example.org' ? 'Bo' : id)}
      message={agentMessage(1, {
        content: { kind: 'meeting', version: 1, code: '123 456', joinUrl: 'https://meet.example/j/123' },
        mentions: { userIds: ['@bo:example.org', '@cy:example.org', '@bo:example.org'] },
      })} />));
    expect(screen.getByText('Video meeting')).toBeInTheDocument();
    expect(screen.getByText('Meeting code: 123 456')).toBeInTheDocument();
    expect(screen.getByText('Bo, @cy:example.org')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Join meeting' }));
    await act(async () => {});
    expect(ipc.callsOf('open_meeting_window')).toEqual([{ request: { mode: 'join', roomId: kRoom, joinUrl: 'https://meet.example/j/123' } }]);
  });

  it.each(['javascript:alert(1)', 'http://meet.example/j/1', ''])('keeps the card but shows no join button for the address %j', (joinUrl) => {
    ipc = installIpcDouble();
    draw(agentMessage(1, {
      content: { kind: 'meeting', code: '987 654', joinUrl },
      mentions: { userIds: ['@ann:example.org'] },
    }));
    expect(screen.getByText('Video meeting')).toBeInTheDocument();
    expect(screen.getByText(/987 654/)).toBeInTheDocument();
    expect(screen.getByText('Invited participants')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Join meeting' })).toBeNull();
  });
});

describe('todo lists and plans', () => {
  it('draws the todos of a finished call from its output, the done ones struck through', () => {
    ipc = installIpcDouble();
    draw(agentMessage(1, { toolCall: {
      name: 'TodoWrite', status: 'completed', input: { todos: [{ content: 'old', status: 'pending' }] },
      output: JSON.stringify({ todos: [{ content: 'Write tests', status: 'completed' }, { content: 'Ship', status: 'in_progress', priority: 'high' }] }),
    } }));
    expect(screen.getByText('Write tests')).toHaveAttribute('data-status', 'completed');
    expect(screen.getByText('Ship').closest('li')).toHaveTextContent('Ship · high');
    expect(screen.queryByText('old')).toBeNull();
  });

  it('draws the todos of a running call from its input, and none of a finished call whose output has none', () => {
    ipc = installIpcDouble();
    const input = { todos: [{ content: 'Plan the release', status: 'pending' }] };
    const running = draw(agentMessage(1, { toolCall: { name: 'TodoWrite', status: 'inprogress', input } }));
    expect(screen.getByText('Plan the release')).toHaveAttribute('data-status', 'pending');
    running.unmount();
    const { container } = draw(agentMessage(1, { toolCall: { name: 'TodoWrite', status: 'completed', input, output: 'Todos updated' } }));
    expect(container.querySelector('li')).toBeNull();
    expect(screen.getByRole('button', { name: 'Open details for Todo Write' })).toBeInTheDocument();
  });

  it('draws no todo list of another shape', () => {
    ipc = installIpcDouble();
    const { container } = draw(agentMessage(1, { toolCall: { name: 'todowrite', status: 'inprogress', input: { todos: [{ content: 'x', status: 'someday' }] } } }));
    expect(container.querySelector('li')).toBeNull();
  });

  it('draws a plan as a view of its own, without the detail window\'s button', () => {
    ipc = installIpcDouble();
    const { container } = draw(agentMessage(1, { toolCall: { name: ' exitPlanMode ', status: 'completed', input: { plan: 'Ship **it**' } } }));
    expect(container.querySelector('[data-agent-content="exit-plan"]')).not.toBeNull();
    expect(container.querySelector('[data-agent-content="tool-call"]')).toBeNull();
    expect(screen.getByText('it').tagName).toBe('STRONG');
    expect(screen.queryByRole('button', { name: /^Open details for/ })).toBeNull();
  });

  it('copies the plan', async () => {
    ipc = installIpcDouble({ handlers: { 'plugin:clipboard-manager|write_text': () => null } });
    draw(agentMessage(1, { toolCall: { name: 'ExitPlanMode', status: 'completed', input: JSON.stringify({ plan: '1. Do it' }) } }));
    fireEvent.click(screen.getByRole('button', { name: 'Copy plan' }));
    expect(await screen.findByRole('button', { name: 'Plan copied' })).toBeInTheDocument();
    expect(ipc.callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: '1. Do it' }]);
  });
});

describe('which content a message shows first', () => {
  const meeting = { kind: 'meeting', version: 1, code: '123 456', joinUrl: 'https://meet.example/j/123' };
  const claim = {
    proposalVersion: 1, proposalId: 'p1', proposalDigest: 'd1', operation: 'create', assignee: '@ana:example.org', expiresAt: '',
    snapshot: { message: 'Stand-up', normalizedRuleSummary: 'Every weekday at 09:30', nextRunAt: '2026-12-28T09:30:00Z', mentionUserIds: [] },
  };
  const bundle = { version: 1, title: 'Planning', items: [{ sender: '@bo:example.org', senderDisplayName: 'Bo', originServerTs: 1, content: { msgtype: 'm.text', body: 'the plan' } }] };
  it.each([
    ['a forward bundle before an agent error', { forwardBundle: bundle, agentError: { code: 'agent.access_denied', message: 'no' } }, "Planning's chat history"],
    ['a meeting before a schedule proposal', { content: meeting, scheduleProposal: claim }, 'Video meeting'],
  ] as const)('%s', (_name, over, shown) => {
    ipc = installIpcDouble({ handlers: { room_schedule_proposal: () => new Promise(() => {}), room_schedule_capabilities: () => ({}) } });
    draw(agentMessage(1, over));
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(screen.queryByText('Verifying proposal...')).toBeNull();
  });
});
