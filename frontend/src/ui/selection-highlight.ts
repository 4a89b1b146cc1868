// Paints a text range with a named CSS highlight (`::highlight(name)`), so a selection stays in
// view while a menu that took the focus is open. Browsers without custom highlights paint nothing.

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): boolean;
}
type HighlightConstructor = new (...ranges: AbstractRange[]) => unknown;

function registry(): { highlights: HighlightRegistry; Highlight: HighlightConstructor } | null {
  const css = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS;
  const Highlight = (globalThis as { Highlight?: HighlightConstructor }).Highlight;
  return css?.highlights && Highlight ? { highlights: css.highlights, Highlight } : null;
}

/** Paints `range` as the highlight `name`; the answer takes the paint off again. */
export function paintSelection(name: string, range: Range): () => void {
  const r = registry();
  if (!r) return () => {};
  r.highlights.set(name, new r.Highlight(range));
  return () => void r.highlights.delete(name);
}

/** The document's selection as a range when it is not collapsed and lies inside `within`. */
export function selectedRangeIn(within: Node): Range | null {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  if (!selection.anchorNode || !selection.focusNode || !within.contains(selection.anchorNode) || !within.contains(selection.focusNode)) return null;
  return selection.getRangeAt(0).cloneRange();
}
