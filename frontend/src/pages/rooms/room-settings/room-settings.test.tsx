import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RoomCapabilities, RoomMember } from '../../../api/people-commands';
import type { RoomSummary } from '../../../api/room-types';
import type { IpcDouble } from '../../../testing/ipc-double';
import { installPeopleDouble, kMe, member, renderPeople } from '../../../testing/people-support';
import { stubViewport } from '../../../testing/viewport';
import { RoomSettingsDialog, type SettingsSection } from './room-settings-dialog';

let ipc: IpcDouble;
beforeEach(() => stubViewport());
afterEach(() => ipc.uninstall());

const kGroup: RoomSummary = { roomId: '!room:example.org', name: 'Design', membership: 'join', isDirect: false };
const kAll: RoomCapabilities = {
  canInvite: true, canMentionRoom: true, canSetRoomName: true, canSetRoomAvatar: true, canManageMemberRoles: true, canKickMembers: true,
};

interface Options {
  room?: RoomSummary;
  members: RoomMember[];
  section?: SettingsSection;
  capabilities?: RoomCapabilities;
  onDissolved?: () => void;
  onLeave?: () => void;
}

function renderSettings({ room = kGroup, members, section = 'general', capabilities = kAll, onDissolved = () => {}, onLeave = () => {} }: Options) {
  function Settings() {
    return <RoomSettingsDialog section={section} onSectionChange={() => {}} onClose={() => {}} room={room} title={room.name ?? ''}
      members={members} membersLoading={false} capabilities={capabilities} ownUserId={kMe} onLeave={onLeave} onDissolved={onDissolved} />;
  }
  renderPeople(<Settings />);
}

describe('room settings sections', () => {
  it.each([
    ['an admin of a group', kGroup, 100, true],
    ['a moderator of a group', kGroup, 50, false],
    ['an admin of a direct chat', { ...kGroup, isDirect: true }, 100, false],
  ])('shows the advanced section to %s: %s', (_, room, level, shown) => {
    ipc = installPeopleDouble();
    renderSettings({ room, members: [member(kMe, 'Me', level)], section: 'advanced' });
    expect(screen.queryByRole('tab', { name: 'Advanced' }) !== null).toBe(shown);
    // A hidden section falls back to the general one.
    expect(screen.getByRole('tab', { name: shown ? 'Advanced' : 'General' })).toHaveAttribute('aria-selected', 'true');
  });

  it('needs a room name, and saves the trimmed one', async () => {
    ipc = installPeopleDouble({ matrix_set_room_name: () => null });
    renderSettings({ members: [member(kMe, 'Me', 100)] });
    const field = screen.getByRole('textbox', { name: 'Room name' });
    await userEvent.clear(field);
    // An empty field gets the room's own message, not the browser's.
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Room name is required.');
    await userEvent.type(field, '   ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Room name is required.');
    await userEvent.type(field, ' Launch ');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(ipc.callsOf('matrix_set_room_name')).toEqual([{ roomId: kGroup.roomId, name: 'Launch' }]));
  });
});

describe('general section without rights', () => {
  const kNone: RoomCapabilities = { ...kAll, canSetRoomName: false, canSetRoomAvatar: false };
  it.each([
    ['may change nothing', kNone, 0],
    ['may change only the name', { ...kNone, canSetRoomName: true }, 1],
  ])('shows a member who %s only the fields they may change', (_, capabilities, fields) => {
    ipc = installPeopleDouble();
    renderSettings({ room: { ...kGroup, topic: 'Old plans' }, members: [member(kMe, 'Me', 0)], capabilities });
    const panel = screen.getByRole('tabpanel');
    expect(within(panel).queryAllByRole('term')).toEqual([]);
    expect(within(panel).queryByText("You don't have permission to change these settings.")).toBeNull();
    expect(within(panel).queryAllByRole('textbox').length).toBe(fields);
  });
});

