// Composer drafts of one account, per room and thread. Text, targets and references are kept in
// the page's local storage so that nothing typed is lost when the app is closed; attachments
// (browser files) live only as long as the page.
import type { ComposerValue, InlineNode, ParagraphElement } from './document-model';
import { isEmptyValue, toPlainText } from './document-model';
import type { ComposerDraft, ComposerDraftPatch } from './types';

export const draftKey = (roomId: string, threadRootEventId: string | null) =>
  JSON.stringify([roomId, threadRootEventId ?? '']);

export const draftStorageKey = (userId: string) => `composerDrafts:${encodeURIComponent(userId)}`;

/** At most this many drafts are stored; the oldest go first. */
export const kMaxStoredDrafts = 200;
/** A stored draft's text is cut off here, so one paste cannot fill the storage. */
export const kMaxStoredDraftChars = 100_000;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function validInline(node: unknown): node is InlineNode {
  if (!isObject(node)) return false;
  if (!('type' in node)) return typeof node.text === 'string';
  if (node.type === 'mention') return typeof node.id === 'string' && typeof node.name === 'string' && (node.mentionType === 'user' || node.mentionType === 'room');
  return false; // attachments are not stored
}

function validValue(value: unknown): ComposerValue | null {
  if (!Array.isArray(value) || value.length === 0) return null;
  const paragraphs: ParagraphElement[] = [];
  for (const p of value) {
    if (!isObject(p) || p.type !== 'paragraph' || !Array.isArray(p.children)) return null;
    const children = (p.children as unknown[]).filter(validInline).map((n) =>
      'type' in n ? { ...n, children: [{ text: '' as const }] as [{ text: '' }] } : n,
    );
    paragraphs.push({ type: 'paragraph', children: children.length ? children : [{ text: '' }] });
  }
  return paragraphs;
}

interface StoredDraft {
  key: string;
  roomId: string;
  threadRootEventId: string | null;
  value: ComposerValue;
  replyTarget: ComposerDraft['replyTarget'];
  forkTarget: ComposerDraft['forkTarget'];
  fileReference: ComposerDraft['fileReference'];
  taskReference: ComposerDraft['taskReference'];
  updatedAt: number;
}

/** The stored drafts of an account; anything unreadable is dropped. */
export function loadStoredDrafts(storage: Storage | null, userId: string): Map<string, ComposerDraft> {
  const drafts = new Map<string, ComposerDraft>();
  if (!storage) return drafts;
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(draftStorageKey(userId)) ?? '[]');
  } catch {
    return drafts;
  }
  if (!Array.isArray(parsed)) return drafts;
  for (const entry of parsed.slice(0, kMaxStoredDrafts)) {
    if (!isObject(entry) || typeof entry.roomId !== 'string') continue;
    const thread = typeof entry.threadRootEventId === 'string' ? entry.threadRootEventId : null;
    const value = validValue(entry.value);
    if (!value) continue;
    const target = (t: unknown) => (isObject(t) && typeof t.eventId === 'string' && typeof t.sender === 'string' ? (t as unknown as ComposerDraft['replyTarget']) : null);
    drafts.set(draftKey(entry.roomId, thread), {
      roomId: entry.roomId,
      threadRootEventId: thread,
      value,
      replyTarget: target(entry.replyTarget),
      forkTarget: target(entry.forkTarget),
      fileReference: isObject(entry.fileReference) && typeof entry.fileReference.path === 'string' ? (entry.fileReference as unknown as ComposerDraft['fileReference']) : null,
      taskReference: isObject(entry.taskReference) && typeof entry.taskReference.slug === 'string' ? (entry.taskReference as unknown as ComposerDraft['taskReference']) : null,
      attachments: [],
    });
  }
  return drafts;
}

function cutValue(value: ComposerValue): ComposerValue {
  let left = kMaxStoredDraftChars;
  return value.map((p) => ({
    ...p,
    children: p.children
      .filter((n) => !('type' in n) || n.type === 'mention')
      .map((n) => {
        if ('type' in n) return n;
        const text = n.text.slice(0, Math.max(0, left));
        left -= text.length;
        return { ...n, text };
      }),
  }));
}

export function storeDrafts(storage: Storage | null, userId: string, drafts: Iterable<ComposerDraft>, order: Map<string, number>): void {
  if (!storage) return;
  const stored: StoredDraft[] = [];
  for (const d of drafts) {
    const key = draftKey(d.roomId, d.threadRootEventId);
    stored.push({
      key,
      roomId: d.roomId,
      threadRootEventId: d.threadRootEventId,
      value: cutValue(d.value),
      replyTarget: d.replyTarget,
      forkTarget: d.forkTarget,
      fileReference: d.fileReference,
      taskReference: d.taskReference,
      updatedAt: order.get(key) ?? 0,
    });
  }
  stored.sort((a, b) => b.updatedAt - a.updatedAt);
  try {
    if (stored.length === 0) storage.removeItem(draftStorageKey(userId));
    else storage.setItem(draftStorageKey(userId), JSON.stringify(stored.slice(0, kMaxStoredDrafts)));
  } catch {
    // A full or unavailable storage keeps the drafts of this page only.
  }
}

const revoke = (draft: ComposerDraft | undefined) => {
  for (const a of draft?.attachments ?? []) if (a.previewUrl) URL.revokeObjectURL(a.previewUrl);
};

/** Merges `patch` into a draft, dropping what an empty document no longer carries. */
export function mergeDraft(
  current: ComposerDraft | undefined,
  roomId: string,
  threadRootEventId: string | null,
  patch: ComposerDraftPatch,
): ComposerDraft | null {
  const base: ComposerDraft = current ?? {
    roomId,
    threadRootEventId,
    value: [{ type: 'paragraph', children: [{ text: '' }] }],
    replyTarget: null,
    forkTarget: null,
    fileReference: null,
    taskReference: null,
    attachments: [],
  };
  const next: ComposerDraft = { ...base };
  for (const [k, v] of Object.entries(patch)) {
    if (v !== undefined) (next as unknown as Record<string, unknown>)[k] = v;
  }
  if (patch.value) next.value = structuredClone(patch.value);
  if (isEmptyValue(next.value)) {
    next.replyTarget = null;
    next.forkTarget = null;
    next.fileReference = null;
    next.taskReference = null;
    if (next.attachments.length === 0) return null;
  }
  return next;
}

export { revoke as revokeDraftAttachments };
export const draftPreview = (draft: ComposerDraft) => toPlainText(draft.value).trim();
