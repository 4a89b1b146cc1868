// The note's transcript as the window saves it while this machine records: saved at the latest
// every few seconds while it changes, each segment once when a note that records here is resumed,
// and never saved over before the transcript that earlier sittings saved has been read.
import { act, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { stubViewport } from '../../testing/viewport';
import { answering, kMinutesGlobals, meeting, minutesBackend, mountMinutes, recordingState } from './testing/minutes-fixtures';

let ipc: IpcDouble;
function install(extra: Record<string, CommandHandler>) {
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

// A live segment as the back end gives it: its identifier names the sitting's transcription.
const liveSegment = (n: number, sitting = 'b') => ({
  text: `segment ${n} of sitting ${sitting}`,
  finalSegment: true,
  speakerId: 's1',
  segmentId: `seg_${sitting}_${n}`,
  sequence: n,
  startMs: n * 500,
  endMs: n * 500 + 500,
});
// The same segment as a snapshot of the window saved it.
const savedSegment = (n: number, sitting = 'a') => ({
  sequence: `seg_${sitting}_${n}`,
  segment_id: `seg_${sitting}_${n}`,
  speaker_id: 's1',
  source: 'microphone',
  meeting_sequence: n,
  start_ms: n * 500,
  end_ms: n * 500 + 500,
  timestamp_quality: 'upstream_range',
  final: true,
  text: `segment ${n} of sitting ${sitting}`,
});
const savedTranscript = (segments: unknown[]) => ({ identity_version: 1, timestamp_version: 3, segments, speaker_map: {} });

type Saved = { transcript: { segments: { segment_id?: string; text: string }[] } };
const savedTexts = (save: Record<string, unknown> | undefined) => ((save as Saved | undefined)?.transcript.segments ?? []).map((s) => s.text);

describe('minutes window: the transcript of a note that records here', () => {
  it('saves a transcript that changes without a pause at the latest every five seconds, and once it is quiet', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'], shouldAdvanceTime: true });
    const live = meeting('m3', { status: 'recording' });
    let spoken = 0;
    let speaking = true;
    install({
      minutes_list_meetings: () => ({ meetings: [live], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm3', 30),
      // Someone speaks: each poll brings a new segment, until they stop.
      minutes_get_realtime_state: () => {
        if (speaking) spoken += 1;
        return { phase: 'streaming', transcript: Array.from({ length: spoken }, (_, i) => liveSegment(i + 1)) };
      },
      minutes_get_meeting_detail: () => ({ meeting: live, liveTranscript: null }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
    });
    mountMinutes();
    await screen.findByRole('button', { name: 'Listening note in progress' });
    const saves = () => ipc.callsOf('minutes_save_meeting_snapshot');
    // Twenty seconds of speech: the transcript never rests for two seconds.
    const counts: number[] = [];
    for (let second = 1; second <= 20; second++) {
      await act(() => vi.advanceTimersByTimeAsync(1_000));
      counts.push(saves().length);
    }
    expect(spoken).toBeGreaterThanOrEqual(18);
    // No stretch of six seconds without a save, and the first within the first six seconds.
    for (let second = 6; second <= 20; second++) expect(counts[second - 1]).toBeGreaterThan(counts[second - 7] ?? 0);
    // Each save holds the transcript as it was, from its first segment on.
    const last = savedTexts(saves().at(-1));
    expect(last[0]).toBe('segment 1 of sitting b');
    expect(last.length).toBeGreaterThanOrEqual(spoken - 6);
    // Speech stops: the quiet transcript is saved whole two seconds later, and then not again.
    speaking = false;
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(savedTexts(saves().at(-1))).toHaveLength(spoken);
    const settled = saves().length;
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    expect(saves()).toHaveLength(settled);
  });

  it('resumes a note it still records: the screen shows the live transcript, each snapshot each segment once, and it is transcribed once', async () => {
    // The lease lapsed while this machine went on recording: the row offers "Resume recording".
    const row = meeting('m9', { status: 'recording', workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: ['resume', 'takeover'] } });
    const live = [liveSegment(1), liveSegment(2)];
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_acquire_recording_lease: answering('minutes_acquire_recording_lease', ({ commandId }) => ({
        commandId: String(commandId),
        workflow: null,
        recordingLease: { clientInstanceId: 'c1', sessionEpoch: 3, expiresAt: '2026-03-09T02:05:00Z' },
      })),
      minutes_get_recording_state: () => recordingState('recording', 'm9', 400),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: live }),
      // What an earlier sitting said, and what this sitting already saved.
      minutes_get_meeting_detail: () => ({
        meeting: row,
        liveTranscript: savedTranscript([savedSegment(1, 'a'), savedSegment(1, 'b'), savedSegment(2, 'b')]),
      }),
      minutes_start_realtime_session: () => {
        throw { code: 'MINUTES_NATIVE_FAILURE', message: 'realtime ASR session already active' };
      },
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_stop_recording: () => recordingState('completed', 'm9', 400),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...row, status: 'processing' }),
      minutes_upload_pending_archives: () => ({ failedPartNumbers: [], missingPartNumbers: [] }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Resume recording' }));
    await screen.findByRole('button', { name: 'Back to listening notes' });
    await screen.findByText('segment 1 of sitting b');
    await act(() => new Promise((resolve) => setTimeout(resolve, 1_500)));
    for (const text of ['segment 1 of sitting b', 'segment 2 of sitting b']) {
      expect(screen.getAllByText(text)).toHaveLength(1);
    }
    expect(screen.queryByText('segment 1 of sitting a')).toBeNull();
    // The transcription that runs is kept; no second one is started.
    expect(ipc.callsOf('minutes_start_realtime_session')).toHaveLength(0);
    await userEvent.click(screen.getByRole('button', { name: 'End listening note' }));
    await waitFor(() => expect(ipc.callsOf('minutes_stop_meeting')).toHaveLength(1));
    for (const save of ipc.callsOf('minutes_save_meeting_snapshot')) {
      expect(savedTexts(save)).toEqual(['segment 1 of sitting a', 'segment 1 of sitting b', 'segment 2 of sitting b']);
    }
    expect(ipc.callsOf('minutes_save_meeting_snapshot').length).toBeGreaterThanOrEqual(1);
  });

  it('keeps a takeover clicked while the window still reads the recording state it opened with', async () => {
    const row = meeting('m9', { status: 'recording', workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: ['takeover'] } });
    let phase = 'idle';
    // The window's reads of the recording state before the takeover are slow: they answer only
    // after it.
    const held: (() => void)[] = [];
    let clicked = false;
    const live = [liveSegment(1), liveSegment(2)];
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_acquire_recording_lease: answering('minutes_acquire_recording_lease', ({ commandId }) => ({
        commandId: String(commandId),
        workflow: null,
        recordingLease: { clientInstanceId: 'c1', sessionEpoch: 3, expiresAt: '2026-03-09T02:05:00Z' },
      })),
      minutes_start_recording: ({ meetingId }) => {
        phase = 'recording';
        return { started: true, state: recordingState('recording', meetingId as string, 30) };
      },
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript: live }),
      minutes_get_recording_state: () => {
        const now = phase === 'idle' ? recordingState('idle') : recordingState(phase, 'm9', 31);
        if (clicked) return now;
        return new Promise((resolve) => held.push(() => resolve(now)));
      },
      minutes_get_realtime_state: () => (phase === 'idle' ? { phase: 'idle', transcript: [] } : { phase: 'streaming', transcript: live }),
      minutes_get_meeting_detail: () => ({ meeting: row, liveTranscript: savedTranscript([]) }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
    });
    mountMinutes();
    const takeOver = await screen.findByRole('button', { name: 'Take over' });
    clicked = true;
    await userEvent.click(takeOver);
    await screen.findByRole('button', { name: 'Back to listening notes' });
    await screen.findByText('segment 2 of sitting b');
    // The reads that began before the takeover answer "not recording" now: they are out of date.
    expect(held.length).toBeGreaterThan(0);
    await act(async () => held.forEach((answer) => answer()));
    const polled = ipc.callsOf('minutes_get_recording_state').length;
    await act(() => new Promise((resolve) => setTimeout(resolve, 2_500)));
    // The note records on here: its state is read on, its time runs, its transcript is shown and saved.
    expect(ipc.callsOf('minutes_get_recording_state').length).toBeGreaterThan(polled);
    expect(screen.getByLabelText('elapsed').textContent).toBe('00:31');
    expect(screen.getByText('segment 2 of sitting b')).toBeTruthy();
    await waitFor(() => expect(savedTexts(ipc.callsOf('minutes_save_meeting_snapshot').at(-1))).toContain('segment 2 of sitting b'), {
      timeout: 6000,
    });
  }, 30_000);

  it.each([
    { name: 'a window opened while the note records', resume: false },
    { name: 'a takeover whose first read of the note fails', resume: true },
  ])('saves nothing over the saved transcript until it has been read: $name', async ({ resume }) => {
    const row = meeting('m9', {
      status: 'recording',
      workflow: { lifecycle: { displayStatus: 'recording' }, availableActions: resume ? ['takeover'] : [] },
    });
    let phase = resume ? 'idle' : 'recording';
    let readable = false;
    const live = [liveSegment(1), liveSegment(2)];
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_acquire_recording_lease: answering('minutes_acquire_recording_lease', ({ commandId }) => ({
        commandId: String(commandId),
        workflow: null,
        recordingLease: { clientInstanceId: 'c1', sessionEpoch: 3, expiresAt: '2026-03-09T02:05:00Z' },
      })),
      minutes_start_recording: ({ meetingId }) => {
        phase = 'recording';
        return { started: true, state: recordingState('recording', meetingId as string, 30) };
      },
      minutes_start_realtime_session: () => ({ phase: 'streaming', transcript: live }),
      minutes_get_recording_state: () => recordingState(phase, phase === 'idle' ? null : 'm9', 31),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: live }),
      minutes_get_meeting_detail: () => {
        if (!readable) throw { code: 'MINUTES_NETWORK', message: 'the service cannot be reached' };
        return { meeting: row, liveTranscript: savedTranscript([savedSegment(1, 'a'), savedSegment(2, 'a')]) };
      },
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
    });
    mountMinutes();
    if (resume) await userEvent.click(await screen.findByRole('button', { name: 'Take over' }));
    else await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('segment 2 of sitting b', {}, { timeout: 3000 });
    // The reads fail, silently, and the live segments are not saved over the note.
    await waitFor(() => expect(ipc.callsOf('minutes_get_meeting_detail').length).toBeGreaterThanOrEqual(2), { timeout: 4000 });
    await act(() => new Promise((resolve) => setTimeout(resolve, 2_500)));
    expect(ipc.callsOf('minutes_save_meeting_snapshot')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
    // The service answers again: the next read puts the earlier sittings in front of what is saved.
    readable = true;
    await waitFor(
      () =>
        expect(savedTexts(ipc.callsOf('minutes_save_meeting_snapshot').at(-1))).toEqual([
          'segment 1 of sitting a',
          'segment 2 of sitting a',
          'segment 1 of sitting b',
          'segment 2 of sitting b',
        ]),
      { timeout: 12_000 },
    );
    for (const save of ipc.callsOf('minutes_save_meeting_snapshot')) expect(savedTexts(save)[0]).toBe('segment 1 of sitting a');
    expect(screen.queryByText('segment 1 of sitting a')).toBeNull();
  }, 30_000);

  it('only logs a background archive upload that fails after the note ended', async () => {
    const row = meeting('m9', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm9', 400),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [liveSegment(1)] }),
      minutes_get_meeting_detail: () => ({ meeting: row, liveTranscript: null }),
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_stop_recording: () => recordingState('completed', 'm9', 400),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...row, status: 'processing' }),
      minutes_upload_pending_archives: () => Promise.reject({ code: 'MINUTES_NETWORK', message: 'the service cannot be reached' }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: 'Listening note in progress' }));
    await screen.findByText('segment 1 of sitting b');
    await userEvent.click(screen.getByRole('button', { name: 'End listening note' }));
    await waitFor(() => expect(ipc.callsOf('app_log_frontend')).toContainEqual(
      { level: 'warn', message: 'The archive upload stays queued: the service cannot be reached' },
    ));
    expect(ipc.callsOf('minutes_upload_pending_archives')).toEqual([{ meetingId: 'm9' }]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['en', 'The listening note was created, but its initial snapshot could not be saved.'],
    ['zh-CN', '听记已创建，但初始快照保存失败。'],
  ])('ends a note whose saved transcript cannot be read without saving over it, and says in %s that the snapshot failed', async (language, text) => {
    await i18n.changeLanguage(language);
    const row = meeting('m9', { status: 'recording' });
    install({
      minutes_list_meetings: () => ({ meetings: [row], total: 1 }),
      minutes_get_recording_state: () => recordingState('recording', 'm9', 400),
      minutes_get_realtime_state: () => ({ phase: 'streaming', transcript: [liveSegment(1)] }),
      minutes_get_meeting_detail: () => {
        throw { code: 'MINUTES_NETWORK', message: 'the service cannot be reached' };
      },
      minutes_save_meeting_snapshot: ({ sequence }) => ({ acceptedSequence: sequence }),
      minutes_stop_recording: () => recordingState('completed', 'm9', 400),
      minutes_stop_realtime_session: () => ({ phase: 'idle', transcript: [] }),
      minutes_stop_meeting: () => ({ ...row, status: 'processing' }),
      minutes_upload_pending_archives: () => ({ failedPartNumbers: [], missingPartNumbers: [] }),
    });
    mountMinutes();
    await userEvent.click(await screen.findByRole('button', { name: i18n.t('workspaces:minutesWindow.recordingActive') }));
    await screen.findByText('segment 1 of sitting b');
    await userEvent.click(screen.getByRole('button', { name: i18n.t('workspaces:minutesWindow.stop') }));
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(ipc.callsOf('minutes_stop_meeting')).toHaveLength(1);
    expect(ipc.callsOf('minutes_save_meeting_snapshot')).toHaveLength(0);
  });
});
