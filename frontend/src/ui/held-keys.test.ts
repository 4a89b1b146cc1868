import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { ComposerKeyHolder, composerKeys, kHoldForWindowMs, kHoldKeysMs, leaveFocusToComposer, WindowKeyHolder } from './held-keys';

let clock = 0;
const holder = new ComposerKeyHolder(() => clock);

afterEach(() => {
  holder.stop();
  composerKeys.stop();
  clock = 0;
  document.body.innerHTML = '';
});

/** Presses `key` on `target` as the page would receive it; answers whether the page kept it. */
function press(target: Element, key: string, init: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return !event.defaultPrevented;
}
const typeOn = (target: Element, text: string) => [...text].forEach((c) => press(target, c));

// An event as the desktop stamps it: `at` is when it was pressed, whenever the page gets it.
const stamped = <E extends Event>(event: E, at: number) => {
  Object.defineProperty(event, 'timeStamp', { value: at });
  return event;
};
const keyAt = (target: Element, key: string, at: number) => {
  const event = stamped(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }), at);
  target.dispatchEvent(event);
  return !event.defaultPrevented;
};
const pressAt = (target: Element, at: number) =>
  target.dispatchEvent(stamped(new MouseEvent('pointerdown', { bubbles: true }), at));

function page() {
  document.body.innerHTML = '<nav><a href="/rooms/r" id="row">Planning</a><input id="search"></nav>'
    + '<div class="composer"><div contenteditable="true" id="editor"></div></div>';
  const row = document.getElementById('row')!;
  row.focus();
  return { row, search: document.getElementById('search')!, editor: document.getElementById('editor')! };
}

describe('holding keys until a composer takes them', () => {
  it('holds what is typed on the page, with its corrections and a later Enter, in order', () => {
    const { row } = page();
    holder.hold();
    typeOn(row, 'typed at oncx');
    expect(press(row, 'Backspace')).toBe(false);
    typeOn(row, 'e');
    expect(press(row, 'Enter', { shiftKey: true })).toBe(false);
    typeOn(document.body, '日本');
    expect(press(row, 'Enter', { ctrlKey: true })).toBe(false);
    // Shortcuts and moving keys stay the page's.
    expect(press(row, 'c', { ctrlKey: true })).toBe(true);
    expect(press(row, 'Tab')).toBe(true);
    expect(holder.take()).toEqual([
      { kind: 'text', text: 'typed at once' },
      { kind: 'enter', shift: true, modifier: false },
      { kind: 'text', text: '日本' },
      { kind: 'enter', shift: false, modifier: true },
    ]);
    // Taking ends holding.
    expect(press(row, 'x')).toBe(true);
    expect(holder.take()).toEqual([]);
  });

  it("leaves Enter before anything was typed to the chosen row", () => {
    const { row } = page();
    holder.hold();
    expect(press(row, 'Enter')).toBe(true);
    expect(press(row, 'Backspace')).toBe(true);
    expect(holder.take()).toEqual([]);
  });

  it('lets another field keep its keys and ends when the user goes elsewhere or clicks there', () => {
    const { row, search, editor } = page();
    search.focus();
    holder.hold();
    expect(press(search, 'a')).toBe(true);
    expect(holder.holding).toBe(false);

    row.focus();
    holder.hold();
    typeOn(row, 'ab');
    search.focus();
    expect(press(search, 'c')).toBe(true);
    expect(holder.take()).toEqual([]);

    row.focus();
    holder.hold();
    typeOn(row, 'ab');
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(holder.take()).toEqual([]);

    // So does a button the user went to.
    holder.hold();
    typeOn(row, 'ab');
    document.body.insertAdjacentHTML('beforeend', '<button id="react">👍</button>');
    document.getElementById('react')!.focus();
    expect(press(document.activeElement!, ' ')).toBe(true);
    expect(holder.take()).toEqual([]);

    // A click into the composer keeps what was held for it.
    row.focus();
    holder.hold();
    typeOn(row, 'ab');
    editor.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(holder.take()).toEqual([{ kind: 'text', text: 'ab' }]);
  });

  it('holds the keys typed in the form or field whose action opens the conversation, and only there', () => {
    const { search } = page();
    document.body.insertAdjacentHTML('beforeend', '<form id="group"><input id="name"><button type="submit">Create</button></form>');
    const form = document.getElementById('group')!;
    const name = document.getElementById('name')!;
    name.focus();
    holder.hold(document, form);
    typeOn(name, 'hi ');
    // The room page asks again once the room shows; the action's field is still done with.
    holder.hold();
    typeOn(document.body, 'bob');
    expect(press(search, 'x')).toBe(true);
    expect(holder.take()).toEqual([]);

    search.focus();
    holder.hold(document, search);
    typeOn(search, 'hi');
    holder.hold();
    expect(holder.take()).toEqual([{ kind: 'text', text: 'hi' }]);

    // A dialog moving the focus within itself (from a button that went busy) keeps the holding.
    const button = form.querySelector('button')!;
    button.focus();
    holder.hold(document, form);
    typeOn(button, 'a');
    name.focus();
    typeOn(name, 'b');
    expect(holder.take()).toEqual([{ kind: 'text', text: 'ab' }]);
  });

  it('lapses when no composer takes the keys in time', () => {
    const { row } = page();
    holder.hold();
    typeOn(row, 'ab');
    clock += kHoldKeysMs + 1;
    expect(press(row, 'c')).toBe(true);
    expect(holder.take()).toEqual([]);
  });

  it('is kept from lapsing while the conversation is still being made, and not started by it', () => {
    const { row } = page();
    holder.prolong();
    expect(holder.holding).toBe(false);
    holder.hold();
    typeOn(row, 'ab');
    for (let waited = 0; waited < 3 * kHoldKeysMs; waited += 1000) {
      clock += 1000;
      holder.prolong();
    }
    expect(press(row, 'c')).toBe(false);
    clock += kHoldKeysMs + 1;
    expect(press(row, 'd')).toBe(true);
    expect(holder.take()).toEqual([]);
  });

  it('stops at an input method composing, whose keys are not plain text', () => {
    const { row } = page();
    holder.hold();
    typeOn(row, 'a');
    expect(press(row, 'Process', { keyCode: 229 })).toBe(true);
    expect(holder.take()).toEqual([]);
  });
});

