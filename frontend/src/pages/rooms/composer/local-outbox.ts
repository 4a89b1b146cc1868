// The pane's local outbox: whole submissions (attachments, then text) sent strictly one after
// another, shown as pending rows until the timeline holds what they produced, failures kept for
// a retry. A failed item blocks everything queued after it, so nothing is sent out of order.
// A text the back end refused was never queued: while nothing was submitted after it, it goes
// back to its composer with the reason (see OutboxCallbacks.onRefused). One that stays a failed
// row because of a full disk is tried again by itself until there is room, also after its pane
// went away (the window keeps an outbox with something unsent, outbox-registry.ts).
import type { AttachmentPayload, TextMessageContent } from '../../../api/message-commands';
import { normalizeCommandError, type CommandErrorCode } from '../../../api/command-errors';
import { attachmentPayload, imageSize } from './attachment-payload';
import { randomId, type ComposerAttachment, type ReplyTarget } from './types';

export type OutboxItemState = 'pending' | 'sending' | 'sent' | 'failed';

export interface OutboxCallbacks {
  onSend(content: TextMessageContent): Promise<unknown>;
  onSendAttachment?: (payload: AttachmentPayload) => Promise<unknown>;
  /**
   * A text-only submission the back end refused (nothing of it was queued), offered back to the
   * composer it came from while nothing was submitted after it: true when the composer took it
   * (the outbox then drops it), false to keep it as a failed row.
   */
  onRefused?: (content: TextMessageContent, error: unknown) => boolean;
}

interface ItemBase {
  id: string;
  createdAt: number;
  state: OutboxItemState;
  sentItemId?: string;
  error: string | null;
  /** The back end's error code of the failure, when it gave one. */
  errorCode?: string;
}
export interface AttachmentItem extends ItemBase {
  kind: 'attachment';
  attachment: ComposerAttachment;
  width?: number;
  height?: number;
}
export interface TextItem extends ItemBase {
  kind: 'text';
  content: TextMessageContent;
}
export type OutboxItem = AttachmentItem | TextItem;

export interface OutboxSubmission {
  id: string;
  roomId: string;
  createdAt: number;
  replyTarget: ReplyTarget | null;
  items: OutboxItem[];
  callbacks: OutboxCallbacks;
}

export interface SubmissionInput {
  roomId: string;
  replyTarget: ReplyTarget | null;
  content: TextMessageContent | null;
  attachments: ComposerAttachment[];
}

/** The pending row of an unsent item, as the timeline draws it. */
export interface PendingOutboxMessage {
  itemId: string;
  eventId: string;
  key: string;
  submissionId: string;
  kind: 'attachment' | 'text';
  msgtype: 'm.text' | 'm.image' | 'm.file';
  body: string;
  formattedBody?: string;
  markdown?: boolean;
  mentions?: TextMessageContent['mentions'];
  fileReference?: TextMessageContent['fileReference'];
  taskReference?: TextMessageContent['taskReference'];
  media?: { source: string | null; filename: string; mimeType: string; size: number; width?: number; height?: number };
  replyTo: ReplyTarget | null;
  originServerTs: number;
  displayOrderTs: number;
  localOrigin: true;
  pendingOutbox: true;
  isOwn: true;
  eventType: 'm.room.message';
  sendState: 'sending' | 'failed';
  sendStateRetryable: boolean;
  error: string | null;
  /** The back end's error code of the failure, when it gave one ("DiskFull"). */
  errorCode?: string;
  /** The timeline item id the send returned, once it did. */
  sentItemId?: string;
}

/** The message item ids of a pane's snapshot, as the outbox asks about them. */
export interface SnapshotItemIds {
  has(itemId: string): boolean;
}

export const kOutboxPrefix = 'outbox:';
export const outboxItemKey = (submissionId: string, itemId: string) => `${kOutboxPrefix}${submissionId}:${itemId}`;

/** The code of a send refused because the disk is full; nothing of it was queued. */
export const kDiskFull: CommandErrorCode = 'DiskFull';
/** How long after a send refused for a full disk it is tried again. */
export const kDiskFullRetryMs = 10_000;

const errorText = (error: unknown): string =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : JSON.stringify(error);

