import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MeetingInviteePickerPage, MeetingInviteePickerRoot } from '../../pages/meeting-invitee-picker/meeting-invitee-picker-page';
import { MeetingInviteePickerPanel } from './meeting-invitee-picker-panel';
import { MeetingMemberInvitePage } from '../../pages/meeting-member-invite/meeting-member-invite-page';
import { makeAgentTest, readMemberInviteOperation } from './picker-model';

const me = '@me:x.org';
let ipc: IpcDouble;

const member = (userId: string, displayName: string) => ({ roomId: '!r:x.org', userId, displayName, avatarUrl: null, membership: 'join', powerLevel: 0 });

/** The list row's checkbox of a person (the selected column shows names too). */
const rowBox = (name: string) =>
  screen.getAllByText(name).map((el) => el.closest('label')).find((label) => label !== null)!.querySelector('input')!;

function renderWith(node: React.ReactNode) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: me, displayName: 'Me' });
  const wrap = (n: React.ReactNode) => (
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>{n}</I18nextProvider>
    </QueryClientProvider>
  );
  const { rerender } = render(wrap(node));
  return { rerender: (next: React.ReactNode) => rerender(wrap(next)) };
}

beforeEach(async () => {
  ipc = installIpcDouble({
    handlers: {
      matrix_list_rooms: () => ({
        rooms: [
          { roomId: '!g:x.org', name: 'Design', isDirect: false, membership: 'join', latestTs: 5, activeMemberCount: 3 },
          { roomId: '!d:x.org', name: 'Bob', isDirect: true, directUserId: '@bob:x.org', membership: 'join', latestTs: 9 },
        ],
        ready: true,
        roomListReady: true,
      }),
      matrix_list_contact_candidates: () => [
        { userId: '@bob:x.org', displayName: 'Bob', avatarUrl: null, kind: 'human' },
        { userId: '@carol:x.org', displayName: 'Carol', avatarUrl: null, kind: 'human' },
        { userId: '@helper:x.org', displayName: 'Helper', avatarUrl: null, kind: 'agent' },
      ],
      matrix_get_room_members: (args) =>
        args.roomId === '!r:x.org'
          ? [member(me, 'Me'), member('@bob:x.org', 'Bob'), member('@_wexel_bot:x.org', 'Wexel'), member('@dan:x.org', 'Dan')]
          : [member('@erin:x.org', 'Erin')],
      matrix_get_login_state: () => ({ hasSession: true, userId: me, displayName: 'Me' }),
      open_meeting_window: () => true,
      cancel_meeting_invitee_selection: () => null,
      complete_meeting_invitee_selection: () => null,
    },
  });
  await i18n.changeLanguage('en');
});

afterEach(() => {
  ipc.uninstall();
  const w = window as unknown as Record<string, unknown>;
  delete w.__MessengerMeetingMemberInvite_initialPayload__;
  delete w.__MessengerRoomMeetingInviteePicker__;
  vi.useRealTimers();
});

