// Two panes side by side with a splitter; when the window is too narrow for both, the active pane
// lies on top and the other shows as a dimmed strip that brings it forward.
import { createContext, useContext, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  boundary, defaultPreference, isValidWidths, normalise, peekOpacity, sideBySide, splitterLeft,
  type PaneWidths, type Side, type SplitLimits,
} from './split-layout-math';
import styles from './rooms.module.css';
import { useContainerWidth } from '../../ui/use-container-width';

export const kRoomSplitLimits: SplitLimits = { leftMin: 460, rightMin: 460, peek: 64, splitter: 6 };
const kWidthsKey = 'threadPaneWidths';
const kKeyStep = 20;

function storedWidths(): PaneWidths | null {
  try {
    const raw = JSON.parse(localStorage.getItem(kWidthsKey) ?? 'null') as [number, number] | null;
    const widths = Array.isArray(raw) ? { left: raw[0], right: raw[1] } : null;
    return isValidWidths(widths) ? widths : null;
  } catch {
    return null;
  }
}

interface Props {
  left: ReactNode;
  right?: ReactNode;
  activePane: Side;
  onActivePaneChange: (side: Side) => void;
  limits?: SplitLimits;
}

export { useContainerWidth };

// Inside the right pane while the panes are stacked: brings the left (main) pane forward.
const BackToLeftPane = createContext<(() => void) | null>(null);

/** In a stacked right pane, the way back to the left one; null side by side or elsewhere. */
export const useBackToLeftPane = () => useContext(BackToLeftPane);

export function SplitPaneLayout({ left, right, activePane, onActivePaneChange, limits = kRoomSplitLimits }: Props) {
  const { t } = useTranslation('rooms');
  const [ref, container] = useContainerWidth();
  const [preferred, setPreferred] = useState<PaneWidths | null>(storedWidths);
  const [held, setHeld] = useState<Side>(activePane);
  const drag = useRef<{ pointerId: number } | null>(null);

  useEffect(() => {
    if (preferred) localStorage.setItem(kWidthsKey, JSON.stringify([Math.round(preferred.left), Math.round(preferred.right)]));
  }, [preferred]);

  const hasRight = right !== undefined && right !== null;
  const width = container ?? limits.leftMin + limits.rightMin + limits.splitter;
  const pref = isValidWidths(preferred) ? normalise(preferred, limits) : defaultPreference(width, limits);
  const stacked = hasRight && width < boundary(pref, held, limits);
  const setLeftWidth = (proposal: number) => setPreferred(splitterLeft(proposal, width, limits));
  const bringLeft = () => {
    setHeld('left');
    onActivePaneChange('left');
  };

  // One tree for every mode, so that the panes keep their state when the layout changes.
  let group = { width: '100%' as number | string, overflowX: 'hidden' as 'hidden' | 'auto' };
  let leftBox: CSSProperties = { left: 0, right: 0 };
  let rightBox: CSSProperties = { display: 'none' };
  let between: ReactNode = null;
  let lowerSide: Side | null = null;
  if (hasRight && !stacked) {
    const drawn = sideBySide(width, pref, held, limits);
    const maxLeft = Math.max(limits.leftMin, width - limits.splitter - limits.rightMin);
    leftBox = { left: 0, width: drawn.left };
    rightBox = { right: 0, width: drawn.right };
    between = (
      // A focusable separator is a widget: the arrow keys move it.
      // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex
      <div role="separator" aria-orientation="vertical" aria-label={t('room.resizePanels')} tabIndex={0}
        aria-valuemin={limits.leftMin} aria-valuemax={maxLeft} aria-valuenow={Math.round(drawn.left)}
        className={styles.splitter} style={{ left: drawn.left, width: limits.splitter }}
        onKeyDown={(e) => {
          if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
          e.preventDefault();
          setHeld('left');
          setLeftWidth(drawn.left + (e.key === 'ArrowLeft' ? -kKeyStep : kKeyStep));
        }}
        onPointerDown={(e) => {
          drag.current = { pointerId: e.pointerId };
          e.currentTarget.setPointerCapture?.(e.pointerId);
          setHeld('left');
        }}
        onPointerMove={(e) => {
          if (!drag.current) return;
          const box = ref.current?.getBoundingClientRect();
          if (box) setLeftWidth(e.clientX - box.left - limits.splitter / 2);
        }}
        onPointerUp={() => (drag.current = null)} />
    );
  } else if (stacked) {
    // The active pane on top; the other's exposed strip is a button that brings it forward.
    const limit = Math.max(limits.leftMin, limits.rightMin) + limits.peek;
    const effective = Math.max(width, limit);
    const top = activePane;
    const lower: Side = top === 'left' ? 'right' : 'left';
    lowerSide = lower;
    const topWidth = Math.min(pref[top], effective - limits.peek);
    const exposed = effective - topWidth;
    const lowerWidth = Math.min(pref[lower], effective - limits.peek);
    const lowerMin = lower === 'left' ? limits.leftMin : limits.rightMin;
    const place = (side: Side, w: number): CSSProperties => (side === 'left' ? { left: 0, width: w } : { right: 0, width: w });
    const topBox = { ...place(top, topWidth), zIndex: 1, boxShadow: 'var(--shadow-page)' };
    const lowerBox = { ...place(lower, lowerWidth), zIndex: 0, opacity: peekOpacity(exposed, lowerMin, limits) };
    leftBox = top === 'left' ? topBox : lowerBox;
    rightBox = top === 'right' ? topBox : lowerBox;
    group = { width: effective, overflowX: width < limit ? 'auto' : 'hidden' };
    between = (
      <button type="button" className={styles.peek} style={place(lower, exposed)}
        aria-label={lower === 'left' ? t('room.bringLeft') : t('room.bringRight')}
        onClick={() => {
          setHeld(lower);
          onActivePaneChange(lower);
        }} />
    );
  }
  const lowered = (side: Side) => (lowerSide === side ? { inert: true, 'aria-hidden': true } : {});
  return (
    <div ref={ref} className={styles.split} style={{ overflowX: group.overflowX }}>
      <div style={{ position: 'relative', width: group.width, height: '100%', flex: 'none' }}>
        <div className={styles.splitPane} style={leftBox} onPointerDown={() => onActivePaneChange('left')} {...lowered('left')}>{left}</div>
        {between}
        <div className={styles.splitPane} style={rightBox} onPointerDown={() => onActivePaneChange('right')} {...lowered('right')}>
          <BackToLeftPane.Provider value={stacked && activePane === 'right' ? bringLeft : null}>{hasRight ? right : null}</BackToLeftPane.Provider>
        </div>
      </div>
    </div>
  );
}
