import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AuxiliaryPage } from '../../frame/auxiliary-page';
import { payloadGlobals } from '../../frame/page-payload';
import { createPageQueryClient } from '../../frame/query-client';
import { queryKeys } from '../../data/query-keys';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { schedulePayload } from './schedule-model';
import { SchedulePage } from './schedule-page';

const kGlobals = payloadGlobals('Schedule');
type Globals = Record<string, unknown>;
type Held = { resolve: (v: unknown) => void; reject: (e: unknown) => void };

const kRoom = '!design:s';
const kPayload = { roomId: kRoom, roomName: 'Design' };
const kAllowed = { enabled: true, canRead: true, canDismissProposal: true };

const schedule = (id: string, extra: Record<string, unknown> = {}) => ({
  id, message: `Message ${id}`, normalizedRuleSummary: 'Every weekday at 09:00', status: 'active',
  nextRunAt: '2026-03-02T09:00:00Z', effectiveTimezone: 'Europe/Berlin', createdBy: '@ann:s',
  health: { status: 'healthy' }, revision: 4, ...extra,
});
const proposal = (id: string, extra: Record<string, unknown> = {}) => ({
  id, proposalDigest: `digest-${id}`, status: 'pending', operation: 'create',
  snapshot: { message: `Proposed ${id}`, normalizedRuleSummary: 'Every Monday', nextRunAt: null }, ...extra,
});

let ipc: IpcDouble;
let proposals: unknown[];
let schedules: unknown[];
const requestOf = (args: Record<string, unknown>) => args.request as Record<string, unknown>;

function install(handlers: Record<string, CommandHandler> = {}) {
  ipc = installIpcDouble({
    windowLabel: 'room-schedule-design',
    handlers: {
      room_schedule_capabilities: () => kAllowed,
      room_schedule_list: () => ({ items: schedules, page: { hasMore: false } }),
      room_schedule_proposals: () => ({ items: proposals, page: { hasMore: false } }),
      room_schedule_calendar: () => ({ items: [], page: { hasMore: false } }),
      room_schedule_occurrences: () => ({ items: [], page: { hasMore: false } }),
      matrix_get_room_members: () => [{ userId: '@bo:s', displayName: 'Bo Li', membership: 'join' }],
      focus_main_window: () => null,
      app_log_frontend: () => null,
      'plugin:window|close': () => null,
      ...handlers,
    },
  });
}

beforeEach(() => {
  proposals = [];
  schedules = [schedule('s1'), schedule('s2', { status: 'cancelled', message: 'Old [@Bo](@bo:s) reminder' })];
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
  delete (window as unknown as Globals)[kGlobals.initial];
});

function mount(initial: unknown = kPayload, client = createPageQueryClient()) {
  (window as unknown as Globals)[kGlobals.initial] = initial;
  return render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={client}>
        <AuxiliaryPage page="schedule" globals={kGlobals} normalize={schedulePayload} closeOnEscape={false}>
          {(payload) => <SchedulePage payload={payload} />}
        </AuxiliaryPage>
      </QueryClientProvider>
    </I18nextProvider>,
  );
}
const receive = (payload: unknown) =>
  act(() => ((window as unknown as Globals)[kGlobals.receive] as (p: unknown) => void)(payload));
const hold = (into: Held[]) => () => new Promise((resolve, reject) => into.push({ resolve, reject }));

describe('the schedule window gate', () => {
  it.each([
    [{ enabled: false, canRead: true }, 'Schedules are unavailable in this Room.'],
    [{ enabled: true, canRead: false }, 'You do not have permission to view schedules in this Room.'],
  ])('for %j shows only its text and loads nothing else', async (answer, shown) => {
    install({ room_schedule_capabilities: () => answer });
    mount();
    await screen.findByText(shown);
    expect(ipc.calls.map((c) => c.command)).toEqual(['room_schedule_capabilities']);
    expect(requestOf(ipc.callsOf('room_schedule_capabilities')[0])).toMatchObject({ roomId: kRoom, resourceId: 'capabilities' });
  });

  it('says the context is missing without a usable payload', () => {
    install();
    mount({ roomId: '!r:s', roomName: ' ' });
    expect(screen.getByText('Schedule window context is missing.')).toBeTruthy();
    expect(ipc.calls).toHaveLength(0);
  });

  it('shows loading, then a failure with Retry that asks again only when told', async () => {
    const held: Held[] = [];
    install({ room_schedule_capabilities: hold(held) });
    mount();
    expect(screen.getByText('Loading schedule capability')).toBeTruthy();
    await act(async () => held[0].reject({ status: 503 }));
    await screen.findByText('Schedule capability could not be checked.');
    expect(held).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(held).toHaveLength(2));
    await act(async () => held[1].resolve(kAllowed));
    await screen.findByRole('heading', { name: 'Schedules · Design' });
  });
});