describe('meeting invitee picker', () => {
  it('reads agents and member invite operations strictly', () => {
    const isAgent = makeAgentTest([{ userId: '@helper:x.org', displayName: 'H', avatarUrl: null, kind: 'agent' }]);
    expect(['@helper:x.org', '@_wexel_bot:x.org', '@_agent_x:x.org', '@bob:x.org'].map(isAgent)).toEqual([true, true, true, false]);
    const joined = Array.from({ length: 150 }, (_, i) => `@u${i}:x.org`);
    const op = readMemberInviteOperation({ operationId: ' op ', code: 'C', joinUrl: 'https://m/j/C', joined: [...joined, 'alice'] });
    expect(op?.operationId).toBe('op');
    expect(op?.joined).toHaveLength(100);
    expect(readMemberInviteOperation({ operationId: 'op', code: ' ', joinUrl: 'https://m/j/C', joined: [] })).toBeNull();
    expect(readMemberInviteOperation({ operationId: 'op', code: 'C', joinUrl: 'ftp://m/j/C', joined: [] })).toBeNull();
  });

  it('searches the members of every recent group room, not only the newest thirty', async () => {
    const groups = Array.from({ length: 40 }, (_, i) => ({
      roomId: `!g${i}:x.org`, name: `Group ${i}`, isDirect: false, membership: 'join', latestTs: 100 - i, activeMemberCount: 2,
    }));
    ipc.handle('matrix_list_rooms', () => ({ rooms: groups, ready: true, roomListReady: true }));
    ipc.handle('matrix_get_room_members', (args) => (args.roomId === '!g39:x.org' ? [member('@zed:x.org', 'Zed')] : []));
    renderWith(<MeetingInviteePickerPage room={null} />);
    await screen.findByText('Group 0 (2)');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'zed' } });
    expect(await screen.findByText('Zed')).toBeTruthy();
  });

  it('for a room: lists its members with the user and agents locked, and Next starts the meeting', async () => {
    renderWith(<MeetingInviteePickerPage room={{ roomId: '!r:x.org', workspaceId: 'ws' }} />);
    await screen.findByText('Dan');
    const box = (name: string) => rowBox(name);
    expect(box('Me').disabled).toBe(true);
    expect(box('Wexel').disabled).toBe(true);
    expect(screen.getByText<HTMLButtonElement>('Next').disabled).toBe(false);
    // The user is ticked in the list; the selected column holds only the people chosen.
    expect(box('Me').checked).toBe(true);
    const selected = () => screen.getByRole('list', { name: /^Selected/u });
    expect(screen.getByText('Selected (0)')).toBeTruthy();
    expect(within(selected()).queryByText('Me')).toBeNull();
    fireEvent.click(screen.getByText('Select all'));
    expect(screen.getByText('Selected (2)')).toBeTruthy();
    expect(within(selected()).queryByText('Me')).toBeNull();
    expect(within(selected()).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual(['Remove Bob', 'Remove Dan']);
    await act(async () => fireEvent.click(screen.getByText('Next')));
    expect(ipc.callsOf('open_meeting_window')).toEqual([
      {
        request: {
          mode: 'create',
          source: 'room',
          roomId: '!r:x.org',
          inviteeUserIds: ['@bob:x.org', '@dan:x.org'],
          invitees: [
            { userId: '@bob:x.org', displayName: 'Bob' },
            { userId: '@dan:x.org', displayName: 'Dan' },
          ],
          workspaceId: 'ws',
        },
      },
    ]);
    expect(ipc.callsOf('cancel_meeting_invitee_selection')).toHaveLength(1);
  });

  it('for the meeting window: recent chats and search, and Call needs someone', async () => {
    renderWith(<MeetingInviteePickerPage room={null} />);
    await screen.findByText('Design (3)');
    expect(screen.getByText('Recent chats')).toBeTruthy();
    expect(screen.getByText<HTMLButtonElement>('Call').disabled).toBe(true);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'car' } });
    await screen.findByText('Carol');
    expect(screen.queryByText('Helper')).toBeNull();
    fireEvent.click(screen.getByText('Carol'));
    // A pick in the results clears the search.
    expect(screen.getByRole<HTMLInputElement>('searchbox').value).toBe('');
    await act(async () => fireEvent.click(screen.getByText('Call')));
    expect(ipc.callsOf('complete_meeting_invitee_selection')).toEqual([{ invitees: [{ userId: '@carol:x.org', displayName: 'Carol' }] }]);
  });
});

