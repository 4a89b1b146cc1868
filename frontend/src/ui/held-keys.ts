// Keys typed after a conversation was chosen and before its composer took the keyboard focus
// (the room page may still be loading, the composer still being drawn): they are held back from
// the page and handed to the composer that takes the focus, so nothing typed at once is lost.

/** A held key: text typed, or Enter with the modifiers that decide between a send and a break. */
export type HeldKey = { kind: 'text'; text: string } | { kind: 'enter'; shift: boolean; modifier: boolean };

/** How long a request to hold keys stands without a composer taking them. */
export const kHoldKeysMs = 5000;

const isEditable = (element: Element | null): boolean =>
  element instanceof HTMLInputElement ||
  element instanceof HTMLTextAreaElement ||
  element instanceof HTMLSelectElement ||
  (element instanceof HTMLElement && element.closest('[contenteditable]:not([contenteditable="false"])') !== null);

const inComposer = (element: Element | null) => element instanceof Element && element.closest('.composer') !== null;

export class ComposerKeyHolder {
  private held: HeldKey[] = [];
  private until = 0;
  private doc: Document | null = null;
  // What the action that opens the conversation came from (a search field, a dialog): done with,
  // its keys are held like the page's, and the focus moving within it (a dialog keeping the focus
  // from a button that went busy) is not the user's.
  private origin: Element | null = null;
  private readonly now: () => number;

  constructor(now: () => number = () => performance.now()) {
    this.now = now;
  }

  /**
   * Holds the keys typed from now on until a composer takes them (or the request lapses). A field
   * that holds the focus already keeps its keys, unless it is within `origin`, the element (a
   * search field, a dialog) whose action opens the conversation.
   */
  hold(doc: Document = document, origin: Element | null = null) {
    if (origin) this.origin = origin;
    else if (!this.holding) this.origin = null;
    if (this.fieldKeepsKeys(doc.activeElement)) return;
    this.until = this.now() + kHoldKeysMs;
    if (this.doc === doc) return;
    this.detach();
    this.doc = doc;
    doc.addEventListener('keydown', this.onKeyDown, true);
    doc.addEventListener('focusin', this.onFocusIn, true);
    doc.addEventListener('pointerdown', this.onPointerDown, true);
  }

  /** Whether keys are being held now. */
  get holding(): boolean {
    return this.doc !== null && this.now() <= this.until;
  }

  /** The keys held so far, in order; holding ends. */
  take(): HeldKey[] {
    const held = this.holding ? this.held : [];
    this.stop();
    return held;
  }

  /** Ends holding; what was held is dropped. */
  stop() {
    this.held = [];
    this.until = 0;
    this.origin = null;
    this.detach();
  }

  private fieldKeepsKeys(element: Element | null) {
    return isEditable(element) && !(this.origin?.contains(element) ?? false);
  }

  private detach() {
    if (!this.doc) return;
    this.doc.removeEventListener('keydown', this.onKeyDown, true);
    this.doc.removeEventListener('focusin', this.onFocusIn, true);
    this.doc.removeEventListener('pointerdown', this.onPointerDown, true);
    this.doc = null;
  }

  // The focus went elsewhere than into a composer (the user moved it, to a field or a button):
  // the keys belong there from now on.
  private readonly onFocusIn = (e: FocusEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!inComposer(target) && !(target && this.origin?.contains(target))) this.stop();
  };

  // A click elsewhere than in a composer puts the user's attention there.
  private readonly onPointerDown = (e: PointerEvent) => {
    if (!inComposer(e.target instanceof Element ? e.target : null)) this.stop();
  };

  private readonly onKeyDown = (e: KeyboardEvent) => {
    if (!this.holding) return this.stop();
    const target = e.target instanceof Element ? e.target : null;
    if (this.fieldKeepsKeys(target)) {
      // A composer holding the focus already took what was held; another field keeps its keys.
      if (!inComposer(target)) this.stop();
      return;
    }
    if (e.isComposing || e.keyCode === 229) return this.stop();
    // Shortcuts stay the page's; only Enter with Ctrl or Cmd (a send) is held with the text.
    if (e.altKey || ((e.ctrlKey || e.metaKey) && e.key !== 'Enter')) return;
    const last = this.held.at(-1);
    if (e.key === 'Enter') {
      // Enter before anything was typed is still the chosen row's own key.
      if (this.held.length === 0) return;
      this.held.push({ kind: 'enter', shift: e.shiftKey, modifier: e.ctrlKey || e.metaKey });
    } else if (e.key === 'Backspace') {
      if (last?.kind !== 'text') return;
      const chars = [...last.text];
      chars.pop();
      if (chars.length) last.text = chars.join('');
      else this.held.pop();
    } else if ([...e.key].length === 1) {
      if (last?.kind === 'text') last.text += e.key;
      else this.held.push({ kind: 'text', text: e.key });
    } else {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  };
}

/** The window's holder: the room list and the room page ask it to hold, composers take from it. */
export const composerKeys = new ComposerKeyHolder();

/**
 * For a dialog whose action opens a conversation, as its `onCloseAutoFocus`: the focus stays off
 * the dialog's trigger, where it would end the holding, and goes to the composer. The dialog may
 * close only after the opened conversation's composer took the keys and the focus: the focus then
 * stays there too (the trigger went with the page it was on, and the focus would fall to the page).
 */
export const leaveFocusToComposer = (e: Event) => {
  if (composerKeys.holding || inComposer(document.activeElement)) e.preventDefault();
};
