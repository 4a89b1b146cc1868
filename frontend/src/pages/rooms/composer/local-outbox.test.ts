import { describe, expect, it, vi } from 'vitest';
import type { AttachmentPayload, TextMessageContent } from '../../../api/message-commands';
import { kDiskFullRetryMs, LocalOutbox, type OutboxCallbacks } from './local-outbox';
import type { ComposerAttachment } from './types';

const image = (name: string): ComposerAttachment => ({ id: name, file: new File(['x'], name, { type: 'image/png' }), previewUrl: `blob:${name}` });
const text = (body: string): TextMessageContent => ({ msgtype: 'm.text', body, markdown: true });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function outbox() {
  const revoked: string[] = [];
  const box = new LocalOutbox({
    now: () => 1000,
    payload: (file) => Promise.resolve({ filename: file.name, mimeType: file.type, bytes: [1] }),
    measure: () => Promise.resolve({ width: 10, height: 20 }),
    revoke: (url) => revoked.push(url),
  });
  return { box, revoked };
}

// The first pending message that failed, once one has.
const failedOf = (box: LocalOutbox) =>
  vi.waitFor(() => {
    const failed = box.getPendingMessages().find((m) => m.sendState === 'failed');
    expect(failed).toBeDefined();
    return failed!;
  });

