import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import type { IpcDouble } from '../../testing/ipc-double';
import { contact, installPeopleDouble, renderPeople } from '../../testing/people-support';
import { MemberPicker, type PickerLabels } from './member-picker';
import { inviteCandidates, kNoPlatformAccess } from './people-model';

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