describe('meeting invitee picker window and selection', () => {
  it('takes the room context the back end set and offers no receive callback', async () => {
    const w = window as unknown as Record<string, unknown>;
    w.__MessengerRoomMeetingInviteePicker__ = { roomId: '!r:x.org', workspaceId: 'ws' };
    renderWith(<MeetingInviteePickerRoot />);
    await screen.findByText('Dan');
    expect(screen.getByText('Current room members')).toBeTruthy();
    expect(w.__MessengerRoomMeetingInviteePicker_receive__).toBeUndefined();
  });

  it('drops someone picked who joins the meeting, and leaving it again does not pick them again', async () => {
    const panel = (joined: string[]) => (
      <MeetingInviteePickerPanel currentRoom={null} joinedUserIds={joined} onCancel={() => {}} onSubmit={() => Promise.resolve()} />
    );
    const view = renderWith(panel([]));
    fireEvent.change(await screen.findByRole('searchbox'), { target: { value: 'carol' } });
    fireEvent.click(await screen.findByText('Carol'));
    expect(screen.getByText('Selected (1)')).toBeTruthy();
    view.rerender(panel(['@carol:x.org']));
    await waitFor(() => expect(screen.getByText('Selected (0)')).toBeTruthy());
    view.rerender(panel([]));
    await waitFor(() => expect(screen.getByText('Selected (0)')).toBeTruthy());
    expect(screen.getByText<HTMLButtonElement>('Call').disabled).toBe(true);
  });
});

describe('meeting invitee picker: organisation, bridge bots and failures', () => {
  it('offers only people of the current organisation, locks the bots of a configured bridge, and shows why a call failed', async () => {
    ipc.handle('matrix_get_tamsi_config', () => ({ bridges: [{ id: 'pen-bridge', botPrefixes: ['@pen_'] }] }));
    ipc.handle('matrix_get_organization_context', () => ({ organization: { id: 'org1', name: 'Acme' }, role: 'member' }));
    ipc.handle('matrix_list_contact_candidates', () => [
      { userId: '@carol:x.org', displayName: 'Carol', avatarUrl: null, kind: 'human', organizationId: 'org1' },
      { userId: '@zed:x.org', displayName: 'Zed', avatarUrl: null, kind: 'human', organizationId: 'org2' },
      { userId: '@una:x.org', displayName: 'Una', avatarUrl: null, kind: 'human' },
    ]);
    ipc.handle('matrix_get_room_members', () => [member(me, 'Me'), member('@pen_1:x.org', 'Pen bot'), member('@dan:x.org', 'Dan')]);
    ipc.handle('complete_meeting_invitee_selection', () => {
      throw { code: 'Matrix', message: 'homeserver down' };
    });
    renderWith(<MeetingInviteePickerPage room={null} />);
    await screen.findByText('Design (3)');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'zed' } });
    await screen.findByText('No members or group chats found');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'una' } });
    await screen.findByText('Una');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '' } });
    fireEvent.click(screen.getByText('Design (3)'));
    await screen.findByText('Pen bot');
    expect(rowBox('Pen bot').disabled).toBe(true);
    expect(screen.getByLabelText('Agent')).toBeTruthy();
    fireEvent.click(rowBox('Dan'));
    await act(async () => fireEvent.click(screen.getByText('Call')));
    expect(screen.getByRole('alert').textContent).toBe('Could not call: homeserver down');
  });
});

describe('meeting invitee picker: pictures', () => {
  it('shows the people\'s pictures and asks for the missing ones', async () => {
    ipc.handle('matrix_list_contact_candidates', () => [
      { userId: '@bob:x.org', displayName: 'Bob', avatarUrl: '/media/bob.png', kind: 'human' },
      { userId: '@carol:x.org', displayName: 'Carol', avatarUrl: null, kind: 'human' },
    ]);
    ipc.handle('media_read_file_bytes', () => new Uint8Array([1, 2, 3]));
    ipc.handle('matrix_refresh_contact_avatars', () => ({ contacts: [] }));
    renderWith(<MeetingInviteePickerPage room={null} />);
    await screen.findByText('Design (3)');
    await waitFor(() => expect(ipc.callsOf('media_read_file_bytes').map((c) => c.path)).toContain('/media/bob.png'));
    await waitFor(() => expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([{ userIds: ['@carol:x.org'] }]));
  });
});

