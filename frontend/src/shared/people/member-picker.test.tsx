import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import type { IpcDouble } from '../../testing/ipc-double';
import { contact, installPeopleDouble, renderPeople } from '../../testing/people-support';
import { MemberPicker, type FixedPerson, type PickerLabels } from './member-picker';
import { inviteCandidates, kNoPlatformAccess, type InviteCandidate, type PlatformAccess } from './people-model';

let ipc: IpcDouble;
afterEach(() => ipc.uninstall());

const kLabels: PickerLabels = {
  search: 'Search',
  empty: 'No members available',
  noMatch: 'No matching members',
  selectedCount: (count) => `${count} selected`,
  remove: (name) => `Remove ${name}`,
};

const kCandidates = inviteCandidates(
  [contact('@bob:example.org', 'bob'), contact('@alice:example.org', 'Alice'), contact('@zhang:example.org', '张三'), contact('@li:example.org', '李四')],
  '@me:example.org',
);

// The first render of this file is the first use of pinyin in it: nothing waits for it.
describe('the member picker on its first render', () => {
  it('groups and matches Chinese names by their pinyin at once, never under "#"', async () => {
    ipc = installPeopleDouble();
    renderPeople(
      <MemberPicker candidates={kCandidates} selected={[]} onSelectedChange={() => {}} title="Pick" labels={kLabels} access={kNoPlatformAccess} />,
    );
    expect(screen.getAllByRole('region').map((r) => r.getAttribute('aria-label'))).toEqual(['A', 'B', 'L', 'Z']);
    expect(screen.queryByRole('region', { name: '#' })).toBeNull();
    await userEvent.type(screen.getByRole('searchbox', { name: 'Search' }), 'li');
    expect(screen.queryByText('No matching members')).toBeNull();
    expect(within(screen.getByRole('region', { name: 'L' })).getByRole('checkbox', { name: '李四' })).toBeInTheDocument();
    await userEvent.clear(screen.getByRole('searchbox', { name: 'Search' }));
    expect(screen.getAllByRole('region').map((r) => r.getAttribute('aria-label'))).toEqual(['A', 'B', 'L', 'Z']);
  });
});

const kGrouped: PickerLabels = {
  ...kLabels,
  selectAll: 'Select all',
  groupFilter: {
    label: 'Contact group',
    names: { all: 'All contacts', contacts: 'Contacts', wexel: 'Wexel assistants', tovra: 'Tovra assistants' },
    empty: 'No members in this group',
  },
};
const person = (userId: string, displayName: string, agentSource?: string): InviteCandidate => ({
  userId, displayName, avatarUrl: null, localpartLabel: `@${userId.slice(1).split(':')[0]}`, kind: agentSource ? 'agent' : 'contact', agentSource,
});
const kAnn = person('@ann:example.org', 'Ann');
const kBea = person('@bea:example.org', 'Bea');
const kCoder = person('@coder:example.org', 'Coder', 'wexel_assistant');
const kFixed: FixedPerson = { userId: '@fay:example.org', displayName: 'Fay', localpartLabel: '@fay' };
const kWexel: PlatformAccess = { ...kNoPlatformAccess, wexel: true };

// Holds the selection as a dialog does, so the picker shows what its changes did.
function Picker(props: { candidates: readonly InviteCandidate[]; initial?: string[]; fixed?: FixedPerson[]; disabled?: boolean }) {
  const [selected, setSelected] = useState<string[]>(props.initial ?? []);
  const [access, setAccess] = useState(kWexel);
  return (
    <>
      <button type="button" onClick={() => setAccess(kNoPlatformAccess)}>lose access</button>
      <MemberPicker candidates={props.candidates} selected={selected} onSelectedChange={setSelected} title="Pick" labels={kGrouped}
        access={access} fixed={props.fixed} disabled={props.disabled} />
    </>
  );
}
const listed = () => screen.queryAllByRole('checkbox').filter((c) => c.getAttribute('aria-label') !== null).map((c) => c.getAttribute('aria-label'));
const chosenList = () => within(screen.getByRole('list')).queryAllByRole('listitem').map((li) => within(li).getByText(/^@/).textContent);