describe('keys that reach the page before the click they were typed after', () => {

  it.each([
    // The composer still ends with what it got: it gives it back, and the keys are held first.
    ['given back by the composer they went into', 'editor', true, [{ kind: 'text', text: 'bo' }], ['bo']],
    // The composer was changed meanwhile: what it has stays there.
    ['left where the composer no longer gives them back', 'editor', false, [], ['bo']],
    // Keys that went nowhere (the row, the page) are held as they are.
    ['held when they went to no field', 'row', true, [{ kind: 'text', text: 'bo' }], []],
    // A field other than a composer keeps what the user typed into it.
    ['left to a field other than a composer', 'search', true, [], []],
  ])('are %s', (_, into, givesBack, held, takenBack) => {
    const elements = page();
    holder.watch(document);
    const asked: string[] = [];
    const unregister = holder.registerTakeBack(elements.editor.closest('.composer')!, (text) => {
      asked.push(text);
      return givesBack;
    });
    const target = elements[into as keyof typeof elements];
    target.focus();
    // Typed before the click: it is where it went whatever the click opens.
    expect(keyAt(target, 'x', 900)).toBe(true);
    expect(keyAt(target, 'b', 1007)).toBe(true);
    expect(keyAt(target, 'o', 1023)).toBe(true);
    pressAt(elements.row, 1006);
    elements.row.focus();
    holder.hold(document);
    expect(holder.take()).toEqual(held);
    expect(asked).toEqual(takenBack);
    unregister();
  });

  it('stay where they went when no conversation opens with the click', () => {
    const { row, editor } = page();
    holder.watch(document);
    const asked: string[] = [];
    holder.registerTakeBack(editor.closest('.composer')!, (text) => (asked.push(text), true));
    editor.focus();
    keyAt(editor, 'b', 1007);
    pressAt(row, 1006);
    // A conversation opened a while later, by other means, takes nothing of them.
    clock += 2000;
    holder.hold(document);
    expect(holder.take()).toEqual([]);
    expect(asked).toEqual([]);
  });
});