describe('member invite window', () => {
  const setPayload = (payload: unknown) => {
    (window as unknown as Record<string, unknown>).__MessengerMeetingMemberInvite_initialPayload__ = payload;
  };

  it('an invalid operation only says so', () => {
    setPayload({ operationId: 'op', code: '', joinUrl: 'https://m/j/C', joined: [] });
    renderWith(<MeetingMemberInvitePage />);
    expect(screen.getByRole('alert').textContent).toBe('Could not load members. Close this window and try again.');
  });

  it('waits for the meeting page’s result, and reports a time-out', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    setPayload({ operationId: 'op', code: 'C', joinUrl: 'https://m/j/C', joined: ['@bob:x.org'] });
    ipc.handle('complete_active_meeting_invitee_selection', () => null);
    renderWith(<MeetingMemberInvitePage />);
    await screen.findByText('Design (3)');
    // Bob is already in the meeting: ticked in the list, not in the selected column.
    expect(rowBox('Bob').checked).toBe(true);
    expect(screen.getByText('Selected (0)')).toBeTruthy();
    expect(screen.getByText<HTMLButtonElement>('Call').disabled).toBe(true);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'carol' } });
    fireEvent.click(await screen.findByText('Carol'));
    await act(async () => fireEvent.click(screen.getByText('Call')));
    expect(ipc.callsOf('complete_active_meeting_invitee_selection')).toEqual([
      { operationId: 'op', invitees: [{ userId: '@carol:x.org', displayName: 'Carol' }] },
    ]);
    const w = window as unknown as Record<string, (r: unknown) => void>;
    // Another operation's result is not ours.
    act(() => w.__MessengerMeetingMemberInvite_result__({ operationId: 'other', status: 'failed' }));
    await act(async () => vi.advanceTimersByTime(20_100));
    await waitFor(() =>
      expect(screen.getByRole('alert').textContent).toBe('The invitation result timed out. Check the member list and try again.'),
    );
    act(() => w.__MessengerMeetingMemberInvite_result__({ operationId: 'op', status: 'failed' }));
    expect(screen.getByRole('alert').textContent).toBe('Could not send the invitation. Try again later.');
  });
});

describe('meeting invitee picker: load failure, Escape and the page language', () => {
  it('a failed session read shows the load failure, not a spinner for good', async () => {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    ipc.handle('matrix_get_login_state', () => {
      throw { code: 'Matrix', message: 'store locked' };
    });
    render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <MeetingInviteePickerPage room={null} />
        </I18nextProvider>
      </QueryClientProvider>,
    );
    expect(await screen.findByText('Could not load members. Try again later.')).toBeTruthy();
    expect(screen.queryByText('Loading…')).toBeNull();
  });

  it('Escape cancels, except for an input method composing or just done, and while a call runs', async () => {
    let finish: () => void = () => {};
    const onCancel = vi.fn();
    const onSubmit = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    renderWith(<MeetingInviteePickerPanel currentRoom={null} onCancel={onCancel} onSubmit={onSubmit} />);
    await screen.findByText('Design (3)');
    const field = screen.getByRole('searchbox');
    fireEvent.keyDown(field, { key: 'Escape', isComposing: true });
    fireEvent.keyDown(field, { key: 'Escape', keyCode: 229 });
    fireEvent.compositionEnd(field);
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onCancel).not.toHaveBeenCalled();
    const later = Date.now() + 150;
    vi.spyOn(Date, 'now').mockReturnValue(later);
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    fireEvent.change(field, { target: { value: 'carol' } });
    fireEvent.click(await screen.findByText('Carol'));
    await act(async () => fireEvent.click(screen.getByText('Call')));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(2);
    vi.restoreAllMocks();
  });

  it('the picker page keeps its Chinese document language when the UI language changes', async () => {
    const { pinPageLanguage, setLanguage } = await import('../../i18n');
    pinPageLanguage('zh-CN');
    await setLanguage('en');
    expect(document.documentElement.lang).toBe('zh-CN');
  });
});

