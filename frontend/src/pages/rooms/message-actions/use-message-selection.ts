// The pane's selection mode: which messages are selected for forwarding.
import { useCallback, useMemo, useState } from 'react';
import type { TimelineItem } from '../../../api/room-types';
import { processStreamEventId } from '../process-replies';

export interface MessageSelection {
  selecting: boolean;
  selected: ReadonlySet<string>;
  start(eventId?: string): void;
  toggle(eventId: string): void;
  replace(eventIds: Iterable<string>): void;
  exit(): void;
}

export function useMessageSelection(): MessageSelection {
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const start = useCallback((eventId?: string) => {
    setSelecting(true);
    setSelected(new Set(eventId ? [eventId] : []));
  }, []);
  const toggle = useCallback((eventId: string) => {
    setSelected((current) => {
      const next = new Set(current);
      if (!next.delete(eventId)) next.add(eventId);
      return next;
    });
  }, []);
  const replace = useCallback((eventIds: Iterable<string>) => {
    setSelecting(true);
    setSelected(new Set(eventIds));
  }, []);
  const exit = useCallback(() => {
    setSelecting(false);
    setSelected(new Set());
  }, []);
  return useMemo(() => ({ selecting, selected, start, toggle, replace, exit }), [selecting, selected, start, toggle, replace, exit]);
}

/**
 * The selected event ids in the order of the snapshot's items; a process reply stands where the
 * stream message it belongs to stands, and ones the snapshot does not hold go last.
 */
export function orderedSelection(selected: ReadonlySet<string>, items: readonly TimelineItem[]): string[] {
  const position = new Map<string, number>();
  items.forEach((item, i) => {
    if (item.kind === 'message' && item.message.eventId && !position.has(item.message.eventId)) position.set(item.message.eventId, i);
  });
  for (const item of items) {
    if (item.kind !== 'message' || !item.message.eventId) continue;
    const stream = processStreamEventId(item.message);
    const at = stream ? position.get(stream) : undefined;
    if (at !== undefined) position.set(item.message.eventId, at);
  }
  return [...selected].sort((a, b) => (position.get(a) ?? Infinity) - (position.get(b) ?? Infinity));
}
