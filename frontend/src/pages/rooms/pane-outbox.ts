// The pane's timeline with its outbox: the pending rows of unsent items after the snapshot's
// items, and the back end's item of a sent one drawn under the pending row's key, so the row
// that showed at Enter stays the same row when the back end's echo (and later the server's)
// takes its place.
import { createContext, useContext } from 'react';
import type { TimelineItem, TimelineMessage } from '../../api/room-types';
import type { LocalOutbox, PendingOutboxMessage } from './composer';
import type { SnapshotItemIds } from './composer/local-outbox';
import { itemKey, type TimelineWindow } from './timeline-window';

/**
 * How far from the live end the rows of sent outbox items keep their pending row's key (the echo
 * of a send is found anywhere in the snapshot; only its row's key is kept near the end).
 */
const kEchoTail = 200;

/**
 * The message item ids of a snapshot, gathered on the first question only: most updates of a
 * pane come while no sent item waits for its echo, and then nothing is gathered.
 */
export function snapshotMessageIds(items: readonly TimelineItem[]): SnapshotItemIds {
  let ids: Set<string> | null = null;
  return {
    has(itemId) {
      if (!ids) {
        ids = new Set();
        for (const item of items) if (item.kind === 'message') ids.add(item.message.itemId);
      }
      return ids.has(itemId);
    },
  };
}
/** How many links from a back end's row to the pending row's key a pane keeps. */
const kMaxLinks = 500;

export const PaneOutboxContext = createContext<LocalOutbox | null>(null);

/** The outbox of the conversation pane around the caller (its composer, its rows' menus). */
export function usePaneOutbox(): LocalOutbox | null {
  return useContext(PaneOutboxContext);
}

export interface OwnSender {
  userId: string;
  displayName?: string | null;
  avatarUrl?: string | null;
}

/** The timeline message a pending row is drawn as. */
export function pendingMessage(row: PendingOutboxMessage, own: OwnSender, roomId: string): TimelineMessage {
  const media = row.media;
  const content =
    row.msgtype === 'm.image' && media
      ? {
          kind: 'image' as const,
          media: { source: media.source, filename: media.filename, mimetype: media.mimeType, size: media.size, width: media.width, height: media.height },
          width: media.width,
          height: media.height,
        }
      : row.msgtype === 'm.file' && media
        ? { kind: 'file' as const, media: { source: null, filename: media.filename, mimetype: media.mimeType, size: media.size } }
        : { kind: 'text' as const };
  const reply = row.replyTo;
  return {
    itemId: row.itemId,
    eventId: row.eventId,
    renderKey: row.key,
    roomId,
    sender: own.userId,
    senderDisplayName: own.displayName ?? null,
    senderAvatarUrl: own.avatarUrl ?? null,
    originServerTs: row.originServerTs,
    displayOrderTs: row.displayOrderTs,
    localOrigin: true,
    pendingOutbox: true,
    isOwn: true,
    eventType: row.eventType,
    msgtype: row.msgtype,
    body: row.body,
    formattedBody: row.formattedBody ?? null,
    markdown: row.markdown,
    mentions: row.mentions,
    fileReference: row.fileReference ?? null,
    taskReference: row.taskReference ?? null,
    content,
    replySummary: reply
      ? { eventId: reply.eventId, sender: reply.sender, senderDisplayName: reply.senderDisplayName ?? null, body: reply.body, preview: reply.preview ?? null }
      : null,
    reactions: [],
    sendState: row.sendState,
    sendStateRetryable: row.sendStateRetryable,
    sendErrorCode: row.errorCode,
  };
}

/**
 * Keeps, per pane, which back end rows stand for sent outbox items (by the back end's row key,
 * which the server's echo keeps), and draws the pane's window with the pending rows.
 */
export class OutboxRows {
  private links = new Map<string, string>();
  private relabelled = new WeakMap<TimelineItem, TimelineItem>();
  private pendingItems = new WeakMap<PendingOutboxMessage, { floor: number; item: TimelineItem }>();

  merge(window: TimelineWindow | undefined, pending: readonly PendingOutboxMessage[], own: OwnSender | null, roomId: string) {
    if (!window || (pending.length === 0 && this.links.size === 0)) return window;
    const items = window.items;
    const start = Math.max(0, items.length - kEchoTail);
    // Looked for in the whole window, only while a sent item waits for its echo.
    let byId: Map<string, TimelineItem> | null = null;
    const echoOf = (itemId: string) => {
      if (!byId) {
        byId = new Map();
        for (const item of items) if (item.kind === 'message') byId.set(item.message.itemId, item);
      }
      return byId.get(itemId);
    };
    const extra: TimelineItem[] = [];
    // Each pending row is at least as late as the item before it, so the list stays in order
    // (the desktop's clock may be behind the server's).
    const last = items.at(-1);
    let floor = last ? itemTs(last) : -Infinity;
    for (const row of pending) {
      const echo = row.sentItemId !== undefined ? echoOf(row.sentItemId) : undefined;
      if (echo) {
        // The back end has the message: its row takes the pending row's key, and the pending
        // row goes, also before the outbox has seen that snapshot.
        this.link(itemKey(echo), row.key);
        continue;
      }
      if (!own) continue;
      const item = this.pendingItem(row, own, roomId, floor);
      floor = itemTs(item);
      extra.push(item);
    }
    let changed = extra.length > 0;
    const tail = items.slice(start).map((item) => {
      const key = this.links.get(itemKey(item));
      if (key === undefined || item.kind !== 'message') return item;
      changed = true;
      return this.relabel(item, key);
    });
    if (!changed) return window;
    return { ...window, items: [...items.slice(0, start), ...tail, ...extra] };
  }

  private link(rowKey: string, pendingKey: string) {
    if (this.links.has(rowKey)) return;
    this.links.set(rowKey, pendingKey);
    if (this.links.size > kMaxLinks) this.links.delete(this.links.keys().next().value as string);
  }

  // The same objects for the same inputs, so rows that did not change are not drawn again.
  private relabel(item: Extract<TimelineItem, { kind: 'message' }>, key: string): TimelineItem {
    let out = this.relabelled.get(item);
    if (!out) this.relabelled.set(item, (out = { kind: 'message', message: { ...item.message, renderKey: key } }));
    return out;
  }

  private pendingItem(row: PendingOutboxMessage, own: OwnSender, roomId: string, floor: number): TimelineItem {
    const kept = this.pendingItems.get(row);
    const raised = row.originServerTs < floor;
    if (kept && (kept.floor === floor || (!raised && kept.floor <= row.originServerTs))) return kept.item;
    const message = pendingMessage(row, own, roomId);
    if (raised) {
      message.originServerTs = floor;
      message.displayOrderTs = floor;
    }
    const item: TimelineItem = { kind: 'message', message };
    this.pendingItems.set(row, { floor, item });
    return item;
  }
}

const itemTs = (item: TimelineItem) => (item.kind === 'message' ? item.message.originServerTs : item.event.originServerTs);
