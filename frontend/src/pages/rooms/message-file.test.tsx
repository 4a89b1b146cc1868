import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MessageMedia, TimelineMessage } from '../../api/room-types';
import { i18n } from '../../i18n';
import { installIpcDouble, type CommandHandler, type IpcDouble } from '../../testing/ipc-double';
import { fileViewer, MessageFile, showDownloadedFile } from './message-file';
import { kRoom, message } from './testing/timeline-fixtures';

const kStore = '/home/u/.local/share/tovra/media-store/objects/message-media/2026/12/27';

let ipc: IpcDouble | undefined;
afterEach(() => {
  ipc?.uninstall();
  ipc = undefined;
});

function draw(body: string, media: MessageMedia, handlers: Record<string, CommandHandler> = {}) {
  ipc = installIpcDouble({
    handlers: {
      matrix_download_message_media: ({ request }) => `${kStore}/${(request as { filename: string }).filename}`,
      open_media_preview_window: () => null,
      open_local_file: () => null,
      app_log_frontend: () => null,
      ...handlers,
    },
  });
  const m = (message(3, { msgtype: 'm.file', body, content: { kind: 'file', media } }) as { message: TimelineMessage }).message;
  render(<QueryClientProvider client={new QueryClient()}><I18nextProvider i18n={i18n}><MessageFile message={m} roomId={kRoom} media={media} /></I18nextProvider></QueryClientProvider>);
  return m;
}

describe('file message', () => {
  it.each([
    ['report.PDF', 'application/octet-stream', 'pdf'],
    ['notes.toml', null, 'text'],
    ['data.json', 'application/json', 'text'],
    ['movie.MOV', null, 'video'],
    ['clip', 'video/mp4', 'video'],
    ['plan.docx', null, 'docx'],
    ['sheet.xlsm', null, 'xlsx'],
    ['sheet.bin', 'application/vnd.ms-excel.sheet.macroEnabled.12', 'xlsx'],
    ['old.XLS', null, 'system'],
    ['export.csv', 'text/csv', 'text'],
    ['export.csv', null, 'text'],
    ['export', 'application/vnd.ms-excel', 'system'],
    ['table.tsv', null, 'system'],
    ['archive.zip', 'application/zip', 'system'],
    ['.pdf', null, 'system'],
  ])('shows %s (%s) with the %s viewer', (name, type, viewer) => {
    expect(fileViewer(name, type)).toBe(viewer);
  });

  it('downloads under the name the body gives when the event has no filename, and previews a PDF', async () => {
    const m = draw('report.pdf', { source: 'mxc://example.org/report', mimetype: 'application/pdf', size: 15_000 });
    await userEvent.click(screen.getByRole('button', { name: 'Preview report.pdf' }));
    await waitFor(() => expect(ipc!.callsOf('open_media_preview_window')).toHaveLength(1));
    expect(ipc!.callsOf('matrix_download_message_media')).toEqual([{ request: {
      roomId: kRoom, mxcUri: 'mxc://example.org/report', createdAtMs: m.originServerTs,
      mimetype: 'application/pdf', filename: 'report.pdf', encryptedFile: null,
    } }]);
    expect(ipc!.callsOf('open_media_preview_window')).toEqual([{ payload: {
      viewerType: 'pdf', title: 'report.pdf', filePath: `${kStore}/report.pdf`, mimeType: 'application/pdf', src: '',
    } }]);
    expect(ipc!.callsOf('open_local_file')).toEqual([]);
  });

  it('opens a downloaded video from its address in the asset scheme', async () => {
    ipc = installIpcDouble({ handlers: { open_media_preview_window: () => null } });
    await showDownloadedFile({ title: 'rec.webm', filePath: '/store/rec 1.webm', mimeType: 'video/webm' }, 'video');
    expect(ipc.callsOf('open_media_preview_window')).toEqual([{ payload: {
      viewerType: 'video', title: 'rec.webm', filePath: '/store/rec 1.webm', mimeType: 'video/webm', src: 'asset://localhost/%2Fstore%2Frec%201.webm',
    } }]);
  });

  it('reads a text file and shows its content; an archive goes to the system', async () => {
    draw('notes.toml', { source: 'mxc://example.org/notes', filename: 'notes.toml' }, { media_read_text_file: () => 'a = 1' });
    await userEvent.click(screen.getByRole('button', { name: 'Preview notes.toml' }));
    await waitFor(() => expect(ipc!.callsOf('open_media_preview_window')).toEqual([{ payload: {
      viewerType: 'text', title: 'notes.toml', filePath: `${kStore}/notes.toml`, mimeType: null, src: '', content: 'a = 1',
    } }]));
    ipc!.uninstall();
    document.body.innerHTML = '';
    draw('x', { source: 'mxc://example.org/zip', filename: 'archive.zip', mimetype: 'application/zip' });
    await userEvent.click(screen.getByRole('button', { name: 'Download archive.zip' }));
    await waitFor(() => expect(ipc!.callsOf('open_local_file')).toEqual([{ path: `${kStore}/archive.zip` }]));
  });

  it.each([
    ['a download the homeserver refuses', 'archive.zip', {
      matrix_download_message_media: () => { throw { code: 'Matrix', arg: 'message media: [404 / M_NOT_FOUND] Not found', message: 'message media: [404 / M_NOT_FOUND] Not found' }; },
    }, /^Download failed$/],
    ['a file the system will not open', 'tool.zip', {
      open_local_file: () => { throw { code: 'InvalidArgument', arg: 'file type cannot be opened', message: 'invalid argument: file type cannot be opened' }; },
    }, /^Download failed$/],
    ['a text file that is not UTF-8', 'notes.txt', {
      media_read_text_file: () => { throw { code: 'InvalidArgument', arg: 'text preview requires UTF-8', message: 'invalid argument: text preview requires UTF-8' }; },
    }, /^Preview requires UTF-8 text$/],
    ['a download on a full disk', 'archive.zip', {
      matrix_download_message_media: () => {
        throw { code: 'Storage', arg: 'INSERT INTO media_files (path) VALUES (?): database or disk is full (/home/ana/.local/share/tovra/media.db)',
          message: 'storage error: database or disk is full' };
      },
    }, /^Download failed: Not enough disk space$/],
    ['a download the media store cannot keep', 'archive.zip', {
      matrix_download_message_media: () => {
        throw { code: 'Storage', arg: 'UPDATE media_files SET size = ?: disk I/O error (/home/ana/.local/share/tovra/media.db)', message: 'storage error' };
      },
    }, /^Download failed$/],
    ['an encrypted file its key does not open', 'minutes.pdf', {
      matrix_download_message_media: () => { throw { code: 'AttachmentUndecryptable', message: 'the attachment cannot be decrypted' }; },
    }, 'Preview failed: The file could not be decrypted: what was downloaded does not match the file that was sent.'],
  ])('says that %s failed, naming only a full disk or an unreadable key', async (_, name, handlers, shown) => {
    draw(name, { source: 'mxc://example.org/f', filename: name }, handlers);
    await userEvent.click(screen.getByRole('button', { name: new RegExp(name.replace('.', '\\.')) }));
    expect(await screen.findByRole('alert')).toHaveTextContent(shown);
  });
});