describe('room topic', () => {
  it('is not offered for editing, even to an administrator', () => {
    ipc = installPeopleDouble();
    renderSettings({ room: { ...kGroup, topic: 'Old plans' }, members: [member(kMe, 'Me', 100)], capabilities: kAll });
    expect(screen.queryByRole('textbox', { name: 'Room topic' })).toBeNull();
    expect(screen.queryByText('Old plans')).toBeNull();
  });
});

describe('member list', () => {
  it('opens five thousand members drawing only the rows on screen, and finds one by search', async () => {
    ipc = installPeopleDouble();
    const many = [member(kMe, 'Me', 100), ...Array.from({ length: 5000 }, (_, i) => member(`@u${i}:example.org`, `User ${i}`))];
    renderSettings({ members: many, section: 'members' });
    const list = screen.getByRole('list', { name: 'Members' });
    expect(within(list).getByText('Joined (5001)')).toBeInTheDocument();
    expect(within(list).getAllByRole('listitem').length).toBeLessThan(60);
    expect(within(list).queryByText('User 4999')).toBeNull();
    await userEvent.type(screen.getByRole('searchbox', { name: 'Search members' }), 'User 4999');
    expect(within(list).getByText('User 4999')).toBeInTheDocument();
    expect(within(list).getByText('Joined (1)')).toBeInTheDocument();
  });

  it('changes roles only up to the user\'s own level and of members below it', async () => {
    ipc = installPeopleDouble({ matrix_update_room_member_role: () => null, matrix_get_room_members: () => [] });
    renderSettings({
      members: [member(kMe, 'Me', 50), member('@bo:example.org', 'Bo'), member('@ann:example.org', 'Ann', 100), member('@mo:example.org', 'Mo', 50),
        member('@ivy:example.org', 'Ivy', 0, { membership: 'invite' })],
      section: 'members',
    });
    // An invited member below the user's level can be given a role before joining.
    expect(screen.getByRole('combobox', { name: 'Role of Ivy' })).toBeInTheDocument();
    expect(screen.queryByRole('combobox', { name: 'Role of Ann' })).toBeNull();
    expect(screen.queryByRole('combobox', { name: 'Role of Mo' })).toBeNull();
    const bo = screen.getByRole('combobox', { name: 'Role of Bo' });
    expect(within(bo).getAllByRole('option').map((o) => o.textContent)).toEqual(['Mod', 'Member']);
    await userEvent.selectOptions(bo, 'Mod');
    await waitFor(() => expect(ipc.callsOf('matrix_update_room_member_role')).toEqual([
      { request: { roomId: kGroup.roomId, userId: '@bo:example.org', powerLevel: 50 } },
    ]));
  });

  it('keeps the last admin from demoting themselves', async () => {
    ipc = installPeopleDouble({ matrix_update_room_member_role: () => null });
    renderSettings({ members: [member(kMe, 'Me', 100), member('@bo:example.org', 'Bo')], section: 'members' });
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Role of Me' }), 'Member');
    expect(screen.getByRole('alert')).toHaveTextContent('The last admin cannot demote themselves.');
    expect(ipc.callsOf('matrix_update_room_member_role')).toEqual([]);
  });

  it('revokes an invitation after confirmation', async () => {
    ipc = installPeopleDouble({ matrix_remove_room_member: () => null, matrix_get_room_members: () => [] });
    renderSettings({
      members: [member(kMe, 'Me', 100), member('@bo:example.org', 'Bo', 0, { membership: 'invite' })],
      section: 'members',
    });
    expect(screen.getByText('Invited (1)')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Manage members' }));
    await userEvent.click(screen.getByRole('button', { name: 'Revoke invitation: Bo' }));
    const confirm = screen.getByRole('alertdialog', { name: 'Revoke invitation' });
    expect(confirm).toHaveTextContent('Revoke the invitation for Bo?');
    await userEvent.click(within(confirm).getByRole('button', { name: 'Revoke' }));
    await waitFor(() => expect(ipc.callsOf('matrix_remove_room_member')).toEqual([
      { request: { roomId: kGroup.roomId, userId: '@bo:example.org', expectedMembership: 'invite' } },
    ]));
  });
});

describe('dissolving a group', () => {
  const admins = [member(kMe, 'Me', 100), member('@bo:example.org', 'Bo'), member('@cy:example.org', 'Cy')];
  const open = async () => {
    await userEvent.click(screen.getByRole('button', { name: 'Dissolve group chat' }));
    return screen.findByRole('alertdialog', { name: 'Dissolve group chat' });
  };

  it('offers only leaving while another administrator blocks it', async () => {
    ipc = installPeopleDouble({
      matrix_preview_room_dissolve: () => ({
        removable: [], blocked: [{ userId: '@ann:example.org', displayName: 'Ann', membership: 'join', powerLevel: 100 }], boundWorkspaces: [],
      }),
    });
    const onLeave = vi.fn();
    renderSettings({ members: admins, section: 'advanced', onLeave });
    const dialog = await open();
    expect(await within(dialog).findByText('These administrators cannot be removed: Ann')).toBeInTheDocument();
    expect(within(dialog).queryByRole('button', { name: 'Dissolve' })).toBeNull();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Leave on my own' }));
    expect(onLeave).toHaveBeenCalled();
  });

  it('confirms with the room name typed with spaces around it, shows progress and finishes', async () => {
    let finish: (value: unknown) => void = () => {};
    ipc = installPeopleDouble({
      matrix_preview_room_dissolve: () => ({
        removable: [
          { userId: '@bo:example.org', displayName: 'Bo', membership: 'join', powerLevel: 0 },
          { userId: '@cy:example.org', displayName: 'Cy', membership: 'invite', powerLevel: 0 },
        ],
        blocked: [], boundWorkspaces: [],
      }),
      matrix_dissolve_room: () => new Promise((resolve) => (finish = resolve)),
    });
    const onDissolved = vi.fn();
    renderSettings({ members: admins, section: 'advanced', onDissolved });
    const dialog = await open();
    expect(await within(dialog).findByText('This will remove all 2 members and delete the group chat. This action cannot be undone.')).toBeInTheDocument();
    const confirm = within(dialog).getByRole('button', { name: 'Dissolve' });
    await userEvent.type(within(dialog).getByRole('textbox', { name: 'Type “Design” to confirm' }), 'Desig');
    expect(confirm).toBeDisabled();
    await userEvent.type(within(dialog).getByRole('textbox', { name: 'Type “Design” to confirm' }), 'n  ');
    expect(confirm).toBeEnabled();
    await userEvent.click(confirm);
    await waitFor(() => expect(ipc.listenerCount('matrix:room-dissolve-progress')).toBeGreaterThan(0));
    act(() => ipc.fire('matrix:room-dissolve-progress', { roomId: '!other:example.org', phase: 'leaving', completed: 0, total: 1 }));
    act(() => ipc.fire('matrix:room-dissolve-progress', { roomId: kGroup.roomId, phase: 'members', completed: 1, total: 2 }));
    expect(within(dialog).getByRole('status')).toHaveTextContent('Removing members (1/2)');
    act(() => finish({ removed: ['@bo:example.org', '@cy:example.org'], failed: [], unboundWorkspaceIds: [], left: true }));
    await waitFor(() => expect(onDissolved).toHaveBeenCalled());
  });

  it('lists what did not finish and offers to retry', async () => {
    ipc = installPeopleDouble({
      matrix_preview_room_dissolve: () => ({
        removable: [{ userId: '@bo:example.org', displayName: 'Bo', membership: 'join', powerLevel: 0 }], blocked: [], boundWorkspaces: [],
      }),
      matrix_dissolve_room: () => ({
        removed: [], failed: [{ userId: '@bo:example.org', error: 'remove room member: 500' }], unboundWorkspaceIds: [], left: false,
        error: 'some members could not be removed, please retry',
      }),
    });
    const onDissolved = vi.fn();
    renderSettings({ members: admins, section: 'advanced', onDissolved });
    const dialog = await open();
    await userEvent.type(await within(dialog).findByRole('textbox', { name: 'Type “Design” to confirm' }), 'Design');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Dissolve' }));
    const alert = await within(dialog).findByRole('alert');
    expect(alert).toHaveTextContent('Some steps did not finish. Please retry:');
    expect(alert).toHaveTextContent('@bo:example.org');
    expect(within(dialog).getByRole('button', { name: 'Retry' })).toBeEnabled();
    expect(onDissolved).not.toHaveBeenCalled();
  });

  it('reads the preview again after a dissolve that failed outright', async () => {
    ipc = installPeopleDouble({
      matrix_preview_room_dissolve: () => ({
        removable: [{ userId: '@bo:example.org', displayName: 'Bo', membership: 'join', powerLevel: 0 }], blocked: [], boundWorkspaces: [],
      }),
      matrix_dissolve_room: () => { throw { code: 'Network', message: 'offline' }; },
    });
    renderSettings({ members: admins, section: 'advanced' });
    const dialog = await open();
    await userEvent.type(await within(dialog).findByRole('textbox', { name: 'Type “Design” to confirm' }), 'Design');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Dissolve' }));
    await waitFor(() => expect(ipc.callsOf('matrix_preview_room_dissolve')).toHaveLength(2));
  });
});

describe('agent response and developer sections', () => {
  it('switches the room agent of the first configured bridge', async () => {
    ipc = installPeopleDouble({
      matrix_get_tamsi_config: () => ({ bridges: [{ id: 'coding-bridge', name: 'Coding', botPrefixes: ['@_agent_'] }, { id: 'other', name: 'Other', botPrefixes: [] }] }),
      room_agent_settings_get: () => ({ roomId: kGroup.roomId, userId: '@_agent_a:example.org', enabled: false }),
      room_agent_settings_set: ({ enabled }) => ({ roomId: kGroup.roomId, userId: '@_agent_a:example.org', enabled }),
    });
    renderSettings({ members: [member(kMe, 'Me', 0)], section: 'agent' });
    const toggle = await screen.findByRole('switch', { name: 'Handle messages without other-user mentions' });
    expect(toggle).not.toBeChecked();
    await userEvent.click(toggle);
    await waitFor(() => expect(toggle).toBeChecked());
    expect(ipc.callsOf('room_agent_settings_set')).toEqual([{ provider: 'coding-bridge', roomId: kGroup.roomId, enabled: true }]);
  });

  it('says when no agent is configured', async () => {
    ipc = installPeopleDouble({ matrix_get_tamsi_config: () => ({ bridges: [] }) });
    renderSettings({ members: [member(kMe, 'Me', 0)], section: 'agent' });
    expect(await screen.findByText('No Agent is available in this room.')).toBeInTheDocument();
    expect(ipc.callsOf('room_agent_settings_get')).toEqual([]);
  });

  it('reports a failed read of the agent setting apart from a missing bridge, and retries it', async () => {
    let failing = true;
    ipc = installPeopleDouble({
      matrix_get_tamsi_config: () => ({ bridges: [{ id: 'coding-bridge', name: 'Coding', botPrefixes: ['@_agent_'] }] }),
      room_agent_settings_get: () => {
        if (failing) throw { code: 'Network', message: 'offline' };
        return { roomId: kGroup.roomId, userId: '@_agent_a:example.org', enabled: true };
      },
    });
    renderSettings({ members: [member(kMe, 'Me', 0)], section: 'agent' });
    expect(await screen.findByRole('alert')).toHaveTextContent('offline');
    expect(screen.queryByText('No Agent is available in this room.')).not.toBeInTheDocument();
    failing = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByRole('switch', { name: 'Handle messages without other-user mentions' })).toBeChecked();
  });

  it('shows the developer section in developer mode only', async () => {
    ipc = installPeopleDouble({ settings_get_dev_mode: () => true, matrix_get_room_state_data: () => [{ type: 'm.room.name' }] });
    renderSettings({ members: [member(kMe, 'Me', 0)], section: 'developer' });
    await userEvent.click(await screen.findByRole('tab', { name: 'Developer' }));
    expect(await screen.findByText(/"m\.room\.name"/)).toBeInTheDocument();
    expect(screen.getByText(kGroup.roomId)).toBeInTheDocument();
    act(() => ipc.fire('settings:dev-mode-changed', { enabled: false }));
    await waitFor(() => expect(screen.queryByRole('tab', { name: 'Developer' })).toBeNull());
  });

  it('lists the room memory and deletes an entry after confirmation', async () => {
    // Times in milliseconds, shown relative to now: two days back, and ten days ahead for one.
    const now = Date.now();
    const item = (id: string, content: string) => ({
      id, roomId: kGroup.roomId, category: 'preference', content, confidence: 0.874, createdAt: now - 3 * 86_400_000,
      updatedAt: now - 2 * 86_400_000, expiresAt: id === 'm1' ? now + 10 * 86_400_000 : null, sourceEventHint: null,
    });
    const memory = (items: unknown[]) => ({ roomId: kGroup.roomId, generatedAt: 1, memoryEnabled: true, version: 1, context: '', items });
    ipc = installPeopleDouble({
      settings_get_dev_mode: () => true,
      matrix_get_room_state_data: () => [],
      matrix_get_tamsi_config: () => ({ bridges: [{ id: 'coding-bridge', name: 'Coding', botPrefixes: [] }] }),
      room_memory_get: () => memory([item('m1', 'Prefers short answers'), item('m2', 'Deploys on Fridays')]),
      room_memory_item_delete: ({ itemId }) => memory([item(itemId === 'm1' ? 'm2' : 'm1', itemId === 'm1' ? 'Deploys on Fridays' : 'Prefers short answers')]),
    });
    renderSettings({ members: [member(kMe, 'Me', 0)], section: 'developer' });
    await userEvent.click(await screen.findByRole('tab', { name: 'Developer' }));
    const entries = await screen.findByRole('list', { name: 'Room memory' });
    expect(within(entries).getAllByText(/Confidence 87%/)).toHaveLength(2);
    expect(within(entries).getAllByText(/2 days ago/)).toHaveLength(2);
    expect(within(entries).getAllByText(/in 10 days/)).toHaveLength(1);
    await userEvent.click(within(entries).getAllByRole('button', { name: 'Delete' })[0]);
    const confirm = screen.getByRole('group', { name: 'Delete this room memory entry?' });
    await userEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByText('Prefers short answers')).toBeNull());
    expect(ipc.callsOf('room_memory_item_delete')).toEqual([{ provider: 'coding-bridge', roomId: kGroup.roomId, itemId: 'm1' }]);
  });

  it('reads the room memory again when a delete fails', async () => {
    const memory = { roomId: kGroup.roomId, generatedAt: 1, memoryEnabled: true, version: 1, context: '', items: [{
      id: 'm1', roomId: kGroup.roomId, category: 'preference', content: 'Prefers short answers', confidence: 0.5, createdAt: 1,
      updatedAt: 1, expiresAt: null, sourceEventHint: null,
    }] };
    ipc = installPeopleDouble({
      settings_get_dev_mode: () => true,
      matrix_get_room_state_data: () => [],
      matrix_get_tamsi_config: () => ({ bridges: [{ id: 'coding-bridge', name: 'Coding', botPrefixes: [] }] }),
      room_memory_get: () => memory,
      room_memory_item_delete: () => { throw { code: 'Network', message: 'offline' }; },
    });
    renderSettings({ members: [member(kMe, 'Me', 0)], section: 'developer' });
    await userEvent.click(await screen.findByRole('tab', { name: 'Developer' }));
    const entries = await screen.findByRole('list', { name: 'Room memory' });
    await userEvent.click(within(entries).getByRole('button', { name: 'Delete' }));
    await userEvent.click(within(screen.getByRole('group', { name: 'Delete this room memory entry?' })).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(ipc.callsOf('room_memory_get')).toHaveLength(2));
  });
});
