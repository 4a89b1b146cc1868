// The handle on the composer's top edge: dragging up grows the editor, the keys step it.
import { useRef, type KeyboardEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { heightForKey, kMaxEditorHeight, kMinEditorHeight } from './editor-height';

export function ComposerResizeHandle({ height, onChange }: { height: number; onChange: (height: number) => void }) {
  const { t } = useTranslation('room');
  const drag = useRef<{ y: number; height: number; pointerId: number } | null>(null);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    drag.current = { y: e.clientY, height, pointerId: e.pointerId };
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is gone already; the drag ends with its pointer-up.
    }
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start || start.pointerId !== e.pointerId) return;
    onChange(start.height + (start.y - e.clientY));
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== e.pointerId) return;
    drag.current = null;
    try {
      e.currentTarget.releasePointerCapture(e.pointerId);
    } catch {
      // Released already.
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const next = heightForKey(e.key, height);
    if (next === null) return;
    e.preventDefault();
    onChange(next);
  };

  // A focusable separator is a control (the window splitters' pattern); the linter takes it as static.
  return (
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
    <div
      className="composer-resize"
      role="separator"
      aria-orientation="horizontal"
      aria-label={t('resizeComposer')}
      aria-valuemin={kMinEditorHeight}
      aria-valuemax={kMaxEditorHeight}
      aria-valuenow={height}
      // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
      tabIndex={0}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerCancel={endDrag}
      onKeyDown={onKeyDown}
    />
  );
}
