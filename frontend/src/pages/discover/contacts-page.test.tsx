import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import type { IpcDouble } from '../../testing/ipc-double';
import { isExternalContact } from './contacts-model';
import { ContactsPage } from './contacts-page';
import { installDiscoverDouble, renderDiscover } from '../../testing/discover-support';

let ipc: IpcDouble;
let directory: unknown = [];
const human = (userId: string, displayName: unknown, over: Record<string, unknown> = {}) =>
  ({ userId, displayName, avatarUrl: null, kind: 'human', ...over });

const renderContacts = () => renderDiscover('/discover/contacts', <ContactsPage />);
const list = () => screen.findByRole('list', { name: 'Contacts' });

beforeEach(async () => {
  await i18n.changeLanguage('en');
  directory = [];
  ipc = installDiscoverDouble({
    matrix_list_contact_candidates: () => directory,
    matrix_refresh_contact_avatars: () => ({ version: null, contacts: directory }),
  });
});
afterEach(() => ipc.uninstall());

describe('contacts page', () => {
  it.each([
    ['an empty directory', [], 'No contacts yet.'],
    ['only entries without an identifier and service users', [null, 7, 'x', {}, human('', 'Blank'),
      human('@_wexel_bot:hs', 'Bot', { kind: 'agent', agentSource: 'wexel_assistant' }), human('@_service_notification:hs', 'Notices')],
    'No contacts yet.'],
  ])('shows %s as empty', async (_, answer, text) => {
    directory = answer;
    renderContacts();
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('searchbox')).not.toBeInTheDocument();
  });

  it('reads the directory again when the page opens, even with a fresh list held', async () => {
    const { createPageQueryClient } = await import('../../frame/query-client');
    const { queryKeys } = await import('../../data/query-keys');
    const client = createPageQueryClient();
    client.setQueryData(queryKeys.contactCandidates(), [human('@old:hs', 'Old')]);
    let answer: (list: unknown) => void = () => {};
    ipc.handle('matrix_list_contact_candidates', () => new Promise((resolve) => (answer = resolve)));
    renderDiscover('/discover/contacts', <ContactsPage />, '/discover/contacts', client);
    expect(await screen.findByText('Old')).toBeInTheDocument();
    // The read starts as the page opens, not with the next poll.
    expect(client.getQueryState(queryKeys.contactCandidates())?.fetchStatus).toBe('fetching');
    act(() => answer([human('@new:hs', 'New')]));
    expect(await screen.findByText('New')).toBeInTheDocument();
  });

  it('says when the directory failed to load', async () => {
    ipc.handle('matrix_list_contact_candidates', () => Promise.reject({ code: 'Matrix', message: 'boom' }));
    renderContacts();
    expect(await screen.findByRole('alert', {}, { timeout: 4000 })).toHaveTextContent('Failed to load contacts.');
  });

  it('lists each person once in sections, names the ones without a name by their id, and shows scripts as text', async () => {
    directory = ([
      human('@bo:hs', 'Bo', { organizationId: 'org1' }),
      human('@bo:hs', 'Bo again'),
      human('@zed:hs', null, { organizationName: 'Org' }),
      human('@x:hs', '<img src=x onerror="window.hit=1">', { organizationId: 'org1' }),
      human('@ana2:hs', 'Ana'),
    ]);
    renderContacts();
    const rows = await within(await list()).findAllByRole('listitem');
    // Each row reads as the avatar's initial, the name and the badge.
    expect(rows.map((r) => r.textContent)).toEqual(['AAnaExternal', 'BBo', 'Zzed', '<<img src=x onerror="window.hit=1">']);
    expect(screen.getByRole('heading', { name: 'A' })).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '#' })).toBeInTheDocument();
    expect(document.querySelector('img')).toBeNull();
  });

  it('renders only the rows on screen of ten thousand contacts', async () => {
    directory = Array.from({ length: 10_000 }, (_, i) => human(`@u${i}:hs`, `Person ${String(i).padStart(5, '0')}`));
    renderContacts();
    const rows = await within(await list()).findAllByRole('listitem');
    expect(rows.length).toBeGreaterThan(0);
    expect(rows.length).toBeLessThan(60);
  });

  it('finds people by name or id and says when none match', async () => {
    const user = userEvent.setup();
    directory = [human('@ana:hs', 'Ana'), human('@bo:hs', 'Bo')];
    renderContacts();
    await list();
    await user.type(screen.getByRole('searchbox', { name: 'Search contacts' }), 'BO');
    await waitFor(() => expect(within(screen.getByRole('list', { name: 'Contacts' })).getAllByRole('listitem')).toHaveLength(1));
    await user.clear(screen.getByRole('searchbox'));
    await user.type(screen.getByRole('searchbox'), 'nobody');
    expect(await screen.findByText('No matching contacts.')).toBeInTheDocument();
  });

  it('opens the card of a person, whose Message button starts the direct chat and goes there', async () => {
    const user = userEvent.setup();
    directory = [human('@bo:hs', 'Bo')];
    ipc.handle('matrix_start_direct_chat', () => '!dm:hs');
    const router = renderContacts();
    await user.click(await screen.findByRole('button', { name: 'Open the card of Bo' }));
    const card = await screen.findByRole('dialog');
    expect(within(card).getByText('@bo:hs')).toBeInTheDocument();
    await user.click(within(card).getByRole('button', { name: 'Message' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/rooms/!dm%3Ahs'));
    expect(ipc.callsOf('matrix_start_direct_chat')).toEqual([{ request: { userId: '@bo:hs' } }]);
  });

  it('opens the card of a contact without looking its picture up', async () => {
    const user = userEvent.setup();
    directory = [human('@bo:hs', 'Bo')];
    ipc.handle('matrix_refresh_user_avatar', () => null);
    renderContacts();
    await user.click(await screen.findByRole('button', { name: 'Open the card of Bo' }));
    const card = await screen.findByRole('dialog');
    expect(within(card).getByText('@bo:hs')).toBeInTheDocument();
    expect(ipc.callsOf('matrix_refresh_user_avatar')).toEqual([]);
  });

  it('takes a search of any length', async () => {
    directory = [human('@bo:hs', 'Bo')];
    renderContacts();
    expect(await screen.findByRole('searchbox', { name: 'Search contacts' })).not.toHaveAttribute('maxlength');
  });

  it('asks once for the avatars of listed people who have none', async () => {
    directory = [human('@bo:hs', 'Bo'), human('@cy:hs', 'Cy', { avatarUrl: 'mxc://hs/a' })];
    renderContacts();
    await list();
    await waitFor(() => expect(ipc.callsOf('matrix_refresh_contact_avatars')).toEqual([{ userIds: ['@bo:hs'] }]));
  });

  it.each([
    [{ kind: 'human' }, true],
    [{ kind: 'human', organizationId: 'o' }, false],
    [{ kind: 'human', organizationName: 'Org' }, false],
    [{ kind: 'agent' }, false],
    [{ kind: 'human', userId: '@_wexel_x:hs' }, false],
  ])('counts %o as external: %s', (over, external) => {
    expect(isExternalContact({ userId: '@p:hs', ...over })).toBe(external);
  });
});
