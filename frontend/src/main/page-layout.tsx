// The frame of a routed page: its optional sidebar beside the page. The rooms' sidebar can be
// resized with the splitter between them (by pointer or with the arrow keys); its width is kept
// in the page's local storage.
import { useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Session } from '../api/types';
import { useDragInterrupt } from '../ui/use-drag-interrupt';
import { useContainerWidth } from '../ui/use-container-width';
import { PageSidebarContext, useInLeftNavigation } from './left-navigation';
import { NavigationRail } from './nav-rail';
import styles from './page-layout.module.css';

export const kSidebarWidthKey = 'roomSidebar:width';
export const kSidebarMinWidth = 160;
export const kSidebarMaxWidth = 520;
export const kSidebarDefaultWidth = 240;
const kKeyStep = 16;
export const clampSidebarWidth = (width: number) => Math.min(kSidebarMaxWidth, Math.max(kSidebarMinWidth, width));

/** The stored sidebar width, or the default when it is missing, unreadable or out of range. */
export function storedSidebarWidth(storage: Pick<Storage, 'getItem'> | null): number {
  try {
    const raw = storage?.getItem(kSidebarWidthKey);
    const value = raw === null || raw === undefined || raw.trim() === '' ? NaN : Number(raw);
    return Number.isFinite(value) && value >= kSidebarMinWidth && value <= kSidebarMaxWidth ? value : kSidebarDefaultWidth;
  } catch {
    return kSidebarDefaultWidth;
  }
}

const pageStorage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

function storeWidth(width: number) {
  try {
    pageStorage()?.setItem(kSidebarWidthKey, String(Math.round(width)));
  } catch {
    // A full or refused storage keeps the width for this page only.
  }
}

interface Drag {
  pointerId: number;
  startX: number;
  startWidth: number;
}

function ResizableSidebar({ sidebar, children }: { sidebar: ReactNode; children: ReactNode }) {
  const { t } = useTranslation('rooms');
  const [containerRef, containerWidth] = useContainerWidth();
  const [width, setWidth] = useState(() => storedSidebarWidth(pageStorage()));
  const drag = useRef<Drag | null>(null);
  const [dragging, setDragging] = useState(false);
  // A window too narrow for the widest sidebar keeps the splitter inert.
  const active = (containerWidth ?? 0) > kSidebarMaxWidth;

  const end = (commit: boolean, finalWidth?: number) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    setDragging(false);
    if (commit && finalWidth !== undefined) storeWidth(finalWidth);
    else setWidth(d.startWidth);
  };
  // Losing the window (or the page going hidden) mid-drag puts the start width back.
  useDragInterrupt(dragging, () => end(false));

  const widthAt = (clientX: number) => {
    const d = drag.current!;
    return clampSidebarWidth(d.startWidth + clientX - d.startX);
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (!active || e.button !== 0) return;
    // The press starts a drag, not a text selection; the splitter takes the keyboard as a click on
    // any control does, so the arrow keys go on from there.
    e.preventDefault();
    e.currentTarget.focus({ preventScroll: true });
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { pointerId: e.pointerId, startX: e.clientX, startWidth: width };
    setDragging(true);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== e.pointerId) return;
    const next = widthAt(e.clientX);
    setWidth(next);
    // A release the page never saw (outside the window) ends the drag at the next move.
    if (e.buttons === 0) end(true, next);
  };
  const onPointerUp = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== e.pointerId) return;
    const next = widthAt(e.clientX);
    setWidth(next);
    end(true, next);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!active || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
    e.preventDefault();
    const next = clampSidebarWidth(width + (e.key === 'ArrowRight' ? kKeyStep : -kKeyStep));
    setWidth(next);
    storeWidth(next);
  };

  return (
    <div ref={containerRef} className={styles.layout} data-dragging={dragging || undefined}>
      <div className={styles.sidebar} style={{ width }}>{sidebar}</div>
      {/* A focusable splitter (a window splitter): its value changes with the arrow keys. */}
      {/* eslint-disable jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex */}
      <div role="separator" aria-orientation="vertical" aria-label={t('resizeRoomSidebar')}
        aria-valuemin={kSidebarMinWidth} aria-valuemax={kSidebarMaxWidth} aria-valuenow={Math.round(width)}
        aria-disabled={!active || undefined} tabIndex={active ? 0 : -1} data-testid="room-sidebar-resize-handle"
        className={styles.handle} data-active={active || undefined}
        onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp}
        onPointerCancel={(e) => drag.current?.pointerId === e.pointerId && end(false)} onKeyDown={onKeyDown} />
      {/* eslint-enable jsx-a11y/no-noninteractive-element-interactions, jsx-a11y/no-noninteractive-tabindex */}
      <div className={styles.content}>{children}</div>
    </div>
  );
}

interface PageLayoutProps {
  /** What stands beside the page; without it the page fills the width. */
  sidebar?: ReactNode;
  /** The sidebar can be resized (the rooms and room pages); else it is 240 px wide. */
  resizable?: boolean;
  /** For the rail a page outside the main layout draws itself. */
  session?: Session;
  unreadTotal?: number;
  /** Handed to the sidebar with the in-left-navigation flag. */
  syncStatus?: string;
  children: ReactNode;
}

function SidebarFrame({ sidebar, resizable, children }: Pick<PageLayoutProps, 'sidebar' | 'resizable' | 'children'>) {
  if (sidebar === undefined) return <div className={styles.layout}><div className={styles.content}>{children}</div></div>;
  if (resizable) return <ResizableSidebar sidebar={sidebar}>{children}</ResizableSidebar>;
  return (
    <div className={styles.layout}>
      <div className={styles.sidebar} style={{ width: kSidebarDefaultWidth }}>{sidebar}</div>
      <div className={styles.content}>{children}</div>
    </div>
  );
}

/** The frame of a routed page: outside the main layout it draws its own rail. */
export function PageLayout({ sidebar, resizable = false, session, unreadTotal = 0, syncStatus = 'idle', children }: PageLayoutProps) {
  const inLeftNavigation = useInLeftNavigation();
  const state = useMemo(() => ({ inLeftNavigation, syncStatus }), [inLeftNavigation, syncStatus]);
  const frame = (
    <PageSidebarContext.Provider value={state}>
      <SidebarFrame sidebar={sidebar} resizable={resizable}>{children}</SidebarFrame>
    </PageSidebarContext.Provider>
  );
  if (inLeftNavigation || !session) return frame;
  return (
    <div className={styles.layout}>
      <NavigationRail session={session} unreadTotal={unreadTotal} />
      <div className={styles.content}>{frame}</div>
    </div>
  );
}
