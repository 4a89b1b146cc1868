import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import type { TimelineItem, TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { RoomTimelineView } from '../room-timeline-view';
import { stubViewport } from '../../../testing/viewport';
import { AgentPaneProvider } from './agent-pane';
import { kRoom, message } from '../testing/timeline-fixtures';
import type { TimelineWindow } from '../timeline-window';
import { attachSuggestions, suggestionMention } from './suggestions';

const kMe = '@ana:example.org';
const kBot = '@_agent_bot:example.org';

const ask = (n: number) => message(n, { sender: kMe, isOwn: true, body: 'please fix it' });
const reply = (n: number, over: Partial<TimelineMessage> = {}) => message(n, { sender: kBot, senderDisplayName: 'Fix\\Bot]', isOwn: false, body: 'done', ...over });
const suggest = (n: number, forEventId: string, over: Record<string, unknown> = {}) =>
  message(n, { sender: kBot, senderDisplayName: 'Fix\\Bot]', isOwn: false, body: 'suggestions',
    suggestions: { forEventId, initialHumanSender: kMe, items: [{ action: 'Run the tests' }, { action: '<b>Ship</b>' }], ...over } });

const attachedTo = (items: readonly TimelineItem[]) =>
  items.flatMap((i) => (i.kind === 'message' && i.message.nextStepSuggestions ? [i.message.eventId] : []));

describe('attaching suggestions', () => {
  it('takes the suggestion message out and attaches its actions to the reply it names', () => {
    const items = [ask(1), reply(2), suggest(3, '$e2')];
    const out = attachSuggestions(items, kMe);
    expect(out.map((i) => (i.kind === 'message' ? i.message.eventId : null))).toEqual(['$e1', '$e2']);
    expect(out[0]).toBe(items[0]);
    expect((out[1] as { message: TimelineMessage }).message.nextStepSuggestions).toEqual({
      actions: [{ action: 'Run the tests' }, { action: '<b>Ship</b>' }], eventId: '$e3', sender: kBot, senderDisplayName: 'Fix\\Bot]',
    });
    // The same items give the same rows again, so unchanged rows are not drawn again.
    expect(attachSuggestions([...items], kMe)[1]).toBe(out[1]);
  });

  it.each([
    ['someone else started the turn', [ask(1), reply(2), suggest(3, '$e2', { initialHumanSender: '@bo:example.org' })], kMe],
    ['the signed-in user is unknown', [ask(1), reply(2), suggest(3, '$e2')], null],
    ['a person wrote after the reply', [ask(1), reply(2), message(4, { sender: '@bo:example.org', body: 'wait' }), suggest(3, '$e2')], kMe],
    ['the user wrote again after the reply', [ask(1), reply(2), ask(4), suggest(3, '$e2')], kMe],
    ['the named reply is not loaded', [ask(1), suggest(3, '$e9')], kMe],
    ['the suggestions have no actions', [ask(1), reply(2), suggest(3, '$e2', { items: [{ action: '' }, 7] })], kMe],
  ])('attaches nothing when %s, and still hides the suggestion message', (_what, items, own) => {
    const out = attachSuggestions(items, own);
    expect(attachedTo(out)).toEqual([]);
    expect(out.some((i) => i.kind === 'message' && i.message.suggestions)).toBe(false);
  });

  it('keeps them when only the agent went on with its turn', () => {
    const items = [ask(1), reply(2), reply(4, { toolCall: { name: 'x' } }), suggest(3, '$e2')];
    expect(attachedTo(attachSuggestions(items, kMe))).toEqual(['$e2']);
  });

  it('stays linear on a long history full of suggestion messages', () => {
    const items: TimelineItem[] = [];
    for (let i = 0; i < 20_000; i++) items.push(i % 2 ? suggest(i, `$e${i - 1}`) : reply(i));
    const out = attachSuggestions(items, kMe);
    expect(out).toHaveLength(10_000);
    // Each reply but the last has another reply after it, from the same agent: all keep theirs.
    expect(attachedTo(out)).toHaveLength(10_000);
  });

  it('escapes the mention label and links the local part', () => {
    expect(suggestionMention(kBot, '@Fix\\Bot]')).toBe('[@Fix\\\\Bot\\]](@_agent_bot)');
    expect(suggestionMention(kBot, null)).toBe('[@_agent_bot](@_agent_bot)');
  });
});

describe('suggestion buttons', () => {
  let ipc: IpcDouble;
  afterEach(() => ipc?.uninstall());

  function drawTimeline(items: TimelineItem[], isDirect: boolean, composerBusy = false) {
    stubViewport();
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: kMe });
    client.setQueryData(queryKeys.room(kRoom), { roomId: kRoom, isDirect });
    const win: TimelineWindow = { items, latestLiveEventId: null, pagination: { isBackPaginating: false, hasReachedStart: true, backPaginationError: null } };
    return render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <AgentPaneProvider composerBusy={composerBusy}>
            <RoomTimelineView roomId={kRoom} window={win} isLoading={false} isError={false} onRetryLoad={() => {}} onLoadEarlier={() => Promise.resolve()} />
          </AgentPaneProvider>
        </I18nextProvider>
      </QueryClientProvider>,
    );
  }

  it('sends the action addressed to the agent in a group, once, and hides the buttons', async () => {
    ipc = installIpcDouble({ handlers: { matrix_send_text_message: () => 'local:1' } });
    const { container } = drawTimeline([ask(1), reply(2), suggest(3, '$e2')], false);
    expect(screen.queryByText('suggestions')).toBeNull();
    expect(container.querySelector('b')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Run the tests' }));
    expect(screen.queryByRole('button', { name: 'Run the tests' })).toBeNull();
    await waitFor(() => expect(ipc.callsOf('matrix_send_text_message')).toHaveLength(1));
    expect(ipc.callsOf('matrix_send_text_message')[0]).toEqual({ roomId: kRoom, content: {
      msgtype: 'm.text', body: '[@Fix\\\\Bot\\]](@_agent_bot) Run the tests', markdown: true, mentions: { userIds: [kBot] },
    } });
  });

  it('are disabled while the composer is still sending', () => {
    ipc = installIpcDouble({ handlers: { matrix_send_text_message: () => 'local:1' } });
    drawTimeline([ask(1), reply(2), suggest(3, '$e2')], false, true);
    const button = screen.getByRole('button', { name: 'Run the tests' });
    expect(button).toBeDisabled();
    fireEvent.click(button);
    expect(ipc.callsOf('matrix_send_text_message')).toEqual([]);
  });

  it('shows one button for every suggested action', () => {
    ipc = installIpcDouble({ handlers: {} });
    const items = ['a', 'b', 'c', 'd', 'e'].map((action) => ({ action }));
    drawTimeline([ask(1), reply(2), suggest(3, '$e2', { items })], false);
    expect(screen.getAllByRole('button').filter((b) => b.closest('[data-agent-content="suggestions"]')).map((b) => b.textContent))
      .toEqual(['a', 'b', 'c', 'd', 'e']);
  });

  it('sends only the action in a direct room, and shows the buttons again when the send fails', async () => {
    ipc = installIpcDouble({ handlers: { matrix_send_text_message: () => Promise.reject(new Error('offline')) } });
    drawTimeline([ask(1), reply(2), suggest(3, '$e2')], true);
    fireEvent.click(screen.getByRole('button', { name: '<b>Ship</b>' }));
    expect(await screen.findByRole('button', { name: '<b>Ship</b>' })).toBeInTheDocument();
    expect(screen.queryByText('Failed to send. You can retry.')).toBeNull();
    expect(ipc.callsOf('matrix_send_text_message')[0]).toEqual({ roomId: kRoom, content: { msgtype: 'm.text', body: '<b>Ship</b>', markdown: true } });
  });
});
