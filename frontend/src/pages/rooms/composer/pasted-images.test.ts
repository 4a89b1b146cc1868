import { describe, expect, it } from 'vitest';
import { pastedFiles, pastedImageSources, pasteOffersNothing } from './pasted-images';

const clipboard = (data: Record<string, string>) => ({ getData: (type: string) => data[type] ?? '' });

describe('pictures on the clipboard', () => {
  it.each([
    ['the webview’s own picture', { 'text/html': '<meta charset="utf-8"><img src="blob:tovra://localhost/3f2a">' }, ['blob:tovra://localhost/3f2a']],
    ['two inline pictures', { 'text/html': '<img src="data:image/png;base64,iVBO"><img src="data:image/jpeg;base64,/9j/">' },
      ['data:image/png;base64,iVBO', 'data:image/jpeg;base64,/9j/']],
    ['a piece of a page with words', { 'text/html': '<p>see <img src="blob:x"></p>', 'text/plain': 'see' }, []],
    ['words around a picture in the markup only', { 'text/html': '<p>see <img src="blob:x"></p>' }, []],
    ['a picture from elsewhere', { 'text/html': '<img src="https://example.org/a.png">' }, []],
    ['a picture from elsewhere beside a local one', { 'text/html': '<img src="blob:x"><img src="http://127.0.0.1/a.png">' }, []],
    ['markup that is no picture', { 'text/html': '<svg><image href="blob:x"/></svg>' }, []],
    ['a data address of something else', { 'text/html': '<img src="data:text/html;base64,PHNjcmlwdD4=">' }, []],
    ['nothing', {}, []],
  ])('%s', (_name, data, sources) => {
    expect(pastedImageSources(clipboard(data))).toEqual(sources);
  });

  it('takes the paste’s files, else its file items', () => {
    const file = new File(['x'], 'image.png', { type: 'image/png' });
    const other = new File(['y'], 'b.txt', { type: 'text/plain' });
    const item = (f: File | null, kind = 'file') => ({ kind, getAsFile: () => f }) as unknown as DataTransferItem;
    const list = (files: File[]) => files as unknown as FileList;
    const items = (entries: DataTransferItem[]) => entries as unknown as DataTransferItemList;
    expect(pastedFiles({ files: list([other]), items: items([item(file)]) })).toEqual([other]);
    expect(pastedFiles({ files: list([]), items: items([item(null, 'string'), item(file), item(null)]) })).toEqual([file]);
    expect(pastedFiles({ files: list([]), items: items([]) })).toEqual([]);
  });

  it.each([
    ['no type, no file: a picture alone, as the webview gives it', { types: [], files: [] }, {}, true],
    ['a text', { types: ['text/plain'], files: [] }, { 'text/plain': 'hi' }, false],
    ['a file', { types: ['Files'], files: [new File(['x'], 'a.png')] }, {}, false],
    ['markup without its type listed', { types: [], files: [] }, { 'text/html': '<img src="blob:x">' }, false],
  ])('tells whether a paste of %s offers the page nothing', (_name, lists, data, nothing) => {
    const paste = { ...lists, ...clipboard(data) } as unknown as DataTransfer;
    expect(pasteOffersNothing(paste)).toBe(nothing);
  });
});