describe('meeting invitee picker: paging, opened rooms and the meeting link', () => {
  it('shows 20 entries, 20 more near the end, and 20 again once a room is opened and left', async () => {
    const groups = Array.from({ length: 45 }, (_, i) => ({
      roomId: `!g${i}:x.org`, name: `Group ${i}`, isDirect: false, membership: 'join', latestTs: 100 - i, activeMemberCount: 2,
    }));
    ipc.handle('matrix_list_rooms', () => ({ rooms: groups, ready: true, roomListReady: true }));
    renderWith(<MeetingInviteePickerPage room={null} />);
    await screen.findByText('Group 0 (2)');
    const rows = () => screen.getAllByRole('listitem').filter((li) => li.closest('ul')?.getAttribute('aria-label') === null);
    expect(rows()).toHaveLength(20);
    const list = rows()[0].closest('ul')!;
    // Far from the end: nothing more.
    Object.defineProperties(list, {
      scrollHeight: { configurable: true, value: 1000 },
      clientHeight: { configurable: true, value: 300 },
    });
    list.scrollTop = 100;
    fireEvent.scroll(list);
    expect(rows()).toHaveLength(20);
    list.scrollTop = 620;
    fireEvent.scroll(list);
    expect(rows()).toHaveLength(40);
    fireEvent.scroll(list);
    expect(rows()).toHaveLength(46);
    fireEvent.click(screen.getByText('Group 3 (2)'));
    await screen.findByText('← Group 3 (1)');
    fireEvent.click(screen.getByText('← Group 3 (1)'));
    await screen.findByText('Group 0 (2)');
    expect(rows()).toHaveLength(20);
  });

  it('an opened room lists its members by name behind a back row, with select all', async () => {
    ipc.handle('matrix_get_room_members', () => [
      member('@zoe:x.org', 'Zoe'),
      member(me, 'Me'),
      { ...member('@gone:x.org', 'Gone'), membership: 'leave' },
      member('@_wexel_bot:x.org', 'Assistant'),
      member('@amy:x.org', 'Amy'),
    ]);
    renderWith(<MeetingInviteePickerPage room={null} />);
    fireEvent.click(await screen.findByText('Members'));
    await screen.findByText('← Design (4)');
    const rows = screen.getAllByRole('listitem').map((li) => li.textContent ?? '');
    // By display name; the user tagged "You", the assistant marked as an agent.
    expect(['Amy', 'Assistant✦', 'MeYou', 'Zoe'].map((n) => rows.findIndex((row) => row.endsWith(n)))).toEqual([0, 1, 2, 3]);
    expect(rowBox('Assistant').disabled).toBe(true);
    expect(screen.queryByText('Gone')).toBeNull();
    fireEvent.click(screen.getByText('Select all'));
    expect(screen.getByText('Selected (2)')).toBeTruthy();
    fireEvent.click(screen.getByText('Select all'));
    expect(screen.getByText('Selected (0)')).toBeTruthy();
    // The search filters the room's members by their own names only.
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'zo' } });
    await waitFor(() => expect(screen.queryByText('Amy')).toBeNull());
    expect(screen.getByText('Zoe')).toBeTruthy();
  });

  it('opens a room from a click anywhere on its row, once', async () => {
    ipc.handle('matrix_get_room_members', () => [member('@zoe:x.org', 'Zoe')]);
    renderWith(<MeetingInviteePickerPage room={null} />);
    const row = (await screen.findByText('Members')).closest('li') as HTMLElement;
    fireEvent.click(row);
    await screen.findByText('Zoe');
    expect(ipc.callsOf('matrix_get_room_members')).toHaveLength(1);
  });

  it('an opened room the user is not in lists only its members, and the user\'s name matches none of them', async () => {
    ipc.handle('matrix_get_room_members', () => [member('@zoe:x.org', 'Zoe'), member('@amy:x.org', 'Amy')]);
    renderWith(<MeetingInviteePickerPage room={null} />);
    fireEvent.click(await screen.findByText('Members'));
    await screen.findByText('Zoe');
    expect(screen.queryByText('You')).toBeNull();
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'me' } });
    expect(await screen.findByText('No members or group chats found')).toBeTruthy();
  });

  it('copies the meeting link and says so for 2 s, and says when it could not', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    renderWith(
      <MeetingInviteePickerPanel currentRoom={null} copyJoinLink="https://m/j/C" onCancel={() => {}} onSubmit={() => Promise.resolve()} />,
    );
    const button = await screen.findByText('Copy meeting link');
    await act(async () => fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith('https://m/j/C');
    expect(screen.getByText('Copied')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2_100));
    expect(screen.getByText('Copy meeting link')).toBeTruthy();
    writeText.mockImplementation(() => Promise.reject(new Error('denied')));
    await act(async () => fireEvent.click(screen.getByText('Copy meeting link')));
    expect(screen.getByRole('alert').textContent).toBe(i18n.t('workspaces:meetingPicker.copyLinkFailed'));
  });
});

