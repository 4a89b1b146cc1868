// The tooltips of a page's elements: the title of the element under the pointer, drawn by the
// page beside the element and kept whole inside the window. The window has the toolkit show none
// of its own for these pages, whose tooltips some compositors cut at the window's edges. The title
// stays on its element, so the element's accessible name and description are what they were, and
// the drawn box is hidden from assistive technology, which reads the title itself. The box shows
// the title as it is now: a title changed while it shows (a language switch) changes it too.

/** How long the pointer rests on an element before its tooltip shows. */
export const kTooltipDelayMs = 500;
/** The tooltip's least distance to the window's edges. */
export const kTooltipMargin = 8;
const kGap = 6;

interface Size {
  width: number;
  height: number;
}

/**
 * Where a tooltip of `size` goes for an element at `anchor` in a window of `viewport`: below the
 * element from its left edge, moved left as far as the right edge asks and above the element when
 * the bottom edge would cut it, never closer than the margin to any edge.
 */
export function placeTooltip(anchor: Pick<DOMRect, 'left' | 'top' | 'bottom'>, size: Size, viewport: Size): { left: number; top: number } {
  const left = Math.max(kTooltipMargin, Math.min(anchor.left, viewport.width - kTooltipMargin - size.width));
  let top = anchor.bottom + kGap;
  if (top + size.height > viewport.height - kTooltipMargin) top = anchor.top - kGap - size.height;
  return { left, top: Math.max(kTooltipMargin, Math.min(top, viewport.height - kTooltipMargin - size.height)) };
}

const titleOf = (element: Element) => element.getAttribute('title')?.trim() ?? '';

/** Draws the tooltips of `doc`'s titled elements; the answer takes the listeners and the box away. */
export function installPageTooltips(doc: Document = document): () => void {
  const view = doc.defaultView;
  if (!view) return () => {};
  const box = doc.createElement('div');
  box.className = 'page-tooltip';
  box.setAttribute('aria-hidden', 'true');
  box.hidden = true;
  let anchor: Element | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const hide = () => {
    clearTimeout(timer);
    anchor = null;
    observer.disconnect();
    box.hidden = true;
  };
  const show = (target: Element) => {
    const text = titleOf(target);
    if (!text || !target.isConnected) return hide();
    if (!box.isConnected) doc.body.appendChild(box);
    box.textContent = text;
    box.hidden = false;
    box.style.visibility = 'hidden';
    box.style.left = '0px';
    box.style.top = '0px';
    const { width, height } = box.getBoundingClientRect();
    const at = placeTooltip(target.getBoundingClientRect(), { width, height }, { width: view.innerWidth, height: view.innerHeight });
    box.style.left = `${at.left}px`;
    box.style.top = `${at.top}px`;
    box.style.visibility = '';
  };
  // The title of the element pointed at, read again whenever it changes.
  const observer = new view.MutationObserver(() => {
    if (anchor && !box.hidden) show(anchor);
  });

  const over = (event: PointerEvent) => {
    const target = event.target instanceof view.Element ? event.target.closest('[title]') : null;
    if (target === anchor) return;
    hide();
    if (!target || !titleOf(target)) return;
    anchor = target;
    observer.observe(target, { attributes: true, attributeFilter: ['title'] });
    timer = setTimeout(() => {
      if (anchor === target) show(target);
    }, kTooltipDelayMs);
  };
  const out = (event: PointerEvent) => {
    if (!event.relatedTarget) hide();
  };
  const key = (event: KeyboardEvent) => {
    if (event.key === 'Escape') hide();
  };
  doc.addEventListener('pointerover', over, true);
  doc.addEventListener('pointerout', out, true);
  doc.addEventListener('pointerdown', hide, true);
  doc.addEventListener('wheel', hide, true);
  doc.addEventListener('keydown', key, true);
  view.addEventListener('blur', hide);
  return () => {
    hide();
    box.remove();
    doc.removeEventListener('pointerover', over, true);
    doc.removeEventListener('pointerout', out, true);
    doc.removeEventListener('pointerdown', hide, true);
    doc.removeEventListener('wheel', hide, true);
    doc.removeEventListener('keydown', key, true);
    view.removeEventListener('blur', hide);
  };
}