export interface OutboxDeps {
  now(): number;
  payload(file: File, size?: { width?: number; height?: number }): Promise<AttachmentPayload>;
  measure(file: File): Promise<{ width: number; height: number }>;
  revoke(url: string): void;
}

const defaultDeps: OutboxDeps = {
  now: () => Date.now(),
  payload: attachmentPayload,
  measure: imageSize,
  revoke: (url) => URL.revokeObjectURL(url),
};

export class LocalOutbox {
  private submissions: OutboxSubmission[] = [];
  private listeners = new Set<() => void>();
  private running = false;
  private disposed = false;
  private suspended = false;
  private delivered: SnapshotItemIds = new Set<string>();
  private rows: PendingOutboxMessage[] = [];
  private readonly deps: OutboxDeps;
  private diskFullRetry: ReturnType<typeof setTimeout> | null = null;

  constructor(deps: Partial<OutboxDeps> = {}) {
    this.deps = { ...defaultDeps, ...deps };
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  /** The pending rows, the same list until something changes. */
  getPendingMessages = () => this.rows;

  get hasPendingWork(): boolean {
    return this.submissions.some((s) => s.items.some((i) => i.state !== 'sent'));
  }

  enqueue(input: SubmissionInput, callbacks: OutboxCallbacks): string | null {
    if (!input.content && input.attachments.length === 0) return null;
    const createdAt = this.deps.now();
    const id = randomId('outbox');
    const items: OutboxItem[] = input.attachments.map((attachment, index) => ({
      id: `a${index}`,
      kind: 'attachment',
      attachment,
      createdAt: createdAt + index,
      state: 'pending',
      error: null,
    }));
    if (input.content) {
      items.push({ id: 'text', kind: 'text', content: input.content, createdAt: createdAt + items.length, state: 'pending', error: null });
    }
    const submission: OutboxSubmission = { id, roomId: input.roomId, createdAt, replyTarget: input.replyTarget, items, callbacks: { ...callbacks } };
    this.submissions = [...this.submissions, submission];
    for (const item of items) {
      if (item.kind === 'attachment' && item.attachment.file.type.startsWith('image/')) {
        this.deps.measure(item.attachment.file).then(
          (size) => this.update(id, item.id, size),
          () => undefined,
        );
      }
    }
    this.changed();
    void this.work();
    return id;
  }

  /** Sends a failed item again; false when `key` names no failed item of this outbox. */
  retry(key: string): boolean {
    const [submissionId, itemId] = key.slice(kOutboxPrefix.length).split(':');
    const item = this.submissions.find((s) => s.id === submissionId)?.items.find((i) => i.id === itemId);
    if (!key.startsWith(kOutboxPrefix) || !item || item.state !== 'failed') return false;
    this.update(submissionId, itemId, { state: 'pending', error: null, errorCode: undefined });
    void this.work();
    return true;
  }

  /**
   * Drops a failed item the user gave up on, so the submissions behind it go out; false when
   * `key` names no failed item of this outbox. A submission left with nothing unsent goes too.
   */
  discard(key: string): boolean {
    const [submissionId, itemId] = key.slice(kOutboxPrefix.length).split(':');
    const submission = this.submissions.find((s) => s.id === submissionId);
    const item = submission?.items.find((i) => i.id === itemId);
    if (!key.startsWith(kOutboxPrefix) || !submission || !item || item.state !== 'failed') return false;
    if (item.kind === 'attachment') this.release(item);
    const items = submission.items.filter((i) => i !== item);
    this.submissions = items.some((i) => !this.isDelivered(i))
      ? this.submissions.map((s) => (s === submission ? { ...s, items } : s))
      : this.submissions.filter((s) => s !== submission);
    this.changed();
    void this.work();
    return true;
  }

  /** Takes the message item ids of the pane's current snapshot. */
  applySnapshot(itemIds: SnapshotItemIds): void {
    this.delivered = itemIds;
    // Nothing waits for delivery: the pending rows stay the same list (a new one would draw the
    // pane again on every update of the timeline).
    if (this.submissions.length === 0 && this.rows.length === 0) return;
    const keep: OutboxSubmission[] = [];
    for (const s of this.submissions) {
      if (s.items.every((i) => this.isDelivered(i))) {
        for (const i of s.items) if (i.kind === 'attachment') this.release(i);
        continue;
      }
      for (const i of s.items) if (i.kind === 'attachment' && this.isDelivered(i)) this.release(i);
      keep.push(s);
    }
    this.submissions = keep;
    this.changed();
  }

  /**
   * The pane is shown (again): the outbox may send. What waits goes on: the pending items, and a
   * retry of an item refused for a full disk.
   */
  attach(): void {
    this.disposed = false;
    this.suspended = false;
    const diskFull = this.rows.find((r) => r.sendState === 'failed' && r.errorCode === kDiskFull);
    if (diskFull && this.diskFullRetry === null) this.scheduleDiskFullRetry(diskFull.key);
    void this.work();
  }

  /**
   * Sends nothing until attached again (the account it was filled for may be gone): unlike
   * `dispose`, every item is kept.
   */
  suspend(): void {
    this.suspended = true;
    this.cancelDiskFullRetry();
  }

  /**
   * The outbox is done with (nothing of it is unsent, or the account that filled it is gone):
   * previews are revoked and unsent items dropped. A text that failed was never sent: it is
   * offered back to its composer (which keeps it as its room's draft once it is gone).
   */
  dispose(): void {
    this.disposed = true;
    this.cancelDiskFullRetry();
    const dropped = this.submissions;
    for (const s of dropped) for (const i of s.items) if (i.kind === 'attachment') this.release(i);
    this.submissions = [];
    this.changed();
    for (const s of dropped) {
      const only = s.items.length === 1 ? s.items[0] : undefined;
      if (only?.kind !== 'text' || only.state !== 'failed') continue;
      try {
        s.callbacks.onRefused?.(only.content, { code: only.errorCode, message: only.error });
      } catch {
        // A composer that cannot take it back costs only this text.
      }
    }
  }

  private cancelDiskFullRetry() {
    if (this.diskFullRetry !== null) clearTimeout(this.diskFullRetry);
    this.diskFullRetry = null;
  }

  // Tries the item refused for a full disk again after a while, while it is still failed so.
  private scheduleDiskFullRetry(key: string) {
    this.cancelDiskFullRetry();
    this.diskFullRetry = setTimeout(() => {
      this.diskFullRetry = null;
      if (this.disposed || this.suspended) return;
      const row = this.rows.find((r) => r.key === key);
      if (row?.errorCode === kDiskFull) this.retry(key);
    }, kDiskFullRetryMs);
  }

  private isDelivered(item: OutboxItem) {
    return item.state === 'sent' && (item.sentItemId === undefined || this.delivered.has(item.sentItemId));
  }

  private release(item: AttachmentItem) {
    if (item.attachment.previewUrl) {
      this.deps.revoke(item.attachment.previewUrl);
      item.attachment = { ...item.attachment, previewUrl: '' };
    }
  }

  private update(submissionId: string, itemId: string, patch: Partial<AttachmentItem> | Partial<TextItem>) {
    this.submissions = this.submissions.map((s) =>
      s.id !== submissionId ? s : { ...s, items: s.items.map((i) => (i.id === itemId ? ({ ...i, ...patch } as OutboxItem) : i)) },
    );
    this.changed();
  }

  private async work(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      for (;;) {
        if (this.disposed || this.suspended) return;
        const submission = this.submissions.find((s) => s.items.some((i) => i.state !== 'sent'));
        if (!submission || submission.items.some((i) => i.state === 'failed')) return;
        if (!(await this.sendSubmission(submission.id))) return;
      }
    } finally {
      this.running = false;
    }
  }

