import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MatrixEvents } from '../../../api/matrix-api';
import type { RoomSummary } from '../../../api/room-types';
import type { IpcDouble } from '../../../testing/ipc-double';
import { AddContactDialog } from '../../../shared/people/add-contact-dialog';
import { CreateGroupDialog } from './create-group-dialog';
import { inviteCandidates, type InviteCandidate } from '../../../shared/people/people-model';
import { conversionPeople, InviteMembersDialog } from './invite-members-dialog';
import { NewConversationMenu } from './new-conversation-menu';
import { i18n } from '../../../i18n';
import { installPeopleDouble, kContacts, kMe, member, renderPeople } from '../../../testing/people-support';
import { createPageQueryClient } from '../../../frame/query-client';
import { queryKeys } from '../../../data/query-keys';
import { renderRoutes } from '../../../testing/render-routes';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

const dialog = () => screen.getByRole('dialog');
const pick = async (name: string) => userEvent.click(await within(dialog()).findByRole('checkbox', { name }));

describe('the New menu', () => {
  it.each([
    ['en', 'New', ['Create group', 'Add contact']],
    ['zh-CN', '新建', ['创建群组', '添加联系人']],
  ] as const)('in %s reads %s with its two items', async (language, trigger, items) => {
    ipc = installPeopleDouble({});
    await act(async () => {
      await i18n.changeLanguage(language);
    });
    try {
      renderPeople(<NewConversationMenu />);
      await userEvent.click(await screen.findByRole('button', { name: trigger }));
      expect((await screen.findAllByRole('menuitem')).map((i) => i.textContent)).toEqual(items);
    } finally {
      await act(async () => {
        await i18n.changeLanguage('en');
      });
    }
  });
});

