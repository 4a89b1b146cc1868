// Editing one workspace file: the draft beside the loaded content, and a save that writes only
// when the file still has the revision it was read at. A refused save keeps the draft.
import { useCallback, useRef, useState } from 'react';
import { callCommand, type CommandArgs } from '../../api/matrix-api';
import { clientAgentErrorText, isConflictError } from '../../api/command-errors';

type WriteArgs = CommandArgs<'bridge_explorer_write_content'>;

/** Where the file lives: the explorer's provider, workspace and optional context fields. */
export type WriteScope = Omit<WriteArgs, 'path' | 'content' | 'expectedRevision'>;

export interface LoadedFile {
  path: string;
  content: string;
  /** The revision the content was read at; without one the file cannot be saved. */
  revision: string | null;
}

export interface WriteResult {
  revision: string;
  size: number | null;
  modifiedAt: string | number | null;
}

export interface SaveTexts {
  /** The file changed on the bridge since it was read. */
  conflict: string;
  /** The workspace's client agent is offline. */
  offline: string;
  /** Any other failure without a message of its own. */
  failed: string;
}

export interface SaveFailure {
  /** The bridge refused the write because the file has another revision now. */
  conflict: boolean;
  message: string;
}

export function saveFailure(error: unknown, texts: SaveTexts): SaveFailure {
  if (isConflictError(error)) return { conflict: true, message: texts.conflict };
  return { conflict: false, message: clientAgentErrorText(error, texts.offline, texts.failed) };
}

function writeResult(raw: unknown, fallbackSize: number): WriteResult | null {
  if (!raw || typeof raw !== 'object') return null;
  const o = raw as Record<string, unknown>;
  if (typeof o.revision !== 'string' || o.revision === '') return null;
  const size = typeof o.size === 'number' && Number.isFinite(o.size) && o.size >= 0 ? o.size : fallbackSize;
  const modifiedAt = typeof o.modifiedAt === 'string' || typeof o.modifiedAt === 'number' ? o.modifiedAt : null;
  return { revision: o.revision, size, modifiedAt };
}

const utf8Length = (text: string) => new TextEncoder().encode(text).length;

export interface FileEditing {
  editing: boolean;
  /** The text being edited, or null when not editing. */
  draft: string | null;
  /** The draft differs from the loaded content. */
  dirty: boolean;
  saving: boolean;
  /** The last save's failure, until the next save or the end of editing. */
  failure: SaveFailure | null;
  /** A save may run now: dirty, a revision known, no save running and no conflict at this revision. */
  canSave: boolean;
  begin: () => void;
  change: (text: string) => void;
  /** Saves `text` (default: the draft). Resolves to the write result, or null when nothing was written. */
  save: (text?: string) => Promise<WriteResult | null>;
  /** Ends editing and drops the draft. */
  end: () => void;
}

/**
 * The editing state of `file`. A successful save makes the saved text the content and takes the
 * new revision (through `onSaved`), then ends editing; a failure stays in editing.
 */
export function useFileEditing(
  scope: WriteScope,
  file: LoadedFile | null,
  texts: SaveTexts,
  onSaved: (content: string, result: WriteResult) => void,
): FileEditing {
  const [draft, setDraft] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<SaveFailure | null>(null);
  // The revision a save was refused at as outdated: no save runs again until the file is reloaded.
  const [refusedRevision, setRefusedRevision] = useState<string | null>(null);
  // One save at a time, also against two calls within one render.
  const running = useRef(false);
  const dirty = file !== null && draft !== null && draft !== file.content;
  const conflict = refusedRevision !== null && refusedRevision === file?.revision;

  const end = useCallback(() => {
    setDraft(null);
    setFailure(null);
  }, []);

  const save = async (text?: string): Promise<WriteResult | null> => {
    const content = text ?? draft;
    if (!file || content === null || content === file.content || !file.revision || running.current || conflict) {
      return null;
    }
    running.current = true;
    setSaving(true);
    setFailure(null);
    try {
      const raw = await callCommand('bridge_explorer_write_content', { ...scope, path: file.path, content, expectedRevision: file.revision });
      const result = writeResult(raw, utf8Length(content));
      if (!result) throw new Error('the bridge answered the write without a revision');
      onSaved(content, result);
      setDraft(null);
      return result;
    } catch (error) {
      const failed = saveFailure(error, texts);
      setDraft(content);
      setFailure(failed);
      if (failed.conflict) setRefusedRevision(file.revision);
      return null;
    } finally {
      running.current = false;
      setSaving(false);
    }
  };

  return {
    editing: draft !== null,
    draft,
    dirty,
    saving,
    failure,
    canSave: dirty && !!file?.revision && !saving && !conflict,
    begin: () => {
      if (file) setDraft(file.content);
      setFailure(null);
    },
    change: setDraft,
    save,
    end,
  };
}
