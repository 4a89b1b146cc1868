// The page's tooltips: the title of the element under the pointer, drawn by the page beside the
// element and kept inside the window. The desktop's own tooltips are cut off at the window's
// bottom and right edges under some compositors, so an element's title is held aside while the
// pointer is over it (the desktop then shows none) and given back when the pointer leaves.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';

/** How long the pointer rests on an element before its tooltip shows. */
export const kTooltipDelayMs = 500;
/** The tooltip's least distance to the window's edges, and its distance to its element. */
export const kTooltipMargin = 8;
const kGap = 6;
const kHeldTitle = 'data-tooltip-title';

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

interface Shown {
  text: string;
  anchor: DOMRect;
}

export function TooltipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let held: Element | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const release = () => {
      clearTimeout(timer);
      if (held) {
        const text = held.getAttribute(kHeldTitle);
        held.removeAttribute(kHeldTitle);
        // A title the page set meanwhile is the newer one.
        if (text !== null && !held.hasAttribute('title')) held.setAttribute('title', text);
        held = null;
      }
      setShown(null);
    };
    const over = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target.closest(`[title], [${kHeldTitle}]`) : null;
      if (target === held) return;
      release();
      const text = target?.getAttribute('title');
      if (!target || !text?.trim()) return;
      held = target;
      target.setAttribute(kHeldTitle, text);
      target.removeAttribute('title');
      timer = setTimeout(() => {
        if (held === target && target.isConnected) setShown({ text, anchor: target.getBoundingClientRect() });
      }, kTooltipDelayMs);
    };
    const out = (event: PointerEvent) => {
      if (!event.relatedTarget) release();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') release();
    };
    document.addEventListener('pointerover', over, true);
    document.addEventListener('pointerout', out, true);
    document.addEventListener('pointerdown', release, true);
    document.addEventListener('wheel', release, true);
    document.addEventListener('keydown', key, true);
    window.addEventListener('blur', release);
    return () => {
      release();
      document.removeEventListener('pointerover', over, true);
      document.removeEventListener('pointerout', out, true);
      document.removeEventListener('pointerdown', release, true);
      document.removeEventListener('wheel', release, true);
      document.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', release);
    };
  }, []);

  useLayoutEffect(() => {
    const el = box.current;
    if (!shown || !el) {
      setPlace(null);
      return;
    }
    const { width, height } = el.getBoundingClientRect();
    setPlace(placeTooltip(shown.anchor, { width, height }, { width: window.innerWidth, height: window.innerHeight }));
  }, [shown]);

  if (!shown) return null;
  return (
    <div
      ref={box}
      role="tooltip"
      className="page-tooltip"
      style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: 'hidden' }}
    >
      {shown.text}
    </div>
  );
}
