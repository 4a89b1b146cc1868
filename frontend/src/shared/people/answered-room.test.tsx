import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { IpcDouble } from '../../testing/ipc-double';
import { installPeopleDouble, renderPeople } from '../../testing/people-support';
import { CreateGroupDialog } from '../../pages/rooms/people/create-group-dialog';
import { AddContactDialog } from './add-contact-dialog';
import { answeredRoomId } from './answered-room';

let ipc: IpcDouble | null = null;
afterEach(() => {
  ipc?.uninstall();
  ipc = null;
});

const dialog = () => screen.getByRole('dialog');

describe('a command that answers no room', () => {
  it.each([[''], [null], [7]])('fails on %j and passes a room identifier through', (answer) => {
    expect(() => answeredRoomId(answer)).toThrow('the back end answered no room identifier');
    expect(answeredRoomId('!r:example.org')).toBe('!r:example.org');
  });

  it('keeps the add contact dialog open with the failure instead of opening an empty room', async () => {
    ipc = installPeopleDouble({ matrix_start_direct_chat_by_localpart: () => '' });
    const onOpened = vi.fn();
    renderPeople(<AddContactDialog open onOpenChange={() => {}} onOpened={onOpened} />);
    await userEvent.type(within(dialog()).getByRole('textbox', { name: 'User ID' }), 'bo{Enter}');
    expect(await within(dialog()).findByRole('alert')).toHaveTextContent('the back end answered no room identifier');
    expect(onOpened).not.toHaveBeenCalled();
    expect(ipc.callsOf('matrix_get_room')).toEqual([]);
  });

  it('keeps the create group dialog open with the failure and the choice', async () => {
    ipc = installPeopleDouble({ matrix_create_group_room: () => '' });
    const onCreated = vi.fn();
    renderPeople(<CreateGroupDialog open onOpenChange={() => {}} onCreated={onCreated} />);
    await userEvent.click(await within(dialog()).findByRole('checkbox', { name: 'Bo' }));
    await userEvent.click(within(dialog()).getByRole('button', { name: 'Create group' }));
    expect(await within(dialog()).findByRole('alert')).toHaveTextContent('the back end answered no room identifier');
    expect(within(dialog()).getByRole('checkbox', { name: 'Bo' })).toBeChecked();
    expect(onCreated).not.toHaveBeenCalled();
  });
});