describe('a dialog whose action opened a conversation, as it closes', () => {
  it.each([
    ['while keys are held for the composer', true, 'row', true],
    ['after the composer took the keys and the focus', false, 'editor', true],
    ['with nothing held and the focus outside a composer', false, 'search', false],
  ])('%s: the focus is kept from its trigger (%s, %s) = %s', (_, holding, focused, kept) => {
    const elements = page();
    if (holding) composerKeys.hold();
    elements[focused as keyof typeof elements].focus();
    const closing = new Event('focusScope.autoFocusOnUnmount', { cancelable: true });
    leaveFocusToComposer(closing);
    expect(closing.defaultPrevented).toBe(kept);
  });
});

describe('keys typed for a window a click opens', () => {
  // Holders of their own: the keys the shared one saw in the cases before are not these.
  let composers = new ComposerKeyHolder(() => clock);
  let forWindow = new WindowKeyHolder(composers, () => clock);
  beforeEach(() => {
    composers = new ComposerKeyHolder(() => clock);
    forWindow = new WindowKeyHolder(composers, () => clock);
  });
  afterEach(() => {
    forWindow.stop();
    composers.stop();
    composers.unwatch();
  });

  it('are those a composer took after the click, given back, then those held, each with its time', () => {
    const { row, editor } = page();
    composers.watch(document);
    const asked: string[] = [];
    composers.registerTakeBack(editor.closest('.composer')!, (text) => (asked.push(text), true));
    editor.focus();
    // Before the click: the composer's.
    expect(keyAt(editor, 'x', 900)).toBe(true);
    // Overtook the click, and one the composer kept the focus for.
    expect(keyAt(editor, 'b', 1007)).toBe(true);
    pressAt(row, 1006);
    expect(keyAt(editor, 'o', 1020)).toBe(true);
    forWindow.hold(document);
    row.focus();
    expect(keyAt(row, 'b', 1040)).toBe(false);
    expect(keyAt(row, 'x', 1050)).toBe(false);
    expect(press(row, 'Backspace')).toBe(false);
    // Shortcuts stay the page's.
    expect(press(row, 'c', { ctrlKey: true })).toBe(true);
    expect(forWindow.take(1006)).toEqual([
      { key: 'b', at: 1007 }, { key: 'o', at: 1020 }, { key: 'b', at: 1040 },
    ]);
    expect(asked).toEqual(['bo']);
    // Taken: the page has its keys again.
    expect(keyAt(row, 'z', 1100)).toBe(true);
    expect(forWindow.take(1006)).toEqual([]);
  });

  it('leave in the composer what it no longer ends with, and what other fields took', () => {
    const { row, editor, search } = page();
    composers.watch(document);
    composers.registerTakeBack(editor.closest('.composer')!, () => false);
    pressAt(row, 1000);
    editor.focus();
    keyAt(editor, 'b', 1010);
    search.focus();
    keyAt(search, 'o', 1020);
    expect(forWindow.take(1000)).toEqual([]);
  });

  it('stop being held once the wait for the window is over, or when it did not open', () => {
    const { row } = page();
    forWindow.hold(document);
    clock += kHoldForWindowMs + 1;
    expect(keyAt(row, 'a', 10)).toBe(true);
    expect(forWindow.take(0)).toEqual([]);
    clock = 0;
    forWindow.hold(document);
    expect(keyAt(row, 'a', 10)).toBe(false);
    forWindow.stop();
    expect(keyAt(row, 'b', 20)).toBe(true);
  });

  it('end what a composer was still holding for a conversation', () => {
    const { row } = page();
    composers.hold(document);
    forWindow.hold(document);
    expect(composers.holding).toBe(false);
    expect(keyAt(row, 'q', 5)).toBe(false);
    expect(composers.take()).toEqual([]);
  });
});
