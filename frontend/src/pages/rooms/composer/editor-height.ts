// The composer editor's minimum height: chosen with the handle on the composer's top edge, kept in
// local storage and followed by every composer of every window.
import { useCallback, useEffect, useState } from 'react';

export const kEditorHeightKey = 'composer:editorHeight';
export const kEditorHeightEvent = 'composer-editor-height-changed';
export const kMinEditorHeight = 60;
export const kMaxEditorHeight = 160;
export const kEditorHeightStep = 8;

export function clampEditorHeight(height: number): number {
  if (!Number.isFinite(height)) return kMinEditorHeight;
  return Math.min(kMaxEditorHeight, Math.max(kMinEditorHeight, Math.round(height)));
}

/** The stored height; anything unreadable is the default. */
export function parseEditorHeight(stored: string | null | undefined): number {
  if (stored === null || stored === undefined || stored.trim() === '') return kMinEditorHeight;
  return clampEditorHeight(Number(stored));
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function loadEditorHeight(): number {
  try {
    return parseEditorHeight(storage()?.getItem(kEditorHeightKey));
  } catch {
    return kMinEditorHeight;
  }
}

/** Stores the height and tells the composers of this window; other windows hear the storage event. */
export function storeEditorHeight(height: number): number {
  const next = clampEditorHeight(height);
  try {
    storage()?.setItem(kEditorHeightKey, String(next));
  } catch {
    // Storage full or unavailable: the height still applies in this window.
  }
  window.dispatchEvent(new CustomEvent<number>(kEditorHeightEvent, { detail: next }));
  return next;
}

/** The height a key on the handle asks for; null when the key does not resize. */
export function heightForKey(key: string, current: number): number | null {
  switch (key) {
    case 'ArrowUp':
      return clampEditorHeight(current + kEditorHeightStep);
    case 'ArrowDown':
      return clampEditorHeight(current - kEditorHeightStep);
    case 'End':
      return kMaxEditorHeight;
    case 'Home':
      return kMinEditorHeight;
    default:
      return null;
  }
}

/** The shared height and its setter. */
export function useEditorHeight(): [number, (height: number) => void] {
  const [height, setHeight] = useState(loadEditorHeight);
  useEffect(() => {
    const onChanged = (e: Event) => {
      const detail = (e as CustomEvent<unknown>).detail;
      setHeight(typeof detail === 'number' ? clampEditorHeight(detail) : loadEditorHeight());
    };
    const onStorage = (e: StorageEvent) => {
      if (e.key === kEditorHeightKey || e.key === null) setHeight(parseEditorHeight(e.newValue ?? storage()?.getItem(kEditorHeightKey)));
    };
    window.addEventListener(kEditorHeightEvent, onChanged);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(kEditorHeightEvent, onChanged);
      window.removeEventListener('storage', onStorage);
    };
  }, []);
  const set = useCallback((next: number) => setHeight(storeEditorHeight(next)), []);
  return [height, set];
}
