import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RoomMember } from '../../../api/people-commands';
import type { RoomSummary } from '../../../api/room-types';
import type { IpcDouble } from '../../../testing/ipc-double';
import { renderRooms } from '../testing/render-rooms';
import { stubViewport } from '../../../testing/viewport';
import { kRoom, snapshot } from '../testing/timeline-fixtures';
import { installPeopleDouble, kMe, member } from '../../../testing/people-support';

let ipc: IpcDouble;
let room: RoomSummary;
let members: RoomMember[];
const path = `/rooms/${encodeURIComponent(kRoom)}`;
const kCapabilities = {
  canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true,
};

beforeEach(() => {
  stubViewport();
  vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  room = { roomId: kRoom, name: 'Design', membership: 'join', isDirect: false };
  members = [member(kMe, 'Me', 100), ...Array.from({ length: 6 }, (_, i) => member(`@m${i}:example.org`, `Member ${i}`))];
  ipc = installPeopleDouble({
    matrix_list_rooms: () => ({ rooms: [room], ready: true, roomListReady: true }),
    matrix_get_pinned_rooms: () => ({ orderVersion: 2, rooms: [] }),
    matrix_get_room: () => room,
    matrix_get_room_timeline_snapshot: () => snapshot([]),
    matrix_paginate_room_timeline: () => null,
    matrix_mark_room_timeline_read: () => true,
    matrix_get_room_members: () => members,
    matrix_get_room_capabilities: () => kCapabilities,
  });
});
afterEach(() => ipc.uninstall());


