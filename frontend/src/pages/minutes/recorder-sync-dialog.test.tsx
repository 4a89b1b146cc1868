import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import {
  pendingReason,
  penDuration,
  penSize,
  phaseText,
  syncErrorShown,
  uploadAction,
  type DownloadReport,
  type PendingBatch,
  type UploadReport,
} from './model/recorder-sync';
import { RecorderSyncDialog } from './recorder-sync-dialog';
import type { MinutesCode } from './model/errors';

let ipc: IpcDouble;
beforeEach(async () => {
  ipc = installIpcDouble({ windowLabel: 'minutes' });
  await i18n.changeLanguage('en');
});
afterEach(() => ipc.uninstall());

const en = (key: string, values: Record<string, unknown> = {}) =>
  (i18n.t as unknown as (k: string, v: Record<string, unknown>) => string)(`workspaces:minutesWindow.recorderSync.${key}`, values);

const penFile = (path: string, extra: Record<string, unknown> = {}) => ({
  path, name: `${path.slice(1)}.opus`, sizeBytes: 2 * 1024 * 1024, durationMs: 125_400, imported: false, importedAt: null, ...extra,
});
const listing = (...files: unknown[]) => ({ deviceId: 'pen-1', deviceName: 'Vemra P1', serialNumber: 'SN42', recordingState: 'idle', files });
const downloaded = (id: string, path: string, status = 'ready_to_upload', extra: Record<string, unknown> = {}) => ({
  id, devicePath: path, displayName: `${path.slice(1)}.wav`, status, wavPath: null, wavBytes: 0, durationMs: 65_000, errorCode: null, errorMessage: null, ...extra,
});
const snapshot = (files: unknown[], extra: Record<string, unknown> = {}) => ({ batchId: 'b1', status: 'ready', errorCode: null, networkRestorePending: false, files, ...extra });
const uploaded = (status: string, files: [string, string][]) => ({
  batchId: 'b1', draftId: 'd1', status, errorCode: null,
  files: files.map(([fileId, s]) => ({ fileId, devicePath: '/a', displayName: `${fileId}.wav`, status: s, draftFileId: null, meetingId: null, workflowId: null, errorCode: null })),
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function mount(handlers: Record<string, CommandHandler>) {
  ipc.uninstall();
  ipc = installIpcDouble({
    windowLabel: 'minutes',
    handlers: {
      minutes_recorder_sync_pending: () => [],
      minutes_disconnect_recording_pen: () => ({ connected: false }),
      minutes_scan_recording_pens: () => [{ deviceId: 'pen-1', name: 'Vemra P1', rssi: -50, serialNumber: null }],
      minutes_recorder_sync_list: () => listing(penFile('/a'), penFile('/b'), penFile('/c', { imported: true }), penFile('/d', { imported: true })),
      ...handlers,
    },
  });
  const onCompleted = vi.fn();
  const onOpenChange = vi.fn();
  render(
    <I18nextProvider i18n={i18n}>
      <RecorderSyncDialog open onOpenChange={onOpenChange} onCompleted={onCompleted} />
    </I18nextProvider>,
  );
  return { onCompleted, onOpenChange };
}

const click = (name: string | RegExp) => userEvent.click(screen.getByRole('button', { name }));
const scanned = async () => {
  await userEvent.click(await screen.findByRole('button', { name: 'Find recorder pens' }));
  await screen.findByText('Vemra P1 · SN SN42');
};
const check = (name: string) => userEvent.click(screen.getByRole('checkbox', { name }));

describe('recorder sync rules', () => {
  it.each([
    ['connecting_pen', {}, 'Connecting to the recorder pen over Bluetooth…'],
    ['switching_wifi', { hotspotSsid: 'PEN-42', attempt: 2, attempts: 3 }, 'Switching Wi-Fi to PEN-42 (attempt 2/3)'],
    ['switching_wifi', { hotspotSsid: 'PEN-42' }, 'Switching Wi-Fi to PEN-42 (attempt 1/1)'],
    ['waiting_hotspot', {}, 'Requested ; waiting for the recorder pen to answer…'],
    ['manual_wifi_required', { hotspotSsid: 'PEN-42' }, 'Could not join PEN-42 automatically; waiting for a manual connection…'],
    ['restoring_network', {}, 'Restoring the previous Wi-Fi…'],
    ['something_new', {}, 'Joining the recorder pen hotspot…'],
  ])('phase %s %j reads "%s"', (phase, extra, shown) => {
    const p = phaseText({ phase, hotspotSsid: null, attempt: null, attempts: null, detail: null, ...extra });
    expect(en(p.key, p.values)).toBe(shown);
  });

  it.each<[{ code: MinutesCode; message: string | null }, object]>([
    [{ code: 'MINUTES_NATIVE_FAILURE', message: 'scan recording pens: bluetooth off' }, { key: null, message: 'scan recording pens: bluetooth off' }],
    [{ code: 'TCP_TRANSFER_TIMEOUT', message: 'read timed out' }, { key: 'tcpTimeout', raw: 'read timed out' }],
    [{ code: 'SYNC_CANCELLED', message: null }, { key: 'cancelled', raw: null }],
    [{ code: 'MINUTES_UNKNOWN', message: 'odd failure' }, { key: null, message: 'odd failure' }],
    [{ code: 'MINUTES_UNKNOWN', message: null }, { key: 'listFailed', message: null, raw: null }],
    [{ code: 'SYNC_INTERRUPTED', message: null }, { key: 'listFailed' }],
  ])('error %j shows %j', (failure, shown) => {
    expect(syncErrorShown(failure, 'listFailed')).toMatchObject(shown);
  });

  it('writes durations and sizes of pen files', () => {
    expect([penDuration(125_400), penDuration(59_600), penDuration(3_725_000), penDuration(0)]).toEqual(['2:05', '1:00', '62:05', '0:00']);
    expect([penSize(1023), penSize(1536), penSize(1024 * 1024), penSize(5.25 * 1024 * 1024)]).toEqual(['1023 B', '2 KB', '1.0 MB', '5.3 MB']);
  });

  it('offers the upload button only with something left to upload, under the right label', () => {
    const report = (status: string, networkRestorePending = false): DownloadReport => ({
      batchId: 'b1', status: 'ready', networkRestorePending, files: [{ id: 'f1', devicePath: '/a', displayName: 'a', status, durationMs: 0, errorCode: null }],
    });
    const up = (...statuses: string[]): UploadReport => ({ status: 'x', files: statuses.map((s, i) => ({ fileId: `f${i}`, displayName: 'a', status: s, errorCode: null })) });
    expect(uploadAction(true, report('ready_to_upload'), null)).toEqual({ key: 'startTranscription', count: 0 });
    expect(uploadAction(true, report('ready_to_upload', true), null)).toBeNull();
    expect(uploadAction(false, report('ready_to_upload'), null)).toBeNull();
    expect(uploadAction(true, report('failed'), null)).toBeNull();
    expect(uploadAction(true, null, up('failed', 'failed', 'ready'))).toEqual({ key: 'retryUpload', count: 2 });
    expect(uploadAction(true, null, up('analyzing', 'ready'))).toEqual({ key: 'checkProgress', count: 0 });
    expect(uploadAction(true, null, up('confirmed', 'confirmed'))).toBeNull();
  });

  it.each([
    [['ready', 'ready'], null],
    [['confirmed', 'ready'], null],
    [['ready', 'retrying'], { key: 'startTranscription', count: 0 }],
    [['confirmed', 'uploading'], { key: 'checkProgress', count: 0 }],
  ])('with an upload report of %j offers %j', (statuses, offered) => {
    const report: UploadReport = { status: 'x', files: statuses.map((s, i) => ({ fileId: `f${i}`, displayName: 'a', status: s, errorCode: null })) };
    expect(uploadAction(true, null, report)).toEqual(offered);
  });

  it('names why a batch is unfinished', () => {
    const b = (extra: Partial<PendingBatch>): PendingBatch => ({
      batchId: 'b', deviceId: 'd', deviceSn: null, networkRestorePending: false, errorCode: null, resumableUploads: 0, ...extra,
    });
    expect([
      pendingReason(b({ networkRestorePending: true, errorCode: 'SYNC_INTERRUPTED' })),
      pendingReason(b({ errorCode: 'SYNC_INTERRUPTED', resumableUploads: 2 })),
      pendingReason(b({ resumableUploads: 1 })),
      pendingReason(b({})),
    ]).toEqual(['networkRestore', 'interrupted', 'uploadPending', 'unfinished']);
  });
});

describe('recorder sync dialog', () => {
  it('lists the only pen at once, filters and selects, warns about imported files', async () => {
    mount({});
    await scanned();
    expect(ipc.callsOf('minutes_recorder_sync_list')).toEqual([{ deviceId: 'pen-1' }]);
    expect(screen.getAllByText('Imported')).toHaveLength(2);
    expect(screen.getAllByText('2:05')).toHaveLength(4);
    expect(screen.getAllByText('2.0 MB')).toHaveLength(4);
    await check('c.opus');
    await check('d.opus');
    screen.getByText('2 selected file(s) were imported before; syncing them again creates duplicate notes.');
    await click('Select all new');
    screen.getByText('4 file(s) selected · 8.0 MB');
    await click('Select all new');
    screen.getByText('2 file(s) selected · 4.0 MB');
    await click('New (2)');
    expect(screen.queryByRole('checkbox', { name: 'c.opus' })).toBeNull();
    await click('Imported (2)');
    expect(screen.getByRole('button', { name: 'Select all new' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Sync 2' })).toBeEnabled();
  });

  it('reads "Find recorder pens" while the first scan runs, then "Scan again"', async () => {
    const found = deferred<unknown>();
    mount({ minutes_scan_recording_pens: () => found.promise });
    await userEvent.click(await screen.findByRole('button', { name: 'Find recorder pens' }));
    expect(screen.getByRole('button', { name: 'Find recorder pens' })).toBeDisabled();
    await act(async () => found.resolve([{ deviceId: 'pen-1', name: 'Vemra P1', rssi: -50 }]));
    await screen.findByText('Vemra P1 · SN SN42');
    expect(screen.getByRole('button', { name: 'Scan again' })).toBeEnabled();
  });

  it('with several pens, lists the one chosen and marks it', async () => {
    mount({
      minutes_scan_recording_pens: () => [
        { deviceId: 'pen-1', name: 'Vemra P1', rssi: -50 },
        { deviceId: 'pen-2', name: 'Vemra P2', rssi: null },
      ],
      minutes_recorder_sync_list: () => listing(),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Find recorder pens' }));
    await click('Vemra P2');
    await screen.findByText('There are no recordings on this recorder pen.');
    expect(ipc.callsOf('minutes_recorder_sync_list')).toEqual([{ deviceId: 'pen-2' }]);
    expect(screen.getByRole('button', { name: /^Vemra P2\s*Listed$/ })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Vemra P1' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Scan again' })).toBeTruthy();
  });

  it('downloads with the phases and progress of the back end, then shows the ready files', async () => {
    const download = deferred<unknown>();
    mount({ minutes_recorder_sync_download: () => download.promise });
    await scanned();
    await check('a.opus');
    await check('b.opus');
    await click('Sync 2');
    expect(ipc.callsOf('minutes_recorder_sync_download')).toEqual([{
      request: {
        deviceId: 'pen-1', deviceSn: 'SN42', hotspotSsid: null,
        files: [{ devicePath: '/a', sizeBytes: 2097152, durationMs: 125400 }, { devicePath: '/b', sizeBytes: 2097152, durationMs: 125400 }],
      },
    }]);
    screen.getByText('Joining the recorder pen hotspot…');
    screen.getByText('2 file(s) · Preparing the transfer · 0s elapsed');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    act(() => ipc.fire('minutes-recorder-sync-phase', { phase: 'manual_wifi_required', hotspotSsid: 'PEN-42', detail: 'nmcli: timeout' }));
    screen.getByText('Could not join PEN-42 automatically; waiting for a manual connection…');
    // The pen's own hotspot password, which the user types to join it by hand.
    screen.getByText('Open the Wi-Fi menu and join PEN-42 (password 572940836). The download continues automatically once you are connected, or cancel and try again later.');
    screen.getByText('nmcli: timeout');
    act(() => ipc.fire('minutes-recorder-sync-progress', { fileId: 'f1', devicePath: '/b', downloadedBytes: 3_000, totalBytes: 2_000 }));
    screen.getByText('Transferring b.opus');
    screen.getByText('2 file(s) · b.opus · 100%');
    download.resolve(snapshot([downloaded('f1', '/a'), downloaded('f2', '/b', 'failed', { errorCode: 'TCP_SIZE_MISMATCH' })]));
    await screen.findByText('The recordings are on this computer');
    screen.getByText('WAV ready (1:05)');
    screen.getByText('The file size does not match the recorder pen listing.');
    // The sync's own link ended with the run; a pen connected for the live recording is left alone.
    expect(ipc.callsOf('minutes_disconnect_recording_pen')).toHaveLength(0);
    expect(ipc.listenerCount('minutes-recorder-sync-phase')).toBe(0);
    expect(screen.getByRole('button', { name: 'Create listening notes' })).toBeEnabled();
    expect(screen.getByRole('button', { name: 'Retry 1 failed' })).toBeEnabled();
  });

  it('shows the phase and progress the back end sends as soon as the sync starts', async () => {
    // The back end may report before the page has drawn the sync: here in the same turn as the
    // request itself.
    const download = deferred<unknown>();
    mount({
      minutes_recorder_sync_download: () => {
        ipc.fire('minutes-recorder-sync-phase', { phase: 'transferring', hotspotSsid: 'PEN-42' });
        ipc.fire('minutes-recorder-sync-progress', { fileId: 'f1', devicePath: '/a', downloadedBytes: 1_048_576, totalBytes: 2_097_152 });
        return download.promise;
      },
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    await screen.findByText('Transferring a.opus');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');
    download.resolve(snapshot([downloaded('f1', '/a')]));
    await screen.findByText('The recordings are on this computer');
    expect(ipc.listenerCount('minutes-recorder-sync-progress')).toBe(0);
    expect(ipc.listenerCount('minutes-recorder-sync-phase')).toBe(0);
  });

  it('ends a cancelled sync with the cancelled hint, not a time-out', async () => {
    const download = deferred<unknown>();
    mount({
      minutes_recorder_sync_download: () => download.promise,
      minutes_recorder_sync_cancel: () => {
        download.reject({ code: 'SYNC_CANCELLED', retryable: false, message: 'recorder sync cancelled' });
        return null;
      },
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    await click('Cancel sync');
    await screen.findByText('Sync cancelled. Files already downloaded resume on the next sync.');
    expect(screen.getByRole('alert').textContent).toContain('Sync cancelled.');
    expect(screen.queryByText('The transfer timed out. Try again.')).toBeNull();
    expect(ipc.callsOf('minutes_disconnect_recording_pen')).toHaveLength(0);
    // The sync's screen stays with its error until the dialog is closed.
    expect(screen.queryByRole('button', { name: 'Sync 1' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Close' })).toBeEnabled();
  });

  it('stays on the sync\'s screen with its error when a sync fails without a report', async () => {
    mount({
      minutes_recorder_sync_download: () => {
        throw { code: 'TCP_CONNECT_FAILED', retryable: true, message: 'connect refused' };
      },
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    expect((await screen.findByRole('alert')).textContent).toContain('Could not reach the recorder pen transfer service.');
    expect(screen.queryByRole('button', { name: 'Sync 1' })).toBeNull();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByRole('button', { name: 'Close' })).toBeEnabled();
  });

  it('holds the upload and the retry back until the previous Wi-Fi is restored', async () => {
    let pendingCalls = 0;
    mount({
      minutes_recorder_sync_pending: () => (pendingCalls++, []),
      minutes_recorder_sync_download: () =>
        snapshot([downloaded('f1', '/a'), downloaded('f2', '/b', 'failed', { errorCode: 'TCP_SIZE_MISMATCH' })], { networkRestorePending: true }),
      minutes_recorder_sync_clear_restore_pending: () => null,
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    await screen.findByText('The previous Wi-Fi has not been restored yet');
    expect(screen.queryByRole('button', { name: 'Create listening notes' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Retry 1 failed' })).toBeDisabled();
    await click('I am back on my network');
    await screen.findByRole('button', { name: 'Create listening notes' });
    expect(screen.getByRole('button', { name: 'Retry 1 failed' })).toBeEnabled();
    expect(ipc.callsOf('minutes_recorder_sync_clear_restore_pending')).toHaveLength(1);
    expect(pendingCalls).toBe(2);
  });

  it('checks the transcription again while files analyse, confirms once ready, and reports the notes on close', async () => {
    const answers = [uploaded('analyzing', [['f1', 'analyzing']]), uploaded('ready', [['f1', 'ready']])];
    const { onCompleted, onOpenChange } = mount({
      minutes_recorder_sync_download: () => snapshot([downloaded('f1', '/a')]),
      minutes_recorder_sync_upload: () => answers.shift(),
      minutes_recorder_sync_confirm: () => ({ batchId: 'b1', draftId: 'd1', status: 'confirmed', meetings: [{ fileId: 'f1', meetingId: 'm9' }] }),
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    await userEvent.click(await screen.findByRole('button', { name: 'Create listening notes' }));
    await screen.findByText('Transcribing');
    await click('Check transcription progress');
    await screen.findByText('Created 1 note(s)');
    expect(ipc.callsOf('minutes_recorder_sync_upload')).toEqual([{ batchId: 'b1' }, { batchId: 'b1' }]);
    expect(ipc.callsOf('minutes_recorder_sync_confirm')).toEqual([{ batchId: 'b1' }]);
    expect(ipc.callsOf('minutes_recorder_sync_list')).toHaveLength(2);
    // The files read as the upload reported them.
    screen.getByText('Ready to create');
    expect(screen.queryByText('Created')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Create listening notes' })).toBeNull();
    await click('Close');
    expect(onCompleted).toHaveBeenCalledTimes(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    // Closing drops the dialog's link to the pen.
    expect(ipc.callsOf('minutes_disconnect_recording_pen')).toHaveLength(1);
  });

  it.each([
    ['answers', () => ({ connected: false })],
    ['fails', () => {
      throw { code: 'MINUTES_NATIVE_FAILURE', message: 'not connected' };
    }],
  ] as const)('disconnects the pen on close and closes whether the disconnect %s', async (_how, disconnect) => {
    const { onOpenChange } = mount({ minutes_disconnect_recording_pen: disconnect });
    await scanned();
    await click('Close');
    expect(ipc.callsOf('minutes_disconnect_recording_pen')).toHaveLength(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('empties the selection when the listing is read again after "Sync more files"', async () => {
    const relist = deferred<unknown>();
    let lists = 0;
    mount({
      minutes_recorder_sync_list: () => (++lists === 1 ? listing(penFile('/a'), penFile('/b')) : relist.promise),
      minutes_recorder_sync_download: () => snapshot([downloaded('f1', '/a')]),
      minutes_recorder_sync_upload: () => uploaded('ready', [['f1', 'ready']]),
      minutes_recorder_sync_confirm: () => ({ batchId: 'b1', draftId: 'd1', status: 'confirmed', meetings: [{ fileId: 'f1', meetingId: 'm9' }] }),
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    await userEvent.click(await screen.findByRole('button', { name: 'Create listening notes' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Sync more files' }));
    await check('b.opus');
    expect(screen.getByRole('checkbox', { name: 'b.opus' })).toBeChecked();
    await act(async () => relist.resolve(listing(penFile('/a'), penFile('/b'))));
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'b.opus' })).not.toBeChecked());
    expect(screen.getByRole('button', { name: 'Sync 0' })).toBeDisabled();
  });

  it('shows the upload percentage as a bar only', async () => {
    const up = deferred<unknown>();
    mount({
      minutes_recorder_sync_download: () => snapshot([downloaded('f1', '/a')]),
      minutes_recorder_sync_upload: () => up.promise,
    });
    await scanned();
    await check('a.opus');
    await click('Sync 1');
    await userEvent.click(await screen.findByRole('button', { name: 'Create listening notes' }));
    act(() => ipc.fire('minutes-recorder-sync-upload-progress', { fileId: 'f1', phase: 'uploading', uploadedBytes: 40, totalBytes: 100 }));
    await screen.findByText('Uploading a.wav');
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('40');
    expect(screen.queryByText('40%')).toBeNull();
    await act(async () => up.resolve(uploaded('analyzing', [['f1', 'analyzing']])));
  });

  it('keeps the last upload report when an upload fails, and removes a failed file', async () => {
    let fail = false;
    mount({
      minutes_recorder_sync_download: () => snapshot([downloaded('f1', '/a'), downloaded('f2', '/b')]),
      minutes_recorder_sync_upload: () => {
        if (fail) throw { code: 'NATIVE_UPLOAD_FAILED', retryable: true, message: 'HTTP 503: busy' };
        fail = true;
        return { ...uploaded('failed', [['f1', 'failed'], ['f2', 'ready']]) };
      },
      minutes_recorder_sync_remove_file: ({ fileId }) => ({ batchId: 'b1', fileId, cancelled: false }),
    });
    await scanned();
    await check('a.opus');
    await check('b.opus');
    await click('Sync 2');
    await userEvent.click(await screen.findByRole('button', { name: 'Create listening notes' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Retry 1 failed upload(s)' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Upload failed. Check the network and try again.');
    expect(alert.textContent).toContain('HTTP 503: busy');
    screen.getByText('Transcription failed. You can retry this file.');
    expect(screen.queryByRole('button', { name: 'Remove: f2.wav' })).toBeNull();
    await click('Remove: f1.wav');
    await waitFor(() => expect(screen.queryByText('f1.wav')).toBeNull());
    expect(ipc.callsOf('minutes_recorder_sync_remove_file')).toEqual([{ batchId: 'b1', fileId: 'f1' }]);
    // Only ready files are left: nothing more to upload.
    expect(screen.queryByRole('button', { name: 'Create listening notes' })).toBeNull();
  });

  it('shows a failed download of a code it has no text for by its status, and offers its retry beside an upload report', async () => {
    mount({
      minutes_recorder_sync_download: () => snapshot([downloaded('f1', '/a'), downloaded('f2', '/b', 'failed', { errorCode: 'PEN_FIRMWARE_ODD' })]),
      minutes_recorder_sync_upload: () => uploaded('analyzing', [['f1', 'analyzing']]),
    });
    await scanned();
    await check('a.opus');
    await check('b.opus');
    await click('Sync 2');
    await screen.findByText('WAV ready (1:05)');
    const failedRow = screen.getByText('b.wav').closest('li')!;
    expect(failedRow.textContent).toBe('b.wavfailed' + en('removeFile'));
    expect(screen.queryByText('PEN_FIRMWARE_ODD')).toBeNull();
    await click('Create listening notes');
    await screen.findByText(en('uploadStatus.analyzing'));
    expect(screen.getByRole('button', { name: 'Retry 1 failed' })).toBeEnabled();
  });

  it('shows the unfinished batches at open, resumes one and discards another', async () => {
    mount({
      minutes_recorder_sync_pending: () => [
        { batchId: 'b1', deviceId: 'pen-1', deviceSn: 'SN42', networkRestorePending: false, errorCode: 'SYNC_INTERRUPTED', resumableUploads: 2 },
        { batchId: 'b2', deviceId: 'pen-2', deviceSn: null, networkRestorePending: true, errorCode: null, resumableUploads: 0 },
      ],
      minutes_recorder_sync_discard: () => null,
      minutes_recorder_sync_upload: () => uploaded('analyzing', [['f1', 'analyzing'], ['f2', 'uploading']]),
    });
    await screen.findByText('Unfinished syncs (2)');
    screen.getByText('SN42 · interrupted');
    const second = screen.getByText('pen-2 · waiting for the previous Wi-Fi').closest('li') as HTMLElement;
    within(second).getByRole('button', { name: 'I am back on my network' });
    await userEvent.click(within(second).getByRole('button', { name: 'Delete local copy' }));
    await waitFor(() => expect(screen.queryByText('pen-2 · waiting for the previous Wi-Fi')).toBeNull());
    expect(ipc.callsOf('minutes_recorder_sync_discard')).toEqual([{ batchId: 'b2' }]);
    await click('Upload 2');
    await screen.findByText('Unfinished upload');
    expect(ipc.callsOf('minutes_recorder_sync_upload')).toEqual([{ batchId: 'b1' }]);
    screen.getByText('Uploading');
    expect(screen.getByRole('button', { name: 'Check transcription progress' })).toBeEnabled();
  });

  it.each([
    [{ code: 'RECORDER_NOT_CONNECTED', message: 'pen gone' }, 'The recorder pen is not connected. Scan again.', 'pen gone'],
    [{ code: 'MINUTES_NATIVE_FAILURE', message: 'scan recording pens: recording pen scan failed' }, 'scan recording pens: recording pen scan failed', 'scan recording pens: recording pen scan failed'],
    [{ code: 'SOMETHING_ELSE' }, 'Could not read the file list. Try again.', null],
  ])('shows a failed scan %j as "%s"', async (failure, shown, raw) => {
    mount({
      minutes_scan_recording_pens: () => {
        throw failure;
      },
      minutes_open_log_directory: () => null,
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Find recorder pens' }));
    const alert = await screen.findByRole('alert');
    expect(alert.querySelector('span')?.textContent).toBe(shown);
    expect(alert.querySelector('code')?.textContent ?? null).toBe(raw);
    await userEvent.click(within(alert).getByRole('button', { name: 'Open logs' }));
    expect(ipc.callsOf('minutes_open_log_directory')).toHaveLength(1);
  });
});
