import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { stubViewport } from '../../testing/viewport';
import { kLastSpaceKey, sessionRefreshDelay } from './minutes-app';
import { answering, kMinutesGlobals, meeting, minutesBackend, mountMinutes, recordingState, settle } from './testing/minutes-fixtures';
import { kDefaultFilters, meetingQuery, pageCount, pollDelay } from './use-meetings';

let ipc: IpcDouble;
function install(extra: Record<string, CommandHandler> = {}) {
  ipc = installIpcDouble({ windowLabel: 'minutes', handlers: minutesBackend(extra) });
}
beforeEach(async () => {
  stubViewport(600, 5000);
  localStorage.clear();
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
  ipc.uninstall();
  delete (window as unknown as Record<string, unknown>)[kMinutesGlobals.initial];
});

const kProbeOk = { microphone: { available: true }, systemAudio: { available: true }, appName: 'Tovra', appIdentifier: 'chat.tovra' };
const lease = { clientInstanceId: 'c1', sessionEpoch: 2 };
const liveSegment = (sequence: number, text: string) => ({ text, finalSegment: true, speakerId: 's1', sequence, startMs: sequence * 1000 });


/** The header's space picker: its button reads the current space's name. */
const spacePicker = () => document.querySelector<HTMLButtonElement>('.minutes-space-picker > button') as HTMLButtonElement;

