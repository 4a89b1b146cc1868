import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../../testing/ipc-double';
import { fileKind, openSearchMedia, searchFileViewer } from './search-media';
import type { SearchResult } from './search-model';

describe('the icon of a file hit', () => {
  it.each([
    ['photo.bin', 'image/png', 'image'],
    ['memo', 'audio/ogg', 'audio'],
    ['clip', 'video/mp4', 'video'],
    ['budget', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'spreadsheet'],
    ['data', 'text/csv', 'spreadsheet'],
    ['notes', 'text/plain', 'code'],
    ['config', 'application/json', 'code'],
    ['feed', 'application/atom+xml', 'code'],
    ['report', 'application/pdf', 'text'],
    ['letter', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'text'],
    ['deck', 'application/vnd.openxmlformats-officedocument.presentationml.presentation', 'text'],
    ['bundle', 'application/zip', 'archive'],
    ['bundle', 'application/x-7z-compressed', 'archive'],
    ['backup', 'application/x-tar', 'archive'],
    ['main.RS', 'application/octet-stream', 'code'],
    ['sheet.xlsx', null, 'spreadsheet'],
    ['logs.tar.gz', '', 'archive'],
    ['mystery.qqq', 'application/octet-stream', 'file'],
    ['notes.TXT', 'application/octet-stream', 'text'],
    ['run.log', null, 'text'],
    ['photo.png', 'application/octet-stream', 'file'],
    ['song.mp3', null, 'file'],
    ['queries.sql', null, 'file'],
    ['book.xlsm', null, 'file'],
    ['no-extension', null, 'file'],
  ])('%s (%s) is %s', (name, type, kind) => expect(fileKind(name, type)).toBe(kind));
});

describe('the viewer of a file hit', () => {
  const kSheet = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  it.each([
    ['letter.DOCX', null, 'docx'],
    ['letter', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'docx'],
    ['budget.xlsx', 'application/octet-stream', 'xlsx'],
    ['budget.xlsm', null, 'xlsx'],
    ['budget', kSheet, 'xlsx'],
    ['budget', 'application/vnd.ms-excel.sheet.macroEnabled.12', 'xlsx'],
    // An old binary workbook is no workbook the viewer reads; comma- and tab-separated tables are text.
    ['old.xls', 'application/vnd.ms-excel', 'system'],
    ['table.csv', 'text/csv', 'text'],
    ['table.tsv', null, 'text'],
    ['table.csv', 'application/octet-stream', 'text'],
    ['report', 'application/pdf', 'pdf'],
    ['rec', 'video/webm', 'video'],
    // A video only by its type: the name alone sends it to the system.
    ['clip.mp4', 'application/octet-stream', 'system'],
    ['config', 'application/json', 'text'],
    ['feed', 'application/atom+xml', 'text'],
    ['deploy', 'application/x-yaml', 'text'],
    ['main.rs', null, 'text'],
    ['setup.exe', 'application/octet-stream', 'system'],
  ])('%s (%s) opens in %s', (name, type, viewer) => expect(searchFileViewer(name, type)).toBe(viewer));
});

