// The composer drafts of the signed-in account, for every room and thread of the main window.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { draftKey, draftPreview, loadStoredDrafts, mergeDraft, revokeDraftAttachments, storeDrafts } from './draft-store';
import type { ComposerDraft, ComposerDraftPatch } from './types';

export interface ComposerDrafts {
  getComposerDraft: (roomId: string, threadRootEventId: string | null) => ComposerDraft | undefined;
  setComposerDraft: (roomId: string, threadRootEventId: string | null, patch: ComposerDraftPatch) => void;
  clearComposerDraft: (roomId: string, threadRootEventId: string | null) => void;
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

interface ProviderProps {
  /** Null while the session is still being read: no drafts yet, and nothing is stored. */
  userId: string | null;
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

function DraftsStore({ userId, storage = pageStorage(), children }: ProviderProps) {
  const load = (id: string | null) => (id ? loadStoredDrafts(storage, id) : new Map<string, ComposerDraft>());
  const [drafts, setDrafts] = useState(() => load(userId));
  // The drafts belong to one account: another one (or the first, once known) reads its own. The
  // provider stays mounted through the change, so the page below it keeps its state and focus.
  const [draftsOf, setDraftsOf] = useState(userId);
  const order = useRef(new Map<string, number>());
  const draftsRef = useRef(drafts);
  const clock = useRef(0);
  if (draftsOf !== userId) {
    for (const d of drafts.values()) revokeDraftAttachments(d);
    setDraftsOf(userId);
    setDrafts(load(userId));
  }

  useEffect(() => {
    draftsRef.current = drafts;
    if (userId && draftsOf === userId) storeDrafts(storage, userId, drafts.values(), order.current);
  }, [drafts, storage, userId, draftsOf]);

  useEffect(
    () => () => {
      for (const d of draftsRef.current.values()) revokeDraftAttachments(d);
    },
    [],
  );

  const setComposerDraft = useCallback((roomId: string, threadRootEventId: string | null, patch: ComposerDraftPatch) => {
    setDrafts((current) => {
      const key = draftKey(roomId, threadRootEventId);
      const next = mergeDraft(current.get(key), roomId, threadRootEventId, patch);
      const copy = new Map(current);
      if (next) copy.set(key, next);
      else copy.delete(key);
      order.current.set(key, ++clock.current);
      return copy;
    });
  }, []);

  const clearComposerDraft = useCallback((roomId: string, threadRootEventId: string | null) => {
    setDrafts((current) => {
      const key = draftKey(roomId, threadRootEventId);
      if (!current.has(key)) return current;
      revokeDraftAttachments(current.get(key));
      const copy = new Map(current);
      copy.delete(key);
      return copy;
    });
  }, []);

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
      draftPreviewByRoomId: previews,
    };
  }, [drafts, setComposerDraft, clearComposerDraft]);

  return <DraftsContext.Provider value={value}>{children}</DraftsContext.Provider>;
}

/** The drafts, or null outside a provider. */
export const useOptionalComposerDrafts = (): ComposerDrafts | null => useContext(DraftsContext);

export function useComposerDrafts(): ComposerDrafts {
  const drafts = useContext(DraftsContext);
  if (!drafts) throw new Error('useComposerDrafts must be used within ComposerDraftsProvider');
  return drafts;
}
