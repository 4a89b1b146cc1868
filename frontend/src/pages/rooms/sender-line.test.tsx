import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TimelineMessage } from '../../api/room-types';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MessageItem } from './message-item';
import { canMentionSender, isOrgBot, MentionSenderContext, type MentionSender } from './sender-line';
import { kRoom, message } from './testing/timeline-fixtures';

const messageOf = (over: Partial<TimelineMessage>) => (message(3, over) as { message: TimelineMessage }).message;
const join = (...ids: string[]) => ids.map((userId) => ({ userId, displayName: null, membership: 'join' }));

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

function draw(m: TimelineMessage, { members = join('@ana:example.org', '@bo:example.org', '@cy:example.org'), mention = null as MentionSender | null, nameOf = undefined as ((id: string) => string) | undefined } = {}) {
  ipc = installIpcDouble({ handlers: {
    matrix_get_login_state: () => ({ hasSession: true, userId: '@ana:example.org' }),
    matrix_get_room_members: () => members,
  } });
  const wrap = (node: ReactNode) => mention ? <MentionSenderContext.Provider value={mention}>{node}</MentionSenderContext.Provider> : node;
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <I18nextProvider i18n={i18n}>{wrap(<MessageItem message={m} roomId={kRoom} groupStart ownUserId="@ana:example.org" nameOf={nameOf} />)}</I18nextProvider>
    </QueryClientProvider>,
  );
}

describe('organisation bots', () => {
  it.each([
    ['@_orgbot_helper:example.org', true],
    ['@_orgbot_:example.org', false],
    ['@_orgbot_helper:other.org', false],
    ['@orgbot_helper:example.org', false],
    ['@_ORGBOT_helper:example.org', false],
    ['_orgbot_helper:example.org', false],
  ])('%s is a bot: %s', (userId, bot) => expect(isOrgBot(userId, kRoom)).toBe(bot));

  it('get the Bot badge on the name line', () => {
    draw(messageOf({ sender: '@_orgbot_helper:example.org', senderDisplayName: 'Helper' }));
    expect(screen.getByText('Bot')).toBeInTheDocument();
  });
});

describe('mentioning the sender', () => {
  it.each([
    ['three joined members', join('@a:x', '@bo:example.org', '@c:x'), true],
    ['two joined members', join('@a:x', '@bo:example.org'), false],
    ['a sender who left', [...join('@a:x', '@c:x', '@d:x'), { userId: '@bo:example.org', membership: 'leave' }], false],
    ['members not loaded', undefined, false],
    ['three members, one of them invited', [...join('@a:x', '@bo:example.org'), { userId: '@c:x', membership: 'invite' }], true],
  ])('with %s', (_, members, can) => expect(canMentionSender('@bo:example.org', members)).toBe(can));

  it.each([
    ['a list of three', join('@a:x', '@bo:example.org', '@c:x'), 2, true],
    ['a list of two in a room of five active members', join('@a:x', '@bo:example.org'), 5, false],
  ])('counts the member list before the active member count: %s', (_, members, active, can) =>
    expect(canMentionSender('@bo:example.org', members, active)).toBe(can));

  it('clicking the name mentions the sender in the composer', async () => {
    const mention = vi.fn();
    draw(messageOf({}), { mention });
    await userEvent.click(await screen.findByRole('button', { name: 'Bo' }));
    expect(mention).toHaveBeenCalledWith({ userId: '@bo:example.org', displayName: 'Bo' });
  });

  it('leaves the name plain in a room of two', async () => {
    draw(messageOf({}), { members: join('@ana:example.org', '@bo:example.org'), mention: vi.fn() });
    await waitFor(() => expect(ipc!.callsOf('matrix_get_room_members')).toHaveLength(1));
    expect(screen.getByText('Bo').tagName).toBe('SPAN');
    expect(screen.queryByRole('button', { name: 'Bo' })).toBeNull();
  });
});

describe('relay forms', () => {
  it('a relayed schedule shows its creator, and who relayed it', () => {
    draw(messageOf({ scheduleRelayDisplay: {
      createdBy: '@cy:example.org', createdByDisplayName: 'Cy', relaySender: '@bo:example.org', relaySenderDisplayName: 'Bo',
    } }));
    expect(screen.getByRole('article')).toHaveAccessibleName('Cy');
    expect(screen.getByText(/Relayed by/).parentElement).toHaveTextContent('Cy(Relayed by Bo)');
  });

  it('a message relayed from DingTalk for the signed-in user sits on the user\'s side', async () => {
    const { container } = draw(messageOf({ sender: '@dt_7:example.org', senderDisplayName: 'Ana (DingTalk)', dingtalkRelayOwnerId: '@ana:example.org' }));
    expect(await screen.findByText('(from DingTalk)')).toBeInTheDocument();
    expect(container.querySelector('article')!.className).toMatch(/own/);
  });

  it('a DingTalk relay for someone else is a plain message', () => {
    draw(messageOf({ dingtalkRelayOwnerId: '@cy:example.org' }));
    expect(screen.queryByText('(from DingTalk)')).toBeNull();
  });

  it.each([
    ['relayed for the signed-in user', '@ana:example.org', 'Ana (from DingTalk)'],
    ['relayed for someone else', '@cy:example.org', 'DingTalk bridge'],
  ])('a quote of a message %s', async (_, owner, shown) => {
    draw(messageOf({ replySummary: { eventId: '$q', sender: '@dt_7:example.org', senderDisplayName: 'DingTalk bridge', dingtalkRelayOwnerId: owner, body: 'hi' } }),
      { nameOf: (id) => (id === '@ana:example.org' ? 'Ana' : id) });
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });
});

describe('agent acknowledged', () => {
  it.each([
    ['an own acknowledged message', { isOwn: true, agentAcknowledged: true }, true],
    ['an own message not acknowledged', { isOwn: true }, false],
    ['another member\'s message', { isOwn: false, agentAcknowledged: true }, false],
  ])('%s', (_, over, marked) => {
    draw(messageOf(over));
    expect(screen.queryByRole('img', { name: 'Agent acknowledged' }) !== null).toBe(marked);
  });
});
