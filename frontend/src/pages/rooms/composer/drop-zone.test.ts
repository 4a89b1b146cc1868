import { describe, expect, it } from 'vitest';
import { dragKind, droppedFiles, droppedText } from './drop-zone';

describe('what a drag carries', () => {
  it.each([
    [['Files'], 'files'],
    [['text/plain', 'Files'], 'files'],
    [['text/plain'], 'text'],
    [['text/uri-list'], 'text'],
    [['text/html'], null],
    [[], null],
  ])('%j is %j', (types, kind) => expect(dragKind(types)).toBe(kind));
});

const data = (entries: Record<string, string>) => ({ getData: (type: string) => entries[type] ?? '' });

describe('dropped text', () => {
  it.each([
    ['plain text wins', { 'text/plain': 'hello', 'text/uri-list': 'https://a.example' }, 'hello'],
    ['links without comments', { 'text/uri-list': '# from the browser\r\nhttps://a.example\r\n\r\nhttps://b.example' }, 'https://a.example\nhttps://b.example'],
    ['blank plain text falls back to the links', { 'text/plain': '  ', 'text/uri-list': 'https://a.example' }, 'https://a.example'],
    ['nothing', {}, ''],
  ])('%s', (_name, entries, text) => expect(droppedText(data(entries))).toBe(text));
});

describe('dropped files', () => {
  const file = (name: string) => new File(['x'], name);
  const item = (isDirectory: boolean) => ({ kind: 'file', webkitGetAsEntry: () => ({ isDirectory }) });

  it('skips folders', () => {
    const files = [file('a.txt'), file('folder'), file('b.png')];
    const items = [item(false), item(true), item(false)];
    const got = droppedFiles({ files, items } as unknown as DataTransfer);
    expect(got.map((f) => f.name)).toEqual(['a.txt', 'b.png']);
  });

  it('keeps every file when the items do not line up with them', () => {
    const files = [file('a.txt'), file('b.txt')];
    expect(droppedFiles({ files, items: [] } as unknown as DataTransfer).map((f) => f.name)).toEqual(['a.txt', 'b.txt']);
  });
});
