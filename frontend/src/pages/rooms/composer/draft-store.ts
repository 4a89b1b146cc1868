// Composer drafts of one account, per room and thread. They live in the window's memory: they
// survive switching rooms, threads and pages but not a reload, so no typed text is left on disk.
import { isEmptyValue, toPlainText } from './document-model';
import type { ComposerDraft, ComposerDraftPatch } from './types';

export const draftKey = (roomId: string, threadRootEventId: string | null) =>
  JSON.stringify([roomId, threadRootEventId ?? '']);

/** Where earlier versions kept drafts in the page's storage; what is left there is removed. */
export const kLegacyDraftStoragePrefix = 'composerDrafts:';

/** Removes drafts an earlier version left in the page's storage. */
export function removeLegacyStoredDrafts(storage: Storage | null): void {
  if (!storage) return;
  try {
    const stale: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith(kLegacyDraftStoragePrefix)) stale.push(key);
    }
    for (const key of stale) storage.removeItem(key);
  } catch {
    // An unavailable storage holds nothing to remove.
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
