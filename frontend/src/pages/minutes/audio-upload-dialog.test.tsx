import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { AudioUploadDialog } from './audio-upload-dialog';
import { acceptAudioPaths, formatSize, uploadDuration, uploadErrorCategory } from './model/audio-upload';

let ipc: IpcDouble;
beforeEach(async () => {
  ipc = installIpcDouble({ windowLabel: 'minutes' });
  await i18n.changeLanguage('en');
});
afterEach(() => ipc.uninstall());

const file = (id: string, status: string, extra: Record<string, unknown> = {}) => ({
  clientFileId: id, displayName: `${id}.mp3`, sizeBytes: 3 * 1024 * 1024, durationMs: null, status, errorCode: null, ...extra,
});
const batch = (...files: unknown[]) => ({ draftId: 'd1', files });

function mount(handlers: Record<string, CommandHandler>) {
  ipc.uninstall();
  ipc = installIpcDouble({ windowLabel: 'minutes', handlers });
  const onConfirmed = vi.fn();
  const onBatch = vi.fn();
  const onOpenChange = vi.fn();
  render(
    <I18nextProvider i18n={i18n}>
      <AudioUploadDialog open onOpenChange={onOpenChange} onConfirmed={onConfirmed} onBatch={onBatch} />
    </I18nextProvider>,
  );
  return { onConfirmed, onBatch, onOpenChange };
}

describe('audio upload rules', () => {
  it('takes at most five supported files and says what it left out', () => {
    const seven = Array.from({ length: 7 }, (_, i) => `/music/a${i}.MP3`);
    expect(acceptAudioPaths(seven, 0)).toMatchObject({ unsupported: 0, overLimit: 2 });
    expect(acceptAudioPaths(seven, 0).take).toHaveLength(5);
    expect(acceptAudioPaths(['/a/x.wav', '/a/notes.txt', 'C:\\rec\\y.m4a'], 4)).toEqual({ take: ['/a/x.wav'], unsupported: 1, overLimit: 1 });
    expect(acceptAudioPaths(['/a.b/noext'], 0).unsupported).toBe(1);
  });

  it('writes sizes, durations and error categories', () => {
    expect([formatSize(512), formatSize(1536), formatSize(5 * 1024 * 1024), formatSize(3 * 1024 ** 3)]).toEqual(['512 B', '2 KB', '5.0 MB', '3.0 GB']);
    expect([uploadDuration(65_400), uploadDuration(3_725_000)]).toEqual(['1:05', '1:02:05']);
    expect([uploadErrorCategory({ code: 'OFFLINE_DRAFT_NOT_FOUND' }), uploadErrorCategory('MINUTES_NETWORK'), uploadErrorCategory('X')]).toEqual([
      'expired', 'network', null,
    ]);
  });
});

