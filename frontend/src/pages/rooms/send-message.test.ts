import { afterEach, describe, expect, it } from 'vitest';
import { installIpcDouble, type IpcDouble } from '../../testing/ipc-double';
import type { AttachmentPayload } from '../../api/message-commands';
import { sendAttachment, sendText } from './send-message';

let ipc: IpcDouble | null = null;
afterEach(() => {
  ipc?.uninstall();
  ipc = null;
});

const payload = (mimeType: string): AttachmentPayload => ({ filename: 'f', mimeType, bytes: [1] });

describe('sendAttachment', () => {
  it.each([
    ['image/png', null, 'matrix_send_image_message', { roomId: '!r', content: payload('image/png') }],
    ['application/pdf', null, 'matrix_send_file_message', { roomId: '!r', content: payload('application/pdf') }],
    ['image/gif', '$t', 'matrix_send_thread_image_message', { roomId: '!r', threadRootEventId: '$t', content: payload('image/gif') }],
    ['video/mp4', '$t', 'matrix_send_thread_file_message', { roomId: '!r', threadRootEventId: '$t', content: payload('video/mp4') }],
  ])('sends %s (thread %s) with %s and answers its echo', async (mimeType, thread, command, args) => {
    ipc = installIpcDouble({ handlers: { [command]: () => 'echo-1' } });
    await expect(sendAttachment('!r', thread, payload(mimeType))).resolves.toBe('echo-1');
    expect(ipc.calls).toEqual([{ command, args }]);
  });
});

describe('sendText', () => {
  const content = { msgtype: 'm.text' as const, body: 'hi' };
  it.each([
    [null, 'matrix_send_text_message', { roomId: '!r', content }],
    ['$t', 'matrix_send_thread_text_message', { roomId: '!r', threadRootEventId: '$t', content }],
  ])('sends into thread %s with %s', async (thread, command, args) => {
    ipc = installIpcDouble({ handlers: { [command]: () => 'echo-2' } });
    await expect(sendText('!r', thread, content)).resolves.toBe('echo-2');
    expect(ipc.calls).toEqual([{ command, args }]);
  });
});
