import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TextMessageContent } from '../../../api/message-commands';
import { resetPageStores } from '../../../data/page-stores';
import { kDiskFullRetryMs, LocalOutbox, type OutboxCallbacks } from './local-outbox';
import { claimOutbox, keptOutbox, outboxKey, releaseOutbox, resetOutboxes } from './outbox-registry';
import type { ComposerAttachment } from './types';
import { useLocalOutbox } from './use-local-outbox';

const picture: ComposerAttachment = { id: 'p', file: new File(['x'], 'shot.png', { type: 'image/png' }), previewUrl: 'blob:shot' };
const caption: TextMessageContent = { msgtype: 'm.text', body: 'the caption', markdown: true };
const kKey = outboxKey('@alice:x', '!room:x', null);

function outbox() {
  return new LocalOutbox({
    now: () => 1000,
    payload: (file) => Promise.resolve({ filename: file.name, mimeType: file.type, bytes: [1] }),
    measure: () => Promise.resolve({ width: 10, height: 20 }),
    revoke: () => undefined,
  });
}

// A disk that is full until `free()`; what was sent, by file name or text.
function disk() {
  let full = true;
  const sent: string[] = [];
  const refuse = () => Promise.reject({ code: 'DiskFull', message: 'not enough disk space' });
  const callbacks: OutboxCallbacks = {
    onSend: (c) => (full ? refuse() : (sent.push(c.body), Promise.resolve(`item-${c.body}`))),
    onSendAttachment: (p) => (full ? refuse() : (sent.push(p.filename), Promise.resolve(`item-${p.filename}`))),
  };
  return { callbacks, sent, free: () => void (full = false) };
}

// A picture refused for a full disk, its pane gone, then the session changed and there is room.
async function leftBehindOverASessionChange() {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const box = outbox();
  const d = disk();
  claimOutbox('@alice:x', kKey, box);
  box.enqueue({ roomId: '!room:x', replyTarget: null, content: caption, attachments: [picture] }, d.callbacks);
  await vi.advanceTimersByTimeAsync(0);
  releaseOutbox(kKey, box);
  resetPageStores('session');
  d.free();
  return { box, d };
}

describe('outboxes of panes that went away', () => {
  afterEach(() => {
    resetOutboxes();
    vi.useRealTimers();
  });

  it('sends a picture refused for a full disk once there is room, also after its pane went away', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const box = outbox();
    const d = disk();
    claimOutbox('@alice:x', kKey, box);
    box.enqueue({ roomId: '!room:x', replyTarget: null, content: caption, attachments: [picture] }, d.callbacks);
    await vi.advanceTimersByTimeAsync(0);
    expect(box.getPendingMessages().map((m) => [m.body, m.sendState, m.errorCode])).toEqual([
      ['shot.png', 'failed', 'DiskFull'],
      ['the caption', 'sending', undefined],
    ]);
    // The user opens another room: the pane goes, what it promised stays to be sent.
    releaseOutbox(kKey, box);
    expect(keptOutbox(kKey)).toBe(box);
    d.free();
    await vi.advanceTimersByTimeAsync(kDiskFullRetryMs);
    expect(d.sent).toEqual(['shot.png', 'the caption']);
    // Nothing is left unsent: the outbox goes.
    expect(keptOutbox(kKey)).toBeUndefined();
  });

  it('gives the pane that shows the conversation again the outbox with its rows', async () => {
    const box = outbox();
    const d = disk();
    claimOutbox('@alice:x', kKey, box);
    box.enqueue({ roomId: '!room:x', replyTarget: null, content: caption, attachments: [picture] }, d.callbacks);
    await vi.waitFor(() => expect(box.getPendingMessages()[0]?.sendState).toBe('failed'));
    releaseOutbox(kKey, box);
    const { result, unmount } = renderHook(() =>
      useLocalOutbox(null, { userId: '@alice:x', roomId: '!room:x', threadRootEventId: null }),
    );
    expect(result.current.outbox).toBe(box);
    expect(result.current.pending.map((m) => m.body)).toEqual(['shot.png', 'the caption']);
    unmount();
    expect(keptOutbox(kKey)).toBe(box);
  });

  it('lets an outbox with nothing unsent go with its pane', () => {
    const { result, unmount } = renderHook(() =>
      useLocalOutbox(null, { userId: '@alice:x', roomId: '!room:x', threadRootEventId: null }),
    );
    expect(keptOutbox(kKey)).toBe(result.current.outbox);
    unmount();
    expect(keptOutbox(kKey)).toBeUndefined();
  });

  it('sends nothing once the session changed, and drops what another account left', async () => {
    const { box, d } = await leftBehindOverASessionChange();
    await vi.advanceTimersByTimeAsync(kDiskFullRetryMs * 3);
    expect(d.sent).toEqual([]);
    expect(keptOutbox(kKey)).toBe(box);
    // Bob's first pane: Alice's picture is never sent from his account.
    claimOutbox('@bob:x', outboxKey('@bob:x', '!room:x', null), outbox());
    expect(keptOutbox(kKey)).toBeUndefined();
    await vi.advanceTimersByTimeAsync(kDiskFullRetryMs * 3);
    expect(d.sent).toEqual([]);
  });

  it('goes on sending when a pane of the same account claims it after the session changed', async () => {
    const { box, d } = await leftBehindOverASessionChange();
    claimOutbox('@alice:x', kKey, box);
    await vi.advanceTimersByTimeAsync(kDiskFullRetryMs);
    expect(d.sent).toEqual(['shot.png', 'the caption']);
  });
});