describe('the member picker', () => {
  it.each<[string, readonly InviteCandidate[], string | null, string, string]>([
    ['no candidates at all', [], null, '', 'No members available'],
    ['a group with nobody in it and no search', [kAnn], 'wexel', '', 'No members in this group'],
    ['a group with a search that matches nobody', [kAnn, kCoder], 'wexel', 'zz', 'No matching members'],
    ['all, with a search that matches nobody', [kAnn], null, 'zz', 'No matching members'],
  ])('says why the list is empty: %s', async (_, candidates, group, search, text) => {
    ipc = installPeopleDouble();
    renderPeople(<Picker candidates={candidates} />);
    if (group) await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Contact group' }), group);
    if (search) await userEvent.type(screen.getByRole('searchbox', { name: 'Search' }), search);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(listed()).toEqual([]);
    // The select-all row needs people in the list.
    expect(screen.queryByRole('checkbox', { name: 'Select all' })).toBeNull();
  });

  it('selects every candidate from the select-all row, not only those the search shows, and clears them again', async () => {
    ipc = installPeopleDouble();
    renderPeople(<Picker candidates={[kAnn, kBea, kCoder]} fixed={[kFixed]} />);
    await userEvent.type(screen.getByRole('searchbox', { name: 'Search' }), 'ann');
    expect(listed()).toEqual(['Ann']);
    await userEvent.click(screen.getByRole('checkbox', { name: 'Select all' }));
    expect(chosenList()).toEqual(['@fay', '@ann', '@bea', '@coder']);
    expect(screen.getByRole('checkbox', { name: 'Select all' })).toBeChecked();
    await userEvent.click(screen.getByRole('checkbox', { name: 'Select all' }));
    expect(chosenList()).toEqual(['@fay']);
  });

  it('lists fixed people first and without a remove button, and removes a chosen person by its button', async () => {
    ipc = installPeopleDouble();
    renderPeople(<Picker candidates={[kAnn, kBea, person('@fay:example.org', 'Fay')]} fixed={[kFixed]} initial={['@bea:example.org']} />);
    // A fixed person is not offered on the left.
    expect(listed()).toEqual(['Ann', 'Bea']);
    expect(screen.getByText('2 selected')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Remove Fay' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Remove Bea' }));
    expect(chosenList()).toEqual(['@fay']);
    expect(screen.getByRole('checkbox', { name: 'Bea' })).not.toBeChecked();
  });

  it('falls back to all contacts when the chosen platform group loses its access', async () => {
    ipc = installPeopleDouble();
    renderPeople(<Picker candidates={[kAnn, kCoder]} />);
    const group = screen.getByRole('combobox', { name: 'Contact group' });
    await userEvent.selectOptions(group, 'wexel');
    expect(listed()).toEqual(['Coder']);
    await userEvent.click(screen.getByRole('button', { name: 'lose access' }));
    expect(screen.getByRole('combobox', { name: 'Contact group' })).toHaveValue('all');
    expect(within(screen.getByRole('combobox', { name: 'Contact group' })).queryByRole('option', { name: 'Wexel assistants' })).toBeNull();
    expect(listed()).toEqual(['Ann']);
  });

  it('changes nothing while disabled', async () => {
    ipc = installPeopleDouble();
    renderPeople(<Picker candidates={[kAnn, kBea]} initial={['@ann:example.org']} disabled />);
    for (const control of [
      screen.getByRole('searchbox', { name: 'Search' }),
      screen.getByRole('combobox', { name: 'Contact group' }),
      screen.getByRole('checkbox', { name: 'Select all' }),
      screen.getByRole('checkbox', { name: 'Ann' }),
      screen.getByRole('checkbox', { name: 'Bea' }),
      screen.getByRole('button', { name: 'Remove Ann' }),
    ]) {
      expect(control).toBeDisabled();
      await userEvent.click(control);
    }
    expect(chosenList()).toEqual(['@ann']);
    expect(screen.getByRole('checkbox', { name: 'Bea' })).not.toBeChecked();
  });
});