  /** Sends the submission's pending items in order; false when one failed. */
  private async sendSubmission(submissionId: string): Promise<boolean> {
    for (;;) {
      const submission = this.submissions.find((s) => s.id === submissionId);
      if (!submission || this.disposed) return true;
      if (this.suspended) return false;
      const item = submission.items.find((i) => i.state === 'pending');
      if (!item) return !submission.items.some((i) => i.state === 'failed');
      this.update(submissionId, item.id, { state: 'sending', error: null });
      try {
        let answer: unknown;
        if (item.kind === 'attachment') {
          const send = submission.callbacks.onSendAttachment;
          if (!send) throw new Error('Attachment sending is unavailable');
          answer = await send(await this.deps.payload(item.attachment.file, item));
        } else {
          const names = submission.items
            .filter((i): i is AttachmentItem => i.kind === 'attachment' && i.state === 'sent' && i.sentItemId !== undefined)
            .map((i) => i.attachment.file.name);
          answer = await submission.callbacks.onSend(names.length ? { ...item.content, attachmentReferences: names } : item.content);
        }
        this.update(submissionId, item.id, { state: 'sent', sentItemId: typeof answer === 'string' ? answer : undefined });
      } catch (error) {
        if (this.handBack(submissionId, item, error, submission)) return true;
        const errorCode = normalizeCommandError(error)?.code;
        this.update(submissionId, item.id, { state: 'failed', error: errorText(error), errorCode });
        if (errorCode === kDiskFull) this.scheduleDiskFullRetry(outboxItemKey(submissionId, item.id));
        return false;
      }
    }
  }

