// Cut, copy and paste on a right click in a text field, with the field's selection kept visible
// while the menu is open; inside the desktop shell also in the message composer's editor, whose
// selection is painted with the `composer-context-selection` highlight meanwhile.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isShellRuntime as isDesktop } from '../api/matrix-api';
import { shellCalls, type ClipboardAction } from '../api/shell-calls';
import { logWarning } from '../api/frontend-log';
import { paintSelection } from '../ui/selection-highlight';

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

interface FieldSelection {
  field: TextField;
  start: number | null;
  end: number | null;
  direction: 'forward' | 'backward' | 'none' | null;
}

/** The composer's editor: an editable element, not a form field. */
interface EditorSelection {
  field: HTMLElement;
  range: Range | null;
}

type Selection = FieldSelection | EditorSelection;

/** The highlight that paints the composer's selection while its menu is open. */
export const kComposerContextSelection = 'composer-context-selection';

/** The message composer's editor `element` lies in, inside the desktop shell only. */
export function composerEditorOf(element: EventTarget | null): HTMLElement | null {
  if (!isDesktop() || !(element instanceof Element)) return null;
  const editor = element.closest<HTMLElement>('.composer-editor');
  return editor?.getAttribute('contenteditable') === 'true' ? editor : null;
}

function readEditorSelection(field: HTMLElement): EditorSelection {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return { field, range: null };
  const range = selection.getRangeAt(0);
  return { field, range: field.contains(range.startContainer) && field.contains(range.endContainer) ? range.cloneRange() : null };
}

const isEditor = (selection: Selection): selection is EditorSelection => 'range' in selection;

interface MenuState {
  x: number;
  y: number;
  editable: boolean;
  hasSelection: boolean;
  /** The composer's selection to paint while the menu is open. */
  painted: Range | null;
}

function readSelection(field: TextField): FieldSelection {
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
  if (isEditor(selection)) {
    const current = window.getSelection();
    if (selection.range && current) {
      current.removeAllRanges();
      current.addRange(selection.range);
    }
    return;
  }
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
      if (event.button !== 2) return;
      const editor = composerEditorOf(event.target);
      if (editor) remembered.current = readEditorSelection(editor);
      else if (isTextField(event.target) && !inTrigger(event.target)) remembered.current = readSelection(event.target);
    };
    const onContextMenu = (event: MouseEvent) => {
      const editor = composerEditorOf(event.target);
      const field = editor ?? event.target;
      if (!editor && (!isTextField(field) || inTrigger(field))) return;
      event.preventDefault();
      let selection: Selection;
      if (remembered.current?.field === field) selection = remembered.current;
      else selection = editor ? readEditorSelection(editor) : readSelection(field as TextField);
      remembered.current = null;
      restoreTarget.current = selection;
      let editable: boolean;
      let hasSelection: boolean;
      let painted: Range | null = null;
      if (isEditor(selection)) {
        editable = selection.field.getAttribute('aria-disabled') !== 'true';
        hasSelection = !!selection.range && !selection.range.collapsed && selection.range.toString() !== '';
        painted = hasSelection ? selection.range : null;
      } else {
        editable = !selection.field.disabled && !selection.field.readOnly;
        hasSelection = selection.start !== null && selection.end !== null && selection.start !== selection.end;
      }
      setClipboardHasContent(false);
      const id = ++request.current;
      setMenu({ x: event.clientX, y: event.clientY, editable, hasSelection, painted });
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

  useEffect(() => (menu?.painted ? paintSelection(kComposerContextSelection, menu.painted) : undefined), [menu]);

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
