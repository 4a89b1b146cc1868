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

  it('a records answer that is not one is a load failure', async () => {
    ipc.handle('matrix_get_meeting_records', () => ({ ongoing: [] }));
    await renderPage();
    expect(await screen.findByText('Could not load meeting records')).toBeTruthy();
  });
});