describe('room side panel', () => {
  it('shows five of seven members and "+2", and opens the member list', async () => {
    await renderRooms(path);
    const button = await screen.findByRole('button', { name: 'View all 7 members' });
    expect(button).toHaveTextContent('+2');
    // Each avatar shows the initial of its member: Me and Member 0 to 5.
    expect(within(button).getAllByText('M')).toHaveLength(5);
    await userEvent.click(button);
    const list = await screen.findByRole('list', { name: 'Members' });
    expect(await within(list).findByText('Joined (7)')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Members' })).toHaveAttribute('aria-selected', 'true');
  });

  it('keeps the only admin of a room with others from leaving', async () => {
    await renderRooms(path);
    await screen.findByRole('button', { name: 'View all 7 members' });
    await userEvent.click(screen.getByRole('button', { name: 'Room actions' }));
    const leave = await screen.findByRole('menuitem', { name: 'Leave room' });
    expect(leave).toHaveAttribute('aria-disabled', 'true');
    expect(leave).toHaveAttribute('title', 'Assign another administrator before leaving this room.');
  });

  it('leaves after confirmation and goes back to the room list; a failure keeps the dialog', async () => {
    members = [member(kMe, 'Me', 0), member('@bo:example.org', 'Bo', 100)];
    let fail = true;
    ipc.handle('matrix_leave_room', () => (fail ? Promise.reject({ code: 'Matrix', arg: 'leave room: 500' }) : null));
    const { router } = await renderRooms(path);
    await screen.findByRole('button', { name: 'View all 2 members' });
    await userEvent.click(screen.getByRole('button', { name: 'Room actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Leave room' }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Leave room?' });
    expect(within(dialog).getByRole('button', { name: 'Close' })).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Leave room' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Failed to leave the room. Please try again.');
    fail = false;
    let settle: (v: unknown) => void = () => {};
    ipc.handle('matrix_leave_room', () => new Promise((done) => (settle = done)));
    await userEvent.click(within(dialog).getByRole('button', { name: 'Leave room' }));
    // While leaving, the dialog has no close button.
    await waitFor(() => expect(within(dialog).queryByRole('button', { name: 'Close' })).toBeNull());
    settle(null);
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms'));
    expect(ipc.callsOf('matrix_leave_room')).toEqual([{ roomId: kRoom }, { roomId: kRoom }]);
  });

  it.each([
    ['is written', 'Unpin', true],
    ['fails', 'Pin', false],
  ])('pins the room once the account data holds it, not before: when the write %s the menu says %s', async (_, after, written) => {
    let answer: (ok: boolean) => void = () => {};
    ipc.handle('matrix_set_pinned_rooms', () => new Promise((resolve, reject) => {
      answer = (ok) => (ok ? resolve(null) : reject({ code: 'Matrix', arg: 'set pinned rooms: 500' }));
    }));
    ipc.handle('app_log_frontend', () => null);
    await renderRooms(path);
    const menuItem = async (name: string) => {
      await userEvent.click(await screen.findByRole('button', { name: 'Room actions' }));
      return screen.findByRole('menuitem', { name });
    };
    await userEvent.click(await menuItem('Pin'));
    await waitFor(() => expect(ipc.callsOf('matrix_set_pinned_rooms')).toHaveLength(1));
    // Nothing moves while the write is out: the entry still pins, and waits for the answer.
    expect(await menuItem('Pin')).toHaveAttribute('aria-disabled', 'true');
    await userEvent.keyboard('{Escape}');
    answer(written);
    expect(await menuItem(after)).not.toHaveAttribute('aria-disabled');
    await userEvent.keyboard('{Escape}');
    // The toggle is the rooms page's: a failure shows nothing and logs nothing of the panel's own;
    // the list is read once, the answer is what was sent.
    expect(screen.queryByRole('alert')).toBeNull();
    expect(ipc.callsOf('app_log_frontend').filter((c) => String(c.message).includes('pin'))).toEqual([]);
    expect(ipc.callsOf('matrix_get_pinned_rooms')).toHaveLength(1);
  });

  it('mutes the room from the actions menu', async () => {
    ipc.handle('matrix_set_room_muted', () => null);
    await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Room actions' }));
    await userEvent.click(await screen.findByRole('menuitem', { name: 'Do not disturb' }));
    await waitFor(() => expect(ipc.callsOf('matrix_set_room_muted')).toEqual([{ roomId: kRoom, muted: true }]));
  });
});

describe('invitation view', () => {
  beforeEach(() => {
    room = {
      roomId: kRoom, name: 'Design', membership: 'invite', isEncrypted: true, activeMemberCount: 3,
      invitation: { inviterDisplayName: 'Bo', inviterUserId: '@bo:example.org' },
    };
  });

  it('says who invited, and accepts', async () => {
    ipc.handle('matrix_accept_room_invitation', () => {
      room = { ...room, membership: 'join' };
      return null;
    });
    await renderRooms(path);
    expect(await screen.findByText('Bo invited you to join this room.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '# Design' })).toBeInTheDocument();
    expect(screen.getByText('3 members')).toBeInTheDocument();
    expect(screen.getByText('Encrypted')).toBeInTheDocument();
    expect(screen.queryByRole('log')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Accept' }));
    expect(await screen.findByRole('button', { name: 'Room actions' })).toBeInTheDocument();
    expect(screen.queryByText('Bo invited you to join this room.')).toBeNull();
    expect(ipc.callsOf('matrix_accept_room_invitation')).toEqual([{ roomId: kRoom }]);
  });

  it('leaves for the room list after a successful reject', async () => {
    ipc.handle('matrix_reject_room_invitation', () => null);
    const { router } = await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Reject' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms'));
    expect(ipc.callsOf('matrix_reject_room_invitation')).toEqual([{ roomId: kRoom }]);
  });

  it('says so when the invitation could not be answered', async () => {
    ipc.handle('matrix_reject_room_invitation', () => Promise.reject({ code: 'Network', message: 'down' }));
    await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Reject' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to update the invitation. Please try again.');
  });

  it.each([
    ['RoomInvitationUnavailable', 'Invitation no longer valid', 1],
    ['Network', 'Failed to update the invitation. Please try again.', 0],
  ] as const)('after an accept refused with %s (%s) reads the room list again %i time(s)', async (code, text, again) => {
    ipc.handle('matrix_accept_room_invitation', () => Promise.reject({ code, message: 'no' }));
    await renderRooms(path);
    const accept = await screen.findByRole('button', { name: 'Accept' });
    await waitFor(() => expect(ipc.callsOf('matrix_list_rooms').length).toBeGreaterThan(0));
    const lists = ipc.callsOf('matrix_list_rooms').length;
    await userEvent.click(accept);
    expect(await screen.findByText(text)).toBeInTheDocument();
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(ipc.callsOf('matrix_list_rooms').length - lists).toBe(again);
  });

  it('offers only to ignore an invitation that turned out to be gone', async () => {
    ipc.handle('matrix_accept_room_invitation', () => Promise.reject({ code: 'RoomInvitationUnavailable' }));
    ipc.handle('matrix_ignore_room_invitation', () => null);
    const { router } = await renderRooms(path);
    await userEvent.click(await screen.findByRole('button', { name: 'Accept' }));
    expect(await screen.findByText('Invitation no longer valid')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Accept' })).toBeNull();
    // The accept failed all the same.
    expect(screen.getByRole('alert')).toHaveTextContent('Failed to update the invitation. Please try again.');
    await userEvent.click(screen.getByRole('button', { name: 'Ignore' }));
    await waitFor(() => expect(ipc.callsOf('matrix_ignore_room_invitation')).toEqual([{ roomId: kRoom }]));
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms'));
  });

  it('says so when ignoring an invitation the room reports gone fails', async () => {
    room = { ...room, invitationUnavailable: true };
    ipc.handle('matrix_ignore_room_invitation', () => Promise.reject({ code: 'Network', message: 'down' }));
    const { router } = await renderRooms(path);
    expect(await screen.findByText('Invitation no longer valid')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Ignore' }));
    await waitFor(() => expect(ipc.callsOf('matrix_ignore_room_invitation')).toEqual([{ roomId: kRoom }]));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to update the invitation. Please try again.');
    expect(screen.getByText('Invitation no longer valid')).toBeInTheDocument();
    expect(router.state.location.pathname).not.toBe('/rooms');
  });

  it('shows the inviter\'s stored picture', async () => {
    const picture = '/home/u/.local/share/tovra/media-store/avatars/bo';
    room = { ...room, invitation: { ...room.invitation, inviterAvatarUrl: picture } };
    ipc.handle('media_read_file_bytes', () => [1, 2, 3]);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:bo');
    await renderRooms(path);
    const line = await screen.findByText('Bo invited you to join this room.');
    const view = line.closest('section');
    await waitFor(() => expect(view?.querySelector('img[src="blob:bo"]')).not.toBeNull());
    expect(ipc.callsOf('media_read_file_bytes')).toContainEqual({ path: picture, maxBytes: 4 * 1024 * 1024 });
  });

  it('names an unknown inviter and shows the reason as written', async () => {
    room = { ...room, invitation: { reason: 'Line one\nline two' } as RoomSummary['invitation'] };
    await renderRooms(path);
    expect(await screen.findByText('Unknown user invited you to join this room.')).toBeInTheDocument();
    expect(screen.getByText(/Line one\s+line two/)).toBeInTheDocument();
  });
});
