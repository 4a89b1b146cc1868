import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MeetingPage } from './meeting-page';

const kOrigin = 'https://meet.example.org';
let ipc: IpcDouble;

const meeting = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  status: 'active',
  initiatorDisplayName: `Host ${id}`,
  startedAt: '2027-01-10T02:00:00Z',
  participantCount: 3,
  ...extra,
});

async function renderPage() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@me:x.org' });
  const router = createMemoryRouter([{ path: '/meeting', element: <MeetingPage /> }], { initialEntries: ['/meeting'] });
  render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <RouterProvider router={router} />
      </I18nextProvider>
    </QueryClientProvider>,
  );
  await waitFor(() => expect(ipc.callsOf('matrix_get_meeting_records').length).toBeGreaterThan(0));
  await act(async () => {});
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-meeting-id="${id}"]`);

beforeEach(async () => {
  ipc = installIpcDouble({
    handlers: {
      matrix_get_tamsi_config: () => ({ meeting: null }),
      matrix_get_effective_meeting_config: () => ({ origin: kOrigin, seamlessLogin: false }),
      open_meeting_window: () => true,
    },
  });
  await i18n.changeLanguage('en');
});

afterEach(() => {
  ipc.uninstall();
  vi.useRealTimers();
});

describe('meeting page', () => {
  it('starts and joins meetings through the meeting window', async () => {
    ipc.handle('matrix_get_meeting_records', () => ({ ongoing: [meeting('a', { joinUrl: `${kOrigin}/j/X` })], history: [], nextHistoryCursor: null }));
    await renderPage();
    await act(async () => fireEvent.click(screen.getByText('Start meeting')));
    await act(async () => fireEvent.click(within(row('a')!).getByText('Join meeting')));
    expect(ipc.callsOf('open_meeting_window')).toEqual([
      { request: { mode: 'create', source: 'outside_room' } },
      { request: { mode: 'join', joinUrl: `${kOrigin}/j/X` } },
    ]);
    ipc.handle('open_meeting_window', () => Promise.reject(new Error('no')));
    await act(async () => fireEvent.click(screen.getAllByText('Join meeting')[0]));
    expect(screen.getByRole('alert').textContent).toBe('Could not open Meeting');
  });

  it('shows two ongoing meetings, then the rest on request, and pages the past ones', async () => {
    ipc.handle('matrix_get_meeting_records', (args) =>
      args.historyCursor === 'c1'
        ? { ongoing: [], history: [meeting('h2', { status: 'ended' })], nextHistoryCursor: null }
        : { ongoing: [meeting('a'), meeting('b'), meeting('c')], history: [meeting('h1', { status: 'ended' })], nextHistoryCursor: 'c1' },
    );
    await renderPage();
    expect(row('c')).toBeNull();
    fireEvent.click(screen.getByText('Show 1 more'));
    expect(row('c')).not.toBeNull();
    await act(async () => fireEvent.click(screen.getByText('Load more')));
    expect(row('h2')).not.toBeNull();
    expect(screen.queryByText('Load more')).toBeNull();
    expect(ipc.callsOf('matrix_get_meeting_records').at(-1)).toEqual({ meetingOrigin: kOrigin, historyCursor: 'c1' });
  });

  it('a retried meeting is processing at once and its minutes are followed until done', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let state = 'failed';
    ipc.handle('matrix_get_meeting_records', () => ({
      ongoing: [],
      history: [
        meeting('m', {
          status: 'ended',
          hostedByMe: true,
          minutesState: state === 'completed' ? 'completed' : 'failed',
          minutesImportRetryable: true,
          minutesPreview: state === 'completed' ? { title: 'Notes', overview: 'We agreed.' } : null,
        }),
      ],
      nextHistoryCursor: null,
    }));
    ipc.handle('matrix_retry_meeting_minutes', () => ({}));
    ipc.handle('matrix_get_meeting_minutes_status', () => ({ meetingId: 'm', state, retryable: false }));
    await renderPage();
    state = 'pending';
    await act(async () => fireEvent.click(within(row('m')!).getByText('Retry')));
    expect(within(row('m')!).getByText('Processing')).toBeTruthy();
    state = 'completed';
    await act(async () => vi.advanceTimersByTime(3100));
    await act(async () => {});
    expect(within(row('m')!).getByText('We agreed.')).toBeTruthy();
    expect(within(row('m')!).getByText('View now')).toBeTruthy();
  });

  it('shows a spinner while the records load, and spins the refresh button while a refresh runs', async () => {
    let answer: (v: unknown) => void = () => {};
    ipc.handle('matrix_get_meeting_records', () => new Promise((done) => (answer = done)));
    await renderPage();
    expect(screen.getByRole('status', { name: 'Loading…' })).toBeTruthy();
    await act(async () => answer({ ongoing: [], history: [], nextHistoryCursor: null }));
    expect(screen.queryByRole('status', { name: 'Loading…' })).toBeNull();
    const refresh = screen.getByRole('button', { name: 'Refresh meeting records' });
    expect(refresh).not.toHaveAttribute('aria-busy');
    await act(async () => fireEvent.click(refresh));
    expect(refresh).toHaveAttribute('aria-busy', 'true');
    expect(refresh).toBeDisabled();
    await act(async () => answer({ ongoing: [], history: [], nextHistoryCursor: null }));
    expect(refresh).not.toHaveAttribute('aria-busy');
    expect(refresh).toBeEnabled();
  });

  it.each(['matrix_get_tamsi_config', 'matrix_get_effective_meeting_config'])('shows the spinner while %s is still to answer', async (command) => {
    ipc.handle(command, () => new Promise(() => {}));
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(queryKeys.session(), { hasSession: true, userId: '@me:x.org' });
    const router = createMemoryRouter([{ path: '/meeting', element: <MeetingPage /> }], { initialEntries: ['/meeting'] });
    render(
      <QueryClientProvider client={client}>
        <I18nextProvider i18n={i18n}>
          <RouterProvider router={router} />
        </I18nextProvider>
      </QueryClientProvider>,
    );
    await waitFor(() => expect(ipc.callsOf(command).length).toBe(1));
    expect(screen.getByRole('status', { name: 'Loading…' })).toBeTruthy();
    expect(ipc.callsOf('matrix_get_meeting_records')).toEqual([]);
  });

  it('a records answer that is not one is a load failure', async () => {
    ipc.handle('matrix_get_meeting_records', () => ({ ongoing: [] }));
    await renderPage();
    expect(await screen.findByText('Could not load meeting records')).toBeTruthy();
  });
});

describe('syncing meeting notes into a workspace', () => {
  const room = (roomId: string, name: string, latestTs: number, extra: Record<string, unknown> = {}) => ({ roomId, name, latestTs, membership: 'join', ...extra });
  const rooms = [
    room('!old:x', 'Old design', 100, { workspaces: [{ id: 'w-old', name: 'Design space', sourceType: 'wexel' }] }),
    room('!new:x', 'Launch', 300, { workspaces: [{ id: 'w-plain', name: 'Code', bridgeProvider: 'code-bridge' }, { id: 'w-launch', name: 'Launch docs', bridgeProvider: 'wexel-bridge' }] }),
    room('!tovra:x', 'Ops', 200, { workspaces: [{ id: 'w-ops', name: 'Ops space', sourceType: 'tovra' }] }),
    room('!none:x', 'Chat', 400),
    room('!unnamed:x', '', 50, { workspaces: [{ id: 'w-unnamed', name: 'Spare', sourceType: 'wexel' }] }),
    room('!left:x', 'Left', 500, { membership: 'leave', workspaces: [{ id: 'w-left', name: 'Gone', sourceType: 'wexel' }] }),
  ];
  const syncable = (extra: Record<string, unknown> = {}) => ({
    ongoing: [],
    history: [meeting('m', { status: 'ended', hostedByMe: true, minutesState: 'workspace_missing', ...extra })],
    nextHistoryCursor: null,
  });

  beforeEach(() => {
    ipc.handle('matrix_get_tamsi_config', () => ({ meeting: null, workspaces: { wexelProvider: { id: 'wexel-bridge', name: 'Wexel' }, tovraProvider: null } }));
    ipc.handle('matrix_list_rooms', () => ({ rooms, ready: true, roomListReady: true }));
    ipc.handle('matrix_get_meeting_minutes_status', () => ({ meetingId: 'm', state: 'pending', retryable: false }));
  });

  const openDialog = async () => {
    await act(async () => fireEvent.click(within(row('m')!).getByText('Sync notes')));
    const dialog = await screen.findByRole('dialog', { name: 'Sync meeting notes' });
    await within(dialog).findByRole('listbox');
    return dialog;
  };
  const names = (dialog: HTMLElement) => within(dialog).queryAllByRole('option').map((o) => o.querySelector('span')?.textContent);

  it('offers the joined rooms with a Wexel or Tovra workspace, newest first, and syncs into the chosen one', async () => {
    ipc.handle('matrix_get_meeting_records', () => syncable());
    ipc.handle('matrix_sync_meeting_minutes', () => ({}));
    await renderPage();
    const dialog = await openDialog();
    // A room without a name goes by its identifier.
    expect(names(dialog)).toEqual(['Launch', 'Ops', 'Old design', '!unnamed:x']);
    expect(within(dialog).getByRole('option', { name: /Launch/ })).toHaveTextContent('Launch docs');
    expect(within(dialog).getByText('Select a room from the list')).toBeTruthy();
    const confirm = within(dialog).getByRole('button', { name: 'Confirm' });
    expect(confirm).toBeDisabled();
    fireEvent.click(within(dialog).getByRole('option', { name: /Launch/ }));
    expect(within(dialog).getByRole('option', { name: /Launch/ })).toHaveAttribute('aria-selected', 'true');
    await act(async () => fireEvent.click(confirm));
    expect(ipc.callsOf('matrix_sync_meeting_minutes')).toEqual([{ meetingOrigin: kOrigin, meetingId: 'm', workspaceId: 'w-launch' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(row('m')!).getByText('Processing')).toBeTruthy();
  });

  it('searches room and workspace names; Escape empties the search before it closes', async () => {
    ipc.handle('matrix_get_meeting_records', () => syncable());
    await renderPage();
    const dialog = await openDialog();
    const field = within(dialog).getByRole('searchbox', { name: 'Search rooms' });
    fireEvent.change(field, { target: { value: 'SPACE' } });
    expect(names(dialog)).toEqual(['Ops', 'Old design']);
    fireEvent.change(field, { target: { value: 'nothing like it' } });
    expect(within(dialog).getByText('No matching rooms')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field).toHaveValue('');
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.keyDown(field, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('while the sync is sent, Escape neither empties the search nor closes the dialog', async () => {
    ipc.handle('matrix_get_meeting_records', () => syncable());
    let answer: (v: unknown) => void = () => {};
    ipc.handle('matrix_sync_meeting_minutes', () => new Promise((resolve) => (answer = resolve)));
    await renderPage();
    const dialog = await openDialog();
    const field = within(dialog).getByRole('searchbox', { name: 'Search rooms' });
    fireEvent.change(field, { target: { value: 'Ops' } });
    fireEvent.click(within(dialog).getByRole('option', { name: /Ops/ }));
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' })));
    expect(within(dialog).getByRole('button', { name: 'Syncing' })).toBeDisabled();
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.keyDown(field, { key: 'Escape' });
    expect(field).toHaveValue('Ops');
    expect(screen.getByRole('dialog')).toBeTruthy();
    await act(async () => answer({}));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('a choice can be cleared, and a failed sync keeps the dialog with the failure', async () => {
    ipc.handle('matrix_get_meeting_records', () => syncable());
    ipc.handle('matrix_sync_meeting_minutes', () => Promise.reject({ kind: 'Matrix', message: 'no' }));
    await renderPage();
    const dialog = await openDialog();
    fireEvent.click(within(dialog).getByRole('option', { name: /Ops/ }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Clear selection' }));
    expect(within(dialog).getByText('Select a room from the list')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('option', { name: /Ops/ }));
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm' })));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Could not sync meeting notes. Please try again.');
    expect(within(row('m')!).getByText('Sync notes')).toBeTruthy();
  });

  it('a room list that cannot be read opens the dialog empty with the failure', async () => {
    ipc.handle('matrix_get_meeting_records', () => syncable());
    ipc.handle('matrix_list_rooms', () => Promise.reject(new Error('offline')));
    await renderPage();
    await act(async () => fireEvent.click(within(row('m')!).getByText('Sync notes')));
    const dialog = await screen.findByRole('dialog', { name: 'Sync meeting notes' });
    expect(await within(dialog).findByText('No rooms are available for syncing')).toBeTruthy();
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Could not sync meeting notes. Please try again.');
  });

  it.each([
    ['a missing workspace', { minutesState: 'workspace_missing' }, true],
    ['an ended, sync-eligible meeting without minutes', { minutesSyncEligible: true }, true],
    ['an unavailable, sync-eligible meeting', { minutesState: 'unavailable', minutesSyncEligible: true }, true],
    ['an ended meeting that is not eligible', {}, false],
  ])('%s offers "Sync notes": %s', async (_, extra, offered) => {
    ipc.handle('matrix_get_meeting_records', () => syncable({ minutesState: undefined, ...extra }));
    await renderPage();
    expect(within(row('m')!).queryByText('Sync notes') !== null).toBe(offered);
  });

  it('only the host may sync', async () => {
    ipc.handle('matrix_get_meeting_records', () => syncable({ hostedByMe: false }));
    await renderPage();
    const button = within(row('m')!).getByText('Sync notes');
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute('title', 'Only the meeting initiator can sync notes');
  });
});
