import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import { uploadErrorText, UploadQueue, type UploadItem } from './upload-queue';

let ipc: IpcDouble;
let nextSelection = 1;
const sizes: Record<string, number> = { '/a.txt': 10, '/b.zip': 11, '/c.bin': 12 };

beforeEach(() => {
  ipc = installIpcDouble();
  nextSelection = 1;
  ipc.handle('bridge_explorer_describe_local_files', (args) => {
    const path = (args.paths as string[])[0];
    if (!(path in sizes)) throw { code: 'Storage', arg: 'resolve upload file path: missing', message: 'x' };
    return [{ selectionId: `s${nextSelection++}`, path, name: path.slice(1), size: sizes[path] }];
  });
  ipc.handle('bridge_explorer_release_local_files', () => null);
  ipc.handle('bridge_explorer_cancel_upload', () => null);
});
afterEach(() => ipc.uninstall());

const target = { provider: 'hosted', workspaceId: 'w1', directoryPath: 'docs', roomId: '!r' };
const statuses = (items: readonly UploadItem[]) => items.map((i) => i.status);

describe('UploadQueue', () => {
  it('lists each local file once, refuses one over the limit before any upload and reports failed descriptions', async () => {
    const queue = new UploadQueue({ ...target, uploadMaxBytes: 11 });
    expect(await queue.add(['/a.txt', '/b.zip'])).toBe(true);
    expect(await queue.add(['/a.txt', '/c.bin', '/missing'])).toBe(false);
    expect(queue.items.map((i) => [i.path, i.status, i.errorCode])).toEqual([
      ['/a.txt', 'pending', undefined],
      ['/b.zip', 'pending', undefined],
      ['/c.bin', 'failed', 'tooLarge'],
    ]);
    // The second description of /a.txt was released at once.
    expect(ipc.callsOf('bridge_explorer_release_local_files')).toEqual([{ selectionIds: ['s3'] }]);
    await queue.remove(queue.items[2].uploadId);
    expect(queue.items).toHaveLength(2);
    expect(ipc.callsOf('bridge_explorer_release_local_files').at(-1)).toEqual({ selectionIds: ['s4'] });
  });

  it('refuses to upload into a read-only workspace', async () => {
    const queue = new UploadQueue({ ...target, readOnly: true });
    await queue.add(['/a.txt']);
    expect(await queue.start({ autoExtract: false, stripFirstDirectory: false })).toBe(0);
    expect(statuses(queue.items)).toEqual(['failed']);
    expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(0);
    const texts = { offline: 'offline', known: (code: string) => `known ${code}`, fallback: 'fallback' };
    expect(uploadErrorText(queue.items[0].error, texts)).toBe('Workspace is read-only');
  });

  it('uploads one after another with progress and maps refusals', async () => {
    const queue = new UploadQueue(target);
    await queue.add(['/a.txt', '/b.zip']);
    const [a, b] = queue.items;
    ipc.handle('bridge_explorer_upload_file', (args) => {
      const request = args.request as Record<string, unknown>;
      if (request.uploadId === a.uploadId) {
        queue.progress({ uploadId: a.uploadId, uploaded: 5, total: 10 });
        expect(queue.items[0]).toMatchObject({ status: 'uploading', progress: 50 });
        queue.progress({ uploadId: a.uploadId, uploaded: 10, total: 10 });
        expect(queue.items[0].status).toBe('processing');
        return { mode: 'file', path: 'docs/a.txt', size: 10, sha256: 'x' };
      }
      throw { code: 'WorkspaceUploadConflict', message: 'workspace upload conflicts with an existing path' };
    });
    expect(await queue.start({ autoExtract: false, stripFirstDirectory: true })).toBe(1);
    expect(statuses(queue.items)).toEqual(['completed', 'failed']);
    expect(queue.items[1].errorCode).toBe('WorkspaceUploadConflict');
    expect(ipc.callsOf('bridge_explorer_upload_file')[0]).toEqual({
      request: {
        uploadId: a.uploadId, provider: 'hosted', workspaceId: 'w1', directoryPath: 'docs',
        selectionId: a.selectionId, autoExtract: false, stripFirstDirectory: false,
        roomId: '!r',
      },
    });
    expect(b.uploadId).not.toBe(a.uploadId);
  });

  it('a cancel during the second of three uploads stops it and leaves the third pending', async () => {
    const queue = new UploadQueue(target);
    await queue.add(['/a.txt', '/b.zip', '/c.bin']);
    const second = queue.items[1].uploadId;
    let stop: (reason: unknown) => void = () => {};
    ipc.handle('bridge_explorer_upload_file', (args) => {
      const request = args.request as Record<string, unknown>;
      if (request.uploadId !== second) return { mode: 'file', path: 'x', size: 1, sha256: 'x' };
      return new Promise((_, reject) => (stop = reject));
    });
    ipc.handle('bridge_explorer_cancel_upload', (args) => {
      stop({ code: 'WorkspaceUploadCancelled', message: 'workspace upload cancelled' });
      return args.uploadId === second ? null : 'wrong id';
    });
    const running = queue.start({ autoExtract: true, stripFirstDirectory: true });
    // The second upload has started and hangs.
    await vi.waitFor(() => expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(2));
    expect(queue.uploading).toBe(true);
    await queue.cancel();
    expect(await running).toBe(1);
    expect(statuses(queue.items)).toEqual(['completed', 'cancelled', 'pending']);
    expect(ipc.callsOf('bridge_explorer_cancel_upload')).toEqual([{ uploadId: second }]);
    expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(2);
    await queue.dispose();
    expect(ipc.callsOf('bridge_explorer_release_local_files').at(-1)).toEqual({ selectionIds: ['s1', 's2', 's3'] });
  });
});