describe('file kind and video poster', () => {
  it.each([
    ['report.PDF', 'application/octet-stream', 'text'],
    ['sheet.bin', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'spreadsheet'],
    ['backup.tar.gz', null, 'archive'],
    ['main.rs', null, 'code'],
    ['song', 'audio/mpeg; codecs=mp3', 'audio'],
    // Opened as a video, but only a MIME type gives a recording its own icon.
    ['movie.MOV', null, 'file'],
    ['clip.bin', 'video/mp4', 'video'],
    ['notes.txt', null, 'text'],
    ['blob.bin', null, 'file'],
  ])('%s (%s) shows the %s icon', (filename, mimetype, kind) => {
    draw(filename, { source: 'mxc://example.org/f', filename, mimetype });
    expect(screen.getByRole('button').querySelector('svg')).toHaveAttribute('data-kind', kind);
  });

  const kThumbnailFile = { url: 'mxc://example.org/t', key: { k: 'secret' }, iv: 'AAAA', hashes: { sha256: 'BBBB' }, v: 'v2' };
  it.each([
    ['a plain thumbnail', null],
    // An encrypted thumbnail is asked with its encrypted file, so it is decrypted, not shown as ciphertext.
    ['an encrypted thumbnail', kThumbnailFile],
  ])('draws a video with %s as a poster, fetching the thumbnail first', async (_, thumbnailEncryptedFile) => {
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:poster');
    draw('clip.mp4', { source: 'mxc://example.org/v', filename: 'clip.mp4', mimetype: 'video/mp4', width: 1920, height: 1080,
      thumbnailSource: 'mxc://example.org/t', thumbnailEncryptedFile }, { media_read_file_bytes: () => [1, 2] });
    const poster = screen.getByRole('button', { name: 'Preview clip.mp4' });
    expect(poster).toHaveStyle({ width: '320px', height: '180px' });
    expect(screen.getByRole('status')).toBeInTheDocument();
    await waitFor(() => expect(poster.querySelector('img')).toHaveAttribute('src', 'blob:poster'));
    const m = (message(3) as { message: TimelineMessage }).message;
    expect(ipc!.callsOf('matrix_download_message_media')).toEqual([{ request: {
      roomId: kRoom, mxcUri: 'mxc://example.org/t', createdAtMs: m.originServerTs, mimetype: 'image/jpeg', filename: 'clip.mp4.thumbnail.jpg',
      encryptedFile: thumbnailEncryptedFile,
    } }]);
  });

  const kDiskFull = { code: 'DiskFull', message: 'not enough disk space' };
  it.each([
    ['an unreadable thumbnail', 'en', { media_read_file_bytes: () => { throw new Error('gone'); } }],
    ['a full disk', 'en', { matrix_download_message_media: () => Promise.reject(kDiskFull) }],
    ['a full disk, in Chinese', 'zh-CN', { matrix_download_message_media: () => Promise.reject(kDiskFull) }],
  ])('falls back to the plain file card when the thumbnail fails for %s, and says so in the log', async (_, lang, handlers) => {
    await i18n.changeLanguage(lang);
    try {
      draw('clip.mp4', { source: 'mxc://example.org/v', filename: 'clip.mp4', mimetype: 'video/mp4', thumbnailSource: 'mxc://example.org/t', size: 2048 },
        handlers);
      await waitFor(() => expect(screen.getByRole('button').querySelector('svg')).toHaveAttribute('data-kind', 'video'));
      await waitFor(() => expect(ipc!.callsOf('app_log_frontend')).toEqual([{ level: 'warn', message: 'Failed to load video thumbnail' }]));
      expect(screen.queryByRole('note')).toBeNull();
      expect(screen.getByRole('button')).toHaveTextContent(/^clip\.mp42\.0 KB$/);
    } finally {
      await i18n.changeLanguage('en');
    }
  });
});
