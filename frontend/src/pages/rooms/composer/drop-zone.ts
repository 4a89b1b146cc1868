// Dropping onto the conversation pane: files become attachments of its composer, text and links
// are appended to it. The overlay follows the drag, counting the enters and leaves of the
// elements inside the pane.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

export type DragKind = 'files' | 'text';

/** What a drag carries, as far as the composer takes it. */
export function dragKind(types: readonly string[] | null | undefined): DragKind | null {
  if (!types) return null;
  if (types.includes('Files')) return 'files';
  if (types.includes('text/plain') || types.includes('text/uri-list')) return 'text';
  return null;
}

/** The dropped text: the plain text, else the links of the URI list without its comment lines. */
export function droppedText(data: Pick<DataTransfer, 'getData'>): string {
  const plain = data.getData('text/plain');
  if (plain.trim()) return plain;
  return data
    .getData('text/uri-list')
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'))
    .join('\n');
}

/** The dropped files; folders are skipped. */
export function droppedFiles(data: Pick<DataTransfer, 'files' | 'items'>): File[] {
  const files = Array.from(data.files ?? []);
  const items = Array.from(data.items ?? []).filter((item) => item.kind === 'file');
  if (items.length !== files.length) return files;
  return files.filter((_, i) => {
    const entry = typeof items[i].webkitGetAsEntry === 'function' ? items[i].webkitGetAsEntry() : null;
    return !entry?.isDirectory;
  });
}

export interface DropTarget {
  acceptsFiles: () => boolean;
  acceptsText: () => boolean;
  onFiles: (files: File[]) => void;
  onText: (text: string) => void;
}

export interface DropOverlay {
  kind: DragKind;
  rect: { top: number; left: number; width: number; height: number };
}

/**
 * Makes the pane around `anchor` (its nearest section, else the anchor's parent) a drop zone for
 * `target`; gives the overlay to draw while an accepted drag is over it.
 */
export function usePaneDropZone(anchor: RefObject<HTMLElement | null>, target: DropTarget): DropOverlay | null {
  const [overlay, setOverlay] = useState<DropOverlay | null>(null);
  const latest = useRef(target);
  useLayoutEffect(() => {
    latest.current = target;
  });
  useEffect(() => {
    const host = anchor.current?.closest('section') ?? anchor.current?.parentElement ?? null;
    if (!host) return;
    let depth = 0;
    const accepted = (e: DragEvent): DragKind | null => {
      const kind = dragKind(e.dataTransfer ? Array.from(e.dataTransfer.types) : null);
      if (kind === 'files') return latest.current.acceptsFiles() ? kind : null;
      if (kind === 'text') return latest.current.acceptsText() ? kind : null;
      return null;
    };
    const show = (kind: DragKind) => {
      const r = host.getBoundingClientRect();
      setOverlay({ kind, rect: { top: r.top, left: r.left, width: r.width, height: r.height } });
    };
    // A drag the pane does not take is refused outright: nothing of it lands in the composer or
    // the page while the pane would not have it.
    const refuse = (e: DragEvent) => {
      if (!e.dataTransfer) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'none';
    };
    const onEnter = (e: DragEvent) => {
      const kind = accepted(e);
      if (!kind) {
        refuse(e);
        return;
      }
      e.preventDefault();
      depth += 1;
      if (depth === 1) show(kind);
    };
    const onOver = (e: DragEvent) => {
      if (!accepted(e)) {
        refuse(e);
        return;
      }
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    };
    const onLeave = (e: DragEvent) => {
      if (depth === 0 || !accepted(e)) return;
      depth -= 1;
      if (depth === 0) setOverlay(null);
    };
    const onDrop = (e: DragEvent) => {
      const kind = accepted(e);
      depth = 0;
      setOverlay(null);
      if (!kind || !e.dataTransfer) return;
      e.preventDefault();
      e.stopPropagation();
      if (kind === 'files') {
        const files = droppedFiles(e.dataTransfer);
        if (files.length) latest.current.onFiles(files);
      } else {
        const text = droppedText(e.dataTransfer);
        if (text) latest.current.onText(text);
      }
    };
    const onEnd = () => {
      depth = 0;
      setOverlay(null);
    };
    host.addEventListener('dragenter', onEnter, true);
    host.addEventListener('dragover', onOver, true);
    host.addEventListener('dragleave', onLeave, true);
    host.addEventListener('drop', onDrop, true);
    window.addEventListener('dragend', onEnd);
    return () => {
      host.removeEventListener('dragenter', onEnter, true);
      host.removeEventListener('dragover', onOver, true);
      host.removeEventListener('dragleave', onLeave, true);
      host.removeEventListener('drop', onDrop, true);
      window.removeEventListener('dragend', onEnd);
    };
  }, [anchor]);
  return overlay;
}