describe('audio upload dialog', () => {
  it('adds the chosen files, runs the batch, and reports the files left out', async () => {
    const picked = ['/m/a.mp3', '/m/b.wav', '/m/notes.txt'];
    const { onBatch } = mount({
      minutes_audio_upload_snapshot: () => batch(file('f1', 'ready'), file('f2', 'ready'), file('f3', 'ready'), file('f4', 'ready')),
      'plugin:dialog|open': () => picked,
      minutes_audio_upload_add_files: () => batch(file('f1', 'ready'), file('f2', 'ready'), file('f3', 'ready'), file('f4', 'ready'), file('f5', 'selected')),
      minutes_audio_upload_run: () => batch(file('f1', 'ready'), file('f2', 'ready'), file('f3', 'ready'), file('f4', 'ready'), file('f5', 'ready')),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Choose audio files' }));
    await screen.findByText('1 unsupported audio file(s) were ignored.');
    expect(ipc.callsOf('plugin:dialog|open')[0]).toMatchObject({ multiple: true, filters: [{ name: 'Audio' }] });
    expect(ipc.callsOf('minutes_audio_upload_add_files')).toEqual([{ paths: ['/m/a.mp3'] }]);
    expect(ipc.callsOf('minutes_audio_upload_run')).toHaveLength(1);
    expect(screen.getByText('5/5 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Choose audio files' })).toBeDisabled();
    const last = onBatch.mock.lastCall?.[0] as { files: { clientFileId: string }[] } | null;
    expect(last?.files.map((f) => f.clientFileId)).toEqual(['f1', 'f2', 'f3', 'f4', 'f5']);
  });

  it('keeps Create disabled while a file failed, retries it, and creates the notes', async () => {
    let ready = false;
    const { onConfirmed, onOpenChange } = mount({
      minutes_audio_upload_snapshot: () => batch(file('f1', 'ready'), file('f2', 'failed', { errorCode: 'MINUTES_NETWORK' })),
      minutes_audio_upload_retry: () => {
        ready = true;
        return batch(file('f1', 'ready'), file('f2', 'uploading'));
      },
      minutes_audio_upload_run: () => batch(file('f1', 'ready'), file('f2', ready ? 'ready' : 'failed')),
      minutes_audio_upload_confirm: () => batch(file('f1', 'confirmed'), file('f2', 'confirmed')),
      minutes_audio_upload_clear: () => null,
    });
    const create = await screen.findByRole('button', { name: 'Create 2 note(s)' });
    expect(create).toBeDisabled();
    const failed = screen.getByText('f2.mp3').closest('li')!;
    expect(within(failed).getByText('Network request failed. Check your connection and retry.')).toBeTruthy();
    await userEvent.click(within(failed).getByRole('button', { name: 'Retry: f2.mp3' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Create 2 note(s)' })).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Create 2 note(s)' }));
    await waitFor(() => expect(onConfirmed).toHaveBeenCalledTimes(1));
    expect(ipc.callsOf('minutes_audio_upload_clear')).toHaveLength(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('shows an expired session with its hint, and removing the last file leaves no batch', async () => {
    const { onBatch } = mount({
      minutes_audio_upload_snapshot: () => batch(file('f1', 'selected')),
      minutes_audio_upload_run: () => {
        throw { code: 'OFFLINE_UPLOAD_SESSION_EXPIRED', message: 'gone' };
      },
      minutes_audio_upload_refresh: () => batch(file('f1', 'selected')),
      minutes_audio_upload_remove: () => batch(),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Continue upload' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('The upload session expired.');
    expect(alert.textContent).toContain('Start over to choose the audio again.');
    await userEvent.click(screen.getByRole('button', { name: 'Remove: f1.mp3' }));
    await waitFor(() => expect(onBatch).toHaveBeenLastCalledWith(null));
    expect(screen.getByText('No audio files yet')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Choose audio files' })).toBeEnabled();
  });

  it('keeps offering "Continue upload" on an expired batch, and a manual refresh clears the hint', async () => {
    mount({
      minutes_audio_upload_snapshot: () => batch(file('f1', 'uploading')),
      minutes_audio_upload_run: () => {
        throw { code: 'OFFLINE_UPLOAD_SESSION_EXPIRED', message: 'gone' };
      },
      minutes_audio_upload_refresh: () => batch(file('f1', 'uploading')),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Continue upload' }));
    expect((await screen.findByRole('alert')).textContent).toContain('The upload session expired.');
    await waitFor(() => expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(1));
    expect(await screen.findByRole('button', { name: 'Continue upload' })).toBeEnabled();
    await userEvent.click(screen.getByRole('button', { name: 'Refresh status' }));
    await waitFor(() => expect(screen.queryByText('Start over to choose the audio again.', { exact: false })).toBeNull());
    expect(screen.getByRole('button', { name: 'Continue upload' })).toBeTruthy();
  });

  it('after a failed run keeps the batch of a removal started meanwhile, not the refresh\'s', async () => {
    let refreshed!: (b: unknown) => void;
    const { onBatch } = mount({
      minutes_audio_upload_snapshot: () => batch(file('f1', 'selected'), file('f2', 'selected')),
      minutes_audio_upload_run: () => {
        throw { code: 'MINUTES_NETWORK', message: 'offline' };
      },
      minutes_audio_upload_refresh: () => new Promise((resolve) => { refreshed = resolve; }),
      minutes_audio_upload_remove: () => batch(file('f2', 'selected')),
    });
    await userEvent.click(await screen.findByRole('button', { name: 'Continue upload' }));
    await waitFor(() => expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(1));
    await userEvent.click(screen.getByRole('button', { name: 'Remove: f1.mp3' }));
    await waitFor(() => expect(screen.queryByText('f1.mp3')).toBeNull());
    await act(async () => refreshed(batch(file('f1', 'selected'), file('f2', 'selected'))));
    expect(screen.queryByText('f1.mp3')).toBeNull();
    expect(screen.getByText('f2.mp3')).toBeTruthy();
    expect((onBatch.mock.lastCall?.[0] as { files: unknown[] }).files).toHaveLength(1);
  });

  it('opens the file dialog at dropped files, adds what is chosen there, and says so when a drop carries none', async () => {
    mount({
      minutes_audio_upload_snapshot: () => null,
      'plugin:dialog|open': () => ['/home/ana/Meeting one.mp3', '/home/ana/b.wav'],
      minutes_audio_upload_add_files: () => batch(file('f1', 'selected'), file('f2', 'selected')),
      minutes_audio_upload_run: () => batch(file('f1', 'uploading'), file('f2', 'uploading')),
    });
    const zone = await screen.findByTestId('minutes-audio-drop');
    const transfer = (uris: string) => ({ types: ['Files', 'text/uri-list'], files: [], getData: (f: string) => (f === 'text/uri-list' ? uris : '') });
    fireEvent.dragOver(zone, { dataTransfer: transfer('') });
    expect(zone.className).toContain('minutes-drop--over');
    fireEvent.drop(zone, { dataTransfer: transfer('# dragged\r\nfile:///home/ana/Meeting%20one.mp3\r\nfile:///home/ana/b.wav\r\nhttps://example.com/c.mp3') });
    await waitFor(() => expect(ipc.callsOf('plugin:dialog|open')).toHaveLength(1));
    expect(ipc.callsOf('plugin:dialog|open')[0]).toMatchObject({ multiple: true, defaultPath: '/home/ana/Meeting one.mp3' });
    await waitFor(() => expect(ipc.callsOf('minutes_audio_upload_add_files')).toEqual([{ paths: ['/home/ana/Meeting one.mp3', '/home/ana/b.wav'] }]));
    expect(zone.className).not.toContain('minutes-drop--over');
    await waitFor(() => expect(ipc.callsOf('minutes_audio_upload_run')).toHaveLength(1));
    fireEvent.drop(zone, { dataTransfer: transfer('https://example.com/c.mp3') });
    await screen.findByText('Dropped files cannot be read here. Choose them with the button instead.');
    expect(ipc.callsOf('minutes_audio_upload_add_files')).toHaveLength(1);
    expect(ipc.callsOf('plugin:dialog|open')).toHaveLength(1);
  });

  it('shows the upload progress of a file with its bar', async () => {
    mount({ minutes_audio_upload_snapshot: () => batch(file('f1', 'uploading', { sizeBytes: 1000 })) });
    await screen.findByText('f1.mp3');
    await waitFor(() => expect(ipc.listenerCount('minutes-audio-upload-progress')).toBeGreaterThan(0));
    act(() => ipc.fire('minutes-audio-upload-progress', { clientFileId: 'f1', phase: 'uploading', uploadedBytes: 10, totalBytes: 1000 }));
    const bar = await screen.findByRole('progressbar');
    expect(bar.getAttribute('aria-valuenow')).toBe('1');
    expect((bar.firstElementChild as HTMLElement).style.width).toBe('2%');
  });

  it('keeps analysing files when closed: reopening restores the batch and its 3 s refresh', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    onTestFinished(() => void vi.useRealTimers());
    ipc.uninstall();
    ipc = installIpcDouble({
      windowLabel: 'minutes',
      handlers: {
        minutes_audio_upload_snapshot: () => batch(file('f1', 'analyzing')),
        minutes_audio_upload_refresh: () => batch(file('f1', 'analyzing')),
      },
    });
    const dialog = (open: boolean) => (
      <I18nextProvider i18n={i18n}>
        <AudioUploadDialog open={open} onOpenChange={() => {}} onConfirmed={() => {}} onBatch={() => {}} />
      </I18nextProvider>
    );
    const { rerender } = render(dialog(true));
    await screen.findByText('f1.mp3');
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(1);
    rerender(dialog(false));
    await act(() => vi.advanceTimersByTimeAsync(9_000));
    expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(1);
    // Closing cancelled nothing in the back end.
    expect(ipc.callsOf('minutes_audio_upload_clear')).toEqual([]);
    rerender(dialog(true));
    await screen.findByText('f1.mp3');
    expect(ipc.callsOf('minutes_audio_upload_snapshot')).toHaveLength(2);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(2);
  });

  it('never refreshes beside the automatic refresh', async () => {
    let release: ((v: unknown) => void) | null = null;
    mount({
      minutes_audio_upload_snapshot: () => batch(file('f1', 'analyzing')),
      minutes_audio_upload_refresh: () => new Promise((resolve) => (release = resolve)),
    });
    const refresh = await screen.findByRole('button', { name: 'Refresh status' });
    // The automatic refresh after 3 s is still out when the user asks.
    await waitFor(() => expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(1), { timeout: 20_000 });
    await userEvent.click(refresh);
    expect(ipc.callsOf('minutes_audio_upload_refresh')).toHaveLength(1);
    await act(async () => release!(batch(file('f1', 'ready'))));
    await screen.findByText('Ready');
  }, 30_000);
});
