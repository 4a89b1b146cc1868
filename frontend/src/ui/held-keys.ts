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

/**
 * Takes `text` back out of a composer it was just typed into; false when the composer no longer
 * ends its writing with it (it was changed meanwhile), and nothing is taken.
 */
export type TakeBack = (text: string) => boolean;

// A key the page let through: when it was pressed (the desktop's time, which orders it with the
// pointer's events) and where it went.
interface PassedKey { at: number; text: string; target: Element | null }

/** How long a key the page let through is remembered for a press it may have overtaken. */
const kOvertakeMs = 1000;
const kPassedKeys = 32;
/** How long a key typed is remembered for a window that a click just before it opened. */
const kRecentMs = 5000;
// Held with a typed key rather than typed: they neither count as one nor end the keys before.
const kModifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock']);

export class ComposerKeyHolder {
  private held: HeldKey[] = [];
  private until = 0;
  private doc: Document | null = null;
  // What the action that opens the conversation came from (a search field, a dialog): done with,
  // its keys are held like the page's, and the focus moving within it (a dialog keeping the focus
  // from a button that went busy) is not the user's.
  private origin: Element | null = null;
  private readonly now: () => number;
  // The desktop hands a pointer's press to the page after the keys typed right behind it when the
  // page is busy with the pointer's previous move: a key typed just after a click on a room or a
  // thread can reach the page first, and go into the composer that still has the focus. The keys
  // let through lately are remembered; those pressed after the press the page is handling were
  // typed for what that click opens.
  private passed: PassedKey[] = [];
  // Every key typed lately, held or not, for a window a click opened (see takeBackTypedSince).
  private recent: PassedKey[] = [];
  private overtaken: PassedKey[] = [];
  private overtakenUntil = 0;
  private watched: Document | null = null;
  private readonly takeBacks = new WeakMap<Element, TakeBack>();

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
    const starting = !this.holding;
    this.until = this.now() + kHoldKeysMs;
    if (starting) this.held = this.reclaimOvertaken();
    if (this.doc === doc) return;
    this.detach();
    this.doc = doc;
    doc.addEventListener('keydown', this.onKeyDown, true);
    doc.addEventListener('focusin', this.onFocusIn, true);
    doc.addEventListener('pointerdown', this.onPointerDown, true);
  }

  /**
   * Keeps a standing hold from lapsing for another while: the conversation it is for is still
   * being made (a dialog waits for its room), and what is typed meanwhile is for its composer.
   */
  prolong() {
    if (this.holding) this.until = Math.max(this.until, this.now() + kHoldKeysMs);
  }

  /**
   * Remembers the keys `doc` lets through, for a press they overtake (see `hold`); once per
   * document, from the page's start.
   */
  watch(doc: Document = document) {
    if (this.watched === doc) return;
    this.watched?.defaultView?.removeEventListener('keydown', this.onPassedKey, true);
    this.watched?.defaultView?.removeEventListener('pointerdown', this.onPress, true);
    this.watched = doc;
    this.passed = [];
    this.overtaken = [];
    this.recent = [];
    // On the window: before the page's own listeners and the holder's.
    doc.defaultView?.addEventListener('keydown', this.onPassedKey, true);
    doc.defaultView?.addEventListener('pointerdown', this.onPress, true);
  }

  /** Stops remembering the keys the page lets through. */
  unwatch() {
    this.watched?.defaultView?.removeEventListener('keydown', this.onPassedKey, true);
    this.watched?.defaultView?.removeEventListener('pointerdown', this.onPress, true);
    this.watched = null;
    this.passed = [];
    this.overtaken = [];
    this.recent = [];
  }

  /** Lets the composer `composer` (its `.composer` element) give back keys typed into it for another. */
  registerTakeBack(composer: Element, takeBack: TakeBack): () => void {
    this.takeBacks.set(composer, takeBack);
    return () => {
      if (this.takeBacks.get(composer) === takeBack) this.takeBacks.delete(composer);
    };
  }

  /**
   * Takes back the keys pressed at or after `since` (the desktop's time of the click that opened
   * another window) that went into a composer, for the window they were typed for: a key that
   * overtook the click, or one the composer kept the focus for. Only while the composer still
   * ends with them; none else. Each with the time it was pressed.
   */
  takeBackTypedSince(since: number): { key: string; at: number }[] {
    const keys = this.recent.filter((k) => k.at >= since && inComposer(k.target));
    const composer = keys[0]?.target?.closest('.composer');
    if (!composer || keys.some((k) => k.target?.closest('.composer') !== composer)) return [];
    const takeBack = this.takeBacks.get(composer);
    if (!takeBack || !takeBack(keys.map((k) => k.text).join(''))) return [];
    this.recent = this.recent.filter((k) => !keys.includes(k));
    this.overtaken = [];
    this.passed = [];
    return keys.map((k) => ({ key: k.text, at: k.at }));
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

  // The keys that overtook the press now being handled, taken back from where they went: a
  // composer gives them back while it still ends with them; what went nowhere (a button, the page)
  // is simply held. Keys a field kept are the field's.
  private reclaimOvertaken(): HeldKey[] {
    const keys = this.overtaken;
    this.overtaken = [];
    if (keys.length === 0 || this.now() > this.overtakenUntil) return [];
    const editor = keys[0].target;
    if (keys.some((k) => k.target !== editor)) return [];
    const text = keys.map((k) => k.text).join('');
    if (isEditable(editor)) {
      const composer = editor?.closest('.composer');
      const takeBack = composer ? this.takeBacks.get(composer) : undefined;
      if (!takeBack || !takeBack(text)) return [];
    }
    this.passed = [];
    return [{ kind: 'text', text }];
  }

  private readonly onPassedKey = (e: KeyboardEvent) => {
    if (kModifierKeys.has(e.key)) return;
    // A composer gives keys back only while its text ends with them: what was corrected there
    // since stays.
    if (!e.isComposing && !e.altKey && !e.ctrlKey && !e.metaKey && [...e.key].length === 1) {
      this.recent = this.recent.filter((k) => e.timeStamp - k.at <= kRecentMs).slice(-(kPassedKeys - 1));
      this.recent.push({ at: e.timeStamp, text: e.key, target: e.target instanceof Element ? e.target : null });
    }
    if (this.holding || e.isComposing || e.altKey || e.ctrlKey || e.metaKey || [...e.key].length !== 1) {
      if (!this.holding) this.passed = [];
      return;
    }
    const now = e.timeStamp;
    this.passed = this.passed.filter((k) => now - k.at <= kOvertakeMs).slice(-(kPassedKeys - 1));
    this.passed.push({ at: now, text: e.key, target: e.target instanceof Element ? e.target : null });
  };

  // A press arrives: the keys let through that were pressed after it overtook it (the desktop's
  // times count in milliseconds: a key of the same one came with the press).
  private readonly onPress = (e: PointerEvent) => {
    this.overtaken = this.passed.filter((k) => k.at >= e.timeStamp);
    this.overtakenUntil = this.now() + kOvertakeMs;
    this.passed = [];
  };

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

/** How long keys are held for a window that is opening, before the desktop takes them. */
export const kHoldForWindowMs = 15_000;

/**
 * Keys typed for another window that an action of this page opens (the meeting's invitee picker):
 * from the action on, printable keys are held back from this page, and the desktop takes them
 * for the new window once its page can take them, together with the keys that reached a composer
 * here before the action did.
 */
export class WindowKeyHolder {
  private held: { key: string; at: number }[] = [];
  private doc: Document | null = null;
  private until = 0;
  private readonly composers: ComposerKeyHolder;
  private readonly now: () => number;

  constructor(composers: ComposerKeyHolder, now: () => number = () => performance.now()) {
    this.composers = composers;
    this.now = now;
  }

  /** Holds the keys typed from now on for the window being opened. */
  hold(doc: Document = document) {
    // What a composer would have been handed is typed for the new window now.
    this.composers.stop();
    this.until = this.now() + kHoldForWindowMs;
    if (this.doc === doc) return;
    this.detach();
    this.held = [];
    this.doc = doc;
    doc.addEventListener('keydown', this.onKeyDown, true);
  }

  /** Whether keys are being held for a window now. */
  get holding(): boolean {
    return this.doc !== null && this.now() <= this.until;
  }

  /**
   * The keys typed for the window since `since` (the desktop's time of the click that opened
   * it): those a composer here took, taken back, and those held; holding ends.
   */
  take(since: number): { key: string; at: number }[] {
    const held = this.holding ? this.held : [];
    this.detach();
    return [...this.composers.takeBackTypedSince(since), ...held.filter((k) => k.at >= since)];
  }

  /** Ends holding, dropping what was held: the window did not open. */
  stop() {
    this.detach();
  }

  private detach() {
    this.doc?.removeEventListener('keydown', this.onKeyDown, true);
    this.doc = null;
    this.held = [];
  }

  private readonly onKeyDown = (e: KeyboardEvent) => {
    if (!this.holding) return this.detach();
    if (e.isComposing || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === 'Backspace') {
      if (this.held.length === 0) return;
      this.held.pop();
    } else if ([...e.key].length === 1) {
      this.held.push({ key: e.key, at: e.timeStamp });
    } else {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  };
}

/** The window's holder of keys typed for a window its actions open. */
export const windowKeys = new WindowKeyHolder(composerKeys);

if (typeof document !== 'undefined') {
  composerKeys.watch(document);
  // The desktop takes the keys typed for a window a click opened that this page kept.
  Object.defineProperty(window, '__tovraTakeBackTyped', {
    value: (since: number) => windowKeys.take(since),
    configurable: true,
  });
}

/**
 * For a dialog whose action opens a conversation, as its `onCloseAutoFocus`: the focus stays off
 * the dialog's trigger, where it would end the holding, and goes to the composer. The dialog may
 * close only after the opened conversation's composer took the keys and the focus: the focus then
 * stays there too (the trigger went with the page it was on, and the focus would fall to the page).
 */
export const leaveFocusToComposer = (e: Event) => {
  if (composerKeys.holding || inComposer(document.activeElement)) e.preventDefault();
};