describe('the New menu opening what it made', () => {
  it('opens a created group on its main timeline, not on the thread it was left with', async () => {
    ipc = installPeopleDouble({
      matrix_create_group_room: () => '!new:example.org',
      matrix_get_room: () => ({ roomId: '!new:example.org', name: 'Launch', membership: 'join' }),
    });
    const router = renderPeople(<NewConversationMenu />);
    await userEvent.click(await screen.findByRole('button', { name: 'New' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Create group' }));
    await pick('Ana');
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Create group' }));
    await waitFor(() => expect(router.state.location.pathname).toBe(`/rooms/${encodeURIComponent('!new:example.org')}`));
    expect(router.state.location.state).toEqual({ suppressThreadRestore: true });
  });
});

describe('create group dialog', () => {
  it('creates a group of the chosen people with the trimmed name, and opens it once it is synced', async () => {
    let synced: unknown = null;
    ipc = installPeopleDouble({ matrix_create_group_room: () => '!new:example.org', matrix_get_room: () => synced });
    const onCreated = vi.fn();
    const onOpenChange = vi.fn();
    renderPeople(<CreateGroupDialog open onOpenChange={onOpenChange} onCreated={onCreated} />);
    const create = await within(dialog()).findByRole('button', { name: 'Create group' });
    expect(create).toBeDisabled();
    // The Wexel assistant stays hidden from a user without Wexel access.
    await within(dialog()).findByRole('checkbox', { name: 'Ana' });
    expect(within(dialog()).queryByRole('checkbox', { name: 'Wexel helper' })).toBeNull();
    await userEvent.type(within(dialog()).getByRole('searchbox', { name: 'Search' }), 'ls');
    await pick('李四');
    await userEvent.clear(within(dialog()).getByRole('searchbox', { name: 'Search' }));
    await pick('Ana');
    expect(within(dialog()).getByText('2 selected')).toBeInTheDocument();
    await userEvent.type(within(dialog()).getByRole('textbox', { name: 'Room name' }), '  Launch  ');
    await userEvent.click(create);
    // The new room opens only once the room list holds it: before, the room page would not find it.
    await waitFor(() => expect(ipc.callsOf('matrix_get_room')).toEqual([{ roomId: '!new:example.org' }]));
    expect(within(dialog()).getByRole('button', { name: /Creating/ })).toBeDisabled();
    expect(within(dialog()).getByRole('button', { name: /Creating/ }).querySelector('.spinner')).not.toBeNull();
    expect(onCreated).not.toHaveBeenCalled();
    synced = { roomId: '!new:example.org', name: 'Launch', membership: 'join' };
    act(() => ipc.fire(MatrixEvents.RoomsUpdated, { roomIds: ['!new:example.org'] }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('!new:example.org'));
    expect(ipc.callsOf('matrix_create_group_room')).toEqual([
      { request: { name: 'Launch', topic: null, invitees: ['@li:example.org', '@ana:example.org'], encrypted: true } },
    ]);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('waits for the group it made while syncs fail on a full store, as for any other', async () => {
    let synced: unknown = null;
    ipc = installPeopleDouble({ matrix_create_group_room: () => '!new:example.org', matrix_get_room: () => synced });
    const client = createPageQueryClient();
    client.setQueryData(queryKeys.syncState(), { status: 'error', error: 'database or disk is full', code: 'DiskFull' });
    const onCreated = vi.fn();
    renderRoutes([{ path: '/', element: <CreateGroupDialog open onOpenChange={() => {}} onCreated={onCreated} /> }], '/', client);
    await pick('Ana');
    await userEvent.type(within(dialog()).getByRole('textbox', { name: 'Room name' }), 'Launch');
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Create group' }));
    await waitFor(() => expect(ipc.callsOf('matrix_get_room')).toEqual([{ roomId: '!new:example.org' }]));
    expect(within(dialog()).getByRole('button', { name: /Creating/ })).toBeDisabled();
    expect(onCreated).not.toHaveBeenCalled();
    synced = { roomId: '!new:example.org', name: 'Launch', membership: 'join' };
    act(() => ipc.fire(MatrixEvents.RoomsUpdated, { roomIds: ['!new:example.org'] }));
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith('!new:example.org'));
    expect(ipc.callsOf('matrix_create_group_room')).toHaveLength(1);
  });

  it('shows the back end\'s error in the dialog and keeps the choice', async () => {
    ipc = installPeopleDouble({
      matrix_create_group_room: () => Promise.reject({ code: 'InvalidArgument', arg: 'user id: invalid' }),
    });
    renderPeople(<CreateGroupDialog open onOpenChange={() => {}} onCreated={() => {}} />);
    await pick('Bo');
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Create group' }));
    expect(await within(dialog()).findByRole('alert')).toHaveTextContent('Invalid request: user id: invalid');
    expect(within(dialog()).getByRole('checkbox', { name: 'Bo' })).toBeChecked();
  });

  it('says when contacts are unavailable', async () => {
    ipc = installPeopleDouble({ matrix_list_contact_candidates: () => Promise.reject({ code: 'Matrix', arg: 'down' }) });
    renderPeople(<CreateGroupDialog open onOpenChange={() => {}} onCreated={() => {}} />);
    expect(await within(dialog()).findByText('Contacts are unavailable. Known users can still be selected.', {}, { timeout: 4000 })).toBeInTheDocument();
    expect(within(dialog()).getByText('No members available')).toBeInTheDocument();
  });
});

describe('contact avatars', () => {
  afterEach(() => vi.useRealTimers());

  it('asks once for the avatars of the listed people who have none, when the list has settled', async () => {
    vi.useFakeTimers();
    ipc = installPeopleDouble({
      matrix_refresh_contact_avatars: () => ({
        version: '2', contacts: kContacts.map((c) => ({ ...c, avatarUrl: `/avatars/${c.userId}.png` })),
      }),
    });
    renderPeople(<CreateGroupDialog open onOpenChange={() => {}} onCreated={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(within(dialog()).getByRole('checkbox', { name: 'Ana' })).toBeInTheDocument();
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(300));
    // The hidden Wexel assistant is not listed, so not asked for.
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([
      { userIds: ['@ana:example.org', '@bo:example.org', '@li:example.org'] },
    ]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(ipc.callsOf('matrix_refresh_contact_avatars')).toHaveLength(1);
  });
});

describe('add contact dialog', () => {
  it('cannot add blanks, and opens the direct chat with a local part', async () => {
    ipc = installPeopleDouble({ matrix_start_direct_chat_by_localpart: () => '!dm:example.org' });
    const onOpened = vi.fn();
    renderPeople(<AddContactDialog open onOpenChange={() => {}} onOpened={onOpened} />);
    const field = within(dialog()).getByRole('textbox', { name: 'User ID' });
    await userEvent.type(field, '   ');
    expect(within(dialog()).getByRole('button', { name: 'Add' })).toBeDisabled();
    await userEvent.type(field, ' bo{Enter}');
    await waitFor(() => expect(onOpened).toHaveBeenCalledWith('!dm:example.org'));
    expect(ipc.callsOf('matrix_start_direct_chat_by_localpart')).toEqual([{ localpart: 'bo' }]);
  });

  it('has a close button, which it loses while the chat is being opened', async () => {
    ipc = installPeopleDouble({ matrix_start_direct_chat_by_localpart: () => new Promise(() => {}) });
    const onOpenChange = vi.fn();
    renderPeople(<AddContactDialog open onOpenChange={onOpenChange} onOpened={() => {}} />);
    expect(within(dialog()).getByRole('textbox', { name: 'User ID' })).toHaveFocus();
    expect(within(dialog()).getByRole('button', { name: 'Close' })).toBeInTheDocument();
    await userEvent.type(within(dialog()).getByRole('textbox', { name: 'User ID' }), 'bo{Enter}');
    await waitFor(() => expect(within(dialog()).queryByRole('button', { name: 'Close' })).toBeNull());
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it('marks the field when the user does not exist', async () => {
    ipc = installPeopleDouble({
      matrix_start_direct_chat_by_localpart: () => Promise.reject({ code: 'Matrix', arg: 'start direct chat: M_NOT_FOUND: unknown user' }),
    });
    renderPeople(<AddContactDialog open onOpenChange={() => {}} onOpened={() => {}} />);
    await userEvent.type(within(dialog()).getByRole('textbox', { name: 'User ID' }), 'nobody{Enter}');
    expect(await within(dialog()).findByRole('alert')).toHaveTextContent('A Matrix error occurred: start direct chat: M_NOT_FOUND: unknown user');
    expect(within(dialog()).getByRole('textbox', { name: 'User ID' })).toHaveAttribute('aria-invalid', 'true');
  });

  it('gives the field its focus back after a refusal, so the identifier can be corrected at once', async () => {
    let refuse: (e: unknown) => void = () => {};
    ipc = installPeopleDouble({ matrix_start_direct_chat_by_localpart: () => new Promise((_, reject) => (refuse = reject)) });
    renderPeople(<AddContactDialog open onOpenChange={() => {}} onOpened={() => {}} />);
    const field = within(dialog()).getByRole('textbox', { name: 'User ID' });
    await userEvent.type(field, 'nobody{Enter}');
    await waitFor(() => expect(field).toBeDisabled());
    // The web view takes the focus from a field while it is disabled; the dialog gives it back.
    const focus = vi.spyOn(field, 'focus');
    await act(async () => refuse({ code: 'Matrix', arg: 'start direct chat: M_NOT_FOUND: unknown user' }));
    await within(dialog()).findByRole('alert');
    await waitFor(() => expect(focus).toHaveBeenCalled());
    expect(field).toHaveFocus();
    await userEvent.keyboard('2');
    expect(field).toHaveValue('nobody2');
  });
});

describe('invite members dialog', () => {
  const group: RoomSummary = { roomId: '!room:example.org', name: 'Team', membership: 'join', isDirect: false, isEncrypted: true };
  const direct: RoomSummary = { roomId: '!room:example.org', membership: 'join', isDirect: true, directUserId: '@ana:example.org', isEncrypted: true };
  const members = [member(kMe, 'Me', 100), member('@ana:example.org', 'Ana')];
  const candidates = inviteCandidates(kContacts, kMe, members);

  it('invites the chosen people into a group', async () => {
    ipc = installPeopleDouble({ matrix_invite_room_users: () => null });
    const onOpenChange = vi.fn();
    renderPeople(<InviteMembersDialog open onOpenChange={onOpenChange} room={group} members={members} candidates={candidates}
      contactsFailed={false} onRoomCreated={() => {}} />);
    expect(within(dialog()).queryByRole('checkbox', { name: 'Ana' })).toBeNull();
    await pick('Bo');
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Invite' }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(ipc.callsOf('matrix_invite_room_users')).toEqual([
      { request: { roomId: '!room:example.org', userIds: ['@bo:example.org'], allowDirectRoomConversion: false } },
    ]);
  });

  it('keeps the submit labelled Invite while the invitation runs', async () => {
    let answer: (value: null) => void = () => {};
    ipc = installPeopleDouble({ matrix_invite_room_users: () => new Promise((resolve) => { answer = resolve; }) });
    renderPeople(<InviteMembersDialog open onOpenChange={() => {}} room={group} members={members} candidates={candidates}
      contactsFailed={false} onRoomCreated={() => {}} />);
    await pick('Bo');
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Invite' }));
    await waitFor(() => expect(ipc.callsOf('matrix_invite_room_users')).toHaveLength(1));
    const submit = within(dialog()).getByRole('button', { name: 'Invite' });
    expect(submit).toBeDisabled();
    expect(within(dialog()).queryByText('Inviting...')).toBeNull();
    await act(async () => answer(null));
  });

  it.each([
    ['the candidates', [{ userId: '@zed:example.org', displayName: 'Zed', avatarUrl: '/store/zed.png', group: 'contacts', kind: 'human' }], null, ['Zed', '/store/zed.png']],
    ['the room', [], { userId: '@zed:example.org', displayName: ' Zed ', avatarUrl: '/store/room-zed.png' }, ['Zed', '/store/room-zed.png']],
    ['nowhere', [], null, ['zed', null]],
  ])('gives the direct partner who is not a joined member a name and picture from %s', (_from, known, avatarMember, [name, avatar]) => {
    const room = { ...direct, directUserId: '@zed:example.org', avatarMembers: avatarMember ? [avatarMember] : [] } as RoomSummary;
    const partner = conversionPeople(room, [member(kMe, 'Me', 100)], known as unknown as InviteCandidate[], kMe).find((p) => p.userId === '@zed:example.org');
    expect([partner?.displayName, partner?.avatarUrl ?? null]).toEqual([name, avatar]);
  });

  it('makes a direct chat into a new group with both participants and the new people', async () => {
    ipc = installPeopleDouble({ matrix_create_group_room: () => '!group:example.org' });
    const onRoomCreated = vi.fn();
    renderPeople(<InviteMembersDialog open onOpenChange={() => {}} room={direct} members={members} candidates={candidates}
      contactsFailed={false} onRoomCreated={onRoomCreated} />);
    expect(within(dialog()).getByRole('heading', { name: 'Create group' })).toBeInTheDocument();
    // The partner is listed and cannot be taken out.
    expect(within(dialog()).queryByRole('button', { name: 'Remove Ana' })).toBeNull();
    await pick('Bo');
    expect(within(dialog()).getByText('2 selected')).toBeInTheDocument();
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Create group' }));
    await waitFor(() => expect(onRoomCreated).toHaveBeenCalledWith('!group:example.org'));
    expect(ipc.callsOf('matrix_create_group_room')).toEqual([
      { request: { name: '', topic: null, invitees: ['@ana:example.org', '@bo:example.org'], encrypted: true } },
    ]);
  });

  it('counts the chosen people in the invitation\'s words while it creates a group', async () => {
    ipc = installPeopleDouble({});
    await act(async () => {
      await i18n.changeLanguage('zh-CN');
    });
    try {
      renderPeople(<InviteMembersDialog open onOpenChange={() => {}} room={direct} members={members} candidates={candidates}
        contactsFailed={false} onRoomCreated={() => {}} />);
      expect(within(dialog()).getByRole('heading', { name: '创建群组' })).toBeInTheDocument();
      await pick('Bo');
      expect(within(dialog()).getByText('已选择 2 个联系人', { selector: 'p' })).toBeInTheDocument();
    } finally {
      await act(async () => {
        await i18n.changeLanguage('en');
      });
    }
  });

  it('turns into group creation, keeping the choice, when the room became a direct chat on the server', async () => {
    ipc = installPeopleDouble({
      matrix_invite_room_users: () => Promise.reject({ code: 'DirectRoomConversionRequired', message: 'direct room conversion requires user confirmation' }),
      matrix_create_group_room: () => '!group:example.org',
    });
    renderPeople(<InviteMembersDialog open onOpenChange={() => {}} room={{ ...group, directUserId: '@ana:example.org' }}
      members={members} candidates={candidates} contactsFailed={false} onRoomCreated={() => {}} />);
    await pick('Bo');
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Invite' }));
    expect(await within(dialog()).findByRole('heading', { name: 'Create group' })).toBeInTheDocument();
    expect(within(dialog()).getByRole('checkbox', { name: 'Bo' })).toBeChecked();
    expect(within(dialog()).queryByRole('alert')).toBeNull();
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Create group' }));
    await waitFor(() => expect(ipc.callsOf('matrix_create_group_room')).toHaveLength(1));
    expect(ipc.callsOf('matrix_create_group_room')[0]).toMatchObject({ request: { invitees: ['@ana:example.org', '@bo:example.org'] } });
  });

  it('does not send people who are no longer candidates', async () => {
    ipc = installPeopleDouble({ matrix_invite_room_users: () => null });
    let setCandidates: (next: InviteCandidate[]) => void = () => {};
    function Changing() {
      const [current, set] = useState(candidates);
      setCandidates = set;
      return <InviteMembersDialog open onOpenChange={() => {}} room={group} members={members} candidates={current}
        contactsFailed={false} onRoomCreated={() => {}} />;
    }
    renderPeople(<Changing />);
    await pick('Bo');
    await pick('李四');
    // Bo joins meanwhile: the candidates no longer hold him.
    act(() => setCandidates(candidates.filter((c) => c.userId !== '@bo:example.org')));
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Invite' }));
    await waitFor(() => expect(ipc.callsOf('matrix_invite_room_users')).toHaveLength(1));
    expect(ipc.callsOf('matrix_invite_room_users')[0]).toMatchObject({ request: { userIds: ['@li:example.org'] } });
  });
});
