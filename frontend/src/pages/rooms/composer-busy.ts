// Which of the room page's composers are submitting or editing: the message menu shows reply,
// edit and fork disabled while the composer they would write in is busy, and the page ignores
// them then. Kept outside React state so a row is drawn again only while its menu is open.
import type { ComposerBusy } from './message-actions';

export interface BusyPane {
  roomId: string;
  threadRootEventId: string | null;
}

const keyOf = (pane: BusyPane) => `${pane.roomId}\n${pane.threadRootEventId ?? ''}`;

export class ComposerBusyStore {
  private readonly submitting = new Set<string>();
  private editing: ReadonlySet<string> = new Set();
  private readonly listeners = new Set<() => void>();
  private readonly views = new Map<string, { busy: ComposerBusy; flags: ReturnType<ComposerBusy['get']> | null }>();

  isSubmitting(pane: BusyPane): boolean {
    return this.submitting.has(keyOf(pane));
  }

  setSubmitting(pane: BusyPane, on: boolean): void {
    const key = keyOf(pane);
    if (on === this.submitting.has(key)) return;
    if (on) this.submitting.add(key);
    else this.submitting.delete(key);
    this.changed();
  }

  /** The panes whose composer edits a message now. */
  setEditing(panes: readonly BusyPane[]): void {
    const next = new Set(panes.map(keyOf));
    if (next.size === this.editing.size && [...next].every((key) => this.editing.has(key))) return;
    this.editing = next;
    this.changed();
  }

  /** What the menus of a pane's rows read. */
  forPane(pane: BusyPane): ComposerBusy {
    const key = keyOf(pane);
    let view = this.views.get(key);
    if (!view) {
      const main = keyOf({ roomId: pane.roomId, threadRootEventId: null });
      const entry: { busy: ComposerBusy; flags: ReturnType<ComposerBusy['get']> | null } = {
        flags: null,
        busy: {
          subscribe: (listener) => {
            this.listeners.add(listener);
            return () => void this.listeners.delete(listener);
          },
          get: () =>
            (entry.flags ??= {
              composerSubmitting: this.submitting.has(key),
              composerEditing: this.editing.has(key),
              mainComposerSubmitting: this.submitting.has(main),
              mainComposerEditing: this.editing.has(main),
            }),
        },
      };
      view = entry;
      this.views.set(key, view);
    }
    return view.busy;
  }

  private changed(): void {
    for (const view of this.views.values()) view.flags = null;
    for (const listener of [...this.listeners]) listener();
  }
}