describe('member invite window: outcomes and new operations', () => {
  const w = window as unknown as Record<string, (r: unknown) => void>;
  const setPayload = (payload: unknown) => {
    (window as unknown as Record<string, unknown>).__MessengerMeetingMemberInvite_initialPayload__ = payload;
  };
  const op = (operationId: string) => ({ operationId, code: 'C', joinUrl: 'https://m/j/C', joined: [] });

  it('Escape closes the window showing only the load failure', () => {
    setPayload({ operationId: 'op', code: 'C', joinUrl: 'mailto:x', joined: [] });
    renderWith(<MeetingMemberInvitePage />);
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(1);
  });

  it.each([
    [{ status: 'committed' }, 1],
    [{ status: 'failed', reason: 'no_new_invitees' }, 1],
    [{ status: 'failed', reason: 'forbidden' }, 0],
  ])('the result %o of the current operation closes the window %i time(s)', async (result, closes) => {
    setPayload(op('op'));
    ipc.handle('complete_active_meeting_invitee_selection', () => {
      queueMicrotask(() => w.__MessengerMeetingMemberInvite_result__({ operationId: 'op', ...result }));
      return null;
    });
    renderWith(<MeetingMemberInvitePage />);
    fireEvent.change(await screen.findByRole('searchbox'), { target: { value: 'carol' } });
    fireEvent.click(await screen.findByText('Carol'));
    await act(async () => fireEvent.click(screen.getByText('Call')));
    await waitFor(() => expect(screen.getByText<HTMLButtonElement>('Cancel').disabled).toBe(false));
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(closes);
    if (closes === 0) expect(screen.getByRole('alert').textContent).toBe('Could not send the invitation. Try again later.');
  });

  it('a new operation starts the panel afresh and takes the results; an invalid one is ignored', async () => {
    setPayload(op('op1'));
    ipc.handle('complete_active_meeting_invitee_selection', () => null);
    renderWith(<MeetingMemberInvitePage />);
    fireEvent.change(await screen.findByRole('searchbox'), { target: { value: 'carol' } });
    fireEvent.click(await screen.findByText('Carol'));
    act(() => w.__MessengerMeetingMemberInvite_result__({ operationId: 'op1', status: 'failed' }));
    expect(screen.getByRole('alert').textContent).toBe('Could not send the invitation. Try again later.');
    act(() => w.__MessengerMeetingMemberInvite_receive__({ operationId: 'op2', code: '', joinUrl: 'https://m/j/C', joined: [] }));
    expect(screen.getByText('Selected (1)')).toBeTruthy();
    act(() => w.__MessengerMeetingMemberInvite_receive__(op('op2')));
    await screen.findByText('Selected (0)');
    expect(screen.getByRole('alert').textContent).toBe('');
    act(() => w.__MessengerMeetingMemberInvite_result__({ operationId: 'op1', status: 'committed' }));
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(0);
    act(() => w.__MessengerMeetingMemberInvite_result__({ operationId: 'op2', status: 'committed' }));
    await waitFor(() => expect(ipc.callsOf('plugin:window|close')).toHaveLength(1));
  });
});
