// jsdom knows `contenteditable` but not `isContentEditable`, which the editor reads to decide
// whether a key event belongs to it. Imported by the composer's tests only.
if (!('isContentEditable' in HTMLElement.prototype) || document.createElement('div').isContentEditable === undefined) {
  Object.defineProperty(HTMLElement.prototype, 'isContentEditable', {
    configurable: true,
    get(this: HTMLElement) {
      const owner = this.closest('[contenteditable]');
      return owner !== null && owner.getAttribute('contenteditable') !== 'false';
    },
  });
}