describe('local outbox', () => {
  it('tries a send refused for a full disk again by itself until there is room, and sends it once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const { box } = outbox();
      let full = true;
      let calls = 0;
      const sent: string[] = [];
      box.enqueue({ roomId: '!r', replyTarget: null, content: text('kept'), attachments: [] }, {
        onSend: (c) => {
          calls += 1;
          if (full) return Promise.reject({ code: 'DiskFull', message: 'not enough disk space' });
          sent.push(c.body);
          return Promise.resolve('item-kept');
        },
      });
      await vi.advanceTimersByTimeAsync(0);
      // The text stays in its row, with the reason.
      expect(box.getPendingMessages()).toMatchObject([{ body: 'kept', sendState: 'failed', errorCode: 'DiskFull' }]);
      await vi.advanceTimersByTimeAsync(kDiskFullRetryMs);
      expect(calls).toBe(2);
      expect(box.getPendingMessages()).toMatchObject([{ sendState: 'failed', errorCode: 'DiskFull' }]);
      full = false;
      await vi.advanceTimersByTimeAsync(kDiskFullRetryMs);
      expect(sent).toEqual(['kept']);
      await vi.advanceTimersByTimeAsync(kDiskFullRetryMs * 3);
      expect(calls).toBe(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['taken back by its composer', 'only', true, [], ['only']],
    ['the composer declines it', 'only', false, [['only', 'failed']], ['only']],
    ['something was submitted after it', 'second', true, [['first', 'failed'], ['second', 'sending']], []],
  ])('offers a refused text back when %s', async (_name, which, accept, rows, offered) => {
    const { box } = outbox();
    const offers: string[] = [];
    const first = deferred<string>();
    const callbacks = (): OutboxCallbacks => ({
      onSend: (c) => (c.body === 'second' ? new Promise(() => undefined) : first.promise),
      onRefused: (c) => (offers.push(c.body), accept),
    });
    box.enqueue({ roomId: '!r', replyTarget: null, content: text(which === 'second' ? 'first' : 'only'), attachments: [] }, callbacks());
    if (which === 'second') box.enqueue({ roomId: '!r', replyTarget: null, content: text('second'), attachments: [] }, callbacks());
    first.reject({ code: 'RoomNotFound', message: 'room not found: !r' });
    await vi.waitFor(() => expect(box.getPendingMessages().map((m) => [m.body, m.sendState])).toEqual(rows));
    expect(offers).toEqual(offered);
  });

  it.each([
    ['refused after its pane went away', 'sending'],
    ['failed before its pane went away', 'failed'],
  ])('offers a text %s back instead of dropping it with the pane', async (_name, when) => {
    const { box } = outbox();
    const offers: string[] = [];
    const first = deferred<string>();
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('only'), attachments: [] }, {
      onSend: () => first.promise,
      // The composer declines it while the pane is there: it stays a failed row.
      onRefused: (c) => (offers.push(c.body), offers.length > 1 || when === 'sending'),
    });
    if (when === 'failed') {
      first.reject({ code: 'RoomNotFound', message: 'room not found: !r' });
      await vi.waitFor(() => expect(box.getPendingMessages().map((m) => m.sendState)).toEqual(['failed']));
      box.dispose();
    } else {
      await vi.waitFor(() => expect(box.getPendingMessages().map((m) => m.sendState)).toEqual(['sending']));
      box.dispose();
      first.reject({ code: 'RoomNotFound', message: 'room not found: !r' });
    }
    await vi.waitFor(() => expect(offers).toEqual(when === 'failed' ? ['only', 'only'] : ['only']));
    expect(box.getPendingMessages()).toEqual([]);
  });

  it('leaves any other failure to a retry by hand', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const { box } = outbox();
      let calls = 0;
      box.enqueue({ roomId: '!r', replyTarget: null, content: text('x'), attachments: [] }, {
        onSend: () => ((calls += 1), Promise.reject({ code: 'Matrix', message: 'matrix error: forbidden' })),
      });
      await vi.advanceTimersByTimeAsync(kDiskFullRetryMs * 3);
      expect(calls).toBe(1);
      expect(box.getPendingMessages()).toMatchObject([{ sendState: 'failed', errorCode: 'Matrix' }]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('sends two images and then the text with both names, in order', async () => {
    const { box } = outbox();
    const order: string[] = [];
    const callbacks: OutboxCallbacks = {
      onSendAttachment: (p: AttachmentPayload) => (order.push(p.filename), Promise.resolve(`item-${p.filename}`)),
      onSend: (c) => (order.push(JSON.stringify(c.attachmentReferences)), Promise.resolve('item-text')),
    };
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('hi'), attachments: [image('a.png'), image('b.png')] }, callbacks);
    await vi.waitFor(() => expect(order).toEqual(['a.png', 'b.png', '["a.png","b.png"]']));
  });

  it('blocks later submissions behind a failure and sends them after a retry', async () => {
    const { box } = outbox();
    let failB = true;
    const sent: string[] = [];
    const callbacks: OutboxCallbacks = {
      onSendAttachment: (p) => {
        if (p.filename === 'b.png' && failB) return Promise.reject(new Error('upload failed'));
        sent.push(p.filename);
        return Promise.resolve(`item-${p.filename}`);
      },
      onSend: (c) => (sent.push(c.body), Promise.resolve(`item-${c.body}`)),
    };
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('first'), attachments: [image('a.png'), image('b.png')] }, callbacks);
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('second'), attachments: [] }, callbacks);
    const failed = await failedOf(box);
    expect(sent).toEqual(['a.png']);
    expect(failed).toMatchObject({ body: 'b.png', sendStateRetryable: true, error: 'upload failed' });
    expect(box.getPendingMessages().map((m) => m.body)).toEqual(['a.png', 'b.png', 'first', 'second']);
    failB = false;
    expect(box.retry(failed.itemId)).toBe(true);
    await vi.waitFor(() => expect(sent).toEqual(['a.png', 'b.png', 'first', 'second']));
  });

  it('lets the user discard a failed item, and the ones behind it go out', async () => {
    const { box, revoked } = outbox();
    const sent: string[] = [];
    const callbacks: OutboxCallbacks = {
      onSendAttachment: (p) => (p.filename === 'b.png' ? Promise.reject(new Error('upload failed')) : (sent.push(p.filename), Promise.resolve(`item-${p.filename}`))),
      onSend: (c) => (sent.push(`${c.body}${JSON.stringify(c.attachmentReferences ?? [])}`), Promise.resolve(`item-${c.body}`)),
    };
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('first'), attachments: [image('a.png'), image('b.png')] }, callbacks);
    box.enqueue({ roomId: '!r', replyTarget: null, content: null, attachments: [image('c.png')] }, { ...callbacks, onSendAttachment: () => Promise.reject(new Error('gone')) });
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('third'), attachments: [] }, callbacks);
    const failed = await failedOf(box);
    expect(box.discard('outbox:nope:a0')).toBe(false);
    expect(box.discard(box.getPendingMessages().find((m) => m.body === 'a.png')!.itemId)).toBe(false);
    expect(box.discard(failed.itemId)).toBe(true);
    expect(revoked).toContain('blob:b.png');
    // The text names only the attachment that went out; the second submission fails on its own.
    await vi.waitFor(() => expect(sent).toEqual(['a.png', 'first["a.png"]']));
    const second = await failedOf(box);
    expect(second.body).toBe('c.png');
    expect(box.discard(second.itemId)).toBe(true);
    await vi.waitFor(() => expect(sent).toEqual(['a.png', 'first["a.png"]', 'third[]']));
    expect(box.getPendingMessages().map((m) => m.body)).toEqual(['a.png', 'first', 'third']);
  });

  it('keeps a pending row until the snapshot holds the returned item, and drops one without an id at once', async () => {
    const { box, revoked } = outbox();
    const answer = deferred<unknown>();
    const sendText = vi.fn(() => answer.promise);
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('hi'), attachments: [image('a.png')] }, {
      onSendAttachment: () => Promise.resolve('item-a'),
      onSend: sendText,
    });
    // The text is out with its answer to come: both rows stay.
    await vi.waitFor(() => expect(sendText).toHaveBeenCalled());
    expect(box.getPendingMessages()).toHaveLength(2);
    answer.resolve(null);
    await vi.waitFor(() => expect(box.getPendingMessages().map((m) => m.body)).toEqual(['a.png']));
    box.applySnapshot(new Set(['item-a']));
    expect(box.getPendingMessages()).toEqual([]);
    expect(revoked).toEqual(['blob:a.png']);
    expect(box.hasPendingWork).toBe(false);
    // Later snapshots find nothing to deliver: the pane is told of no change.
    const rows = box.getPendingMessages();
    const listener = vi.fn();
    box.subscribe(listener);
    box.applySnapshot(new Set(['item-a', 'item-b']));
    expect(listener).not.toHaveBeenCalled();
    expect(box.getPendingMessages()).toBe(rows);
  });

  it('fails an attachment when the pane cannot send attachments, keeping the text', async () => {
    const { box } = outbox();
    const onSend = vi.fn(() => Promise.resolve('t'));
    box.enqueue({ roomId: '!r', replyTarget: null, content: text('hi'), attachments: [image('a.png')] }, { onSend });
    await failedOf(box);
    expect(box.getPendingMessages().map((m) => [m.body, m.sendState, m.error])).toEqual([
      ['a.png', 'failed', 'Attachment sending is unavailable'],
      ['hi', 'sending', null],
    ]);
    expect(onSend).not.toHaveBeenCalled();
  });

  it('builds pending rows with a reply summary and image size', async () => {
    const { box } = outbox();
    const reply = { eventId: '$e', sender: '@b:x', senderDisplayName: 'B', body: 'q', preview: { kind: 'text' as const, body: 'q' } };
    const never = new Promise<unknown>(() => undefined);
    box.enqueue({ roomId: '!r', replyTarget: reply, content: { ...text('hi'), replyTo: { eventId: '$e' } }, attachments: [image('a.png')] }, {
      onSendAttachment: () => never,
      onSend: () => never,
    });
    await vi.waitFor(() => expect(box.getPendingMessages()[0]?.media).toMatchObject({ width: 10, height: 20 }));
    const [img, txt] = box.getPendingMessages();
    expect(img).toMatchObject({ msgtype: 'm.image', pendingOutbox: true, isOwn: true, media: { source: 'blob:a.png', width: 10, height: 20 } });
    expect(txt).toMatchObject({ msgtype: 'm.text', replyTo: reply, displayOrderTs: 1001 });
    expect(img.itemId).toMatch(/^outbox:.+:a0$/);
  });
});