describe('the list view', () => {
  it('lists the schedules, strikes cancelled ones and renders mentions as names', async () => {
    install();
    mount();
    const old = await screen.findByText('Old @Bo Li reminder');
    expect(old.className).toContain('schedule-message--cancelled');
    expect(screen.getByText('Message s1').className).not.toContain('cancelled');
    expect(requestOf(ipc.callsOf('room_schedule_list')[0]).input).toEqual({ statuses: [], limit: 100 });
    expect(requestOf(ipc.callsOf('room_schedule_proposals')[0])).toMatchObject({ cursor: null, limit: 100 });
    expect(screen.getByText('Select a schedule to view details and execution history.')).toBeTruthy();
  });

  it('names mentioned members from the room members every window keeps, and follows their changes', async () => {
    install();
    const client = createPageQueryClient();
    mount(kPayload, client);
    await screen.findByText('Old @Bo Li reminder');
    ipc.handle('matrix_get_room_members', () => [{ userId: '@bo:s', displayName: 'Bo Chen', membership: 'join' }]);
    // What the event bridge does on matrix:members-updated for the room.
    await act(async () => client.invalidateQueries({ queryKey: queryKeys.members(kRoom) }));
    expect(await screen.findByText('Old @Bo Chen reminder')).toBeTruthy();
  });

  it.each([
    ['en', ['active', 'paused', 'cancelled', 'completed', 'archived', 'constructor']],
    ['zh-CN', ['active', 'paused', 'cancelled', 'completed', 'archived', 'constructor']],
  ] as const)('shows each schedule status in %s as the service sent it', async (language, shown) => {
    schedules = ['active', 'paused', 'cancelled', 'completed', 'archived', 'constructor'].map((status, n) => schedule(`s${n}`, { status }));
    await i18n.changeLanguage(language);
    try {
      install();
      mount();
      await waitFor(() => expect(document.querySelector('.schedule-list button')).not.toBeNull());
      const list = document.querySelector('.schedule-list') as HTMLElement;
      expect([...list.querySelectorAll('.schedule-status')].map((e) => e.textContent)).toEqual(shown);
    } finally {
      await i18n.changeLanguage('en');
    }
  });

  it.each([
    [() => ({ items: [] }), 'No schedules in this Room'],
    [() => Promise.reject({ status: 500 }), 'Schedules could not be loaded.'],
  ])('shows the empty and failed list', async (answer, shown) => {
    install({ room_schedule_list: answer });
    // Without the cache's one retry, so that the failure shows without a wait.
    const client = createPageQueryClient();
    client.setDefaultOptions({ queries: { ...client.getDefaultOptions().queries, retry: false } });
    mount(kPayload, client);
    await screen.findByText(shown);
  });

  it('refreshes the schedules with the proposals in the list and with the month in the calendar', async () => {
    install();
    mount();
    await screen.findByText('Message s1');
    const counts = () => ['room_schedule_list', 'room_schedule_proposals', 'room_schedule_calendar'].map((c) => ipc.callsOf(c).length);
    expect(counts()).toEqual([1, 1, 0]);
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(counts()).toEqual([2, 2, 0]));
    fireEvent.click(screen.getByRole('button', { name: 'Calendar' }));
    await screen.findByText('No scheduled occurrences this month');
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(counts()).toEqual([3, 2, 2]));
  });

  it('confirms with the digest and, when that fails, says so and still refreshes', async () => {
    proposals = [proposal('p1'), proposal('p2', { operation: 'update', status: 'claimed' })];
    const held: Held[] = [];
    install({ room_schedule_confirm_proposal: hold(held) });
    mount();
    const section = await screen.findByRole('region', { name: 'Pending confirmation (2)' });
    const update = within(section).getByRole('button', { name: 'Confirm update' });
    expect((update as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(section).getByRole('button', { name: 'Confirm create' }));
    await waitFor(() => expect(within(section).getAllByRole('button', { name: 'Confirming result' })).toHaveLength(2));
    expect(within(section).getAllByRole('button', { name: 'Dismiss' }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    expect(requestOf(ipc.callsOf('room_schedule_confirm_proposal')[0])).toMatchObject({ proposalId: 'p1', expectedProposalDigest: 'digest-p1' });
    const [lists, props] = [ipc.callsOf('room_schedule_list').length, ipc.callsOf('room_schedule_proposals').length];
    await act(async () => held[0].reject({ status: 500 }));
    await screen.findByText('Confirmation did not complete. Refresh to reconcile the final result.');
    await waitFor(() => {
      expect(ipc.callsOf('room_schedule_list').length).toBeGreaterThan(lists);
      expect(ipc.callsOf('room_schedule_proposals').length).toBeGreaterThan(props);
    });
  });

  it('hides the only proposal at once on dismissal and brings it back when that fails', async () => {
    proposals = [proposal('p1')];
    const held: Held[] = [];
    install({ room_schedule_dismiss_proposal: hold(held) });
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Dismiss' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Dismiss this schedule proposal?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Dismiss' }));
    await waitFor(() => expect(screen.queryByRole('region', { name: /Pending confirmation/ })).toBeNull());
    expect(within(dialog).getByRole('button', { name: 'Dismissing' })).toBeTruthy();
    // While it runs, Escape neither closes the dialog nor the window.
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(0);
    expect(requestOf(ipc.callsOf('room_schedule_dismiss_proposal')[0])).toMatchObject({ proposalId: 'p1', expectedProposalDigest: 'digest-p1' });
    await act(async () => held[0].reject({ status: 409 }));
    await within(dialog).findByText('This proposal could not be dismissed. Try again.');
    await screen.findByRole('region', { name: 'Pending confirmation (1)' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Dismiss' }));
    proposals = [];
    await waitFor(() => expect(held).toHaveLength(2));
    await act(async () => held[1].resolve(proposal('p1', { status: 'dismissed' })));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(screen.queryByRole('region', { name: /Pending confirmation/ })).toBeNull();
  });

  it('asks for the proposals every 15 seconds, and only while the list shows', async () => {
    vi.useFakeTimers();
    proposals = [proposal('p1')];
    install();
    mount();
    const advance = async (ms: number) => {
      await act(() => vi.advanceTimersByTimeAsync(ms));
      for (let i = 0; i < 4; i++) await act(() => Promise.resolve());
    };
    await advance(1);
    const asked = () => ipc.callsOf('room_schedule_proposals').length;
    expect(asked()).toBe(1);
    await advance(14_000);
    expect(asked()).toBe(1);
    await advance(1_000);
    expect(asked()).toBe(2);
    fireEvent.click(screen.getByRole('button', { name: 'Calendar' }));
    await advance(45_000);
    expect(asked()).toBe(2);
  });

  it('hides Dismiss without the right to dismiss', async () => {
    proposals = [proposal('p1')];
    install({ room_schedule_capabilities: () => ({ ...kAllowed, canDismissProposal: false }) });
    mount();
    await screen.findByRole('button', { name: 'Confirm create' });
    expect(screen.queryByRole('button', { name: 'Dismiss' })).toBeNull();
  });

  it('closes the window on Escape when nothing else takes it', async () => {
    install();
    mount();
    await screen.findByText('Message s1');
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(ipc.callsOf('plugin:window|close')).toHaveLength(1));
  });
});

