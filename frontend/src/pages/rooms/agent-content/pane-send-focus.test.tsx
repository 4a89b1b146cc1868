// Answers given in a card leave the pane's focused timeline first, as every send of a pane does.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../../api/room-types';
import { queryKeys } from '../../../data/query-keys';
import { i18n } from '../../../i18n';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { MessageItem } from '../message-item';
import { PaneSendFocusContext } from '../pane-focus';
import { kRoom, message } from '../testing/timeline-fixtures';
import { AgentPaneProvider } from './agent-pane';
import { resetSentAnswers } from './send-once';

const kMe = '@ana:example.org';
const kBot = '@_agent_bot:example.org';
const agentMessage = (over: Partial<TimelineMessage>) =>
  (message(1, { sender: kBot, senderDisplayName: 'Bot', isOwn: false, body: '', ...over }) as { message: TimelineMessage }).message;

let ipc: IpcDouble;
afterEach(() => {
  ipc?.uninstall();
  resetSentAnswers();
});

describe('an answer sent from a card', () => {
  it.each([
    ['an ask-user answer', 'matrix_send_ask_user_answer_message', agentMessage({ askUser: {
      questions: [{ type: 'choice', id: 'env', header: 'Environment', question: 'Where to?', options: [{ label: 'A' }, { label: 'B' }] }],
      answers: null, assignee: kMe,
    } }), () => {
      fireEvent.click(screen.getByLabelText('A'));
      fireEvent.click(screen.getByRole('button', { name: 'Submit' }));
    }],
    ['a card receipt', 'matrix_send_card_receipt_message', agentMessage({ card: {
      blocks: [], actions: [{ actionId: 'approve', label: 'Approve', style: 'primary', enabled: true, inputSchema: { type: 'none' } }],
    } }), () => fireEvent.click(screen.getByRole('button', { name: 'Approve' }))],
    ['a tool approval', 'matrix_send_tool_approval_message', agentMessage({ toolCall: {
      toolCallId: 'call-9', name: 'ExitPlanMode', status: 'inprogress', state: 'approval-requested',
      approval: { id: 'ap-9', approved: null }, input: { plan: 'Build it' }, assignee: kMe,
    } }), () => fireEvent.click(screen.getByRole('button', { name: 'Reject' }))],
    ['a question to an agent', 'matrix_send_text_message', agentMessage({ sender: '@_orgbot_helpdesk:example.org', content: {
      kind: 'botCard', text: 'Need help?', markdown: false,
      actions: [{ type: 'ask_agent', label: 'Ask', agent: '@_agent_help:example.org', message: 'hi' }],
    } }), () => fireEvent.click(screen.getByRole('button', { name: 'Ask' }))],
  ])('%s closes the focused timeline before it is sent', async (_name, command, m, answer) => {
    const order: string[] = [];
    ipc = installIpcDouble({ handlers: {
      [command]: () => {
        order.push('sent');
        return 'local:1';
      },
      matrix_get_room_members: () => [{ roomId: kRoom, userId: '@_agent_help:example.org', displayName: null, avatarUrl: null, membership: 'join', powerLevel: 0 }],
    } });
    const leave = vi.fn(() => void order.push('focus closed'));
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: kMe });
    render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <PaneSendFocusContext.Provider value={leave}>
            <AgentPaneProvider threadRootEventId={null}><MessageItem message={m} roomId={kRoom} groupStart /></AgentPaneProvider>
          </PaneSendFocusContext.Provider>
        </I18nextProvider>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(screen.queryByRole('button', { name: /Submit|Approve|Reject|Ask/ })).not.toBeNull());
    answer();
    await waitFor(() => expect(order).toEqual(['focus closed', 'sent']));
  });
});
