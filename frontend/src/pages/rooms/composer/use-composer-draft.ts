// The draft props of one composer, bound to the window's draft store.
import { useCallback } from 'react';
import { useComposerDrafts } from './drafts-provider';
import type { ComposerDraftPatch } from './types';

export function useComposerDraft(roomId: string, threadRootEventId: string | null) {
  const { getComposerDraft, setComposerDraft, clearComposerDraft } = useComposerDrafts();
  const onDraftChange = useCallback(
    (patch: ComposerDraftPatch) => setComposerDraft(roomId, threadRootEventId, patch),
    [setComposerDraft, roomId, threadRootEventId],
  );
  const onDraftClear = useCallback(() => clearComposerDraft(roomId, threadRootEventId), [clearComposerDraft, roomId, threadRootEventId]);
  return { draft: getComposerDraft(roomId, threadRootEventId), onDraftChange, onDraftClear };
}