describe('opening a hit\'s media', () => {
  let ipc: IpcDouble;
  const hit = (over: Partial<SearchResult>): SearchResult => ({
    eventId: '$f', sender: '@bo:x', originServerTs: 1000, body: 'file', media: { url: 'mxc://x/abc', width: 640, height: 480 }, ...over,
  });
  beforeEach(() => {
    ipc = installIpcDouble({
      handlers: {
        matrix_download_message_media: () => '/media/stored/file',
        open_media_preview_window: () => null,
        media_read_text_file: () => 'line one',
        open_local_file: () => null,
      },
    });
  });
  afterEach(() => ipc.uninstall());

  // The stored file's address in the asset scheme, which the preview window loads.
  const kStoredAddress = 'asset://localhost/%2Fmedia%2Fstored%2Ffile';
  it.each([
    ['an image', hit({ msgtype: 'm.image', body: 'pic.png', mimetype: 'image/png' }), { viewerType: 'image', title: 'pic.png', width: 640, height: 480, src: kStoredAddress }],
    ['a video', hit({ msgtype: 'm.video', body: 'clip.mp4', mimetype: 'video/mp4' }), { viewerType: 'video', title: 'clip.mp4', src: kStoredAddress }],
    ['a DOCX file', hit({ msgtype: 'm.file', filename: 'letter.docx', mimetype: 'application/octet-stream' }), { viewerType: 'docx', title: 'letter.docx' }],
    ['a spreadsheet', hit({ msgtype: 'm.file', filename: 'budget.xlsm', mimetype: null }), { viewerType: 'xlsx' }],
    ['a CSV table', hit({ msgtype: 'm.file', filename: 'people.csv', mimetype: 'text/csv' }), { viewerType: 'text', content: 'line one' }],
    ['a PDF', hit({ msgtype: 'm.file', filename: 'report', mimetype: 'application/pdf' }), { viewerType: 'pdf' }],
    ['a video file', hit({ msgtype: 'm.file', filename: 'rec', mimetype: 'video/webm' }), { viewerType: 'video' }],
    ['a text file', hit({ msgtype: 'm.file', filename: 'notes.yaml', mimetype: null }), { viewerType: 'text', content: 'line one' }],
  ])('%s opens in its viewer', async (_, result, shown) => {
    await openSearchMedia('!r:x', result);
    expect(ipc.callsOf('matrix_download_message_media')).toEqual([{
      request: { roomId: '!r:x', mxcUri: 'mxc://x/abc', createdAtMs: 1000, mimetype: result.mimetype ?? null, filename: result.filename ?? result.body },
    }]);
    expect(ipc.callsOf('open_media_preview_window')).toHaveLength(1);
    expect(ipc.callsOf('open_media_preview_window')[0]).toMatchObject({ payload: { ...shown, filePath: '/media/stored/file' } });
  });

  it('a video opens with its thumbnail as the poster, from the media store when it is cached there', async () => {
    ipc.handle('matrix_resolve_cached_search_media', () => ['/media/stored/clip.thumbnail.jpg']);
    await openSearchMedia('!r:x', hit({
      msgtype: 'm.video', body: 'clip.mp4', mimetype: 'video/mp4', media: { url: 'mxc://x/abc', thumbnailUrl: 'mxc://x/thumb', width: 640, height: 360 },
    }));
    expect(ipc.callsOf('matrix_resolve_cached_search_media')[0]).toMatchObject({
      request: { items: [{ mxcUri: 'mxc://x/thumb', mimetype: 'image/jpeg', filename: 'clip.mp4.thumbnail.jpg' }] },
    });
    expect(ipc.callsOf('open_media_preview_window')[0]).toMatchObject({
      payload: {
        viewerType: 'video', src: 'asset://localhost/%2Fmedia%2Fstored%2Ffile', filePath: '/media/stored/file',
        posterSrc: 'asset://localhost/%2Fmedia%2Fstored%2Fclip.thumbnail.jpg',
      },
    });
    expect(ipc.callsOf('media_read_file_bytes')).toEqual([]);
  });

  it('a video whose thumbnail cannot be had still opens, without a poster', async () => {
    ipc.handle('matrix_resolve_cached_search_media', () => [null]);
    ipc.handle('matrix_download_message_thumbnail', () => { throw new Error('offline'); });
    ipc.handle('log_frontend', () => null);
    await openSearchMedia('!r:x', hit({ msgtype: 'm.video', body: 'clip.mp4', mimetype: 'video/mp4', media: { url: 'mxc://x/abc', thumbnailUrl: 'mxc://x/thumb' } }));
    expect(ipc.callsOf('matrix_download_message_thumbnail')[0]).toMatchObject({ request: { mxcUri: 'mxc://x/thumb', width: 320, height: 320 } });
    expect(ipc.callsOf('open_media_preview_window')[0]).toMatchObject({ payload: { viewerType: 'video', posterSrc: null } });
  });

  it('any other file opens with the system\'s application', async () => {
    await openSearchMedia('!r:x', hit({ msgtype: 'm.file', filename: 'setup.exe', mimetype: 'application/octet-stream' }));
    expect(ipc.callsOf('open_local_file')).toEqual([{ path: '/media/stored/file' }]);
    expect(ipc.callsOf('open_media_preview_window')).toEqual([]);
  });

  it('a hit without a content address is not downloaded', async () => {
    await expect(openSearchMedia('!r:x', hit({ msgtype: 'm.image', media: { url: 'https://elsewhere/x.png' } }))).rejects.toThrow();
    expect(ipc.callsOf('matrix_download_message_media')).toEqual([]);
  });
});
