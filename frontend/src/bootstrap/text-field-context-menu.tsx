// Cut, copy and paste on a right click in a text field, with the field's selection kept visible
// while the menu is open.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isShellRuntime as isDesktop } from '../api/matrix-api';
import { shellCalls, type ClipboardAction } from '../api/shell-calls';
import { logWarning } from '../api/frontend-log';

type TextField = HTMLInputElement | HTMLTextAreaElement;
type Action = ClipboardAction;

const kNonTextInputTypes = new Set([
  'button', 'checkbox', 'color', 'date', 'datetime-local', 'file', 'hidden', 'image', 'month',
  'radio', 'range', 'reset', 'submit', 'time', 'week',
]);

export function isTextField(element: EventTarget | null): element is TextField {
  if (element instanceof HTMLTextAreaElement) return true;
  return element instanceof HTMLInputElement && !kNonTextInputTypes.has(element.type);
}

export function isTouchDevice(): boolean {
  const ua = navigator.userAgent;
  if (/Android|iPhone|iPad|iPod/.test(ua)) return true;
  return /Macintosh/.test(ua) && navigator.maxTouchPoints > 1;
}

interface Selection {
  field: TextField;
  start: number | null;
  end: number | null;
  direction: 'forward' | 'backward' | 'none' | null;
}

interface MenuState {
  x: number;
  y: number;
  editable: boolean;
  hasSelection: boolean;
}

function readSelection(field: TextField): Selection {
  try {
    return {
      field,
      start: field.selectionStart,
      end: field.selectionEnd,
      direction: field.selectionDirection,
    };
  } catch {
    return { field, start: null, end: null, direction: null };
  }
}

function restore(selection: Selection | null) {
  if (!selection) return;
  selection.field.focus({ preventScroll: true });
  if (selection.start !== null && selection.end !== null) {
    try {
      selection.field.setSelectionRange(selection.start, selection.end, selection.direction ?? 'none');
    } catch {
      // Fields without selection support keep their caret.
    }
  }
}

async function runAction(action: Action) {
  if (isDesktop()) {
    try {
      if (await shellCalls.editClipboard(action)) return;
    } catch (error) {
      logWarning('Clipboard action failed', error);
    }
  }
  document.execCommand(action);
}

export function TextFieldContextMenu() {
  const { t } = useTranslation('common');
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [clipboardHasContent, setClipboardHasContent] = useState(false);
  const remembered = useRef<Selection | null>(null);
  const restoreTarget = useRef<Selection | null>(null);
  const request = useRef(0);
  const menuRef = useRef<HTMLDivElement>(null);

  const close = useCallback((action?: Action) => {
    request.current += 1;
    setMenu(null);
    const target = restoreTarget.current;
    restoreTarget.current = null;
    restore(target);
    if (action && target && document.activeElement === target.field) void runAction(action);
  }, []);

  useEffect(() => {
    if (isTouchDevice()) return;
    const inTrigger = (el: Element) => el.closest('[data-slot="context-menu-trigger"]') !== null;
    const onMouseDown = (event: MouseEvent) => {
      if (event.button === 2 && isTextField(event.target) && !inTrigger(event.target)) {
        remembered.current = readSelection(event.target);
      }
    };
    const onContextMenu = (event: MouseEvent) => {
      const field = event.target;
      if (!isTextField(field) || inTrigger(field)) return;
      event.preventDefault();
      const selection =
        remembered.current?.field === field ? remembered.current : readSelection(field);
      remembered.current = null;
      restoreTarget.current = selection;
      const editable = !field.disabled && !field.readOnly;
      const hasSelection =
        selection.start !== null && selection.end !== null && selection.start !== selection.end;
      setClipboardHasContent(false);
      const id = ++request.current;
      setMenu({ x: event.clientX, y: event.clientY, editable, hasSelection });
      const check: Promise<boolean> = isDesktop()
        ? shellCalls.clipboardHasContent().catch((error: unknown) => {
            logWarning('Failed to read clipboard state', error);
            return false;
          })
        : Promise.resolve(true);
      void check.then((has) => {
        if (request.current === id) setClipboardHasContent(has);
      });
    };
    document.addEventListener('mousedown', onMouseDown, true);
    document.addEventListener('contextmenu', onContextMenu, true);
    return () => {
      document.removeEventListener('mousedown', onMouseDown, true);
      document.removeEventListener('contextmenu', onContextMenu, true);
    };
  }, []);

  // A menu opened near the window's right or bottom edge opens towards the inside instead, so
  // that all of its items stay visible.
  useLayoutEffect(() => {
    const el = menuRef.current;
    if (!menu || !el) return;
    const { width, height } = el.getBoundingClientRect();
    const fit = (at: number, size: number, room: number) =>
      at + size <= room ? at : Math.max(0, Math.min(at - size, room - size));
    el.style.left = `${fit(menu.x, width, window.innerWidth)}px`;
    el.style.top = `${fit(menu.y, height, window.innerHeight)}px`;
  }, [menu]);

  useEffect(() => {
    if (!menu) return;
    restore(restoreTarget.current);
    const items = () =>
      [...(menuRef.current?.querySelectorAll<HTMLButtonElement>('button:not([disabled])') ?? [])];
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        // The menu takes the key: a window's or a dialog's own Escape must not close it as well.
        event.preventDefault();
        event.stopPropagation();
        close();
      } else if (event.key === 'Tab') {
        close();
      } else if (event.isComposing || event.key === 'Process' ||
                 (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey)) {
        restoreTarget.current = null;
        close();
      } else if (event.key === 'ArrowDown' || event.key === 'Home') {
        event.preventDefault();
        items()[0]?.focus();
      } else if (event.key === 'ArrowUp' || event.key === 'End') {
        event.preventDefault();
        items().at(-1)?.focus();
      }
    };
    const onPointer = (event: MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) close();
    };
    // On the window, so that the menu sees a key before the document's listeners do.
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onPointer, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onPointer, true);
    };
  }, [menu, close]);

  if (!menu) return null;
  return (
    <div
      ref={menuRef}
      role="menu"
      className="text-field-menu"
      style={{ position: 'fixed', left: menu.x, top: menu.y, zIndex: 1000 }}
    >
      <button type="button" role="menuitem" disabled={!(menu.editable && menu.hasSelection)}
              onClick={() => close('cut')}>{t('clipboardContextMenu.cut')}</button>
      <button type="button" role="menuitem" disabled={!menu.hasSelection}
              onClick={() => close('copy')}>{t('clipboardContextMenu.copy')}</button>
      <button type="button" role="menuitem" disabled={!(menu.editable && clipboardHasContent)}
              onClick={() => close('paste')}>{t('clipboardContextMenu.paste')}</button>
    </div>
  );
}