describe('a selected schedule', () => {
  const history = [
    { occurrenceId: 'o1', scheduledAt: '2026-03-01T09:00:00Z', status: 'sent', attemptCount: 1, verificationStatus: 'verified', terminalReasonSummary: '', eventId: '$sent' },
    { occurrenceId: 'o2', scheduledAt: '2026-03-02T09:00:00Z', status: 'failed', attemptCount: 3, verificationStatus: 'invalid', terminalReasonSummary: 'Room is read-only', eventId: null },
  ];

  it('shows its details and history and opens a sent message in the main window', async () => {
    install({ room_schedule_occurrences: () => ({ items: history }) });
    mount();
    fireEvent.click(await screen.findByText('Message s1'));
    const details = screen.getByRole('complementary');
    await within(details).findByText('Sent');
    expect(within(details).getByRole('heading', { name: 'Message s1' })).toBeTruthy();
    expect(within(details).getByText('Europe/Berlin')).toBeTruthy();
    expect(within(details).getByText('healthy')).toBeTruthy();
    expect(within(details).getByText('3 attempts · Verification failed · Room is read-only')).toBeTruthy();
    const input = requestOf(ipc.callsOf('room_schedule_occurrences')[0]).input as Record<string, unknown>;
    expect(input).toMatchObject({ scheduleId: 's1', statuses: [], limit: 100 });
    const days = (Date.parse(input.to as string) - Date.parse(input.from as string)) / 86_400_000;
    expect(days).toBeCloseTo(91, 3);
    const open = within(details).getAllByRole('button', { name: 'Open message' });
    expect(open).toHaveLength(1);
    fireEvent.click(open[0]);
    await waitFor(() => expect(ipc.callsOf('focus_main_window')).toHaveLength(1));
    expect(ipc.emitted).toContainEqual({ event: 'app:task-thread-selected', payload: { roomId: kRoom, eventId: '$sent' } });
  });

  it.each([
    ['en', 'Mar 2, 2026, 4:00 AM', 'Mar 1, 2026, 4:00 AM'],
    ['zh-CN', '2026年3月2日 04:00', '2026年3月1日 04:00'],
  ] as const)('shows its detail and history times in the local zone without a zone name (%s)', async (language, nextRun, sent) => {
    const zone = process.env.TZ;
    process.env.TZ = 'America/New_York';
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T20:00:00Z'));
    schedules = [schedule('s1', { effectiveTimezone: null })];
    await i18n.changeLanguage(language);
    try {
      install({ room_schedule_occurrences: () => ({ items: history.slice(0, 1) }) });
      mount();
      fireEvent.click(await screen.findByText('Message s1'));
      const details = screen.getByRole('complementary');
      await within(details).findByText(sent);
      const fields = Object.fromEntries([...details.querySelectorAll('dl > div')].map((d) => [d.children[0].textContent, d.children[1].textContent]));
      expect(fields).toMatchObject(language === 'en' ? { Timezone: 'UTC', 'Next run': nextRun } : { 时区: 'UTC', 下次执行: nextRun });
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
      await i18n.changeLanguage('en');
    }
  });

  it('says a history that could not be loaded is not empty, with no control of its own', async () => {
    install({ room_schedule_occurrences: () => { throw new Error('offline'); } });
    mount();
    fireEvent.click(await screen.findByText('Message s1'));
    const details = screen.getByRole('complementary');
    expect(within(details).queryByRole('status')).toBeNull();
    expect(await within(details).findByRole('alert')).toHaveTextContent(/^Execution history could not be loaded\.$/);
    expect(within(details).queryByText('No execution history')).toBeNull();
    expect(within(details).queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('opening a message whose main window cannot be raised logs nothing', async () => {
    install({ room_schedule_occurrences: () => ({ items: history }), focus_main_window: () => { throw new Error('gone'); } });
    mount();
    fireEvent.click(await screen.findByText('Message s1'));
    const details = screen.getByRole('complementary');
    fireEvent.click(await within(details).findByRole('button', { name: 'Open message' }));
    await waitFor(() => expect(ipc.callsOf('focus_main_window')).toHaveLength(1));
    await act(async () => {});
    expect(ipc.callsOf('app_log_frontend')).toEqual([]);
  });

  it('is cleared by a new payload, which retargets the window', async () => {
    install();
    mount();
    fireEvent.click(await screen.findByText('Message s1'));
    await screen.findByText('No execution history');
    receive({ roomId: '!other:s', roomName: 'Other' });
    await screen.findByRole('heading', { name: 'Schedules · Other' });
    expect(screen.getByText('Select a schedule to view details and execution history.')).toBeTruthy();
    await waitFor(() => expect(ipc.callsOf('room_schedule_list').some((a) => requestOf(a).roomId === '!other:s')).toBe(true));
  });
});

describe('the calendar view', () => {
  it('shows the month, a late run on its last day, and selects its schedule', async () => {
    const now = new Date();
    const last = new Date(now.getFullYear(), now.getMonth() + 1, 0, 23, 30);
    install({
      room_schedule_calendar: () => ({ items: [{ scheduleId: 's1', scheduledAt: last.toISOString(), message: 'Late [@Bo](@bo:s)' }], page: { hasMore: false } }),
    });
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Calendar' }));
    const run = await screen.findByRole('button', { name: 'Late @Bo Li' });
    expect(run.closest('[data-day]')?.getAttribute('data-day')).toBe(String(last.getDate()));
    expect(run.getAttribute('title')).toBe('23:30 Late @Bo Li');
    const input = requestOf(ipc.callsOf('room_schedule_calendar')[0]).input;
    expect(input).toEqual({
      from: new Date(now.getFullYear(), now.getMonth(), 1).toISOString(),
      to: new Date(now.getFullYear(), now.getMonth() + 1, 1).toISOString(),
      cursor: null,
      limit: 500,
    });
    fireEvent.click(run);
    await screen.findByRole('heading', { name: 'Message s1' });
  });

  it('leaves the month empty when a page lacks its cursor', async () => {
    let page = 0;
    install({
      room_schedule_calendar: () =>
        ++page === 1
          ? { items: [{ scheduleId: 's1', scheduledAt: new Date().toISOString(), message: 'Lost' }], page: { hasMore: true, nextCursor: 'c2' } }
          : { items: [], page: { hasMore: true } },
    });
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Calendar' }));
    await screen.findByText('No scheduled occurrences this month');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText('Schedule calendar response is missing the next cursor')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Lost' })).toBeNull();
  });
});
