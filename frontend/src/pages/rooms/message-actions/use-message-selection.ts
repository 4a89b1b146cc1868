// The pane's selection mode: which messages are selected for forwarding.
import { useCallback, useMemo, useState } from 'react';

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

/** The selected event ids in timeline order; ones the timeline no longer holds go last. */
export function orderedSelection(selected: ReadonlySet<string>, timelineEventIds: readonly string[]): string[] {
  const position = new Map(timelineEventIds.map((id, i) => [id, i]));
  return [...selected].sort((a, b) => (position.get(a) ?? Infinity) - (position.get(b) ?? Infinity));
}
