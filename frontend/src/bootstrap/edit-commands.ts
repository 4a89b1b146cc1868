// Undo, redo and select-all from the application menu arrive as events addressed to the focused
// window; a focused editor may take them, else the document's own editing runs.
import { listenWindowEvent } from '../api/matrix-api';

/** The application menu's edit commands, sent to the focused window only. */
export const EditMenuEvents = {
  Undo: 'edit:undo',
  Redo: 'edit:redo',
  SelectAll: 'edit:select-all',
} as const;

export type EditCommand = 'undo' | 'redo' | 'selectAll';
type Handler = (command: EditCommand) => boolean;

const handlers: Handler[] = [];

export function registerEditCommandHandler(handler: Handler): () => void {
  handlers.push(handler);
  return () => {
    const i = handlers.indexOf(handler);
    if (i >= 0) handlers.splice(i, 1);
  };
}

export function runEditCommand(command: EditCommand): void {
  for (const h of [...handlers]) {
    if (h(command)) return;
  }
  const active = document.activeElement;
  if (
    command === 'selectAll' &&
    (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement)
  ) {
    active.select();
    return;
  }
  document.execCommand(command);
}

/** Listens to the menu's edit events; resolves to the uninstaller. */
export async function installEditCommandRelay(): Promise<() => void> {
  const pairs: [string, EditCommand][] = [
    [EditMenuEvents.Undo, 'undo'],
    [EditMenuEvents.Redo, 'redo'],
    [EditMenuEvents.SelectAll, 'selectAll'],
  ];
  const unlisteners = await Promise.all(
    pairs.map(([event, command]) => listenWindowEvent(event, () => runEditCommand(command))),
  );
  return () => unlisteners.forEach((u) => u());
}
