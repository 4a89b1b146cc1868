// The composer drafts of the signed-in account, for every room and thread of the main window.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { draftKey, draftPreview, mergeDraft, removeLegacyStoredDrafts, revokeDraftAttachments } from './draft-store';
import { isEmptyValue } from './document-model';
import type { ComposerDraft, ComposerDraftPatch } from './types';

export interface ComposerDrafts {
  getComposerDraft: (roomId: string, threadRootEventId: string | null) => ComposerDraft | undefined;
  setComposerDraft: (roomId: string, threadRootEventId: string | null, patch: ComposerDraftPatch) => void;
  clearComposerDraft: (roomId: string, threadRootEventId: string | null) => void;
  /**
   * Makes `patch` the draft of a room or thread whose draft holds no text (a text that was not
   * sent, whose composer went away): false, and nothing changes, when something is written there.
   */
  offerComposerDraft: (roomId: string, threadRootEventId: string | null, patch: ComposerDraftPatch) => boolean;
  /** The trimmed text of each room's main-timeline draft. */
  draftPreviewByRoomId: ReadonlyMap<string, string>;
}

const DraftsContext = createContext<ComposerDrafts | null>(null);

const pageStorage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

type DraftMap = Map<string, ComposerDraft>;

interface ProviderProps {
  /** Null while the session is still being read: no drafts yet. */
  userId: string | null;
  /** Where earlier versions stored drafts; what they left is removed. */
  storage?: Storage | null;
  children: ReactNode;
}

/**
 * Holds the account's drafts for what is inside; below another provider it adds nothing, so the
 * drafts a page writes are the ones the whole window (the room list's previews) reads.
 */
export function ComposerDraftsProvider(props: ProviderProps) {
  const outer = useContext(DraftsContext);
  if (outer) return <>{props.children}</>;
  return <DraftsStore {...props} />;
}

const kNoDrafts: DraftMap = new Map();

function DraftsStore({ userId, storage = pageStorage(), children }: ProviderProps) {
  // The drafts of every account signed in while the window lives, each kept apart: another
  // account sees none of them, and coming back to one finds its drafts again.
  const [byAccount, setByAccount] = useState<ReadonlyMap<string, DraftMap>>(() => new Map());
  const byAccountRef = useRef(byAccount);
  const drafts = (userId && byAccount.get(userId)) || kNoDrafts;

  useEffect(() => removeLegacyStoredDrafts(storage), [storage]);

  useEffect(() => {
    byAccountRef.current = byAccount;
  }, [byAccount]);

  useEffect(
    () => () => {
      for (const account of byAccountRef.current.values()) for (const d of account.values()) revokeDraftAttachments(d);
    },
    [],
  );

  const update = useCallback(
    (change: (current: DraftMap) => DraftMap) => {
      if (!userId) return;
      setByAccount((all) => {
        const current = all.get(userId) ?? kNoDrafts;
        const next = change(current);
        if (next === current) return all;
        const copy = new Map(all);
        copy.set(userId, next);
        return copy;
      });
    },
    [userId],
  );

  const setComposerDraft = useCallback(
    (roomId: string, threadRootEventId: string | null, patch: ComposerDraftPatch) =>
      update((current) => {
        const key = draftKey(roomId, threadRootEventId);
        const next = mergeDraft(current.get(key), roomId, threadRootEventId, patch);
        if (!next && !current.has(key)) return current;
        const copy = new Map(current);
        if (next) copy.set(key, next);
        else copy.delete(key);
        return copy;
      }),
    [update],
  );

  const clearComposerDraft = useCallback((roomId: string, threadRootEventId: string | null) => {
    update((current) => {
      const key = draftKey(roomId, threadRootEventId);
      if (!current.has(key)) return current;
      revokeDraftAttachments(current.get(key));
      const copy = new Map(current);
      copy.delete(key);
      return copy;
    });
  }, [update]);

  const offerComposerDraft = useCallback(
    (roomId: string, threadRootEventId: string | null, patch: ComposerDraftPatch) => {
      if (!userId) return false;
      const key = draftKey(roomId, threadRootEventId);
      const written = (d: ComposerDraft | undefined) => d !== undefined && !isEmptyValue(d.value);
      if (written(byAccountRef.current.get(userId)?.get(key))) return false;
      update((current) => {
        if (written(current.get(key))) return current;
        const next = mergeDraft(current.get(key), roomId, threadRootEventId, patch);
        if (!next) return current;
        const copy = new Map(current);
        copy.set(key, next);
        return copy;
      });
      return true;
    },
    [userId, update],
  );

  const value = useMemo<ComposerDrafts>(() => {
    const previews = new Map<string, string>();
    for (const d of drafts.values()) {
      if (d.threadRootEventId === null) {
        const text = draftPreview(d);
        if (text) previews.set(d.roomId, text);
      }
    }
    return {
      getComposerDraft: (roomId, thread) => drafts.get(draftKey(roomId, thread)),
      setComposerDraft,
      clearComposerDraft,
      offerComposerDraft,
      draftPreviewByRoomId: previews,
    };
  }, [drafts, setComposerDraft, clearComposerDraft, offerComposerDraft]);

  return <DraftsContext.Provider value={value}>{children}</DraftsContext.Provider>;
}

/** The drafts, or null outside a provider. */
export const useOptionalComposerDrafts = (): ComposerDrafts | null => useContext(DraftsContext);

export function useComposerDrafts(): ComposerDrafts {
  const drafts = useContext(DraftsContext);
  if (!drafts) throw new Error('useComposerDrafts must be used within ComposerDraftsProvider');
  return drafts;
}