  // A refused text-only submission goes back to its composer when it is the last one, so that
  // nothing sent after it overtakes it. One refused after its pane went away (which dropped what
  // came after it) is offered back all the same: the pane no longer holds it anywhere.
  private handBack(submissionId: string, item: OutboxItem, error: unknown, sent: OutboxSubmission): boolean {
    const submission = this.submissions.find((s) => s.id === submissionId) ?? (this.disposed ? sent : undefined);
    const onRefused = submission?.callbacks.onRefused;
    if (!submission || !onRefused || item.kind !== 'text' || submission.items.length !== 1) return false;
    if (!this.disposed) {
      const after = this.submissions.slice(this.submissions.indexOf(submission) + 1);
      if (after.some((s) => s.items.some((i) => !this.isDelivered(i)))) return false;
    }
    let taken = false;
    try {
      taken = onRefused(item.content, error);
    } catch {
      taken = false;
    }
    if (!taken || this.disposed) return taken;
    this.submissions = this.submissions.filter((s) => s !== submission);
    this.changed();
    return true;
  }

  private changed() {
    const rows: PendingOutboxMessage[] = [];
    for (const s of this.submissions) {
      for (const i of s.items) {
        if (this.isDelivered(i)) continue;
        rows.push(pendingRow(s, i));
      }
    }
    this.rows = rows;
    for (const listener of [...this.listeners]) listener();
  }
}

function pendingRow(s: OutboxSubmission, item: OutboxItem): PendingOutboxMessage {
  const key = outboxItemKey(s.id, item.id);
  const base = {
    itemId: key,
    eventId: key,
    key,
    submissionId: s.id,
    originServerTs: item.createdAt,
    displayOrderTs: item.createdAt,
    localOrigin: true as const,
    pendingOutbox: true as const,
    isOwn: true as const,
    eventType: 'm.room.message' as const,
    sendState: item.state === 'failed' ? ('failed' as const) : ('sending' as const),
    sendStateRetryable: item.state === 'failed',
    error: item.error,
    errorCode: item.errorCode,
    sentItemId: item.sentItemId,
  };
  if (item.kind === 'text') {
    const c = item.content;
    return {
      ...base,
      kind: 'text',
      msgtype: 'm.text',
      body: c.body,
      formattedBody: c.formattedBody,
      markdown: c.markdown,
      mentions: c.mentions,
      fileReference: c.fileReference,
      taskReference: c.taskReference,
      replyTo: s.replyTarget && c.replyTo?.eventId === s.replyTarget.eventId ? s.replyTarget : null,
    };
  }
  const file = item.attachment.file;
  const image = file.type.startsWith('image/');
  return {
    ...base,
    kind: 'attachment',
    msgtype: image ? 'm.image' : 'm.file',
    body: file.name,
    media: {
      source: image ? item.attachment.previewUrl || null : null,
      filename: file.name,
      mimeType: file.type || 'application/octet-stream',
      size: file.size,
      width: item.width,
      height: item.height,
    },
    replyTo: null,
  };
}
