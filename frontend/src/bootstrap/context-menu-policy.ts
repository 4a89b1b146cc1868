// The browser's own context menu appears only where it helps: in text fields, inside custom menu
// triggers, and anywhere while developer mode is on.
import { listenBackendEvent, matrixApi, SettingsEvents } from '../api/matrix-api';

function isEditableTarget(element: Element): boolean {
  if (element.closest('[data-slot="context-menu-trigger"]')) return true;
  if (element.closest('input, textarea, select')) return true;
  const editable = element.closest('[contenteditable]');
  if (!editable) return false;
  return (
    editable.getAttribute('contenteditable') !== 'false' ||
    (editable as HTMLElement).isContentEditable
  );
}

export function installContextMenuPolicy(doc: Document = document): () => void {
  let devMode = false;
  let active = true;
  matrixApi.getDevMode()
    .then((enabled) => {
      if (active && typeof enabled === 'boolean') devMode = enabled;
    })
    .catch(() => {});
  let unlisten: (() => void) | null = null;
  void listenBackendEvent<{ enabled?: unknown } | null>(SettingsEvents.DevModeChanged, (payload) => {
    if (typeof payload?.enabled === 'boolean') devMode = payload.enabled;
  }).then(
    (u) => {
      if (active) unlisten = u;
      else u();
    },
    // A window that may not subscribe keeps the mode it read at start.
    () => {},
  );
  const onContextMenu = (event: MouseEvent) => {
    if (devMode) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target && isEditableTarget(target)) return;
    event.preventDefault();
  };
  doc.addEventListener('contextmenu', onContextMenu, true);
  return () => {
    active = false;
    unlisten?.();
    doc.removeEventListener('contextmenu', onContextMenu, true);
  };
}