describe('minutes window: spaces and meetings', () => {
  it.each<[string, number, () => Promise<void>]>([
    ['on the list', 1, async () => {}],
    ['in the search field', 0, async () => void (await userEvent.click(screen.getByRole('searchbox')))],
    ['with the upload dialog open', 0, async () => {
      await userEvent.click(screen.getByRole('button', { name: 'Upload audio' }));
      await screen.findByRole('dialog');
    }],
    ['with the space list open', 0, async () => {
      await userEvent.click(spacePicker());
      await screen.findByRole('dialog', { name: 'Spaces' });
    }],
  ])('Escape %s closes the window %i time(s)', async (_, closes, before) => {
    install({ 'plugin:window|close': () => null });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await before();
    await userEvent.keyboard('{Escape}');
    await settle();
    expect(ipc.callsOf('plugin:window|close')).toHaveLength(closes);
    // What the key closed instead is gone.
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('enters the first space, stores it, and lists its meetings with their details', async () => {
    install({ minutes_list_meetings: () => ({ meetings: [meeting('m1')], nextCursor: 'c2', hasMore: true, total: 45 }) });
    mountMinutes();
    await screen.findByText('Meeting m1');
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([{ workspaceId: 'ws1', workspacePlatform: 'wexel' }]);
    expect(localStorage.getItem(kLastSpaceKey)).toBe('ws1');
    const row = screen.getByText('Meeting m1').closest('li')!;
    expect(within(row).getByText('Completed')).toBeTruthy();
    expect(within(row).getByText('01:05')).toBeTruthy();
    expect(within(row).getByText('Ana')).toBeTruthy();
    expect(screen.getByText('Page 1/3')).toBeTruthy();
    expect(screen.getByText('45 listening notes')).toBeTruthy();
    // The wide layout's column heads.
    expect(document.querySelector('.minutes-row--head')?.textContent).toBe('TitleCreatedDurationCreator');
    const query = ipc.callsOf('minutes_list_meetings')[0];
    expect(Object.keys(query).sort()).toEqual(['createdFrom', 'createdTo']);
  });

  it.each([
    ['en', 0, '0 listening notes'],
    ['en', 1, '1 listening notes'],
    ['en', 2, '2 listening notes'],
    ['zh-CN', 0, '共 0 条听记'],
  ] as const)('counts the notes in %s as the service says them, %s, for one row', async (language, total, shown) => {
    await i18n.changeLanguage(language);
    install({ minutes_list_meetings: () => ({ meetings: [meeting('m1')], nextCursor: null, hasMore: total > 1, total }) });
    mountMinutes();
    await screen.findByText('Meeting m1');
    expect(document.querySelector('.minutes-pager')?.firstElementChild?.textContent).toBe(shown);
  });

  it.each([
    ['paused', 'en', 'Recording'],
    ['recording', 'en', 'Recording'],
    ['paused', 'zh-CN', '录音中'],
  ] as const)('labels the window header of a %s recording in %s %s', async (phase, language, label) => {
    await i18n.changeLanguage(language);
    install({
      minutes_list_meetings: () => ({ meetings: [meeting('m1', { status: 'recording' })], nextCursor: null, hasMore: false, total: 1 }),
      minutes_get_recording_state: () => recordingState(phase, 'm1', 30),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Meeting m1' }));
    await screen.findByRole('button', { name: language === 'en' ? 'Back to listening notes' : i18n.t('workspaces:minutesWindow.live.backToList') });
    expect(document.querySelector('.minutes-header .minutes-badge')?.textContent).toBe(label);
  });

  it('shows the service\'s untitled name in the interface\'s language, and the dates in the Chinese forms, in the list and in the detail', async () => {
    install({
      minutes_list_meetings: () => ({ meetings: [meeting('m1', { title: '未命名听记' })], nextCursor: null, hasMore: false, total: 1 }),
      minutes_get_meeting_detail: () => ({ meeting: meeting('m1', { title: '未命名听记' }), artifacts: {} }),
    });
    mountMinutes();
    const title = await screen.findByRole('button', { name: 'Untitled listening note' });
    const row = title.closest('li')!;
    // The creation time stands in the Chinese long form in every language.
    expect(within(row).getByText('2026年3月9日 10:00')).toBeTruthy();
    expect(row.textContent).not.toContain('未命名听记');
    await userEvent.click(title);
    const detail = await screen.findByRole('region', { name: 'Untitled listening note' });
    expect(within(detail).getByRole('heading', { name: /Untitled listening note/ })).toBeTruthy();
    // The start stands in the Chinese two-digit form in every language.
    expect(within(detail).getByText('2026/03/09 10:00')).toBeTruthy();
    // The title editor opens empty: the untitled text is no title to edit.
    await userEvent.click(within(detail).getByRole('button', { name: 'Edit title' }));
    expect(within(detail).getByRole('textbox', { name: 'Edit title' })).toHaveValue('');
  });

  it('goes back to page 1 on Refresh', async () => {
    install({
      minutes_list_meetings: ({ cursor }) =>
        cursor === 'c2'
          ? { meetings: [meeting('m21')], nextCursor: null, hasMore: false, total: 21 }
          : { meetings: [meeting('m1'), meeting('m2')], nextCursor: 'c2', hasMore: true, total: 21 },
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.click(screen.getByRole('button', { name: 'Next page' }));
    await screen.findByText('Meeting m21');
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await screen.findByText('Meeting m1');
    expect(screen.getByText('Page 1/2')).toBeTruthy();
    expect(ipc.callsOf('minutes_list_meetings')).toHaveLength(3);
    expect(ipc.callsOf('minutes_list_meetings')[2]).not.toHaveProperty('cursor');
  });

  it('pages with the cursor of the page before, shows a cached page without asking, and deletes after confirming', async () => {
    install({
      minutes_list_meetings: ({ cursor }) =>
        cursor === 'c2'
          ? { meetings: [meeting('m21')], nextCursor: null, hasMore: false, total: 21 }
          : { meetings: [meeting('m1'), meeting('m2')], nextCursor: 'c2', hasMore: true, total: 21 },
      minutes_delete_meeting: () => null,
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.click(screen.getByRole('button', { name: 'Next page' }));
    await screen.findByText('Meeting m21');
    expect(screen.getByText('Page 2/2')).toBeTruthy();
    expect(ipc.callsOf('minutes_list_meetings')[1]).toMatchObject({ cursor: 'c2' });
    await userEvent.click(screen.getByRole('button', { name: 'Previous page' }));
    await screen.findByText('Meeting m2');
    expect(ipc.callsOf('minutes_list_meetings')).toHaveLength(2);

    await userEvent.click(screen.getByRole('button', { name: 'Delete Meeting m2' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Delete "Meeting m2"? Its audio, transcript, and minutes will be removed.')).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByText('Meeting m2')).toBeNull());
    expect(ipc.callsOf('minutes_delete_meeting')).toEqual([{ meetingId: 'm2', revision: 1, commandId: expect.stringMatching(/^[0-9a-f-]{36}$/) as unknown }]);
    expect(screen.getByText('20 listening notes')).toBeTruthy();
  });

  it('applies a custom range only when it is complete and in order', async () => {
    install();
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Time' }), 'custom');
    const apply = screen.getByRole('button', { name: 'Apply' });
    fireEvent.change(screen.getByLabelText('Start date'), { target: { value: '2026-03-05' } });
    expect(apply).toBeDisabled();
    fireEvent.change(screen.getByLabelText('End date'), { target: { value: '2026-03-01' } });
    expect(apply).toBeDisabled();
    fireEvent.change(screen.getByLabelText('End date'), { target: { value: '2026-03-06' } });
    await userEvent.click(apply);
    await waitFor(() => expect(ipc.callsOf('minutes_list_meetings')).toHaveLength(2));
    expect(ipc.callsOf('minutes_list_meetings')[1]).toMatchObject({ createdFrom: '2026-03-04T16:00:00.000Z', createdTo: '2026-03-06T16:00:00.000Z' });
  });

  it('takes typed dates and arrow keys in the custom range, from the day the list shows', async () => {
    // 01:30 on 1 January in the list's calendar (UTC+08:00), still 31 December in Europe.
    const now = vi.spyOn(Date, 'now').mockReturnValue(Date.parse('2026-12-31T17:30:00Z'));
    try {
      install();
      mountMinutes();
      await screen.findByText('Meeting m1');
      await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Time' }), 'custom');
      const start = screen.getByRole('textbox', { name: 'Start date' });
      const end = screen.getByRole('textbox', { name: 'End date' });
      const apply = screen.getByRole('button', { name: 'Apply' });
      // From an empty field an arrow gives today; each further press moves a day.
      await userEvent.type(start, '{ArrowUp}');
      expect(start).toHaveValue('2027-01-01');
      await userEvent.type(end, '{ArrowDown}');
      expect(end).toHaveValue('2027-01-01');
      await userEvent.click(apply);
      await waitFor(() => expect(ipc.callsOf('minutes_list_meetings')).toHaveLength(2));
      expect(ipc.callsOf('minutes_list_meetings')[1]).toMatchObject({
        createdFrom: '2026-12-31T16:00:00.000Z',
        createdTo: '2027-01-01T16:00:00.000Z',
      });
      await userEvent.type(start, '{ArrowDown}{ArrowDown}');
      expect(start).toHaveValue('2026-12-30');
      // A typed date counts once it is a real day.
      await userEvent.clear(end);
      await userEvent.type(end, '2026-12-3');
      expect(apply).toBeDisabled();
      await userEvent.type(end, '1');
      expect(apply).toBeEnabled();
      await userEvent.clear(end);
      await userEvent.type(end, '2026/2/30');
      expect(apply).toBeDisabled();
      await userEvent.clear(end);
      await userEvent.type(end, '2026/12/31');
      await userEvent.click(apply);
      await waitFor(() => expect(ipc.callsOf('minutes_list_meetings')).toHaveLength(3));
      expect(ipc.callsOf('minutes_list_meetings')[2]).toMatchObject({
        createdFrom: '2026-12-29T16:00:00.000Z',
        createdTo: '2026-12-31T16:00:00.000Z',
      });
    } finally {
      now.mockRestore();
    }
  });

  it('enters the space the main window asks for', async () => {
    install();
    mountMinutes({ workspaceId: 'ws2' });
    await screen.findByText('Meeting m1');
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([{ workspaceId: 'ws2', workspacePlatform: 'wexel' }]);
  });

  const fullPage = (page: number) => Array.from({ length: 20 }, (_, i) => ({ id: `p${page}-${i}`, name: `Space ${page}.${i}` }));

  it('loads pages 2 and 3 for a requested space of page 3 and enters it', async () => {
    install({
      bridge_workspaces_list: ({ page }) => (page === 3 ? { workspaces: [{ id: 'far', name: 'Far' }], total: 41 } : { workspaces: fullPage(page as number), total: 41 }),
    });
    mountMinutes({ workspaceId: 'far' });
    await screen.findByText('Meeting m1');
    expect(ipc.callsOf('bridge_workspaces_list').map((c) => c.page)).toEqual([1, 2, 3]);
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([{ workspaceId: 'far', workspacePlatform: 'wexel' }]);
  });

  it('drops a requested space that no page holds and enters nothing', async () => {
    install({
      bridge_workspaces_list: ({ page }) => (page === 2 ? { workspaces: [{ id: 'last', name: 'Last' }] } : { workspaces: fullPage(1) }),
    });
    mountMinutes({ workspaceId: 'nowhere' });
    await screen.findByRole('button', { name: 'Last' });
    await settle();
    expect(ipc.callsOf('bridge_workspaces_list').map((c) => c.page)).toEqual([1, 2]);
    expect(screen.getByText('Choose a space')).toBeInTheDocument();
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([]);
  });

  it('asks once for a later page that fails, and again only on Retry', async () => {
    let failPage2 = true;
    install({
      bridge_workspaces_list: ({ page }) => {
        if (page === 1) return { workspaces: fullPage(1), total: 21 };
        if (failPage2) throw { code: 'MINUTES_NETWORK', message: 'offline' };
        return { workspaces: [{ id: 'far', name: 'Far' }], total: 21 };
      },
    });
    mountMinutes({ workspaceId: 'far' });
    await screen.findByText(i18n.t('workspaces:minutesWindow.workspacesLoadMoreFailed'));
    await settle(20);
    expect(ipc.callsOf('bridge_workspaces_list').map((c) => c.page)).toEqual([1, 2]);
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([]);
    failPage2 = false;
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByText('Meeting m1');
    expect(ipc.callsOf('bridge_workspaces_list').map((c) => c.page)).toEqual([1, 2, 2]);
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([{ workspaceId: 'far', workspacePlatform: 'wexel' }]);
  });

  it('leaves the window on the chooser when the stored space no longer exists', async () => {
    localStorage.setItem(kLastSpaceKey, 'gone');
    install();
    mountMinutes();
    // The chooser's title stands while the spaces still load; the spaces' buttons once they have.
    const beta = await screen.findByRole('button', { name: 'Beta' });
    expect(screen.getByText('Choose a space')).toBeInTheDocument();
    await userEvent.click(beta);
    await screen.findByText('Meeting m1');
    // The only sign-in is the user's choice: the window entered no space by itself.
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([{ workspaceId: 'ws2', workspacePlatform: 'wexel' }]);
    expect(localStorage.getItem(kLastSpaceKey)).toBe('ws2');
  });

  it('shows a failed load with the operation text and loads again on Retry', async () => {
    let fail = true;
    install({
      minutes_list_meetings: () => {
        if (fail) throw { code: 'MINUTES_SOMETHING', retryable: true, message: 'boom' };
        return { meetings: [meeting('m1')], total: 1 };
      },
    });
    mountMinutes();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Could not load listening notes');
    fail = false;
    await userEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await screen.findByText('Meeting m1');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['en', 'matrix_get_tamsi_config', 'Listening notes are not available for the current organization.'],
    ['zh-CN', 'matrix_get_tamsi_config', '当前组织暂未开通听记。'],
    ['en', 'matrix_get_organization_context', 'Listening notes are not available for the current organization.'],
  ] as const)('says in %s that listening notes are not available while %s cannot be read, and asks nothing more', async (language, command, text) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await i18n.changeLanguage(language);
    install({ [command]: () => Promise.reject({ code: 'Other', message: 'the platform configuration could not be fetched' }) });
    mountMinutes();
    await screen.findByText(text);
    const asked = ipc.callsOf(command).length;
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('button', { name: language === 'en' ? 'Retry' : '重试' })).toBeNull();
    await act(async () => { await vi.advanceTimersByTimeAsync(30_000); });
    expect(ipc.callsOf(command).length).toBe(asked);
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([]);
  });

  it('does not open a meeting that records on another device; its takeover leads into the recording view', async () => {
    const remote = meeting('m9', { status: 'recording', workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: ['takeover'] } });
    install({
      minutes_list_meetings: () => ({ meetings: [remote], total: 1 }),
      // The service grants the lease: the answer names the command, the workflow and the lease only.
      minutes_acquire_recording_lease: answering('minutes_acquire_recording_lease', ({ commandId }) => ({
        commandId: String(commandId),
        workflow: null,
        recordingLease: { ...lease, expiresAt: '2026-03-09T02:05:00Z' },
      })),
      minutes_start_recording: ({ meetingId }) => ({ started: true, state: recordingState('recording', meetingId as string, 120) }),
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript: [] }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Meeting m9' }));
    expect(screen.getByRole('alert').textContent).toContain('running on another device');
    // A recording seen in the list that is not this machine's starts an archive recovery (one at
    // a time: the one of entering the space may still run when the first page comes).
    const recoveries = ipc.callsOf('minutes_recover_pending_archives').length;
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => expect(ipc.callsOf('minutes_recover_pending_archives').length).toBe(recoveries + 1));
    await userEvent.click(screen.getByRole('button', { name: 'Take over' }));
    await screen.findByRole('button', { name: 'Back to listening notes' });
    const acquire = ipc.callsOf('minutes_acquire_recording_lease')[0];
    expect(acquire).toMatchObject({ meetingId: 'm9', mode: 'takeover' });
    expect(String(acquire.commandId)).toMatch(/^takeover-[0-9a-f-]{36}$/);
    expect(ipc.callsOf('minutes_start_recording')[0]).toMatchObject({ meetingId: 'm9', streamId: 'native:m9', clientInstanceId: 'c1', sessionEpoch: 2 });
  });

  it('shows a taken over note\'s live transcript only, and saves it after what its earlier sittings transcribed', async () => {
    const remote = meeting('m9', { status: 'recording', workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: ['takeover'] } });
    let transcript: unknown[] = [];
    let phase = 'idle';
    install({
      minutes_list_meetings: () => ({ meetings: [remote], total: 1 }),
      minutes_acquire_recording_lease: answering('minutes_acquire_recording_lease', ({ commandId }) => ({
        commandId: String(commandId),
        workflow: null,
        recordingLease: { ...lease, expiresAt: '2026-03-09T02:05:00Z' },
      })),
      // What the sittings before saved, as the window writes its snapshots.
      minutes_get_meeting_detail: () => ({
        meeting: remote,
        liveSummary: { sequence: 4 },
        liveTranscript: {
          identity_version: 1,
          segments: [{ sequence: 'seg-a', segment_id: 'seg-a', speaker_id: null, source: 'microphone', meeting_sequence: 1,
            start_ms: 5000, end_ms: 6000, timestamp_quality: 'upstream_range', final: true, text: 'Said in the first sitting' }],
          speaker_map: {},
        },
      }),
      minutes_start_recording: ({ meetingId }) => {
        phase = 'recording';
        return { started: true, state: recordingState('recording', meetingId as string, 18) };
      },
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript }),
      minutes_get_recording_state: () => recordingState(phase, phase === 'idle' ? null : 'm9', 19),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Take over' }));
    await screen.findByRole('button', { name: 'Back to listening notes' });
    await waitFor(() => expect(ipc.callsOf('minutes_get_meeting_detail').length).toBeGreaterThan(0));
    transcript = [{ ...liveSegment(1, 'Said after the takeover'), startMs: 18_500, endMs: 19_000 }];
    expect(await screen.findByText('Said after the takeover', {}, { timeout: 3000 })).toBeInTheDocument();
    // The transcript on the screen is the realtime state's.
    expect(screen.queryByText('Said in the first sitting')).toBeNull();
    await waitFor(
      () => {
        const saved = ipc.callsOf('minutes_save_meeting_snapshot').at(-1);
        const texts = ((saved?.transcript as { segments: { text: string }[] } | undefined)?.segments ?? []).map((x) => x.text);
        expect(texts).toEqual(['Said in the first sitting', 'Said after the takeover']);
      },
      { timeout: 5000 },
    );
  });

  it.each([
    ['retry_transcript', 'Retry transcription', 'minutes_retry_transcript', 'transcript-retry'],
    ['projection_retry', 'Retry speaker update', 'minutes_retry_projection', 'projection-retry'],
  ])('names a row\'s %s command by its prefix', async (action, label, command, prefix) => {
    const row = meeting('m2', { workflow: { lifecycle: { displayStatus: 'attention_required' }, availableActions: [action] } });
    install({ minutes_list_meetings: () => ({ meetings: [row], total: 1 }), [command]: () => ({ commandId: null, workflow: null }) });
    mountMinutes();
    await screen.findByText('Meeting m2');
    await userEvent.click(screen.getByRole('button', { name: label }));
    await waitFor(() => expect(ipc.callsOf(command)).toHaveLength(1));
    expect(String(ipc.callsOf(command)[0].commandId)).toMatch(new RegExp(`^${prefix}-[0-9a-f-]{36}$`));
  });

  it('offers only the audio recovery when it is offered, and shows an incomplete upload with Retry', async () => {
    const row = meeting('m2', { workflow: { lifecycle: { displayStatus: 'attention_required' }, availableActions: ['retry_transcript', 'recover_audio'] } });
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_upload_pending_archives: () => ({ failedPartNumbers: [], missingPartNumbers: [3] }),
    });
    mountMinutes();
    await screen.findByText('Meeting m2');
    expect(screen.queryByRole('button', { name: 'Retry transcription' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Recover audio' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Audio recovery is incomplete');
    expect(within(alert).getByRole('button', { name: 'Retry' })).toBeEnabled();
  });
});

describe('minutes window: recorder pen sync entry', () => {
  it('shows the unfinished syncs in amber, opens the dialog and reads them again when it closes', async () => {
    let batches = [{ batchId: 'b1', deviceId: 'pen-1', deviceSn: null, networkRestorePending: true, errorCode: null, resumableUploads: 0 }];
    install({
      minutes_create_native_session: ({ workspaceId }) => ({ expiresIn: 3600, featureFlags: { 'recording-pen-sync': true }, identity: { workspaceId } }),
      minutes_get_recording_pen_state: () => ({ connected: false }),
      minutes_recorder_sync_pending: () => batches,
      minutes_recorder_sync_discard: () => ((batches = []), null),
    });
    mountMinutes();
    const entry = await screen.findByRole('button', { name: /^Sync recorder pen/ });
    await waitFor(() => expect(entry.querySelector('.minutes-count--amber')?.textContent).toBe('1'));
    await userEvent.click(entry);
    await userEvent.click(await screen.findByRole('button', { name: 'Delete local copy' }));
    await userEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(entry.querySelector('.minutes-count')).toBeNull());
  });

  it('has no entry without the feature flag', async () => {
    install();
    mountMinutes();
    await screen.findByText('Meeting m1');
    expect(screen.queryByRole('button', { name: /^Sync recorder pen/ })).toBeNull();
    expect(ipc.callsOf('minutes_recorder_sync_pending')).toEqual([]);
  });
});

describe('minutes window: recording', () => {
  it('opens the pre-check without creating a meeting when the microphone is unavailable', async () => {
    install({
      minutes_probe_audio_sources: () => ({ ...kProbeOk, microphone: { available: false, errorCode: 'MICROPHONE_PERMISSION_REQUIRED' } }),
      minutes_create_meeting: () => meeting('new'),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Start listening note' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Allow microphone access in the system settings')).toBeTruthy();
    expect(within(dialog).getByText(/Current app: Tovra \(chat\.tovra\)/)).toBeTruthy();
    expect(ipc.callsOf('minutes_create_meeting')).toEqual([]);
  });

  it('starts a recording, shows segments as the 1 s poll brings them, and a double click starts one', async () => {
    let transcript: unknown[] = [];
    let phase = 'idle';
    const created = meeting('m5', { title: '', status: 'recording', recordingLease: lease });
    install({
      minutes_probe_audio_sources: () => kProbeOk,
      minutes_create_meeting: () => created,
      minutes_start_recording: () => {
        phase = 'recording';
        return { started: true, state: recordingState('recording', 'm5', 3) };
      },
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_get_recording_state: () => recordingState(phase, phase === 'idle' ? null : 'm5', 4),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript }),
    });
    mountMinutes();
    const start = await screen.findByRole('button', { name: 'Start listening note' });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    fireEvent.click(start);
    fireEvent.click(start);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Back to listening notes' })).toBeTruthy());
    expect(ipc.callsOf('minutes_create_meeting')).toHaveLength(1);
    expect(ipc.callsOf('minutes_start_recording')).toEqual([
      { meetingId: 'm5', streamId: 'native:m5', allowMicrophoneOnly: false, clientInstanceId: 'c1', sessionEpoch: 2 },
    ]);
    expect(ipc.callsOf('minutes_start_realtime_session').map((a) => a.source)).toEqual(['microphone', 'system_audio']);
    const first = ipc.callsOf('minutes_save_meeting_snapshot')[0];
    expect(first).toMatchObject({ meetingId: 'm5', streamId: 'native:m5', sequence: 0 });
    expect(first.transcript).toEqual({ segments: [] });
    expect(screen.getByText('Untitled listening note')).toBeTruthy();
    expect(screen.getByText('The transcript appears here as people speak.')).toBeTruthy();

    transcript = [liveSegment(1, 'Good morning'), { ...liveSegment(2, 'Agenda fir'), finalSegment: false }];
    await act(() => vi.advanceTimersByTimeAsync(1000));
    const partial = (await screen.findByText('Agenda fir')).closest('article')!;
    expect(screen.getByText('Good morning')).toBeTruthy();
    expect(partial.getAttribute('data-final')).toBe('false');
    expect(screen.getByText('00:04')).toBeTruthy();
    const firstRow = screen.getByText('Good morning').closest('article');
    transcript = [liveSegment(1, 'Good morning'), liveSegment(2, 'Agenda first'), liveSegment(3, 'Then budget')];
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(await screen.findByText('Then budget')).toBeTruthy();
    expect(screen.getByText('Good morning').closest('article')).toBe(firstRow);
    // The count of speakers stands under the audio cards only.
    expect(screen.queryByText('1 speakers identified')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Audio' }));
    expect(screen.getByText('1 speakers identified')).toBeTruthy();
  });

  it('starts a recording from a click made as soon as the window shows its button', async () => {
    install({
      minutes_probe_audio_sources: () => kProbeOk,
      minutes_create_meeting: () => meeting('m6', { title: '', status: 'recording', recordingLease: lease }),
      minutes_start_recording: () => ({ started: true, state: recordingState('recording', 'm6', 0) }),
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript: [] }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
    });
    // Clicks in the same task as the render that shows the button, before React's effects of it run.
    let clicked = false;
    const observer = new MutationObserver(() => {
      const start = screen.queryByRole('button', { name: 'Start listening note' });
      if (start && !clicked) {
        clicked = true;
        start.click();
      }
    });
    observer.observe(document.body, { childList: true, subtree: true });
    try {
      mountMinutes();
      await screen.findByRole('button', { name: 'Back to listening notes' });
    } finally {
      observer.disconnect();
    }
    expect(ipc.callsOf('minutes_start_recording')).toHaveLength(1);
  });

  it.each([
    [59, true],
    [60, false],
  ])('ending after %i s asks first: %s', async (elapsedSeconds, asks) => {
    const live = meeting('m7', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm7', elapsedSeconds),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
      minutes_stop_recording: () => recordingState('completed', 'm7', elapsedSeconds),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...live, status: 'processing', revision: 2 }),
      minutes_upload_pending_archives: () => ({}),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await userEvent.click(await screen.findByRole('button', { name: 'End listening note' }));
    if (asks) {
      const dialog = await screen.findByRole('dialog');
      expect(within(dialog).getByText('End this listening note?')).toBeTruthy();
      expect(ipc.callsOf('minutes_stop_meeting')).toEqual([]);
      await userEvent.click(within(dialog).getByRole('button', { name: 'End listening note' }));
    }
    await waitFor(() => expect(ipc.callsOf('minutes_stop_meeting')).toEqual([{ meetingId: 'm7', revision: 1, streamId: 'native:m7', artifactSequence: 0, commandId: expect.stringMatching(/^[0-9a-f-]{36}$/) as unknown }]));
    expect(ipc.callsOf('minutes_stop_recording')).toHaveLength(1);
    await screen.findByText('Processing');
    await waitFor(() => expect(ipc.callsOf('minutes_upload_pending_archives')).toEqual([{ meetingId: 'm7' }]));
  });

  it.each([
    ['en', 'Discard', 'Could not discard the listening note'],
    ['zh-CN', '丢弃', '无法丢弃听记'],
  ] as const)('in %s keeps the short-recording dialog open when discarding fails, and closes it once discarding succeeds', async (language, discard, failed) => {
    await i18n.changeLanguage(language);
    const live = meeting('m7', { status: 'recording' });
    let refusals = 1;
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm7', 20),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
      minutes_abandon_meeting: () => {
        if (refusals > 0) {
          refusals -= 1;
          throw { code: 'MINUTES_ABANDON_REFUSED', retryable: true };
        }
        return { ...live, status: 'abandoned' };
      },
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_discard_recording: () => recordingState('idle'),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: i18n.t('workspaces:minutesWindow.recordingActive') }));
    await userEvent.click(await screen.findByRole('button', { name: i18n.t('workspaces:minutesWindow.stop') }));
    const dialog = await screen.findByRole('dialog');
    await userEvent.click(within(dialog).getByRole('button', { name: discard }));
    await screen.findByText(failed);
    expect(ipc.callsOf('minutes_abandon_meeting')).toHaveLength(1);
    expect(dialog).toBeInTheDocument();
    expect(ipc.callsOf('minutes_discard_recording')).toEqual([]);
    await userEvent.click(within(dialog).getByRole('button', { name: discard }));
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    expect(ipc.callsOf('minutes_discard_recording')).toHaveLength(1);
  });

  it('ends a recording whose microphone stopped on the way like any other: no notice, and its audio is uploaded', async () => {
    const live = meeting('m9', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm9', 120),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
      minutes_stop_recording: () => ({
        ...recordingState('completed', 'm9', 120),
        error: 'microphone capture failed: microphone source lost: No such entity',
      }),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...live, status: 'processing', revision: 2 }),
      minutes_upload_pending_archives: () => ({}),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await userEvent.click(await screen.findByRole('button', { name: 'End listening note' }));
    await waitFor(() => expect(ipc.callsOf('minutes_upload_pending_archives')).toEqual([{ meetingId: 'm9' }]));
    await screen.findByText('Meeting m9');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows in its audio card that the microphone stopped while the recording goes on, with no notice of its own', async () => {
    const live = meeting('m9', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => ({
        ...recordingState('recording', 'm9', 120),
        microphone: { active: false, muted: false, deviceId: null },
        systemAudio: { active: true, muted: false },
        error: 'microphone capture failed: microphone source lost: No such entity',
      }),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await userEvent.click(await screen.findByRole('tab', { name: 'Audio' }));
    expect(await screen.findByText('The microphone is unavailable')).toBeInTheDocument();
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Recording system audio')).toBeInTheDocument();
    expect(ipc.callsOf('minutes_stop_recording')).toHaveLength(0);
  });

  it('keeps the chosen microphone across the tabs, and falls back to the system choice while another tab shows', async () => {
    let devices = [{ id: 'auto', name: '自动选择' }, { id: 'usb', name: 'USB microphone' }];
    install({
      minutes_list_meetings: () => ({ meetings: [meeting('m9', { status: 'recording' })], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm9', 120),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
      minutes_list_microphone_devices: () => ({ devices }),
      minutes_set_microphone_device: () => null,
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await userEvent.click(await screen.findByRole('tab', { name: 'Audio' }));
    const menu = () => screen.getByRole<HTMLSelectElement>('combobox', { name: '麦克风输入' });
    await screen.findByRole('option', { name: 'USB microphone' });
    await userEvent.selectOptions(menu(), 'usb');
    await waitFor(() => expect(menu().value).toBe('usb'));
    await userEvent.click(screen.getByRole('tab', { name: 'Minutes' }));
    await userEvent.click(screen.getByRole('tab', { name: 'Audio' }));
    expect(menu().value).toBe('usb');
    expect(ipc.callsOf('minutes_set_microphone_device')).toEqual([{ deviceId: 'usb' }]);

    // Unplugged while the minutes show: the list is still read every 2 s (of real time) and
    // the back end told once.
    await userEvent.click(screen.getByRole('tab', { name: 'Minutes' }));
    devices = [{ id: 'auto', name: '自动选择' }];
    await waitFor(() => expect(ipc.callsOf('minutes_set_microphone_device')).toEqual([{ deviceId: 'usb' }, { deviceId: 'auto' }]), { timeout: 10_000 });
    await userEvent.click(screen.getByRole('tab', { name: 'Audio' }));
    expect(menu().value).toBe('auto');
  }, 30_000);

  it('pauses and resumes, saves the title with the row\'s revision, and saves the background for the next rounds', async () => {
    let phase = 'recording';
    let row = meeting('m9', { status: 'recording', title: 'Standup' });
    let failTitle = true;
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_get_recording_state: () => recordingState(phase, 'm9', 120),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
      minutes_pause_recording: () => ((phase = 'paused'), recordingState('paused', 'm9', 121)),
      minutes_resume_recording: () => ((phase = 'recording'), recordingState('recording', 'm9', 121)),
      minutes_update_meeting_context: ({ title, revision }) => {
        if (title !== null && failTitle) {
          failTitle = false;
          throw { code: 'MINUTES_NETWORK', message: 'offline', retryable: true };
        }
        row = { ...row, revision: (revision as number) + 1, ...(title !== null ? { title: title as string } : {}) };
        return row;
      },
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Pause' }));
    await screen.findByRole('button', { name: 'Resume' });
    expect(document.querySelector('.minutes-recording__head .minutes-badge')?.textContent).toBe('Paused');
    await userEvent.click(screen.getByRole('button', { name: 'Resume' }));
    await screen.findByRole('button', { name: 'Pause' });
    expect([ipc.callsOf('minutes_pause_recording').length, ipc.callsOf('minutes_resume_recording').length]).toEqual([1, 1]);

    // A failed title save offers Retry; the retry saves the same title.
    await userEvent.click(screen.getByRole('button', { name: 'Standup' }));
    const input = screen.getByRole('textbox', { name: 'Edit title' });
    await userEvent.clear(input);
    await userEvent.type(input, '  Weekly sync  {Enter}');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Could not reach the listening note backend');
    await userEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await screen.findByRole('button', { name: 'Weekly sync' });
    expect(ipc.callsOf('minutes_update_meeting_context')).toEqual([
      { meetingId: 'm9', revision: 1, title: 'Weekly sync', background: null },
      { meetingId: 'm9', revision: 1, title: 'Weekly sync', background: null },
    ]);

    await userEvent.click(screen.getByRole('tab', { name: 'Background' }));
    const save = screen.getByRole('button', { name: 'Save background' });
    expect(save).toBeDisabled();
    await userEvent.type(screen.getByRole('textbox', { name: 'Meeting background' }), 'Budget review');
    expect(screen.getByText('13 / 4000')).toBeInTheDocument();
    await userEvent.click(save);
    await screen.findByText('Updated. The next summary will use it.');
    expect(ipc.callsOf('minutes_update_meeting_context').at(-1)).toEqual({ meetingId: 'm9', revision: 2, title: null, background: 'Budget review' });
    expect(save).toBeDisabled();
  });

  it('shows the microphone as recording when another input took its place, with no notice', async () => {
    const live = meeting('m9', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => ({
        ...recordingState('recording', 'm9', 120),
        microphone: { active: true, muted: false, deviceId: 'headset' },
        systemAudio: { active: true, muted: false },
        error: 'microphone capture failed: microphone source lost: Entity killed',
      }),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [] }),
      minutes_list_microphone_devices: () => ({ devices: [{ id: 'auto', name: '自动选择' }, { id: 'headset', name: 'Headset' }] }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await userEvent.click(await screen.findByRole('tab', { name: 'Audio' }));
    expect(await screen.findByText('Recording from the microphone')).toBeInTheDocument();
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(ipc.callsOf('minutes_stop_recording')).toHaveLength(0);
  });

  it('asks before quitting while recording, ends the recording and then confirms the quit', async () => {
    const live = meeting('m8', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm8', 300),
      minutes_stop_recording: () => recordingState('completed', 'm8', 300),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...live, status: 'processing' }),
      minutes_upload_pending_archives: () => ({}),
      minutes_confirm_exit: () => null,
    });
    mountMinutes();
    await screen.findByText('Meeting m8');
    // The window knows its recording before the quit is asked.
    await screen.findByRole('button', { name: 'Listening note in progress' });
    act(() => ipc.fire('minutes-exit-requested', null));
    const dialog = await screen.findByRole('dialog');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Stop and quit' }));
    await waitFor(() => expect(ipc.callsOf('minutes_confirm_exit')).toHaveLength(1));
    const order = ipc.calls.map((c) => c.command).filter((c) => ['minutes_stop_recording', 'minutes_stop_meeting', 'minutes_confirm_exit'].includes(c));
    expect(order).toEqual(['minutes_stop_recording', 'minutes_stop_meeting', 'minutes_confirm_exit']);
  });
});

describe('minutes window: closing while recording', () => {
  const live = meeting('m9', { status: 'recording' });
  const closeBackend = (phase: 'recording' | 'idle') => {
    let current = phase;
    install({
      minutes_list_meetings: () => ({ meetings: current === 'idle' ? [] : [live], total: current === 'idle' ? 0 : 1 }),
      minutes_get_recording_state: () => (current === 'idle' ? recordingState('idle', null, 0) : recordingState('recording', 'm9', 300)),
      minutes_stop_recording: () => {
        current = 'idle';
        return recordingState('completed', 'm9', 300);
      },
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...live, status: 'processing' }),
      minutes_upload_pending_archives: () => ({}),
      'plugin:window|destroy': () => null,
    });
  };
  const askToClose = async () => {
    // The list's recording row names the button first; it opens once the window knows the
    // recording is its own, which is what the close request asks about.
    await waitFor(() => expect(screen.getByRole('button', { name: 'Listening note in progress' })).toBeEnabled());
    act(() => ipc.fire('minutes-close-requested', null));
    return screen.findByRole('dialog', { name: 'Recording in progress' });
  };

  it('goes on recording in the background: the window goes, nothing is stopped', async () => {
    closeBackend('recording');
    mountMinutes();
    const dialog = await askToClose();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Continue in background' }));
    await waitFor(() => expect(ipc.callsOf('plugin:window|destroy')).toHaveLength(1));
    expect(ipc.callsOf('minutes_stop_recording')).toEqual([]);
    expect(ipc.callsOf('minutes_stop_meeting')).toEqual([]);
  });

  it('stops and then closes, and a cancel keeps both the window and the recording', async () => {
    closeBackend('recording');
    mountMinutes();
    let dialog = await askToClose();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(ipc.callsOf('plugin:window|destroy')).toEqual([]);
    dialog = await askToClose();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Stop and close' }));
    await waitFor(() => expect(ipc.callsOf('plugin:window|destroy')).toHaveLength(1));
    const order = ipc.calls.map((c) => c.command).filter((c) => ['minutes_stop_recording', 'minutes_stop_meeting', 'plugin:window|destroy'].includes(c));
    expect(order).toEqual(['minutes_stop_recording', 'minutes_stop_meeting', 'plugin:window|destroy']);
  });

  it('closes at once when this window records nothing', async () => {
    closeBackend('idle');
    mountMinutes();
    await waitFor(() => expect(ipc.callsOf('minutes_get_recording_state').length).toBeGreaterThan(0));
    act(() => ipc.fire('minutes-close-requested', null));
    await waitFor(() => expect(ipc.callsOf('plugin:window|destroy')).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('minutes window: snapshots and summaries', () => {
  const live = meeting('m3', { status: 'recording' });
  const segments = [liveSegment(4, 'First point of the plan'), liveSegment(5, 'Second point of the plan')];
  const recordingBackend = (extra: Record<string, CommandHandler>) =>
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm3', 300),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: segments }),
      minutes_stop_recording: () => recordingState('completed', 'm3', 300),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...live, status: 'processing' }),
      minutes_upload_pending_archives: () => ({}),
      // The window reads what the note saved before it saves over it.
      minutes_get_meeting_detail: () => ({ meeting: live }),
      ...extra,
    });
  const endIt = async () => {
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('Second point of the plan');
    await userEvent.click(screen.getByRole('button', { name: 'End listening note' }));
    await waitFor(() => expect(ipc.callsOf('minutes_stop_meeting')).toHaveLength(1));
  };

  it('saves after refused sequences one above the sequence the service holds', async () => {
    let refusals = 0;
    recordingBackend({
      minutes_save_meeting_snapshot: ({ sequence }) => {
        if (refusals < 4) {
          refusals += 1;
          throw { code: 'SNAPSHOT_SEQUENCE_REUSED' };
        }
        return { acceptedSequence: sequence };
      },
      minutes_get_meeting_detail: () => ({ meeting: live, liveSummary: { sequence: 30 + refusals } }),
    });
    mountMinutes();
    await endIt();
    expect(ipc.callsOf('minutes_save_meeting_snapshot').map((a) => a.sequence)).toEqual([5, 32, 33, 34, 35]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('gives up after the eighth refusal, says so, and still ends the meeting', async () => {
    recordingBackend({
      minutes_save_meeting_snapshot: () => {
        throw { code: 'SNAPSHOT_SEQUENCE_REUSED' };
      },
      minutes_get_meeting_detail: () => ({ meeting: live, liveSummary: { sequence: 1 } }),
    });
    mountMinutes();
    await endIt();
    expect(ipc.callsOf('minutes_save_meeting_snapshot')).toHaveLength(8);
    expect((await screen.findByRole('alert')).textContent).toContain('its initial snapshot could not be saved');
  });

  it('runs a summary round on request with the new segments and saves it; with nothing new it sends nothing', async () => {
    let round = 0;
    recordingBackend({
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_generate_live_summary: (args) => {
        round += 1;
        return { summary: `## Round ${round}\nNotes ${String(args.round)}`, conversationId: 'conv-1', round: args.round, generatedAt: '2026-03-09T03:00:00Z' };
      },
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('Second point of the plan');
    await userEvent.click(screen.getByRole('button', { name: 'Update summary' }));
    await screen.findByRole('heading', { name: 'Round 1' });
    const first = ipc.callsOf('minutes_generate_live_summary')[0];
    expect(first).toMatchObject({ meetingId: 'm3', round: 1, conversationId: null, title: 'Meeting m3', background: '' });
    expect((first.transcriptSegments as { sequence: number }[]).map((x) => x.sequence)).toEqual([4, 5]);
    // The round's summary is saved at once with the transcript it covered.
    const summaryOf = (save: Record<string, unknown>) => (save.liveSummary as { summary: { markdown: string } | null }).summary?.markdown;
    await waitFor(() => expect(ipc.callsOf('minutes_save_meeting_snapshot').map(summaryOf)).toContain('## Round 1\nNotes 1'));
    // Nothing new since the first round: the button sends nothing.
    await userEvent.click(screen.getByRole('button', { name: 'Update summary' }));
    expect(ipc.callsOf('minutes_generate_live_summary')).toHaveLength(1);
  });

  it.each([
    ['en', { code: 'MINUTES_NETWORK', retryable: true, message: 'the summary service is down' }, 'the summary service is down'],
    ['en', new Error('the summary service is down'), 'the summary service is down'],
    ['en', { code: 'MINUTES_NETWORK', retryable: true }, 'Could not generate the summary. Retry later.'],
    ['zh-CN', { code: 'MINUTES_NETWORK', retryable: true, message: '  ' }, '纪要生成失败，请稍后重试。'],
  ])('shows in %s a failed summary round by the error\'s text: %j', async (language, failure, shown) => {
    await i18n.changeLanguage(language);
    recordingBackend({
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_generate_live_summary: () => {
        throw failure;
      },
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: i18n.t('workspaces:minutesWindow.recordingActive') }));
    await screen.findByText('Second point of the plan');
    await userEvent.click(screen.getByRole('button', { name: i18n.t('workspaces:minutesWindow.live.regenerate') }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });

  it('saves one speaker name at a time', async () => {
    const answers: ((row: unknown) => void)[] = [];
    recordingBackend({
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_update_speaker_overrides: () => new Promise((resolve) => answers.push(resolve)),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('Second point of the plan');
    const rename = async (index: number, name: string) => {
      await userEvent.click(screen.getAllByTitle('Rename speaker')[index]);
      const input = screen.getByRole('textbox', { name: 'Rename speaker' });
      await userEvent.clear(input);
      await userEvent.type(input, `${name}{Enter}`);
    };
    await rename(0, 'Ana');
    await waitFor(() => expect(ipc.callsOf('minutes_update_speaker_overrides')).toHaveLength(1));
    await rename(1, 'Bo');
    await settle();
    expect(ipc.callsOf('minutes_update_speaker_overrides')).toHaveLength(1);
    expect(ipc.callsOf('minutes_update_speaker_overrides')[0]).toMatchObject({ speakerAnnotations: { s1: 'Ana' } });
    await act(async () => answers[0]({ ...live, revision: 2 }));
    await rename(1, 'Bo');
    await waitFor(() => expect(ipc.callsOf('minutes_update_speaker_overrides')).toHaveLength(2));
  });

  it('marks a partial segment by its dashed card alone', async () => {
    recordingBackend({
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [...segments, { ...liveSegment(6, 'Still being heard'), finalSegment: false }] }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    const card = (await screen.findByText('Still being heard')).closest('article')!;
    expect(card.classList).toContain('minutes-segment--partial');
    expect(card.querySelector('header')?.textContent).toBe(`00:06${within(card).getByTitle('Rename speaker').textContent}`);
    expect(within(card).queryByText(i18n.t('workspaces:minutesWindow.live.partial'))).toBeNull();
  });

  it('tells when the live summary was updated in local time', async () => {
    recordingBackend({
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_generate_live_summary: (args) => ({ summary: '## Round 1\nNotes', conversationId: 'conv-1', round: args.round, generatedAt: '2026-03-09T03:00:00Z' }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('Second point of the plan');
    await userEvent.click(screen.getByRole('button', { name: 'Update summary' }));
    await screen.findByRole('heading', { name: 'Round 1' });
    const local = new Date('2026-03-09T03:00:00Z').toLocaleTimeString('en-US', { hourCycle: 'h23' });
    expect(screen.getByText(`Updated at ${local}`)).toBeInTheDocument();
  });

  it('keeps a summary that came in while a transcript save was waiting in the saves that follow', async () => {
    // Time runs as usual, and the test can move it past the transcript save's wait.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    recordingBackend({
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_generate_live_summary: (args) => ({ summary: '## Round 1\nNotes', conversationId: 'conv-1', round: args.round, generatedAt: '2026-03-09T03:00:00Z' }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('Second point of the plan');
    // The round ends while the transcript's own save still waits out its two seconds.
    await userEvent.click(screen.getByRole('button', { name: 'Update summary' }));
    await screen.findByRole('heading', { name: 'Round 1' });
    const summaryOf = (save: Record<string, unknown>) => (save.liveSummary as { summary: { markdown: string } | null }).summary?.markdown ?? null;
    const saves = () => ipc.callsOf('minutes_save_meeting_snapshot');
    await waitFor(() => expect(saves().map(summaryOf)).toContain('## Round 1\nNotes'));
    const fromRound = saves().findIndex((save) => summaryOf(save) === '## Round 1\nNotes');
    // The waiting save's time comes; then the note ends with its last save.
    await act(() => vi.advanceTimersByTimeAsync(2_500));
    await userEvent.click(screen.getByRole('button', { name: 'End listening note' }));
    await waitFor(() => expect(ipc.callsOf('minutes_stop_meeting')).toHaveLength(1));
    const later = saves().slice(fromRound).map(summaryOf);
    expect(later.length).toBeGreaterThanOrEqual(2);
    expect(later).toEqual(later.map(() => '## Round 1\nNotes'));
  });

  it('opens a recording on its live transcript in a narrow window', async () => {
    const narrow = { matches: false, addEventListener: () => {}, removeEventListener: () => {} };
    vi.stubGlobal('matchMedia', () => narrow);
    try {
      recordingBackend({});
      mountMinutes();
      await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
      expect(await screen.findByRole('tab', { name: 'Live transcript' })).toHaveAttribute('aria-selected', 'true');
      expect(await screen.findByText('Second point of the plan')).toBeVisible();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('keeps its space when the main window asks for another while recording', async () => {
    recordingBackend({});
    mountMinutes();
    await screen.findByText('Meeting m3');
    // The window knows its recording before the main window asks.
    await screen.findByRole('button', { name: 'Listening note in progress' });
    const receive = (window as unknown as Record<string, (p: unknown) => void>)[kMinutesGlobals.receive];
    act(() => receive({ workspaceId: 'ws2' }));
    expect((await screen.findByRole('alert')).textContent).toContain('A recording is in progress. End it before switching workspaces.');
    expect(ipc.callsOf('minutes_create_native_session')).toEqual([{ workspaceId: 'ws1', workspacePlatform: 'wexel' }]);
  });
});

describe('minutes window timings', () => {
  it('backs off polls and session refreshes as the window expects', () => {
    expect([0, 1, 2, 3, 9].map((s) => pollDelay(s, 0))).toEqual([1000, 2000, 4000, 5000, 5000]);
    expect([1, 2, 3, 4, 7].map((f) => pollDelay(0, f))).toEqual([5000, 15000, 30000, 60000, 60000]);
    expect([sessionRefreshDelay(100), sessionRefreshDelay(3600)]).toEqual([30_000, 3_480_000]);
    expect([pageCount(45, 1, false), pageCount(null, 1, true), pageCount(null, 2, false)]).toEqual([3, 2, 2]);
  });

  it.each([
    [45, 1, false, 3],
    [0, 1, false, 1],
    [20, 2, true, 1],
    [21, 3, false, 2],
    [null, 3, true, 4],
  ] as const)('shows for a total of %s on page %s (more: %s) %s pages', (total, page, more, pages) => {
    expect(pageCount(total, page, more)).toBe(pages);
  });

  it.each([
    ['', undefined],
    ['  ', '  '],
    [' plan ', ' plan '],
    ['plan', 'plan'],
  ] as const)('sends the keyword %j as %j', (keyword, sent) => {
    const query = meetingQuery({ ...kDefaultFilters, keyword }, Date.parse('2026-03-09T02:00:00Z'));
    expect(query?.keyword).toBe(sent);
  });
});

describe('minutes window: pages without a total, the header space picker and the session renewal', () => {
  it('shows a status it has no text for by its name, and pages on when the service gives no total', async () => {
    install({
      minutes_list_meetings: ({ cursor }) =>
        cursor === 'c2'
          ? { meetings: [meeting('m21')], nextCursor: null, hasMore: false }
          : { meetings: [meeting('m1', { status: 'archived' }), ...Array.from({ length: 19 }, (_, i) => meeting(`n${i}`))], nextCursor: 'c2', hasMore: true },
    });
    mountMinutes();
    const row = (await screen.findByText('Meeting m1')).closest('li')!;
    expect(within(row).getByText('archived')).toBeTruthy();
    expect(screen.getByText('Page 1/2')).toBeTruthy();
    expect(screen.getByText('20 loaded')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Next page' }));
    await screen.findByText('Meeting m21');
    // The last page is in: the count is now known.
    expect(screen.getByText('Page 2/2')).toBeTruthy();
    expect(screen.getByText('21 listening notes')).toBeTruthy();
  });

  it('does not show a poll of a page the user has left', async () => {
    const moving = meeting('m21', { status: 'processing' });
    let held: ((v: unknown) => void) | null = null;
    let page2Reads = 0;
    install({
      minutes_list_meetings: ({ cursor }) => {
        if (cursor !== 'c2') return { meetings: [meeting('m1')], nextCursor: 'c2', hasMore: true, total: 21 };
        page2Reads += 1;
        if (page2Reads === 1) return { meetings: [moving], nextCursor: null, hasMore: false, total: 21 };
        return new Promise((resolve) => (held = resolve));
      },
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.click(screen.getByRole('button', { name: 'Next page' }));
    await screen.findByText('Meeting m21');
    // The processing meeting is polled; the user goes back to the cached first page meanwhile.
    await waitFor(() => expect(held).not.toBeNull(), { timeout: 5000 });
    await userEvent.click(screen.getByRole('button', { name: 'Previous page' }));
    await screen.findByText('Meeting m1');
    await act(async () => held!({ meetings: [moving], nextCursor: null, hasMore: false, total: 21 }));
    await settle();
    expect(screen.getByText('Meeting m1')).toBeTruthy();
    expect(screen.queryByText('Meeting m21')).toBeNull();
    expect(screen.getByText('Page 1/2')).toBeTruthy();
  });

  it('finds a space of a later page from the header by its name and enters it', async () => {
    const firstPage = Array.from({ length: 20 }, (_, i) => ({ id: `ws${i + 1}`, name: `Space ${i + 1}` }));
    install({
      bridge_workspaces_list: ({ page }) =>
        page === 2 ? { workspaces: [{ id: 'ws21', name: 'Gamma' }] } : { workspaces: firstPage },
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.click(spacePicker());
    const popover = screen.getByRole('dialog', { name: 'Spaces' });
    await userEvent.type(within(popover).getByRole('searchbox', { name: 'Search spaces' }), 'gamma');
    // Nothing loaded matches: the next page is asked for by itself.
    await userEvent.click(await within(popover).findByRole('button', { name: 'Gamma' }));
    await waitFor(() => expect(ipc.callsOf('minutes_create_native_session').map((c) => c.workspaceId)).toEqual(['ws1', 'ws21']));
    expect(ipc.callsOf('bridge_workspaces_list').map((c) => c.page)).toContain(2);
    expect(screen.queryByRole('dialog', { name: 'Spaces' })).toBeNull();
  });

  it.each([
    ['bet', ['Beta']],
    ['BETA', ['Beta']],
    ['l', ['Alpha']],
    [' beta', []],
    ['beta ', []],
  ] as const)('filters the spaces of the header by the search %j as typed', async (search, names) => {
    install();
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.click(spacePicker());
    const popover = screen.getByRole('dialog', { name: 'Spaces' });
    await userEvent.type(within(popover).getByRole('searchbox', { name: 'Search spaces' }), search);
    expect(within(popover).queryAllByRole('listitem').map((li) => li.textContent)).toEqual(names);
    expect(within(popover).queryByText(i18n.t('workspaces:minutesWindow.workspacesNoMatch')) !== null).toBe(names.length === 0);
  });

  it('holds the search, the filters and the reloads while a space switch runs', async () => {
    let signIn: (() => void) | null = null;
    install({
      minutes_create_native_session: ({ workspaceId }) =>
        workspaceId === 'ws2'
          ? new Promise((resolve) => (signIn = () => resolve({ expiresIn: 3600, featureFlags: {}, identity: { workspaceId } })))
          : { expiresIn: 3600, featureFlags: {}, identity: { workspaceId } },
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    const search = screen.getByRole('searchbox', { name: i18n.t('workspaces:minutesWindow.list.searchPlaceholder') });
    const controls = () => [
      search,
      screen.getByRole('combobox', { name: i18n.t('workspaces:minutesWindow.list.statusFilter') }),
      screen.getByRole('combobox', { name: i18n.t('workspaces:minutesWindow.list.timeFilter') }),
      screen.getByRole('button', { name: 'Refresh' }),
    ];
    expect(controls().map((c) => c.matches(':disabled'))).toEqual([false, false, false, false]);
    await userEvent.click(spacePicker());
    await userEvent.click(within(screen.getByRole('dialog', { name: 'Spaces' })).getByRole('button', { name: 'Beta' }));
    await waitFor(() => expect(signIn).not.toBeNull());
    const held = controls();
    expect(held.map((c) => c.matches(':disabled'))).toEqual([true, true, true, true]);
    act(() => signIn!());
    await waitFor(() => expect(controls().map((c) => c.matches(':disabled'))).toEqual([false, false, false, false]));
  });

  it('keeps the space and its list after a failed switch, and renews its session on time', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout'] });
    install({
      minutes_create_native_session: ({ workspaceId }) => {
        if (workspaceId === 'ws2') throw { code: 'SIGN_IN_REFUSED', message: 'no' };
        return { expiresIn: 3600, featureFlags: {}, identity: { workspaceId } };
      },
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_000_000);
    });
    await userEvent.click(spacePicker());
    await userEvent.click(within(screen.getByRole('dialog', { name: 'Spaces' })).getByRole('button', { name: 'Beta' }));
    await screen.findByText('Could not sign in to listening note');
    // The space it stays in lists its meetings again.
    await screen.findByText('Meeting m1');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(490_000);
    });
    await waitFor(() => expect(ipc.callsOf('minutes_create_native_session').map((c) => c.workspaceId)).toEqual(['ws1', 'ws2', 'ws1']));
  });
});

describe('minutes window: the session renewal and the pre-check on a space switch', () => {
  it('renews the session from the creation alone and keeps the identity it answers', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout'] });
    install({
      minutes_create_native_session: ({ workspaceId }) => ({ expiresIn: 3600, featureFlags: {}, identity: { workspaceId, workspacePlatform: 'wexel' } }),
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    expect(ipc.callsOf('minutes_get_native_session')).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_480_000);
    });
    await waitFor(() => expect(ipc.callsOf('minutes_create_native_session')).toHaveLength(2));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_480_000);
    });
    await waitFor(() => expect(ipc.callsOf('minutes_create_native_session')).toHaveLength(3));
    expect(ipc.callsOf('minutes_create_native_session')[2]).toEqual({ workspaceId: 'ws1', workspacePlatform: 'wexel' });
    expect(ipc.callsOf('minutes_get_native_session')).toHaveLength(1);
  });

  it('forgets the audio pre-check when another space is entered', async () => {
    install({
      minutes_probe_audio_sources: () => ({ ...kProbeOk, microphone: { available: false, errorCode: 'MICROPHONE_PERMISSION_REQUIRED' } }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Start listening note' }));
    const dialog = await screen.findByRole('dialog', { name: 'Audio permissions required' });
    const receive = (window as unknown as Record<string, (p: unknown) => void>)[kMinutesGlobals.receive];
    act(() => receive({ workspaceId: 'ws2' }));
    await waitFor(() => expect(ipc.callsOf('minutes_create_native_session').map((c) => c.workspaceId)).toEqual(['ws1', 'ws2']));
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
  });
});

describe('minutes window: what a space switch keeps', () => {
  const uploadFile = (id: string, status: string) => ({
    clientFileId: id, displayName: `${id}.mp3`, sizeBytes: 1024, durationMs: null, status, errorCode: null,
  });
  const openSpace = async (name: string) => {
    await userEvent.click(spacePicker());
    await userEvent.click(within(screen.getByRole('dialog', { name: 'Spaces' })).getByRole('button', { name }));
  };

  it.each([
    ['a failed switch to Beta keeps', 'Beta', '2'],
    ['a switch to Beta clears', 'Beta', null],
  ] as const)('counts the held upload files in the header until the space changes: %s them', async (how, name, badge) => {
    install({
      minutes_create_native_session: ({ workspaceId }) => {
        if (how.startsWith('a failed') && workspaceId === 'ws2') throw { code: 'SIGN_IN_REFUSED', message: 'no' };
        return { expiresIn: 3600, featureFlags: {}, identity: { workspaceId } };
      },
      minutes_get_native_session: () => null,
      minutes_audio_upload_snapshot: () => ({ draftId: 'd1', files: [uploadFile('f1', 'ready'), uploadFile('f2', 'failed'), uploadFile('f3', 'confirmed')] }),
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await userEvent.click(screen.getByRole('button', { name: 'Upload audio' }));
    const dialog = await screen.findByRole('dialog');
    await waitFor(() => expect(document.querySelector('.minutes-header .minutes-count')?.textContent).toBe('2'));
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    await openSpace(name);
    if (how.startsWith('a failed')) await screen.findByText('Could not sign in to listening note');
    else await waitFor(() => expect(ipc.callsOf('minutes_create_native_session').map((c) => c.workspaceId)).toEqual(['ws1', 'ws2']));
    await screen.findByText('Meeting m1');
    expect(document.querySelector('.minutes-header .minutes-count')?.textContent ?? null).toBe(badge);
  });

  it('runs one archive recovery at a time, also when a space is entered while one runs', async () => {
    install({ minutes_recover_pending_archives: () => new Promise(() => {}) });
    mountMinutes();
    await screen.findByText('Meeting m1');
    await waitFor(() => expect(ipc.callsOf('minutes_recover_pending_archives')).toHaveLength(1));
    act(() => void window.dispatchEvent(new Event('focus')));
    await openSpace('Beta');
    await waitFor(() => expect(ipc.callsOf('minutes_create_native_session').map((c) => c.workspaceId)).toEqual(['ws1', 'ws2']));
    await screen.findByText('Meeting m1');
    await settle();
    expect(ipc.callsOf('minutes_recover_pending_archives')).toHaveLength(1);
  });
});

describe('minutes window: before a space is entered', () => {
  it('shows a failed sign-in at the bottom, under the space chooser', async () => {
    install({
      minutes_create_native_session: () => {
        throw { code: 'SIGN_IN_REFUSED', message: 'no' };
      },
    });
    mountMinutes();
    const alert = await screen.findByText('Could not sign in to listening note');
    const chooser = screen.getByText('Choose a space');
    const main = document.querySelector('.minutes-main')!;
    expect(main.contains(chooser)).toBe(true);
    expect(main.compareDocumentPosition(alert) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(main.contains(alert)).toBe(false);
  });
});

describe('minutes window: the header', () => {
  it.each(['en', 'zh-CN'] as const)('holds in %s the space, the two dialog entries and the main button, and no reminder settings', async (language) => {
    await i18n.changeLanguage(language);
    install();
    mountMinutes();
    await screen.findByText('Meeting m1');
    const header = document.querySelector('.minutes-header') as HTMLElement;
    const names = within(header).getAllByRole('button').map((b) => b.textContent);
    expect(names).not.toContain(language === 'en' ? 'Reminders' : '提醒设置');
    expect(within(header).queryByTitle(i18n.t('workspaces:minutesWindow.appReminder.settingsTitle'))).toBeNull();
    expect(names).toHaveLength(3);
    expect(names).toContain(i18n.t('workspaces:minutesWindow.audioUpload.entry'));
    expect(names).toContain(i18n.t('workspaces:minutesWindow.newMeeting'));
    expect(ipc.callsOf('minutes_get_app_reminder_settings')).toEqual([]);
  });
});

describe('minutes window: platform, roles, reminders and polling', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', true],
    ['Mozilla/5.0 (X11; Linux x86_64)', false],
  ])('under the user agent %j shows only the platform notice: %s', async (agent, gated) => {
    const spied = vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    onTestFinished(() => spied.mockRestore());
    install();
    mountMinutes();
    if (gated) {
      await screen.findByText('Listening note is not available on this platform');
      await settle();
      expect(ipc.callsOf('minutes_create_native_session')).toEqual([]);
      expect(screen.queryByRole('button', { name: 'Start listening note' })).toBeNull();
    } else {
      await screen.findByText('Meeting m1');
      expect(screen.queryByText('Listening note is not available on this platform')).toBeNull();
    }
  });

  it('is read-only for a viewer: the notice stands, and nothing can be started, uploaded, stopped or deleted', async () => {
    install({
      minutes_get_native_session: () => ({ workspaceId: 'ws1', workspacePlatform: 'wexel', workspaceRole: 'viewer', subject: 'u1' }),
      minutes_list_meetings: () => ({
        meetings: [meeting('m1'), meeting('m2', { status: 'recording', workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: ['takeover'], error: null } })],
        nextCursor: null,
        hasMore: false,
        total: 2,
      }),
    });
    mountMinutes();
    await screen.findByText('Meeting m1');
    expect(screen.getByText('This space is read-only. You can review listening notes but cannot create one.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: i18n.t('workspaces:minutesWindow.recordingActive') })).toBeDisabled();
    expect(screen.getByRole('button', { name: i18n.t('workspaces:minutesWindow.audioUpload.entry') })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Delete Meeting m1' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'End listening note' })).toBeNull();
    expect(screen.getByRole('button', { name: i18n.t('workspaces:minutesWindow.actions.takeover') })).toBeDisabled();
  });

  it('offers a recording when a meeting app runs, forgets the app on request, and ignores an end while nothing records', async () => {
    install({ minutes_ignore_app_reminder: () => null });
    mountMinutes();
    await screen.findByText('Meeting m1');
    act(() => ipc.fire('minutes-app-activity', { kind: 'terminated', name: 'Zoom', bundleId: 'us.zoom.xos' }));
    await settle();
    expect(screen.queryByText('Zoom has ended')).toBeNull();
    act(() => ipc.fire('minutes-app-activity', { kind: 'launched', name: 'Zoom', bundleId: 'us.zoom.xos' }));
    expect(await screen.findByText('Zoom is running')).toBeInTheDocument();
    screen.getByText('Start a new listening note?');
    await userEvent.click(screen.getByRole('button', { name: "Don't remind for this app" }));
    expect(screen.queryByText('Zoom is running')).toBeNull();
    expect(ipc.callsOf('minutes_ignore_app_reminder')).toEqual([{ bundleId: 'us.zoom.xos' }]);
    act(() => ipc.fire('minutes-app-activity', { kind: 'launched', name: 'Teams', bundleId: 'com.microsoft.teams' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText('Teams is running')).toBeNull();
    expect(ipc.callsOf('minutes_ignore_app_reminder')).toHaveLength(1);
  });

  it('stops polling after three failed polls in a row, and polls again at once when the window gains focus', async () => {
    let reads = 0;
    let failing = true;
    install({
      minutes_list_meetings: () => {
        reads += 1;
        if (reads > 1 && failing) throw { code: 'MINUTES_NETWORK', message: 'offline', retryable: true };
        return { meetings: [meeting('m1', { status: 'processing' })], nextCursor: null, hasMore: false, total: 1 };
      },
    });
    vi.useFakeTimers({ shouldAdvanceTime: true, toFake: ['setTimeout', 'clearTimeout'] });
    mountMinutes();
    await screen.findByText('Meeting m1');
    // 1 s, then 5 s and 15 s after the first and second failures; nothing after the third.
    const wait = async (ms: number) => {
      for (let left = ms; left > 0; left -= 1_000) await act(() => vi.advanceTimersByTimeAsync(Math.min(1_000, left)));
    };
    await wait(120_000);
    expect(reads).toBe(4);
    // Failed polls are silent.
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => void window.dispatchEvent(new Event('focus')));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(reads).toBe(5);
    // That poll failed too: no timer again.
    await wait(120_000);
    expect(reads).toBe(5);
    failing = false;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(reads).toBe(6);
    // It did not: the timer runs again.
    await wait(5_000);
    expect(reads).toBeGreaterThanOrEqual(7);
  });
});