describe('a failed cancel', () => {
  it('is logged and the upload still ends as cancelled', async () => {
    const queue = new UploadQueue(target);
    await queue.add(['/a.txt']);
    let stop: (reason: unknown) => void = () => {};
    ipc.handle('bridge_explorer_upload_file', () => new Promise((_, reject) => (stop = reject)));
    ipc.handle('bridge_explorer_cancel_upload', () => {
      stop({ code: 'Matrix', message: 'gone' });
      throw { code: 'Matrix', message: 'cancel refused' };
    });
    const running = queue.start({ autoExtract: false, stripFirstDirectory: false });
    await vi.waitFor(() => expect(ipc.callsOf('bridge_explorer_upload_file')).toHaveLength(1));
    await queue.cancel();
    await running;
    expect(statuses(queue.items)).toEqual(['cancelled']);
    expect(ipc.callsOf('app_log_frontend')).toEqual([
      { level: 'warn', message: expect.stringContaining('cancel refused') as unknown },
    ]);
  });
});

describe('upload failure texts', () => {
  const texts = { offline: 'offline', known: (code: string) => `known:${code}`, fallback: 'fallback' };
  it.each([
    ['an offline agent behind the homeserver', { code: 'Matrix', message: 'upload [503] {"code":"CLIENT_AGENT_OFFLINE"}', status: 503 }, 'offline'],
    ['the homeserver\'s own message', { code: 'Matrix', message: 'The workspace is archived', status: 400 }, 'The workspace is archived'],
    ['a message carrying the homeserver\'s raw answer', { code: 'Matrix', message: 'upload [500] {"error":"x"}', status: 500 }, 'upload [500] {"error":"x"}'],
    ['a Matrix error without a message', { code: 'Matrix', status: 500 }, 'known:Matrix'],
    ['a known error code', { code: 'WorkspaceUploadConflict', message: 'conflict' }, 'known:WorkspaceUploadConflict'],
    ['an unknown code with a message', { code: 'SomethingNew', message: 'disk on fire' }, 'disk on fire'],
    ['nothing to go by', {}, 'fallback'],
  ])('%s', (_, error, text) => {
    expect(uploadErrorText(error, texts)).toBe(text);
  });
});
