import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { MeetingMinutesPage, recordingDuration } from './meeting-minutes-page';

let ipc: IpcDouble;

function renderAt(path: string) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(queryKeys.session(), { hasSession: true });
  const router = createMemoryRouter(
    [
      { path: '/meeting/minutes/:meetingId', element: <MeetingMinutesPage /> },
      { path: '/meeting', element: <p>list</p> },
    ],
    { initialEntries: [path] },
  );
  render(
    <QueryClientProvider client={client}>
      <I18nextProvider i18n={i18n}>
        <RouterProvider router={router} />
      </I18nextProvider>
    </QueryClientProvider>,
  );
  return router;
}

beforeEach(async () => {
  ipc = installIpcDouble({
    handlers: {
      matrix_get_tamsi_config: () => ({ meeting: null }),
      matrix_get_effective_meeting_config: () => ({ origin: 'https://meet.example.org', seamlessLogin: false }),
    },
  });
  await i18n.changeLanguage('en');
});

afterEach(() => ipc.uninstall());

describe('meeting minutes page', () => {
  it('renders the document with its sections and counts', async () => {
    ipc.handle('matrix_get_meeting_minutes', () => ({
      minutes: {
        title: 'Weekly sync',
        timeText: '录音时长：约 1小时2分',
        participants: [{ name: 'Alice Smith', role: 'host' }],
        topics: [{ title: 'Budget' }, { title: 'Hiring' }],
        overview: 'We **agreed**.',
        decisions: [{ title: 'Ship it', status: 'consensus', detail: 'Friday' }, { title: 'Office', status: 'maybe' }],
        actionItems: [{ text: 'Write notes' }],
      },
      meeting: { code: 'ABCD-EFGH-JKMN-PQRS' },
    }));
    renderAt('/meeting/minutes/m1');
    expect(await screen.findByText('Weekly sync')).toBeTruthy();
    expect(screen.getByText('1小时2分')).toBeTruthy();
    expect(screen.getByText('2 items')).toBeTruthy();
    expect(screen.getByText('ISSUE 02', { exact: false })).toBeTruthy();
    expect(screen.getByText('agreed').tagName).toBe('STRONG');
    expect(screen.getByText('Consensus')).toBeTruthy();
    expect(screen.getByText('maybe')).toBeTruthy();
    expect(screen.getByText('—')).toBeTruthy();
    expect(screen.getByText('ABCD-EFGH-JKMN-PQRS')).toBeTruthy();
    // A participant's chip holds the first two characters of the name, the role as its tooltip.
    const chip = within(screen.getByRole('region', { name: 'Participants' })).getByRole('listitem');
    expect([chip.textContent, chip.title]).toEqual(['Al', 'host']);
    expect(screen.queryByLabelText('Discussion chapters')).toBeNull();
    // Four counters: topics, chapters, decisions, action items.
    const counters = [...document.querySelectorAll('[class*="counters"] > li')].map((li) => li.textContent);
    expect(counters).toEqual(['2 Core topics', '0 Discussion chapters', '2 Key decisions', '1 Action items']);
    expect(ipc.callsOf('matrix_get_meeting_minutes')).toEqual([{ meetingOrigin: 'https://meet.example.org', meetingId: 'm1' }]);
  });

  it('a failed load offers to try again, and Back returns to the list', async () => {
    ipc.handle('matrix_get_meeting_minutes', () => Promise.reject(new Error('down')));
    const router = renderAt('/meeting/minutes/m1');
    expect(await screen.findByText('Could not load meeting minutes. Please try again.', { exact: false })).toBeTruthy();
    screen.getByText('Back', { exact: false }).click();
    await screen.findByText('list');
    expect(router.state.location.pathname).toBe('/meeting');
  });

  it('the refresh link of a failed load reads the minutes again, in the interface language', async () => {
    let fail = true;
    ipc.handle('matrix_get_meeting_minutes', () => (fail ? Promise.reject(new Error('down')) : { minutes: { title: 'Weekly sync', markdown: '' } }));
    await i18n.changeLanguage('zh-CN');
    renderAt('/meeting/minutes/m1');
    const again = await screen.findByRole('button', { name: '刷新' });
    fail = false;
    fireEvent.click(again);
    expect(await screen.findByText('Weekly sync')).toBeTruthy();
    expect(ipc.callsOf('matrix_get_meeting_minutes')).toHaveLength(2);
  });

  it('reads the recording duration without its label', () => {
    expect(recordingDuration('录音时长：约 45分钟')).toBe('45分钟');
    expect(recordingDuration('录音时长 12:30')).toBe('12:30');
    expect(recordingDuration(undefined)).toBe('-');
  });

  it.each([
    ['written', () => null, 'Copied'],
    ['refused', () => Promise.reject(new Error('no clipboard')), 'Copy failed. Please try again.'],
  ])('copies the markdown through the shell\'s clipboard: %s', async (_name, write, status) => {
    ipc.handle('matrix_get_meeting_minutes', () => ({ minutes: { title: 'Weekly sync', markdown: '# Weekly sync' } }));
    ipc.handle('plugin:clipboard-manager|write_text', write);
    renderAt('/meeting/minutes/m1');
    fireEvent.click(await screen.findByRole('button', { name: 'Copy' }));
    expect((await screen.findByRole('status')).textContent).toBe(status);
    expect(ipc.callsOf('plugin:clipboard-manager|write_text')).toEqual([{ text: '# Weekly sync' }]);
  });
});
